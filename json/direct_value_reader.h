// Reading the elements of a large JSON array straight from the text: the
// handler gets the events that rapidjson's Reader (default flags) would give
// it, and the same texts are accepted and refused, but the plain tokens that
// make up most of such a value (strings without escapes, integers of a few
// digits, names) are read in place, without being copied first. Any other
// string or number is handed to rapidjson itself, so that escapes and the
// conversion of numbers stay exactly rapidjson's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "json/json.h"

namespace json {

template <class Handler>
class DirectValueReader {
 public:
  // Reads from `at` on; the text ends at `end`, which must hold a NUL (every
  // token stops at a NUL, so nothing past it is read). `room`: how many
  // arrays and objects may be open at once inside the array read.
  DirectValueReader(const char* at, const char* end, Handler& handler, size_t room)
      : at_(at), end_(end), handler_(handler), room_(room) {}

  // The elements of an array whose '[' was just read, up to its closing
  // ']', which is left for the caller to read. False when the text is no
  // JSON there, nests too deep or the handler stopped.
  bool ArrayElements() {
    SkipSpace();
    return Items(
        ']', [&] { return Value(1); }, &elements_);
  }

  // Where reading stopped.
  const char* At() const { return at_; }
  // The elements that ArrayElements read.
  rapidjson::SizeType Elements() const { return elements_; }

 private:
  // rapidjson's Reader with a String event taken as a Key event.
  class KeyEvents : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, KeyEvents> {
   public:
    explicit KeyEvents(Handler& handler) : handler_(handler) {}
    bool String(const char* text, rapidjson::SizeType length, bool copy) {
      return handler_.Key(text, length, copy);
    }
    bool Default() { return false; }

   private:
    Handler& handler_;
  };

  void SkipSpace() {
    while (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t') ++at_;
  }

  // One value at nesting `depth` (1: an element of the array read).
  bool Value(size_t depth) {
    switch (*at_) {
      case '"':
        return String(false);
      case '{':
        return Object(depth);
      case '[':
        return Array(depth);
      case 'n':
        return Literal("null") && handler_.Null();
      case 't':
        return Literal("true") && handler_.Bool(true);
      case 'f':
        return Literal("false") && handler_.Bool(false);
      default:
        return Number();
    }
  }

  bool Object(size_t depth) {
    return Container(
        depth, '}', [&] { return handler_.StartObject(); }, [&] { return Member(depth + 1); },
        [&](rapidjson::SizeType members) { return handler_.EndObject(members); });
  }

  bool Array(size_t depth) {
    return Container(
        depth, ']', [&] { return handler_.StartArray(); }, [&] { return Value(depth + 1); },
        [&](rapidjson::SizeType elements) { return handler_.EndArray(elements); });
  }

  // A name, its colon and its value at nesting `depth`.
  bool Member(size_t depth) {
    if (*at_ != '"') return false;
    const Name name = ExpectedName();
    if (name == Name::kStopped || (name == Name::kOther && !String(true))) return false;
    SkipSpace();
    if (*at_ != ':') return false;
    ++at_;
    SkipSpace();
    return Value(depth);
  }

  // An array or object at nesting `depth`, from its opening bracket on.
  template <class Start, class Item, class End>
  bool Container(size_t depth, char close, const Start& start, const Item& item, const End& end) {
    if (depth > room_) return false;
    ++at_;
    if (!start()) return false;
    SkipSpace();
    rapidjson::SizeType items = 0;
    if (!Items(close, item, &items)) return false;
    ++at_;
    return end(items);
  }

  // The items of a container, separated by commas, up to the closing
  // bracket, which is left unread.
  template <class Item>
  bool Items(char close, const Item& item, rapidjson::SizeType* count) {
    if (*at_ == close) return true;
    for (;;) {
      if (!item()) return false;
      ++*count;
      SkipSpace();
      if (*at_ == close) return true;
      if (*at_ != ',') return false;
      ++at_;
      SkipSpace();
    }
  }

  // A handler that can tell the name that most likely comes next has it
  // tested here, in place (its names hold no quote, backslash or control
  // character, so the bytes and the closing quote say it all).
  template <class H>
  static auto Foresees(H* handler) -> decltype(handler->ExpectedKey(nullptr), std::true_type());
  static std::false_type Foresees(...);

  enum class Name { kExpected, kOther, kStopped };

  // At a name's opening quote: whether it is the expected name, which the
  // handler then has been told of (kStopped: and stopped).
  Name ExpectedName() {
    if constexpr (decltype(Foresees(static_cast<Handler*>(nullptr)))::value) {
      size_t length = 0;
      const char* name = handler_.ExpectedKey(&length);
      if (name == nullptr || static_cast<size_t>(end_ - at_) < length + 1) return Name::kOther;
      if (at_[length + 1] != '"' || !SameBytes(at_ + 1, name, length)) return Name::kOther;
      at_ += length + 2;
      return handler_.ExpectedKeyMet() ? Name::kExpected : Name::kStopped;
    } else {
      return Name::kOther;
    }
  }

  // Names are a few bytes long: compared in place, by words from both ends,
  // rather than by a call; nothing outside the `length` bytes is read.
  static bool SameBytes(const char* a, const char* b, size_t length) {
    if (length >= 8) {
      return Load<uint64_t>(a) == Load<uint64_t>(b) &&
             Load<uint64_t>(a + length - 8) == Load<uint64_t>(b + length - 8) &&
             (length <= 16 || std::memcmp(a + 8, b + 8, length - 16) == 0);
    }
    if (length >= 4) {
      return Load<uint32_t>(a) == Load<uint32_t>(b) &&
             Load<uint32_t>(a + length - 4) == Load<uint32_t>(b + length - 4);
    }
    for (size_t i = 0; i < length; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }

  template <class Word>
  static Word Load(const char* bytes) {
    Word word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
  }

  // The literal's letters, the first of which was seen; stops at the first
  // that differs, so never past the closing NUL.
  bool Literal(const char* word) {
    for (; *word != '\0'; ++word, ++at_) {
      if (*at_ != *word) return false;
    }
    return true;
  }

  // A string or name up to its closing quote, read in place when it holds
  // no escape and no control character.
  bool String(bool key) {
    const char* const begin = at_ + 1;
    const char* c = begin;
    while (static_cast<unsigned char>(*c) >= 0x20 && *c != '"' && *c != '\\') ++c;
    if (*c != '"') return Delegated(key);
    at_ = c + 1;
    const auto length = static_cast<rapidjson::SizeType>(c - begin);
    return key ? handler_.Key(begin, length, true) : handler_.String(begin, length, true);
  }

  // An integer of at most 18 digits, with or without a sign and with no
  // fraction or exponent, read here as rapidjson reads it; any other number
  // (and anything that is no number) goes to rapidjson.
  bool Number() {
    const char* c = at_;
    const bool minus = *c == '-';
    if (minus) ++c;
    const char* const digits = c;
    uint64_t value = 0;
    if (*c == '0') {
      ++c;  // a leading zero ends the number
    } else {
      while (*c >= '0' && *c <= '9' && c - digits < 18) value = value * 10 + (*c++ - '0');
    }
    if (c == digits || (*c >= '0' && *c <= '9') || *c == '.' || *c == 'e' || *c == 'E') {
      return Delegated(false);
    }
    at_ = c;
    if (!minus) {
      return value <= UINT32_MAX ? handler_.Uint(static_cast<unsigned>(value))
                                 : handler_.Uint64(value);
    }
    if (value <= uint64_t{1} << 31) return handler_.Int(static_cast<int>(0 - value));
    return handler_.Int64(static_cast<int64_t>(0 - value));
  }

  // The one value (a string, a name or a number) at the current place, read
  // by rapidjson.
  bool Delegated(bool key) {
    rapidjson::MemoryStream text(at_, static_cast<size_t>(end_ - at_));
    rapidjson::Reader reader;
    constexpr unsigned kOneValue = rapidjson::kParseStopWhenDoneFlag;
    bool read = false;
    if (key) {
      KeyEvents events(handler_);
      read = !reader.Parse<kOneValue>(text, events).IsError();
    } else {
      read = !reader.Parse<kOneValue>(text, handler_).IsError();
    }
    at_ = text.src_;
    return read;
  }

  const char* at_;
  const char* end_;
  Handler& handler_;
  size_t room_;
  rapidjson::SizeType elements_ = 0;
};

}  // namespace json
