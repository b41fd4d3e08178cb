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
      {"a\xff"
       "b",
       u"a\uFFFD"
       "b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::Utf8ToUtf16(c.utf8.data(), c.utf8.size()), c.utf16);
  }
}

TEST(Utf16ToUtf8, ConvertsWholeText) {
  std::string allThreeByte;
  for (int i = 0; i < 128; ++i) allThreeByte += "\xe4\xb8\xad";
  const Utf8Case cases[] = {
      {"", u""},
      {"\xe6\x94\xb6\xe5\x88\xb0 example.com \xf0\x9f\x98\x80",
       u"\u6536\u5230 example.com \U0001F600"},
      // A domain of the longest kind made only of three-byte characters:
      // three bytes for every unit of the source.
      {allThreeByte, std::u16string(128, u'\u4e2d')},
      // Pairs up to the highest low half, DFFF, are one character each.
      {"\xF0\x90\x8F\xBF \xF4\x8F\xBF\xBF", u"\U000103FF \U0010FFFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::Utf16ToUtf8(c.utf16.data(), c.utf16.size()), c.utf8);
  }
}

}  // namespace
