// The real host attacked over its pipe as a careless or hostile local
// program would: idle connections held, requests abandoned, many large
// requests at once, messages of the size bound, a flooded log, a squatter on
// the pipe name and a fatal error. Throughout each, a normal client's
// "GetSvcPID" is answered; afterwards the host serves on with its threads
// and memory back near where they were. Each prints one line of figures.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "standins/vykbase/pipe_wire.h"
#include "tests/attack_wine/host_watch.h"
#include "tests/reliability_wine/service_host.h"
#include "tests/rules_support/largest_rules.h"
#include "tests/support/child_process.h"
#include "tests/support/log_lines.h"
#include "tests/support/process_handles.h"
#include "tests/support/process_threads.h"

namespace {

using wine_test::Command;
using wine_test::Connection;
using wine_test::NextRequestId;
using wine_test::ProcessIdDigits;
using wine_test::ServiceHost;

// Joins the method and the rules into one object by dropping the opening brace of rulesJson:
// {"Version":2} becomes {"Method":"...","ModuleID":"fw.module","Version":2}. The text must
// therefore start with its brace and hold at least one field, or a comma would be left dangling.
std::string RulesCall(const char* method, const std::string& rulesJson) {
  return std::string(R"({"Method":")") + method + R"(","ModuleID":"fw.module",)" +
         rulesJson.substr(1);
}

const char kGetRules[] = R"({"Method":"GetFilterRulesEx","ModuleID":"fw.module"})";
const char kSetSuper[] = R"({"Method":"SetSuper","uSuperIP":1,"uPort":2,"uSuperIP1":3,"uPort1":4,)"
                         R"("uSuperIP2":5,"uPort2":6,"bSuperLan":1})";

// One request on a connection of its own; the answer, or empty with *error.
std::string Ask(const std::string& call, std::string* error, uint32_t timeoutMs = 120000) {
  Connection connection(60000);
  const std::string id = NextRequestId("ask");
  std::string answer;
  if (!connection.valid()) {
    *error = "no connection";
  } else if (!connection.Send(id, Command(call))) {
    *error = "not sent";
  } else if (!connection.ReceiveAnswer(id, &answer, error, timeoutMs)) {
    // Whatever a failed receive left in the string is dropped, so a caller can take a non-empty
    // result for a complete answer.
    answer.clear();
  }
  return answer;
}

// A whole request message (code first) built once and written by many
// clients at once, so that the test holds one copy of a large request.
struct SharedRequest {
  // Clients that write the same request also share this id, and each waits for it on its own
  // connection.
  std::string requestId;
  std::string wire;
  SharedRequest(const std::string& id, const std::string& json) : requestId(id) {
    // Makes room for the code at the front; the id, the JSON and a closing null then follow with
    // no separator between them.
    wire.resize(pipe_wire::kCodeSize);
    pipe_wire::StoreCode(65537, reinterpret_cast<unsigned char*>(wire.data()));
    wire += id;
    wire += json;
    wire.push_back('\0');
  }
  // Const, with an event and an OVERLAPPED of its own for each call, so that many threads can
  // write the one buffer at the same time. Both must live until the write has ended, which is why
  // the result is awaited here and not by the caller.
  bool WriteTo(HANDLE pipe) const {
    platform::KernelHandle done = platform::NewEvent();
    OVERLAPPED overlapped = {};
    overlapped.hEvent = done.get();
    DWORD written = 0;
    const BOOL started =
        WriteFile(pipe, wire.data(), static_cast<DWORD>(wire.size()), nullptr, &overlapped);
    // A write that ends early counts as a failure too, since the host would then hold only part of
    // the message.
    return pipe_wire::FinishOverlapped(pipe, overlapped, started, nullptr, 300000, &written) == 0 &&
           written == wire.size();
  }
};

// Counts matching lines, not matches: a line that holds the text twice adds one.
size_t CountInFile(const std::wstring& file, const std::string& text) {
  return test_support::CountLines(test_support::ReadLogFile(file),
                                  test_support::LogMatch::LineContaining(text));
}

// attack_client.exe (beside the test) running one mode in a process of
// its own, from construction until Finish, which returns its line of
// figures.
class Attacker {
 public:
  explicit Attacker(const std::wstring& arguments)
      : thread_([this, arguments] {
          run_ =
              test_host::RunProgram(wine_test::ProgramFolder() + L"\\attack_client.exe", arguments);
        }) {}
  ~Attacker() {
    if (thread_.joinable()) thread_.join();
  }
  std::string Finish() {
    thread_.join();
    test_host::CheckForCrashReport(run_.output, "attack_client.exe");
    EXPECT_EQ(run_.exitCode, 0u) << run_.output;
    std::string line = run_.output;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return "(" + line + ")";
  }

 private:
  test_host::ClientRun run_{};
  std::thread thread_;
};

// A normal client's largest set (to "fw.module", whose rules it replaces by
// the same) and small read (an empty module's rules), timed.
struct NormalClient {
  bool setAnswered = false, readAnswered = false;
  ULONGLONG setMs = 0, readMs = 0;
  std::string Describe() const {
    return "a normal client's largest set took " + std::to_string(setMs) + " ms" +
           (setAnswered ? "" : " (NOT ANSWERED)") + ", its small read " + std::to_string(readMs) +
           " ms" + (readAnswered ? "" : " (NOT ANSWERED)");
  }
};

NormalClient MeasureNormalClient(const std::string& setCall) {
  NormalClient normal;
  std::string error;
  ULONGLONG start = GetTickCount64();
  const std::string set = Ask(setCall, &error);
  normal.setMs = GetTickCount64() - start;
  normal.setAnswered = set.size() == 10;
  start = GetTickCount64();
  const std::string read = Ask(R"({"Method":"GetFilterRulesEx","ModuleID":"arp.module"})", &error);
  normal.readMs = GetTickCount64() - start;
  normal.readAnswered = read.find(R"("Rules":[])") != std::string::npos;
  return normal;
}

class AttackTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Rule JSON with domains and paths needs the base library's converter.
    LoadLibraryW((wine_test::ProgramFolder() + L"\\VykBase.dll").c_str());
  }

  void StartHost(const wchar_t* name, const std::string& dslog = {},
                 const std::vector<std::wstring>& environment = {}) {
    work_ = wine_test::FreshFolder(name, wine_test::MemoryFolderParent());
    if (!dslog.empty())
      std::ofstream(std::filesystem::path(work_ + L"\\dslog.dat"), std::ios::binary) << dslog;
    host_ = std::make_unique<ServiceHost>(wine_test::ProgramFolder(), work_, std::wstring(),
                                          environment);
    ASSERT_TRUE(host_->started());
  }
  HANDLE Process() const {
    return OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, host_->processId());
  }
  void Begin(const char* name) {
    process_ = platform::KernelHandle(Process());
    figures_ = {};
    figures_.name = name;
    Sleep(200);
    figures_.baseMemory = attack::MemoryBytes(process_.get());
    figures_.baseThreads = test_support::ProcessThreadCount(host_->processId());
    figures_.baseHandles = test_support::ProcessHandleCount(host_->processId());
    ASSERT_NE(figures_.baseHandles, SIZE_MAX) << "the system's handle table cannot be read";
    prober_ = std::make_unique<attack::Prober>(process_.get(), host_->processId());
  }
  // Threads, handles and memory are back within the margins of the baseline
  // afterwards.
  void End(const std::string& what) {
    prober_->Stop();
    figures_.what = what;
    figures_.worstMs = prober_->worstMs();
    figures_.asked = prober_->asked();
    figures_.unanswered = prober_->unanswered();
    figures_.peakMemory = std::max(prober_->peakMemory(), attack::MemoryBytes(process_.get()));
    figures_.peakThreads =
        std::max(prober_->peakThreads(), test_support::ProcessThreadCount(host_->processId()));
    figures_.peakHandles =
        std::max(prober_->peakHandles(), test_support::ProcessHandleCount(host_->processId()));
    attack::AwaitBaseline(process_.get(), host_->processId(), &figures_);
    figures_.Print();
    EXPECT_TRUE(host_->Running());
    EXPECT_EQ(figures_.unanswered, 0) << "GetSvcPID went unanswered during " << figures_.name;
    EXPECT_LE(figures_.finalThreads, figures_.baseThreads + attack::kThreadMargin);
    EXPECT_LE(figures_.finalMemory, figures_.baseMemory + attack::kMemoryMargin);
    EXPECT_LE(figures_.finalHandles, figures_.baseHandles + attack::kHandleMargin);
    std::string error;
    EXPECT_EQ(Ask(R"({"Method":"GetSvcPID"})", &error), ProcessIdDigits(host_->processId()))
        << error;
  }

  std::wstring work_;
  std::unique_ptr<ServiceHost> host_;
  // Declared before prober_, which borrows the handle: members are destroyed in reverse order, so
  // the probing thread is joined before the handle closes.
  platform::KernelHandle process_;
  std::unique_ptr<attack::Prober> prober_;
  attack::Figures figures_;
};

// One attacking process holds as many keep-alive connections as it can:
// it gets its share of the instances and the prober connects and is
// answered throughout. (The threads that its bursts of keep-alives wake
// stay within the pool's bound and end after their idle seconds.)
TEST_F(AttackTest, AThousandKeepAliveConnectionsOfOneProcessLeaveOthersServed) {
  StartHost(L"attack_idle");
  const std::string setCall = RulesCall("SetFilterRulesEx", LargestRuleSetJson());
  std::string error;
  // Once before the baseline: what the first large request leaves resident
  // is not the attack's.
  ASSERT_EQ(Ask(setCall, &error), ProcessIdDigits(host_->processId())) << error;
  Begin("keep-alive connections of one process");
  Attacker hog(L"hold 1024 2000 14");
  Sleep(6000);  // the hog holds its share meanwhile, the prober asks
  const size_t threadsHolding = test_support::ProcessThreadCount(host_->processId());
  const NormalClient normal = MeasureNormalClient(setCall);
  const std::string hogFigures = hog.Finish();
  End("a process asking for 1024 keep-alive connections " + hogFigures +
      " (host threads while held: " + std::to_string(threadsHolding) + "); " + normal.Describe());
  EXPECT_NE(hogFigures.find("held 48 most at once"), std::string::npos) << hogFigures;
  EXPECT_TRUE(normal.setAnswered && normal.readAnswered);
}

// Another process tries to add 64 instances of the name beside the host:
// the host holds every instance of the name's fixed count, so it gets none,
// and every normal client is answered by the host, none reaching the rogue.
TEST_F(AttackTest, InstancesAddedByAnotherProcessAreRefusedAndClientsAreServed) {
  StartHost(L"attack_instances");
  Begin("instances added by another process");
  Attacker rogue(L"instances 64 12");
  Sleep(2000);  // its instances made, where it can make any
  constexpr int kPids = 20, kSets = 8;
  const std::string pid = ProcessIdDigits(host_->processId());
  const std::string smallSet =
      RulesCall("SetFilterRulesEx", R"({"Version":2,"Rules":[]})");
  int answered = 0;
  ULONGLONG worstMs = 0;
  for (int i = 0; i < kPids + kSets; ++i) {
    std::string error;
    const ULONGLONG start = GetTickCount64();
    const std::string answer =
        Ask(i < kPids ? std::string(R"({"Method":"GetSvcPID"})") : smallSet, &error, 10000);
    worstMs = std::max(worstMs, GetTickCount64() - start);
    if (answer == pid) {
      ++answered;
    } else {
      ADD_FAILURE() << "request " << i << " answered \"" << answer << "\" (" << error << ")";
    }
  }
  const std::string rogueFigures = rogue.Finish();
  End("a process adding 64 instances of the name " + rogueFigures + "; " +
      std::to_string(answered) + " of " + std::to_string(kPids + kSets) + " requests (" +
      std::to_string(kPids) + " GetSvcPID, " + std::to_string(kSets) +
      " small sets) answered by the host, the slowest in " + std::to_string(worstMs) + " ms");
  EXPECT_NE(rogueFigures.find("made 0 of 64 instances"), std::string::npos) << rogueFigures;
  EXPECT_NE(rogueFigures.find("reached by 0 clients"), std::string::npos) << rogueFigures;
}

TEST_F(AttackTest, ThreeThousandAbandonedRequestsLeaveTheHostServing) {
  StartHost(L"attack_abandon");
  std::string error;
  const std::string rules = RuleSetJson(MakeSampleRuleSet(32, 32));
  ASSERT_EQ(Ask(RulesCall("SetFilterRulesEx", rules), &error), ProcessIdDigits(host_->processId()))
      << error;
  const std::string reference = Ask(kGetRules, &error);
  ASSERT_GT(reference.size(), 10u) << error;
  Begin("abandoned requests");
  Attacker abandoner(L"abandon 8 375");
  Sleep(2000);
  const NormalClient normal = MeasureNormalClient(RulesCall("SetFilterRulesEx", rules));
  const std::string figures = abandoner.Finish();
  End("GetFilterRulesEx of 32 x 32 and SetSuper abandoned by another process " + figures + "; " +
      normal.Describe() + " (a set of 32 x 32)");
  EXPECT_TRUE(normal.setAnswered && normal.readAnswered);
  // Its connections beyond its share were refused: most requests went.
  EXPECT_NE(figures.find(" requests abandoned)"), std::string::npos) << figures;
  EXPECT_EQ(Ask(kGetRules, &error), reference) << error;
}

// Writes of the size bound cancelled soon after they began, their
// connections held open: what the host set aside for them comes back at
// once, and a normal client's largest set goes through meanwhile.
TEST_F(AttackTest, CancelledWritesOfTheSizeBoundDoNotHoldUpALargestSet) {
  StartHost(L"attack_cancel");
  const std::string setCall = RulesCall("SetFilterRulesEx", LargestRuleSetJson());
  Begin("cancelled writes of the size bound");
  Attacker canceller(L"cancel 4 " + std::to_wstring(pipe_wire::kMaxMessageSize) + L" 20");
  Sleep(3000);  // the four writes begun and cancelled
  const NormalClient normal = MeasureNormalClient(setCall);
  const std::string figures = canceller.Finish();
  End("4 writes of " + std::to_string(pipe_wire::kMaxMessageSize) +
      " bytes cancelled by another process " + figures + "; " + normal.Describe());
  EXPECT_TRUE(normal.setAnswered && normal.readAnswered);
  // Not held until a limit of the pipe (10 s for a message, 60 s idle).
  EXPECT_LT(normal.setMs, 10000u);
}

// Another process writes 16 messages of the size bound at once: it holds
// its share of the pipe manager's message budget only (one such message at
// a time), so a normal client's largest set is read and answered at once
// instead of waiting behind three of them.
TEST_F(AttackTest, SixteenMessagesOfTheSizeBoundFromAnotherProcessDoNotHoldUpALargestSet) {
  StartHost(L"attack_large");
  std::string error;
  const std::string setCall = RulesCall("SetFilterRulesEx", LargestRuleSetJson());
  ASSERT_EQ(Ask(setCall, &error), ProcessIdDigits(host_->processId())) << error;
  Begin("messages of the size bound of another process");
  Attacker writer(L"large 16 " + std::to_wstring(pipe_wire::kMaxMessageSize) + L" 40");
  Sleep(3000);  // its first messages being read
  const NormalClient normal = MeasureNormalClient(setCall);
  const std::string figures = writer.Finish();
  End("16 messages of " + std::to_string(pipe_wire::kMaxMessageSize) +
      " bytes at once from another process " + figures + "; " + normal.Describe());
  EXPECT_TRUE(normal.setAnswered && normal.readAnswered);
  EXPECT_LT(normal.setMs, 10000u);
  EXPECT_LE(figures_.peakMemory, attack::kPeakMemoryBound);
  EXPECT_GE(CountInFile(host_->logFile(), "message budget refused to client process "), 1u);
  EXPECT_EQ(CountInFile(host_->logFile(), "message budget refused to client process " +
                                              std::to_string(GetCurrentProcessId()) + ":"),
            0u);
}

// Another process asks for the largest set on 40 connections and reads
// none of the answers: it holds its share of the service's memory only, so a
// normal client's largest set and small read are taken meanwhile, and the
// refusals of its reads name its process in the log.
TEST_F(AttackTest, FortyUnreadLargestReadsOfOneProcessLeaveOthersTheirMemory) {
  StartHost(L"attack_unread");
  std::string error;
  const std::string setCall = RulesCall("SetFilterRulesEx", LargestRuleSetJson());
  ASSERT_EQ(Ask(setCall, &error), ProcessIdDigits(host_->processId())) << error;
  Begin("unread largest reads");
  Attacker reader(L"unread 40 25");
  Sleep(5000);  // its reads have taken what its share allows
  const NormalClient normal = MeasureNormalClient(setCall);
  const std::string figures = reader.Finish();
  End("40 reads of the largest set never read by another process " + figures + "; " +
      normal.Describe());
  EXPECT_TRUE(normal.setAnswered);
  EXPECT_TRUE(normal.readAnswered);
  EXPECT_GE(CountInFile(host_->logFile(), "memory refused to client process"), 1u);
  EXPECT_EQ(CountInFile(host_->logFile(), "memory refused to client process " +
                                              std::to_string(GetCurrentProcessId()) + ":"),
            0u);
}

// Reads of the largest set by many clients at once: each answer is the
// whole set, or the bare process id of a read refused for lack of room, with
// the reason in the log.
struct ReadOutcome {
  // Atomic because the reader threads add to them at the same time.
  std::atomic<int> whole{0}, refused{0}, wrong{0};
};

void ReadLargest(const std::string& reference, DWORD processId, ReadOutcome* outcome) {
  std::string error;
  const std::string answer = Ask(kGetRules, &error, 300000);
  // The full comparison comes first, and a bare process id is the only other answer accepted. A
  // set that was cut short matches neither and is counted as wrong.
  if (answer == reference) {
    ++outcome->whole;
  } else if (answer == ProcessIdDigits(processId)) {
    ++outcome->refused;
  } else {
    // A read without an answer ends here as well: Ask then returns an empty string, and the error
    // text says what happened.
    ++outcome->wrong;
    std::fprintf(stderr, "read answered %zu bytes (%s)\n", answer.size(), error.c_str());
  }
}

TEST_F(AttackTest, EightyConcurrentReadsOfTheLargestSetAreAnsweredWholeOrRefusedCleanly) {
  // The readers, as many client processes, run in this one.
  StartHost(L"attack_reads", {}, wine_test::OneProcessStandsForMany());
  std::string error;
  ASSERT_EQ(Ask(RulesCall("SetFilterRulesEx", LargestRuleSetJson()), &error),
            ProcessIdDigits(host_->processId()))
      << error;
  const std::string reference = Ask(kGetRules, &error);
  ASSERT_GT(reference.size(), 1000000u) << error;
  Begin("concurrent largest reads");
  constexpr int kReaders = 80;
  ReadOutcome outcome;
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&] { ReadLargest(reference, host_->processId(), &outcome); });
  }
  for (std::thread& reader : readers) reader.join();
  End(std::to_string(kReaders) + " reads of the largest set at once (answer " +
      std::to_string(reference.size()) + " bytes): " + std::to_string(outcome.whole.load()) +
      " whole, " + std::to_string(outcome.refused.load()) + " refused");
  EXPECT_EQ(outcome.wrong.load(), 0);
  EXPECT_EQ(outcome.whole.load() + outcome.refused.load(), kReaders);
  EXPECT_GE(CountInFile(host_->logFile(), "memory budget of") +
                CountInFile(host_->logFile(), "no memory for a buffer"),
            static_cast<size_t>(outcome.refused.load()));
}

TEST_F(AttackTest, ThirtyTwoReadsAndThirtyTwoSetsOfTheLargestSetAtOnce) {
  StartHost(L"attack_reads_sets", {}, wine_test::OneProcessStandsForMany());
  std::string error;
  const std::string setCall = RulesCall("SetFilterRulesEx", LargestRuleSetJson());
  ASSERT_EQ(Ask(setCall, &error), ProcessIdDigits(host_->processId())) << error;
  const std::string reference = Ask(kGetRules, &error);
  ASSERT_GT(reference.size(), 1000000u) << error;
  const SharedRequest set(NextRequestId("set"), Command(setCall));
  Begin("concurrent largest reads and sets");
  constexpr int kEach = 32;
  ReadOutcome reads;
  std::atomic<int> setsAnswered{0}, setsWrong{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kEach; ++i) {
    clients.emplace_back([&] { ReadLargest(reference, host_->processId(), &reads); });
    clients.emplace_back([&] {
      Connection connection(60000);
      std::string answer, failure;
      if (connection.valid() && set.WriteTo(connection.handle()) &&
          connection.ReceiveAnswer(set.requestId, &answer, &failure, 300000) &&
          answer == ProcessIdDigits(host_->processId())) {
        ++setsAnswered;
      } else {
        ++setsWrong;
        std::fprintf(stderr, "set answered %zu bytes (%s)\n", answer.size(), failure.c_str());
      }
    });
  }
  for (std::thread& client : clients) client.join();
  End(std::to_string(kEach) + " reads and " + std::to_string(kEach) +
      " sets of the largest set at once (request " + std::to_string(set.wire.size()) +
      " bytes): reads " + std::to_string(reads.whole.load()) + " whole, " +
      std::to_string(reads.refused.load()) + " refused; sets " +
      std::to_string(setsAnswered.load()) + " answered");
  EXPECT_EQ(reads.wrong.load(), 0);
  EXPECT_EQ(reads.whole.load() + reads.refused.load(), kEach);
  EXPECT_EQ(setsAnswered.load(), kEach);
  EXPECT_EQ(setsWrong.load(), 0);
  // Every set carried the same rules: they are there, whole.
  EXPECT_EQ(Ask(kGetRules, &error), reference) << error;
}

// 120 reads of the largest set at once from three other processes, 40
// each, so that their shares together pin most of the service's budget: the
// host's memory stays under its bound, every read is answered with the set
// or refused cleanly, and a normal client's largest set and small read are
// taken meanwhile.
TEST_F(AttackTest, AHundredAndTwentyConcurrentLargestReadsStayUnderTheMemoryBound) {
  StartHost(L"attack_reads_bound");
  std::string error;
  const std::string setCall = RulesCall("SetFilterRulesEx", LargestRuleSetJson());
  ASSERT_EQ(Ask(setCall, &error), ProcessIdDigits(host_->processId())) << error;
  Begin("120 concurrent largest reads");
  std::vector<std::unique_ptr<Attacker>> readers;
  for (int i = 0; i < 3; ++i) readers.push_back(std::make_unique<Attacker>(L"read 40"));
  Sleep(3000);  // their reads under way
  const NormalClient normal = MeasureNormalClient(setCall);
  std::string figures;
  for (auto& reader : readers) {
    const std::string line = reader->Finish();
    EXPECT_NE(line.find(" 0 neither"), std::string::npos) << line;
    figures += (figures.empty() ? "" : " ") + line;
  }
  End("3 processes each reading the largest set 40 times at once " + figures + "; " +
      normal.Describe());
  EXPECT_TRUE(normal.setAnswered && normal.readAnswered);
  EXPECT_LE(figures_.peakMemory, attack::kPeakMemoryBound);
}

// The storm: at once another process holding 128 connections that ask
// once in 50 s, one abandoning requests, one reading 8 answers a frame a
// second, one leaving 40 largest reads unread and one cancelling 4 writes
// of the size bound, while three more processes read the largest set 40
// times at once each: every read is answered (with the set, or refused for
// memory), the
// host's memory stays under its bound, and a normal client's largest set and
// small read are taken afterwards while the storm goes on.
TEST_F(AttackTest, TheStormOfEveryAttackAtOnceLeavesNormalClientsServed) {
  StartHost(L"attack_storm");
  std::string error;
  const std::string setCall = RulesCall("SetFilterRulesEx", LargestRuleSetJson());
  ASSERT_EQ(Ask(setCall, &error), ProcessIdDigits(host_->processId())) << error;
  const std::string reference = Ask(kGetRules, &error);
  ASSERT_GT(reference.size(), 1000000u) << error;
  Begin("the storm");
  std::vector<std::unique_ptr<Attacker>> storm;
  storm.push_back(std::make_unique<Attacker>(L"hold 128 50000 75"));
  storm.push_back(std::make_unique<Attacker>(L"abandon 4 150"));
  storm.push_back(std::make_unique<Attacker>(L"slow 8 75"));
  storm.push_back(std::make_unique<Attacker>(L"unread 40 60"));
  storm.push_back(std::make_unique<Attacker>(L"cancel 4 " +
                                             std::to_wstring(pipe_wire::kMaxMessageSize) + L" 60"));
  Sleep(3000);  // every attacker at work
  // The reads come from processes of their own, each within its share of
  // the instances.
  constexpr int kReaders = 120;
  const ULONGLONG readsStart = GetTickCount64();
  std::vector<std::unique_ptr<Attacker>> readers;
  for (int i = 0; i < 3; ++i) readers.push_back(std::make_unique<Attacker>(L"read 40"));
  std::string readFigures;
  int whole = 0;
  for (auto& reader : readers) {
    const std::string line = reader->Finish();
    EXPECT_NE(line.find(" 0 neither"), std::string::npos) << line;
    whole += std::atoi(line.c_str() + 1);  // "(N read whole, ..."
    readFigures += (readFigures.empty() ? "" : " ") + line;
  }
  const ULONGLONG readsMs = GetTickCount64() - readsStart;
  const NormalClient normal = MeasureNormalClient(setCall);
  std::string figures;
  for (auto& attacker : storm) figures += (figures.empty() ? "" : " ") + attacker->Finish();
  End("idle, abandoning, slow, unread and cancelling clients of 5 processes " + figures + "; " +
      std::to_string(kReaders) + " largest reads at once from 3 processes took " +
      std::to_string(readsMs) + " ms " + readFigures + "; " + normal.Describe());
  EXPECT_GT(whole, 0);
  EXPECT_TRUE(normal.setAnswered && normal.readAnswered);
  EXPECT_LE(figures_.peakMemory, attack::kPeakMemoryBound);
}

TEST_F(AttackTest, SixteenMessagesOfTheSizeBoundAtOnceAreAnsweredOrRefusedCleanly) {
  StartHost(L"attack_bound");
  const std::string head =
      R"({"root":{"NetFilterCtrl":{"Version":2,"Call":{"Method":"GetSvcPID","Pad":")";
  const std::string tail = R"("}}}})";
  const size_t padding =
      pipe_wire::kMaxMessageSize - pipe_wire::kCodeSize - 38 - head.size() - tail.size() - 1;
  const SharedRequest bound(NextRequestId("bound"), head + std::string(padding, 'p') + tail);
  ASSERT_EQ(bound.wire.size(), pipe_wire::kMaxMessageSize);
  Begin("messages of the size bound");
  constexpr int kClients = 16;
  std::atomic<int> answered{0}, refused{0}, wrong{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&] {
      Connection connection(60000);
      std::string answer, error;
      const bool sent = connection.valid() && bound.WriteTo(connection.handle());
      const bool got = sent && connection.ReceiveAnswer(bound.requestId, &answer, &error, 300000);
      if (got && answer == ProcessIdDigits(host_->processId())) {
        ++answered;
      } else if (!got && (error == "no answer" || !sent)) {
        ++refused;  // disconnected by the host, with the reason on its stderr
      } else {
        ++wrong;
      }
    });
  }
  for (std::thread& client : clients) client.join();
  End(std::to_string(kClients) + " messages of " + std::to_string(bound.wire.size()) +
      " bytes at once: " + std::to_string(answered.load()) + " answered, " +
      std::to_string(refused.load()) + " refused");
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(answered.load() + refused.load(), kClients);
  // This process's messages were read one at a time, within its share of
  // the pipe manager's message budget, and the log says so.
  EXPECT_GE(CountInFile(host_->logFile(), " 35 [module.base] pipe "), 1u);
  EXPECT_GE(CountInFile(host_->logFile(), "message budget refused to client process " +
                                              std::to_string(GetCurrentProcessId()) + ":"),
            1u);
}

// Output of vykctl.exe COMMAND, stdout and stderr together.
std::string RunVykctl(const std::string& command) {
  // A fresh folder for each call, so that output of an earlier run cannot be read as this one's.
  const std::wstring out = wine_test::FreshFolder(L"vykctl_out") + L"\\out.txt";
  // The child can write to the file only if the handle is inheritable, set here, and
  // CreateProcessW is told to pass handles on, the TRUE among its arguments.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE file =
      CreateFileW(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = startup.hStdError = file;
  PROCESS_INFORMATION info = {};
  // The path is quoted because the folder may contain spaces. The command is widened char by char,
  // which suits ASCII only. CreateProcessW may write into its command line, so it gets the
  // string's own buffer and not a literal.
  std::wstring line = L"\"" + wine_test::ProgramFolder() + L"\\vykctl.exe\" " +
                      std::wstring(command.begin(), command.end());
  // If the program cannot be started the file stays empty, and so does the result, which fails the
  // caller's search for its text.
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                     &info)) {
    WaitForSingleObject(info.hProcess, 60000);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }
  CloseHandle(file);
  std::ifstream in(std::filesystem::path(out), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A request id of the maker's form, so that the log tags the lines with it.
std::string TaggedRequestId(uint32_t n) {
  char id[40];
  std::snprintf(id, sizeof id, "{%08X-F100-4D00-8000-%012X}", n, n);
  return id;
}

// A failed update, then a flood of requests logged at trace level, some ten
// times what the log's files hold: the trace lines take the log's allowance
// for lines below the failure level and are counted beyond it, so the files
// stay within their limit and the update's failure lines stay in them.
TEST_F(AttackTest, ALogFloodedAtTraceLevelStaysWithinItsLimitAndKeepsTheFailuresBeforeIt) {
  constexpr size_t kLimit = 256 * 1024;
  StartHost(L"attack_log",
            "log_level=25\nlog_file_max_bytes=" + std::to_string(kLimit) + "\nlog_file_keep=2\n");
  const std::string updateId = TaggedRequestId(0xE1);
  {
    Connection connection(30000);
    std::string answer, error;
    ASSERT_TRUE(connection.Send(
        updateId, Command(RulesCall("SetFilterRulesEx", R"({"Version":2,"Rules":7})"))));
    ASSERT_TRUE(connection.ReceiveAnswer(updateId, &answer, &error)) << error;
  }
  Begin("log flood at trace level");
  constexpr int kClients = 4;
  constexpr int kEach = 1000;
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&] {
      Connection connection(30000);
      for (int i = 0; i < kEach; ++i) {
        const std::string id = NextRequestId("flood");
        std::string answer, error;
        if (!connection.Send(id, Command(R"({"Method":"GetSvcPID","Pad":")" +
                                         std::string(600, 'p') + R"("})")) ||
            !connection.ReceiveAnswer(id, &answer, &error)) {
          return;
        }
      }
    });
  }
  for (std::thread& client : clients) client.join();
  End(std::to_string(kClients * kEach) + " requests logged at trace level");
  EXPECT_EQ(host_->Stop(), 0u);
  uint64_t total = 0;
  std::vector<test_support::LogLine> lines;
  const std::wstring log = host_->logFile();
  for (const std::wstring& file : {log + L".2", log + L".1", log}) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data)) continue;
    EXPECT_LE(data.nFileSizeLow, kLimit);
    total += data.nFileSizeLow;
    std::vector<test_support::LogLine> part;
    if (test_support::ReadLogFile(file, &part)) lines.insert(lines.end(), part.begin(), part.end());
  }
  EXPECT_EQ(GetFileAttributesW((log + L".3").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(test_support::HasLine(
      lines, test_support::LogMatch::LineContaining("dispatch command " + updateId + " error")))
      << "the failed update's lines rolled away";
  uint64_t counted = 0, countedBytes = 0;
  for (const test_support::LogLine& line : lines) {
    const size_t words = line.message.find(" lines of level ");
    if (words == std::string::npos ||
        line.message.find(" beyond the log's allowance") == std::string::npos) {
      continue;
    }
    counted += std::stoull(line.message);
    countedBytes += std::stoull(line.message.substr(line.message.find('(') + 1));
  }
  EXPECT_GT(countedBytes, 3 * kLimit) << "the flood is far larger than the log's files";
  std::printf(
      "[attack] trace flood: %d requests at trace level; the log's 3 files hold %llu bytes, "
      "limit %zu each; %llu trace lines (%llu bytes) counted, not written; the failed update's "
      "lines kept\n",
      kClients * kEach, static_cast<unsigned long long>(total), kLimit,
      static_cast<unsigned long long>(counted), static_cast<unsigned long long>(countedBytes));
}

// Failure lines of a failed update, then a flood of failing requests some
// 25 times what the rotated log holds: the update's lines are still there
// (vykctl log finds them), the flood's first lines are written whole and the
// rest counted, in one line written as the host ends.
TEST_F(AttackTest, AFloodOfFailingRequestsLeavesTheFailuresBeforeItInTheLog) {
  constexpr uint64_t kLimit = 64 * 1024;
  StartHost(L"attack_log_evidence",
            "log_file_max_bytes=" + std::to_string(kLimit) + "\nlog_file_keep=1\n");
  const std::string updateId = TaggedRequestId(0xE0);
  {
    Connection connection(30000);
    std::string answer, error;
    ASSERT_TRUE(connection.Send(
        updateId, Command(RulesCall("SetFilterRulesEx", R"({"Version":2,"Rules":7})"))));
    ASSERT_TRUE(connection.ReceiveAnswer(updateId, &answer, &error)) << error;
  }
  Begin("failing request flood");
  constexpr int kClients = 8;
  constexpr int kEach = 2500;
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      Connection connection(30000);
      for (int i = 0; i < kEach; ++i) {
        const std::string id = TaggedRequestId(0x1000 + c * kEach + i);
        std::string answer, error;
        if (!connection.Send(id, Command(R"({"Method":"NoSuchMethod"})")) ||
            !connection.ReceiveAnswer(id, &answer, &error)) {
          return;
        }
        ++answered;
      }
    });
  }
  for (std::thread& client : clients) client.join();
  ASSERT_EQ(answered.load(), kClients * kEach);
  const std::wstring log = host_->logFile();
  const std::string logPath(log.begin(), log.end());
  const std::string shown = RunVykctl("log " + updateId + " --log-file " + logPath);
  EXPECT_NE(shown.find(" " + updateId + " 35 [module.vyknfdrvctrlsrv] "), std::string::npos)
      << shown;
  EXPECT_NE(shown.find("dispatch command " + updateId + " error"), std::string::npos) << shown;
  End(std::to_string(kClients * kEach) + " failing requests");
  EXPECT_EQ(host_->Stop(), 0u);

  std::vector<test_support::LogLine> lines;
  uint64_t bytes = 0;
  for (const std::wstring& file : {log + L".1", log}) {
    std::vector<test_support::LogLine> part;
    if (!test_support::ReadLogFile(file, &part)) continue;
    lines.insert(lines.end(), part.begin(), part.end());
    bytes += std::filesystem::file_size(std::filesystem::path(file));
  }
  const bool kept = test_support::HasLine(
      lines, test_support::LogMatch::LineContaining("dispatch command " + updateId + " error"));
  EXPECT_TRUE(kept) << "the failed update's lines rolled away";
  // Every failing request is in the log, whole or counted.
  size_t whole = 0;
  uint64_t wholeBytes = 0;
  uint64_t counted = 0;
  for (const test_support::LogLine& line : lines) {
    if (line.level != 35) continue;
    if (line.message.find(" more lines like \"") != std::string::npos) {
      EXPECT_NE(line.message.find("dispatch command {"), std::string::npos) << line.whole;
      counted += std::stoull(line.message);
    } else if (line.message.find("dispatch command {") != std::string::npos &&
               line.message.find(updateId) == std::string::npos) {
      ++whole;
      wholeBytes += line.whole.size() + 1;
    }
  }
  EXPECT_EQ(whole + counted, static_cast<uint64_t>(kClients * kEach));
  EXPECT_GT(counted, 0u);
  ASSERT_GT(whole, 0u);
  // What the flood's lines would have taken, had each been written whole.
  const uint64_t floodBytes = wholeBytes / whole * (kClients * kEach);
  std::printf(
      "[attack] log evidence: %d failing requests (about %llu bytes of lines), %zu written "
      "whole, %llu counted; the log holds %llu bytes, rotation %llu x 2; the failed update's "
      "lines %s\n",
      kClients * kEach, static_cast<unsigned long long>(floodBytes), whole,
      static_cast<unsigned long long>(counted), static_cast<unsigned long long>(bytes),
      static_cast<unsigned long long>(kLimit), kept ? "kept" : "lost");
  EXPECT_GT(floodBytes, 10 * 2 * kLimit) << "the flood is far larger than the rotation keeps";
}

TEST(Squatter, VykctlRefusesAProcessThatTookThePipeNameFirstAndTalksToTheHostOnceItIsGone) {
  const std::wstring path = std::wstring(pipe_wire::kPipePrefix) + wine_test::kServicePipeNameW;
  platform::KernelHandle squatter(CreateNamedPipeW(
      path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
      PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, PIPE_UNLIMITED_INSTANCES, 65536, 65536, 0,
      nullptr));
  ASSERT_TRUE(squatter.valid());
  platform::KernelHandle connected = platform::NewEvent();
  OVERLAPPED listen = {};
  listen.hEvent = connected.get();
  ConnectNamedPipe(squatter.get(), &listen);

  const std::string refused = RunVykctl("pid");
  EXPECT_NE(refused.find("not sent: the service's pipe is served by process " +
                         std::to_string(GetCurrentProcessId())),
            std::string::npos)
      << refused;
  EXPECT_NE(refused.find("another program has taken the pipe's name"), std::string::npos);
  // Nothing was sent to the squatter.
  DWORD waiting = 0;
  PeekNamedPipe(squatter.get(), nullptr, 0, nullptr, &waiting, nullptr);
  EXPECT_EQ(waiting, 0u);

  // The host refuses to start beside it, in words on its stderr (Wine does
  // not enforce the first-instance flag: the host looks for the name
  // itself), and serves once the squatter has gone.
  const std::wstring work = wine_test::FreshFolder(L"attack_squatter");
  {
    ServiceHost beside(wine_test::ProgramFolder(), work);
    EXPECT_FALSE(beside.started());
  }
  squatter.reset();
  ServiceHost host(wine_test::ProgramFolder(), work);
  ASSERT_TRUE(host.started());
  const std::string answer = RunVykctl("pid");
  EXPECT_NE(answer.find("service process id: " + std::to_string(host.processId())),
            std::string::npos)
      << answer;
  std::printf(
      "[attack] squatter: vykctl refused it in words; the host refused to start beside it and "
      "serves once it has gone\n");
}

TEST(FatalEnd, AHostHitByAFatalErrorEndsAndARestartServesTheSameState) {
  // Both hosts run on this one folder, which is how the rules of the first can reach the second.
  const std::wstring work = wine_test::FreshFolder(L"attack_fatal");
  const std::string rules =
      R"({"Version":2,"Rules":[)" +
      std::string(
          R"({"Action":1,"Direction":2,"Ethernet":2048,"Protocol":6,"liFlow":0,"MID":1,"ID":7,)"
          R"("Priority":5,"PerSeconds":0,"CntInTime":0,"DnsPort":53,"Macs":[],"IPs":[],"Ports":[],)"
          R"("Payloads":[],"DomainsList":[],"Logs":[]})") +
      "]}";
  // Lives outside the block, whose end disposes of the first host before the second is started.
  std::string before;
  {
    ServiceHost host(wine_test::ProgramFolder(), work);
    ASSERT_TRUE(host.started());
    std::string error;
    ASSERT_EQ(Ask(RulesCall("SetFilterRulesEx", rules), &error), ProcessIdDigits(host.processId()));
    before = Ask(kGetRules, &error);
    // The comparison at the end skips ten characters, so there must be more than that for it to
    // compare anything.
    ASSERT_GT(before.size(), 10u) << error;
    // abort() on a thread of the host, as a failing module would call it.
    platform::KernelHandle process(OpenProcess(PROCESS_ALL_ACCESS, FALSE, host.processId()));
    // Through void*: abort takes no argument, and a thread that runs it
    // never returns to look at one.
    auto* abortAt = reinterpret_cast<LPTHREAD_START_ROUTINE>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"msvcrt.dll"), "abort")));
    // The address was looked up in the test's process but is used in the host's, which relies on
    // msvcrt.dll being mapped at the same base in both.
    HANDLE thread = CreateRemoteThread(process.get(), nullptr, 0, abortAt, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    CloseHandle(thread);
    // The exit code means something only once the process has ended; before that the call reports
    // it as still active.
    ASSERT_EQ(WaitForSingleObject(process.get(), 30000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    EXPECT_EQ(code, 4u);
  }
  ServiceHost again(wine_test::ProgramFolder(), work);
  ASSERT_TRUE(again.started());
  std::string error;
  // The first ten characters are left out on both sides, so they may differ between the two runs;
  // the rest must match exactly.
  EXPECT_EQ(Ask(kGetRules, &error).substr(10), before.substr(10)) << error;
  std::printf(
      "[attack] fatal error: the host ended with exit code 4; a restart serves the same rules\n");
}

}  // namespace
