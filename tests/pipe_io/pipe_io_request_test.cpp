#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "handlers/memory_budget.h"
#include "platform/platform.h"
#include "platform/request_memory.h"
#include "service/bw_ctrl_pipe_io.h"
#include "tests/pipe_io/fake_session.h"

namespace {

const char kGetSvcPid[] = R"({"root":{"NetFilterCtrl":{"Call":{"Method":"GetSvcPID"}}}})";

// An unsigned 32-bit number has at most ten digits, so the padded text is ten characters for each
// process id.
std::string Pid10() {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%010u", platform::CurrentProcessId());
  return digits;
}

// The NUL counts in the message's size; without it the service does not answer.
std::string Request(const std::string& id, const std::string& json) {
  std::string message = id + json;
  message.push_back('\0');
  return message;
}

// Delivers the bytes in a heap block of exactly their size, so that the
// sanitizer sees any read beyond the message.
void Deliver(ISafePipeSession* session, uint32_t code, const std::string& bytes) {
  std::unique_ptr<char[]> block(new char[bytes.size()]);
  std::copy(bytes.begin(), bytes.end(), block.get());
  BwCtrlPipeIO callback;
  callback.OnClientRequest(session, code, block.get(), static_cast<uint32_t>(bytes.size()));
}

struct RequestCase {
  const char* name;
  uint32_t code;
  std::string message;
  bool answered;
};

// The table changes one thing at a time from the valid request. The 38-byte message has its NUL
// where the id should end, and the 39-byte one is a whole id and a NUL with no JSON between them.
std::vector<RequestCase> RequestCases() {
  const std::string id(38, 'R');
  std::string unterminated = Request(id, kGetSvcPid);
  // Overwrites the NUL instead of removing it, so the size stays right and only the last byte is
  // wrong.
  unterminated.back() = '}';
  return {
      {"valid", 65537, Request(id, kGetSvcPid), true},
      {"code_65536", 65536, Request(id, kGetSvcPid), false},
      {"code_65538", 65538, Request(id, kGetSvcPid), false},
      {"last_byte_not_nul", 65537, unterminated, false},
      {"size_38", 65537, std::string(37, 'R') + '\0', false},
      {"size_39_empty_json", 65537, Request(id, ""), false},
      {"size_1", 65537, std::string(1, '\0'), false},
      {"not_json", 65537, Request(id, "hello"), false},
      {"nul_inside_json", 65537, Request(id, std::string("{\"root\"\0", 8) + kGetSvcPid), false},
  };
}

class RequestChecks : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RequestChecks, AnswersOnlyValidRequests) {
  const RequestCase& c = GetParam();
  FakeSession session;
  Deliver(&session, c.code, c.message);
  if (!c.answered) {
    // attempts also counts sends that failed, so zero means that nothing was even tried.
    EXPECT_EQ(session.attempts, 0u);
    return;
  }
  ASSERT_EQ(session.frames.size(), 1u);
  EXPECT_EQ(session.codes[0], 65537u);
  // The header reads total 10, offset 0, chunk length 10.
  EXPECT_EQ(session.frames[0], std::string(38, 'R') + "000000001000000000000000000010" + Pid10());
}

// The names become part of the test names, where GoogleTest takes only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, RequestChecks, ::testing::ValuesIn(RequestCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RequestChecks, RefusesMissingSessionOrData) {
  BwCtrlPipeIO callback;
  const std::string message = Request(std::string(38, 'R'), kGetSvcPid);
  callback.OnClientRequest(nullptr, 65537, message.data(), static_cast<uint32_t>(message.size()));
  FakeSession session;
  // The size claims 100 bytes behind a null pointer, so the pointer must be checked before
  // anything is read.
  callback.OnClientRequest(&session, 65537, nullptr, 100);
  callback.OnClientRequest(&session, 65537, message.data(), 0);
  EXPECT_EQ(session.attempts, 0u);
}

// The NUL shortens the id that is sent back, but the JSON is still found at byte 38. With k = 17
// the answer starts with 17 letters and then the header; with k = 0 it starts with the header.
TEST(RequestChecks, RequestIdWithNulAtPositionKIsCut) {
  for (size_t k : {0u, 1u, 17u, 37u}) {
    std::string id(38, 'Q');
    id[k] = '\0';
    FakeSession session;
    Deliver(&session, 65537, Request(id, kGetSvcPid));
    ASSERT_EQ(session.frames.size(), 1u) << k;
    EXPECT_EQ(session.frames[0], std::string(k, 'Q') + "000000001000000000000000000010" + Pid10())
        << k;
  }
}

TEST(RequestChecks, UnknownMethodAnswersTheBareProcessId) {
  FakeSession session;
  Deliver(
      &session, 65537,
      Request(std::string(38, 'R'), R"({"root":{"NetFilterCtrl":{"Call":{"Method":"install"}}}})"));
  ASSERT_EQ(session.frames.size(), 1u);
  EXPECT_EQ(ParseFrame(session.frames[0], 38).chunk, Pid10());
}

// A request's work, up to the last frame of its answer, runs with memory of
// its own; none is current before or after it.
class MemoryWatchingSession : public FakeSession {
 public:
  bool VYK_STDCALL Send(uint32_t code, const void* data, uint32_t size) override {
    memoryWhileSending = platform::CurrentRequestMemory();
    return FakeSession::Send(code, data, size);
  }
  platform::RequestMemory* memoryWhileSending = nullptr;
};

TEST(RequestMemory, CurrentFromTheRequestToItsLastFrameOnly) {
  ASSERT_EQ(platform::CurrentRequestMemory(), nullptr);
  MemoryWatchingSession session;
  Deliver(&session, 65537, Request(std::string(38, 'R'), kGetSvcPid));
  ASSERT_EQ(session.frames.size(), 1u);
  EXPECT_NE(session.memoryWhileSending, nullptr);
  EXPECT_EQ(platform::CurrentRequestMemory(), nullptr);
}

#ifndef _WIN32
// A large request that the budget cannot admit within its wait is answered
// as a failed method is, not left for the client's time-out. (Natively only:
// the refusal comes after the budget's whole wait.)
TEST(LargeRequests, RefusedByTheBudgetAnswerTheBareProcessId) {
  handlers::MemoryBudget& budget = handlers::LargeBufferBudget();
  ASSERT_TRUE(budget.Take(budget.bytes()));
  const std::string padded = R"({"root":{"NetFilterCtrl":{"Call":{"Method":"GetSvcPID","Pad":")" +
                             std::string(1024 * 1024, 'p') + R"("}}}})";
  FakeSession session;
  Deliver(&session, 65537, Request(std::string(38, 'R'), padded));
  budget.Give(budget.bytes());
  ASSERT_EQ(session.frames.size(), 1u);
  EXPECT_EQ(ParseFrame(session.frames[0], 38).chunk, Pid10());
}
#endif

// The events must send nothing and must accept a null session.
TEST(Connection, EventsAcceptAnySession) {
  BwCtrlPipeIO callback;
  FakeSession session;
  callback.OnClientConnected(&session);
  callback.OnClientDisconnected(&session, 109);
  callback.OnClientConnected(nullptr);
  callback.OnClientDisconnected(nullptr, -1);
  EXPECT_EQ(session.attempts, 0u);
}

}  // namespace
