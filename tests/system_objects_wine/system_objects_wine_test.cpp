// The host with creations of its pipe manager's system objects failing (an
// event, a pipe instance, a worker thread, an instance's completion port
// association): at most the connections concerned go unanswered, the host
// says so on its output and goes on serving clients, and stops cleanly.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_host.h"
#include "tools/clientlib/pipe_client.h"

namespace {

struct MissingObject {
  const char* name;
  const wchar_t* failing;  // VYK_FAIL_SYSTEM_OBJECTS
  const char* said;        // what the host's output says of it
};

const MissingObject kMissingObjects[] = {
    {"event", L"event=2-5", "no event"},
    {"pipe instance", L"pipe=2-4", "no next instance"},
    {"worker thread", L"thread=3-6", "cannot make a thread"},
    {"completion port association", L"port=3-5", "no next instance"},
};

bool AnsweredWithPid(const client::Exchange& exchange, const std::string& pid) {
  return exchange.answered && exchange.answer == pid;
}

TEST(SystemObjectsWine, AMissingObjectCostsAtMostItsConnectionAndTheHostServesOn) {
  for (const MissingObject& missing : kMissingObjects) {
    SCOPED_TRACE(missing.name);
    test_host::HostSetup setup;
    setup.workFolder = test_host::CaseFolder(VYK_WINE_WORK_ROOT, missing.name);
    setup.outputName = L"host.out";
    setup.runSeconds = 300;
    setup.mustRunUntilStopped = true;
    setup.environment = {std::wstring(L"VYK_FAIL_SYSTEM_OBJECTS=") + missing.failing};
    DeleteFileW((setup.workFolder + L"\\host.out").c_str());
    test_host::TestHost host(setup);
    ASSERT_TRUE(host.started());
    const std::string pid = test_host::ProcessIdDigits(host.processId());

    // Clients one after another, then many at once, so that the host makes
    // instances, events and workers beyond those it starts with.
    std::atomic<int> unanswered{0};
    for (int i = 0; i < 8; ++i) {
      if (!AnsweredWithPid(client::SendCommand(protocol::kServicePipeNameW,
                                               R"({"root":{"NetFilterCtrl":{"Version":2,"Call":)"
                                               R"({"Method":"GetSvcPID"}}}})",
                                               5000),
                           pid)) {
        ++unanswered;
      }
    }
    std::vector<std::thread> clients;
    for (int i = 0; i < 16; ++i) {
      clients.emplace_back([&] {
        const client::Exchange exchange = client::SendCommand(
            protocol::kServicePipeNameW,
            R"({"root":{"NetFilterCtrl":{"Version":2,"Call":{"Method":"IsRunning"}}}})", 10000);
        if (!exchange.answered || exchange.answer.compare(0, 10, pid) != 0) ++unanswered;
      });
    }
    for (std::thread& client : clients) client.join();
    // Each failing creation costs one connection at most.
    EXPECT_LE(unanswered.load(), 4) << "of 24 clients";

    // The host serves on.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(host.WaitUntilServing(10000));
    EXPECT_TRUE(host.Running());
    EXPECT_EQ(host.Stop(), 0u);
    const std::string output = test_host::FileText(setup.workFolder + L"\\host.out");
    EXPECT_NE(output.find(missing.said), std::string::npos) << "the failure was not reached:\n"
                                                            << output;
    std::printf("[system objects] %s missing (%ls): %d of 24 clients unanswered, host served on\n",
                missing.name, missing.failing, unanswered.load());
  }
}

}  // namespace
