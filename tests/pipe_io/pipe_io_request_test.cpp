#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "handlers/memory_budget.h"
#include "platform/platform.h"
#include "service/bw_ctrl_pipe_io.h"
#include "tests/pipe_io/fake_session.h"

#ifndef _WIN32
#include "platform/native/fake_platform.h"
#endif

namespace {

const char kGetSvcPid[] = R"({"root":{"NetFilterCtrl":{"Call":{"Method":"GetSvcPID"}}}})";

std::string Pid10() {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%010u", platform::CurrentProcessId());
  return digits;
}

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

std::vector<RequestCase> RequestCases() {
  const std::string id(38, 'R');
  std::string unterminated = Request(id, kGetSvcPid);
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
    EXPECT_EQ(session.attempts, 0u);
    return;
  }
  ASSERT_EQ(session.frames.size(), 1u);
  EXPECT_EQ(session.codes[0], 65537u);
  EXPECT_EQ(session.frames[0], std::string(38, 'R') + "000000001000000000000000000010" + Pid10());
}

INSTANTIATE_TEST_SUITE_P(Table, RequestChecks, ::testing::ValuesIn(RequestCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RequestChecks, RefusesMissingSessionOrData) {
  BwCtrlPipeIO callback;
  const std::string message = Request(std::string(38, 'R'), kGetSvcPid);
  callback.OnClientRequest(nullptr, 65537, message.data(), static_cast<uint32_t>(message.size()));
  FakeSession session;
  callback.OnClientRequest(&session, 65537, nullptr, 100);
  callback.OnClientRequest(&session, 65537, message.data(), 0);
  EXPECT_EQ(session.attempts, 0u);
}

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

#ifndef _WIN32
// Once the last large buffer of a request has gone, the heap's free pages
// are given back; a request that took no large buffer leaves the heap alone.
TEST(HeapPages, GivenBackAfterTheLastLargeBufferOnly) {
  const std::string id(38, 'R');
  const size_t before = platform::fake::HeapPageReleases();
  FakeSession small;
  Deliver(&small, 65537, Request(id, kGetSvcPid));
  ASSERT_EQ(small.frames.size(), 1u);
  EXPECT_EQ(platform::fake::HeapPageReleases(), before);
  // A request of a megabyte or more is admitted against the budget of
  // large buffers, and gives its share back when it has been answered.
  const std::string padded = R"({"root":{"NetFilterCtrl":{"Call":{"Method":"GetSvcPID","Pad":")" +
                             std::string(1024 * 1024, 'p') + R"("}}}})";
  FakeSession large;
  Deliver(&large, 65537, Request(id, padded));
  ASSERT_EQ(large.frames.size(), 1u);
  EXPECT_EQ(ParseFrame(large.frames[0], 38).chunk, Pid10());
  EXPECT_EQ(platform::fake::HeapPageReleases(), before + 1);
}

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
  budget.TakeDrained();  // the held bytes were no buffer: later tests start afresh
  ASSERT_EQ(session.frames.size(), 1u);
  EXPECT_EQ(ParseFrame(session.frames[0], 38).chunk, Pid10());
}
#endif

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
