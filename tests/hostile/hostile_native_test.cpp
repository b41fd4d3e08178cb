// Every hostile text through the pipe callback, with the sanitizers watching:
// the answer is the one the rules give, and the next well-formed command is
// answered.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/hostile/hostile_inputs.h"
#include "tests/reliability_support/callback_exchange.h"

namespace {

using reliability::Deliver;

// Strict on purpose of the count: a right answer split over two frames, or followed by a second
// one, fails as well. Reassemble gets the id so that the frames are judged against the request
// they should belong to.
bool IsProcessIdAnswer(const std::vector<std::string>& frames, const std::string& id) {
  const reliability::Answer answer = reliability::Reassemble(frames, id);
  return answer.frames == 1 && answer.problem.empty() && answer.text == reliability::ProcessId();
}

class HostileRequests : public testing::Test {
 protected:
  // Runs once before the first test of the suite, so the driver is registered before anything is
  // delivered.
  static void SetUpTestSuite() { reliability::RegisteredDriver(); }

  // Sends every case followed by "GetSvcPID"; returns how many were sent.
  static size_t CheckAll(const std::vector<hostile::HostileCase>& cases) {
    // Each case uses up two ids, 2k for the hostile text and 2k + 1 for the command after it, so
    // the two answers cannot be confused.
    size_t n = 0;
    for (const hostile::HostileCase& c : cases) {
      const std::string id = hostile::RequestId(n++);
      const std::vector<std::string> frames = Deliver(id, c.text);
      switch (c.answer) {
        case hostile::Answer::kNone:
          EXPECT_TRUE(frames.empty()) << c.name << ": " << frames.size() << " frames";
          break;
        case hostile::Answer::kProcessId:
          EXPECT_TRUE(IsProcessIdAnswer(frames, id)) << c.name;
          break;
        case hostile::Answer::kEither:
          // Either outcome is accepted, but a partial or malformed answer still fails.
          EXPECT_TRUE(frames.empty() || IsProcessIdAnswer(frames, id)) << c.name;
          break;
      }
      const std::string nextId = hostile::RequestId(n++);
      EXPECT_TRUE(IsProcessIdAnswer(Deliver(nextId, hostile::GetSvcPidCommand()), nextId))
          << "no answer after " << c.name;
    }
    return n;
  }
};

TEST_F(HostileRequests, ConformanceSuiteFilesInEveryPlacement) {
  const std::vector<hostile::HostileCase> cases = hostile::SuiteCases(HOSTILE_JSON_DIR);
  if (cases.empty()) GTEST_SKIP() << "no JSON test files in " << HOSTILE_JSON_DIR;
  // SuiteCases adds three placements per file, and the division below relies on it: 300 cases are
  // 100 files and 600 requests.
  EXPECT_EQ(cases.size() % 3, 0u);
  const size_t sent = CheckAll(cases);
  std::printf("hostile JSON: %zu files, %zu requests\n", cases.size() / 3, sent);
}

TEST_F(HostileRequests, DeepNestingAndHugeNumbers) { CheckAll(hostile::ExtremeCases()); }

}  // namespace
