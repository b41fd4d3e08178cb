// The host with allocations failing while a request is served
// (VYK_FAIL_ALLOCATIONS): the pipe manager stand-in's and the service's
// allocations on the thread serving it. One row per request kind: the
// process id, a state query, a setting, an unknown method, a request that
// is no JSON, the rule methods with a small set and the largest, a
// malformed set, the reads with the driver handing back bytes that are no
// packed set. Each row has a host of its own and is
// swept twice, once failing one allocation alone per request and once
// failing one and every later one: request n fails allocation 1 + n * step
// (every point of a small request, every tenth of the largest set; --thin=N
// takes every Nth of those), until a request is past its last allocation.
// Where a module first fails from one on on a thread, the host fails two in
// a row there instead (its runtime's one-off set-up for throwing cannot
// take a failure: request_allocation_faults.cpp); the counts say how often.
//
// The swept requests carry a request id of their own, which picks them; the
// requests that set the row's state up and read it back, and those of
// another client asking without pause for the process id and the state, are
// never failed. After each point: the host runs, the swept request was
// answered right, with the bare process id, or not at all (a failure before
// its answer is written); the driver holds what it held before or what the
// request makes of it; and the other client is answered right throughout.
// The host then stops with exit code 0. Each row prints its counts.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/win32_handles.h"
#include "protocol/envelope.h"
#include "protocol/pipe_protocol.h"
#include "standins/nfdrvctrlio/driver_state.h"
#include "standins/nfdrvctrlio/state_file.h"
#include "standins/vykbase/pipe_message_io.h"
#include "standins/vykbase/pipe_wire.h"
#include "tests/reliability_support/operation_faults.h"
#include "tests/rules_support/rule_calls.h"
#include "tests/support/test_host.h"
#include "tools/clientlib/frame_assembler.h"
#include "tools/clientlib/pipe_client.h"

namespace {

using platform::KernelHandle;
using reliability::RulesCall;

// The swept requests' ids (of the id's 38 bytes), by the way their
// allocations fail, and the parts of them that pick them.
struct FailureMode {
  const char* name;
  const char* requestId;
  const char* picked;
  const wchar_t* first;  // of the plan
};
const FailureMode kModes[] = {
    {"alone", "{allocation-faults-wine-alone-0000000}", "{allocation-faults-wine-alone-", L"1"},
    {"from it on", "{allocation-faults-wine-onward-000000}", "{allocation-faults-wine-onward-",
     L"1+"},
};
constexpr DWORD kRequestTimeoutMs = 60000;
// How long a request that is never answered is waited for, nothing failing.
constexpr DWORD kUnansweredWaitMs = 3000;
// How long an answer may still take once the host said it had served the
// request: its frames are written by then, only their reading may remain.
constexpr DWORD kAnswerGraceMs = 300;

unsigned long g_thin = 1;  // --thin=N: every Nth point of the sample
// --alone: only the points failing alone. From a point on, the static
// runtime's own first throw of a module on a thread can be what fails (a
// host ended by abort, the stand-in's allocation failing, once in a whole
// run of scripts/test.sh); its set-up is not the service's to survive, so
// that mode runs in the whole sample only.
bool g_aloneOnly = false;

client::Exchange AskEnvelope(const std::string& envelope, DWORD timeoutMs = kRequestTimeoutMs) {
  return client::SendCommand(protocol::kServicePipeNameW, envelope, timeoutMs);
}

client::Exchange Ask(const std::string& call, DWORD timeoutMs = kRequestTimeoutMs) {
  return AskEnvelope(protocol::CommandEnvelope(call), timeoutMs);
}

const char kAdjustExtra[] = R"("Flags":0,"RuleType":3,)";
const char kReadSet[] = R"({"Method":"GetFilterRulesEx","ModuleID":"fw.module"})";
const char kReadCache[] =
    R"({"Method":"GetFilterCachedRules","ModuleID":"fw.module","RuleType":3})";
const char kReadSuper[] = R"({"Method":"GetSuper"})";

// A stored set, cache and super address set other than those that the
// setting rows bring.
std::vector<std::string> StoredSmall() {
  return {RulesCall("SetFilterRulesEx", "", 1, 3),
          RulesCall("AdjustFilterRules", kAdjustExtra, 1, 3),
          R"({"Method":"SetSuper","uSuperIP":9,"uPort":9,"uSuperIP1":9,"uPort1":9,)"
          R"("uSuperIP2":9,"uPort2":9,"bSuperLan":0})"};
}

// A driver whose stored set and cache of fw.module are bytes that are no
// packed set: the state file the host starts from.
simdriver::DriverState HandingBackGarbage() {
  const simdriver::Bytes garbage(4096, 0xA5);
  simdriver::DriverState state;
  state.ruleSets[u"fw.module"] = garbage;
  state.cachedRules[{u"fw.module", 3}] = {garbage};
  return state;
}

struct SweptRow {
  std::string name;
  std::string envelope;            // the swept request, whole
  std::vector<std::string> setup;  // the state it starts from, set again when changed
  std::string stateRead;           // reads back what the request changes
  unsigned long step;              // the sample: every step-th point
  // The driver's state file as the host starts; none: the row's last host's.
  std::optional<simdriver::DriverState> driverState = std::nullopt;
  bool answered = true;  // false: the request cannot be read and gets no answer
};

std::vector<SweptRow> Rows() {
  std::vector<SweptRow> rows;
  const auto add = [&rows](const char* name, const std::string& call,
                           std::vector<std::string> setup, const char* stateRead,
                           unsigned long step) {
    rows.push_back({name, protocol::CommandEnvelope(call), std::move(setup), stateRead, step});
  };
  add("GetSvcPID", R"({"Method":"GetSvcPID"})", StoredSmall(), kReadSet, 1);
  add("IsRunning", R"({"Method":"IsRunning"})", StoredSmall(), kReadSet, 1);
  add("SetSuper",
      R"({"Method":"SetSuper","uSuperIP":1,"uPort":2,"uSuperIP1":3,"uPort1":4,)"
      R"("uSuperIP2":5,"uPort2":6,"bSuperLan":1})",
      StoredSmall(), kReadSuper, 1);
  add("UnknownMethod", R"({"Method":"NoSuchMethod"})", StoredSmall(), kReadSet, 1);
  rows.push_back({"NotJson", "{\"root\":{\"NetFilterCtrl\"", StoredSmall(), kReadSet, 1,
                  std::nullopt, false});
  add("SetFilterRulesEx_small", RulesCall("SetFilterRulesEx", "", 2), StoredSmall(), kReadSet, 1);
  add("SetFilterRulesEx_largest", LargestCall("SetFilterRulesEx", ""), StoredSmall(), kReadSet, 10);
  add("SetFilterRulesEx_malformed", MalformedRulesCall("SetFilterRulesEx", ""), StoredSmall(),
      kReadSet, 1);
  add("AdjustFilterRules_small", RulesCall("AdjustFilterRules", kAdjustExtra, 2), StoredSmall(),
      kReadCache, 1);
  add("AdjustFilterRules_largest", LargestCall("AdjustFilterRules", kAdjustExtra), StoredSmall(),
      kReadCache, 10);
  add("GetFilterRulesEx_small", kReadSet, StoredSmall(), kReadSet, 1);
  add("GetFilterRulesEx_largest", kReadSet,
      {LargestCall("SetFilterRulesEx", ""), RulesCall("AdjustFilterRules", kAdjustExtra, 1)},
      kReadSet, 10);
  rows.push_back({"GetFilterRulesEx_malformed", protocol::CommandEnvelope(kReadSet), {}, kReadSet,
                  1, HandingBackGarbage()});
  add("GetFilterCachedRules_small", kReadCache, StoredSmall(), kReadCache, 1);
  add("GetFilterCachedRules_largest", kReadCache,
      {RulesCall("SetFilterRulesEx", "", 1), LargestCall("AdjustFilterRules", kAdjustExtra)},
      kReadCache, 10);
  rows.push_back({"GetFilterCachedRules_malformed", protocol::CommandEnvelope(kReadCache), {},
                  kReadCache, 1, HandingBackGarbage()});
  return rows;
}

// What the host said of its picked request `number` once served.
struct Served {
  bool said = false;
  unsigned long failing = 0;
  unsigned long made = 0;
  unsigned long failed = 0;
  bool twoInARow = false;  // its module's first failure from one on, on its thread
};

const std::string kTwoInARow = "(two in a row: its module's first on this thread)";

// Reads the host's output for the lines of its picked requests, each once.
class ServedLines {
 public:
  explicit ServedLines(std::wstring output) : output_(std::move(output)) {}

  // Waits up to a minute for request `number`'s line.
  Served WaitFor(unsigned long number) {
    const std::string line = "[vykbase] allocation faults: request " + std::to_string(number) + ",";
    Served served;
    for (int wait = 0; wait < 6000; ++wait) {
      const std::string text = test_host::FileText(output_);
      const size_t at = text.find(line, searchFrom_);
      const size_t end = at == std::string::npos ? at : text.find('\n', at);
      if (end == std::string::npos) {
        Sleep(10);
        continue;
      }
      searchFrom_ = end;
      // "allocation F to fail" or "allocation F and every later one to fail"
      const char* rest = text.c_str() + at + line.size();
      const char* figures = std::strstr(rest, " to fail: ");
      served.said = std::sscanf(rest, " allocation %lu", &served.failing) == 1 &&
                    figures != nullptr &&
                    std::sscanf(figures, " to fail: %lu made, %lu failed", &served.made,
                                &served.failed) == 2;
      served.twoInARow = text.substr(at, end - at).find(kTwoInARow) != std::string::npos;
      break;
    }
    return served;
  }

 private:
  std::wstring output_;
  size_t searchFrom_ = 0;
};

// The swept request's exchange, with the request id that picks it. Its
// answer is read until complete, or, if none has begun once the host said
// it served the request, given up on then: a request failed before its
// answer is written leaves the connection open and unanswered.
struct SweptExchange {
  client::Exchange exchange;
  Served served;
};

SweptExchange AskSwept(const std::string& envelope, const char* requestId, unsigned long number,
                       ServedLines* lines) {
  SweptExchange result;
  client::Exchange& exchange = result.exchange;
  const std::wstring path = std::wstring(pipe_wire::kPipePrefix) + protocol::kServicePipeNameW;
  KernelHandle pipe;
  for (int attempt = 0; attempt < 100 && !pipe.valid(); ++attempt) {
    pipe = KernelHandle(CreateFileW(path.c_str(), pipe_wire::kClientOpenAccess, 0, nullptr,
                                    OPEN_EXISTING,
                                    FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT |
                                        SECURITY_IDENTIFICATION,
                                    nullptr));
    if (!pipe.valid()) WaitNamedPipeW(path.c_str(), 1000);
  }
  DWORD mode = PIPE_READMODE_MESSAGE;
  if (!pipe.valid() || !SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr)) {
    exchange.error = "cannot connect (error " + std::to_string(GetLastError()) + ")";
    return result;
  }
  const std::string message =
      protocol::RequestMessage(requestId, envelope);
  if (pipe_wire::WriteMessage(pipe.get(), nullptr, kRequestTimeoutMs, protocol::kCommandCode,
                              message.data(), static_cast<uint32_t>(message.size())) != 0) {
    exchange.error = "cannot send the request";
    return result;
  }
  const KernelHandle giveUp = platform::NewEvent();
  std::atomic<bool> begun{false};     // a frame came
  std::atomic<bool> finished{false};  // the reading is over
  std::thread watch([&] {
    result.served = lines->WaitFor(number);
    for (DWORD waited = 0; waited < kAnswerGraceMs && !begun && !finished; waited += 10) {
      Sleep(10);
    }
    if (!begun && !finished) SetEvent(giveUp.get());
  });
  client::FrameAssembler assembler(protocol::RequestIdOf(message.c_str()));
  for (;;) {
    pipe_wire::Message frame;
    const uint32_t error =
        pipe_wire::ReadMessage(pipe.get(), giveUp.get(), kRequestTimeoutMs, &frame);
    if (error != 0) {
      exchange.error = error == ERROR_OPERATION_ABORTED ? "no answer"
                       : assembler.started()            ? "the answer broke off"
                                                        : "closed without an answer";
      break;
    }
    begun = true;
    std::string reason;
    const auto status = assembler.Add(
        std::string_view(reinterpret_cast<const char*>(frame.payload.data()), frame.payload.size()),
        &reason);
    if (status == client::FrameAssembler::Status::kComplete) {
      exchange.answered = true;
      exchange.answer = assembler.TakeText();
      break;
    }
    if (status == client::FrameAssembler::Status::kMalformed) {
      exchange.error = "bad answer: " + reason;
      break;
    }
  }
  finished = true;
  // The line is still waited for after a whole answer: its figures count.
  watch.join();
  return result;
}

// A plan of each failure mode, every `step`-th point from 1.
test_host::HostSetup HostWith(const std::string& name, unsigned long step) {
  test_host::HostSetup setup;
  setup.workFolder = test_host::CaseFolder(VYK_WINE_WORK_ROOT, name.c_str());
  setup.outputName = L"host.out";
  setup.runSeconds = 1800;
  setup.mustRunUntilStopped = true;
  std::wstring plans;
  const auto add = [&plans](const FailureMode& mode, unsigned long every) {
    const std::string picked = mode.picked;
    plans += (plans.empty() ? L"" : L";") + std::wstring(picked.begin(), picked.end()) + L":" +
             mode.first + L":" + std::to_wstring(every);
  };
  for (const FailureMode& mode : kModes) add(mode, step);
  setup.environment = {L"VYK_FAIL_ALLOCATIONS=" + plans};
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

struct RowFigures {
  unsigned long made = 0;   // by the request with nothing failing
  unsigned long swept = 0;  // points failed
  int right = 0, bare = 0, none = 0, warmUps = 0;
  int twoInARow = 0;  // of the points swept
  int changed = 0;    // points after which the driver held what the request makes
  int otherRight = 0, otherWrong = 0;  // the other client's answers meanwhile
};

// One host per row: the points failing alone, then from them on.
class AllocationFaultsWine : public testing::Test {
 public:
  explicit AllocationFaultsWine(SweptRow row) : row_(std::move(row)) {}

  void TestBody() override {
    const unsigned long step = row_.step * g_thin;
    const test_host::HostSetup setup = HostWith(row_.name, step);
    if (row_.driverState) {
      const std::wstring file = setup.workFolder + L"\\VykNfDrvCtrlIO.state";
      ASSERT_TRUE(simdriver::ReplaceFileAtomically(std::u16string(file.begin(), file.end()),
                                                   simdriver::EncodeState(*row_.driverState)));
    }
    test_host::TestHost host(setup);
    ASSERT_TRUE(host.started());
    pid_ = test_host::ProcessIdDigits(host.processId());
    ServedLines lines(setup.workFolder + L"\\host.out");

    // The answer and the state when nothing fails, from a request that is
    // not picked.
    before_ = Prepare();
    const client::Exchange clean =
        AskEnvelope(row_.envelope, row_.answered ? kRequestTimeoutMs : kUnansweredWaitMs);
    ASSERT_EQ(clean.answered, row_.answered) << clean.error << clean.answer.substr(0, 80);
    if (row_.answered) {
      ASSERT_EQ(clean.answer.compare(0, pid_.size(), pid_), 0) << clean.answer.substr(0, 80);
    }
    rightAnswer_ = clean.answer;
    after_ = ReadState();
    if (after_ != before_) Prepare();

    unsigned long picked = 0;  // by the host, of all modes
    for (const FailureMode& mode : kModes) {
      if (g_aloneOnly && &mode != &kModes[0]) continue;
      SCOPED_TRACE(mode.name);
      RowFigures figures;
      {
        OtherClient other(pid_);
        Sweep(host, mode, &lines, &picked, &figures);
        other.Finish();
        figures.otherRight = other.answered();
        figures.otherWrong = other.wrong();
        EXPECT_EQ(other.wrong(), 0) << "of " << other.wrong() + other.answered()
                                    << " other requests";
        EXPECT_GT(other.answered(), 0);
      }
      if (HasFatalFailure()) return;
      std::printf(
          "[allocation faults] %s, failing %s: %lu allocations, %lu points swept (every %lu "
          "from 1%s): %d right answers%s, %d bare process ids, %d without answer (and %d first "
          "requests of a thread, none failing); %d left the driver changed%s, the others as "
          "it was; the other client answered right %d times, wrongly %d\n",
          row_.name.c_str(), mode.name, figures.made, figures.swept, step,
          figures.twoInARow != 0
              ? (", " + std::to_string(figures.twoInARow) + " of them two in a row").c_str()
              : "",
          figures.right,
          !row_.answered            ? " (it is never answered)"
          : rightAnswer_ == pid_    ? " (the process id alone)"
                                    : "",
          figures.bare,
          figures.none, figures.warmUps, figures.changed,
          after_ == before_ ? " (the request changes nothing)" : "", figures.otherRight,
          figures.otherWrong);
      std::fflush(stdout);
    }
    EXPECT_TRUE(host.WaitUntilServing(10000));
    EXPECT_EQ(host.Stop(), 0u);
  }

 private:
  // Sets the row's state up; returns what its read gives then.
  std::string Prepare() {
    for (const std::string& call : row_.setup) {
      const client::Exchange set = Ask(call);
      EXPECT_TRUE(set.answered && set.answer == pid_) << call.substr(0, 80) << ": " << set.error;
    }
    return ReadState();
  }

  std::string ReadState() {
    const client::Exchange read = Ask(row_.stateRead);
    EXPECT_TRUE(read.answered && read.answer.compare(0, pid_.size(), pid_) == 0) << read.error;
    return read.answer;
  }

  // Request n of the mode fails allocation 1 + n * step (and on), until one
  // fails none: past the request's last allocation.
  void Sweep(const test_host::TestHost& host, const FailureMode& mode, ServedLines* lines,
             unsigned long* picked, RowFigures* figures) {
    for (;;) {
      const SweptExchange swept = AskSwept(row_.envelope, mode.requestId, (*picked)++, lines);
      const client::Exchange& last = swept.exchange;
      const Served& served = swept.served;
      ASSERT_TRUE(served.said) << "request " << *picked - 1 << " was not served to its end"
                               << (host.Running() ? "" : ": the host has ended");
      ASSERT_TRUE(host.Running());
      const std::string state = ReadState();
      ASSERT_TRUE(state == before_ || state == after_)
          << "allocation " << served.failing << ": the driver holds neither what it held nor "
          << "what the request makes of it";
      const bool changed = state != before_;
      if (changed) Prepare();
      // A thread's first request fails nothing (the runtime's setup of the
      // thread cannot take a failure): it is answered as when all is well.
      if (served.failing == 0 || served.failed == 0) {
        EXPECT_TRUE(last.answered == row_.answered && last.answer == rightAnswer_)
            << "allocation " << served.failing << " of " << served.made << ", none failing: "
            << (last.answered ? last.answer.substr(0, 80) : last.error);
        if (served.failing == 0) {
          ++figures->warmUps;
          continue;
        }
        figures->made = served.made;
        return;
      }
      ++figures->swept;
      if (served.twoInARow) ++figures->twoInARow;
      if (changed) ++figures->changed;
      if (!last.answered) {
        ++figures->none;
      } else if (last.answer == rightAnswer_) {
        ++figures->right;
      } else if (last.answer == pid_) {
        ++figures->bare;
      } else {
        ADD_FAILURE() << "allocation " << served.failing << ": answer "
                      << last.answer.substr(0, 80);
      }
      ASSERT_LT(served.failing, 100000u) << "the sweep did not come past the request's end";
    }
  }

  SweptRow row_;
  std::string pid_;
  std::string before_;  // the state read back before the request
  std::string after_;   // and after it, with nothing failing
  std::string rightAnswer_;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--thin=", 7) == 0 && std::atoi(argv[i] + 7) > 0) {
      g_thin = static_cast<unsigned long>(std::atoi(argv[i] + 7));
    } else if (std::strcmp(argv[i], "--alone") == 0) {
      g_aloneOnly = true;
    } else {
      std::fprintf(stderr, "unknown argument %s (--thin=N sweeps every Nth point, --alone only "
                   "the points failing alone)\n", argv[i]);
      return 2;
    }
  }
  for (SweptRow& row : Rows()) {
    const std::string name = row.name;
    testing::RegisterTest("AllocationFaultsWine", name.c_str(), nullptr, nullptr, __FILE__,
                          __LINE__, [row]() -> testing::Test* { return new AllocationFaultsWine(row); });
  }
  return RUN_ALL_TESTS();
}
