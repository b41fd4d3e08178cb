/*
 * Ask carries a request through the service's pipe callback and back: it makes a fresh id, Deliver
 * hands id and text to the callback with a fake session, and Reassemble checks and joins the
 * frames that session kept. None of these registers the driver, so a test that needs it calls
 * RegisteredDriver first. Two atomic counters, shared by all deliveries, feed the totals printed
 * at the end.
 */
#include "tests/reliability_support/callback_exchange.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>

#include "platform/native/fake_platform.h"
#include "platform/platform.h"
#include "protocol/envelope.h"
#include "service/bw_ctrl_pipe_io.h"
#include "standins/nfdrvctrlio/nf_drv_ctrl_io.h"
#include "tests/pipe_io/fake_session.h"

namespace reliability {
namespace {

// Figures of the whole test program, printed once at its end.
std::atomic<size_t> g_delivered{0};
std::atomic<size_t> g_answered{0};

class RequestTally : public testing::Environment {
 public:
  void TearDown() override {
    std::printf("requests delivered to the pipe callback: %zu, answered: %zu (the rest "
                "without answer as the rules say, or with Send failing on purpose)\n",
                g_delivered.load(), g_answered.load());
  }
};

// Registered during static initialization, so before RUN_ALL_TESTS; googletest owns and deletes
// the object.
testing::Environment* const g_requestTally = testing::AddGlobalTestEnvironment(new RequestTally);

simdriver::SimulatedDriver& Driver() {
  return simdriver::InProcessDriver();
}

constexpr size_t kHeaderSize = 30;

// Clears *ok on a short field or a non-digit but never sets it, so one flag can gather the result
// of several calls.
unsigned long Digits(const std::string& frame, size_t at, bool* ok) {
  if (frame.size() < at + 10) {
    *ok = false;
    return 0;
  }
  unsigned long value = 0;
  for (size_t i = at; i < at + 10; ++i) {
    if (frame[i] < '0' || frame[i] > '9') *ok = false;
    value = value * 10 + static_cast<unsigned long>(frame[i] - '0');
  }
  return value;
}

}  // namespace

simdriver::SimulatedDriver& RegisteredDriver() {
  // The static initializer runs once even when several threads arrive together, so the module is
  // added a single time.
  static const bool registered = [] {
    platform::fake::AddModule(u"C:\\svc\\VykNfDrvCtrlIO.dll",
                              {{"CreateVYKObject", reinterpret_cast<void*>(&simdriver::CreateInProcessDriver)}});
    return true;
  }();
  (void)registered;
  return Driver();
}

std::string ProcessId() {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%010u", platform::CurrentProcessId());
  return digits;
}

std::string Command(const std::string& call) { return protocol::CommandEnvelope(call); }

// No frames at all gives an empty text and no problem: silence is told by frames being 0.
Answer Reassemble(const std::vector<std::string>& frames, const std::string& requestId) {
  Answer answer;
  answer.frames = frames.size();
  unsigned long total = 0;
  for (const std::string& frame : frames) {
    bool ok = frame.compare(0, requestId.size(), requestId) == 0;
    const size_t at = requestId.size();
    const unsigned long frameTotal = Digits(frame, at, &ok);
    const unsigned long offset = Digits(frame, at + 10, &ok);
    const unsigned long chunk = Digits(frame, at + 20, &ok);
    // With a 38-character id the numbers start at 38, 48 and 58 and the text at 68, so a chunk of
    // 5 needs a frame of exactly 73 bytes.
    if (!ok || frame.size() != at + kHeaderSize + chunk) {
      answer.problem = "malformed frame";
      return answer;
    }
    if (answer.text.empty()) total = frameTotal;
    // Refusing empty chunks also keeps the text non-empty after the first frame, which the line
    // above relies on to take the total only once.
    if (frameTotal != total || offset != answer.text.size() || chunk == 0) {
      answer.problem = "frame out of order or disagreeing";
      return answer;
    }
    answer.text.append(frame, at + kHeaderSize, chunk);
  }
  if (answer.text.size() != total) answer.problem = "answer cut short";
  return answer;
}

std::vector<std::string> Deliver(const std::string& requestId, const std::string& text,
                                 size_t failFromFrame) {
  const size_t size = requestId.size() + text.size() + 1;
  std::unique_ptr<char[]> block(new char[size]);
  std::copy(requestId.begin(), requestId.end(), block.get());
  std::copy(text.begin(), text.end(), block.get() + requestId.size());
  block[size - 1] = '\0';
  static BwCtrlPipeIO callback;
  // The session gets the number of sends that may succeed: failing from frame 3 lets 2 through.
  FakeSession session(failFromFrame == SIZE_MAX ? SIZE_MAX : failFromFrame - 1);
  callback.OnClientRequest(&session, 65537, block.get(), static_cast<uint32_t>(size));
  ++g_delivered;
  if (!session.frames.empty()) ++g_answered;
  return session.frames;
}

Answer Ask(const std::string& text) {
  // Atomic because tests call Ask from several threads at once.
  static std::atomic<unsigned> next{0};
  char id[39];
  // 21 characters, 16 digits and the closing brace make the 38 of the id.
  std::snprintf(id, sizeof id, "{reliability-request-%016u}", next++);
  const std::string requestId(id, 38);
  return Reassemble(Deliver(requestId, text), requestId);
}

}  // namespace reliability
