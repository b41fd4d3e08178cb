// The bounds of the pipe manager: a cap on instances, an idle limit for a
// client that sends no whole request, and a byte budget for large messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "standins/vykbase/pipe_failure_log.h"
#include "standins/vykbase/pipe_server.h"
#include "standins/vykbase/safe_pipe_manager.h"
#include "tests/pipe_manager/pipe_manager_fixture.h"
#include "tests/pipe_manager/pipe_test_client.h"

namespace {

// Echoes every message; counts the large ones being served at once.
class CountingEcho : public TestCallbackBase {
 public:
  static constexpr uint32_t kDropped = 0;

  void VYK_STDCALL OnClientConnected(ISafePipeSession*) override { ++connected; }
  void VYK_STDCALL OnClientDisconnected(ISafePipeSession*, int32_t error) override {
    if (error == WAIT_TIMEOUT) ++timedOut;
    ++disconnected;
  }
  void VYK_STDCALL OnClientRequest(ISafePipeSession* session, uint32_t code, const void* data,
                                   uint32_t size) override {
    if (code == kDropped) return;  // as the service drops a malformed request
    const bool large = size > 64 * 1024;
    if (large) {
      const int now = ++largeNow;
      int seen = mostLargeAtOnce.load();
      while (now > seen && !mostLargeAtOnce.compare_exchange_weak(seen, now)) {
      }
      Sleep(200);  // long enough for another large one to arrive meanwhile
    }
    session->Send(code, data, size);
    if (large) --largeNow;
  }

  std::atomic<int> connected{0};
  std::atomic<int> disconnected{0};
  std::atomic<int> timedOut{0};
  std::atomic<int> largeNow{0};
  std::atomic<int> mostLargeAtOnce{0};
};

class LimitsTest : public PipeManagerFixture<CountingEcho> {
 protected:
  void Open(const wchar_t* test, const PipeLimits& limits) {
    PipeManagerFixture::Open(test, pipe_wire::kMaxMessageSize, limits);
  }
  // The server ended the connection: a read fails at once rather than
  // waiting for its time-out.
  static bool Disconnected(HANDLE pipe) {
    uint32_t code = 0;
    std::string got;
    const uint32_t error = ReceiveTestMessage(pipe, &code, &got, 5000);
    return error != 0 && error != WAIT_TIMEOUT;
  }
  static bool Echoes(HANDLE pipe, const std::string& payload) {
    uint32_t code = 0;
    std::string got;
    return SendTestMessage(pipe, 9, payload) && ReceiveTestMessage(pipe, &code, &got) == 0 &&
           code == 9 && got == payload;
  }
};

// While every held client is active, those beyond the cap see the pipe busy.
TEST_F(LimitsTest, ClientsBeyondTheInstanceCapSeeThePipeBusyAndTheServiceGoesOn) {
  PipeLimits limits;
  limits.maxInstances = 3;
  Open(L"cap", limits);
  std::vector<platform::KernelHandle> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(ConnectTestClient(name_));
    ASSERT_TRUE(held.back().valid()) << "client " << i;
    ASSERT_TRUE(Echoes(held.back().get(), "held " + std::to_string(i)));
  }
  DWORD error = 0;
  platform::KernelHandle refused = TryConnectTestClient(name_, &error);
  EXPECT_FALSE(refused.valid());
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_PIPE_BUSY));

  held.front().reset();  // its instance serves the next client
  platform::KernelHandle next = ConnectTestClient(name_);
  ASSERT_TRUE(next.valid());
  EXPECT_TRUE(Echoes(next.get(), "after one left"));
  EXPECT_TRUE(Echoes(held.back().get(), "still served"));
}

TEST_F(LimitsTest, AClientThatSendsNoWholeRequestWithinTheIdleLimitIsDisconnected) {
  PipeLimits limits;
  limits.idleMs = 300;
  Open(L"idle", limits);
  platform::KernelHandle silent = ConnectTestClient(name_);
  ASSERT_TRUE(silent.valid());
  // The server ends the connection: the client's read fails instead of
  // waiting for the whole time-out.
  uint32_t code = 0;
  std::string got;
  EXPECT_NE(ReceiveTestMessage(silent.get(), &code, &got, 20000), 0u);
  for (int i = 0; i < 200 && callback_.timedOut.load() == 0; ++i) Sleep(10);
  EXPECT_EQ(callback_.timedOut.load(), 1);

  platform::KernelHandle prompt = ConnectTestClient(name_);
  ASSERT_TRUE(prompt.valid());
  EXPECT_TRUE(Echoes(prompt.get(), "in time"));
}

TEST_F(LimitsTest, LargeMessagesBeyondTheByteBudgetWaitAndAreThenServedWhole) {
  PipeLimits limits;
  limits.messageBudget = 1024 * 1024;
  Open(L"budget", limits);
  {
    // A message that exactly fills the budget is read at once.
    platform::KernelHandle pipe = ConnectTestClient(name_);
    ASSERT_TRUE(pipe.valid());
    const size_t exact = limits.messageBudget + PipeServer::kUnbudgetedBytes - pipe_wire::kCodeSize;
    EXPECT_TRUE(Echoes(pipe.get(), std::string(exact, 'f')));
  }
  constexpr int kClients = 3;
  std::atomic<int> whole{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      platform::KernelHandle pipe = ConnectTestClient(name_);
      if (pipe.valid() && Echoes(pipe.get(), std::string(800 * 1024, static_cast<char>('a' + c)))) {
        ++whole;
      }
    });
  }
  // A small request is not held up by the large ones.
  platform::KernelHandle small = ConnectTestClient(name_);
  ASSERT_TRUE(small.valid());
  EXPECT_TRUE(Echoes(small.get(), "small"));
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(whole.load(), kClients);
  EXPECT_EQ(callback_.mostLargeAtOnce.load(), 1);
}

// The failure lines that the pipe manager hands to the log.
std::vector<std::wstring> g_loggedFailures;
void RecordFailure(const wchar_t* text, int32_t level) {
  if (level == kPipeFailureLevel) g_loggedFailures.push_back(text);
}

// One process's large messages beyond its share of the message budget wait,
// though the whole budget would hold them (the test's clients are all of
// its own process), and the refusal names the process in the log; a message
// larger than the share ends its connection at once.
TEST_F(LimitsTest, AProcessBeyondItsShareOfTheMessageBudgetWaitsAndIsNamedInTheLog) {
  PipeLimits limits;
  limits.messageBudget = 4 * 1024 * 1024;
  limits.processShare = 1024 * 1024;
  Open(L"budget_share", limits);
  g_loggedFailures.clear();
  SetPipeLogSink(&RecordFailure);
  constexpr int kClients = 3;
  std::atomic<int> whole{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      platform::KernelHandle pipe = ConnectTestClient(name_);
      if (pipe.valid() && Echoes(pipe.get(), std::string(800 * 1024, static_cast<char>('a' + c)))) {
        ++whole;
      }
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(whole.load(), kClients);
  EXPECT_EQ(callback_.mostLargeAtOnce.load(), 1);

  platform::KernelHandle beyond = ConnectTestClient(name_);
  ASSERT_TRUE(beyond.valid());
  SendTestMessage(beyond.get(), 9, std::string(1200 * 1024, 'b'));
  EXPECT_TRUE(Disconnected(beyond.get()));
  SetPipeLogSink(nullptr);

  const std::wstring process = L"client process " + std::to_wstring(GetCurrentProcessId());
  ASSERT_EQ(g_loggedFailures.size(), 2u);
  EXPECT_NE(g_loggedFailures[0].find(L"message budget refused to " + process +
                                     L": it holds 753668 bytes of its 1 MiB share"),
            std::wstring::npos)
      << g_loggedFailures[0];
  EXPECT_NE(g_loggedFailures[1].find(process + L" sent a message of 1228804 bytes, more than "
                                               L"the 1 MiB of the message budget"),
            std::wstring::npos)
      << g_loggedFailures[1];
  platform::KernelHandle after = ConnectTestClient(name_);
  ASSERT_TRUE(after.valid());
  EXPECT_TRUE(Echoes(after.get(), std::string(800 * 1024, 'c')));
}

TEST_F(LimitsTest, AProcessBeyondItsShareOfInstancesIsRefusedAndOthersStillConnect) {
  PipeLimits limits;
  limits.maxPerProcess = 2;
  Open(L"share", limits);
  platform::KernelHandle first = ConnectTestClient(name_);
  platform::KernelHandle second = ConnectTestClient(name_);
  ASSERT_TRUE(first.valid() && second.valid());
  ASSERT_TRUE(Echoes(first.get(), "first"));
  ASSERT_TRUE(Echoes(second.get(), "second"));
  platform::KernelHandle third = ConnectTestClient(name_);
  ASSERT_TRUE(third.valid());  // the instance listened; the server then ends it
  EXPECT_TRUE(Disconnected(third.get()));
  EXPECT_EQ(callback_.connected.load(), 2);  // the refused one was never announced
  EXPECT_TRUE(Echoes(second.get(), "still served"));

  first.reset();
  for (int i = 0; i < 200 && callback_.disconnected.load() == 0; ++i) Sleep(10);
  platform::KernelHandle again = ConnectTestClient(name_);
  ASSERT_TRUE(again.valid());
  EXPECT_TRUE(Echoes(again.get(), "within the share again"));
}

TEST_F(LimitsTest, AtTheInstanceCapTheClientIdleLongestGivesWayNeverOneMidMessage) {
  PipeLimits limits;
  limits.maxInstances = 3;
  limits.messageBudget = 256 * 1024;  // the large message below never fits: it stays mid-message
  Open(L"give_way", limits);
  platform::KernelHandle midMessage = ConnectTestClient(name_);
  ASSERT_TRUE(midMessage.valid());
  std::thread writer([&] { SendTestMessage(midMessage.get(), 9, std::string(800 * 1024, 'm')); });
  Sleep(300);
  platform::KernelHandle oldest = ConnectTestClient(name_);
  ASSERT_TRUE(oldest.valid());
  ASSERT_TRUE(Echoes(oldest.get(), "idle the longest"));
  Sleep(static_cast<DWORD>(PipeServer::kGiveWayAfterMs) + 200);
  platform::KernelHandle recent = ConnectTestClient(name_);
  ASSERT_TRUE(recent.valid());
  ASSERT_TRUE(Echoes(recent.get(), "idle since just now"));

  platform::KernelHandle newcomer = ConnectTestClient(name_);
  ASSERT_TRUE(newcomer.valid());
  EXPECT_TRUE(Echoes(newcomer.get(), "newcomer"));
  EXPECT_TRUE(Disconnected(oldest.get()));
  EXPECT_TRUE(Echoes(recent.get(), "still held"));
  EXPECT_EQ(callback_.disconnected.load(), 1);
  manager_->ClosePipeSession(U16());  // ends the pending write
  writer.join();
}

// Only an answered request keeps a client past the idle limit; messages
// that the callback drops, however often, do not.
TEST_F(LimitsTest, OnlyAnsweredRequestsResetTheIdleLimit) {
  PipeLimits limits;
  limits.idleMs = 600;
  Open(L"idle_reset", limits);
  struct Case {
    uint32_t code;
    DWORD pauseMs;  // between messages
    bool keptPastTheLimit;
  };
  // Dropped messages sent faster than a serving worker lingers for the next
  // one keep the client with that worker: the limit holds there too.
  for (const Case& test : {Case{9, 100, true}, Case{CountingEcho::kDropped, 100, false},
                           Case{CountingEcho::kDropped, 5, false}}) {
    SCOPED_TRACE(testing::Message() << test.code << " every " << test.pauseMs << " ms");
    platform::KernelHandle client = ConnectTestClient(name_);
    ASSERT_TRUE(client.valid());
    bool held = true;
    const ULONGLONG start = GetTickCount64();
    while (GetTickCount64() - start < 1500 && held) {  // well past the limit
      Sleep(test.pauseMs);
      held = SendTestMessage(client.get(), test.code, "keep-alive");
      if (held && test.code != CountingEcho::kDropped) {
        uint32_t code = 0;
        std::string got;
        held = ReceiveTestMessage(client.get(), &code, &got) == 0;
      }
    }
    EXPECT_EQ(held, test.keptPastTheLimit);
  }
}

}  // namespace
