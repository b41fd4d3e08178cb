#include <gtest/gtest.h>

#include <map>
#include <set>

#include "tools/clientlib/answer_text.h"
#include "tools/clientlib/cli_commands.h"
#include "tools/clientlib/request_builder.h"

namespace {

using client::ParsedCommandLine;
using Outcome = ParsedCommandLine::Outcome;

const std::map<std::string, std::string> kFiles = {
    {"rules.json", R"({"Version":2,"Rules":[{"ID":1}]})"},
    {"bad.json", "[1"},
};

ParsedCommandLine Parse(const std::vector<std::string>& args) {
  return client::ParseCommandLine(args, [](const std::string& path, std::string* contents) {
    const auto found = kFiles.find(path);
    if (found == kFiles.end()) return false;
    *contents = found->second;
    return true;
  });
}

struct CallCase {
  std::vector<std::string> args;
  std::string call;
};

TEST(CommandLine, BuildsTheCallOfEverySubcommand) {
  const CallCase cases[] = {
      {{"pid"}, R"({"Method":"GetSvcPID"})"},
      {{"raw", R"({"Method":"X","a":[1]})"}, R"({"Method":"X","a":[1]})"},
      {{"install"}, R"({"Method":"Install"})"},
      {{"uninstall"}, R"({"Method":"UnInstall"})"},
      {{"update"}, R"({"Method":"Update"})"},
      {{"status"}, R"({"Method":"IsRunning"})"},
      {{"version"}, R"({"Method":"GetVersion"})"},
      {{"enable-bw", "-1"}, R"({"Method":"EnableBw","Enable":-1})"},
      {{"bw-status"}, R"({"Method":"IsBwEnable"})"},
      {{"set-debug-level", "3"}, R"({"Method":"SetDebugLevel","Level":3})"},
      {{"set-super", "--ip", "1.2.3.4", "--port", "443", "--ip2", "16777343", "--lan", "1"},
       R"({"Method":"SetSuper","uSuperIP":16909060,"uPort":443,"uSuperIP1":0,"uPort1":0,)"
       R"("uSuperIP2":16777343,"uPort2":0,"bSuperLan":1})"},
      {{"get-super"}, R"({"Method":"GetSuper"})"},
      {{"set-rules", "fw.module", "rules.json"},
       R"({"Method":"SetFilterRulesEx","ModuleID":"fw.module","Version":2,"Rules":[{"ID":1}]})"},
      {{"remove-rules", "fw.module"},
       R"({"Method":"SetFilterRulesEx","ModuleID":"fw.module","Remove":1})"},
      {{"adjust-rules", "ips.module", "rules.json", "--rule-type", "2", "--flags", "5"},
       R"({"Method":"AdjustFilterRules","ModuleID":"ips.module","Flags":5,"RuleType":2,)"
       R"("Version":2,"Rules":[{"ID":1}]})"},
      {{"get-rules", "fw.module"}, R"({"Method":"GetFilterRulesEx","ModuleID":"fw.module"})"},
      {{"--compact", "get-cached-rules", "arp.module", "--rule-type", "4294967295"},
       R"({"Method":"GetFilterCachedRules","ModuleID":"arp.module","RuleType":4294967295})"},
  };
  for (const CallCase& c : cases) {
    const ParsedCommandLine parsed = Parse(c.args);
    EXPECT_EQ(parsed.outcome, Outcome::kRequest) << c.args[0] << ": " << parsed.text;
    EXPECT_EQ(parsed.callJson, c.call) << c.args[0];
  }
}

TEST(CommandLine, RefusesBadUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"--bogus", "pid"},
      {"pid", "extra"},
      {"enable-bw"},
      {"enable-bw", "2147483648"},
      {"enable-bw", "1x"},
      {"set-debug-level", "--level"},
      {"set-super", "--ip", "1.2.3.256"},
      {"set-super", "--ip", "1.2.3"},
      {"set-super", "--port", "4294967296"},
      {"set-super", "--ip"},
      {"set-rules", "fw.module", "missing.json"},
      {"set-rules", "fw.module", "bad.json"},
      {"adjust-rules", "fw.module", "rules.json", "--flags", "1"},
      {"get-cached-rules", "fw.module"},
      {"raw", "[1]"},
      {"raw", std::string(1000, '[')},
      {"--timeout", "soon", "pid"},
  };
  for (const auto& args : cases) {
    const ParsedCommandLine parsed = Parse(args);
    EXPECT_EQ(parsed.outcome, Outcome::kUsageError) << (args.empty() ? "" : args.back());
    EXPECT_FALSE(parsed.text.empty());
  }
}

TEST(CommandLine, HelpForAllAndForEach) {
  const ParsedCommandLine all = Parse({"--help"});
  EXPECT_EQ(all.outcome, Outcome::kHelp);
  EXPECT_NE(all.text.find("get-cached-rules MODULE --rule-type N"), std::string::npos);
  const ParsedCommandLine one = Parse({"set-super", "--help"});
  EXPECT_EQ(one.outcome, Outcome::kHelp);
  EXPECT_NE(one.text.find("--ip1"), std::string::npos);
}

TEST(CommandLine, GlobalOptions) {
  const ParsedCommandLine parsed = Parse({"--compact", "--timeout", "250", "pid"});
  EXPECT_TRUE(parsed.compact);
  EXPECT_EQ(parsed.timeoutMs, 250u);
}

TEST(Request, IdsAreFresh38ByteGuids) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string id = client::NewRequestId();
    ASSERT_EQ(id.size(), 38u);
    EXPECT_EQ(id.front(), '{');
    EXPECT_EQ(id.back(), '}');
    EXPECT_EQ(id.find('\0'), std::string::npos);
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(Request, MessageIsIdEnvelopeAndNul) {
  rapidjson::Document call;
  call.Parse(R"({"Method":"GetSvcPID"})");
  const std::string json = client::CommandJson(call);
  EXPECT_EQ(json, R"({"root":{"NetFilterCtrl":{"Version":2,"Call":{"Method":"GetSvcPID"}}}})");
  const std::string id(38, 'I');
  EXPECT_EQ(client::RequestMessage(id, json), id + json + std::string(1, '\0'));
}

TEST(Answer, ProcessIdAloneOrWithJson) {
  const client::ShownAnswer bare = client::ShowAnswer("0000001234", false);
  EXPECT_EQ(bare.exitCode, 1);
  EXPECT_EQ(bare.text, "service process id: 1234\n");
  const client::ShownAnswer data = client::ShowAnswer("0000000007{\"a\":[1]}", true);
  EXPECT_EQ(data.exitCode, 0);
  EXPECT_EQ(data.text, "service process id: 7\n{\"a\":[1]}\n");
  const client::ShownAnswer pretty = client::ShowAnswer("0000000007{\"a\":1}", false);
  EXPECT_EQ(pretty.text, "service process id: 7\n{\n  \"a\": 1\n}\n");
  EXPECT_EQ(client::ShowAnswer("12345", false).exitCode, 2);
  EXPECT_EQ(client::ShowAnswer("00000x0007", false).exitCode, 2);
}

}  // namespace
