/*
 * Creates real pipe instances with the server's security attributes and reads the access list and
 * flags back from the kernel object, so the checks cover what Windows applied and not only what
 * was requested. A separate case compares the SDDL text built for a fixed account SID. No client
 * connects in these tests.
 */
#include "standins/vykbase/pipe_security.h"

#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "standins/vykbase/pipe_server.h"
#include "tests/pipe_manager/pipe_test_client.h"

namespace {

// Gives an empty string when the conversion fails. The text is copied first because the API's
// buffer must go back through LocalFree.
std::wstring SidText(PSID sid) {
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return {};
  std::wstring result = text;
  LocalFree(text);
  return result;
}

TEST(PipeSecurity, DescriptorAdmitsOnlySystemAdministratorsAndTheHostAccount) {
  pipe_security::PipeSecurity security;
  ASSERT_TRUE(security.valid());
  const std::wstring path = pipe_wire::kPipePrefix + UniquePipeName(L"security");
  platform::KernelHandle pipe = CreatePipeInstance(path, true, security.attributes());
  ASSERT_TRUE(pipe.valid());

  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // The returned dacl points into descriptor, so descriptor may be freed only after the loop has
  // read the entries.
  ASSERT_EQ(GetSecurityInfo(pipe.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(dacl, nullptr);
  std::vector<std::wstring> admitted;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &ace));
    const auto* header = static_cast<ACE_HEADER*>(ace);
    ASSERT_EQ(header->AceType, ACCESS_ALLOWED_ACE_TYPE);
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    // The SID is stored inside the entry, beginning at SidStart, so that field's address serves as
    // the PSID.
    admitted.push_back(SidText(&allowed->SidStart));
  }
  LocalFree(descriptor);
  const std::vector<std::wstring> expected = {L"S-1-5-18", L"S-1-5-32-544",
                                              pipe_security::CurrentUserSid()};
  // The vectors are compared in order, so a reordered or additional entry fails as well as a
  // missing one.
  EXPECT_EQ(admitted, expected);
  EXPECT_FALSE(expected[2].empty());
}

TEST(PipeSecurity, SddlIsProtectedAndNamesTheAccount) {
  EXPECT_EQ(pipe_security::PipeSddl(L"S-1-5-21-1-2-3-1001"),
            L"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;S-1-5-21-1-2-3-1001)");
}

TEST(PipeFlags, MessageModeAndLocalClientsOnly) {
  EXPECT_NE(kPipeMode & PIPE_REJECT_REMOTE_CLIENTS, 0u);
  EXPECT_NE(kPipeMode & PIPE_TYPE_MESSAGE, 0u);
  EXPECT_NE(kPipeMode & PIPE_READMODE_MESSAGE, 0u);
  pipe_security::PipeSecurity security;
  const std::wstring path = pipe_wire::kPipePrefix + UniquePipeName(L"flags");
  platform::KernelHandle pipe = CreatePipeInstance(path, true, security.attributes());
  ASSERT_TRUE(pipe.valid());
  DWORD flags = 0, outSize = 0, inSize = 0, instances = 0;
  ASSERT_TRUE(GetNamedPipeInfo(pipe.get(), &flags, &outSize, &inSize, &instances));
  EXPECT_NE(flags & PIPE_TYPE_MESSAGE, 0u);
  EXPECT_NE(flags & PIPE_SERVER_END, 0u);
}

}  // namespace
