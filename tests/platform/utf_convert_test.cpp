#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

struct Utf8Case {
  std::string utf8;
  std::u16string utf16;
};

TEST(Utf8ToUtf16, ConvertsAndReplacesInvalidInput) {
  const Utf8Case cases[] = {
      {"", u""},
      {"fw.module", u"fw.module"},
      {"\xe6\x94\xb6", u"\u6536"},
      {"\xf0\x9f\x98\x80", u"\U0001F600"},
      {"a\xff" "b", u"a\uFFFD" "b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::Utf8ToUtf16(c.utf8.data(), c.utf8.size()), c.utf16);
  }
}

TEST(Utf16ToUtf8, RoundTripsValidText) {
  const std::u16string text = u"\u6536\u5230 example.com \U0001F600";
  std::string utf8 = platform::Utf16ToUtf8(text.data(), text.size());
  EXPECT_EQ(platform::Utf8ToUtf16(utf8.data(), utf8.size()), text);
}

}  // namespace
