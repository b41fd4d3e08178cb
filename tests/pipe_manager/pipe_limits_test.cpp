// The bounds of the pipe manager: a cap on instances, an idle limit for a
// client that sends no whole request, and a byte budget for large messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "standins/vykbase/pipe_server.h"
#include "standins/vykbase/safe_pipe_manager.h"
#include "tests/pipe_manager/pipe_manager_fixture.h"
#include "tests/pipe_manager/pipe_test_client.h"

namespace {

// Echoes every message; counts the large ones being served at once.
class CountingEcho : public TestCallbackBase {
 public:
  void VYK_STDCALL OnClientConnected(ISafePipeSession*) override { ++connected; }
  void VYK_STDCALL OnClientDisconnected(ISafePipeSession*, int32_t error) override {
    if (error == WAIT_TIMEOUT) ++timedOut;
    ++disconnected;
  }
  void VYK_STDCALL OnClientRequest(ISafePipeSession* session, uint32_t code, const void* data,
                                   uint32_t size) override {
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
  static bool Echoes(HANDLE pipe, const std::string& payload) {
    uint32_t code = 0;
    std::string got;
    return SendTestMessage(pipe, 9, payload) && ReceiveTestMessage(pipe, &code, &got) == 0 &&
           code == 9 && got == payload;
  }
};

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

}  // namespace
