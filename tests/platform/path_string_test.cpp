/*
 * Checks joining, shortening and naming of UTF-16 Windows paths against fixed results.
 */
#include <gtest/gtest.h>

#include "platform/common/path_string.h"
#include "platform/platform.h"

namespace {

struct AppendCase {
  std::u16string base, more, expected;
};

// The same table runs against the shell functions under Wine and against the
// native emulation of them.
TEST(PathAppend, MatchesShellSemantics) {
  // In the first two rows ".." removes the DLL's name like any other component, so the result lies
  // beside the DLL.
  const AppendCase cases[] = {
      {u"C:\\svc\\VykNfDrvCtrlSvc.dll", u"..\\entbw.dat", u"C:\\svc\\entbw.dat"},
      {u"C:\\svc\\VykNfDrvCtrlSvc.dll", u"..\\logs", u"C:\\svc\\logs"},
      {u"C:\\svc", u"VykNfDrvCtrlIO.dll", u"C:\\svc\\VykNfDrvCtrlIO.dll"},
      {u"C:\\svc\\", u"x.log", u"C:\\svc\\x.log"},
      {u"C:\\svc\\logs", u"\\a.dll.log", u"C:\\svc\\logs\\a.dll.log"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::AppendPath(c.base, c.more), c.expected);
  }
}

TEST(PathRemoveFileSpec, DropsLastComponent) {
  EXPECT_EQ(platform::RemoveFileSpec(u"C:\\svc\\a.dll"), u"C:\\svc");
  // A root keeps its backslash, since C: alone means the drive's current directory.
  EXPECT_EQ(platform::RemoveFileSpec(u"C:\\a.dll"), u"C:\\");
  EXPECT_EQ(platform::FindFileName(u"C:\\svc\\a.dll"), u"a.dll");
}

}  // namespace
