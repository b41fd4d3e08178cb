/*
 * Builds the rule files that the tests hand to the checker, and runs the command line against
 * memory in place of disk, pipe and processes. A sample starts as generated JSON text and goes
 * through parse, edit and rewrite only when an edit is given. Run binds the client's callbacks to
 * the fixture's members, so a test sets files, answers and log paths before the call and reads
 * sent, stopped and files after it.
 */
#include "tests/toolkit/toolkit_fixture.h"

#include <rapidjson/pointer.h>

#include <fstream>
#include <iterator>

#include "json/bounded_parse.h"
#include "tests/rules_support/largest_rules.h"

namespace toolkit_test {

std::string SampleRuleFile(size_t rules, const Edit& edit) {
  toolkit::InstallOfflineBase();  // the sample's JSON needs the text converter
  const std::string json = RuleSetJson(MakeSampleRuleSet(rules, 1));
  if (!edit) return json;
  rapidjson::Document document;
  json::ParseBounded(document, json.c_str());
  edit(document);
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  document.Accept(writer);
  return buffer.GetString();
}

rapidjson::Value& At(rapidjson::Document& document, const char* pointer) {
  return rapidjson::Pointer(pointer).Create(document, document.GetAllocator());
}

void Remove(rapidjson::Document& document, const char* pointer) {
  rapidjson::Pointer(pointer).Erase(document);
}

std::string ReadTextFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

toolkit::CommandOutput CommandLineTest::Run(const std::vector<std::string>& args) {
  // Only sent starts afresh; files and stopped keep what earlier runs left, so commands can build
  // on one another.
  sent.clear();
  toolkit::ClientIo io;
  io.read = [this](const std::string& path, std::string* contents, std::string* why) {
    const auto found = files.find(path);
    if (found == files.end()) {
      *why = "no such file";
      return false;
    }
    *contents = found->second;
    return true;
  };
  io.write = [this](const std::string& path, const std::string& bytes, std::string*) {
    files[path] = bytes;
    return true;
  };
  io.send = [this](const std::string& json, uint32_t) {
    sent.push_back(json);
    if (service) return service(json);
    // Needs both the quoted name in the request and probe.answered; an IsRunning request without a
    // prepared probe gets exchange.
    return json.find("\"IsRunning\"") != std::string::npos && probe.answered ? probe : exchange;
  };
  io.logPathOf = [this](uint32_t pid) { return pid == 42 ? logPath : std::string(); };
  io.stopHost = [this](uint32_t pid, uint32_t) {
    stopped.push_back(pid);
    return stopResult;
  };
  io.runsAsService = [this](uint32_t pid) { return pid == serviceProcess; };
  io.serviceLogPath = [] { return std::string("C:\\ProgramData\\Vyk\\VykNfDrvCtrl\\VykHost.log"); };
  io.newestKnownLog = [this] { return newestLog; };
  return toolkit::RunVykctl(args, io, facts);
}

}  // namespace toolkit_test
