// vykctl's rule writing commands against the service in process (the
// dispatcher with the simulated driver): for each kind of rule file, the
// verdict of validate, what set-rules --dry-run says, whether set-rules
// sends it, with and without --force, and what the service then holds.
#include <gtest/gtest.h>

#include <rapidjson/pointer.h>

#include "tests/rule_commands/rule_command_fixture.h"
#include "tests/support/service_calls.h"
#include "tests/toolkit/toolkit_fixture.h"

namespace {

using namespace toolkit_test;

constexpr int kNotHeld = -1;  // get-rules answers with the process id only

class VykctlAgainstTheService : public CommandLineTest {
 protected:
  static void SetUpTestSuite() {
    InstallSimulatedDriverLibrary();
    ASSERT_TRUE(toolkit::InstallOfflineBase());
  }

  void SetUp() override {
    service = [](const std::string& json) {
      std::string response;
      ProcessRpcCommand(json.c_str(), response);
      client::Exchange exchange;
      exchange.answered = !response.empty();
      exchange.answer = response;
      exchange.requestId = "{00000000-0000-0000-0000-000000000042}";
      exchange.error = response.empty() ? "time-out: the service answered nothing" : "";
      return exchange;
    };
    // Every row starts from fw.module holding the two example rules.
    Driver().Reset();
    ASSERT_EQ(Dispatch("SetFilterRulesEx",
                       "\"ModuleID\":\"fw.module\"," + ExampleMembers("fw_rules.json"))
                  .result,
              vyk::kS_OK);
    ASSERT_EQ(HeldRules(), 2);
  }

  // The rules that fw.module holds, as get-rules reads them.
  static int HeldRules() {
    const Answer answer = Dispatch("GetFilterRulesEx", "\"ModuleID\":\"fw.module\"");
    if (answer.text.empty()) return kNotHeld;
    rapidjson::Document document;
    document.Parse(answer.text.c_str());
    const rapidjson::Value* rules =
        rapidjson::Pointer("/root/NetFilterCtrl/Call/Rules").Get(document);
    return rules != nullptr && rules->IsArray() ? static_cast<int>(rules->Size()) : kNotHeld;
  }

  static std::string LastLine(const std::string& text) {
    const size_t end = text.find_last_not_of('\n');
    if (end == std::string::npos) return {};
    const size_t start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       end - (start == std::string::npos ? 0 : start + 1) + 1);
  }
};

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string Edited(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::string NoLists(size_t rules) {
  return SampleRuleFile(rules, [](rapidjson::Document& d) {
    for (auto& rule : At(d, "/Rules").GetArray()) {
      for (const char* list : {"Macs", "IPs", "Ports", "Payloads", "DomainsList", "Logs"})
        rule[list].Clear();
    }
  });
}

std::string WithName(const std::string& escaped) {
  return Edited(SampleRuleFile(1, [](rapidjson::Document& d) {
                  At(d, "/Rules/0/DomainsList/0/Name").SetString("NAME");
                }),
                "\"NAME\"", "\"" + escaped + "\"");
}

constexpr int kNotRun = -2;

TEST_F(VykctlAgainstTheService, EachVerdictBesideWhatTheServiceThenHolds) {
  const std::string sample = SampleRuleFile(2);
  const struct {
    const char* name;
    std::string file;
    const char* verdict;  // the start of validate's last line
    int sentExit;         // set-rules without options
    const char* words;    // in what set-rules says
    int held;             // rules that fw.module holds after it
    int forcedExit;       // set-rules --force (kNotRun: not tried)
    int forcedHeld;
  } cases[] = {
      {"clean", sample, "OK:", 0,
       "verified: get-rules fw.module reads back the 2 rule(s) that validate predicted", 2,
       kNotRun, 0},
      {"every rule dropped",
       SampleRuleFile(2,
                      [](rapidjson::Document& d) {
                        At(d, "/Rules/0/Action").SetUint(4);
                        At(d, "/Rules/1/Action").SetUint(3);
                      }),
       "TAKEN, BUT NO RULE REACHES THE DRIVER:", 2,
       "vykctl: nothing sent: the set would leave the module without rules; --force sends it "
       "anyway",
       2, 0, 0},
      {"rules that are no objects", R"({"Version":2,"Rules":[5,"x"]})",
       "TAKEN, BUT NO RULE REACHES THE DRIVER:", 2, "the set would leave the module without rules",
       2, 0, 0},
      {"an empty Rules before the real one",
       Edited(sample, "{\"Version\":2,", "{\"Version\":2,\"Rules\":[],"),
       "TAKEN, BUT NO RULE REACHES THE DRIVER:", 2, "the set would leave the module without rules",
       2, 0, 0},
      {"another module's rules",
       SampleRuleFile(2,
                      [](rapidjson::Document& d) {
                        At(d, "/Rules/0/MID").SetUint(2);
                        At(d, "/Rules/1/MID").SetUint(2);
                      }),
       "TAKEN, BUT NO RULE REACHES THE DRIVER for the module", 2,
       "the set would leave the module without rules", 2, 0, 0},
      {"255 rules, too large to read back", SampleRuleFile(255), "TAKEN, NOT READABLE BACK:", 2,
       "nothing sent: the set would not read back", 2, 4, kNotHeld},
      // Every rule packs its 128 log slots: 170 is the most that read back.
      {"170 rules", NoLists(170), "OK:", 0,
       "verified: get-rules fw.module reads back the 170 rule(s)", 170, kNotRun, 0},
      {"256 rules", NoLists(256), "REFUSED: 256 rules reach the driver", 2,
       "the service or the driver would refuse the set", 2, 1, 2},
      {"a port bound that fails once packed",
       SampleRuleFile(1,
                      [](rapidjson::Document& d) {
                        rapidjson::Value& ports = At(d, "/Rules/0/Ports/0");
                        ports["localPortLow"].SetUint(1);
                        ports["localPortHigh"].SetUint(70000);
                        ports["remotePortLow"].SetUint(65536);
                        ports["remotePortHigh"].SetUint(65536);
                      }),
       "REFUSED: 1 rule(s) pass the service's checks but fail them once packed", 2,
       "the service or the driver would refuse the set", 2, 1, 2},
      // Warned about, sent, and held as validate predicted.
      {"a NUL in a name", WithName("a\\u0000b"), "TAKEN, NOT AS WRITTEN:", 0,
       "/Rules/0/DomainsList/0/Name: a NUL (\\u0000) at byte 1 ends the text", 1, kNotRun, 0},
      {"a lone surrogate in a name", WithName("x\\udc00y"), "TAKEN, NOT AS WRITTEN:", 0,
       "the service stores \"x\\uFFFDy\", with U+FFFD in its place", 1, kNotRun, 0},
      // The service reads the first of two members: were it the last, the
      // rule would be dropped (action 7) and the read-back would differ.
      {"a member given twice", Edited(sample, "\"Action\":1,", "\"Action\":1,\"Action\":7,"),
       "TAKEN, NOT AS WRITTEN:", 0, "the service reads the first (1) and ignores the later 7", 2,
       kNotRun, 0},
      {"two rules with one ID",
       SampleRuleFile(2,
                      [](rapidjson::Document& d) {
                        At(d, "/Rules/0/ID").SetUint(9);
                        At(d, "/Rules/1/ID").SetUint(9);
                      }),
       "TAKEN, NOT AS WRITTEN:", 0, "rule ID 9 is also that of /Rules/0", 2, kNotRun, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    files["rules.json"] = c.file;
    const toolkit::CommandOutput validated = Run({"validate", "rules.json", "--module", "fw.module"});
    EXPECT_EQ(LastLine(validated.out).rfind(c.verdict, 0), 0u) << validated.out;

    const toolkit::CommandOutput dry = Run({"set-rules", "fw.module", "rules.json", "--dry-run"});
    EXPECT_EQ(dry.exitCode, c.sentExit == 2 ? 2 : 0) << dry.out << dry.err;
    EXPECT_TRUE(Has(dry.out, c.verdict)) << dry.out;
    EXPECT_TRUE(Has(dry.out, "rule(s) in the file for this module, 2 in the service")) << dry.out;
    EXPECT_EQ(sent.size(), 1u);  // get-rules alone
    EXPECT_EQ(HeldRules(), 2);

    const toolkit::CommandOutput set = Run({"set-rules", "fw.module", "rules.json"});
    EXPECT_EQ(set.exitCode, c.sentExit) << set.out << set.err;
    EXPECT_TRUE(Has(set.out + set.err, c.words)) << set.out << set.err;
    EXPECT_EQ(HeldRules(), c.held);
    if (c.sentExit == 2) EXPECT_TRUE(sent.empty());

    // Whatever the verdict, --strict sends only what is OK.
    SetUp();
    const toolkit::CommandOutput strict = Run({"set-rules", "fw.module", "rules.json", "--strict"});
    const bool ok = std::string(c.verdict) == "OK:";
    EXPECT_EQ(strict.exitCode, ok ? 0 : 2) << strict.out << strict.err;
    if (!ok) EXPECT_TRUE(Has(strict.err, "vykctl: nothing sent (--strict)")) << strict.err;

    if (c.forcedExit == kNotRun) continue;
    SetUp();
    const toolkit::CommandOutput forced = Run({"set-rules", "fw.module", "rules.json", "--force"});
    EXPECT_EQ(forced.exitCode, c.forcedExit) << forced.out << forced.err;
    EXPECT_EQ(HeldRules(), c.forcedHeld);
  }
}

TEST_F(VykctlAgainstTheService, TheOtherSettingCommandsReadBackWhatTheyCan) {
  const struct {
    std::vector<std::string> args;
    int exitCode;
    const char* words;
  } cases[] = {
      {{"remove-rules", "fw.module"}, 0, "verified: get-rules fw.module reads back no rule"},
      {{"set-super", "--ip", "10.0.0.1", "--port", "8443"}, 0,
       "verified: get-super reads back the values sent"},
      {{"install"}, 0, "verified: status reads back \"Running\":1, the driver runs"},
      {{"uninstall"}, 0, "verified: status reads back \"Running\":0, the driver does not run"},
      {{"enable-bw", "1"}, 4, "not verifiable: no command reads the Bw switch back"},
      {{"adjust-rules", "fw.module", "rules.json", "--flags", "0", "--rule-type", "1"}, 4,
       "not verifiable: what an adjustment does"},
      {{"set-rules", "FW.module", "rules.json"}, 4,
       "not verifiable: get-rules reads back only modules of the module table"},
      {{"remove-rules", "FW.module"}, 4,
       "warning: FW.module is no module name of the module table (fw.module, arp.module, ...; "
       "compared exactly, letter case included): the service removes whatever is stored under "
       "that name"},
      {{"get-cached-rules", "FW.module", "--rule-type", "1"}, 1,
       "Likely cause: FW.module is no module name of the module table"},
  };
  files["rules.json"] = SampleRuleFile(1);
  const toolkit::CommandOutput dry = Run({"remove-rules", "fw.module", "--dry-run"});
  EXPECT_EQ(dry.exitCode, 0);
  EXPECT_TRUE(Has(dry.out, "fw.module holds 2 rule(s); remove-rules removes them all\n"
                           "dry run: nothing sent"))
      << dry.out;
  EXPECT_EQ(HeldRules(), 2);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"get-rules", "fw.module", "--dry-run"}, {"set-super", "--ip", "1.2.3.4", "--port",
                                                     "80", "--force"}}) {
    EXPECT_EQ(Run(args).exitCode, 3) << args[0];
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const toolkit::CommandOutput output = Run(c.args);
    EXPECT_EQ(output.exitCode, c.exitCode) << output.out << output.err;
    EXPECT_TRUE(Has(output.err, c.words)) << output.err;
  }
  // A setting that does not hold is said with the difference.
  ASSERT_TRUE(Driver().FailOperation("SetSuper", vyk::kE_FAIL, 1));
  const toolkit::CommandOutput failed = Run({"set-super", "--ip", "10.0.0.2", "--port", "80"});
  EXPECT_EQ(failed.exitCode, 1) << failed.err;
  EXPECT_TRUE(Has(failed.err,
                  "NOT AS SENT: get-super reads back other values than were sent:\n"
                  "  uSuperIP: sent 167772162, reads back 167772161\n"
                  "  uPort: sent 80, reads back 8443\n"))
      << failed.err;
  ASSERT_TRUE(Driver().FailOperation("SetFilterRules", vyk::kE_FAIL, 1));
  files["two.json"] = SampleRuleFile(2);
  const toolkit::CommandOutput notSet = Run({"set-rules", "fw.module", "two.json"});
  EXPECT_EQ(notSet.exitCode, 1) << notSet.err;
  EXPECT_TRUE(Has(notSet.err, "NOT AS SENT: get-rules fw.module reads back other rules than "
                              "validate predicted (file -> service):\n  missing: rule ID"))
      << notSet.err;
  EXPECT_TRUE(Has(notSet.err, "The request id was")) << notSet.err;
}

}  // namespace
