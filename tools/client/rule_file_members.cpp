/*
 * Looks for what a rule file says to no effect and turns each find into a problem with a JSON
 * pointer. The checks for repeated and unknown members walk the rapidjson tree, since they are
 * after what the reader passes over; the check for shared IDs goes through the rule set already
 * read. Each check appends to the caller's list and depends on neither of the others, so their
 * order decides only the order of the problems.
 */
#include "tools/client/rule_file_members.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <utility>

#include "rules/rule_list_reading.h"
#include "rules/rule_lists.h"

namespace toolkit {

namespace {

using Value = rapidjson::Value;

// A member name as one step of a JSON pointer ("~" and "/" escaped).
std::string PointerStep(const Value& name) {
  // A member named "a/b~c" becomes "a~1b~0c". Going character by character, an escape just written
  // is not escaped again.
  std::string step;
  for (rapidjson::SizeType i = 0; i < name.GetStringLength(); ++i) {
    const char c = name.GetString()[i];
    if (c == '~') {
      step += "~0";
    } else if (c == '/') {
      step += "~1";
    } else {
      step += c;
    }
  }
  return step;
}

// The explicit length keeps a name with an embedded NUL whole, so two names that differ only after
// it do not count as duplicates.
std::string NameText(const Value& name) {
  return std::string(name.GetString(), name.GetStringLength());
}

// A value in a few words: scalars as JSON, containers by their size.
std::string ShortValue(const Value& value) {
  if (value.IsArray()) return "an array of " + std::to_string(value.Size()) + " element(s)";
  if (value.IsObject()) return "an object of " + std::to_string(value.MemberCount()) + " member(s)";
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  std::string text(buffer.GetString(), buffer.GetSize());
  // Counts bytes of the JSON text, quote included: a string of 50 letters shows as the quote, 39
  // letters and "...".
  constexpr size_t kShown = 40;
  if (text.size() > kShown) text = text.substr(0, kShown) + "...";
  return text;
}

// Goes depth first and reports an object's own duplicates before those inside its members. The
// recursion is as deep as the JSON nests.
void DuplicatesIn(const Value& value, const Value& call, std::string pointer,
                  ProblemList* problems) {
  // Compared by address, so `call` must be a node of this same tree, not a copy. From here on its
  // first rule is /Rules/0, whatever encloses the call.
  if (&value == &call) pointer.clear();
  if (value.IsArray()) {
    for (rapidjson::SizeType i = 0; i < value.Size(); ++i) {
      DuplicatesIn(value[i], call, pointer + "/" + std::to_string(i), problems);
    }
    return;
  }
  if (!value.IsObject()) return;
  // Each name with the places of its members, in the object's order.
  std::map<std::string, std::vector<const Value*>> byName;
  // The map sorts by name; this list keeps the order of first appearance, so the problems follow
  // the file.
  std::vector<std::string> order;
  for (const auto& member : value.GetObject()) {
    auto& places = byName[NameText(member.name)];
    if (places.empty()) order.push_back(NameText(member.name));
    places.push_back(&member.value);
  }
  for (const std::string& name : order) {
    const auto& places = byName[name];
    if (places.size() < 2) continue;
    std::string ignored;
    // Starts at 1 because place 0 is the one that counts: {"ID":1,"ID":2,"ID":3} is given 3 times,
    // reads the first (1) and ignores the later 2, 3.
    for (size_t i = 1; i < places.size(); ++i) {
      ignored += (i == 1 ? "" : ", ") + ShortValue(*places[i]);
    }
    Value key(rapidjson::StringRef(name.data(), static_cast<rapidjson::SizeType>(name.size())));
    problems->push_back({pointer + "/" + PointerStep(key),
                         "given " + std::to_string(places.size()) +
                             " times in one object; the service reads the first (" +
                             ShortValue(*places[0]) + ") and ignores the later " + ignored});
  }
  for (const auto& member : value.GetObject()) {
    DuplicatesIn(member.value, call, pointer + "/" + PointerStep(member.name), problems);
  }
}

// Levenshtein distance without regard to letter case, kept in a single row: after round i, row[j]
// is the cost of turning the first i letters of `a` into the first j of `b`. "Rule" against
// "rules" gives 1.
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                        std::tolower(static_cast<unsigned char>(b[j - 1]));
      // row[j] still belongs to the previous round (a letter of `a` dropped), row[j - 1] to this
      // one (a letter of `b` added), and `diagonal` saves the previous round's row[j - 1], which
      // is overwritten by now.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The members of the object that are none of `known`.
void UnknownIn(const Value& object, const std::vector<std::string>& known, const char* what,
               const std::string& pointer, ProblemList* problems) {
  if (!object.IsObject()) return;
  for (const auto& member : object.GetObject()) {
    const std::string name = NameText(member.name);
    // The match is exact while the distance ignores case, so "rules" is reported as unknown, with
    // "Rules" suggested at distance 0.
    if (std::find(known.begin(), known.end(), name) != known.end()) continue;
    std::string text = "no member of " + std::string(what) + "; the service does not read it";
    const std::string* closest = nullptr;
    size_t distance = 3;  // at most two letters off
    for (const std::string& candidate : known) {
      const size_t d = EditDistance(name, candidate);
      if (d < distance) {
        distance = d;
        closest = &candidate;
      }
    }
    if (closest != nullptr) text += " (\"" + *closest + "\" misspelt?)";
    problems->push_back({pointer + "/" + PointerStep(member.name), text});
  }
}

std::vector<std::string> KeyNames(const MemberKeys& keys) {
  std::vector<std::string> names;
  for (size_t slot = 0; slot < keys.Count(); ++slot) names.emplace_back(keys.Name(slot));
  return names;
}

}  // namespace

void CheckDuplicateMembers(const Value& document, const Value& call, ProblemList* problems) {
  DuplicatesIn(document, call, "", problems);
}

// Works down from the call to its rules and their list entries. A level of the wrong type ends the
// way down there, without a problem from this check.
void CheckUnknownMembers(const Value& call, ProblemList* problems) {
  // What a request of either writing method holds, and what get-rules
  // prints, so that its output read back as a file is clean.
  static const std::vector<std::string> kCallMembers = {"Method", "ModuleID", "Version", "Rules",
                                                        "Flags",  "RuleType", "Remove"};
  UnknownIn(call, kCallMembers, "the \"Call\" of a rule set", "", problems);
  // With "Rules" given twice, FindMember finds the first, which is the one the service reads.
  const auto rules = call.FindMember("Rules");
  if (rules == call.MemberEnd() || !rules->value.IsArray()) return;
  const std::vector<std::string> ruleMembers = KeyNames(RuleMemberKeys());
  // One set of names per list, in list order, so that entryMembers[list] fits
  // RuleListReading(list) below.
  std::vector<std::vector<std::string>> entryMembers;
  for (size_t list = 0; list < kRuleListCount; ++list) {
    entryMembers.push_back(KeyNames(RuleListReading(list).keys()));
  }
  for (rapidjson::SizeType i = 0; i < rules->value.Size(); ++i) {
    const Value& rule = rules->value[i];
    const std::string at = "/Rules/" + std::to_string(i);
    UnknownIn(rule, ruleMembers, "a rule", at, problems);
    if (!rule.IsObject()) continue;
    for (size_t list = 0; list < kRuleListCount; ++list) {
      const char* key = RuleListReading(list).key;
      const auto entries = rule.FindMember(key);
      if (entries == rule.MemberEnd() || !entries->value.IsArray()) continue;
      const std::string what = "an entry of \"" + std::string(key) + "\"";
      for (rapidjson::SizeType k = 0; k < entries->value.Size(); ++k) {
        UnknownIn(entries->value[k], entryMembers[list], what.c_str(),
                  at + "/" + key + "/" + std::to_string(k), problems);
      }
    }
  }
}

// The pointers come from the index in `set`, so it must still hold every rule of the file in the
// file's order.
void CheckDuplicateIds(const FilterRuleSet& set, ProblemList* problems) {
  std::map<std::pair<int32_t, uint32_t>, size_t> first;  // (MID, ID) -> rule index
  for (size_t i = 0; i < set.rules.size(); ++i) {
    const FilterRule& rule = *set.rules[i];
    // emplace leaves an existing entry alone: if rules 0, 2 and 5 share MID and ID, 2 and 5 are
    // reported, both against /Rules/0.
    const auto [place, inserted] = first.emplace(std::make_pair(rule.mid, rule.id), i);
    if (inserted) continue;
    problems->push_back({"/Rules/" + std::to_string(i) + "/ID",
                         "rule ID " + std::to_string(rule.id) + " is also that of /Rules/" +
                             std::to_string(place->second) + " of the same MID " +
                             std::to_string(rule.mid) +
                             "; diff and the read-back tell the two apart by content only"});
  }
}

}  // namespace toolkit
