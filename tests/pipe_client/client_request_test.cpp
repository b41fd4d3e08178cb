/*
 * Checks a command line client from its arguments to the answer it shows, without a service or
 * real files. Arguments go through the parser, which yields a request with its call as JSON, an
 * offline command, help or a usage error. Further tests wrap such a call in the envelope and join
 * it to a request id to form the message. The last one feeds answer texts to the display code and
 * checks what becomes data, what becomes a remark and which exit code results.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "protocol/envelope.h"
#include "tools/clientlib/answer_text.h"
#include "tools/clientlib/cli_commands.h"
#include "tools/clientlib/request_builder.h"

namespace {

using client::ParsedCommandLine;
using Outcome = ParsedCommandLine::Outcome;

// The answer file carries its rules inside a full envelope under fw.module. The set-rules case for
// arp.module reads it and expects the same Version and Rules, but the module named on the command
// line.
const std::map<std::string, std::string> kFiles = {
    {"rules.json", R"({"Version":2,"Rules":[{"ID":1}]})"},
    {"bad.json", "[1"},
    {"answer.json", R"({"root":{"NetFilterCtrl":{"Version":2,"Call":{"Method":"GetFilterRulesEx",)"
                    R"("ModuleID":"fw.module","Version":2,"Rules":[{"ID":1}]}}}})"},
    {"rootless.json", R"({"root":{"NetFilterCtrl":{}}})"},
};

// Hands the parser a file reader backed by kFiles, so the tests do not depend on the disk. An
// unknown name fails with a reason, as a missing file would.
ParsedCommandLine Parse(const std::vector<std::string>& args) {
  return client::ParseCommandLine(
      args, [](const std::string& path, std::string* contents, std::string* why) {
        const auto found = kFiles.find(path);
        if (found == kFiles.end()) {
          *why = "no such file";
          return false;
        }
        *contents = found->second;
        return true;
      });
}

// The arguments leave out the program's name. The call is compared as text, so the order of its
// members matters too.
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
      {{"set-super", "--ip", "1.2.3.4", "--port", "443", "--ip2", "16777343", "--port2", "53",
        "--lan", "1"},
       R"({"Method":"SetSuper","uSuperIP":16909060,"uPort":443,"uSuperIP1":0,"uPort1":0,)"
       R"("uSuperIP2":16777343,"uPort2":53,"bSuperLan":1})"},
      {{"get-super"}, R"({"Method":"GetSuper"})"},
      {{"set-rules", "fw.module", "rules.json"},
       R"({"Method":"SetFilterRulesEx","ModuleID":"fw.module","Version":2,"Rules":[{"ID":1}]})"},
      {{"set-rules", "arp.module", "answer.json"},
       R"({"Method":"SetFilterRulesEx","ModuleID":"arp.module","Version":2,"Rules":[{"ID":1}]})"},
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
  // Several values sit just past a limit: 2147483648 is one above the signed 32-bit maximum,
  // 4294967296 one above the unsigned one, and 256 does not fit an address part. "[1]" is valid
  // JSON but no object, and the thousand open brackets must end as a usage error as well.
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
      {"adjust-rules", "fw.module", "rules.json", "--flags", "1"},
      {"get-cached-rules", "fw.module"},
      {"raw", "[1]"},
      {"raw", std::string(1000, '[')},
      {"--timeout", "soon", "pid"},
  };
  for (const auto& args : cases) {
    const ParsedCommandLine parsed = Parse(args);
    // The first case has no arguments, and back() on an empty vector is undefined, hence the test
    // for empty.
    EXPECT_EQ(parsed.outcome, Outcome::kUsageError) << (args.empty() ? "" : args.back());
    EXPECT_FALSE(parsed.text.empty());
  }
}

TEST(CommandLine, HelpForAllAndForEach) {
  const ParsedCommandLine all = Parse({"--help"});
  EXPECT_EQ(all.outcome, Outcome::kHelp);
  EXPECT_NE(all.text.find("get-cached-rules MODULE --rule-type N"), std::string::npos);
  // Every command listed has a --help of its own that says more than its usage.
  size_t listed = 0;
  // A line break and two blanks mark a command in the list. Any other help line indented that way
  // would be taken for a command too and fail the checks below.
  for (size_t at = all.text.find("\n  "); at != std::string::npos;
       at = all.text.find("\n  ", at + 1)) {
    // The name begins three characters after the match, past the break and the blanks, and runs to
    // the next blank or line end.
    const std::string name =
        all.text.substr(at + 3, all.text.find_first_of(" \n", at + 3) - at - 3);
    const ParsedCommandLine one = Parse({name, "--help"});
    EXPECT_EQ(one.outcome, Outcome::kHelp) << name;
    // Searching backwards from position 0 can match at the very start only, so this means "begins
    // with".
    EXPECT_EQ(one.text.rfind("usage: vykctl " + name, 0), 0u) << one.text;
    EXPECT_GT(std::count(one.text.begin(), one.text.end(), '\n'), 1) << one.text;
    ++listed;
  }
  // Without this, a changed list layout that matches nothing would let the loop pass unnoticed.
  EXPECT_GT(listed, 0u);
  const ParsedCommandLine one = Parse({"set-super", "--help"});
  EXPECT_NE(one.text.find("--ip1"), std::string::npos);
  EXPECT_NE(one.text.find("success and failure look the same"), std::string::npos);
  // The warning belongs to commands whose answer cannot tell the outcomes apart; get-super reports
  // data and must not carry it.
  EXPECT_EQ(Parse({"get-super", "--help"}).text.find("success and failure"), std::string::npos);
}

TEST(CommandLine, CommandsThatTheClientWorksOutItself) {
  // Unlike the offline commands, diff needs the service's current rules and so counts as a
  // request.
  const struct {
    std::vector<std::string> args;
    Outcome outcome;
    std::vector<std::string> positional;
  } cases[] = {
      {{"validate", "rules.json", "--module", "fw.module"}, Outcome::kOffline, {"rules.json"}},
      {{"decode", "packed.bin"}, Outcome::kOffline, {"packed.bin"}},
      {{"preflight", "--entbw", "x.dat"}, Outcome::kOffline, {}},
      {{"diff", "fw.module", "rules.json"}, Outcome::kRequest, {"fw.module", "rules.json"}},
      {{"validate"}, Outcome::kUsageError, {}},
      {{"preflight", "extra"}, Outcome::kUsageError, {}},
      {{"diff", "fw.module"}, Outcome::kUsageError, {}},
  };
  for (const auto& c : cases) {
    const ParsedCommandLine parsed = Parse(c.args);
    EXPECT_EQ(parsed.outcome, c.outcome) << c.args[0] << ": " << parsed.text;
    // For a usage error the outcome alone is checked, not the command or its arguments.
    if (parsed.outcome == Outcome::kUsageError) continue;
    EXPECT_EQ(parsed.command, c.args[0]);
    // Options and their values must not show up here: validate with --module leaves just the file
    // name.
    EXPECT_EQ(parsed.positional, c.positional);
  }
  // No file named "r" exists in kFiles, yet the option is expected, so parsing validate must not
  // depend on reading the file.
  EXPECT_EQ(Parse({"validate", "r", "--module", "arp.module"}).options.at("--module"),
            "arp.module");
  // The call of diff is the one get-rules makes; the rules file has no part in it.
  EXPECT_EQ(Parse({"diff", "fw.module", "rules.json"}).callJson,
            R"({"Method":"GetFilterRulesEx","ModuleID":"fw.module"})");
}

TEST(CommandLine, GlobalOptions) {
  // Global options stand before the subcommand.
  const ParsedCommandLine parsed = Parse({"--compact", "--timeout", "250", "pid"});
  EXPECT_TRUE(parsed.compact);
  EXPECT_EQ(parsed.timeoutMs, 250u);
}

TEST(Request, IdsAreFresh38ByteGuids) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string id = client::NewRequestId();
    // 32 hex digits, 4 hyphens and 2 braces make 38. The message has no separator after the id, so
    // this length is what marks where the JSON begins.
    ASSERT_EQ(id.size(), 38u);
    EXPECT_EQ(id.front(), '{');
    EXPECT_EQ(id.back(), '}');
    // A terminator copied along from a fixed buffer would count in the size and be sent as part of
    // the id.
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
  // Any 38 characters do here, since the message is joined from the id as given.
  const std::string id(38, 'I');
  EXPECT_EQ(protocol::RequestMessage(id, json), id + json + std::string(1, '\0'));
}

// An answer starts with the process id as ten digits padded with zeros, and JSON may follow. The
// expected kind decides how a bare id is judged: exit code 1 where data was due or nothing is ever
// reported, 0 where the id itself was asked for.
TEST(Answer, ProcessIdAloneOrWithJson) {
  // A bare process id is a failure for a method that reports data, and
  // either outcome for one that never does; both point at the log.
  const client::ShownAnswer failed =
      client::ShowAnswer("0000001234", false, client::Expected::kData);
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_EQ(failed.text.rfind("service process id: 1234\n", 0), 0u);
  EXPECT_NE(failed.text.find("could not report"), std::string::npos) << failed.text;
  const client::ShownAnswer either =
      client::ShowAnswer("0000001234", false, client::Expected::kNothing);
  EXPECT_EQ(either.exitCode, 1);
  EXPECT_NE(either.text.find("both when a command succeeds and when it fails"), std::string::npos);
  for (const auto* bare : {&failed, &either})
    EXPECT_NE(bare->text.find("service's log holds the reason"), std::string::npos);
  const client::ShownAnswer asked =
      client::ShowAnswer("0000001234", false, client::Expected::kProcessId);
  EXPECT_EQ(asked.exitCode, 0);
  // The id was the question here, so it is the data; in the other cases it goes to the
  // accompanying text.
  EXPECT_EQ(asked.data, "service process id: 1234\n");
  EXPECT_EQ(asked.text, "");
  // The second argument asks for compact output, which leaves the JSON on one line; without it the
  // same kind of answer is indented by two blanks, as below.
  const client::ShownAnswer data =
      client::ShowAnswer("0000000007{\"a\":[1]}", true, client::Expected::kData);
  EXPECT_EQ(data.exitCode, 0);
  // The JSON alone is the data: saved, it is a file that vykctl reads again.
  EXPECT_EQ(data.data, "{\"a\":[1]}\n");
  EXPECT_EQ(data.text, "service process id: 7\n");
  const client::ShownAnswer pretty =
      client::ShowAnswer("0000000007{\"a\":1}", false, client::Expected::kData);
  EXPECT_EQ(pretty.data, "{\n  \"a\": 1\n}\n");
  EXPECT_EQ(failed.data, "");
  // Exit code 2 marks a text that is no proper answer: five digits are too few, and in the next
  // case an x stands among the ten.
  EXPECT_EQ(client::ShowAnswer("12345", false, client::Expected::kData).exitCode, 2);
  EXPECT_EQ(client::ShowAnswer("00000x0007", false, client::Expected::kData).exitCode, 2);
}

}  // namespace
