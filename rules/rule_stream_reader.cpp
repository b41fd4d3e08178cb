/*
 * Receives parser events and builds rules from them without keeping the JSON as a tree. Events
 * pass through Guarded into handlers that act on state_, which moves from the rules array to a
 * rule, one of its lists and an entry, and back at the matching end. List elements go into the
 * rule as they arrive, while scalars and list types are judged when the rule object ends; lists
 * that turn out not to count are cut back then. Containers of no interest are passed over by
 * counting skipDepth_ down. Take hands over the result once parsing is done.
 */
#include "rules/rule_stream_reader.h"

#include <algorithm>
#include <exception>
#include <new>
#include <utility>

#include "rules/rule_json_fields.h"

namespace {

// At most this many entries are made room for at once, taken from the same
// list of the rule before: the largest valid rule has 128 in every list.
constexpr size_t kReservedEntries = 256;

}  // namespace

// Both captures need some key table from the start; entryMembers_ is given that of its list in
// BeginEntry.
RuleStreamReader::RuleStreamReader(bool collecting)
    : collecting_(collecting), ruleMembers_(RuleMemberKeys()), entryMembers_(RuleMemberKeys()) {
  for (auto& kind : follows_) {
    for (size_t i = 0; i <= MemberKeys::kMaxSlots; ++i) kind[i] = static_cast<uint8_t>(i);
  }
}

// Starts inside the rules array, so the first value met is read as the rule itself. The rule stays
// the caller's, and the StreamedRule recorded for it holds no rule of its own.
RuleStreamReader::RuleStreamReader(bool collecting, FilterRule* rule)
    : RuleStreamReader(collecting) {
  single_ = rule;
  state_ = State::kInRules;
}

StreamedRules RuleStreamReader::Take() { return std::move(out_); }

// Returns true even after an exception, because a false from a handler would make the parser stop.
// OnException sets the state so that the rest of the text is passed over or read on as the next
// rule.
template <class Step>
bool RuleStreamReader::Guarded(const Step& step) {
  try {
    step();
  } catch (const std::exception&) {
    OnException();
  }
  return true;
}

bool RuleStreamReader::Scalar(rapidjson::Value&& value) {
  return Guarded([&] { OnScalar(value, false, nullptr, 0); });
}

bool RuleStreamReader::String(const Ch* text, rapidjson::SizeType length, bool) {
  return Guarded([&] {
    // Refers to the parser's text without copying it, so the value is good for this call only; a
    // text that is to be kept is copied by KeepString.
    rapidjson::Value value(rapidjson::StringRef(text, length));
    OnScalar(value, true, text, length);
  });
}

bool RuleStreamReader::StartObject() {
  // Changed before the guarded step, because BeginRule and OnException count on depth_ already
  // including the container just opened. The end events likewise lower it first.
  ++depth_;
  return Guarded([&] { OnStartObject(); });
}

bool RuleStreamReader::StartArray() {
  ++depth_;
  return Guarded([&] { OnStartArray(); });
}

bool RuleStreamReader::EndObject(rapidjson::SizeType) {
  --depth_;
  return Guarded([&] { OnEnd(); });
}

bool RuleStreamReader::EndArray(rapidjson::SizeType) {
  --depth_;
  return Guarded([&] { OnEnd(); });
}

void RuleStreamReader::TakePending(MemberCapture* members, rapidjson::Value& value, bool isString,
                                   const Ch* text, size_t length) {
  const size_t slot = pendingSlot_;
  // Cleared before anything else, so one name takes one value at most. With kNoSlot the value is
  // dropped.
  pendingSlot_ = MemberKeys::kNoSlot;
  if (slot == MemberKeys::kNoSlot) return;
  if (isString) {
    members->KeepString(slot, text, length);
  } else {
    members->Keep(slot, value);
  }
}

void RuleStreamReader::OnScalar(rapidjson::Value& value, bool isString, const Ch* text,
                                size_t length) {
  if (skipDepth_ > 0) return;
  switch (state_) {
    case State::kAwaitValue:
      out_.rulesClass = ClassOfJsonValue(&value);
      state_ = State::kDone;
      break;
    case State::kInRules:
      // A scalar opens no container, so depth_ is still that of the array around it; the added 1
      // gives the depth a rule object would have there.
      if (BeginRule(depth_ + 1)) FinishRule(&value);
      break;
    case State::kInRule:
      TakePending(&ruleMembers_, value, isString, text, length);
      break;
    case State::kInList:
      // An element that is no object is read with no members captured, so it fails at its first
      // member and is recorded like an empty object.
      BeginEntry();
      FinishEntry();
      break;
    case State::kInEntry:
      TakePending(&entryMembers_, value, isString, text, length);
      break;
    case State::kDone:
      break;
  }
}

void RuleStreamReader::OnStartObject() {
  if (skipDepth_ > 0) {
    ++skipDepth_;
    return;
  }
  // An empty object stands in for the real one: the later tests need only the class of the value,
  // and its contents are skipped.
  rapidjson::Value object(rapidjson::kObjectType);
  switch (state_) {
    case State::kAwaitValue:
      out_.rulesClass = JsonValueClass::kObject;
      state_ = State::kDone;
      SkipValue();
      break;
    case State::kInRules:
      if (BeginRule(depth_)) state_ = State::kInRule;
      break;
    case State::kInRule:
      TakePending(&ruleMembers_, object, false, nullptr, 0);
      SkipValue();
      break;
    case State::kInList:
      BeginEntry();
      state_ = State::kInEntry;
      break;
    case State::kInEntry:
      TakePending(&entryMembers_, object, false, nullptr, 0);
      SkipValue();
      break;
    case State::kDone:
      SkipValue();
      break;
  }
}

void RuleStreamReader::OnStartArray() {
  if (skipDepth_ > 0) {
    ++skipDepth_;
    return;
  }
  rapidjson::Value array(rapidjson::kArrayType);
  switch (state_) {
    case State::kAwaitValue:
      out_.rulesClass = JsonValueClass::kArray;
      state_ = State::kInRules;
      break;
    case State::kInRules:
      // When BeginRule fails it has already set skipDepth_ to cover this array as well, so
      // SkipValue must not run on top of it.
      if (BeginRule(depth_)) {
        FinishRule(&array);
        SkipValue();
      }
      break;
    case State::kInRule: {
      // Read before TakePending, which resets pendingSlot_. For example, slot 13 is list 13 - 11 =
      // 2; a scalar's slot or an unknown name has its array skipped.
      const size_t slot = pendingSlot_;
      TakePending(&ruleMembers_, array, false, nullptr, 0);
      if (slot != MemberKeys::kNoSlot && slot >= kFirstListSlot) {
        BeginList(slot - kFirstListSlot);
      } else {
        SkipValue();
      }
      break;
    }
    case State::kInList:
      BeginEntry();
      FinishEntry();
      SkipValue();
      break;
    case State::kInEntry:
      TakePending(&entryMembers_, array, false, nullptr, 0);
      SkipValue();
      break;
    case State::kDone:
      SkipValue();
      break;
  }
}

void RuleStreamReader::OnEnd() {
  if (skipDepth_ > 0) {
    --skipDepth_;
    return;
  }
  switch (state_) {
    case State::kInRules:
      state_ = State::kDone;
      break;
    case State::kInRule:
      FinishRule(nullptr);
      break;
    case State::kInList:
      // Counts the entries this rule added, leaving out those a caller's rule held before.
      // BeginList uses it as the guess for the next rule.
      listSize_[list_] = RuleListReading(list_).size(*rule_) - listStart_[list_];
      state_ = State::kInRule;
      break;
    case State::kInEntry:
      FinishEntry();
      state_ = State::kInList;
      break;
    case State::kAwaitValue:
    case State::kDone:
      break;
  }
}

bool RuleStreamReader::BeginRule(size_t depth) {
  if (single_ != nullptr) {
    rule_ = single_;
  } else {
    owned_.reset(new (std::nothrow) FilterRule);
    if (!owned_) {
      // The rules so far stay; nothing after them is read.
      out_.outOfMemory = true;
      state_ = State::kDone;
      // One end event is due for each open container, so with skipDepth_ = depth_ the remaining
      // text is ignored to its end.
      skipDepth_ = depth_;
      return false;
    }
    rule_ = owned_.get();
  }
  ruleDepth_ = depth;
  ruleLast_ = MemberKeys::kNoSlot;
  ruleMembers_.Clear();
  for (size_t i = 0; i < kRuleListCount; ++i) {
    // A caller's rule may already hold entries; the start sizes let DropListsFrom remove just
    // those added by this reading.
    listStart_[i] = RuleListReading(i).size(*rule_);
    listComplete_[i] = true;
    listProblems_[i].clear();
  }
  return true;
}

// Judges the finished rule and appends its outcome. Scalars come first and lists after them, so
// the problems and the result do not depend on the order of members in the JSON.
void RuleStreamReader::FinishRule(const rapidjson::Value* nonObject) {
  ProblemRecorder problems(&out_.problems, &out_.texts, collecting_);
  vyk::HResult result = vyk::kS_OK;
  if (nonObject != nullptr) {
    // No member can be read; the first one's message is what is logged.
    problems.Failed(nullptr, JsonTest::kObject, nonObject, ReadConsequence::kRuleEnds,
                    kRuleScalarFields[0].readError);
    result = vyk::kE_INVALIDARG;
  } else if (!ReadScalars(&problems)) {
    // The lists were filled before the scalars could be tested, so their new entries are taken out
    // again.
    DropListsFrom(0);
    result = vyk::kE_INVALIDARG;
  } else {
    result = ReadLists(&problems);
  }
  // Reset before the push below: if that throws, OnException finds no rule in progress and stops
  // the whole reading instead of recording this rule twice.
  rule_ = nullptr;
  state_ = single_ != nullptr ? State::kDone : State::kInRules;
  StreamedRule done;
  done.rule = std::move(owned_);
  // Marks where this rule's problems end; they begin at the end mark of the rule before.
  done.problemsEnd = out_.problems.size();
  done.result = result;
  out_.rules.push_back(std::move(done));
}

// Stops at the first scalar that fails; the ones before it have been set in the rule by then and
// stay set.
bool RuleStreamReader::ReadScalars(ProblemRecorder* problems) {
  for (size_t slot = 0; slot < kFirstListSlot; ++slot) {
    const RuleScalarField& field = kRuleScalarFields[slot];
    const rapidjson::Value* value = ruleMembers_.Find(slot);
    const bool wide = field.kind == JsonFieldKind::kU64;
    if (value == nullptr || !(wide ? value->IsUint64() : value->IsUint())) {
      problems->Failed(field.key, wide ? JsonTest::kU64 : JsonTest::kU32, ruleMembers_.Raw(slot),
                       ReadConsequence::kRuleEnds, field.readError);
      return false;
    }
    const uint64_t number = wide ? value->GetUint64() : value->GetUint();
    problems->CheckFits(field.key, number, static_cast<uint8_t>(8 * field.width));
    field.set(rule_, number);
  }
  return true;
}

// The lists in reading order: a list that is no array ends the rule, and
// the lists after it count as never read.
vyk::HResult RuleStreamReader::ReadLists(ProblemRecorder* problems) {
  vyk::HResult result = vyk::kS_OK;
  for (size_t i = 0; i < kRuleListCount; ++i) {
    const ListReading& list = RuleListReading(i);
    const rapidjson::Value* value = ruleMembers_.Find(kFirstListSlot + i);
    if (value == nullptr || !value->IsArray()) {
      problems->Failed(list.key, JsonTest::kArray, ruleMembers_.Raw(kFirstListSlot + i),
                       ReadConsequence::kRuleEnds, list.readError);
      DropListsFrom(i);
      return vyk::kE_INVALIDARG;
    }
    // List problems were held back per list until now, so they come out in reading order, and
    // those of lists after a failing one are left out.
    out_.problems.insert(out_.problems.end(), listProblems_[i].begin(), listProblems_[i].end());
    // A failed element spoils the result but not the reading: the following lists are still
    // checked and their entries kept.
    if (!listComplete_[i]) result = vyk::kE_INVALIDARG;
  }
  return result;
}

void RuleStreamReader::DropListsFrom(size_t list) {
  for (size_t i = list; i < kRuleListCount; ++i) RuleListReading(i).truncate(rule_, listStart_[i]);
}

void RuleStreamReader::BeginList(size_t list) {
  list_ = list;
  element_ = 0;
  state_ = State::kInList;
  const ListReading& stream = RuleListReading(list);
  // Makes room by the size of the same list in the rule before, capped: after a list of 1000
  // entries room for 256 is made. A list that already holds entries is left to grow by itself.
  if (stream.size(*rule_) == 0) stream.reserve(rule_, std::min(listSize_[list], kReservedEntries));
}

void RuleStreamReader::BeginEntry() {
  // Numbers go straight into the entry unless a sink wants to hear of those
  // cut to their fields.
  entryMembers_.Clear(RuleListReading(list_).keys(), !collecting_);
  entryLast_ = MemberKeys::kNoSlot;
}

void RuleStreamReader::FinishEntry() {
  ProblemRecorder problems(&listProblems_[list_], &out_.texts, collecting_);
  // Skipped elements are counted as well, so the number is the element's position in the JSON
  // array and not in the rule's vector.
  problems.At(static_cast<uint8_t>(list_), element_++);
  RuleReadContext context{&problems, &wide_};
  if (!RuleListReading(list_).read(entryMembers_, rule_, &context)) listComplete_[list_] = false;
}

void RuleStreamReader::OnException() {
  pendingSlot_ = MemberKeys::kNoSlot;
  if (rule_ == nullptr) {
    // Keeping a rule failed: the rules before it stay, nothing after is read.
    out_.exception = true;
    state_ = State::kDone;
    skipDepth_ = depth_;
    return;
  }
  // The rule keeps what it was given; the rest of it is passed over.
  rule_ = nullptr;
  // Counts the containers still open from the rule inward. With the rule at depth 2 and a failure
  // inside an entry at depth 4, 4 - 2 + 1 = 3 ends are skipped. If the rule was a scalar or has
  // already closed, depth_ is below ruleDepth_ and nothing is skipped.
  skipDepth_ = depth_ >= ruleDepth_ ? depth_ - ruleDepth_ + 1 : 0;
  state_ = single_ != nullptr ? State::kDone : State::kInRules;
  StreamedRule failed;
  failed.rule = std::move(owned_);
  failed.problemsEnd = out_.problems.size();
  failed.result = vyk::kE_FAIL;
  failed.exception = true;
  out_.rules.push_back(std::move(failed));
}
