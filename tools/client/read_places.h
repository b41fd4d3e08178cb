// The reader's problems in vykctl's words, each at its place in the file,
// and the places of the list entries that the reader kept, so that what a
// rule holds can be named by where the file writes it.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "json/json.h"
#include "rules/rule_read_problem.h"
#include "tools/client/toolkit_report.h"

namespace toolkit {

class ReadPlaces final : public ReadProblemSink {
 public:
  // `call`: the object read from, to tell what an entry the reader could
  // not take apart is instead.
  ReadPlaces(const rapidjson::Value& call, ProblemList* problems)
      : call_(call), problems_(problems) {}

  void OnReadProblem(const ReadProblem& problem) override;

  // The index in the file of the `kept`-th element of a rule's list that the
  // reader kept.
  size_t FileIndex(size_t rule, const std::string& list, size_t kept) const;

  // The element of a rule's list as the file writes it; null when missing.
  const rapidjson::Value* FileEntry(size_t rule, const std::string& list, size_t index) const;

 private:
  struct ListPlace {
    size_t rule;
    std::string list;
    bool operator<(const ListPlace& other) const {
      return rule != other.rule ? rule < other.rule : list < other.list;
    }
  };
  // A list element that is no object, said once for the element.
  bool SaidAsNoObject(const ReadProblem& problem);

  const rapidjson::Value& call_;
  ProblemList* problems_;
  std::map<ListPlace, std::vector<size_t>> skipped_;  // in increasing order
  std::string lastNoObject_;                          // pointer of the element last said
};

}  // namespace toolkit
