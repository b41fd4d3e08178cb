// vykctl validate: every problem of a rule file with its JSON pointer, the
// rules that validation drops and why, normalised ports and the packed size.
#include <gtest/gtest.h>

#include "tests/toolkit/toolkit_fixture.h"
#include "tools/client/rule_file_check.h"

namespace {

using toolkit::CheckRuleFile;
using toolkit::RuleFileReport;
using namespace toolkit_test;

// One problem that a report must hold. The pointer is compared whole, the words only as a part of
// the text, so a case fixes just the wording it quotes.
struct Expected {
  const char* pointer;
  const char* words;  // part of the problem's text
};

// One row of the table test. The problems listed must be present, but others may be too; the
// dropped list must match in number and order. Problems and drops are kept apart because a value
// can be reported and its rule still kept, or a rule dropped with no problem reported.
struct FileCase {
  const char* name;
  size_t rules;
  Edit edit;
  std::vector<Expected> problems;
  std::vector<std::pair<size_t, const char*>> dropped;  // rule index, reason part
};

// Pointer and words must match within the same problem: the right text under another pointer does
// not count.
bool HasProblem(const RuleFileReport& report, const Expected& expected) {
  for (const auto& problem : report.problems) {
    if (problem.pointer == expected.pointer &&
        problem.text.find(expected.words) != std::string::npos) {
      return true;
    }
  }
  return false;
}

class ValidateFile : public ToolkitTest {};

TEST_F(ValidateFile, ReportsEveryProblemWithItsPointer) {
  // Each edit starts from a valid sample, so what a report shows comes from that edit. The first
  // row has an empty edit and is the control: it must give no problem and no drop.
  const FileCase cases[] = {
      {"valid sample rules", 2, {}, {}, {}},
      {"pattern byte missing",
       1,
       [](rapidjson::Document& d) {
         // At creates members that are missing, so with Size 4 and b0 to b2 set, b3 is the one
         // pattern byte of the four that is absent.
         At(d, "/Rules/0/Payloads/0/Size").SetUint(4);
         for (const char* b :
              {"/Rules/0/Payloads/0/b0", "/Rules/0/Payloads/0/b1", "/Rules/0/Payloads/0/b2"})
           At(d, b).SetUint(7);
         Remove(d, "/Rules/0/Payloads/0/b3");
       },
       {{"/Rules/0/Payloads/0/b3", "left zero"}},
       {}},
      {"scalar missing ends the rule",
       1,
       [](rapidjson::Document& d) { Remove(d, "/Rules/0/Priority"); },
       {{"/Rules/0/Priority", "rest of the rule is not read"}},
       {}},
      {"value wider than its field",
       1,
       [](rapidjson::Document& d) { At(d, "/Rules/0/Direction").SetUint(257); },
       {{"/Rules/0/Direction", "stores 1"}},
       {}},
      {"address that does not read",
       1,
       [](rapidjson::Document& d) { At(d, "/Rules/0/IPs/0/ipv4AddrHigh").SetString("1.2.3"); },
       {{"/Rules/0/IPs/0/ipv4AddrHigh", "255.255.255.255"}},
       {}},
      {"port member of the wrong class skips the entry",
       1,
       [](rapidjson::Document& d) { At(d, "/Rules/0/Ports/0/localPortLow").SetInt(-1); },
       {{"/Rules/0/Ports/0/localPortLow", "skips this entry"}},
       {}},
      {"oversized payload",
       1,
       [](rapidjson::Document& d) { At(d, "/Rules/0/Payloads/0/Size").SetUint(20); },
       {{"/Rules/0/Payloads/0/Size", "reads 16"}},
       {}},
      {"list that is no array",
       1,
       [](rapidjson::Document& d) { At(d, "/Rules/0/Macs").SetObject(); },
       {{"/Rules/0/Macs", "not an array"}},
       {}},
      {"version other than 2",
       1,
       [](rapidjson::Document& d) { At(d, "/Version").SetUint(1); },
       {{"/Version", "not 2"}},
       {}},
      {"action refused by validation",
       2,
       [](rapidjson::Document& d) { At(d, "/Rules/1/Action").SetUint(4); },
       {},
       {{1, "invalid action 4 of rule"}}},
      {"problems of several rules, all reported",
       3,
       [](rapidjson::Document& d) {
         // Direction 9 fits its field, so no problem is listed for it, but validation drops rule
         // 0. The 257 of the earlier row is stored as 1 (257 - 256), which is reported and kept.
         At(d, "/Rules/0/Direction").SetUint(9);
         // A missing pid costs rule 1 only its log entry, not the rule. The dropped indexes are
         // therefore 0 and 2, counted by place in the file.
         Remove(d, "/Rules/1/Logs/0/pid");
         At(d, "/Rules/2/IPs/0/ipv4AddrLow").SetString("0.0.0.0");
       },
       {{"/Rules/1/Logs/0/pid", "skips this entry"}},
       {{0, "invalid direction 9 of rule"}, {2, "invalid low ip(0) of rule"}}},
      {"domain of 128 bytes: its slot keeps 127",
       1,
       [](rapidjson::Document& d) {
         // The allocator form of SetString copies the bytes. The temporary string is gone at the
         // end of this statement, so a plain reference to it would dangle.
         At(d, "/Rules/0/DomainsList/0/Name")
             .SetString(std::string(128, 'a').c_str(), d.GetAllocator());
       },
       {{"/Rules/0/DomainsList/0/Name",
         "128 bytes of UTF-8; the driver receives only the first 127"}},
       {}},
      {"domain too long",
       1,
       [](rapidjson::Document& d) {
         // 129 is the first length that validation refuses, so this row expects both a problem and
         // a drop, where 128 bytes lose one byte and the rule stays.
         At(d, "/Rules/0/DomainsList/0/Name")
             .SetString(std::string(129, 'a').c_str(), d.GetAllocator());
       },
       {{"/Rules/0/DomainsList/0/Name", "first 127"}},
       {{0, "invalid domain(length 129 is > 128) of rule"}}},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a module number the MID of a rule is not compared with anything, so these rows test
    // the file alone.
    const RuleFileReport report = CheckRuleFile(SampleRuleFile(c.rules, c.edit), std::nullopt);
    EXPECT_TRUE(report.readable);
    for (const Expected& expected : c.problems) {
      EXPECT_TRUE(HasProblem(report, expected)) << expected.pointer << "\n"
                                                << toolkit::FormatRuleFileReport(report);
    }
    // The loop below indexes report.dropped by the expected count, so a wrong size has to stop
    // here. ASSERT leaves the whole test, and the rows after a failing one do not run.
    ASSERT_EQ(report.dropped.size(), c.dropped.size()) << toolkit::FormatRuleFileReport(report);
    for (size_t i = 0; i < c.dropped.size(); ++i) {
      EXPECT_EQ(report.dropped[i].index, c.dropped[i].first);
      EXPECT_NE(report.dropped[i].reason.find(c.dropped[i].second), std::string::npos)
          << report.dropped[i].reason;
    }
    // Either list is enough to spoil Clean(): the row with action 4 expects no problem, yet its
    // one dropped rule must make Clean() false.
    const bool clean = c.problems.empty() && c.dropped.empty();
    EXPECT_EQ(report.Clean(), clean) << toolkit::FormatRuleFileReport(report);
  }
}

TEST_F(ValidateFile, TellsWhatTheServiceReadsNotWhatTheFileSeemsToSay) {
  // A Size keeps its low 8 bits before the cap of 16 applies: 256 reads as
  // 0 pattern bytes, not 16. A single number is an address, all ones too.
  const std::string file = SampleRuleFile(1, [](rapidjson::Document& d) {
    At(d, "/Rules/0/Payloads/0/Size").SetUint(256);
    At(d, "/Rules/0/IPs/0/ipv4AddrHigh").SetString("4294967295");
  });
  const RuleFileReport report = CheckRuleFile(file, std::nullopt);
  // The exact count matters as much as the text: one problem for Size means that the address edit
  // raised none. It also guards the two reads of problems[0] below.
  ASSERT_EQ(report.problems.size(), 1u) << toolkit::FormatRuleFileReport(report);
  EXPECT_EQ(report.problems[0].pointer, "/Rules/0/Payloads/0/Size");
  EXPECT_EQ(report.problems[0].text, "256 does not fit 8 bits; the service stores 0");
}

TEST_F(ValidateFile, ASetOfAnotherVersionReachesTheDriverWithNoRule) {
  // Validation refuses the whole set, so no rule of it is judged on its own.
  const std::string file = SampleRuleFile(2, [](rapidjson::Document& d) {
    At(d, "/Version").SetUint(3);
    // In a set of version 2 this action gets rule 1 dropped, as the table above shows. Here
    // dropped must stay empty, which proves that the version is decided before single rules are
    // judged.
    At(d, "/Rules/1/Action").SetUint(4);
  });
  const RuleFileReport report = CheckRuleFile(file, std::nullopt);
  EXPECT_TRUE(report.readable);
  EXPECT_TRUE(report.versionRefused);
  EXPECT_TRUE(report.dropped.empty());
  EXPECT_EQ(report.ReachingDriver(), 0u);
  // The two rules still count as read: the refusal concerns what reaches the driver, not whether
  // the file can be parsed.
  EXPECT_NE(toolkit::FormatRuleFileReport(report).find("2 rule(s) read, 0 reach the driver"),
            std::string::npos)
      << toolkit::FormatRuleFileReport(report);
}

TEST_F(ValidateFile, NamesPortRangesThatValidationRewrites) {
  // The first port entry is skipped by the reader, so the rewritten range
  // is the file's second one, not the second one read.
  const std::string file = SampleRuleFile(1, [](rapidjson::Document& d) {
    // The sample's own entry holds index 0, so the empty object appended next is entry 1 and the
    // wide range entry 2. The reader skips entry 1, which makes the wide range the second one it
    // keeps, yet the report must name it as /Rules/0/Ports/2.
    rapidjson::Value& ports = At(d, "/Rules/0/Ports");
    rapidjson::Value broken(rapidjson::kObjectType);
    ports.PushBack(broken, d.GetAllocator());
    rapidjson::Value wide(rapidjson::kObjectType);
    wide.AddMember("localPortLow", 1000, d.GetAllocator());
    // 70000 lies above the top bound of 65536 and is cut to it, while 1000 stays: local 1000-70000
    // becomes 1000-65536. The remote side already sits at 65536 and must come out unchanged.
    wide.AddMember("localPortHigh", 70000, d.GetAllocator());
    wide.AddMember("remotePortLow", 65536, d.GetAllocator());
    wide.AddMember("remotePortHigh", 65536, d.GetAllocator());
    ports.PushBack(wide, d.GetAllocator());
  });
  const RuleFileReport report = CheckRuleFile(file, std::nullopt);
  EXPECT_TRUE(HasProblem(report, {"/Rules/0/Ports/1/localPortLow", "missing or null"}));
  EXPECT_TRUE(HasProblem(report, {"/Rules/0/Ports/2",
                                  "from local 1000-70000, remote 65536-65536 to local "
                                  "1000-65536, remote 65536-65536"}))
      << toolkit::FormatRuleFileReport(report);
  EXPECT_FALSE(report.Clean());
}

// The limit lies between the two sizes tried: 170 rules pack to 13427296 bytes and 171 to
// 13506280. A change to the packed size of a rule or to the read buffer moves this border, and the
// counts here have to follow.
TEST_F(ValidateFile, PackedSizeAgainstTheReadBackLimit) {
  // 16 + 170 x 78984 bytes fit the rule read buffer; one rule more does not.
  for (size_t rules : {170u, 171u}) {
    const std::string file = SampleRuleFile(rules, [](rapidjson::Document& d) {
      for (auto& rule : At(d, "/Rules").GetArray()) {
        // With all six lists emptied a rule still packs to 78984 bytes, so the size depends on the
        // number of rules and not on entries. It also keeps the JSON for 171 rules short.
        for (const char* list : {"Macs", "IPs", "Ports", "Payloads", "DomainsList", "Logs"})
          rule[list].Clear();
      }
    });
    const RuleFileReport report = CheckRuleFile(file, std::nullopt);
    EXPECT_EQ(report.keptPackedSize, 16 + rules * 78984);
    EXPECT_EQ(report.exceedsReadBack, rules == 171);
    // Nothing else is wrong with these files, so passing the limit alone must turn Clean() false.
    EXPECT_EQ(report.Clean(), rules == 170);
  }
}

TEST_F(ValidateFile, RulesOfAnotherModuleAreNamed) {
  // The sample gives its rules MID 1, so only rule 1 differs from the module number passed below.
  // The same text is checked twice: without a module it passes, with module 1 the MID is reported.
  const std::string file =
      SampleRuleFile(2, [](rapidjson::Document& d) { At(d, "/Rules/1/MID").SetUint(2); });
  EXPECT_TRUE(CheckRuleFile(file, std::nullopt).Clean());
  const RuleFileReport report = CheckRuleFile(file, 1);
  EXPECT_TRUE(HasProblem(report, {"/Rules/1/MID", "will not report this rule"}));
  EXPECT_FALSE(report.Clean());
}

// Text edits on a sample file, for what a document cannot hold: members
// given twice, escapes exactly as written.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  // Only the first match is replaced, so on a sample of several rules the edit lands in rule 0,
  // the rule that the expected pointers name. A missing match is recorded as a failure and the
  // text returned unchanged; EXPECT is used since ASSERT cannot leave a function that returns a
  // value.
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::string WithDomain(const std::string& escapedName) {
  const std::string file = SampleRuleFile(1, [](rapidjson::Document& d) {
    // The quotes belong to the text searched for later, and the search minds case, so the
    // placeholder cannot be mistaken for the member key "Name".
    At(d, "/Rules/0/DomainsList/0/Name").SetString("NAME");
  });
  return Replaced(file, "\"NAME\"", "\"" + escapedName + "\"");
}

TEST_F(ValidateFile, WarnsOfWhatTheServiceTakesOtherwiseWithoutAWord) {
  using toolkit::RuleFileOutcome;
  // Shared by the rows that edit text. Replaced takes its text by value, so one row's edit does
  // not show in the next.
  const std::string sample = SampleRuleFile(2);
  const struct {
    const char* name;
    std::string file;
    std::optional<int32_t> module;
    Expected problem;
    // The outcome sums up the whole file, not the one problem beside it. The second "Rules" shows
    // the difference: the first, empty array wins, so the two rules after it are ignored and the
    // outcome is kTakenNoRule, while a repeated "Action" only changes a rule.
    RuleFileOutcome outcome;
  } cases[] = {
      {"a NUL ends a name", WithDomain("a\\u0000b"), std::nullopt,
       {"/Rules/0/DomainsList/0/Name", "a NUL (\\u0000) at byte 1 ends the text as the service "
                                       "reads it: it stores \"a\""},
       RuleFileOutcome::kTakenChanged},
      {"a lone surrogate escape", WithDomain("x\\udc00y"), std::nullopt,
       {"/Rules/0/DomainsList/0/Name", "the service stores \"x\\uFFFDy\", with U+FFFD"},
       RuleFileOutcome::kTakenChanged},
      {"bytes that are no UTF-8", WithDomain("x\xFF\xFEy"), std::nullopt,
       {"/Rules/0/DomainsList/0/Name", "(\"x\\xFF\\xFEy\": a byte that is no UTF-8"},
       RuleFileOutcome::kTakenChanged},
      {"a NUL in a log path",
       Replaced(SampleRuleFile(1, [](rapidjson::Document& d) {
                  // The replacement is JSON for C:\a, a NUL and .exe. The service stops at the NUL
                  // and keeps C:\a, which the report prints with its backslash doubled.
                  At(d, "/Rules/0/Logs/0/path").SetString("PATH");
                }),
                "\"PATH\"", "\"C:\\\\a\\u0000.exe\""),
       std::nullopt,
       {"/Rules/0/Logs/0/path", "it stores \"C:\\\\a\""},
       RuleFileOutcome::kTakenChanged},
      {"a member given twice in a rule", Replaced(sample, "\"Action\":1,", "\"Action\":1,\"Action\":7,"),
       std::nullopt,
       {"/Rules/0/Action", "given 2 times in one object; the service reads the first (1) and "
                           "ignores the later 7"},
       RuleFileOutcome::kTakenChanged},
      {"a member given twice in an entry",
       Replaced(sample, "\"localPortLow\":", "\"localPortLow\":5,\"localPortLow\":"),
       std::nullopt,
       {"/Rules/0/Ports/0/localPortLow", "the service reads the first (5)"},
       RuleFileOutcome::kTakenChanged},
      {"a second Rules after an empty one", Replaced(sample, "{\"Version\":2,", "{\"Version\":2,\"Rules\":[],"),
       std::nullopt,
       {"/Rules", "the service reads the first (an array of 0 element(s)) and ignores the "
                  "later an array of 2 element(s)"},
       RuleFileOutcome::kTakenNoRule},
      {"a misspelt member", Replaced(sample, "\"Priority\":", "\"Prority\":1,\"Priority\":"),
       std::nullopt,
       {"/Rules/0/Prority", "no member of a rule; the service does not read it (\"Priority\" "
                            "misspelt?)"},
       RuleFileOutcome::kTakenChanged},
      {"an unknown member of an entry",
       Replaced(sample, "\"localPortLow\":", "\"comment\":\"web\",\"localPortLow\":"),
       std::nullopt,
       {"/Rules/0/Ports/0/comment", "no member of an entry of \"Ports\""},
       RuleFileOutcome::kTakenChanged},
      {"two rules with one ID",
       SampleRuleFile(2,
                      [](rapidjson::Document& d) {
                        // Both rules have MID 1, so the equal IDs fall within one module. The
                        // problem is placed on the later rule and points back to the earlier one.
                        At(d, "/Rules/0/ID").SetUint(7);
                        At(d, "/Rules/1/ID").SetUint(7);
                      }),
       std::nullopt,
       {"/Rules/1/ID", "rule ID 7 is also that of /Rules/0 of the same MID 1"},
       RuleFileOutcome::kTakenChanged},
      {"a list entry that is no object",
       SampleRuleFile(1, [](rapidjson::Document& d) { At(d, "/Rules/0/Macs/0").SetUint(5); }),
       std::nullopt,
       {"/Rules/0/Macs/0", "5 is no object; the service skips this entry"},
       RuleFileOutcome::kTakenChanged},
      {"rules that are no objects", "{\"Version\":2,\"Rules\":[5,\"x\"]}", std::nullopt,
       {"/Rules/0", "not an object"},
       RuleFileOutcome::kTakenNoRule},
      {"every rule another module's",
       SampleRuleFile(2, [](rapidjson::Document& d) {
         // Neither 2 nor 3 is the module number 1 passed with this row, so no rule is left for the
         // module and the outcome is kTakenNoRule, not merely kTakenChanged.
         At(d, "/Rules/0/MID").SetUint(2);
         At(d, "/Rules/1/MID").SetUint(3);
       }),
       1,
       {"/Rules/1/MID", "MID 3 is not the module's number 1"},
       RuleFileOutcome::kTakenNoRule},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RuleFileReport report = CheckRuleFile(c.file, c.module);
    // Asks only that the named problem is among those reported; the outcome below is what catches
    // a wrong verdict on the file as a whole.
    EXPECT_TRUE(HasProblem(report, c.problem)) << toolkit::FormatRuleFileReport(report);
    EXPECT_EQ(toolkit::OutcomeOf(report), c.outcome) << toolkit::FormatRuleFileReport(report);
  }
  // An empty set meant as one leaves the module empty without a warning.
  EXPECT_EQ(toolkit::OutcomeOf(CheckRuleFile("{\"Version\":2,\"Rules\":[]}", 1)),
            RuleFileOutcome::kTakenUnchanged);
}

TEST_F(ValidateFile, ARuleThatFailsOncePackedRefusesTheSet) {
  // A bound above 65536 is cut to 65536, which then opens its side: the
  // rule passes as written, but not as the packed set is read back.
  const std::string file = SampleRuleFile(2, [](rapidjson::Document& d) {
    rapidjson::Value& ports = At(d, "/Rules/1/Ports/0");
    ports["localPortLow"].SetUint(1);
    // 70000 is cut to 65536 when packed, so the local range 1-70000 is read back as 1-65536. The
    // expected message quotes the cut range, not the one in the file.
    ports["localPortHigh"].SetUint(70000);
    ports["remotePortLow"].SetUint(65536);
    ports["remotePortHigh"].SetUint(65536);
  });
  // Module 1 matches the MID of the sample rules, so no foreign rule can influence the outcome.
  const RuleFileReport report = CheckRuleFile(file, 1);
  ASSERT_EQ(report.readBackFailures.size(), 1u) << toolkit::FormatRuleFileReport(report);
  EXPECT_EQ(report.readBackFailures[0].index, 1u);
  // Rule 0 is left untouched, yet one rule that fails the read-back refuses the set as a whole.
  EXPECT_EQ(toolkit::OutcomeOf(report), toolkit::RuleFileOutcome::kRefused);
  const std::string text = toolkit::FormatRuleFileReport(report);
  // The ID comes from the report because the sample's own numbering is not fixed by this test; the
  // pointer /Rules/1 is what ties the message to the edited rule.
  EXPECT_NE(text.find("/Rules/1: rule ID " + std::to_string(report.readBackFailures[0].id) +
                      " passes validation as written, but fails it once packed and read back: "
                      "invalid port (local port(1-65536), remote port(65536-65536)) of rule"),
            std::string::npos)
      << text;
}

TEST_F(ValidateFile, UnreadableFiles) {
  // An empty pointer stands for the document as a whole, used when the text does not parse or its
  // top is no object. Past that point the pointer names the member at fault. The quoted "2" shows
  // that a version given as a string is not converted, and the last row that a request wrapper
  // without its Call is refused.
  const struct {
    const char* text;
    Expected problem;
  } cases[] = {
      {"{\"Version\":2,\"Rules\":[", {"", "not JSON"}},
      {"[1,2]", {"", "not a JSON object"}},
      {"{\"Version\":2}", {"/Rules", "not an array"}},
      {"{\"Version\":\"2\",\"Rules\":[]}", {"/Version", "not an unsigned integer"}},
      {"{\"root\":{\"NetFilterCtrl\":{}}}", {"/root/NetFilterCtrl/Call", "missing"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const RuleFileReport report = CheckRuleFile(c.text, std::nullopt);
    EXPECT_FALSE(report.readable);
    // A file that cannot be read must not pass as one without problems, so both flags are checked.
    EXPECT_FALSE(report.Clean());
    EXPECT_TRUE(HasProblem(report, c.problem)) << toolkit::FormatRuleFileReport(report);
  }
}

TEST_F(ValidateFile, ShippedExamplesAndWholeRequestsAreClean) {
  for (const char* name : {"fw_rules.json", "arp_rules.json", "ips_rules.json"}) {
    SCOPED_TRACE(name);
    // A path that cannot be opened gives empty text, which is no JSON, so a missing example fails
    // the test instead of slipping through.
    const RuleFileReport report =
        CheckRuleFile(ReadTextFile(std::string(VYK_EXAMPLES_DIR) + "/" + name), std::nullopt);
    EXPECT_TRUE(report.Clean()) << toolkit::FormatRuleFileReport(report);
  }
  // The rule set goes in as an object under Call, not as a quoted string. The checker has to find
  // it there and judge it like a bare rule file.
  const std::string request = "{\"root\":{\"NetFilterCtrl\":{\"Call\":" + SampleRuleFile(1) + "}}}";
  EXPECT_TRUE(CheckRuleFile(request, std::nullopt).Clean());
}

}  // namespace
