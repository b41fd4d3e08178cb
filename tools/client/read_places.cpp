#include "tools/client/read_places.h"

#include "tools/client/read_problem_words.h"

namespace toolkit {

namespace {

std::string ScalarText(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  std::string text(buffer.GetString(), buffer.GetSize());
  constexpr size_t kShown = 40;
  return text.size() > kShown ? text.substr(0, kShown) + "..." : text;
}

}  // namespace

const rapidjson::Value* ReadPlaces::FileEntry(size_t rule, const std::string& list,
                                              size_t index) const {
  const auto rules = call_.FindMember("Rules");
  if (rules == call_.MemberEnd() || !rules->value.IsArray() || rule >= rules->value.Size()) {
    return nullptr;
  }
  const rapidjson::Value& object = rules->value[static_cast<rapidjson::SizeType>(rule)];
  if (!object.IsObject()) return nullptr;
  const auto entries = object.FindMember(list.c_str());
  if (entries == object.MemberEnd() || !entries->value.IsArray() ||
      index >= entries->value.Size()) {
    return nullptr;
  }
  return &entries->value[static_cast<rapidjson::SizeType>(index)];
}

bool ReadPlaces::SaidAsNoObject(const ReadProblem& problem) {
  if (problem.list == nullptr || problem.rule == kNoRuleIndex) return false;
  const rapidjson::Value* entry = FileEntry(problem.rule, problem.list, problem.element);
  if (entry == nullptr || entry->IsObject()) return false;
  // The reader looks for each member in vain; what it met is the element.
  const std::string pointer = "/Rules/" + std::to_string(problem.rule) + "/" + problem.list +
                              "/" + std::to_string(problem.element);
  if (pointer == lastNoObject_) return true;
  lastNoObject_ = pointer;
  problems_->push_back(
      {pointer, (entry->IsArray() ? std::string("an array") : ScalarText(*entry)) +
                    " is no object" +
                    (problem.consequence == ReadConsequence::kEntrySkipped
                         ? "; the service skips this entry"
                         : "; the service reads an entry of zeros")});
  return true;
}

void ReadPlaces::OnReadProblem(const ReadProblem& problem) {
  if (!SaidAsNoObject(problem)) problems_->push_back({problem.pointer, ReadProblemWords(problem)});
  if (problem.consequence == ReadConsequence::kEntrySkipped && problem.list != nullptr) {
    auto& skipped = skipped_[{problem.rule, problem.list}];
    if (skipped.empty() || skipped.back() != problem.element) skipped.push_back(problem.element);
  }
}

size_t ReadPlaces::FileIndex(size_t rule, const std::string& list, size_t kept) const {
  const auto found = skipped_.find({rule, list});
  if (found == skipped_.end()) return kept;
  size_t index = kept;
  for (size_t skipped : found->second) {
    if (skipped <= index) ++index;
  }
  return index;
}

}  // namespace toolkit
