// Without a loadable driver I/O library every rule command fails alike.
#include "tests/rule_commands/rule_command_fixture.h"

namespace {

// A plain TEST and not the shared fixture, whose suite setup would register the simulated driver
// library and so remove the condition tested here.
TEST(RuleCommandsWithoutDriver, EveryCommandFailsWithItsMessage) {
  struct Case {
    const char* method;
    const char* message;
  };
  const Case cases[] = {{"SetFilterRulesEx", "%u error\n"},
                        {"AdjustFilterRules", "%u error\n"},
                        {"GetFilterRulesEx", "%u load nf device error\n"},
                        {"GetFilterCachedRules", "%u load nf device error\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    TakeRecordedLines();
    // These members together cover what the four commands read, so the failure comes from the
    // missing library and not from a refused request.
    const Answer answer = Dispatch(c.method, R"("ModuleID":"fw.module","RuleType":1,"Flags":0,)"
                                             R"("Version":2,"Rules":[])");
    EXPECT_EQ(answer.result, vyk::kE_FAIL);
    EXPECT_EQ(answer.text, "");
    EXPECT_TRUE(WasLogged(TakeRecordedLines(), 35, c.message));
  }
}

}  // namespace
