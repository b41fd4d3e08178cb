// Filter rules read straight from a JSON parser's events into the rule
// model, without a document: the handler of the events of one value, the
// "Rules" member of a "Call" object. It reads as the rule reader always has
// (rule_json_reader.h): members in any order, the first of duplicate
// members counts, each member tested for its class, a rule read only in
// part still kept. Its problems are recorded, not logged: taking the set
// (ReadFilterRuleSet with the streamed rules) logs them in reading order.
//
//   RuleStreamReader reader(false);
//   reader.StartArray(); ... reader.EndArray();  // or a Reader's Parse
//   StreamedRules rules = reader.Take();
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "json/json.h"
#include "rules/rule_list_reading.h"
#include "rules/rule_stream_capture.h"
#include "rules/streamed_rules.h"

class RuleStreamReader {
 public:
  using Ch = char;

  // `collecting`: also record the problems that only a sink wants.
  explicit RuleStreamReader(bool collecting);
  // Reads the value as one rule into `rule` (its members are added to what
  // it holds, as reading into a given rule does) instead of as a "Rules"
  // value; Take then holds that one outcome with a null rule.
  RuleStreamReader(bool collecting, FilterRule* rule);
  RuleStreamReader(const RuleStreamReader&) = delete;
  RuleStreamReader& operator=(const RuleStreamReader&) = delete;

  bool Null() { return Number(rapidjson::Value()); }
  bool Bool(bool b) { return Number(rapidjson::Value(b)); }
  bool Int(int i) { return Number(rapidjson::Value(i)); }
  bool Uint(unsigned u) { return Number(rapidjson::Value(u)); }
  bool Int64(int64_t i) { return Number(rapidjson::Value(i)); }
  bool Uint64(uint64_t u) { return Number(rapidjson::Value(u)); }
  bool Double(double d) { return Number(rapidjson::Value(d)); }
  bool RawNumber(const Ch* text, rapidjson::SizeType length, bool) {
    return String(text, length, true);
  }
  bool String(const Ch* text, rapidjson::SizeType length, bool copy);
  // Keys, and the values that are no strings and no containers, are most of
  // a rule set's events: taken here without a call, and nothing in taking
  // them raises.
  bool Key(const Ch* text, rapidjson::SizeType length, bool) {
    if (skipDepth_ > 0) return true;
    if (state_ == State::kInEntry) {
      pendingSlot_ = PendingSlot(entryMembers_, follows_[1 + list_], &entryLast_, text, length);
    } else if (state_ == State::kInRule) {
      pendingSlot_ = PendingSlot(ruleMembers_, follows_[0], &ruleLast_, text, length);
    }
    return true;
  }
  // The name that the next member most likely has (the one that came next
  // in the object before), for a reader of the text to test in place; null
  // when no name is expected. ExpectedKeyMet: the next member has it, as
  // Key with that name would say.
  const char* ExpectedKey(size_t* length) const {
    if (skipDepth_ > 0) return nullptr;
    if (state_ == State::kInEntry) {
      return Expected(entryMembers_, follows_[1 + list_][entryLast_ + 1], length);
    }
    if (state_ == State::kInRule) return Expected(ruleMembers_, follows_[0][ruleLast_ + 1], length);
    return nullptr;
  }
  bool ExpectedKeyMet() {
    if (state_ == State::kInEntry) {
      pendingSlot_ = Met(entryMembers_, follows_[1 + list_][entryLast_ + 1], &entryLast_);
    } else {
      pendingSlot_ = Met(ruleMembers_, follows_[0][ruleLast_ + 1], &ruleLast_);
    }
    return true;
  }
  bool StartObject();
  bool EndObject(rapidjson::SizeType members);
  bool StartArray();
  bool EndArray(rapidjson::SizeType elements);

  // True once the whole value was read.
  bool Done() const { return state_ == State::kDone && skipDepth_ == 0; }
  StreamedRules Take();

 private:
  enum class State : uint8_t { kAwaitValue, kInRules, kInRule, kInList, kInEntry, kDone };

  // Every event goes through here, so that an exception (memory running out)
  // ends the rule or the set being read as reading a document would.
  template <class Step>
  bool Guarded(const Step& step);

  bool Number(rapidjson::Value&& value) {
    if (skipDepth_ > 0) return true;
    if (state_ == State::kInEntry || state_ == State::kInRule) {
      const size_t slot = pendingSlot_;
      pendingSlot_ = MemberKeys::kNoSlot;
      if (slot != MemberKeys::kNoSlot) {
        (state_ == State::kInEntry ? entryMembers_ : ruleMembers_).Keep(slot, value);
      }
      return true;
    }
    return Scalar(std::move(value));
  }

  // The slot of a member name, guessing that members come in the order of
  // the object before; kNoSlot for a name not read or one already met.
  static size_t PendingSlot(const MemberCapture& members, uint8_t* follows, size_t* last,
                            const Ch* name, size_t length) {
    const size_t after = *last + 1;  // 0 at the first member
    const size_t slot = members.Keys().Find(name, length, follows[after]);
    if (slot == MemberKeys::kNoSlot) return slot;
    follows[after] = static_cast<uint8_t>(slot);
    return Met(members, slot, last);
  }

  // The member of the slot comes next: it is the last one met, and it is
  // read unless it was met before.
  static size_t Met(const MemberCapture& members, size_t slot, size_t* last) {
    *last = slot;
    return members.Seen(slot) ? MemberKeys::kNoSlot : slot;
  }

  // The name of the guessed slot, when the guess is a slot whose name can
  // be tested in the text as it stands.
  static const char* Expected(const MemberCapture& members, size_t guess, size_t* length) {
    if (guess >= members.Keys().Count() || !members.Keys().Plain(guess)) return nullptr;
    *length = members.Keys().NameLength(guess);
    return members.Keys().Name(guess);
  }

  bool Scalar(rapidjson::Value&& value);
  void OnScalar(rapidjson::Value& value, bool isString, const Ch* text, size_t length);
  void OnStartObject();
  void OnStartArray();
  void OnEnd();

  // The container of the value just started is not read.
  void SkipValue() { skipDepth_ = 1; }
  void TakePending(MemberCapture* members, rapidjson::Value& value, bool isString, const Ch* text,
                   size_t length);

  // A rule element begins at nesting `depth`.
  bool BeginRule(size_t depth);
  // `nonObject`: the element, when it is no object.
  void FinishRule(const rapidjson::Value* nonObject);
  bool ReadScalars(ProblemRecorder* problems);
  vyk::HResult ReadLists(ProblemRecorder* problems);
  void DropListsFrom(size_t list);
  void BeginList(size_t list);
  void BeginEntry();
  void FinishEntry();
  void OnException();

  bool collecting_;
  FilterRule* single_ = nullptr;
  State state_ = State::kAwaitValue;
  size_t depth_ = 0;      // nesting of the containers open, the value's own included
  size_t skipDepth_ = 0;  // nesting of the containers being passed over
  size_t pendingSlot_ = MemberKeys::kNoSlot;  // the member whose value comes next
  // Per kind of object (the rule, then each list's elements): the slot
  // that followed each slot (index slot + 1; index 0: the first member).
  uint8_t follows_[1 + kRuleListCount][MemberKeys::kMaxSlots + 1];

  StreamedRules out_;
  std::vector<char16_t> wide_;

  // The rule being read.
  std::unique_ptr<FilterRule> owned_;
  FilterRule* rule_ = nullptr;
  size_t ruleDepth_ = 0;
  size_t ruleLast_ = MemberKeys::kNoSlot;
  MemberCapture ruleMembers_;
  size_t listStart_[kRuleListCount] = {};
  size_t listSize_[kRuleListCount] = {};  // of the rule before, to make room
  bool listComplete_[kRuleListCount] = {};
  std::vector<PendingProblem> listProblems_[kRuleListCount];

  // The list and element being read.
  size_t list_ = 0;
  uint32_t element_ = 0;
  size_t entryLast_ = MemberKeys::kNoSlot;
  MemberCapture entryMembers_;
};
