// Every hostile text over the real pipe to the real host and service under
// Wine. Each goes on one connection followed by "GetSvcPID"; the service
// answers one request of a connection after the other, so the first frame
// to arrive tells whether the hostile request was answered.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/hostile/hostile_inputs.h"
#include "tests/reliability_wine/service_host.h"

namespace {

struct Tally {
  size_t sent = 0;
  size_t answered = 0;
};

// Sends one case and the "GetSvcPID" after it; true when the host answered
// the case as it should and then answered the probe.
void CheckCase(wine_test::Connection& connection, const hostile::HostileCase& c,
               const std::string& pid, Tally& tally) {
  const std::string id = wine_test::NextRequestId("hostile");
  const std::string probe = wine_test::NextRequestId("probe");
  ASSERT_TRUE(connection.Send(id, c.text)) << c.name;
  ASSERT_TRUE(connection.Send(probe, hostile::GetSvcPidCommand())) << c.name;
  tally.sent += 2;
  std::string first;
  ASSERT_TRUE(connection.ReceiveFrame(&first, 60000)) << "no answer at all after " << c.name;
  const bool caseAnswered = first.compare(0, 38, id) == 0;
  if (caseAnswered) {
    ++tally.answered;
    EXPECT_NE(c.answer, hostile::Answer::kNone) << c.name << " was answered";
    EXPECT_EQ(first, id + "0000000010" + "0000000000" + "0000000010" + pid) << c.name;
    ASSERT_TRUE(connection.ReceiveFrame(&first, 60000)) << "no probe answer after " << c.name;
  } else {
    EXPECT_NE(c.answer, hostile::Answer::kProcessId) << c.name << " was not answered";
  }
  EXPECT_EQ(first, probe + "0000000010" + "0000000000" + "0000000010" + pid) << c.name;
  ++tally.answered;
}

class HostileOverThePipe : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    host_ = new wine_test::ServiceHost(wine_test::ProgramFolder(),
                                       wine_test::FreshFolder(L"hostile"));
  }
  static void TearDownTestSuite() {
    EXPECT_EQ(host_->Stop(), 0u) << "the host did not stop cleanly";
    delete host_;
  }

  static void CheckAll(const std::vector<hostile::HostileCase>& cases, const char* what) {
    ASSERT_TRUE(host_->started());
    const std::string pid = wine_test::ProcessIdDigits(host_->processId());
    Tally tally;
    wine_test::Connection connection;
    ASSERT_TRUE(connection.valid());
    for (const hostile::HostileCase& c : cases) {
      CheckCase(connection, c, pid, tally);
      if (HasFatalFailure()) break;
    }
    EXPECT_TRUE(host_->Running());
    // Every probe was answered, or the case failed: what is unanswered was
    // left so by the rules.
    std::printf("hostile over the pipe (%s): %zu cases, %zu requests sent, %zu answered, "
                "%zu without answer as the rules say\n",
                what, cases.size(), tally.sent, tally.answered, tally.sent - tally.answered);
  }

  static wine_test::ServiceHost* host_;
};

wine_test::ServiceHost* HostileOverThePipe::host_ = nullptr;

TEST_F(HostileOverThePipe, ConformanceSuiteFilesInEveryPlacement) {
  const std::vector<hostile::HostileCase> cases = hostile::SuiteCases(HOSTILE_JSON_DIR);
  if (cases.empty()) GTEST_SKIP() << "no JSON test files in " << HOSTILE_JSON_DIR;
  std::printf("conformance files tried over the pipe: %zu, each in 3 placements\n",
              cases.size() / 3);
  CheckAll(cases, "conformance files");
}

TEST_F(HostileOverThePipe, DeepNestingAndHugeNumbers) {
  CheckAll(hostile::ExtremeCases(), "extremes");
}

}  // namespace
