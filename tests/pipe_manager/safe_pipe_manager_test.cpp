#include "standins/vykbase/safe_pipe_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/pipe_manager/pipe_manager_fixture.h"
#include "tests/pipe_manager/pipe_test_client.h"

namespace {

// Echoes every message with its code; "flood" answers with many large
// messages instead, until a Send fails; "slow" takes its time.
class EchoCallback : public TestCallbackBase {
 public:
  void VYK_STDCALL OnClientConnected(ISafePipeSession*) override { ++connected; }
  void VYK_STDCALL OnClientDisconnected(ISafePipeSession*, int32_t) override { ++disconnected; }
  void VYK_STDCALL OnClientRequest(ISafePipeSession* session, uint32_t code, const void* data,
                                   uint32_t size) override {
    // Counted before the payload is examined, so a test can see that "slow" has begun while it is
    // still sleeping.
    ++requests;
    const std::string text(static_cast<const char*>(data), size);
    if (text == "flood") {
      const std::string big(64 * 1024, 'F');
      // Up to 2000 * 64 KiB = 125 MiB, far more than the single message the test reads, so sending
      // is still under way when the client leaves.
      for (int i = 0; i < 2000; ++i) {
        if (!session->Send(code, big.data(), static_cast<uint32_t>(big.size()))) {
          // The first failure ends the flood, so one abandoned client adds exactly one here.
          ++failedSends;
          return;
        }
      }
      return;
    }
    if (text == "slow") {
      Sleep(500);
      // Set after the sleep, so finding it true right after ClosePipeSession shows that the close
      // waited. No answer is sent for "slow".
      slowFinished = true;
      return;
    }
    session->Send(code, data, size);
  }

  std::atomic<int> connected{0};
  std::atomic<int> disconnected{0};
  std::atomic<int> requests{0};
  std::atomic<int> failedSends{0};
  std::atomic<bool> slowFinished{false};
};

class ManagerTest : public PipeManagerFixture<EchoCallback> {
 protected:
  // One client's echo round trip.
  static void ExpectEcho(HANDLE pipe, uint32_t code, const std::string& payload) {
    // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
    ASSERT_TRUE(SendTestMessage(pipe, code, payload));
    uint32_t gotCode = 0;
    std::string got;
    ASSERT_EQ(ReceiveTestMessage(pipe, &gotCode, &got), 0u);
    EXPECT_EQ(gotCode, code);
    // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes and not payloads of
    // hundreds of kilobytes.
    EXPECT_TRUE(got == payload) << "sizes " << got.size() << " and " << payload.size();
  }
};

TEST_F(ManagerTest, ManyClientsAtOnceEachGetTheirOwnAnswers) {
  Open(L"many");
  constexpr int kClients = 8;
  std::vector<std::thread> clients;
  std::atomic<int> failures{0};
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      platform::KernelHandle pipe = ConnectTestClient(name_);
      if (!pipe.valid()) {
        ++failures;
        return;
      }
      for (int i = 0; i < 10; ++i) {
        // Sizes across the read chunk, so that messages are reassembled.
        const size_t size = (i % 3 == 0) ? 200000 + c : 10 + i * 1000;
        // The letter marks the client and the appended number the round, so an answer meant for
        // another client or an earlier round does not match. Client 2 in round 3 sends 200002
        // times 'c' and then "3".
        std::string payload(size, static_cast<char>('a' + c));
        payload += std::to_string(i);
        uint32_t code = 0;
        std::string got;
        // The codes lie above 16 bits, so one cut short on the way would show: 65537 would come
        // back as 1.
        if (!SendTestMessage(pipe.get(), 65537 + c, payload) ||
            ReceiveTestMessage(pipe.get(), &code, &got) != 0 || code != 65537u + c ||
            got != payload) {
          ++failures;
        }
      }
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(callback_.requests.load(), kClients * 10);
  // The clients' handles are already closed, but the callback may hear of it later. Closing the
  // session first makes the connected and disconnected counts exact.
  manager_->ClosePipeSession(U16());
  EXPECT_EQ(callback_.connected.load(), kClients);
  EXPECT_EQ(callback_.disconnected.load(), kClients);
}

TEST_F(ManagerTest, EmptyPayloadArrivesWithSizeZero) {
  Open(L"empty");
  platform::KernelHandle pipe = ConnectTestClient(name_);
  ASSERT_TRUE(pipe.valid());
  ExpectEcho(pipe.get(), 7, "");
}

TEST_F(ManagerTest, ClientLeavingMidAnswerLeavesOthersServed) {
  Open(L"leaver");
  platform::KernelHandle leaver = ConnectTestClient(name_);
  ASSERT_TRUE(leaver.valid());
  ASSERT_TRUE(SendTestMessage(leaver.get(), 1, "flood"));
  uint32_t code = 0;
  std::string got;
  // Reading one answer before leaving proves that the flood has started when the handle closes.
  ASSERT_EQ(ReceiveTestMessage(leaver.get(), &code, &got), 0u);
  leaver.reset();
  // Waits up to 4 seconds, since the server notices the departure only through a Send that fails.
  for (int i = 0; i < 200 && callback_.failedSends.load() == 0; ++i) Sleep(20);
  EXPECT_EQ(callback_.failedSends.load(), 1);

  platform::KernelHandle other = ConnectTestClient(name_);
  ASSERT_TRUE(other.valid());
  ExpectEcho(other.get(), 2, "still here");
}

TEST_F(ManagerTest, OversizedMessageDisconnectsOnlyThatClient) {
  constexpr size_t kBound = 256 * 1024;
  Open(L"oversized", kBound);
  platform::KernelHandle other = ConnectTestClient(name_);
  ASSERT_TRUE(other.valid());
  // The bound covers four bytes more than the payload, so the largest payload accepted is 262144 -
  // 4 = 262140 bytes.
  ExpectEcho(other.get(), 3, std::string(kBound - 4, 'x'));  // exactly at the bound

  platform::KernelHandle big = ConnectTestClient(name_);
  ASSERT_TRUE(big.valid());
  const int requestsBefore = callback_.requests.load();
  // The result is not checked, because the server may disconnect before the client has written
  // everything.
  SendTestMessage(big.get(), 4, std::string(kBound, 'y'));  // 4 bytes beyond
  uint32_t code = 0;
  std::string got;
  EXPECT_NE(ReceiveTestMessage(big.get(), &code, &got, 5000), 0u);
  EXPECT_EQ(callback_.requests.load(), requestsBefore);

  ExpectEcho(other.get(), 5, "after");
  platform::KernelHandle again = ConnectTestClient(name_);
  ASSERT_TRUE(again.valid());
  ExpectEcho(again.get(), 6, "new client");
}

TEST_F(ManagerTest, CloseWaitsForRunningCallbacks) {
  Open(L"close");
  platform::KernelHandle pipe = ConnectTestClient(name_);
  ASSERT_TRUE(pipe.valid());
  ASSERT_TRUE(SendTestMessage(pipe.get(), 1, "slow"));
  // Without this wait the close could come before the request is picked up, and slowFinished would
  // stay false.
  for (int i = 0; i < 100 && callback_.requests.load() == 0; ++i) Sleep(5);
  manager_->ClosePipeSession(U16());
  EXPECT_TRUE(callback_.slowFinished.load());
  // The test still holds its end of the pipe open, so this disconnection comes from the close
  // itself.
  EXPECT_EQ(callback_.disconnected.load(), 1);
  // The name is free again and serves anew.
  ASSERT_GE(manager_->CreatePipeSession(U16(), &callback_, 1), 0);
  platform::KernelHandle again = ConnectTestClient(name_);
  ASSERT_TRUE(again.valid());
  ExpectEcho(again.get(), 1, "reopened");
}

TEST_F(ManagerTest, ARequestWhoseClientLeftBeforeAWorkerCameFreeIsNotRun) {
  PipeLimits limits = PipeLimitsFromEnvironment();
  // With a single worker, the 500 ms of "slow" leave nobody to read the second client's request
  // before that client is gone.
  limits.maxWorkers = 1;
  Open(L"abandoned", pipe_wire::kMaxMessageSize, limits);
  platform::KernelHandle busy = ConnectTestClient(name_);
  ASSERT_TRUE(busy.valid());
  ASSERT_TRUE(SendTestMessage(busy.get(), 1, "slow"));
  for (int i = 0; i < 500 && callback_.requests.load() == 0; ++i) Sleep(5);
  ASSERT_EQ(callback_.requests.load(), 1);  // the only worker is taken
  {
    platform::KernelHandle gone = ConnectTestClient(name_);
    ASSERT_TRUE(gone.valid());
    ASSERT_TRUE(SendTestMessage(gone.get(), 2, "abandoned"));
  }  // and closed at once, before any worker read it
  for (int i = 0; i < 500 && !callback_.slowFinished.load(); ++i) Sleep(5);
  platform::KernelHandle next = ConnectTestClient(name_);
  ASSERT_TRUE(next.valid());
  ExpectEcho(next.get(), 3, "served after");
  EXPECT_EQ(callback_.requests.load(), 2);  // "slow" and "served after"
}

// Another program's pipe of the name, listening or with every instance
// busy, fails the session in words (on stderr) rather than serving beside it.
TEST(SafePipeManager, RefusesANameThatAnotherPipeHolds) {
  const std::wstring name = UniquePipeName(L"taken");
  const std::wstring path = pipe_wire::kPipePrefix + name;
  platform::KernelHandle squatter(CreateNamedPipeW(
      path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, PIPE_TYPE_MESSAGE, 1, 4096, 4096, 0,
      nullptr));
  ASSERT_TRUE(squatter.valid());
  OVERLAPPED listening = {};
  platform::KernelHandle event = platform::NewEvent();
  listening.hEvent = event.get();
  ConnectNamedPipe(squatter.get(), &listening);
  EchoCallback callback;
  SafePipeManager* manager = new SafePipeManager;
  const auto* name16 = reinterpret_cast<const char16_t*>(name.c_str());
  EXPECT_EQ(manager->CreatePipeSession(name16, &callback, 1),
            static_cast<vyk::HResult>(0x800700B7u));
  // Once the other pipe has gone, the name is served.
  CancelIoEx(squatter.get(), nullptr);
  squatter.reset();
  EXPECT_GE(manager->CreatePipeSession(name16, &callback, 1), 0);
  manager->ClosePipeSession(name16);
  manager->Release();
}

TEST_F(ManagerTest, RefusesANameItAlreadyServes) {
  Open(L"twice");
  // Any negative result is a refusal. The first session stays open and is closed by TearDown.
  EXPECT_LT(manager_->CreatePipeSession(U16(), &callback_, 1), 0);
  // S_FALSE is a success code: closing an unknown name does nothing and is not reported as an
  // error.
  EXPECT_EQ(manager_->ClosePipeSession(u"vyk_test_never_opened"), vyk::kS_FALSE);
}

}  // namespace
