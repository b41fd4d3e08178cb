// Parsing a text into a document except for one member's value, whose
// parser events go to a handler of its own instead: a large value is read
// as the parser goes, without a document for it, while the rest of the text
// still becomes a document.
#pragma once

#include <cstddef>
#include <cstring>

#include "json/bounded_parse.h"
#include "json/direct_value_reader.h"

namespace json {

// The member whose value is diverted: the first member named `member` of the
// object reached from the top-level object through the first members named
// path[0] to path[pathLength - 1], each of them an object. (Later members of
// the same name are no concern of a reader that takes the first.)
struct DivertedMember {
  const char* const* path;
  size_t pathLength;
  const char* member;
};

// Passes every event on to the document under construction, but those of
// the diverted value to `diverted`; the document holds null in its place.
// Given the text being parsed (which holds a NUL at its end), a diverted
// array's elements are read from the text directly (direct_value_reader.h)
// rather than through the parser: the parser goes on at the array's closing
// bracket. `maxDepth` is the bound on nesting of the parse.
template <class Diverted>
class DivertingHandler {
 public:
  using Ch = char;

  DivertingHandler(rapidjson::Document& document, Diverted& diverted, const DivertedMember& where,
                   rapidjson::MemoryStream* text = nullptr, size_t maxDepth = kMaxJsonDepth)
      : document_(document), diverted_(diverted), where_(where), text_(text), maxDepth_(maxDepth) {}

  // Inside the diverted value every event goes straight on.
  bool Null() {
    return divertedDepth_ > 0 ? diverted_.Null() : Value([&](auto& h) { return h.Null(); });
  }
  bool Bool(bool b) {
    return divertedDepth_ > 0 ? diverted_.Bool(b) : Value([&](auto& h) { return h.Bool(b); });
  }
  bool Int(int i) {
    return divertedDepth_ > 0 ? diverted_.Int(i) : Value([&](auto& h) { return h.Int(i); });
  }
  bool Uint(unsigned u) {
    return divertedDepth_ > 0 ? diverted_.Uint(u) : Value([&](auto& h) { return h.Uint(u); });
  }
  bool Int64(int64_t i) {
    return divertedDepth_ > 0 ? diverted_.Int64(i) : Value([&](auto& h) { return h.Int64(i); });
  }
  bool Uint64(uint64_t u) {
    return divertedDepth_ > 0 ? diverted_.Uint64(u) : Value([&](auto& h) { return h.Uint64(u); });
  }
  bool Double(double d) {
    return divertedDepth_ > 0 ? diverted_.Double(d) : Value([&](auto& h) { return h.Double(d); });
  }
  bool RawNumber(const Ch* s, rapidjson::SizeType n, bool copy) {
    return divertedDepth_ > 0 ? diverted_.RawNumber(s, n, copy)
                              : Value([&](auto& h) { return h.RawNumber(s, n, copy); });
  }
  bool String(const Ch* s, rapidjson::SizeType n, bool copy) {
    return divertedDepth_ > 0 ? diverted_.String(s, n, copy)
                              : Value([&](auto& h) { return h.String(s, n, copy); });
  }

  bool Key(const Ch* s, rapidjson::SizeType n, bool copy) {
    if (divertedDepth_ > 0) return diverted_.Key(s, n, copy);
    if (depth_ == level_ + 1) Notice(s, n);
    return document_.Key(s, n, copy);
  }

  bool StartObject() {
    if (divertedDepth_ > 0) {
      ++divertedDepth_;
      return diverted_.StartObject();
    }
    if (divertNext_) return StartDiverted([&] { return diverted_.StartObject(); });
    ++depth_;
    // The path goes on only through objects.
    if (descendNext_) ++level_;
    descendNext_ = false;
    return document_.StartObject();
  }
  bool StartArray() {
    if (divertedDepth_ > 0) {
      ++divertedDepth_;
      return diverted_.StartArray();
    }
    if (divertNext_) {
      return StartDiverted([&] { return diverted_.StartArray(); }) && ReadDivertedElements();
    }
    ++depth_;
    descendNext_ = false;
    return document_.StartArray();
  }
  bool EndObject(rapidjson::SizeType members) {
    if (divertedDepth_ > 0) {
      --divertedDepth_;
      return diverted_.EndObject(members);
    }
    // Leaving an object of the path: its first members named as the path
    // goes were met, so the path is not entered again.
    if (depth_ == level_ + 1 && level_ > 0) --level_;
    --depth_;
    return document_.EndObject(members);
  }
  bool EndArray(rapidjson::SizeType elements) {
    if (divertedDepth_ > 0) {
      // The parser saw no elements of an array read from the text.
      if (--divertedDepth_ == 0 && directElements_ != 0) elements = directElements_;
      return diverted_.EndArray(elements);
    }
    --depth_;
    return document_.EndArray(elements);
  }

 private:
  // A key directly inside the object that the path has reached so far.
  void Notice(const Ch* s, rapidjson::SizeType n) {
    if (level_ < where_.pathLength) {
      if (!seen_[level_] && Is(where_.path[level_], s, n)) {
        seen_[level_] = true;
        descendNext_ = true;
      }
    } else if (!memberSeen_ && Is(where_.member, s, n)) {
      memberSeen_ = true;
      divertNext_ = true;
    }
  }

  static bool Is(const char* name, const Ch* s, rapidjson::SizeType n) {
    return std::strlen(name) == n && std::memcmp(name, s, n) == 0;
  }

  // A value outside the diverted one.
  template <class Event>
  bool Value(const Event& event) {
    descendNext_ = false;
    if (divertNext_) {
      divertNext_ = false;
      return event(diverted_) && document_.Null();
    }
    return event(document_);
  }

  template <class Start>
  bool StartDiverted(const Start& start) {
    divertNext_ = false;
    divertedDepth_ = 1;
    return start() && document_.Null();
  }

  // The parser's next character is the one after the diverted array's '['.
  // The array itself is open at nesting depth_ + 1.
  bool ReadDivertedElements() {
    if (text_ == nullptr) return true;
    DirectValueReader<Diverted> reader(text_->src_, text_->end_, diverted_,
                                       maxDepth_ - (depth_ + 1));
    const bool read = reader.ArrayElements();
    text_->src_ = reader.At();
    directElements_ = reader.Elements();
    return read;
  }

  static constexpr size_t kMostLevels = 8;

  rapidjson::Document& document_;
  Diverted& diverted_;
  DivertedMember where_;
  rapidjson::MemoryStream* text_;
  size_t maxDepth_;
  size_t depth_ = 0;  // containers of the document open
  size_t level_ = 0;  // objects of the path entered
  bool seen_[kMostLevels] = {};
  bool memberSeen_ = false;
  bool descendNext_ = false;
  bool divertNext_ = false;
  size_t divertedDepth_ = 0;                // containers of the diverted value open
  rapidjson::SizeType directElements_ = 0;  // of the array read from the text
};

// ParseBoundedText, with the value of the member `where` names parsed into
// `diverted` (an array's elements read from the text directly). The bound on
// nesting counts the diverted value's containers too. True when the whole
// text parsed.
template <class Diverted>
inline bool ParseBoundedDivertingText(rapidjson::Document& document, const char* text,
                                      size_t length, const DivertedMember& where,
                                      Diverted& diverted, size_t maxDepth = kMaxJsonDepth) {
  return ParseBoundedThrough(document, text, length, maxDepth, nullptr,
                             [&](rapidjson::Document& target, rapidjson::MemoryStream& bytes) {
                               return DivertingHandler<Diverted>(target, diverted, where, &bytes,
                                                                 maxDepth);
                             });
}

// The same for a NUL-terminated text.
template <class Diverted>
inline bool ParseBoundedDiverting(rapidjson::Document& document, const char* text,
                                  const DivertedMember& where, Diverted& diverted,
                                  size_t maxDepth = kMaxJsonDepth) {
  return ParseBoundedDivertingText(document, text, std::strlen(text), where, diverted, maxDepth);
}

}  // namespace json
