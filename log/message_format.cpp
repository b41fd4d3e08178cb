/*
 * Expands printf-style formats over an array of typed arguments, as char or char16_t text, into a
 * given buffer or into a count alone. Format copies literal runs and parses a directive in a fixed
 * order, flags, width and precision, then length, before its conversion letter picks
 * FormatInteger, FormatCharacter or FormatText. Arguments are taken left to right through one
 * shared cursor, a '*' taking its own ahead of the value. The text goes through Output, whose
 * length ignores the capacity, so a counting pass and a writing pass give the same number.
 */
#include "log/message_format.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "platform/common/utf_convert.h"

namespace {

// Collects the formatted characters; with no buffer it only counts. The
// length keeps counting after the buffer is full, so both passes agree.
template <class CharT>
class Output {
 public:
  Output(CharT* buffer, size_t capacity) : buffer_(buffer), capacity_(buffer ? capacity : 0) {}

  void Put(CharT c) { Append(&c, 1); }

  void Repeat(CharT c, size_t n) {
    size_t k = std::min(Room(), n);
    for (size_t i = 0; i < k; ++i) buffer_[length_ + i] = c;
    length_ += n;
  }

  void Append(const CharT* text, size_t n) {
    size_t k = std::min(Room(), n);
    if (k) std::memcpy(buffer_ + length_, text, k * sizeof(CharT));
    length_ += n;
  }

  // A cut text gets its terminator in the last slot: at capacity 512 a length of 600 puts it at
  // index 511. The result is still 600, so a result not below the capacity means a cut.
  size_t Finish() {
    if (capacity_) buffer_[std::min(length_, capacity_ - 1)] = 0;
    return length_;
  }

 private:
  // Holds one slot back for the terminator. Comparing first matters because length_ can pass the
  // capacity, where the unsigned subtraction would wrap.
  size_t Room() const { return length_ + 1 < capacity_ ? capacity_ - 1 - length_ : 0; }

  CharT* buffer_;
  size_t capacity_;
  size_t length_ = 0;
};

class Arguments {
 public:
  Arguments(const FormatArg* args, size_t count) : args_(args), count_(args ? count : 0) {}
  // Past the last argument it gives a kNone one, which reads as 0 in a number and prints as
  // "(null)" in text, so the array is not overrun.
  FormatArg Next() { return next_ < count_ ? args_[next_++] : FormatArg(); }

 private:
  const FormatArg* args_;
  size_t count_;
  size_t next_ = 0;
};

enum class Length { kDefault, kShort, kLong, kLongLong, kSize };

struct Directive {
  bool leftAlign = false;
  bool plus = false;
  bool space = false;
  bool alternate = false;
  bool zeroPad = false;
  size_t width = 0;
  // Must stay distinct from 0: without a precision a number has at least one digit and text runs
  // to its terminator, while 0 can leave both empty.
  int precision = -1;  // none
  Length length = Length::kDefault;
  bool wideModifier = false;  // "l" or "w" before c, C, s, S
};

// What a vararg slot holds when the runtime reads it as an integer.
uint64_t RawInteger(const FormatArg& arg) {
  switch (arg.kind()) {
    case FormatArg::Kind::kInteger:
      return arg.integer();
    case FormatArg::Kind::kPointer:
    case FormatArg::Kind::kWideText:
    case FormatArg::Kind::kByteText:
      return reinterpret_cast<uintptr_t>(arg.pointer());
    case FormatArg::Kind::kFloat: {
      double value = arg.floating();
      uint64_t bits = 0;
      std::memcpy(&bits, &value, sizeof bits);
      return bits;
    }
    case FormatArg::Kind::kNone:
      break;
  }
  return 0;
}

int32_t StarValue(Arguments& args) {
  return static_cast<int32_t>(static_cast<uint32_t>(RawInteger(args.Next())));
}

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

template <class CharT>
const CharT* ParseNumber(const CharT* p, int* value) {
  long long n = 0;
  // Holding at INT_MAX keeps a long digit run from overflowing. No digits at all give 0, so "%.s"
  // prints no text.
  for (; IsDigit(*p); ++p) n = std::min<long long>(n * 10 + (*p - '0'), INT_MAX);
  *value = static_cast<int>(n);
  return p;
}

// Runs before the width is read, so a leading zero counts as a flag: "%08d" sets zeroPad and
// leaves the 8 for ParseNumber.
template <class CharT>
const CharT* ParseFlags(const CharT* p, Directive& d) {
  for (;; ++p) {
    switch (*p) {
      case '-':
        d.leftAlign = true;
        break;
      case '+':
        d.plus = true;
        break;
      case ' ':
        d.space = true;
        break;
      case '#':
        d.alternate = true;
        break;
      case '0':
        d.zeroPad = true;
        break;
      default:
        return p;
    }
  }
}

template <class CharT>
const CharT* ParseWidthAndPrecision(const CharT* p, Directive& d, Arguments& args) {
  int width = 0;
  if (*p == '*') {
    width = StarValue(args);
    ++p;
    if (width < 0) {
      d.leftAlign = true;
      // A width of -8 means 8, left-aligned. INT_MIN has no positive counterpart in an int, so it
      // is held to INT_MAX.
      width = width == INT_MIN ? INT_MAX : -width;
    }
  } else {
    p = ParseNumber(p, &width);
  }
  d.width = static_cast<size_t>(width);
  if (*p != '.') return p;
  ++p;
  if (*p == '*') {
    int precision = StarValue(args);
    d.precision = precision < 0 ? -1 : precision;
    return p + 1;
  }
  return ParseNumber(p, &d.precision);
}

template <class CharT>
const CharT* ParseLength(const CharT* p, Directive& d) {
  switch (*p) {
    case 'h':
      d.length = Length::kShort;
      return p + 1;
    case 'l':
      if (p[1] == 'l') {
        d.length = Length::kLongLong;
        return p + 2;
      }
      d.length = Length::kLong;
      d.wideModifier = true;
      return p + 1;
    case 'w':
      d.length = Length::kLong;
      d.wideModifier = true;
      return p + 1;
    case 'I':
      if (p[1] == '6' && p[2] == '4') {
        d.length = Length::kLongLong;
        return p + 3;
      }
      if (p[1] == '3' && p[2] == '2') {
        d.length = Length::kLong;
        return p + 3;
      }
      // ReadInteger treats kSize like kLong and kDefault, as 32 bits, even in a 64-bit build.
      d.length = Length::kSize;  // size_t of the 32-bit module
      return p + 1;
    default:
      return p;
  }
}

// Puts the field, padded to the directive's width with spaces (or zeros,
// which the runtime also uses for text when asked to).
template <class CharT>
void PutPadded(Output<CharT>& out, const Directive& d, const CharT* text, size_t length) {
  size_t pad = d.width > length ? d.width - length : 0;
  if (!d.leftAlign) out.Repeat(d.zeroPad ? CharT('0') : CharT(' '), pad);
  out.Append(text, length);
  if (d.leftAlign) out.Repeat(CharT(' '), pad);
}

struct Digits {
  // Octal needs the most room, 22 digits for a 64-bit value. No terminator is stored; length marks
  // the end.
  char text[24];
  size_t length = 0;
};

// Peels digits off from the lowest and then reverses them. Zero gives none: FormatInteger's
// minimum of one digit supplies the "0", and "%.0d" of 0 prints nothing.
Digits ToDigits(uint64_t value, unsigned base, bool upper) {
  const char* symbols = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char reversed[24];
  size_t n = 0;
  for (; value; value /= base) reversed[n++] = symbols[value % base];
  Digits digits;
  for (size_t i = 0; i < n; ++i) digits.text[i] = reversed[n - 1 - i];
  digits.length = n;
  return digits;
}

// The value as the runtime reads the vararg for this length modifier.
uint64_t ReadInteger(uint64_t raw, Length length, bool isSigned) {
  switch (length) {
    case Length::kLongLong:
      return raw;
    case Length::kShort:
      return isSigned ? static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(raw)))
                      : raw & 0xFFFF;
    default:
      // The upper half is dropped: 4294967295 prints as -1 under "%d" and unchanged under "%u".
      return isSigned ? static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(raw)))
                      : raw & 0xFFFFFFFF;
  }
}

// Lays the field out as spaces, sign or base prefix, zeros, digits, spaces. "%+08d" of 42 has a
// total of 3, so five zeros go in behind the sign: +0000042.
template <class CharT>
void FormatInteger(Output<CharT>& out, Directive d, int conversion, uint64_t raw) {
  const bool isSigned = conversion == 'd' || conversion == 'i';
  unsigned base = 10;
  if (conversion == 'o') base = 8;
  if (conversion == 'x' || conversion == 'X' || conversion == 'p') base = 16;
  uint64_t value = ReadInteger(raw, d.length, isSigned);
  // Starts again from raw because ReadInteger cuts to 32 bits by default. The precision becomes
  // the full pointer width, 16 digits with 8-byte pointers, which also turns zero padding off.
  if (conversion == 'p') {
    value = static_cast<uintptr_t>(raw);
    d.precision = 2 * sizeof(void*);
  }
  bool negative = isSigned && static_cast<int64_t>(value) < 0;
  // Unsigned subtraction is defined for the lowest 64-bit value too, giving 9223372036854775808,
  // where negating the signed one would overflow.
  uint64_t magnitude = negative ? 0 - value : value;

  CharT prefix[2];
  size_t prefixLength = 0;
  if (negative) {
    prefix[prefixLength++] = '-';
  } else if (isSigned && d.plus) {
    prefix[prefixLength++] = '+';
  } else if (isSigned && d.space) {
    prefix[prefixLength++] = ' ';
  }
  if (d.alternate && magnitude != 0 && base == 16) {
    prefix[prefixLength++] = '0';
    prefix[prefixLength++] = conversion == 'x' ? 'x' : 'X';
  }

  Digits digits = ToDigits(magnitude, base, conversion != 'x');
  size_t minDigits = d.precision >= 0 ? static_cast<size_t>(d.precision) : 1;
  // Counts the octal prefix as one more digit: 8 is "10", so "%#o" asks for three digits and
  // prints 010. A precision that already adds a zero is enough.
  if (d.alternate && base == 8 && magnitude != 0)
    minDigits = std::max(minDigits, digits.length + 1);
  size_t zeros = minDigits > digits.length ? minDigits - digits.length : 0;
  size_t total = prefixLength + zeros + digits.length;
  // An explicit precision switches zero padding off: "%08.3d" of 5 prints five spaces and 005.
  if (d.zeroPad && !d.leftAlign && d.precision < 0 && d.width > total) {
    zeros += d.width - total;
    total = d.width;
  }
  size_t pad = d.width > total ? d.width - total : 0;

  if (!d.leftAlign) out.Repeat(CharT(' '), pad);
  out.Append(prefix, prefixLength);
  out.Repeat(CharT('0'), zeros);
  for (size_t i = 0; i < digits.length; ++i) out.Put(CharT(digits.text[i]));
  if (d.leftAlign) out.Repeat(CharT(' '), pad);
}

// The limit is tested before the character is read, so "%.4s" works on four characters with no
// terminator.
size_t BoundedLength(const char16_t* text, int precision) {
  size_t n = 0;
  while ((precision < 0 || n < static_cast<size_t>(precision)) && text[n]) ++n;
  return n;
}

size_t BoundedLength(const char* text, int precision) {
  size_t n = 0;
  while ((precision < 0 || n < static_cast<size_t>(precision)) && text[n]) ++n;
  return n;
}

// A cut UTF-8 text ends before a sequence it would split.
size_t Utf8Boundary(const std::string& text, size_t length) {
  // Returning here also keeps the index below in range. For the bytes 61 C3 A9 a cut at 2 lands on
  // A9 and moves back to 1, leaving "a".
  if (length >= text.size()) return text.size();
  while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  return length;
}

// Reads to the terminator whatever the precision, which PutConverted applies only afterwards.
std::u16string ToOtherWidth(const char* text) {
  return platform::DecodeUtf8(text, std::strlen(text));
}
std::string ToOtherWidth(const char16_t* text) {
  return platform::EncodeUtf8(text, std::char_traits<char16_t>::length(text));
}

// The precision counts units of the output, not of the argument: bytes in a char format, UTF-16
// units in a char16_t one.
template <class CharT>
void PutConverted(Output<CharT>& out, const Directive& d, const std::basic_string<CharT>& text) {
  size_t length = text.size();
  if (d.precision >= 0) length = std::min(length, static_cast<size_t>(d.precision));
  if constexpr (std::is_same_v<CharT, char>) length = Utf8Boundary(text, length);
  PutPadded(out, d, text.data(), length);
}

// The argument's kind, not the letter or a length modifier, decides whether to convert. Null or
// anything but text prints "(null)", which the precision cuts too: "%.3s" gives "(nu".
template <class CharT>
void FormatText(Output<CharT>& out, const Directive& d, const FormatArg& arg) {
  using Other = std::conditional_t<std::is_same_v<CharT, char>, char16_t, char>;
  constexpr FormatArg::Kind kOwnKind =
      std::is_same_v<CharT, char> ? FormatArg::Kind::kByteText : FormatArg::Kind::kWideText;
  const bool isText =
      arg.kind() == FormatArg::Kind::kWideText || arg.kind() == FormatArg::Kind::kByteText;
  if (!isText || !arg.pointer()) {
    static const CharT kNull[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
    PutPadded(out, d, kNull, BoundedLength(kNull, d.precision));
    return;
  }
  if (arg.kind() == kOwnKind) {
    const CharT* text = static_cast<const CharT*>(arg.pointer());
    PutPadded(out, d, text, BoundedLength(text, d.precision));
    return;
  }
  PutConverted(out, d, ToOtherWidth(static_cast<const Other*>(arg.pointer())));
}

// %c takes a character of the format's width, %C one of the other width;
// "h" asks for a byte character and "l"/"w" for a wide one.
template <class CharT>
void FormatCharacter(Output<CharT>& out, const Directive& d, int conversion, uint64_t raw) {
  constexpr bool kWideFormat = std::is_same_v<CharT, char16_t>;
  // A modifier wins over the letter. Without one, "%C" in a char format compares false with false
  // and so is wide.
  bool wide = d.wideModifier               ? true
              : d.length == Length::kShort ? false
                                           : (conversion == 'c') == kWideFormat;
  if constexpr (kWideFormat) {
    char16_t c = wide ? char16_t(raw & 0xFFFF) : char16_t(raw & 0xFF);
    PutPadded(out, d, &c, 1);
  } else if (wide) {
    char16_t c = char16_t(raw & 0xFFFF);
    Directive whole = d;
    // The precision would count encoded bytes: under "%.1C" U+00E9 takes two, and Utf8Boundary
    // would cut it to nothing.
    whole.precision = -1;
    PutConverted(out, whole, platform::EncodeUtf8(&c, 1));
  } else {
    char c = static_cast<char>(raw & 0xFF);
    PutPadded(out, d, &c, 1);
  }
}

template <class CharT>
size_t Format(Output<CharT>& out, const CharT* format, Arguments args) {
  if (!format) return out.Finish();
  const CharT* p = format;
  while (*p) {
    if (*p != '%') {
      const CharT* start = p;
      while (*p && *p != '%') ++p;
      out.Append(start, static_cast<size_t>(p - start));
      continue;
    }
    const CharT* start = p++;
    Directive d;
    p = ParseFlags(p, d);
    p = ParseWidthAndPrecision(p, d, args);
    p = ParseLength(p, d);
    const int conversion = *p;
    switch (conversion) {
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X':
      case 'o':
      case 'p':
        FormatInteger(out, d, conversion, RawInteger(args.Next()));
        break;
      case 'c':
      case 'C':
        FormatCharacter(out, d, conversion, RawInteger(args.Next()));
        break;
      case 's':
      case 'S':
        FormatText(out, d, args.Next());
        break;
      case '%':
        // The runtime prints "%%" as "%" but drops a "%" directive with
        // flags, width or precision.
        if (p == start + 1) out.Put(CharT('%'));
        break;
      case 0:
        return out.Finish();  // a "%" directive cut off by the end is dropped
      default:
        // No argument is taken, so the next directive gets it: "%y %d" with 5 prints "y 5".
        out.Put(CharT(conversion));  // unknown: only its letter is kept
        break;
    }
    ++p;
  }
  return out.Finish();
}

template <class CharT>
std::basic_string<CharT> FormatToStringOf(const CharT* format,
                                          std::initializer_list<FormatArg> args) {
  // The first pass sizes the buffer and the second fills it; the extra element is for the
  // terminator, which n leaves out.
  size_t n = CountFormatted(format, args.begin(), args.size());
  std::vector<CharT> buffer(n + 1);
  WriteFormatted(buffer.data(), buffer.size(), format, args.begin(), args.size());
  return std::basic_string<CharT>(buffer.data(), n);
}

}  // namespace

size_t CountFormatted(const char16_t* format, const FormatArg* args, size_t count) {
  Output<char16_t> out(nullptr, 0);
  return Format(out, format, Arguments(args, count));
}

size_t CountFormatted(const char* format, const FormatArg* args, size_t count) {
  Output<char> out(nullptr, 0);
  return Format(out, format, Arguments(args, count));
}

size_t WriteFormatted(char16_t* out, size_t capacity, const char16_t* format, const FormatArg* args,
                      size_t count) {
  Output<char16_t> output(out, capacity);
  return Format(output, format, Arguments(args, count));
}

size_t WriteFormatted(char* out, size_t capacity, const char* format, const FormatArg* args,
                      size_t count) {
  Output<char> output(out, capacity);
  return Format(output, format, Arguments(args, count));
}

std::u16string FormatToString(const char16_t* format, std::initializer_list<FormatArg> args) {
  return FormatToStringOf(format, args);
}

std::string FormatToString(const char* format, std::initializer_list<FormatArg> args) {
  return FormatToStringOf(format, args);
}

// Drops line feeds from the end, so a text of line feeds alone becomes empty. A carriage return
// stays and ends the stripping.
std::string MessageText(const char16_t* format, std::initializer_list<FormatArg> args) {
  const std::u16string text = FormatToStringOf(format, args);
  std::string utf8 = platform::EncodeUtf8(text.data(), text.size());
  while (!utf8.empty() && utf8.back() == '\n') utf8.pop_back();
  return utf8;
}
