// The rule commands through the real pipe: host, service, simulated driver
// and client library or vykctl.exe, each in its own process.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

// Before rapidjson: <windows.h> renames GetObject, and both must see it.
#include "tests/rule_commands_wine/host_process.h"

#include "json/bounded_parse.h"
#include "tests/rules_support/largest_rules.h"
#include "tools/clientlib/pipe_client.h"

namespace {

constexpr size_t kProcessIdDigits = 10;
constexpr size_t kFrameChunk = 65468;

// Widens char by char without decoding, so the text has to be ASCII.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::wstring WindowsPath(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return Wide(path);
}

// A fresh state folder of the scenario, without a driver state file.
std::wstring StateDirectory(const char* scenario) {
  const std::wstring folder = WindowsPath(std::string(VYK_WINE_STATE_ROOT) + "/" + scenario);
  // The result is ignored because the folder usually exists from an earlier run. Its parent must
  // exist, since CreateDirectoryW creates one level only.
  CreateDirectoryW(folder.c_str(), nullptr);
  // Rules kept from an earlier run would otherwise be loaded by the new host. For the same reason
  // a test that restarts a host calls this function once and reuses the path.
  DeleteFileW((folder + L"\\VykNfDrvCtrlIO.state").c_str());
  return folder;
}

std::wstring ExamplePath(const char* file) {
  return WindowsPath(std::string(VYK_EXAMPLES_DIR) + "/" + file);
}

std::string ReadExample(const char* file) {
  std::ifstream stream(ExamplePath(file).c_str(), std::ios::binary);
  std::ostringstream text;
  text << stream.rdbuf();
  return text.str();
}

std::string Request(const std::string& callMembers) {
  return R"({"root":{"NetFilterCtrl":{"Version":2,"Call":{)" + callMembers + "}}}}";
}

// The JSON after the process id of an answer, or after vykctl's first line.
rapidjson::Document AnswerJson(const std::string& text) {
  rapidjson::Document document;
  json::ParseBounded(document, text.c_str());
  return document;
}

const rapidjson::Value& RulesOf(const rapidjson::Document& answer) {
  // Stands in for the rules when the answer held no JSON object, for example after a refusal that
  // sends the process id alone. The caller's array check then fails cleanly instead of tripping
  // RapidJSON's assertion on a lookup in a null value.
  static const rapidjson::Value none;
  if (!answer.IsObject()) return none;
  return answer["root"]["NetFilterCtrl"]["Call"]["Rules"];
}

std::string Compact(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  // Cut to 300 characters, as one member can be a list with many entries.
  return std::string(buffer.GetString(), buffer.GetSize()).substr(0, 300);
}

// Where two rule arrays first differ, for the failure message.
std::string FirstDifference(const rapidjson::Value& got, const rapidjson::Value& want) {
  if (!got.IsArray() || !want.IsArray() || got.Size() != want.Size()) return "array sizes";
  for (rapidjson::SizeType i = 0; i < got.Size(); ++i) {
    if (got[i] == want[i]) continue;
    // Walks the expected members and looks each up by name, so the order of members does not
    // matter. If all of them match and the rules still differ, the received rule must hold
    // something more.
    for (auto& member : want[i].GetObject()) {
      auto found = got[i].FindMember(member.name);
      if (found == got[i].MemberEnd() || !(found->value == member.value)) {
        return "rule " + std::to_string(i) + " " + member.name.GetString() + ": got " +
               (found == got[i].MemberEnd() ? "nothing" : Compact(found->value)) + " want " +
               Compact(member.value);
      }
    }
    return "rule " + std::to_string(i) + " has extra members";
  }
  return "none";
}

// The JSON on vykctl's stdout, which comes before the words on its stderr.
rapidjson::Document ClientJson(const ClientRun& run) {
  const size_t json = run.output.find('{');
  const size_t end = run.output.rfind('}');
  // Takes the text from the first opening to the last closing brace, both included. Without an
  // opening brace, an empty text is parsed and RulesOf answers with its null value.
  return AnswerJson(
      json == std::string::npos || end < json ? "" : run.output.substr(json, end + 1 - json));
}

TEST(RuleCommandsWine, LargestRuleSetTravelsIntact) {
  HostProcess host(StateDirectory("largest"));
  ASSERT_TRUE(host.started());
  ASSERT_TRUE(host.WaitUntilServing(30000));

  const std::string rules = LargestRuleSetJson();
  const DWORD setStart = GetTickCount();
  // The braces around the generated rules are stripped, so "Version" and "Rules" become members of
  // the "Call" object next to "ModuleID".
  const client::Exchange set =
      client::SendCommand(protocol::kServicePipeNameW,
                          Request(R"("Method":"SetFilterRulesEx","ModuleID":"fw.module",)" +
                                  rules.substr(1, rules.size() - 2)),
                          300000);
  ASSERT_TRUE(set.answered) << set.error;
  // A successful write answers with the ten digits and no JSON; more text would mean something
  // else came back.
  EXPECT_EQ(set.answer.size(), kProcessIdDigits);

  const DWORD readStart = GetTickCount();
  const client::Exchange read =
      client::SendCommand(protocol::kServicePipeNameW,
                          Request(R"("Method":"GetFilterRulesEx","ModuleID":"fw.module")"), 300000);
  ASSERT_TRUE(read.answered) << read.error;
  EXPECT_GT(read.answer.size(), 20 * kFrameChunk);  // many frames, reassembled
  // The frame count is the answer's size divided by the chunk size, rounded up: 65468 bytes make
  // one frame, 65469 make two.
  std::printf(
      "largest set: request %zu bytes, set in %lu ms; answer %zu bytes in %zu frames, "
      "read in %lu ms\n",
      rules.size(), static_cast<unsigned long>(readStart - setStart), read.answer.size(),
      (read.answer.size() + kFrameChunk - 1) / kFrameChunk,
      static_cast<unsigned long>(GetTickCount() - readStart));

  const rapidjson::Document answer = AnswerJson(read.answer.substr(kProcessIdDigits));
  const rapidjson::Document sent = AnswerJson(rules);
  // Must stop the test here, because Size() on a value that is no array trips an assertion in
  // RapidJSON.
  ASSERT_TRUE(RulesOf(answer).IsArray());
  EXPECT_EQ(RulesOf(answer).Size(), 128u);
  // Reports the first differing member, as printing two sets of 128 large rules would bury the
  // cause.
  EXPECT_TRUE(RulesOf(answer) == sent["Rules"]) << FirstDifference(RulesOf(answer), sent["Rules"]);
  EXPECT_EQ(host.Stop(), 0u);
}

TEST(RuleCommandsWine, RulesSurviveARestartOfTheHost) {
  const std::wstring state = StateDirectory("restart");
  // The quotes keep a path with spaces together as one argument.
  const std::wstring fw = L"\"" + ExamplePath("fw_rules.json") + L"\"";
  const std::wstring ips = L"\"" + ExamplePath("ips_rules.json") + L"\"";
  {
    // The inner block destroys the first host before the second one opens the same state folder.
    HostProcess host(state);
    ASSERT_TRUE(host.WaitUntilServing(30000));
    // Writing commands answer with the process id alone; the client reads
    // the rules back (exit code 0), which it cannot for an adjustment (4).
    EXPECT_EQ(RunClient(L"set-rules fw.module " + fw).exitCode, 0u);
    EXPECT_EQ(RunClient(L"set-rules ips.module " + ips).exitCode, 0u);
    EXPECT_EQ(RunClient(L"remove-rules ips.module").exitCode, 0u);
    EXPECT_EQ(RunClient(L"adjust-rules fw.module " + fw + L" --flags 0 --rule-type 5").exitCode,
              4u);
    EXPECT_EQ(host.Stop(), 0u);
  }
  // Starts on the folder as the first host left it. Whatever is read from here on came through the
  // stored state, not through memory.
  HostProcess host(state);
  ASSERT_TRUE(host.WaitUntilServing(30000));
  const rapidjson::Document example = AnswerJson(ReadExample("fw_rules.json"));

  const ClientRun rules = RunClient(L"--compact get-rules fw.module");
  EXPECT_EQ(rules.exitCode, 0u) << rules.output;
  EXPECT_TRUE(RulesOf(ClientJson(rules)) == example["Rules"]) << rules.output;

  // Type 5 was written by the adjustment above, so this also shows that the adjustment took effect
  // although the client ended with 4.
  const ClientRun cached = RunClient(L"get-cached-rules fw.module --rule-type 5");
  EXPECT_EQ(cached.exitCode, 0u) << cached.output;
  EXPECT_TRUE(RulesOf(ClientJson(cached)) == example["Rules"]) << cached.output;

  // Removing a module's rules is not the same as the module being unknown: the read succeeds with
  // an empty array.
  const ClientRun removed = RunClient(L"get-rules ips.module");
  EXPECT_EQ(removed.exitCode, 0u) << removed.output;
  EXPECT_TRUE(RulesOf(ClientJson(removed)).IsArray());
  EXPECT_TRUE(RulesOf(ClientJson(removed)).Empty()) << removed.output;

  // A name outside the module table is refused: the process id alone.
  EXPECT_EQ(RunClient(L"get-rules x.module").exitCode, 1u);
  EXPECT_EQ(host.Stop(), 0u);
}

}  // namespace
