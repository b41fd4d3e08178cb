#include "tools/client/verdict_json.h"

#include <rapidjson/prettywriter.h>

#include "abi/INfDrvCtrl.h"
#include "json/bounded_parse.h"

namespace toolkit {

namespace {

using Document = rapidjson::Document;
using Value = rapidjson::Value;

class JsonVerdict {
 public:
  JsonVerdict(const char* command, const std::string& verdict, int exitCode) {
    document_.SetObject();
    Add("command", Text(command));
    Add("verdict", Text(verdict));
    Add("exitCode", Value(exitCode));
  }

  Value Text(const std::string& text) {
    return Value(text.c_str(), static_cast<rapidjson::SizeType>(text.size()), Allocator());
  }
  void Add(const char* name, Value value) {
    document_.AddMember(rapidjson::StringRef(name), value, Allocator());
  }
  void AddNumber(const char* name, uint64_t number) { Add(name, Value(number)); }
  void AddProblems(const ProblemList& problems) {
    Value list(rapidjson::kArrayType);
    for (const Problem& problem : problems) {
      Value entry(rapidjson::kObjectType);
      entry.AddMember("pointer", Text(problem.pointer), Allocator());
      entry.AddMember("text", Text(problem.text), Allocator());
      list.PushBack(entry, Allocator());
    }
    Add("problems", std::move(list));
  }
  Value Texts(const std::vector<std::string>& texts) {
    Value list(rapidjson::kArrayType);
    for (const std::string& text : texts) list.PushBack(Text(text), Allocator());
    return list;
  }
  rapidjson::Document::AllocatorType& Allocator() { return document_.GetAllocator(); }

  std::string Written(bool compact) const {
    rapidjson::StringBuffer buffer;
    if (compact) {
      rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
      document_.Accept(writer);
    } else {
      rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
      writer.SetIndent(' ', 2);
      document_.Accept(writer);
    }
    return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
  }

 private:
  Document document_;
};

// The text report's last line, and the verdict word before its colon.
std::string LastLine(const std::string& text) {
  std::string line = text;
  while (!line.empty() && line.back() == '\n') line.pop_back();
  return line.substr(line.rfind('\n') == std::string::npos ? 0 : line.rfind('\n') + 1);
}

const char* KindName(RuleDifference::Kind kind) {
  switch (kind) {
    case RuleDifference::Kind::kMissing:
      return "missing";
    case RuleDifference::Kind::kExtra:
      return "extra";
    case RuleDifference::Kind::kChanged:
      break;
  }
  return "changed";
}

}  // namespace

std::string ValidateJson(const RuleFileReport& report, int exitCode, bool compact) {
  const std::string verdictLine = LastLine(FormatRuleFileReport(report));
  JsonVerdict json("validate", verdictLine.substr(0, verdictLine.find(':')), exitCode);
  json.Add("verdictText", json.Text(verdictLine));
  json.AddProblems(report.problems);
  Value dropped(rapidjson::kArrayType);
  for (const DroppedRule& rule : report.dropped) {
    Value entry(rapidjson::kObjectType);
    entry.AddMember("pointer", json.Text("/Rules/" + std::to_string(rule.index)), json.Allocator());
    entry.AddMember("id", Value(rule.id), json.Allocator());
    entry.AddMember("reason", json.Text(rule.reason), json.Allocator());
    dropped.PushBack(entry, json.Allocator());
  }
  json.Add("droppedRules", std::move(dropped));
  json.AddNumber("rulesRead", report.ruleCount);
  json.AddNumber("rulesReachingDriver", report.readable ? report.ReachingDriver() : 0);
  json.AddNumber("otherModuleRules", report.otherModuleRules);
  json.AddNumber("packedSize", report.packedSize);
  json.AddNumber("keptPackedSize", report.keptPackedSize);
  json.AddNumber("readBackLimit", kRuleReadBufferSize);
  return json.Written(compact);
}

std::string DiffJson(const DiffReport& report, int exitCode, bool compact) {
  const char* verdict = !report.compared             ? "NOTHING COMPARED"
                        : AllLeftOut(report)         ? "ALL LEFT OUT"
                        : report.differences.empty() ? "SAME"
                                                     : "DIFFERENT";
  JsonVerdict json("diff", verdict, exitCode);
  json.AddProblems(report.problems);
  json.AddNumber("fileRules", report.fileRules);
  json.AddNumber("serviceRules", report.serviceRules);
  json.AddNumber("droppedRules", report.droppedRules);
  json.AddNumber("otherModuleRules", report.otherModuleRules);
  Value differences(rapidjson::kArrayType);
  for (const RuleDifference& difference : report.differences) {
    Value entry(rapidjson::kObjectType);
    entry.AddMember("kind", rapidjson::StringRef(KindName(difference.kind)), json.Allocator());
    entry.AddMember("id", Value(difference.id), json.Allocator());
    if (difference.kind != RuleDifference::Kind::kExtra) {
      entry.AddMember("fileIndex", Value(static_cast<uint64_t>(difference.fileIndex)),
                      json.Allocator());
    }
    if (difference.kind != RuleDifference::Kind::kMissing) {
      entry.AddMember("serviceIndex", Value(static_cast<uint64_t>(difference.serviceIndex)),
                      json.Allocator());
    }
    entry.AddMember("fields", json.Texts(difference.fields), json.Allocator());
    differences.PushBack(entry, json.Allocator());
  }
  json.Add("differences", std::move(differences));
  return json.Written(compact);
}

std::string DecodeJson(const DecodeReport& report, int exitCode, bool compact) {
  const char* verdict = !report.decoded           ? "NOT A PACKED RULE SET"
                        : report.problems.empty() ? "CLEAN"
                                                  : "PROBLEMS";
  JsonVerdict json("decode", verdict, exitCode);
  json.AddProblems(report.problems);
  json.AddNumber("announced", report.announced);
  json.AddNumber("complete", report.complete);
  json.AddNumber("kept", report.kept);
  Document rules;
  if (report.decoded && json::ParseBounded(rules, report.json.c_str())) {
    Value copy(rules, json.Allocator());
    json.Add("rules", std::move(copy));
  }
  return json.Written(compact);
}

std::string PreflightJson(const GateReport& gate, const DriverLibraryReport& driver, int exitCode,
                          bool compact) {
  JsonVerdict json("preflight", exitCode == 0 ? "ALLOWED" : "REFUSED", exitCode);
  json.AddProblems({});
  Value install(rapidjson::kObjectType);
  auto& allocator = json.Allocator();
  install.AddMember("allowed", Value(gate.allowed), allocator);
  install.AddMember("reason", json.Text(gate.reason), allocator);
  install.AddMember("majorVersion", Value(gate.majorVersion), allocator);
  install.AddMember("minorVersion", Value(gate.minorVersion), allocator);
  if (gate.buildRead) {
    install.AddMember("buildNumber", Value(gate.buildNumber), allocator);
    install.AddMember("ubr", Value(gate.ubr), allocator);
    install.AddMember("buildKey", json.Text(gate.buildKey), allocator);
    install.AddMember("compatibilityFile", json.Text(gate.configFile), allocator);
    install.AddMember("maxSupportBuild", Value(gate.maxSupportBuild), allocator);
    install.AddMember("blackList", json.Texts(gate.blackList), allocator);
    install.AddMember("matchingEntries", json.Texts(gate.matchingEntries), allocator);
  }
  json.Add("install", std::move(install));
  Value library(rapidjson::kObjectType);
  library.AddMember("loaded", Value(driver.loaded), allocator);
  library.AddMember("messages", json.Texts(driver.messages), allocator);
  json.Add("driverLibrary", std::move(library));
  return json.Written(compact);
}

std::string ErrorJson(const std::string& command, const std::string& error, int exitCode,
                      bool compact) {
  JsonVerdict json(command.c_str(), "NOTHING TO WORK ON", exitCode);
  json.AddProblems({});
  json.Add("error", json.Text(error));
  return json.Written(compact);
}

}  // namespace toolkit
