// The commands that vykctl works out itself: diff against the service's
// answer, decode of packed rules, the install preflight, and the exit codes
// and words of the whole command line with a stand-in for the pipe.
#include <gtest/gtest.h>

#include <map>

#include "abi/packed_rule_header.h"
#include "rules/rule_packing.h"
#include "tests/gate/fake_os_facts.h"
#include "tests/rules_support/largest_rules.h"
#include "tests/support/packed_image.h"
#include "tests/toolkit/toolkit_fixture.h"
#include "tools/client/packed_decode.h"
#include "tools/client/preflight.h"
#include "tools/client/rule_diff.h"
#include "tools/client/vykctl_run.h"

namespace {

using namespace toolkit_test;
using toolkit::RuleDifference;

// The answer of GetFilterRulesEx for fw.module holding `rules` (a rule file).
std::string AnswerJson(const std::string& rules) {
  rapidjson::Document document;
  // The text must parse to a JSON object, because AddMember works on objects only. Method and
  // ModuleID then follow the file's own members inside Call.
  document.Parse(rules.c_str());
  document.AddMember("Method", "GetFilterRulesEx", document.GetAllocator());
  document.AddMember("ModuleID", "fw.module", document.GetAllocator());
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  document.Accept(writer);
  return std::string("{\"root\":{\"NetFilterCtrl\":{\"Version\":2,\"Call\":") + buffer.GetString() +
         "}}}";
}

// An empty subclass gives these tests their own suite name on top of the set-up they share through
// ToolkitTest.
class Diff : public ToolkitTest {};

// The second sample rule takes the first one's ID.
void SharedId(rapidjson::Document& d) {
  At(d, "/Rules/1/ID").SetUint(At(d, "/Rules/0/ID").GetUint());
}

TEST_F(Diff, MatchesByIdThenByContentAndNamesTheFields) {
  const struct {
    const char* name;
    Edit fileEdit;
    Edit serviceEdit;
    std::vector<RuleDifference::Kind> kinds;
    std::vector<std::string> fields;  // of the first difference
  } cases[] = {
      {"same rules", {}, {}, {}, {}},
      {"a field changed",
       {},
       [](rapidjson::Document& d) { At(d, "/Rules/1/Ports/0/remotePortHigh").SetUint(444); },
       {RuleDifference::Kind::kChanged},
       {"/Ports/0/remotePortHigh"}},
      {"a rule missing in the service",
       {},
       [](rapidjson::Document& d) { At(d, "/Rules").Erase(At(d, "/Rules").Begin()); },
       {RuleDifference::Kind::kMissing},
       {}},
      {"another ID, same content: matched by content",
       {},
       [](rapidjson::Document& d) { At(d, "/Rules/2/ID").SetUint(999); },
       {RuleDifference::Kind::kChanged},
       {"/ID"}},
      {"an extra rule in the service",
       {},
       [](rapidjson::Document& d) {
         rapidjson::Value copy(At(d, "/Rules/0"), d.GetAllocator());
         copy["ID"].SetUint(77);
         copy["Priority"].SetUint(1);
         At(d, "/Rules").PushBack(copy, d.GetAllocator());
       },
       {RuleDifference::Kind::kExtra},
       {}},
      {"two rules of one ID, reordered: each paired with its equal",
       SharedId,
       [](rapidjson::Document& d) {
         SharedId(d);
         At(d, "/Rules/0").Swap(At(d, "/Rules/1"));
       },
       {},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const toolkit::DiffReport report = toolkit::DiffRuleFile(
        SampleRuleFile(3, c.fileEdit), AnswerJson(SampleRuleFile(3, c.serviceEdit)), 1);
    ASSERT_TRUE(report.compared) << toolkit::FormatDiffReport(report);
    ASSERT_EQ(report.differences.size(), c.kinds.size()) << toolkit::FormatDiffReport(report);
    for (size_t i = 0; i < c.kinds.size(); ++i) EXPECT_EQ(report.differences[i].kind, c.kinds[i]);
    for (size_t i = 0; i < c.fields.size(); ++i) {
      ASSERT_LT(i, report.differences[0].fields.size());
      EXPECT_EQ(report.differences[0].fields[i].rfind(c.fields[i] + ":", 0), 0u)
          << report.differences[0].fields[i];
    }
  }
}

void SetPorts(rapidjson::Document& d, const char* at, uint32_t localLow, uint32_t localHigh,
              uint32_t remoteLow, uint32_t remoteHigh) {
  rapidjson::Value& ports = At(d, at);
  ports["localPortLow"].SetUint(localLow);
  ports["localPortHigh"].SetUint(localHigh);
  ports["remotePortLow"].SetUint(remoteLow);
  ports["remotePortHigh"].SetUint(remoteHigh);
}

TEST_F(Diff, TakesTheFileAsTheServiceStoresIt) {
  // The service stores an open upper bound as a closed side and drops a rule
  // with action 4; neither is a difference, and a rule of another module is
  // not expected.
  const std::string file = SampleRuleFile(3, [](rapidjson::Document& d) {
    SetPorts(d, "/Rules/0/Ports/0", 1000, 65536, 53, 53);
    At(d, "/Rules/1/Action").SetUint(4);
    At(d, "/Rules/2/MID").SetUint(2);
  });
  const std::string stored = SampleRuleFile(
      1, [](rapidjson::Document& d) { SetPorts(d, "/Rules/0/Ports/0", 65536, 65536, 53, 53); });
  const toolkit::DiffReport report = toolkit::DiffRuleFile(file, AnswerJson(stored), 1);
  ASSERT_TRUE(report.compared) << toolkit::FormatDiffReport(report);
  EXPECT_EQ(report.fileRules, 1u);
  EXPECT_EQ(report.droppedRules, 1u);
  EXPECT_EQ(report.otherModuleRules, 1u);
  EXPECT_TRUE(report.differences.empty()) << toolkit::FormatDiffReport(report);
}

TEST_F(Diff, ANameTheServiceStoresOtherwiseIsADifferenceOfTheFile) {
  // A NUL ends the name, a lone surrogate becomes U+FFFD: the read-back holds
  // what the service made of the file, which is not what the file says.
  for (const auto& [written, kept] : std::vector<std::pair<std::string, std::string>>{
           {"a\\u0000b", "a"}, {"x\\udc00y", "x\xEF\xBF\xBDy"}}) {
    SCOPED_TRACE(written);
    std::string file = SampleRuleFile(1, [](rapidjson::Document& d) {
      At(d, "/Rules/0/DomainsList/0/Name").SetString("NAME");
    });
    file.replace(file.find("\"NAME\""), 6, "\"" + written + "\"");
    const std::string keptName = kept;
    const std::string stored = SampleRuleFile(1, [&](rapidjson::Document& d) {
      At(d, "/Rules/0/DomainsList/0/Name").SetString(keptName.c_str(), d.GetAllocator());
    });
    const toolkit::DiffReport asWritten = toolkit::DiffRuleFile(file, AnswerJson(stored), 1);
    ASSERT_EQ(asWritten.differences.size(), 1u) << toolkit::FormatDiffReport(asWritten);
    ASSERT_EQ(asWritten.differences[0].fields.size(), 1u);
    EXPECT_EQ(asWritten.differences[0].fields[0].rfind("/DomainsList/0/Name: ", 0), 0u)
        << asWritten.differences[0].fields[0];
    // What a read-back after set-rules must hold.
    const toolkit::DiffReport asStored =
        toolkit::DiffRuleFile(file, AnswerJson(stored), 1, toolkit::DiffBasis::kAsStored);
    EXPECT_TRUE(asStored.differences.empty()) << toolkit::FormatDiffReport(asStored);
  }
}

// compared tells "no result" apart from "no differences": it is false when the file does not parse
// or the answer lacks the expected members, so an empty difference list alone proves nothing.
TEST_F(Diff, NothingToCompare) {
  EXPECT_FALSE(toolkit::DiffRuleFile("[", AnswerJson(SampleRuleFile(1)), 1).compared);
  EXPECT_FALSE(toolkit::DiffRuleFile(SampleRuleFile(1), "{\"a\":1}", 1).compared);
  // The answer is a good one here, so the refusal comes from the file, and the report must say
  // why.
  const toolkit::DiffReport refused =
      toolkit::DiffRuleFile("{\"Version\":3,\"Rules\":[]}", AnswerJson(SampleRuleFile(1)), 1);
  EXPECT_FALSE(refused.compared);
  EXPECT_FALSE(refused.problems.empty());
}

class Decode : public ToolkitTest {};

// Packs sample rules of module 1 in two steps: GetPackedSize gives the room to reserve, and the
// written count trims the buffer afterwards. The trim matters to tests that cut bytes off the end,
// which must hit rule data and not slack. EXPECT is used because ASSERT cannot stand in a function
// that returns a value.
std::vector<uint8_t> Packed(size_t rules) {
  FilterRuleSet set = MakeSampleRuleSet(rules, 1);
  std::vector<uint8_t> bytes(GetPackedSize(&set));
  uint32_t written = 0;
  EXPECT_EQ(SerializeFilterRule(&set, bytes.data(), static_cast<uint32_t>(bytes.size()), &written),
            vyk::kS_OK);
  bytes.resize(written);
  return bytes;
}

TEST_F(Decode, PackedRulesBackToTheServicesJson) {
  const std::vector<uint8_t> bytes = Packed(2);
  const toolkit::DecodeReport one = toolkit::DecodePackedRules(bytes, 1);
  EXPECT_TRUE(one.decoded);
  EXPECT_TRUE(one.problems.empty()) << toolkit::FormatProblems(one.problems, "");
  EXPECT_EQ(one.kept, 2u);
  // The members of GetFilterRulesEx: what get-rules would print for fw.module.
  const std::string expected = RuleSetJson(MakeSampleRuleSet(2, 1));
  // The decoded object is the rule set's JSON with ModuleID put in front, so substr(1) drops the
  // opening brace that the new prefix already supplies.
  EXPECT_EQ(one.json, "{\"ModuleID\":\"fw.module\"," + expected.substr(1));

  // Without a module number the result is a JSON array instead of a single object.
  const toolkit::DecodeReport all = toolkit::DecodePackedRules(bytes, std::nullopt);
  EXPECT_EQ(all.json.front(), '[');

  // The header still announces two rules while the last 100 bytes are gone. Decoding goes on with
  // what is there and reports the shortfall, and the loop searches all problems because others may
  // stand beside it.
  std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 100);
  const toolkit::DecodeReport shortened = toolkit::DecodePackedRules(cut, 1);
  bool named = false;
  for (const auto& problem : shortened.problems)
    named = named || problem.text.find("of the 2 announced rules") != std::string::npos;
  EXPECT_TRUE(named && shortened.decoded) << toolkit::FormatProblems(shortened.problems, "");

  // Three bytes are too few to decode at all, so decoded is false here, unlike for the shortened
  // image above.
  const toolkit::DecodeReport garbage = toolkit::DecodePackedRules({1, 2, 3}, 1);
  EXPECT_FALSE(garbage.decoded);
  EXPECT_FALSE(garbage.problems.empty());
}

// The reader's and the writer's problems come from their values, in the
// words that the service logs.
TEST_F(Decode, ReaderAndWriterProblemsInTheServicesWords) {
  const packed_image::Rule kept{1, 1, 0, 0, 2, 0, 0, 0, 1, 0, 0, 1, 7, 0, 0, 0, 53};
  // The leading 7 is the action that the reader rejects, as the first expected text shows.
  const packed_image::Rule dropped{7, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 8, 0, 0, 0, 53};
  // The image is laid out without gaps: set header, kept rule, dropped rule. The second rule's
  // offset is therefore the header plus the size of the first.
  const size_t second = packed_image::kSetHeader + kept.Size();
  ByteImage image(second + dropped.Size());
  packed_image::PutSetHeader(&image);
  packed_image::PutRule(&image, packed_image::kSetHeader, kept, 0, false);
  const size_t payload = packed_image::kSetHeader + kept.PayloadsAt();
  packed_image::PutPayload(&image, payload, 0, 0, 0, 0, std::vector<uint8_t>(16, 0x41));
  // Written after PutPayload so that the 20 stands whatever that call stored there. The rule
  // itself is still kept; only the writer complains about the size.
  image.U8(payload + 6, 20);  // a Size beyond the 16 pattern bytes
  packed_image::PutRule(&image, second, dropped, 0, true);

  const toolkit::DecodeReport report = toolkit::DecodePackedRules(image.bytes(), 1);
  EXPECT_TRUE(report.decoded);
  EXPECT_EQ(report.kept, 1u);
  std::vector<std::string> texts;
  for (const auto& problem : report.problems) texts.push_back(problem.text);
  // The whole list is compared, so the order counts too: reader first, then validation, then
  // writer.
  const std::vector<std::string> expected = {
      "reader: invalid action 7 of rule",
      "validation dropped rules: the service answers this module with its process id only",
      "writer: payload buffer size is overflow:20"};
  EXPECT_EQ(texts, expected);
}

bool HasText(const toolkit::ProblemList& problems, const std::string& pointer,
             const std::string& words) {
  for (const auto& problem : problems) {
    if (problem.pointer == pointer && problem.text.find(words) != std::string::npos) return true;
  }
  return false;
}

TEST_F(Decode, NamesTheRuleOfEachProblemAndTheBytesAfterTheLast) {
  // The second rule of two is dropped: its ID is named with it.
  std::vector<uint8_t> bytes = Packed(2);
  const size_t second = packed_image::kSetHeader + (bytes.size() - packed_image::kSetHeader) / 2;
  bytes[second + offsetof(PackedRuleHeader, action)] = 7;
  const toolkit::DecodeReport dropped = toolkit::DecodePackedRules(bytes, 1);
  EXPECT_TRUE(HasText(dropped.problems, "rule 1 (ID " + std::to_string(dropped.ids[1]) + ")",
                      "reader: invalid action 7 of rule"))
      << toolkit::FormatProblems(dropped.problems, "");

  // Bytes behind the announced rules are read by nobody.
  std::vector<uint8_t> trailing = Packed(1);
  trailing.insert(trailing.end(), 10, 0xAB);
  const toolkit::DecodeReport extra = toolkit::DecodePackedRules(trailing, 1);
  EXPECT_TRUE(extra.decoded);
  EXPECT_TRUE(HasText(extra.problems, "",
                      "10 byte(s) after the 1 announced rule(s), from byte " +
                          std::to_string(trailing.size() - 10) + "; the service reads no further"))
      << toolkit::FormatProblems(extra.problems, "");

  // 256 rules count as 0: the reader takes an empty set with every rule
  // behind it.
  const toolkit::DecodeReport wrapped = toolkit::DecodePackedRules(Packed(256), 1);
  EXPECT_EQ(wrapped.announced, 0u);
  EXPECT_EQ(wrapped.unannounced, 256u);
  EXPECT_TRUE(HasText(wrapped.problems, "", "they hold 256 more whole rule(s)"))
      << toolkit::FormatProblems(wrapped.problems, "");
}

class Preflight : public ToolkitTest {};

// Builds the system that the gate sees. CurrentBuild and UBR join into the build key, so 26100 and
// 1234 give "26100.1234", and entbw stands for the entries of the configuration file.
gate_test::FakeOsFacts Windows(uint32_t major, const char16_t* build, uint32_t ubr,
                               std::map<std::u16string, std::u16string> entbw) {
  gate_test::FakeOsFacts facts;
  facts.versionEx = gate_test::FakeOsFacts::Version(major, 0);
  facts.registry[u"CurrentBuild"] = gate_test::Text(build);
  facts.registry[u"UBR"] = gate_test::Dword(ubr);
  facts.profile = std::move(entbw);
  return facts;
}

TEST_F(Preflight, SaysWhatTheGateDecidesAndWhy) {
  const struct {
    const char* name;
    uint32_t major;
    std::map<std::u16string, std::u16string> entbw;
    bool allowed;
    const char* reason;
  } cases[] = {
      {"version 10 passes at once", 10, {{u"BlackList", u"26100.1234"}}, true, "passes at once"},
      {"black-listed build",
       11,
       {{u"BlackList", u"1.1| 26100.1234|26100.1234"}},
       false,
       "26100.1234 is black-listed"},
      {"above MaxSupportBuild",
       11,
       {{u"MaxSupportBuild", u"26099"}},
       false,
       "above MaxSupportBuild 26099"},
      {"at MaxSupportBuild", 11, {{u"MaxSupportBuild", u"26100"}}, true, "within MaxSupportBuild"},
      {"no limits", 11, {}, true, "no MaxSupportBuild limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gate_test::FakeOsFacts facts = Windows(c.major, u"26100", 1234, c.entbw);
    const toolkit::GateReport report = toolkit::ExplainGate(facts, std::nullopt);
    EXPECT_EQ(report.allowed, c.allowed);
    EXPECT_NE(report.reason.find(c.reason), std::string::npos) << report.reason;
    const std::string text = toolkit::FormatPreflight(report, nullptr);
    EXPECT_NE(text.find(c.allowed ? "Install: allowed" : "Install: refused"), std::string::npos)
        << text;
    // The service's own interval between Installs is beyond the gate's view.
    EXPECT_NE(text.find("within two hours of one that it let through"), std::string::npos);
  }
  // Only the entry equal to the build key matches, not the one with a space.
  gate_test::FakeOsFacts listed = Windows(11, u"26100", 1234, cases[1].entbw);
  // cases[1] is the black-listed row, so a change in the table's order must be followed here.
  EXPECT_EQ(toolkit::ExplainGate(listed, std::nullopt).matchingEntries,
            std::vector<std::string>{"26100.1234"});
}

TEST_F(Preflight, ReadsTheNamedFileAndPassesWhatCannotBeRead) {
  gate_test::FakeOsFacts facts = Windows(11, u"26100", 1234, {});
  const toolkit::GateReport named = toolkit::ExplainGate(facts, u"D:\\other\\entbw.dat");
  EXPECT_EQ(named.configFile, "D:\\other\\entbw.dat");
  // profileFiles records which files were asked for. Checking it shows that the named path was
  // really used for reading and not just repeated in the report.
  ASSERT_FALSE(facts.profileFiles.empty());
  EXPECT_EQ(facts.profileFiles.back(), u"D:\\other\\entbw.dat");
  const toolkit::GateReport beside = toolkit::ExplainGate(facts, std::nullopt);
  EXPECT_EQ(beside.configFile, "C:\\svc\\entbw.dat");

  // A UBR of 0 counts as unreadable. MaxSupportBuild 1 would refuse build 26100, so being allowed
  // shows that the gate lets a system pass when it cannot form the build key.
  gate_test::FakeOsFacts noUbr = Windows(11, u"26100", 0, {{u"MaxSupportBuild", u"1"}});
  const toolkit::GateReport unread = toolkit::ExplainGate(noUbr, std::nullopt);
  EXPECT_TRUE(unread.allowed);
  EXPECT_NE(unread.reason.find("cannot be read"), std::string::npos);
}

using CommandLine = CommandLineTest;

TEST_F(CommandLine, ExitCodesAndWordsOfTheServiceCommands) {
  const struct {
    std::vector<std::string> args;
    client::Exchange exchange;
    int exitCode;
    const char* words;  // in stdout for the data of exit 0, in stderr otherwise
  } cases[] = {
      {{"status"}, Answered("0000000042{\"Running\":1}"), 0, "\"Running\": 1"},
      {{"--compact", "status"}, Answered("0000000042{\"Running\":1}"), 0, "{\"Running\":1}"},
      {{"status"}, Answered("0000000042"), 1, "could not report"},
      {{"bw-status"},
       Answered("0000000042"),
       1,
       "request id was {00000000-0000-0000-0000-000000000042}; the service's log names it"},
      {{"install"},
       Answered("0000000042"),
       4,
       "not verifiable: status answered with the process id only (the service has no driver "
       "I/O object)"},
      {{"set-debug-level", "3"},
       Answered("0000000042"),
       4,
       "not verifiable: no command reads the driver's debug level back"},
      {{"raw", "{\"Method\":\"EnableBw\",\"Enable\":1}"}, Answered("0000000042"), 4, "process id: 42"},
      {{"get-rules", "FW.module"}, Answered("0000000042"), 1, "FW.module is no module name"},
      {{"pid"},
       {false, "", "", "service not running: its pipe does not exist"},
       2,
       "vykctl: service not running"},
      {{"raw", "{\"Method\":\"GetSuper\"}"},
       {false, "", "", "time-out: the service answered nothing"},
       2,
       "time-out"},
      {{"get-rules"}, Answered("0000000042"), 3, "usage: vykctl get-rules MODULE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    exchange = c.exchange;
    const toolkit::CommandOutput output = Run(c.args);
    EXPECT_EQ(output.exitCode, c.exitCode) << output.out << output.err;
    const std::string& shown = c.exitCode == 0 ? output.out : output.err;
    EXPECT_NE(shown.find(c.words), std::string::npos) << shown;
  }
}

TEST_F(CommandLine, PackRefusesMoreRulesThanASetCounts) {
  const auto withoutLists = [](rapidjson::Document& d) {
    for (auto& rule : At(d, "/Rules").GetArray()) {
      for (const char* list : {"Macs", "IPs", "Ports", "Payloads", "DomainsList", "Logs"})
        rule[list].Clear();
    }
  };
  files["255.json"] = SampleRuleFile(255, withoutLists);
  files["256.json"] = SampleRuleFile(256, withoutLists);
  const toolkit::CommandOutput packed = Run({"pack", "255.json", "--out", "255.bin"});
  EXPECT_EQ(packed.exitCode, 0) << packed.err;
  EXPECT_NE(packed.err.find("of all 255 rule(s)"), std::string::npos) << packed.err;
  const toolkit::CommandOutput refused = Run({"pack", "256.json", "--out", "256.bin"});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.err.find("256 rules reach the driver, more than the 255 that a packed set "
                             "can count (the count would read 0); nothing written"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(files.count("256.bin"), 0u);
  EXPECT_NE(Run({"validate", "256.json"}).out.find("\nREFUSED: 256 rules reach the driver"),
            std::string::npos);
}

TEST_F(CommandLine, ValidateDecodeAndDiffExitCodes) {
  files["good.json"] = SampleRuleFile(2);
  files["bad.json"] =
      SampleRuleFile(2, [](rapidjson::Document& d) { At(d, "/Rules/1/Action").SetUint(4); });
  EXPECT_EQ(Run({"validate", "good.json"}).exitCode, 0);
  const toolkit::CommandOutput bad = Run({"validate", "bad.json", "--module", "fw.module"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.out.find("/Rules/1: rule ID"), std::string::npos) << bad.out;
  EXPECT_EQ(Run({"validate", "none.json"}).exitCode, 2);
  EXPECT_EQ(Run({"validate", "good.json", "--module", "fw"}).exitCode, 3);
  EXPECT_TRUE(sent.empty());

  const std::vector<uint8_t> packed = Packed(2);
  files["packed.bin"].assign(packed.begin(), packed.end());
  files["cut.bin"].assign(packed.begin(), packed.end() - 100);
  files["junk.bin"] = "junk";
  const toolkit::CommandOutput decoded =
      Run({"--compact", "decode", "packed.bin", "--module", "1"});
  EXPECT_EQ(decoded.exitCode, 0) << decoded.err;
  EXPECT_EQ(decoded.out.rfind("{\"ModuleID\":\"fw.module\",\"Version\":2,\"Rules\":[", 0), 0u)
      << decoded.out;
  EXPECT_EQ(Run({"decode", "cut.bin"}).exitCode, 1);
  files["trailing.bin"] = files["packed.bin"] + "trailing";
  EXPECT_EQ(Run({"decode", "trailing.bin"}).exitCode, 1);
  EXPECT_EQ(Run({"decode", "junk.bin"}).exitCode, 2);
  for (const char* module : {"0", "256"}) {
    SCOPED_TRACE(module);
    EXPECT_EQ(Run({"decode", "packed.bin", "--module", module}).exitCode, 3);
  }

  exchange = Answered("0000000042" + AnswerJson(files["good.json"]));
  const toolkit::CommandOutput same = Run({"diff", "fw.module", "good.json"});
  EXPECT_EQ(same.exitCode, 0) << same.out << same.err;
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("\"Method\":\"GetFilterRulesEx\",\"ModuleID\":\"fw.module\""),
            std::string::npos);
  const toolkit::CommandOutput dropped = Run({"diff", "fw.module", "bad.json"});
  EXPECT_EQ(dropped.exitCode, 1);
  EXPECT_NE(dropped.out.find("extra: rule ID"), std::string::npos) << dropped.out;
  exchange = Answered("0000000042");
  EXPECT_NE(Run({"diff", "fw.module", "good.json"}).err.find("log holds the reason"),
            std::string::npos);
  EXPECT_EQ(Run({"diff", "FW.module", "good.json"}).exitCode, 3);
  EXPECT_TRUE(sent.empty());
}

}  // namespace
