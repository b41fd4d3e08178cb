/*
 * Runs the service's handlers and the INfDrvCtrl object against a simulated driver library,
 * checking the JSON text and the result codes that come back. GetNfDrvCtrl has to run before
 * Control, which looks only among loaded modules for the exports that reset the simulation or
 * inject failures, counts, bytes and delays. The tests share a state file in the directory named
 * by an environment variable. StateWrittenByOneProcess therefore has to finish before
 * StateReadByTheNext starts in another process with the same directory, and
 * DamagedStateFileStartsFresh needs a process that has not loaded the library yet.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "driver/nf_drv_ctrl.h"
#include "handlers/handlers.h"
#include "platform/platform.h"
#include "standins/nfdrvctrlio/simulated_driver_control.h"
#include "tests/support/handler_call.h"

namespace {

constexpr vyk::HResult kE_ACCESSDENIED = static_cast<vyk::HResult>(0x80070005u);

// Func is a plain function type and has to match the export's real signature, because the cast
// from an untyped address gives the compiler nothing to check.
template <class Func>
Func* Control(const char* name) {
  void* library = platform::FindLoadedModule(u"VykNfDrvCtrlIO.dll");
  EXPECT_NE(library, nullptr);
  auto* control = reinterpret_cast<Func*>(platform::GetExport(library, name));
  EXPECT_NE(control, nullptr) << name;
  return control;
}

// The buffer starts zeroed, so an unset variable yields an empty string. A value has to fit in
// MAX_PATH characters including its terminator.
std::wstring StateDirectory() {
  wchar_t folder[MAX_PATH] = {};
  GetEnvironmentVariableW(L"VYK_DRIVER_STATE_DIR", folder, MAX_PATH);
  return folder;
}

std::wstring StateFile() { return StateDirectory() + L"\\VykNfDrvCtrlIO.state"; }

// A fresh state directory for the scenario, made before the library reads it.
void PrepareStateDirectory() { CreateDirectoryW(StateDirectory().c_str(), nullptr); }

std::string Text(handlers::Handler getter, vyk::HResult expected = vyk::kS_OK) {
  char* text = nullptr;
  EXPECT_EQ(test_support::CallHandler(getter, &text), expected);
  std::string copy = text ? text : "<none>";
  std::free(text);
  return copy;
}

// The prefix stops right after "Method":, so `members` has to begin with the quoted method name
// and may go on with further members. The four closing braces match the four opened in the prefix.
// Callers compare whole strings, so member order and the lack of spaces count too.
std::string Response(const std::string& members) {
  return R"({"root":{"NetFilterCtrl":{"Version":2,"Call":{"Method":)" + members + "}}}}";
}

rapidjson::Document Call(const char* json) {
  rapidjson::Document call;
  call.Parse(json);
  return call;
}

TEST(DriverIoWine, LoadsTheLibraryBesideTheProgram) {
  PrepareStateDirectory();
  INfDrvCtrl* driver = GetNfDrvCtrl();
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(GetNfDrvCtrl(), driver);
  // State left in the directory by an earlier run could already be loaded, and the checks below
  // expect a driver that is not installed.
  Control<SimDriverResetFunc>("SimDriverReset")();

  EXPECT_EQ(Text(&handlers::IsRunning), Response(R"("IsRunning","Running":0)"));
  EXPECT_EQ(Text(&handlers::IsBwEnable, vyk::kS_FALSE), "<none>");
  ASSERT_EQ(driver->Install(), vyk::kS_OK);
  EXPECT_EQ(Text(&handlers::IsRunning), Response(R"("IsRunning","Running":1)"));
  EXPECT_EQ(Text(&handlers::GetVersion), Response(R"("GetVersion","Ver":562971428323328)"));

  // This is 2^63, one more than a signed 64-bit number can hold, so the expected text shows that
  // the version is printed as unsigned.
  Control<SimDriverSetVersionFunc>("SimDriverSetVersion")(0x8000000000000000ull);
  EXPECT_EQ(Text(&handlers::GetVersion), Response(R"("GetVersion","Ver":9223372036854775808)"));

  // The members arrive in the reverse of the order GetSuper prints, and the addresses and ports
  // have the distinct values 1 to 6, so a lookup by position or a swapped pair would show.
  // 4294967295 checks that bSuperLan keeps all 32 bits instead of being reduced to 0 or 1.
  EXPECT_EQ(test_support::CallHandler(handlers::SetSuper,
                                      Call(R"({"uPort2":6,"uSuperIP2":5,"uPort1":4,"uSuperIP1":3,)"
                                           R"("uPort":2,"uSuperIP":1,"bSuperLan":4294967295})")),
            vyk::kS_OK);
  EXPECT_EQ(Text(&handlers::GetSuper),
            Response(R"("GetSuper","uSuperIP":1,"uPort":2,"uSuperIP1":3,"uPort1":4,)"
                     R"("uSuperIP2":5,"uPort2":6,"bSuperLan":4294967295)"));

  auto callCount = Control<SimDriverCallCountFunc>("SimDriverCallCount");
  // Counted beforehand so that the checks measure the difference. 2147483648 is one above the
  // largest signed 32-bit value and has to be refused before the driver is called, while -1 is
  // passed on and adds exactly one call.
  const uint32_t enableCalls = callCount("EnableBw");
  EXPECT_EQ(test_support::CallHandler(handlers::EnableBw, Call(R"({"Enable":2147483648})")),
            vyk::kE_INVALIDARG);
  EXPECT_EQ(callCount("EnableBw"), enableCalls);
  EXPECT_EQ(test_support::CallHandler(handlers::EnableBw, Call(R"({"Enable":-1})")), vyk::kS_OK);
  EXPECT_EQ(callCount("EnableBw"), enableCalls + 1);

  auto fail = Control<SimDriverFailOperationFunc>("SimDriverFailOperation");
  EXPECT_EQ(fail("NoSuchOperation", vyk::kE_FAIL, 1), vyk::kE_INVALIDARG);
  // IsRunning gets its answer through QueryStatus, so the injected code has to come out of the
  // handler unchanged and without text. The IsRunning call after that is expected to succeed
  // again.
  ASSERT_EQ(fail("QueryStatus", kE_ACCESSDENIED, 1), vyk::kS_OK);
  EXPECT_EQ(Text(&handlers::IsRunning, kE_ACCESSDENIED), "<none>");
  Control<SimDriverForceStatusFunc>("SimDriverForceStatus")(-1, 1);
  EXPECT_EQ(Text(&handlers::IsRunning), Response(R"("IsRunning","Running":-1)"));

  // The reading controls reach the object's reading operations.
  const uint8_t emptySet[16] = {2};
  ASSERT_EQ(driver->SetFilterRules(emptySet, sizeof(emptySet), u"fw.module"), vyk::kS_OK);
  auto reportCount = Control<SimDriverSetReportedCountFunc>("SimDriverSetReportedCount");
  auto returnBytes = Control<SimDriverSetReturnedBytesFunc>("SimDriverSetReturnedBytes");
  // GetSuper fills a fixed structure and reports no count, so the control refuses the name.
  EXPECT_EQ(reportCount("GetSuper", 1, 1), vyk::kE_INVALIDARG);
  // The count is chosen independently of the 16 bytes stored above, so the equality below shows
  // that the object passes on the driver's figure as it is.
  ASSERT_EQ(reportCount("GetFilterRules", kRuleReadBufferSize + 1, 1), vyk::kS_OK);
  uint8_t buffer[32] = {};
  uint32_t count = 0;
  EXPECT_EQ(driver->GetFilterRules(buffer, sizeof(buffer), &count, u"fw.module"), vyk::kS_OK);
  EXPECT_EQ(count, kRuleReadBufferSize + 1);
  const uint8_t chosen[3] = {7, 8, 9};
  // Three bytes go in, so the count has to be 3, and buffer[2] being 9 shows that the last of them
  // arrived.
  ASSERT_EQ(returnBytes("GetCachedFilterRules", chosen, sizeof(chosen)), vyk::kS_OK);
  EXPECT_EQ(driver->GetCachedFilterRules(buffer, sizeof(buffer), &count, u"fw.module", 1),
            vyk::kS_OK);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(buffer[2], 9);
  auto delay = Control<SimDriverDelayOperationFunc>("SimDriverDelayOperation");
  ASSERT_EQ(delay("GetSuper", 100), vyk::kS_OK);
  // Unsigned subtraction keeps the elapsed time right even if the tick count wraps to zero in
  // between.
  const DWORD start = GetTickCount();
  SuperAddressSet super = {};
  EXPECT_EQ(driver->GetSuper(&super), vyk::kS_OK);
  EXPECT_GE(GetTickCount() - start, 90u);  // the tick count's granularity is coarse

  // The slots the service never calls answer E_NOTIMPL.
  EXPECT_EQ(driver->Reserved12(), vyk::kE_NOTIMPL);
  EXPECT_EQ(driver->Reserved25(), vyk::kE_NOTIMPL);
}

// Leaves an installed, updated driver with a super address and one rule set in the state file. The
// reset comes first so that nothing from an earlier run is mixed in.
TEST(DriverIoWine, StateWrittenByOneProcess) {
  PrepareStateDirectory();
  INfDrvCtrl* driver = GetNfDrvCtrl();
  ASSERT_NE(driver, nullptr);
  Control<SimDriverResetFunc>("SimDriverReset")();
  ASSERT_EQ(driver->Install(), vyk::kS_OK);
  ASSERT_EQ(driver->Update(), vyk::kS_OK);
  EXPECT_EQ(test_support::CallHandler(handlers::SetDebugLevel, Call(R"({"Level":4})")), vyk::kS_OK);
  EXPECT_EQ(test_support::CallHandler(
                handlers::SetSuper, Call(R"({"uSuperIP":16777343,"uPort":80,"uSuperIP1":0,)"
                                         R"("uPort1":0,"uSuperIP2":0,"uPort2":0,"bSuperLan":1})")),
            vyk::kS_OK);
  const uint8_t emptySet[16] = {2};
  ASSERT_EQ(driver->SetFilterRules(emptySet, sizeof(emptySet), u"fw.module"), vyk::kS_OK);
}

// There is no reset here, since that would discard the state this test has to find.
TEST(DriverIoWine, StateReadByTheNext) {
  ASSERT_NE(GetNfDrvCtrl(), nullptr);
  char report[256] = {};
  EXPECT_EQ(Control<SimDriverLoadReportFunc>("SimDriverLoadReport")(report, sizeof(report)), 0u);
  EXPECT_EQ(Text(&handlers::IsRunning), Response(R"("IsRunning","Running":1)"));
  // 65536 more than the version seen right after Install in the first test, because the writing
  // process also called Update.
  EXPECT_EQ(Text(&handlers::GetVersion), Response(R"("GetVersion","Ver":562971428388864)"));
  EXPECT_EQ(Text(&handlers::GetSuper),
            Response(R"("GetSuper","uSuperIP":16777343,"uPort":80,"uSuperIP1":0,"uPort1":0,)"
                     R"("uSuperIP2":0,"uPort2":0,"bSuperLan":1)"));
  std::string buffer(64, '\0');
  uint32_t count = 0;
  EXPECT_EQ(GetNfDrvCtrl()->GetFilterRules(&buffer[0], 64, &count, u"fw.module"), vyk::kS_OK);
  // The size of the rule set written by the other process, not the 64 bytes of room offered.
  EXPECT_EQ(count, 16u);
}

TEST(DriverIoWine, DamagedStateFileStartsFresh) {
  PrepareStateDirectory();
  // The file has to be complete and closed before GetNfDrvCtrl loads the library. It is opened
  // without sharing, so an open handle would keep the library from reading it.
  HANDLE file = CreateFileW(StateFile().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const char garbage[] = "VYKSDRV1 but not what follows";
  DWORD written = 0;
  WriteFile(file, garbage, sizeof(garbage), &written, nullptr);
  CloseHandle(file);

  ASSERT_NE(GetNfDrvCtrl(), nullptr);
  char report[256] = {};
  // A clean load reports 0, as the previous test expects, so a positive result together with the
  // text shows that the damage was noticed.
  EXPECT_GT(Control<SimDriverLoadReportFunc>("SimDriverLoadReport")(report, sizeof(report)), 0u);
  EXPECT_NE(std::string(report).find("starting fresh"), std::string::npos) << report;
  EXPECT_EQ(Text(&handlers::IsRunning), Response(R"("IsRunning","Running":0)"));
  // Starting fresh has to leave a usable driver, not just an empty one.
  EXPECT_EQ(GetNfDrvCtrl()->Install(), vyk::kS_OK);
}

}  // namespace
