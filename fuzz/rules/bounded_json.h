// Parsing fuzz input as a whole "Call" object without deep recursion: the
// nesting is checked first (rapidjson's document destructor and writer
// recurse), then the iterative parser runs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "json/json.h"

constexpr size_t kMaxJsonDepth = 256;

// False when brackets outside strings nest deeper than kMaxJsonDepth.
inline bool NestingWithinBound(const uint8_t* data, size_t size) {
  size_t depth = 0;
  bool inString = false;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t c = data[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

// True when `document` holds the parsed input.
inline bool ParseBounded(const uint8_t* data, size_t size, rapidjson::Document* document) {
  if (!NestingWithinBound(data, size)) return false;
  document->Parse<rapidjson::kParseIterativeFlag>(reinterpret_cast<const char*>(data), size);
  return !document->HasParseError();
}
