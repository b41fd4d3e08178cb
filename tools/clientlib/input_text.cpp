#include "tools/clientlib/input_text.h"

#include <rapidjson/error/en.h>

#include <algorithm>
#include <cstdint>

#include "json/bounded_parse.h"

namespace client {

namespace {

bool StartsWith(const std::string& bytes, const char* prefix, size_t length) {
  return bytes.size() >= length && bytes.compare(0, length, prefix, length) == 0;
}

// Without a byte order mark, UTF-16 of a JSON text shows as a zero byte
// beside each of its first characters, which are ASCII ("{", blanks, quotes).
bool LooksLikeUtf16(const std::string& bytes, bool littleEndian) {
  const size_t pairs = std::min<size_t>(bytes.size() / 2, 4);
  if (pairs == 0) return false;
  for (size_t i = 0; i < pairs; ++i) {
    const char zero = bytes[2 * i + (littleEndian ? 1 : 0)];
    const char ascii = bytes[2 * i + (littleEndian ? 0 : 1)];
    if (zero != '\0' || ascii == '\0' || static_cast<unsigned char>(ascii) >= 0x80) return false;
  }
  return true;
}

void AppendUtf8(uint32_t code, std::string* out) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// UTF-16 from byte `start` on; false with the reason for bytes that are not.
bool Utf16ToUtf8(const std::string& bytes, size_t start, bool littleEndian, InputText* text) {
  if ((bytes.size() - start) % 2 != 0) {
    text->error = "an odd number of bytes for " + text->encoding;
    return false;
  }
  auto unit = [&](size_t at) {
    const auto first = static_cast<unsigned char>(bytes[at]);
    const auto second = static_cast<unsigned char>(bytes[at + 1]);
    return static_cast<uint32_t>(littleEndian ? first | second << 8 : first << 8 | second);
  };
  text->utf8.reserve((bytes.size() - start) / 2);
  for (size_t at = start; at < bytes.size(); at += 2) {
    uint32_t code = unit(at);
    if (code >= 0xD800 && code <= 0xDBFF && at + 2 < bytes.size() && unit(at + 2) >= 0xDC00 &&
        unit(at + 2) <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (unit(at + 2) - 0xDC00);
      at += 2;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      text->error = "an unpaired surrogate at byte " + std::to_string(at) + " of the " +
                    text->encoding + " text";
      return false;
    }
    AppendUtf8(code, &text->utf8);
  }
  return true;
}

// Line and column (both from 1, the column in bytes) of a byte offset.
std::string Position(const std::string& text, size_t offset, size_t before = 0) {
  size_t line = 1;
  size_t lineStart = 0;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(offset - lineStart + 1) +
         " (byte " + std::to_string(before + offset) + ")";
}

// The same place in the file that `text` was decoded from: for UTF-16 the
// column in characters and the byte offset in the file.
std::string FilePosition(const InputText& text, size_t offset) {
  if (text.encoding == "UTF-8") return Position(text.utf8, offset, text.markBytes);
  size_t line = 1;
  size_t column = 1;
  size_t fileOffset = text.markBytes;
  for (size_t i = 0; i < offset && i < text.utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text.utf8[i]);
    if ((byte & 0xC0) == 0x80) continue;  // inside a character
    fileOffset += byte >= 0xF0 ? 4 : 2;   // a surrogate pair, or one unit
    if (byte == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column) + " (byte " +
         std::to_string(fileOffset) + " of the " + text.encoding + " file)";
}

// At least the number of values in the text (each value after the first of
// an array or object follows a comma; arrays and objects open with a
// bracket), brackets and commas inside strings not counted.
size_t ValueCountBound(const std::string& text) {
  size_t count = 1;
  json::ForEachByteOutsideStrings(text.data(), text.size(), [&](char c) {
    if (c == ',' || c == '[' || c == '{') ++count;
    return true;
  });
  return count;
}

}  // namespace

InputText DecodeInputText(const std::string& bytes) {
  InputText text;
  const bool markLittle = StartsWith(bytes, "\xFF\xFE", 2);
  const bool markBig = StartsWith(bytes, "\xFE\xFF", 2);
  const bool little = markLittle || (!markBig && LooksLikeUtf16(bytes, true));
  const bool big = markBig || (!little && LooksLikeUtf16(bytes, false));
  if (!little && !big) {
    text.encoding = "UTF-8";
    const size_t mark = StartsWith(bytes, "\xEF\xBB\xBF", 3) ? 3 : 0;
    text.markBytes = mark;
    text.utf8.assign(bytes, mark, std::string::npos);
    text.ok = true;
    return text;
  }
  text.encoding = little ? "UTF-16LE" : "UTF-16BE";
  text.markBytes = markLittle || markBig ? 2 : 0;
  text.ok = Utf16ToUtf8(bytes, text.markBytes, little, &text);
  return text;
}

namespace {

std::string ErrorWords(const rapidjson::ParseResult& error) {
  std::string what = error.Code() == rapidjson::kParseErrorTermination
                         ? "nested deeper than " + std::to_string(json::kMaxJsonDepth) + " levels"
                         : rapidjson::GetParseError_En(error.Code());
  while (!what.empty() && what.back() == '.') what.pop_back();
  return "not JSON: " + what + ", at ";
}

template <class Where>
bool ParseText(const std::string& text, rapidjson::Document* document, std::string* error,
               const Where& where) {
  // The parser takes a zero byte for the end of the text.
  const size_t zero = text.find('\0');
  if (zero != std::string::npos) {
    *error = "not JSON: a zero byte, at " + where(zero);
    document->Parse("");
    return false;
  }
  // The parser holds the values of an open array or object side by side
  // until it closes; so many that a 32-bit process cannot do so are refused.
  const size_t values = ValueCountBound(text);
  if (values > kMaxInputValues) {
    *error = "about " + std::to_string(values) + " JSON values, more than the " +
             std::to_string(kMaxInputValues) + " that vykctl takes apart";
    document->Parse("");
    return false;
  }
  rapidjson::ParseResult result;
  if (json::ParseBoundedText(*document, text.data(), text.size(), json::kMaxJsonDepth, &result)) {
    return true;
  }
  *error = ErrorWords(result) + where(result.Offset());
  return false;
}

}  // namespace

std::string JsonErrorText(const std::string& text, const rapidjson::ParseResult& error) {
  return ErrorWords(error) + Position(text, error.Offset());
}

bool ParseInputJson(const std::string& text, rapidjson::Document* document, std::string* error) {
  return ParseText(text, document, error,
                   [&](size_t offset) { return Position(text, offset); });
}

bool ParseInputJson(const InputText& text, rapidjson::Document* document, std::string* error) {
  return ParseText(text.utf8, document, error,
                   [&](size_t offset) { return FilePosition(text, offset); });
}

}  // namespace client
