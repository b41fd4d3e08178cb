#include "tests/hostile/hostile_inputs.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "protocol/envelope.h"

namespace hostile {
namespace {

std::string Envelope(const std::string& call) { return protocol::CommandEnvelope(call); }

std::string SetRulesCommand(const std::string& rules) {
  return Envelope(R"({"Method":"SetFilterRulesEx","ModuleID":"fw.module","Version":2,"Rules":)" +
                  rules + "}");
}

// What a client gets when `value` is put where a JSON value is expected and
// the envelope around it is right: an answer when the value is JSON, none
// when it is not. The command text ends at the first NUL byte, so a value
// holding one never parses.
Answer AnswerForValue(const std::string& fileName, const std::string& value) {
  if (value.find('\0') != std::string::npos) return Answer::kNone;
  switch (fileName[0]) {
    case 'y': return Answer::kProcessId;
    case 'n': return Answer::kNone;
    default: return Answer::kEither;
  }
}

// The three placements of one JSON text. As the whole command, or as "Call",
// nothing in the suite has the envelope or a "Method", so neither is ever
// answered.
void AddPlacements(const std::string& name, const std::string& json, Answer asRules,
                   std::vector<HostileCase>& cases) {
  cases.push_back({name + " as command", json, Answer::kNone});
  cases.push_back({name + " as Call", Envelope(json), Answer::kNone});
  cases.push_back({name + " as Rules", SetRulesCommand(json), asRules});
}

std::string Repeated(const std::string& piece, size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

}  // namespace

std::vector<HostileCase> SuiteCases(const std::string& folder) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<HostileCase> cases;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string name = file.filename().string();
    AddPlacements(name, json, AnswerForValue(name, json), cases);
  }
  return cases;
}

std::vector<HostileCase> ExtremeCases() {
  std::vector<HostileCase> cases;
  const std::string deepArrays = Repeated("[", 100000) + Repeated("]", 100000);
  const std::string deepObjects = Repeated(R"({"a":)", 100000) + "1" + Repeated("}", 100000);
  const std::string unclosed = Repeated(R"([{"":)", 50000);
  // Deep nesting is refused, however well-formed.
  AddPlacements("100000 nested arrays", deepArrays, Answer::kNone, cases);
  AddPlacements("100000 nested objects", deepObjects, Answer::kNone, cases);
  AddPlacements("50000 unclosed levels", unclosed, Answer::kNone, cases);
  AddPlacements("100 nested arrays", Repeated("[", 100) + Repeated("]", 100), Answer::kProcessId,
                cases);
  // Numbers no integer or double holds do not parse; those that only a
  // double holds are no integer for any member.
  AddPlacements("exponent 1e400", "[1e400]", Answer::kNone, cases);
  AddPlacements("5000-digit integer", "[" + Repeated("9", 5000) + "]", Answer::kNone, cases);
  AddPlacements("20-digit integer", "[99999999999999999999]", Answer::kProcessId, cases);
  AddPlacements("tiny exponent", "[1e-99999]", Answer::kProcessId, cases);
  const std::string bigMembers[] = {R"("Remove":99999999999999999999)", R"("Remove":-1e308)",
                                    R"("Remove":18446744073709551616)"};
  for (const std::string& member : bigMembers) {
    cases.push_back({"SetFilterRulesEx with " + member,
                     Envelope(R"({"Method":"SetFilterRulesEx","ModuleID":"fw.module",)" + member +
                              R"(,"Version":2,"Rules":[]})"),
                     Answer::kProcessId});
  }
  const std::string hugeMethod = Repeated("GetSvcPID", 20000);
  cases.push_back({"180 KB method name", Envelope(R"({"Method":")" + hugeMethod + R"("})"),
                   Answer::kProcessId});
  return cases;
}

std::string RequestId(size_t n) {
  char id[39];
  std::snprintf(id, sizeof id, "{hostile-%028zu}", n);
  return std::string(id, 38);
}

std::string GetSvcPidCommand() { return Envelope(R"({"Method":"GetSvcPID"})"); }

}  // namespace hostile
