// The service's pipe callback behind the real pipe manager, asked by the
// client library.
#include <gtest/gtest.h>

#include <cstdio>

#include "service/bw_ctrl_pipe_io.h"
#include "standins/vykbase/safe_pipe_manager.h"
#include "tests/pipe_manager/pipe_test_client.h"
#include "tools/clientlib/pipe_client.h"

namespace {

TEST(EndToEnd, ClientGetsTheServiceProcessId) {
  BwCtrlPipeIO callback;
  ISafePipeManager* manager = NewSafePipeManager();
  const std::wstring name = UniquePipeName(L"end_to_end");
  const auto* name16 = reinterpret_cast<const char16_t*>(name.c_str());
  ASSERT_GE(manager->CreatePipeSession(name16, &callback, 1), 0);

  const std::string pidJson =
      R"({"root":{"NetFilterCtrl":{"Version":2,"Call":{"Method":"GetSvcPID"}}}})";
  // This test program serves the pipe: the client refuses it as no service
  // host, and talks to it once told to take any server.
  const client::Exchange squatted = client::SendCommand(name, pidJson, 10000);
  EXPECT_FALSE(squatted.answered);
  EXPECT_EQ(squatted.error.rfind("not sent: the service's pipe is served by process " +
                                     std::to_string(GetCurrentProcessId()),
                                 0),
            0u)
      << squatted.error;
  EXPECT_NE(squatted.error.find("another program has taken the pipe's name"), std::string::npos);
  const client::Exchange pid =
      client::SendCommand(name, pidJson, 10000, client::ServerCheck::kAnyServer);
  ASSERT_TRUE(pid.answered) << pid.error;
  char expected[16];
  std::snprintf(expected, sizeof expected, "%010lu", GetCurrentProcessId());
  EXPECT_EQ(pid.answer, expected);

  // Named as the host, this program is taken; named no more, it is refused
  // again, though it was taken a moment before.
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  SetEnvironmentVariableW(L"VYK_SERVICE_HOST_IMAGE", self);
  const client::Exchange named = client::SendCommand(name, pidJson, 10000);
  SetEnvironmentVariableW(L"VYK_SERVICE_HOST_IMAGE", nullptr);
  EXPECT_TRUE(named.answered) << named.error;
  const client::Exchange again = client::SendCommand(name, pidJson, 10000);
  EXPECT_FALSE(again.answered);
  EXPECT_NE(again.error.find("another program has taken the pipe's name"), std::string::npos);

  const client::Exchange refused =
      client::SendCommand(name, R"({"root":1})", 1500, client::ServerCheck::kAnyServer);
  EXPECT_FALSE(refused.answered);
  EXPECT_EQ(refused.error.rfind("time-out: the service answered nothing", 0), 0u) << refused.error;

  manager->ClosePipeSession(name16);
  manager->Release();
  const client::Exchange closed = client::SendCommand(name, "{}", 1000);
  EXPECT_FALSE(closed.answered);
  EXPECT_EQ(closed.error, "service not running: its pipe does not exist");
}

}  // namespace
