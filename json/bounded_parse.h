// Parsing of outside JSON with a bound on nesting depth. rapidjson's default
// parser recurses once per level and overflows the stack on a few hundred
// thousand "[", and its document destructor and writer recurse as well; so a
// text nested deeper than the bound is refused before parsing, and the parse
// itself runs iteratively.
#pragma once

#include <cstddef>

#include "json.h"

namespace json {

// Deeper than any document of the command set; shallow enough that
// destroying or writing a document never strains the stack.
constexpr size_t kMaxJsonDepth = 256;

// The deepest nesting of arrays and objects in the first `length` bytes of
// text, stopping early once it exceeds `limit`. Brackets inside strings do
// not count. A text that is not JSON gets some value; the parser refuses it.
inline size_t NestingDepth(const char* text, size_t length, size_t limit) {
  size_t depth = 0;
  size_t deepest = 0;
  bool inString = false;
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
      if (deepest > limit) break;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

// Parses a NUL-terminated text into the document, non-destructively. A text
// nested deeper than `maxDepth` leaves the document null with a parse error,
// as a text that does not parse does. True on success.
inline bool ParseBounded(rapidjson::Document& document, const char* text,
                         size_t maxDepth = kMaxJsonDepth) {
  size_t length = 0;
  while (text[length] != '\0') ++length;
  if (NestingDepth(text, length, maxDepth) > maxDepth) {
    // Parsing an empty text leaves the document null with an error set.
    document.Parse<rapidjson::kParseIterativeFlag>("");
    return false;
  }
  document.Parse<rapidjson::kParseIterativeFlag>(text, length);
  return !document.HasParseError();
}

}  // namespace json
