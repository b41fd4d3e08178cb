// The text of a file that a user hands to vykctl, as it comes from an editor:
// UTF-8 with or without a byte order mark, or UTF-16 (what Notepad saves as
// "Unicode"), little- or big-endian, with or without a byte order mark.
#pragma once

#include <cstddef>
#include <string>

#include "json/json.h"

namespace client {

// The largest file that vykctl reads: well above any rule set that the
// service can take in one request, and small enough that a 32-bit client
// holds the file, its parsed form and the request side by side.
constexpr size_t kMaxInputFileBytes = 64u * 1024 * 1024;

// The most JSON values in one file: several times those of the largest rule
// set that the service can read back (128 rules of 128 entries in every list).
constexpr size_t kMaxInputValues = 8u * 1024 * 1024;

struct InputText {
  bool ok = false;
  std::string utf8;      // the text, without a byte order mark
  std::string encoding;  // "UTF-8", "UTF-16LE", "UTF-16BE"
  std::string error;     // why the bytes are no text, e.g. "odd number of bytes for UTF-16LE"
  size_t markBytes = 0;  // of the byte order mark the file begins with
};

// The bytes as UTF-8 text. UTF-16 is recognised by its byte order mark or,
// without one, by a zero byte beside each of the first ASCII characters.
InputText DecodeInputText(const std::string& bytes);

// "not JSON: Missing a colon after a name of object member, at line 3,
// column 14 (byte 52)": the parser's own error and where it is in `text`.
// Line and column count from 1, the column in bytes; the byte offset from 0.
std::string JsonErrorText(const std::string& text, const rapidjson::ParseResult& error);

// Parses `text` (UTF-8, bounded nesting, at most kMaxInputValues values);
// false with JsonErrorText or the bound in *error.
bool ParseInputJson(const std::string& text, rapidjson::Document* document, std::string* error);

// The same for a file's text, with the place of an error told in the file's
// bytes: for UTF-16 the column counts characters and the byte offset is the
// file's, its byte order mark included.
bool ParseInputJson(const InputText& text, rapidjson::Document* document, std::string* error);

}  // namespace client
