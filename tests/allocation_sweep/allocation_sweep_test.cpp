// Every allocation of a request failing, one at a time and from one on: for
// each method of the command set a representative request (the rule methods
// with a small set, the largest set and a malformed one) is run once to
// count its allocations K, then once per point N from 1 to K with allocation
// N failing alone and once with N and every later one failing. After each
// run: nothing escaped the pipe callback, the sanitizers said nothing, the
// run left no memory behind, the answer is the right one, the bare process
// id or none at all (a failure before the process id is written), the
// driver holds what it held before or what the request makes of it, never
// part of it, and the same request with nothing failing is answered right.
//
// Arguments (after GoogleTest's): --stride=N sweeps every Nth point of the
// requests whose K is above --stride-above=K (default 3000), so that the
// largest set stays within minutes; --stride=1 sweeps every point, and
// --shard=I/N only the Ith of every N of the points it would sweep. Every
// message is logged (and so formatted, with its allocations) unless
// --shipped-log-level leaves the level as shipped, where trace messages,
// among them the whole text of every request and answer, are not written.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/native/fake_platform.h"
#include "service/bw_ctrl_pipe_io.h"
#include "standins/nfdrvctrlio/packed_rules.h"
#include "standins/nfdrvctrlio/simulated_driver.h"
#include "tests/reliability_support/callback_exchange.h"
#include "tests/reliability_support/operation_faults.h"
#include "tests/rules_support/rule_calls.h"
#include "tests/support/allocation_faults.h"
#include "tests/support/fake_base_library.h"

namespace {

using reliability::Answer;
using reliability::Command;
using reliability::ProcessId;
using reliability::RulesCall;
using test_support::AllocationCount;
using test_support::AllocationFailure;
using test_support::AllocationFaultsPaused;
using test_support::AllocationPlan;

constexpr uint32_t kTwoHours = 7200000;

uint64_t g_stride = 16;
uint64_t g_strideAbove = 3000;
bool g_shippedLogLevel = false;
uint64_t g_shard = 0;  // this process sweeps the points of shard g_shard of g_shards
uint64_t g_shards = 1;

simdriver::SimulatedDriver& Driver() { return reliability::RegisteredDriver(); }

// Each request may install: the clock is two hours on for every one.
void NextInstallWindow() {
  static uint32_t ticks = 1000;
  ticks += kTwoHours;
  platform::fake::SetTickCount(ticks);
}

// A session that records the frames it is sent; its own allocations are the
// test's, not the product's, so they neither count nor fail.
class RecordingSession : public ISafePipeSession {
 public:
  uint32_t VYK_STDCALL AddRef() override { return 2; }
  uint32_t VYK_STDCALL Release() override { return 1; }
  vyk::HResult VYK_STDCALL QueryInterface(const vyk::Guid*, void**) override {
    return vyk::kE_NOINTERFACE;
  }
  bool VYK_STDCALL Send(uint32_t, const void* data, uint32_t size) override {
    AllocationFaultsPaused paused;
    frames.emplace_back(static_cast<const char*>(data), size);
    return true;
  }
  std::vector<std::string> frames;
};

struct RunOutcome {
  Answer answer;
  bool escaped = false;  // an exception left the pipe callback
  uint64_t allocations = 0;
  uint64_t failed = 0;
};

const std::string kRequestId = "{allocation-sweep-000000-000000000001}";

// One request through the pipe callback with the allocator armed by `plan`.
RunOutcome RunRequest(const std::string& request, AllocationPlan plan) {
  NextInstallWindow();
  const size_t size = kRequestId.size() + request.size() + 1;
  std::unique_ptr<char[]> block(new char[size]);
  std::memcpy(block.get(), kRequestId.data(), kRequestId.size());
  std::memcpy(block.get() + kRequestId.size(), request.data(), request.size());
  block[size - 1] = '\0';
  static BwCtrlPipeIO callback;
  RecordingSession session;
  session.frames.reserve(64);
  RunOutcome outcome;
  {
    AllocationCount count(plan);
    try {
      callback.OnClientRequest(&session, 65537, block.get(), static_cast<uint32_t>(size));
    } catch (...) {
      outcome.escaped = true;
    }
    outcome.allocations = count.Allocations();
    outcome.failed = count.Failed();
  }
  outcome.answer = reliability::Reassemble(session.frames, kRequestId);
  return outcome;
}

RunOutcome RunClean(const std::string& request) { return RunRequest(request, {}); }

// The driver's state with every packed set placed at address 0: the sets
// hold addresses of the buffers they were packed in, which differ from one
// preparation to the next.
simdriver::DriverState Normalised(simdriver::DriverState state) {
  for (auto& set : state.ruleSets) {
    simdriver::PlacePackedSet(set.second.data(), set.second.size(), 0);
  }
  for (auto& cache : state.cachedRules) {
    simdriver::Bytes joined = simdriver::JoinPackedRules(cache.second, 0);
    cache.second.assign(1, std::move(joined));
  }
  return state;
}

simdriver::DriverState DriverHolds() { return Normalised(Driver().Snapshot()); }

bool SameState(const simdriver::DriverState& a, const simdriver::DriverState& b) {
  return a.installed == b.installed && a.version == b.version && a.bwSwitch == b.bwSwitch &&
         a.debugLevel == b.debugLevel &&
         std::memcmp(&a.super, &b.super, sizeof(SuperAddressSet)) == 0 &&
         a.ruleSets == b.ruleSets && a.cachedRules == b.cachedRules;
}

std::string Describe(const simdriver::DriverState& state) {
  std::string text = std::to_string(state.installed) + " " + std::to_string(state.version) + " " +
                     std::to_string(state.bwSwitch) + " " + std::to_string(state.debugLevel) +
                     " super";
  for (uint32_t value :
       {state.super.uSuperIP, state.super.uPort, state.super.uSuperIP1, state.super.uPort1,
        state.super.uSuperIP2, state.super.uPort2, state.super.bSuperLan}) {
    text += " " + std::to_string(value);
  }
  for (const auto& set : state.ruleSets) text += " set of " + std::to_string(set.second.size());
  for (const auto& cache : state.cachedRules) {
    text += " cache of " + std::to_string(cache.second.size()) + " rules";
  }
  return text;
}

// Puts the driver into the state a row starts from, with clean requests.
using Preparation = std::function<void()>;

struct SweepRow {
  std::string name;     // the test's name: method and request
  std::string request;  // the whole envelope
  Preparation prepare;  // the driver's state before the request
};

void Ask(const std::string& call) {
  const RunOutcome outcome = RunClean(Command(call));
  ASSERT_TRUE(outcome.answer.problem.empty()) << call.substr(0, 200);
  ASSERT_EQ(outcome.answer.text.substr(0, 10), ProcessId());
}

// The installed driver with settings that each setting request changes.
void InstalledWithSettings() {
  Driver().Reset();
  ASSERT_EQ(Driver().Install(), vyk::kS_OK);
  Ask(R"({"Method":"EnableBw","Enable":0})");
  Ask(R"({"Method":"SetDebugLevel","Level":1})");
  Ask(R"({"Method":"SetSuper","uSuperIP":9,"uPort":9,"uSuperIP1":9,"uPort1":9,)"
      R"("uSuperIP2":9,"uPort2":9,"bSuperLan":0})");
}

// A stored set other than the one each setting request brings.
void StoredSmallSet() {
  InstalledWithSettings();
  Ask(RulesCall("SetFilterRulesEx", "", 1, 3));
  Ask(RulesCall("AdjustFilterRules", R"("Flags":0,"RuleType":3,)", 1, 3));
}

void StoredSet(const std::string& setCall, const std::string& adjustCall) {
  InstalledWithSettings();
  Ask(setCall);
  Ask(adjustCall);
}

// Bytes that are no packed set, handed back by the driver's reads.
void DriverHandsBackGarbage() {
  StoredSmallSet();
  const simdriver::Bytes garbage(4096, 0xA5);
  Driver().SetReturnedBytes("GetFilterRules", garbage);
  Driver().SetReturnedBytes("GetCachedFilterRules", garbage);
}

std::vector<SweepRow> Rows() {
  std::vector<SweepRow> rows;
  rows.push_back({"GetSvcPID", Command(R"({"Method":"GetSvcPID"})"), StoredSmallSet});
  for (const reliability::OperationFault& fault : reliability::OperationFaults()) {
    // The rule methods have rows of their own below.
    if (fault.call.find("Rules") != std::string::npos) continue;
    const size_t start = fault.call.find(R"("Method":")") + 10;
    const std::string method = fault.call.substr(start, fault.call.find('"', start) - start);
    rows.push_back({method, Command(fault.call), StoredSmallSet});
  }
  // An installed driver for UnInstall and Update, none for Install.
  rows.push_back(
      {"Install_not_installed", Command(R"({"Method":"Install"})"), [] { Driver().Reset(); }});
  rows.push_back({"UnknownMethod", Command(R"({"Method":"NoSuchMethod"})"), StoredSmallSet});
  rows.push_back({"NotJson", "{\"root\":{\"NetFilterCtrl\"", StoredSmallSet});

  const std::string adjustExtra = R"("Flags":0,"RuleType":3,)";
  const std::string readSet = R"({"Method":"GetFilterRulesEx","ModuleID":"fw.module"})";
  const std::string readCache =
      R"({"Method":"GetFilterCachedRules","ModuleID":"fw.module","RuleType":3})";
  rows.push_back(
      {"SetFilterRulesEx_small", Command(RulesCall("SetFilterRulesEx", "", 2)), StoredSmallSet});
  rows.push_back(
      {"SetFilterRulesEx_largest", Command(LargestCall("SetFilterRulesEx", "")), StoredSmallSet});
  rows.push_back({"SetFilterRulesEx_malformed", Command(MalformedRulesCall("SetFilterRulesEx", "")),
                  StoredSmallSet});
  rows.push_back({"AdjustFilterRules_small",
                  Command(RulesCall("AdjustFilterRules", adjustExtra, 2)), StoredSmallSet});
  rows.push_back({"AdjustFilterRules_largest",
                  Command(LargestCall("AdjustFilterRules", adjustExtra)), StoredSmallSet});
  rows.push_back({"AdjustFilterRules_malformed",
                  Command(MalformedRulesCall("AdjustFilterRules", adjustExtra)), StoredSmallSet});
  rows.push_back({"GetFilterRulesEx_small", Command(readSet), StoredSmallSet});
  rows.push_back({"GetFilterRulesEx_largest", Command(readSet), [] {
                    StoredSet(LargestCall("SetFilterRulesEx", ""),
                              RulesCall("AdjustFilterRules", R"("Flags":0,"RuleType":3,)", 1));
                  }});
  rows.push_back({"GetFilterRulesEx_malformed", Command(readSet), DriverHandsBackGarbage});
  rows.push_back({"GetFilterCachedRules_small", Command(readCache), StoredSmallSet});
  rows.push_back({"GetFilterCachedRules_largest", Command(readCache), [] {
                    StoredSet(RulesCall("SetFilterRulesEx", "", 1),
                              LargestCall("AdjustFilterRules", R"("Flags":0,"RuleType":3,)"));
                  }});
  rows.push_back({"GetFilterCachedRules_malformed", Command(readCache), DriverHandsBackGarbage});
  return rows;
}

// What one point may end in, besides the answer of the clean run.
bool IsBareProcessId(const Answer& answer) { return answer.text == ProcessId(); }
bool IsNoAnswer(const Answer& answer) { return answer.frames == 0; }

struct SweepFigures {
  uint64_t points = 0;  // K
  uint64_t swept = 0;   // runs with a failure, both kinds
  uint64_t right = 0, bare = 0, none = 0;
};

class AllocationSweep : public testing::Test {
 public:
  explicit AllocationSweep(SweepRow row) : row_(std::move(row)) {}

  void TestBody() override {
    ASSERT_NO_FATAL_FAILURE(row_.prepare());
    before_ = DriverHolds();
    // The first run makes what the process makes once (the driver object,
    // the loggers' output); the second is the clean answer and count.
    RunClean(row_.request);
    RestoreIfChanged();
    const RunOutcome clean = RunClean(row_.request);
    ASSERT_FALSE(clean.escaped);
    ASSERT_TRUE(clean.answer.problem.empty()) << clean.answer.problem;
    rightAnswer_ = clean.answer.text;
    after_ = DriverHolds();
    RestoreIfChanged();
    ASSERT_EQ(RunClean(row_.request).allocations, clean.allocations) << "not repeatable";
    RestoreIfChanged();

    figures_.points = clean.allocations;
    const uint64_t stride = figures_.points > g_strideAbove ? g_stride : 1;
    const auto started = std::chrono::steady_clock::now();
    for (AllocationFailure failure : {AllocationFailure::kOnly, AllocationFailure::kFromOn}) {
      for (uint64_t n = 1 + g_shard * stride; n <= figures_.points; n += stride * g_shards) {
        SweepPoint({failure, n});
        if (HasFatalFailure() || testing::Test::HasFailure()) return;
      }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_TRUE(test_support::NoLeaksNow());
    std::string which =
        stride == 1 ? "every point" : "every " + std::to_string(stride) + "th point";
    if (g_shards > 1)
      which += " of shard " + std::to_string(g_shard) + "/" + std::to_string(g_shards);
    std::printf(
        "[allocation sweep] %s%s: %llu allocation points, %llu failing runs (%s, alone and "
        "from it on): %llu right answers, %llu bare process ids, %llu without answer; "
        "%.1f s\n",
        row_.name.c_str(), g_shippedLogLevel ? " (log level as shipped)" : "",
        static_cast<unsigned long long>(figures_.points),
        static_cast<unsigned long long>(figures_.swept), which.c_str(),
        static_cast<unsigned long long>(figures_.right),
        static_cast<unsigned long long>(figures_.bare),
        static_cast<unsigned long long>(figures_.none), seconds);
  }

 private:
  void RestoreIfChanged() {
    if (!SameState(DriverHolds(), before_)) row_.prepare();
  }

  void SweepPoint(AllocationPlan plan) {
    SCOPED_TRACE(row_.name + ": allocation " + std::to_string(plan.n) + " failing " +
                 test_support::AllocationFailureName(plan.failure));
    const uint64_t held = test_support::HeldBytes();
    {
      const RunOutcome outcome = RunRequest(row_.request, plan);
      ++figures_.swept;
      ASSERT_FALSE(outcome.escaped) << "an exception left the pipe callback";
      ASSERT_GE(outcome.failed, 1u) << "the point was not reached: the request's "
                                       "allocations differ from run to run";
      const Answer& answer = outcome.answer;
      ASSERT_TRUE(answer.problem.empty())
          << answer.problem << " after " << answer.frames << " frames";
      if (answer.text == rightAnswer_) {
        ++figures_.right;
      } else if (IsBareProcessId(answer)) {
        ++figures_.bare;
      } else if (IsNoAnswer(answer)) {
        ++figures_.none;
      } else {
        FAIL() << "answered " << answer.text << "\ninstead of " << rightAnswer_;
      }
      const simdriver::DriverState state = DriverHolds();
      ASSERT_TRUE(SameState(state, before_) || SameState(state, after_))
          << "the driver holds neither what it held nor what the request makes of it:\n"
          << Describe(state) << "\nbefore: " << Describe(before_)
          << "\nafter: " << Describe(after_);
    }
    // What the driver holds now is counted too: back as it was before, the
    // program holds what it held then.
    RestoreIfChanged();
    if (test_support::HeldBytes() != held) {
      ADD_FAILURE() << "the failing run left " << test_support::HeldBytes() - held
                    << " bytes behind";
      test_support::NoLeaksNow();  // reports where they were allocated
      return;
    }
    const RunOutcome next = RunClean(row_.request);
    ASSERT_EQ(next.answer.text, rightAnswer_) << "the next request is not answered right";
    ASSERT_TRUE(SameState(DriverHolds(), after_));
    RestoreIfChanged();
  }

  SweepRow row_;
  simdriver::DriverState before_;
  simdriver::DriverState after_;
  std::string rightAnswer_;
  SweepFigures figures_;
};

bool ReadNumber(const char* argument, const char* prefix, uint64_t* value) {
  const size_t length = std::strlen(prefix);
  if (std::strncmp(argument, prefix, length) != 0) return false;
  *value = std::strtoull(argument + length, nullptr, 10);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  test_support::FakeBaseOptions options;
  options.keepMessages = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--shipped-log-level") == 0) {
      options.logConfig = std::nullopt;
      g_shippedLogLevel = true;
    } else if (std::strncmp(argv[i], "--shard=", 8) == 0) {
      char* end = nullptr;
      g_shard = std::strtoull(argv[i] + 8, &end, 10);
      g_shards = *end == '/' ? std::strtoull(end + 1, nullptr, 10) : 0;
      if (g_shards == 0 || g_shard >= g_shards) {
        std::fprintf(stderr, "--shard=I/N with I below N\n");
        return 2;
      }
    } else if (!ReadNumber(argv[i], "--stride=", &g_stride) &&
               !ReadNumber(argv[i], "--stride-above=", &g_strideAbove)) {
      std::fprintf(stderr, "unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  test_support::InstallFakeBaseLibrary(options);
  if (g_stride == 0) g_stride = 1;
  reliability::RegisteredDriver();
  // The loggers are made at their first message, for good: a request that
  // fails makes the error logger before any sweep counts what a run leaves.
  RunClean(Command(R"({"Method":"NoSuchMethod"})"));
  for (SweepRow& row : Rows()) {
    const std::string name = row.name;
    testing::RegisterTest("AllocationSweep", name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                          [row]() -> testing::Test* { return new AllocationSweep(row); });
  }
  return RUN_ALL_TESTS();
}
