// The host with allocations failing while a rule set is being set
// (VYK_FAIL_ALLOCATIONS): the pipe manager stand-in's and the service's
// allocations on the thread serving the request, one point per request. A
// host that only counts gives each request's allocations and its answers
// when nothing fails; then a small set has every point failed in turn, and
// the largest set every tenth, until a request is past its last allocation.
// Each failing request is answered with the bare process id or not at all.
// Meanwhile another client asks the host for its process id and state
// without pause: each of those is answered right. After the sweep the set
// read back is the one sent, the host still runs and stops with exit code 0.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "protocol/envelope.h"
#include "tests/reliability_support/operation_faults.h"
#include "tests/rules_support/largest_rules.h"
#include "tests/support/test_host.h"
#include "tools/clientlib/pipe_client.h"

namespace {

constexpr const char* kPicked = R"("Method":"SetFilterRulesEx")";
constexpr DWORD kRequestTimeoutMs = 60000;

struct SweptRequest {
  const char* name;
  std::string call;
  unsigned long step;  // every step-th point is failed
};

std::vector<SweptRequest> SweptRequests() {
  const std::string largest = LargestRuleSetJson();  // {"Version":2,"Rules":[...]}
  return {
      {"small set", reliability::RulesCall("SetFilterRulesEx", "", 2), 1},
      {"largest set",
       R"({"Method":"SetFilterRulesEx","ModuleID":"fw.module",)" +
           largest.substr(1, largest.size() - 2) + "}",
       10},
  };
}

const std::string kReadBack = R"({"Method":"GetFilterRulesEx","ModuleID":"fw.module"})";

client::Exchange Ask(const std::string& call, DWORD timeoutMs = kRequestTimeoutMs) {
  return client::SendCommand(protocol::kServicePipeNameW, protocol::CommandEnvelope(call),
                             timeoutMs);
}

// What the host said of its picked request `number` once served.
struct Served {
  bool said = false;
  unsigned long failing = 0;
  unsigned long made = 0;
  unsigned long failed = 0;
};

Served WaitForServed(const std::wstring& output, unsigned long number) {
  const std::string line = "[vykbase] allocation faults: request " + std::to_string(number) + ",";
  Served served;
  for (int wait = 0; wait < 200 && !served.said; ++wait) {
    const std::string text = test_host::FileText(output);
    const size_t at = text.find(line);
    if (at == std::string::npos) {
      Sleep(50);
      continue;
    }
    served.said = std::sscanf(text.c_str() + at + line.size(),
                              " allocation %lu to fail: %lu made, %lu failed", &served.failing,
                              &served.made, &served.failed) == 3;
  }
  return served;
}

test_host::HostSetup HostWith(const char* name, const std::wstring& failing) {
  test_host::HostSetup setup;
  setup.workFolder = test_host::CaseFolder(VYK_WINE_WORK_ROOT, name);
  setup.outputName = L"host.out";
  setup.runSeconds = 600;
  setup.mustRunUntilStopped = true;
  setup.environment = {L"VYK_FAIL_ALLOCATIONS=" + std::wstring(kPicked, kPicked + std::strlen(kPicked)) + L":" +
                       failing};
  DeleteFileW((setup.workFolder + L"\\host.out").c_str());
  DeleteFileW((setup.workFolder + L"\\" + setup.logName).c_str());
  return setup;
}

// Another client asking without pause while the sweep runs.
class OtherClient {
 public:
  explicit OtherClient(std::string pid) : pid_(std::move(pid)), thread_([this] { Run(); }) {}
  ~OtherClient() { Finish(); }
  void Finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int answered() const { return answered_; }
  int wrong() const { return wrong_; }

 private:
  void Run() {
    while (!stop_) {
      const bool pidAsked = (answered_ + wrong_) % 2 == 0;
      const client::Exchange exchange =
          Ask(pidAsked ? R"({"Method":"GetSvcPID"})" : R"({"Method":"IsRunning"})", 20000);
      const bool right = exchange.answered && (pidAsked ? exchange.answer == pid_
                                                        : exchange.answer.size() > pid_.size() &&
                                                              exchange.answer.compare(
                                                                  0, pid_.size(), pid_) == 0);
      ++(right ? answered_ : wrong_);
    }
  }

  const std::string pid_;
  std::atomic<bool> stop_{false};
  std::atomic<int> answered_{0};
  std::atomic<int> wrong_{0};
  std::thread thread_;
};

struct Counted {
  unsigned long allocations = 0;
  DWORD ms = 0;  // how long it took to be answered
  std::string readBack;  // the set read back after it was set, after the pid
};

TEST(AllocationFaultsWine, EveryFailedAllocationCostsAtMostItsRequestAndTheHostServesOn) {
  const std::vector<SweptRequest> requests = SweptRequests();

  // Counting only: K of each request and the set read back when all is well.
  std::vector<Counted> counted(requests.size());
  {
    const test_host::HostSetup setup = HostWith("counting", L"0:0");
    test_host::TestHost host(setup);
    ASSERT_TRUE(host.started());
    const std::string pid = test_host::ProcessIdDigits(host.processId());
    for (size_t r = 0; r < requests.size(); ++r) {
      const DWORD start = GetTickCount();
      const client::Exchange set = Ask(requests[r].call);
      counted[r].ms = GetTickCount() - start;
      ASSERT_TRUE(set.answered) << set.error;
      ASSERT_EQ(set.answer, pid) << requests[r].name;
      const Served served = WaitForServed(setup.workFolder + L"\\host.out", r);
      ASSERT_TRUE(served.said);
      ASSERT_EQ(served.failed, 0u);
      counted[r].allocations = served.made;
      const client::Exchange read = Ask(kReadBack);
      ASSERT_TRUE(read.answered) << read.error;
      ASSERT_GT(read.answer.size(), pid.size());
      counted[r].readBack = read.answer.substr(pid.size());
    }
    EXPECT_EQ(host.Stop(), 0u);
  }

  for (size_t r = 0; r < requests.size(); ++r) {
    const SweptRequest& request = requests[r];
    SCOPED_TRACE(request.name);
    const unsigned long k = counted[r].allocations;
    const unsigned long step = request.step;
    const test_host::HostSetup setup =
        HostWith(request.name, L"1:" + std::to_wstring(step));
    test_host::TestHost host(setup);
    ASSERT_TRUE(host.started());
    const std::string pid = test_host::ProcessIdDigits(host.processId());
    OtherClient other(pid);

    // Request n fails allocation 1 + n * step, until one fails none: past
    // the request's last allocation. A failure before the answer is written
    // leaves the client unanswered: it waits a little longer than the
    // request took when all was well.
    const DWORD waitMs = 1500 + 3 * counted[r].ms;
    int answeredPid = 0, answeredOther = 0, unanswered = 0, warmUps = 0;
    unsigned long swept = 0;
    unsigned long made = 0;  // by the request with nothing failing, on a thread set up
    client::Exchange last;
    for (unsigned long n = 0;; ++n) {
      last = Ask(request.call, waitMs);
      const Served served = WaitForServed(setup.workFolder + L"\\host.out", n);
      ASSERT_TRUE(served.said) << "request " << n << " was not served to its end";
      ASSERT_TRUE(host.Running());
      // A thread's first request fails nothing (the runtime's setup of the
      // thread cannot take a failure): it is answered as when all is well.
      if (served.failing == 0) {
        ++warmUps;
        EXPECT_TRUE(last.answered && last.answer == pid) << last.error;
        continue;
      }
      if (served.failed == 0) {
        made = served.made;
        break;
      }
      ++swept;
      std::printf("[allocation faults] %s: allocation %lu of %lu failing: %s\n", request.name,
                  served.failing, served.made,
                  last.answered ? ("answered " + last.answer.substr(0, 40)).c_str()
                                : last.error.c_str());
      if (!last.answered) {
        ++unanswered;
      } else if (last.answer == pid) {
        ++answeredPid;
      } else {
        ++answeredOther;
        ADD_FAILURE() << "allocation " << served.failing << ": answer " << last.answer.substr(0, 80);
      }
      ASSERT_LT(swept, k + 10) << "the sweep did not come past the request's allocations";
    }
    // With nothing failing, the set is taken whole.
    ASSERT_TRUE(last.answered) << last.error;
    EXPECT_EQ(last.answer, pid);
    const client::Exchange read = Ask(kReadBack);
    ASSERT_TRUE(read.answered) << read.error;
    EXPECT_TRUE(read.answer.size() > pid.size() && read.answer.substr(pid.size()) == counted[r].readBack)
        << "the set read back is not the one sent";

    other.Finish();
    EXPECT_EQ(other.wrong(), 0) << "of " << other.wrong() + other.answered() << " other requests";
    EXPECT_GT(other.answered(), 0);
    EXPECT_TRUE(host.WaitUntilServing(10000));
    EXPECT_EQ(host.Stop(), 0u);
    std::printf("[allocation faults] %s: K = %lu allocations, %lu points swept (every %lu from 1): "
                "%d answered with the process id, %d unanswered, %d other (and %d first requests of a "
                "thread with none failing); %d other clients' requests answered right "
                "meanwhile, %d not\n",
                request.name, made, swept, step, answeredPid, unanswered, answeredOther, warmUps,
                other.answered(), other.wrong());
  }
}

}  // namespace
