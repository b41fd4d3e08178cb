// Every hostile text through the pipe callback, with the sanitizers watching:
// the answer is the one the rules give, and the next well-formed command is
// answered.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "hostile_inputs.h"
#include "native/fake_platform.h"
#include "nf_drv_ctrl_io.h"
#include "pipe_io/fake_session.h"
#include "platform.h"
#include "service/bw_ctrl_pipe_io.h"
#include "simulated_driver.h"

namespace {

simdriver::SimulatedDriver& Driver() {
  static auto* driver = new simdriver::SimulatedDriver;
  return *driver;
}

vyk::HResult VYK_STDCALL CreateDriver(const vyk::Guid* id, void** out) {
  static auto* object = new simdriver::NfDrvCtrlIO(Driver());
  return simdriver::CreateDriverObject(*object, id, out);
}

std::string ProcessId() {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%010u", platform::CurrentProcessId());
  return digits;
}

// The frames of the answer to one request, delivered in a block of exactly
// its size so that a read past it is caught.
std::vector<std::string> Exchange(const std::string& id, const std::string& text) {
  const size_t size = id.size() + text.size() + 1;
  std::unique_ptr<char[]> block(new char[size]);
  std::copy(id.begin(), id.end(), block.get());
  std::copy(text.begin(), text.end(), block.get() + id.size());
  block[size - 1] = '\0';
  static BwCtrlPipeIO callback;
  FakeSession session;
  callback.OnClientRequest(&session, 65537, block.get(), static_cast<uint32_t>(size));
  return session.frames;
}

bool IsProcessIdAnswer(const std::vector<std::string>& frames, const std::string& id) {
  if (frames.size() != 1) return false;
  return frames[0] == id + "0000000010" + "0000000000" + "0000000010" + ProcessId();
}

class HostileRequests : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform::fake::AddModule(u"C:\\svc\\VykNfDrvCtrlIO.dll",
                              {{"CreateVYKObject", reinterpret_cast<void*>(&CreateDriver)}});
  }

  // Sends every case followed by "GetSvcPID"; returns how many were sent.
  static size_t CheckAll(const std::vector<hostile::HostileCase>& cases) {
    size_t n = 0;
    for (const hostile::HostileCase& c : cases) {
      const std::string id = hostile::RequestId(n++);
      const std::vector<std::string> frames = Exchange(id, c.text);
      switch (c.answer) {
        case hostile::Answer::kNone:
          EXPECT_TRUE(frames.empty()) << c.name << ": " << frames.size() << " frames";
          break;
        case hostile::Answer::kProcessId:
          EXPECT_TRUE(IsProcessIdAnswer(frames, id)) << c.name;
          break;
        case hostile::Answer::kEither:
          EXPECT_TRUE(frames.empty() || IsProcessIdAnswer(frames, id)) << c.name;
          break;
      }
      const std::string nextId = hostile::RequestId(n++);
      EXPECT_TRUE(IsProcessIdAnswer(Exchange(nextId, hostile::GetSvcPidCommand()), nextId))
          << "no answer after " << c.name;
    }
    return n;
  }
};

TEST_F(HostileRequests, ConformanceSuiteFilesInEveryPlacement) {
  const std::vector<hostile::HostileCase> cases = hostile::SuiteCases(HOSTILE_JSON_DIR);
  if (cases.empty()) GTEST_SKIP() << "no JSON test files in " << HOSTILE_JSON_DIR;
  EXPECT_EQ(cases.size() % 3, 0u);
  const size_t sent = CheckAll(cases);
  std::printf("hostile JSON: %zu files, %zu requests\n", cases.size() / 3, sent);
}

TEST_F(HostileRequests, DeepNestingAndHugeNumbers) { CheckAll(hostile::ExtremeCases()); }

}  // namespace
