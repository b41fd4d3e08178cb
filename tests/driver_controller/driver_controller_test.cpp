#include "driver/nf_drv_ctrl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "handlers/handlers.h"
#include "log/logger.h"
#include "platform/native/fake_platform.h"
#include "platform/request_blocks.h"
#include "service/dispatch_method.h"
#include "standins/nfdrvctrlio/nf_drv_ctrl_io.h"
#include "standins/nfdrvctrlio/simulated_driver.h"
#include "tests/support/fake_base_library.h"
#include "tests/support/handler_call.h"
#include "tests/support/log_lines.h"
#include "tests/support/service_calls.h"

namespace {

using test_support::LoggedLines;
using Lines = std::vector<std::string>;

// The path the loader has to build from the folder of the service's own module and the library's
// name.
constexpr char16_t kLibraryPath[] = u"C:\\svc\\VykNfDrvCtrlIO.dll";

// One object for the process, made on first use and not deleted, so that tests can compare
// addresses and the pointer held by GetNfDrvCtrl stays valid to the end.
simdriver::NfDrvCtrlIO& Object() {
  static auto* driver = new simdriver::SimulatedDriver;
  static auto* object = new simdriver::NfDrvCtrlIO(*driver);
  return *object;
}

// Atomic because ConcurrentFirstUse may enter the factory from several threads.
std::atomic<int> g_factoryCalls{0};

vyk::HResult VYK_STDCALL CreateObject(const vyk::Guid* id, void** out) {
  ++g_factoryCalls;
  return simdriver::CreateDriverObject(Object(), id, out);
}

vyk::HResult VYK_STDCALL FailingFactory(const vyk::Guid*, void**) {
  ++g_factoryCalls;
  return vyk::kE_OUTOFMEMORY;
}

vyk::HResult VYK_STDCALL FactoryAnsweringFalse(const vyk::Guid*, void**) {
  ++g_factoryCalls;
  return vyk::kS_FALSE;
}

// Reports success but leaves the out pointer alone, so the loader must look at the pointer as well
// as the result.
vyk::HResult VYK_STDCALL FactoryWithoutObject(const vyk::Guid*, void**) {
  ++g_factoryCalls;
  return vyk::kS_OK;
}

vyk::HResult ThrowingFactory(const vyk::Guid*, void**) {
  ++g_factoryCalls;
  throw std::runtime_error("factory");
}

// The sleep keeps the first creation going while the other threads of ConcurrentFirstUse arrive.
vyk::HResult VYK_STDCALL SlowFactory(const vyk::Guid* id, void** out) {
  ++g_factoryCalls;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return simdriver::CreateDriverObject(Object(), id, out);
}

// Called again for the same path, it puts the new factory in place of the earlier one; the
// recovery check relies on that.
void InstallLibrary(CreateVYKObjectFn factory) {
  platform::fake::AddModule(kLibraryPath, {{"CreateVYKObject", reinterpret_cast<void*>(factory)}});
}

// After a failure the next call must start again and create the object.
// After a failure the next call must start again and create the object,
// silently.
void ExpectRecoveryOnNextCall(int callsSoFar) {
  InstallLibrary(&CreateObject);
  test_support::ClearLoggedMessages();
  EXPECT_EQ(GetNfDrvCtrl(), &Object());
  // callsSoFar is the number of factory calls the test has made already; recovery must add exactly
  // one.
  EXPECT_EQ(g_factoryCalls, callsSoFar + 1);
  EXPECT_TRUE(test_support::LoggedMessages().empty());
}

struct TextPlace {
  char* text = nullptr;
  ~TextPlace() { platform::ReleaseBlock(text); }
};

TEST(DriverController, MissingLibraryUntilItAppears) {
  // Without a driver object the dispatcher answers before any handler runs.
  for (const char* method : {"IsRunning", "GetVersion", "IsBwEnable", "GetSuper", "EnableBw",
                             "SetDebugLevel", "SetSuper"}) {
    SCOPED_TRACE(method);
    rapidjson::Document document;
    // One document carries the arguments of all seven methods, so a refusal cannot come from a
    // missing argument.
    document.Parse((std::string(R"({"root":{"NetFilterCtrl":{"Call":{"Method":")") + method +
                    R"(","Enable":1,"Level":1,"uSuperIP":1,"uPort":1,"uSuperIP1":1,"uPort1":1,)"
                    R"("uSuperIP2":1,"uPort2":1,"bSuperLan":1}}}})")
                       .c_str());
    ResponseText response;
    EXPECT_EQ(DispatchMethod(method, document, nullptr, response), vyk::kE_FAIL);
    EXPECT_TRUE(response.empty());
  }
  // Seven dispatched methods and this direct call make the eight error lines expected below. 126
  // is the Windows code for a module that was not found.
  EXPECT_EQ(GetNfDrvCtrl(), nullptr);
  // Every attempt logs why, and the handlers add nothing of their own.
  EXPECT_EQ(LoggedLines(LOG_LEVEL_ERROR), Lines(8, "# load nf io sdk error:126\n"));
  EXPECT_TRUE(LoggedLines(LOG_LEVEL_TRACE).empty());

  InstallLibrary(&CreateObject);
  test_support::ClearLoggedMessages();
  INfDrvCtrl* object = GetNfDrvCtrl();
  ASSERT_EQ(object, &Object());
  EXPECT_EQ(g_factoryCalls, 1);

  // Once it exists the library is not consulted again, even when it goes.
  platform::fake::RemoveModule(kLibraryPath);
  EXPECT_EQ(GetNfDrvCtrl(), object);
  EXPECT_EQ(g_factoryCalls, 1);
  TextPlace place;
  // A handler now reaches the kept object without the library being there, and logs nothing.
  EXPECT_EQ(test_support::CallHandler(handlers::IsRunning, &place.text), vyk::kS_OK);
  EXPECT_TRUE(test_support::LoggedMessages().empty());
}

TEST(DriverController, PathWithoutDriveLetter) {
  // Both the letter and the colon behind it are needed.
  const char16_t* const kFolders[] = {u"\\\\server\\share\\", u"C\\svc\\", u"1:\\svc\\"};
  // In turn: no drive at all, a letter without its colon, and a colon behind something that is not
  // a letter.
  for (const char16_t* folder : kFolders) {
    test_support::ClearLoggedMessages();
    const std::u16string base(folder);
    platform::fake::SetOwnModulePath(base + u"VykNfDrvCtrlSvc.dll");
    // The library does exist in that folder with a working factory, so the failure can only come
    // from the form of the path.
    platform::fake::AddModule(base + u"VykNfDrvCtrlIO.dll",
                              {{"CreateVYKObject", reinterpret_cast<void*>(&CreateObject)}});
    EXPECT_EQ(GetNfDrvCtrl(), nullptr);
    EXPECT_EQ(g_factoryCalls, 0);
    ASSERT_EQ(LoggedLines(LOG_LEVEL_ERROR).size(), 1u);
    // Only the start of the message is compared; the code behind it is left open here.
    EXPECT_EQ(LoggedLines(LOG_LEVEL_ERROR)[0].rfind("# load nf io sdk error:", 0), 0u);
  }

  // Back to a folder with a drive letter, the one InstallLibrary registers the library in; without
  // this the recovery below could not find it.
  platform::fake::SetOwnModulePath(u"C:\\svc\\VykNfDrvCtrlSvc.dll");
  ExpectRecoveryOnNextCall(0);
}

// The module loads and its export would work, but it has the wrong name. Each call logs its own
// line, and the factory is not entered.
TEST(DriverController, MissingFactoryExport) {
  platform::fake::AddModule(kLibraryPath,
                            {{"CreateObject", reinterpret_cast<void*>(&CreateObject)}});
  EXPECT_EQ(GetNfDrvCtrl(), nullptr);
  EXPECT_EQ(GetNfDrvCtrl(), nullptr);
  EXPECT_EQ(LoggedLines(LOG_LEVEL_ERROR),
            Lines(2, "# can not get query interface function error\n"));
  ExpectRecoveryOnNextCall(0);
}

TEST(DriverController, FactoryFailure) {
  InstallLibrary(&FailingFactory);
  EXPECT_EQ(GetNfDrvCtrl(), nullptr);
  EXPECT_EQ(GetNfDrvCtrl(), nullptr);
  // Both calls reached the factory, so a failed result is not remembered; recovery then makes the
  // third call.
  EXPECT_EQ(g_factoryCalls, 2);
  // E_OUTOFMEMORY in unsigned decimal.
  EXPECT_EQ(LoggedLines(LOG_LEVEL_ERROR), Lines(2, "# create nf sdk object error:2147942414\n"));
  ExpectRecoveryOnNextCall(2);
}

TEST(DriverController, FactoryWithoutObject) {
  InstallLibrary(&FactoryWithoutObject);
  EXPECT_EQ(GetNfDrvCtrl(), nullptr);
  EXPECT_EQ(g_factoryCalls, 1);
  EXPECT_EQ(LoggedLines(LOG_LEVEL_ERROR), Lines{"create vyk bw driver control error\n"});
  ExpectRecoveryOnNextCall(1);
}

// The exception must end inside GetNfDrvCtrl, which turns it into a null result and a logged line.
TEST(DriverController, FactoryThrows) {
  InstallLibrary(reinterpret_cast<CreateVYKObjectFn>(&ThrowingFactory));
  EXPECT_EQ(GetNfDrvCtrl(), nullptr);
  EXPECT_EQ(LoggedLines(LOG_LEVEL_ERROR), Lines{"# got exception create nf sdk object error\n"});
  ExpectRecoveryOnNextCall(1);
}

// Each failure as the outcome names it; its text is the logged message
// without the source line.
TEST(DriverController, OutcomesNameTheStepAndItsCode) {
  const struct {
    const char* name;
    std::function<void()> install;
    DriverLoadStep step;
    uint32_t code;
  } cases[] = {
      {"no library", [] {}, DriverLoadStep::kLibraryNotLoaded, 126},
      {"no factory",
       [] {
         platform::fake::AddModule(kLibraryPath,
                                   {{"CreateObject", reinterpret_cast<void*>(&CreateObject)}});
       },
       DriverLoadStep::kNoFactory, 0},
      {"factory fails", [] { InstallLibrary(&FailingFactory); }, DriverLoadStep::kFactoryFailed,
       0x8007000E},
      {"factory answers S_FALSE", [] { InstallLibrary(&FactoryAnsweringFalse); },
       DriverLoadStep::kFactoryFailed, 1},
      {"no object", [] { InstallLibrary(&FactoryWithoutObject); }, DriverLoadStep::kNoObject, 0},
      {"factory throws",
       [] { InstallLibrary(reinterpret_cast<CreateVYKObjectFn>(&ThrowingFactory)); },
       DriverLoadStep::kFactoryThrew, 0},
      {"created", [] { InstallLibrary(&CreateObject); }, DriverLoadStep::kCreated, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::fake::RemoveModule(kLibraryPath);
    c.install();
    test_support::ClearLoggedMessages();
    DriverLoadOutcome outcome;
    EXPECT_EQ(GetNfDrvCtrl(&outcome) != nullptr, c.step == DriverLoadStep::kCreated);
    EXPECT_EQ(outcome.step, c.step);
    EXPECT_EQ(outcome.code, c.code);
    const Lines logged = LoggedLines(LOG_LEVEL_ERROR);
    if (c.step == DriverLoadStep::kCreated) {
      EXPECT_TRUE(logged.empty());
      EXPECT_TRUE(DriverLoadText(outcome).empty());
      continue;
    }
    ASSERT_EQ(logged.size(), 1u);
    std::string expected = logged[0];
    if (expected.rfind("# ", 0) == 0) expected.erase(0, 2);
    expected.pop_back();
    EXPECT_EQ(DriverLoadText(outcome), expected);
  }
  // Once created, the outcome says so without a load.
  DriverLoadOutcome outcome{DriverLoadStep::kNoObject, 1};
  EXPECT_EQ(GetNfDrvCtrl(&outcome), &Object());
  EXPECT_EQ(outcome.step, DriverLoadStep::kCreated);
}

TEST(DriverController, ConcurrentFirstUse) {
  InstallLibrary(&SlowFactory);
  std::vector<std::thread> threads;
  std::vector<INfDrvCtrl*> seen(16, nullptr);
  // The vector has its full size before the threads start, so the references stay valid, and each
  // thread writes to a slot of its own.
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = GetNfDrvCtrl(); });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(g_factoryCalls, 1);
  for (INfDrvCtrl* object : seen) EXPECT_EQ(object, &Object());
  EXPECT_TRUE(test_support::LoggedMessages().empty());
}

}  // namespace
