/*
 * Converts between IPv4 address texts and 32-bit host-order numbers. Reading splits the text at
 * dots, passes each part through a strtoul equivalent, and accepts either one number or exactly
 * four parts. Range checks come only after splitting, and failure leaves kInvalidDottedQuad in the
 * output. Formatting goes the other way, from the top byte down.
 */
#include "rules/dotted_quad.h"

namespace {

constexpr uint64_t kMaxUnsignedLong = 0xFFFFFFFF;  // unsigned long of the Windows build

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// strtoul(text, &end, 10) with a 32-bit unsigned long: leading blanks and a
// sign, saturation on overflow, a minus negating, `end` back at the start
// when there are no digits.
uint32_t ReadUnsignedLong(const char* text, const char** end) {
  const char* cursor = text;
  while (IsBlank(*cursor)) ++cursor;
  bool negative = false;
  if (*cursor == '+' || *cursor == '-') negative = *cursor++ == '-';
  if (*cursor < '0' || *cursor > '9') {
    *end = text;
    // A part without digits counts as 0, so "1..2.3" reads as 1.0.2.3.
    return 0;
  }
  uint64_t value = 0;
  bool overflow = false;
  for (; *cursor >= '0' && *cursor <= '9'; ++cursor) {
    value = value * 10 + static_cast<uint64_t>(*cursor - '0');
    if (value > kMaxUnsignedLong) {
      overflow = true;
      // Clamping keeps the next multiplication by ten within 64 bits, however many digits follow.
      value = kMaxUnsignedLong;
    }
  }
  *end = cursor;
  // Saturation comes before the sign: an overflowing negative number also gives 0xFFFFFFFF.
  if (overflow) return static_cast<uint32_t>(kMaxUnsignedLong);
  const uint32_t result = static_cast<uint32_t>(value);
  return negative ? 0u - result : result;
}

}  // namespace

uint32_t ReadDottedQuad(const char* text) {
  uint32_t address = 0;
  ReadDottedQuad(text, &address);
  return address;
}

bool ReadDottedQuad(const char* text, uint32_t* address) {
  *address = kInvalidDottedQuad;
  uint32_t parts[4] = {};
  int count = 0;
  const char* cursor = text;
  for (;;) {
    const char* end = nullptr;
    parts[count++] = ReadUnsignedLong(cursor, &end);
    if (*end == '\0') break;
    if (count == 4) return false;
    // Other trailing characters end the list, so "7x" reads as the single number 7, while "1.2x"
    // fails for having two parts.
    if (*end != '.') break;
    cursor = end + 1;
  }
  if (count == 1) {
    *address = parts[0];
    return true;
  }
  if (count != 4) return false;
  for (uint32_t part : parts) {
    if (part > 255) return false;
  }
  *address = parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3];
  return true;
}

size_t FormatDottedQuad(uint32_t address, char (&out)[kDottedQuadSize]) {
  size_t length = 0;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const unsigned part = address >> shift & 0xFF;
    if (part >= 100) out[length++] = static_cast<char>('0' + part / 100);
    // Tests the whole part, not the digit, so that 105 keeps its middle zero.
    if (part >= 10) out[length++] = static_cast<char>('0' + part / 10 % 10);
    out[length++] = static_cast<char>('0' + part % 10);
    if (shift != 0) out[length++] = '.';
  }
  out[length] = '\0';
  return length;
}

std::string FormatDottedQuad(uint32_t address) {
  char text[kDottedQuadSize];
  const size_t length = FormatDottedQuad(address, text);
  return std::string(text, length);
}
