// Parsing of outside JSON with a bound on nesting depth. rapidjson's default
// parser recurses once per level and overflows the stack on a few hundred
// thousand "[", and its document destructor and writer recurse as well; so
// the parse stops at the first array or object opened deeper than the bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "json/json.h"

namespace json {

// Deeper than any document of the command set; shallow enough that
// destroying or writing a document never strains the stack.
constexpr size_t kMaxJsonDepth = 256;

// Calls visit(c) for each byte of the text that lies outside its strings
// (the quotes included), until visit returns false.
template <class Visit>
inline void ForEachByteOutsideStrings(const char* text, size_t length, Visit visit) {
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
    } else if (!visit(c)) {
      return;
    }
  }
}

// The deepest nesting of arrays and objects in the first `length` bytes of
// text, stopping early once it exceeds `limit`. Brackets inside strings do
// not count. A text that is not JSON gets some value; the parser refuses it.
inline size_t NestingDepth(const char* text, size_t length, size_t limit) {
  size_t depth = 0;
  size_t deepest = 0;
  ForEachByteOutsideStrings(text, length, [&](char c) {
    if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
      return deepest <= limit;
    }
    if ((c == ']' || c == '}') && depth > 0) --depth;
    return true;
  });
  return deepest;
}

// Passes a parser's events on to `inner` and stops the parse, with
// kParseErrorTermination, at an array or object opened deeper than the bound;
// so the recursive parser never goes deeper than the bound plus one.
template <class Handler>
class DepthBoundHandler {
 public:
  using Ch = char;
  DepthBoundHandler(Handler& inner, size_t maxDepth) : inner_(inner), maxDepth_(maxDepth) {}

  bool Null() { return inner_.Null(); }
  bool Bool(bool b) { return inner_.Bool(b); }
  bool Int(int i) { return inner_.Int(i); }
  bool Uint(unsigned u) { return inner_.Uint(u); }
  bool Int64(int64_t i) { return inner_.Int64(i); }
  bool Uint64(uint64_t u) { return inner_.Uint64(u); }
  bool Double(double d) { return inner_.Double(d); }
  bool RawNumber(const Ch* s, rapidjson::SizeType n, bool copy) {
    return inner_.RawNumber(s, n, copy);
  }
  bool String(const Ch* s, rapidjson::SizeType n, bool copy) { return inner_.String(s, n, copy); }
  bool Key(const Ch* s, rapidjson::SizeType n, bool copy) { return inner_.Key(s, n, copy); }
  bool StartObject() { return ++depth_ <= maxDepth_ && inner_.StartObject(); }
  bool EndObject(rapidjson::SizeType members) {
    --depth_;
    return inner_.EndObject(members);
  }
  bool StartArray() { return ++depth_ <= maxDepth_ && inner_.StartArray(); }
  bool EndArray(rapidjson::SizeType elements) {
    --depth_;
    return inner_.EndArray(elements);
  }

 private:
  Handler& inner_;
  size_t maxDepth_;
  size_t depth_ = 0;
};

// Parses `length` bytes of text, non-destructively, into the document
// through the handler that `wrap(target, bytes)` makes around the document
// being built (`bytes`: the stream of the text being read), the depth
// bounded as in ParseBoundedText.
template <class Wrap>
inline bool ParseBoundedThrough(rapidjson::Document& document, const char* text, size_t length,
                                size_t maxDepth, rapidjson::ParseResult* error, const Wrap& wrap) {
  rapidjson::ParseResult result;
  auto generate = [&](rapidjson::Document& target) {
    rapidjson::MemoryStream bytes(text, length);
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> input(bytes);
    decltype(auto) inner = wrap(target, bytes);
    DepthBoundHandler<std::remove_reference_t<decltype(inner)>> handler(inner, maxDepth);
    rapidjson::Reader reader;
    result = reader.Parse(input, handler);
    return !result.IsError();
  };
  document.Populate(generate);
  if (error != nullptr) *error = result;
  // Parsing an empty text leaves the document null with an error set.
  if (result.IsError()) document.Parse("");
  return !result.IsError();
}

// Parses `length` bytes of text into the document, non-destructively, in one
// pass: the depth is checked as the parser goes, so the text is neither
// scanned beforehand nor parsed by the slower iterative parser. A text nested
// deeper than `maxDepth` leaves the document null with a parse error, as a
// text that does not parse does. True on success; on failure `error`, when
// given, receives the parser's own error and offset (kParseErrorTermination
// for a text nested too deep).
inline bool ParseBoundedText(rapidjson::Document& document, const char* text, size_t length,
                             size_t maxDepth, rapidjson::ParseResult* error) {
  return ParseBoundedThrough(
      document, text, length, maxDepth, error,
      [](rapidjson::Document& target, rapidjson::MemoryStream&) -> rapidjson::Document& {
        return target;
      });
}

// The same for a NUL-terminated text.
inline bool ParseBounded(rapidjson::Document& document, const char* text,
                         size_t maxDepth = kMaxJsonDepth) {
  return ParseBoundedText(document, text, std::strlen(text), maxDepth, nullptr);
}

}  // namespace json
