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
#include "rules/streamed_rules.h"

// The member names of one kind of object, in reading order; a name's index
// is its slot.
class MemberKeys {
 public:
  static constexpr size_t kMaxSlots = 64;
  static constexpr size_t kNoSlot = static_cast<size_t>(-1);

  // `textNames`: the names whose string values are kept whole.
  MemberKeys(std::vector<std::string> names, std::vector<std::string> textNames = {});

  size_t Count() const { return names_.size(); }
  const char* Name(size_t slot) const { return names_[slot].c_str(); }
  bool KeepsText(size_t slot) const { return keepsText_[slot]; }

  // The slot of the name, trying `guess` first: objects written by this
  // module name their members in one fixed order. kNoSlot for other names.
  size_t Find(const char* name, size_t length, size_t guess) const {
    if (guess < names_.size() && Matches(guess, name, length)) return guess;
    for (size_t slot = 0; slot < names_.size(); ++slot) {
      if (Matches(slot, name, length)) return slot;
    }
    return kNoSlot;
  }

 private:
  // Names are a few bytes long: compared in place, eight bytes at a time
  // from both ends, rather than by a call.
  bool Matches(size_t slot, const char* name, size_t length) const {
    if (lengths_[slot] != length) return false;
    const char* wanted = names_[slot].data();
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
  std::vector<size_t> lengths_;
  std::vector<bool> keepsText_;
};

// The first value of each name of one object as the parser gave it; numbers,
// nulls and booleans as values of their own, containers as empty values of
// their class, strings by class only unless the name keeps its text.
class MemberCapture {
 public:
  explicit MemberCapture(const MemberKeys& keys) : keys_(&keys) {}

  const MemberKeys& Keys() const { return *keys_; }
  // Starts an object, of the same or another kind.
  void Clear(const MemberKeys& keys) {
    keys_ = &keys;
    seen_ = 0;
  }
  void Clear() { seen_ = 0; }
  bool Seen(size_t slot) const { return (seen_ >> slot & 1) != 0; }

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
    values_[slot] = value;
    seen_ |= uint64_t{1} << slot;
  }
  void KeepString(size_t slot, const char* text, size_t length) {
    if (keys_->KeepsText(slot)) texts_[slot].assign(text, length);
    values_[slot].SetString(rapidjson::StringRef(texts_[slot].data(), 0));
    seen_ |= uint64_t{1} << slot;
  }

 private:
  const MemberKeys* keys_;
  uint64_t seen_ = 0;
  rapidjson::Value values_[MemberKeys::kMaxSlots];
  std::string texts_[MemberKeys::kMaxSlots];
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
