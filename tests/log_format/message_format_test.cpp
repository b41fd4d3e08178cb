// The formatter against fixed expectations in every build and, under
// Windows, against the C runtime's own _snwprintf / _snprintf (msvcrt).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "log/message_format.h"
#include "platform/common/utf_convert.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// One row of a table. CheckCases formats format with args and compares the text with expected;
// where runtime is set, the C runtime must give that text too. expected holds its own copy, so a
// row may be built from a temporary string, but format is only a pointer and must outlive the row.
template <class CharT>
struct FormatCase {
  std::basic_string<CharT> expected;
  const CharT* format;
  std::vector<FormatArg> args;
  std::function<std::basic_string<CharT>()> runtime;  // Windows only; empty for own extensions
};

#ifdef _WIN32
template <class T>
T RuntimeArg(T value) {
  return value;
}
// A non-template overload wins over the template on an equal match, so UTF-16 strings reach the
// runtime as wchar_t, which is also 16 bits wide under Windows.
const wchar_t* RuntimeArg(const char16_t* value) { return reinterpret_cast<const wchar_t*>(value); }

// The library is loaded once and never freed, so the function pointers that the callers keep in
// statics stay valid. Asking for it by name compares with msvcrt.dll, whichever runtime the test
// itself is linked with.
void* RuntimeExport(const char* name) {
  static HMODULE msvcrt = LoadLibraryW(L"msvcrt.dll");
  return reinterpret_cast<void*>(GetProcAddress(msvcrt, name));
}

template <class... Args>
std::u16string RuntimeFormat(const char16_t* format, Args... args) {
  using Fn = int(__cdecl*)(wchar_t*, size_t, const wchar_t*, ...);
  static Fn fn = reinterpret_cast<Fn>(RuntimeExport("_snwprintf"));
  wchar_t buffer[1024] = {};
  // The limit of 1023 leaves the last zero of the buffer as terminator. A longer text makes the
  // runtime return a negative number, which becomes "<failed>" and fails the comparison instead of
  // passing as a cut text.
  int n = fn(buffer, 1023, reinterpret_cast<const wchar_t*>(format), args...);
  return n < 0 ? u"<failed>" : std::u16string(reinterpret_cast<const char16_t*>(buffer), n);
}

// The byte twin. The format's character type selects it, so Crt can use one name for both widths.
template <class... Args>
std::string RuntimeFormat(const char* format, Args... args) {
  using Fn = int(__cdecl*)(char*, size_t, const char*, ...);
  static Fn fn = reinterpret_cast<Fn>(RuntimeExport("_snprintf"));
  char buffer[1024] = {};
  int n = fn(buffer, 1023, format, args...);
  return n < 0 ? "<failed>" : std::string(buffer, n);
}
#endif

// A case that the runtime formats the same way (compared under Windows).
template <class CharT, class... Args>
FormatCase<CharT> Crt(const CharT* expected, const CharT* format, Args... args) {
  FormatCase<CharT> c{expected, format, {FormatArg(args)...}, {}};
#ifdef _WIN32
  // The lambda runs after Crt has returned, so it copies the arguments. Strings are copied as
  // pointers only, and their text must live until CheckCases has finished.
  c.runtime = [=] { return RuntimeFormat(format, RuntimeArg(args)...); };
#endif
  return c;
}

// A case that only this formatter can take: an argument of the other width.
template <class CharT, class... Args>
FormatCase<CharT> Own(const CharT* expected, const CharT* format, Args... args) {
  // runtime stays empty, because the C runtime would read a byte string as wide text, a number as
  // a pointer, or an argument that was never passed.
  return FormatCase<CharT>{expected, format, {FormatArg(args)...}, {}};
}

// Both widths are compared and reported as bytes, which keeps failure messages readable for UTF-16
// as well.
std::string Printable(const std::u16string& text) {
  return platform::EncodeUtf8(text.data(), text.size());
}
std::string Printable(const std::string& text) { return text; }

// Runs the two passes as a caller does: count first, then write into n + 1 characters. The '#'
// filling makes a missing terminator visible: "-0000000001" has 11 characters, so buffer[11] must
// have changed from '#' to zero.
template <class CharT>
std::basic_string<CharT> FormatCaseText(const FormatCase<CharT>& c) {
  size_t n = CountFormatted(c.format, c.args.data(), c.args.size());
  std::vector<CharT> buffer(n + 1, CharT('#'));
  size_t written =
      WriteFormatted(buffer.data(), buffer.size(), c.format, c.args.data(), c.args.size());
  EXPECT_EQ(written, n) << Printable(c.format);
  EXPECT_EQ(buffer[n], CharT(0)) << Printable(c.format);
  return std::basic_string<CharT>(buffer.data(), n);
}

template <class CharT>
void CheckCases(const std::vector<FormatCase<CharT>>& cases) {
  for (const auto& c : cases) {
    // Compared unit by unit: the printable form would hide a lone surrogate.
    const std::basic_string<CharT> text = FormatCaseText(c);
    EXPECT_TRUE(text == c.expected) << "format " << Printable(c.format) << ": " << Printable(text)
                                    << " instead of " << Printable(c.expected);
    if (c.runtime) {
      EXPECT_EQ(Printable(c.runtime()), Printable(c.expected))
          << "runtime, format " << Printable(c.format);
    }
  }
}

// The value fits in 32 bits, so both pointer sizes print the same digits, with eight more zeros in
// front on 64 bits.
void* const kPointer = reinterpret_cast<void*>(static_cast<uintptr_t>(0x1234ABCDu));
// Typed, so that the argument is deduced as a wide string and not as nullptr_t.
const char16_t* const kNullWide = nullptr;

TEST(MessageFormat, WideFormatsMatchTheRuntime) {
  const std::u16string pointerText = sizeof(void*) == 4 ? u"1234ABCD" : u"000000001234ABCD";
  const std::u16string nullPointerText(2 * sizeof(void*), u'0');
  CheckCases<char16_t>({
      Crt(u"000000123400000000070000000042", u"%0.10d%0.10d%0.10d", 1234, 7, 42),
      Crt(u"-0000000001", u"%0.10d", -1),
      Crt(u"998 error：0x80004005\n", u"%u error：0x%0.8x\n", 998u, 0x80004005u),
      Crt(u"12 error：0x0000007a\n", u"%u error：0x%0.8x\n", 12u, 0x7Au),
      Crt(u"18446744073709551615", u"%I64u", UINT64_MAX),
      Crt(u"-9223372036854775808", u"%I64d", INT64_MIN),
      Crt(u"1099511627776", u"%llu", uint64_t{1} << 40),
      Crt(pointerText.c_str(), u"%p", kPointer),
      Crt((u"  " + pointerText + u"|" + pointerText + u"  |0X" + pointerText).c_str(),
          u"%*p|%-*p|%#p", int(pointerText.size() + 2), kPointer, int(pointerText.size() + 2),
          kPointer, kPointer),
      Crt(nullPointerText.c_str(), u"%p", static_cast<void*>(nullptr)),
      Crt(u"deadbeef DEADBEEF", u"%x %X", 0xDEADBEEFu, 0xDEADBEEFu),
      Crt(u"ff", u"%x", uint64_t{0x1000000FF}),  // low 32 bits only
      Crt(u"4294967295 0000000005", u"%0.10u %0.10u", 4294967295u, 5u),
      Crt(u"4294967295", u"%u", -1),
      Crt(u"-5 -7", u"%d %i", -5, -7),
      Crt(u"   42|42   |", u"%5d|%-5d|", 42, 42),
      Crt(u"+5  5 +0", u"%+d % d %+d", 5, 5, 0),
      Crt(u"5 5", u"%+u % u", 5u, 5u),
      Crt(u"-0042 00042", u"%05d %05d", -42, 42),
      Crt(u"[]", u"[%.0d]", 0),
      Crt(u"0xff 0XFF 010 0", u"%#x %#X %#o %#x", 255, 255, 8, 0),
      Crt(u"    42|7   |007", u"%*d|%*d|%.*d", 6, 42, -4, 7, 3, 7),
      Crt(u"-1 1 ffff", u"%hd %hu %hx", 65535, 65537, -1),
      Crt(u"-1 -3 7", u"%ld %I32d %Iu", -1L, -3, 7u),
      Crt(u"10 377", u"%o %o", 8, 255),
      Crt(u"100% done", u"%d%% done", 100),
      Crt(u"abc|  abc|abc  |ab", u"%s|%5s|%-5s|%.2s", u"abc", u"abc", u"abc", u"abc"),
      Crt(u"(null)|(nu", u"%s|%.3s", kNullWide, kNullWide),
      Crt(u"narrow", u"%S", "narrow"),
      Crt(u"Z    x|Q", u"%c%5c|%C", u'Z', u'x', 'Q'),
      Crt(u"  005|005  ", u"%5.3d|%-5.3d", 5, 5),
      Crt(u"7    |", u"%-05d|", 7),
      Crt(u"3 错误 ok\n", u"%u 错误 %s\n", 3u, u"ok"),
      Crt(u"tail ", u"tail %"),
      Crt(u"ayb|qc|kd", u"a%yb|%5qc|%-3.2kd"),
      Crt(u"000ab|0000x||cd   ", u"%05s|%05c|%5%|%-05s", u"ab", u'x', u"cd"),
      Crt(u"|  0x1|0x000001|   +3| 0003", u"%#.0o|%#5x|%#08x|%+5d|% 05d", 0, 1, 1, 3, 3),

      Crt(u"a|b|c|d|e|f|g", u"%lc|%hc|%wc|%hs|%ls|%ws|%hS", u'a', 'b', u'c', "d", u"e", u"f", "g"),
      Own(u"from bytes 中", u"from bytes %s", "中"),
      // Each invalid lead byte on its own, and a surrogate written as UTF-8,
      // become U+FFFD; a lone surrogate never reaches the text.
      Own(u"bad \uFFFD\uFFFD\uFFFD\uFFFD", u"bad %s", "\xC0\x80\xC1\xBF"),
      Own(u"bad \uFFFD.", u"bad %s.", "\xED\xA0\x80"),
      Own(u"(null)", u"%s", 42),
      Own(u"missing 0 (null)", u"missing %d %s"),
  });
}

TEST(MessageFormat, ByteFormatsMatchTheRuntime) {
  const std::string pointerText = sizeof(void*) == 4 ? "1234ABCD" : "000000001234ABCD";
  CheckCases<char>({
      Crt("17 command:{\"root\":1}\n", "%u command:%s\n", 17u, "{\"root\":1}"),
      Crt("18446744073709551615 -1", "%I64u %d", UINT64_MAX, -1),
      Crt(pointerText.c_str(), "%p", kPointer),
      Crt("0000000042 0x0000abcd", "%0.10u 0x%0.8x", 42u, 0xABCDu),
      Crt("(null)", "%s", static_cast<const char*>(nullptr)), Crt("wide", "%S", u"wide"),
      Crt("a|  b", "%c|%3c", 'a', 'b'), Crt("3 错误\n", "%u 错误\n", 3u),
      Own("from wide 中文", "from wide %s", u"中文"),
      // Pairs with the highest low half are whole characters too.
      Own("\xF0\x90\x8F\xBF \xF4\x8F\xBF\xBF", "%s", u"\U000103FF \U0010FFFF"),
      Own("中", "%.4s", u"中文"),  // a cut never splits a character
  });
}

TEST(MessageFormat, WritingPassCutsButReportsTheFullLength) {
  const FormatArg args[] = {FormatArg(123456)};
  char16_t small[4] = {u'#', u'#', u'#', u'#'};
  // "n=123456" has 8 characters. Room for 4 leaves three and the terminator, yet the result is
  // still 8, which tells a caller that the text was cut.
  EXPECT_EQ(WriteFormatted(small, 4, u"n=%d", args, 1), 8u);
  EXPECT_EQ(std::u16string(small), u"n=1");
  // With no buffer and size 0 nothing is written, but the length is still reported.
  EXPECT_EQ(WriteFormatted(static_cast<char16_t*>(nullptr), 0, u"n=%d", args, 1), 8u);
  // A null format counts as an empty one.
  EXPECT_EQ(CountFormatted(static_cast<const char16_t*>(nullptr), args, 1), 0u);
}

TEST(MessageFormat, LongTextsAreFormattedWhole) {
  std::string json(1 << 20, 'j');
  std::string text = FormatToString("%u command:%s\n", {7u, json});
  // The 11 other characters are the ten of "7 command:" and the newline. A text of a million
  // characters would expose a fixed-size buffer on the way.
  EXPECT_EQ(text.size(), json.size() + 11);
  EXPECT_EQ(text.substr(0, 10), "7 command:");
  EXPECT_EQ(text.back(), '\n');
}

}  // namespace
