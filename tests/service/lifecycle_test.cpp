/*
 * Drives the service object's Start and Stop through success and failure and checks the result
 * code, the named mutex, the pipe manager's counters and the log text. The fixture registers the
 * fake base library with the address of current_, so a test changes the manager that Start is
 * given by assigning that pointer first. Mutex, modules, log and driver controller belong to the
 * process rather than to one test. Tests of the running state therefore skip when no driver I/O
 * object can be had, and the half-started test skips when one already exists.
 */
#include <gtest/gtest.h>

#include <thread>

#include "driver/nf_drv_ctrl.h"
#include "log/logger.h"
#include "platform/native/instance_mutex_fake.h"
#include "platform/platform.h"
#include "protocol/pipe_protocol.h"
#include "service/bw_ctrl_stub_imp.h"
#include "tests/service/base_library_fakes.h"

namespace {

using platform::fake::NamedMutex;

// The fault table below keeps a pointer into this text, so it has to live as long as the tests do.
// Messages are compared whole, spelling and final newline included.
const std::u16string kAlreadyRunning =
    u"VYK nf drv ctrl sevice is already running, can not start second instance\n";

class LifecycleTest : public ::testing::Test {
 protected:
  // Hands over the address of the pointer, not the manager, so a later assignment to current_
  // changes what the factory gives out.
  void SetUp() override { InstallFakeBaseLibrary(&current_); }
  void TearDown() override {
    // Stop comes first, while the fake library and the managers are still there to close a pipe
    // left open by the test.
    service_.Stop();
    platform::fake::HoldNamedMutexElsewhere(kInstanceMutexName, false);
    RemoveFakeBaseLibrary();
  }

  // The states that need the driver I/O object can only be reached once the
  // driver controller finds the fake driver library.
  static bool DriverAvailable() {
    // Registered before the controller is asked, so that its search has a library to find.
    InstallFakeDriverLibrary();
    return GetNfDrvCtrl() != nullptr;
  }

  // Exactly one handle is wanted: a Start that opened a second one and leaked it would give 2 and
  // fail here.
  bool MutexHeldAndOwned() const {
    auto state = NamedMutex(kInstanceMutexName);
    return state.handles == 1 && state.owned;
  }
  bool MutexGone() const { return NamedMutex(kInstanceMutexName).handles == 0; }

  // Compares whole messages, and tells neither how often nor in what order they were logged.
  static bool Logged(const std::u16string& message) {
    for (const std::u16string& logged : LoggedMessages()) {
      if (logged == message) return true;
    }
    return false;
  }

  // Both managers stand before service_, because members are destroyed in reverse order and a
  // service that failed half-way still holds a reference to one of them.
  FakePipeManager manager_;
  FakePipeManager second_;
  FakePipeManager* current_ = &manager_;
  BwCtrlStubImp service_;
};

TEST_F(LifecycleTest, WithoutBaseLibraryStartFailsWithInsufficientBufferAndReleasesMutex) {
  RemoveFakeBaseLibrary();
  EXPECT_EQ(service_.Start(), vyk::kE_INSUFFICIENT_BUFFER);
  EXPECT_TRUE(MutexGone());
  EXPECT_EQ(manager_.references, 0);
}

TEST_F(LifecycleTest, WithoutPipeManagerStartFailsWithInsufficientBuffer) {
  // The library is still found, but its factory now has no manager to give.
  current_ = nullptr;
  EXPECT_EQ(service_.Start(), vyk::kE_INSUFFICIENT_BUFFER);
  EXPECT_TRUE(MutexGone());
  EXPECT_TRUE(Logged(u"create safe pipe manager error\n"));
}

TEST_F(LifecycleTest, HalfStartedKeepsPipeOpenAndReleasesMutex) {
  // With a driver I/O object at hand Start would succeed, and the half-started state could not be
  // reached.
  if (GetNfDrvCtrl()) GTEST_SKIP() << "a driver I/O object already exists";
  EXPECT_EQ(service_.Start(), vyk::kE_FAIL);
  EXPECT_TRUE(MutexGone());
  EXPECT_TRUE(manager_.open());
  EXPECT_EQ(manager_.lastName, protocol::kServicePipeName);
  EXPECT_EQ(manager_.lastMode, 1);
  EXPECT_EQ(manager_.references, 1);

  // Start again: the same manager is not held twice.
  EXPECT_EQ(service_.Start(), vyk::kE_FAIL);
  // The second Start opens another session, yet the net reference count stays at 1.
  EXPECT_EQ(manager_.creations, 2);
  EXPECT_EQ(manager_.references, 1);

  // Start with another manager: the first is given back.
  FakePipeManager& second = second_;
  // The held reference moves over: manager_ goes from 1 to 0 and second_ from 0 to 1.
  current_ = &second;
  EXPECT_EQ(service_.Start(), vyk::kE_FAIL);
  EXPECT_EQ(manager_.references, 0);
  EXPECT_EQ(second.references, 1);
  EXPECT_EQ(second.creations, 1);

  EXPECT_EQ(service_.Stop(), vyk::kS_OK);
  EXPECT_EQ(second.closes, 1);
  EXPECT_FALSE(second.open());
}

TEST_F(LifecycleTest, PipeSessionFailureKeepsManagerAndReleasesMutex) {
  manager_.createResult = vyk::kE_FAIL;
  EXPECT_EQ(service_.Start(), vyk::kE_FAIL);
  EXPECT_TRUE(MutexGone());
  EXPECT_EQ(manager_.references, 1);
  // The recorded callback shows that Start got as far as CreatePipeSession, so the failure is the
  // pipe's and not an earlier one.
  EXPECT_EQ(manager_.callbacks.size(), 1u);
  EXPECT_TRUE(Logged(u"create pipe session error\n"));
}

TEST_F(LifecycleTest, MutexOfAnotherProcessStopsStartBeforeThePipe) {
  platform::fake::HoldNamedMutexElsewhere(kInstanceMutexName, true);
  EXPECT_EQ(service_.Start(), vyk::kE_FAIL);
  // No callback was recorded, so the mutex is tried before any pipe session is created.
  EXPECT_EQ(manager_.callbacks.size(), 0u);
  auto state = NamedMutex(kInstanceMutexName);
  EXPECT_EQ(state.handles, 1u);  // only the other process's
  EXPECT_TRUE(state.owned);
  EXPECT_TRUE(Logged(kAlreadyRunning));
}

// One way for the mutex step of Start to fail. The injected fault waits for the next creation or
// wait, so inject has to run right before Start.
struct MutexFault {
  const char* name;
  void (*inject)();
  const char16_t* message;
};

class MutexFaultTest : public LifecycleTest, public ::testing::WithParamInterface<MutexFault> {};

TEST_P(MutexFaultTest, StartFailsBeforeThePipeAndLeavesNoHandle) {
  GetParam().inject();
  EXPECT_EQ(service_.Start(), vyk::kE_FAIL);
  EXPECT_EQ(manager_.callbacks.size(), 0u);
  EXPECT_TRUE(MutexGone());
  EXPECT_TRUE(Logged(GetParam().message));
}

// Creation error 5 is reported like a name already taken, while 1450 gets the message for a failed
// creation. The two wait faults log a text that ends in an error number.
INSTANTIATE_TEST_SUITE_P(
    Faults, MutexFaultTest,
    ::testing::Values(
        MutexFault{"AccessDenied", [] { platform::fake::FailNextMutexCreation(5); },
                   kAlreadyRunning.c_str()},
        MutexFault{"CreationFailed", [] { platform::fake::FailNextMutexCreation(1450); },
                   u"VYK nf drv ctrl service instance mutex create error\n"},
        MutexFault{"WaitTimedOut",
                   [] {
                     // A timed-out wait leaves the last error as it was; the
                     // loggers' first use (which changes it) is over by then.
                     GetTraceLogger();
                     // The message ends in the last error, so the 0 set here becomes its ":0". Set
                     // before the logger's first use, it could be overwritten.
                     platform::SetLastError(0);
                     platform::fake::SetNextMutexWait(platform::WaitOutcome::kTimedOut);
                   },
                   u" VYK nf drv ctrl sevice is already running, can not start second instance:0\n"},
        MutexFault{"WaitFailed",
                   [] { platform::fake::SetNextMutexWait(platform::WaitOutcome::kFailed); },
                   u" VYK nf drv ctrl sevice is already running, can not start second instance:6\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LifecycleTest, AbandonedMutexCountsAsTaken) {
  platform::fake::SetNextMutexWait(platform::WaitOutcome::kAbandoned);
  // The result is not checked, since it depends on whether a driver I/O object exists. Reaching
  // the pipe is proof enough that the mutex was taken.
  service_.Start();
  EXPECT_EQ(manager_.callbacks.size(), 1u);
}

TEST_F(LifecycleTest, StopBeforeStartAndTwiceChangesNothing) {
  EXPECT_EQ(service_.Stop(), vyk::kS_OK);
  EXPECT_EQ(service_.Stop(), vyk::kS_OK);
  // With no session open, Stop must not ask a manager to close one.
  EXPECT_EQ(manager_.closes, 0);
  EXPECT_TRUE(MutexGone());
}

TEST_F(LifecycleTest, StartRunsWithMutexOwnedAndPipeOpen) {
  if (!DriverAvailable()) GTEST_SKIP() << "no driver I/O object";
  EXPECT_EQ(service_.Start(), vyk::kS_OK);
  EXPECT_TRUE(MutexHeldAndOwned());
  EXPECT_TRUE(manager_.open());
  EXPECT_EQ(service_.Stop(), vyk::kS_OK);
  EXPECT_TRUE(MutexGone());
  EXPECT_FALSE(manager_.open());
}

TEST_F(LifecycleTest, SecondStartWhileRunningFailsAndStopStillReleases) {
  if (!DriverAvailable()) GTEST_SKIP() << "no driver I/O object";
  ASSERT_EQ(service_.Start(), vyk::kS_OK);
  EXPECT_EQ(service_.Start(), vyk::kE_FAIL);
  EXPECT_TRUE(Logged(kAlreadyRunning));
  // The refused Start must leave the first run alone: had its cleanup dropped the running
  // service's handle, this would fail.
  EXPECT_TRUE(MutexHeldAndOwned());
  EXPECT_TRUE(manager_.open());
  EXPECT_EQ(manager_.creations, 1);

  EXPECT_EQ(service_.Stop(), vyk::kS_OK);
  EXPECT_TRUE(MutexGone());
}

TEST_F(LifecycleTest, StartAfterStopIsAlreadyInitedAndReopensThePipe) {
  if (!DriverAvailable()) GTEST_SKIP() << "no driver I/O object";
  ASSERT_EQ(service_.Start(), vyk::kS_OK);
  ASSERT_EQ(service_.Stop(), vyk::kS_OK);
  EXPECT_EQ(service_.Start(), vyk::kS_OK);
  // Stop leaves the initialisation in place, so the next Start logs this and just opens a second
  // session, which brings creations to 2.
  EXPECT_TRUE(Logged(u"already inited\n"));
  EXPECT_TRUE(MutexHeldAndOwned());
  EXPECT_TRUE(manager_.open());
  EXPECT_EQ(manager_.creations, 2);
}

TEST_F(LifecycleTest, StartAfterStopFailsWhenThePipeCannotBeReopened) {
  if (!DriverAvailable()) GTEST_SKIP() << "no driver I/O object";
  ASSERT_EQ(service_.Start(), vyk::kS_OK);
  ASSERT_EQ(service_.Stop(), vyk::kS_OK);
  // Changed after the first Start, so the failure strikes the reopening alone.
  manager_.createResult = vyk::kE_FAIL;
  EXPECT_EQ(service_.Start(), vyk::kE_FAIL);
  EXPECT_TRUE(MutexGone());
}

TEST_F(LifecycleTest, StopReleasesOnlyOnTheThreadThatStarted) {
  if (!DriverAvailable()) GTEST_SKIP() << "no driver I/O object";
  ASSERT_EQ(service_.Start(), vyk::kS_OK);
  // A mutex can be released just by the thread that took it, so on this thread the name can go
  // away through the closing of the handle alone.
  std::thread([this] { service_.Stop(); }).join();
  // The handle is closed; the name stays only while some handle is open.
  EXPECT_TRUE(MutexGone());
}

TEST_F(LifecycleTest, QueryServiceValueIsTwoInEveryState) {
  uint64_t value = 0;
  auto query = [&] {
    // Cleared before each query, so a 2 left by the previous one cannot pass for an answer.
    value = 0;
    EXPECT_EQ(service_.QueryServiceValue(&value), vyk::kS_OK);
    return value;
  };
  EXPECT_EQ(query(), 2u);
  service_.Start();
  EXPECT_EQ(query(), 2u);
  service_.Stop();
  EXPECT_EQ(query(), 2u);
}

}  // namespace
