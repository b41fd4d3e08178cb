// The pieces of the streaming rule reader that hold what one object of the
// rule JSON said: the member names it looks for, the first value met under
// each of them, and the record of the problems met in reading them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "json/json.h"
#include "rules/little_endian.h"
#include "rules/streamed_rules.h"

// The member names of one kind of object, in reading order; a name's index
// is its slot. The names of an entry stored as plain bytes also say where
// each number goes in the entry (Placed), so that a number can be stored as
// the parser gives it.
class MemberKeys {
 public:
  static constexpr size_t kMaxSlots = 64;
  static constexpr size_t kNoSlot = static_cast<size_t>(-1);

  // Where the number of a slot is stored: `width` bytes at `offset`
  // (little-endian, the low bytes of the number); width 0 for none.
  struct Place {
    uint16_t offset = 0;
    uint8_t width = 0;
    bool wide = false;  // read as an unsigned 64-bit number, else 32-bit
  };

  // `textNames`: the names whose string values are kept whole.
  MemberKeys(std::vector<std::string> names, std::vector<std::string> textNames = {});
  // The same for an entry of `entryBytes` with numbers placed as `places`
  // (one per name, in the same order).
  MemberKeys(std::vector<std::string> names, std::vector<std::string> textNames,
             std::vector<Place> places, size_t entryBytes);
  // Slots point into the names.
  MemberKeys(const MemberKeys&) = delete;
  MemberKeys& operator=(const MemberKeys&) = delete;

  size_t Count() const { return count_; }
  const char* Name(size_t slot) const { return names_[slot].c_str(); }
  size_t NameLength(size_t slot) const { return lengths_[slot]; }
  // The name holds no quote, backslash or control character: its bytes in
  // a JSON text are the name itself.
  bool Plain(size_t slot) const { return plain_[slot]; }
  bool KeepsText(size_t slot) const { return keepsText_[slot]; }
  const Place& Placed(size_t slot) const { return places_[slot]; }
  size_t EntryBytes() const { return entryBytes_; }

  // The slot of the name, trying `guess` first: objects written by this
  // module name their members in one fixed order. kNoSlot for other names.
  size_t Find(const char* name, size_t length, size_t guess) const {
    if (guess < count_ && Matches(guess, name, length)) return guess;
    return Scan(name, length);
  }

 private:
  size_t Scan(const char* name, size_t length) const;

  // Names are a few bytes long: compared in place, eight bytes at a time
  // from both ends, rather than by a call.
  bool Matches(size_t slot, const char* name, size_t length) const {
    if (lengths_[slot] != length) return false;
    const char* wanted = texts_[slot];
    if (length >= 8) {
      return Load8(wanted) == Load8(name) &&
             Load8(wanted + length - 8) == Load8(name + length - 8) &&
             (length <= 16 || std::memcmp(wanted + 8, name + 8, length - 16) == 0);
    }
    for (size_t i = 0; i < length; ++i) {
      if (wanted[i] != name[i]) return false;
    }
    return true;
  }

  static uint64_t Load8(const char* bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
  }

  std::vector<std::string> names_;
  size_t count_ = 0;
  const char* texts_[kMaxSlots] = {};
  size_t lengths_[kMaxSlots] = {};
  bool keepsText_[kMaxSlots] = {};
  bool plain_[kMaxSlots] = {};
  Place places_[kMaxSlots];
  size_t entryBytes_ = 0;
};

// The first value of each name of one object as the parser gave it; numbers,
// nulls and booleans as values of their own, containers as empty values of
// their class, strings by class only unless the name keeps its text. When
// told to place numbers, a number that its slot reads (an unsigned 32-bit or
// 64-bit one) goes straight into the entry being read instead (Stored).
class MemberCapture {
 public:
  explicit MemberCapture(const MemberKeys& keys) : keys_(&keys) {}

  const MemberKeys& Keys() const { return *keys_; }
  // Starts an object, of the same or another kind; `place`: store the
  // numbers of an entry with places in the entry.
  void Clear(const MemberKeys& keys, bool place = false) {
    keys_ = &keys;
    seen_ = 0;
    stored_ = 0;
    placing_ = place && keys.EntryBytes() != 0;
    if (placing_) std::memset(entry_, 0, keys.EntryBytes());
  }
  void Clear() { seen_ = 0; }
  bool Seen(size_t slot) const { return (seen_ >> slot & 1) != 0; }
  // Whether the slot's number went into the entry (and read as it must).
  bool Stored(size_t slot) const { return (stored_ >> slot & 1) != 0; }
  uint64_t StoredSlots() const { return stored_; }
  // The entry with the numbers placed in it, the other bytes zero.
  const uint8_t* Entry() const { return entry_; }
  bool Placing() const { return placing_; }

  // The value given under the slot's name, or null when there was none.
  const rapidjson::Value* Raw(size_t slot) const { return Seen(slot) ? &values_[slot] : nullptr; }
  // The same, null also for a null value: a member that counts.
  const rapidjson::Value* Find(size_t slot) const {
    const rapidjson::Value* value = Raw(slot);
    return value == nullptr || value->IsNull() ? nullptr : value;
  }
  // The kept text of a string value (NUL-terminated).
  const char* Text(size_t slot) const { return texts_[slot].c_str(); }

  void Keep(size_t slot, rapidjson::Value& value) {
    const uint64_t bit = uint64_t{1} << slot;
    seen_ |= bit;
    if (placing_ && Place(slot, value)) {
      stored_ |= bit;
      return;
    }
    values_[slot] = value;
  }
  void KeepString(size_t slot, const char* text, size_t length) {
    if (keys_->KeepsText(slot)) texts_[slot].assign(text, length);
    values_[slot].SetString(rapidjson::StringRef(texts_[slot].data(), 0));
    seen_ |= uint64_t{1} << slot;
  }

 private:
  bool Place(size_t slot, const rapidjson::Value& value) {
    const MemberKeys::Place& place = keys_->Placed(slot);
    if (place.width == 0 || !(place.wide ? value.IsUint64() : value.IsUint())) return false;
    const uint64_t number = place.wide ? value.GetUint64() : value.GetUint();
    StoreLittleEndian(number, place.width, entry_ + place.offset);
    return true;
  }

  const MemberKeys* keys_;
  uint64_t seen_ = 0;
  uint64_t stored_ = 0;
  bool placing_ = false;
  rapidjson::Value values_[MemberKeys::kMaxSlots];
  std::string texts_[MemberKeys::kMaxSlots];
  // The entry read, for entries of at most this size (the log entry).
  alignas(8) uint8_t entry_[640];
};

// Records the problems of one rule's list elements (or of the rule's own
// members) as the reader meets them; problems that only a sink wants are
// recorded only when `collecting`.
class ProblemRecorder {
 public:
  ProblemRecorder(std::vector<PendingProblem>* problems, std::string* texts, bool collecting)
      : problems_(problems), texts_(texts), collecting_(collecting) {}

  bool Collecting() const { return collecting_; }
  void At(uint8_t list, uint32_t element) {
    list_ = list;
    element_ = element;
  }

  void Failed(const char* member, JsonTest test, const rapidjson::Value* found,
              ReadConsequence consequence, const char16_t* message, uint64_t value = 0);
  // Only a sink is told of a number cut to its field.
  void CheckFits(const char* member, uint64_t value, uint8_t bits) {
    if (collecting_ && bits < 64 && value >> bits != 0) CutToField(member, value, bits);
  }
  void CheckFitsSigned(const char* member, int64_t value, uint8_t bits);
  void NoAddress(const char* member, const char* text);
  void PathCut(uint64_t length);
  void PatternCapped(uint8_t size);

 private:
  PendingProblem& Add();
  void CutToField(const char* member, uint64_t value, uint8_t bits);

  std::vector<PendingProblem>* problems_;
  std::string* texts_;
  bool collecting_;
  uint8_t list_ = PendingProblem::kNoList;
  uint32_t element_ = 0;
};

// What reading one element needs besides its members: where its problems
// go and a conversion buffer shared by all the texts of a read.
struct RuleReadContext {
  ProblemRecorder* problems;
  std::vector<char16_t>* wide;
};
