#include <gtest/gtest.h>

#include "handlers/handlers.h"
#include "platform/native/fake_platform.h"
#include "platform/real_os_facts.h"
#include "service/dispatch_method.h"
#include "tests/gate/fake_os_facts.h"
#include "tests/install/fake_nf_drv_ctrl.h"
#include "tests/support/fake_base_library.h"
#include "tests/support/handler_call.h"
#include "tests/support/service_calls.h"

namespace install_test {
namespace {

// The driver controller keeps the first object for the process, so there
// is one fake for all tests, reset before each.
FakeNfDrvCtrl& Driver() {
  // Allocated once and never deleted, so the pointer that the controller holds on to stays valid
  // until the process ends.
  static FakeNfDrvCtrl* driver = new FakeNfDrvCtrl;
  return *driver;
}

// Stands in for the module's exported factory. The pointer is cast to INfDrvCtrl before it becomes
// a void*, since the receiver reads it back as that interface and a FakeNfDrvCtrl* could have
// another address.
vyk::HResult VYK_STDCALL CreateFakeDriver(const vyk::Guid* id, void** out) {
  if (!vyk::SameGuid(*id, CLSID_NfDrvCtrl)) return vyk::kE_NOINTERFACE;
  *out = static_cast<INfDrvCtrl*>(&Driver());
  return vyk::kS_OK;
}

// A system past Windows 10 on build 26100.1 with the given "entbw.dat".
gate_test::FakeOsFacts Build26100Point1(std::map<std::u16string, std::u16string> profile) {
  gate_test::FakeOsFacts facts;
  // The build number is a text value and the revision a DWORD; together they make the 26100.1 that
  // the profile entries are compared with.
  facts.registry[u"CurrentBuild"] = gate_test::Text(u"26100");
  facts.registry[u"UBR"] = gate_test::Dword(1);
  facts.profile = std::move(profile);
  return facts;
}

class InstallHandlers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform::fake::AddModule(u"C:\\svc\\VykNfDrvCtrlIO.dll",
                              {{"CreateVYKObject", reinterpret_cast<void*>(&CreateFakeDriver)}});
  }
  void SetUp() override {
    Driver().Reset();
    test_support::ClearLoggedMessages();
  }
  void TearDown() override {
    // The tests pass the address of a local FakeOsFacts, which is gone when the test body returns.
    // Clearing it here keeps the next test from reading a dead object.
    platform::fake::SetOsFacts(nullptr);
    platform::fake::SetUserName(u"SYSTEM");
    // Checked after each test, so a handler that strays to another driver method fails even where
    // the test looks at its own counters only.
    EXPECT_EQ(Driver().unexpectedCalls, 0);
  }
};

TEST_F(InstallHandlers, InstallOnARefusedBuildGivesNotImplementedWithoutCallingTheDriver) {
  gate_test::FakeOsFacts refused = Build26100Point1({{u"BlackList", u"26100.1"}});
  platform::fake::SetOsFacts(&refused);

  EXPECT_EQ(test_support::CallHandler(handlers::Install), vyk::kE_NOTIMPL);
  EXPECT_EQ(Driver().installCalls, 0);
  EXPECT_TRUE(test_support::ContainsMessage("BlackList hit"));
  // The user name is logged only after the gate has let the call through, so a refused build
  // leaves no trace of it.
  EXPECT_FALSE(test_support::ContainsMessage("GetUserName"));
  EXPECT_EQ(refused.profileFiles.front(), u"C:\\svc\\entbw.dat");
}

// A refused Install still starts the dispatcher's two-hour interval: the
// next one within it is turned away before the gate or the driver is asked.
TEST_F(InstallHandlers, RefusedInstallStartsTheInterval) {
  gate_test::FakeOsFacts refused = Build26100Point1({{u"MaxSupportBuild", u"26000"}});
  platform::fake::SetOsFacts(&refused);
  rapidjson::Document install;
  // The request carries Force 1, yet the calls below are still refused by the gate and then by the
  // interval.
  install.Parse(R"({"root":{"NetFilterCtrl":{"Call":{"Method":"Install","Force":1}}}})");

  platform::fake::SetTickCount(0x10000000u);
  ResponseText response;
  response.SetHead("0000000001");
  EXPECT_EQ(DispatchMethod("Install", install, nullptr, response), vyk::kE_NOTIMPL);
  EXPECT_EQ(response.ToString(), "0000000001");
  EXPECT_TRUE(test_support::ContainsMessage("MaxSupportBuild not satisfied"));

  test_support::ClearLoggedMessages();
  platform::fake::SetOsFacts(nullptr);  // the build would now be accepted
  // One millisecond short of 7200000. The answer is now E_FAIL from the dispatcher instead of the
  // gate's E_NOTIMPL, and no "osver:" line shows that the gate was not asked.
  platform::fake::SetTickCount(0x10000000u + 7199999u);
  EXPECT_EQ(DispatchMethod("Install", install, nullptr, response), vyk::kE_FAIL);
  EXPECT_FALSE(test_support::ContainsMessage("osver:"));
  EXPECT_EQ(Driver().installCalls, 0);

  // Exactly 7200000 ms after the first call is late enough. It also shows that the call turned
  // away at 7199999 did not restart the interval, or only 1 ms of it would have passed.
  platform::fake::SetTickCount(0x10000000u + 7200000u);
  EXPECT_EQ(DispatchMethod("Install", install, nullptr, response), vyk::kS_OK);
  EXPECT_EQ(response.ToString(), "0000000001");
  EXPECT_EQ(Driver().installCalls, 1);
  // TearDown does not give the clock back, so the test has to do it itself.
  platform::fake::SetTickCount(std::nullopt);
}

TEST_F(InstallHandlers, InstallGoesOnWhenTheUserNameIsUnreadable) {
  platform::fake::SetUserName(std::nullopt);
  EXPECT_EQ(test_support::CallHandler(handlers::Install), vyk::kS_OK);
  EXPECT_EQ(Driver().installCalls, 1);
  EXPECT_TRUE(test_support::ContainsMessage("GetUserName failed, LastError(5)."));
}

TEST_F(InstallHandlers, InstallLogsTheServiceAccount) {
  platform::fake::SetUserName(u"NETWORK SERVICE");
  EXPECT_EQ(test_support::CallHandler(handlers::Install), vyk::kS_OK);
  EXPECT_TRUE(test_support::ContainsMessage("GetUserName NETWORK SERVICE"));
}

struct FailureMessageCase {
  handlers::Handler handler;
  const char* message;
};

// Install and UnInstall log in hex and Update in decimal: 0x80004005 is 2147500037 when read as
// unsigned, and last error 31 is 1f.
TEST_F(InstallHandlers, DriverFailuresAreLoggedWithResultAndLastError) {
  const FailureMessageCase cases[] = {
      {handlers::Install,
       "<===NetFilterSvc::Install pNFCtrl->Install return(80004005), LastError(1f)."},
      {handlers::UnInstall,
       "<===NetFilterSvc::UnInstall pNFCtrl->UnInstall return(80004005), LastError(1f)."},
      {handlers::Update, "update nf error:2147500037,last error:31\n"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.message);
    Driver().Reset();
    Driver().result = vyk::kE_FAIL;
    Driver().lastError = 31;
    test_support::ClearLoggedMessages();
    EXPECT_EQ(test_support::CallHandler(row.handler), vyk::kE_FAIL);
    // Only the last message is compared, because Install logs the user name before it calls the
    // driver.
    auto messages = test_support::LoggedMessages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().text, row.message);
    EXPECT_EQ(messages.back().level, 25);
  }
}

TEST_F(InstallHandlers, UnInstallAlwaysPassesOne) {
  EXPECT_EQ(test_support::CallHandler(handlers::UnInstall), vyk::kS_OK);
  EXPECT_EQ(Driver().unInstallModes, std::vector<int32_t>{1});
}

struct ResultCase {
  const char* name;
  handlers::Handler handler;
  vyk::HResult driverResult;
};

// Any result but 0 is a failure that the handler passes on, S_FALSE too.
TEST_F(InstallHandlers, DriverResultsArePassedOn) {
  const vyk::HResult kAccessDenied = static_cast<vyk::HResult>(0x80070005u);
  const ResultCase cases[] = {
      {"Install succeeds", handlers::Install, vyk::kS_OK},
      {"Install fails", handlers::Install, vyk::kE_FAIL},
      {"Install answers S_FALSE", handlers::Install, vyk::kS_FALSE},
      {"UnInstall succeeds", handlers::UnInstall, vyk::kS_OK},
      {"UnInstall fails", handlers::UnInstall, kAccessDenied},
      {"UnInstall answers S_FALSE", handlers::UnInstall, vyk::kS_FALSE},
      {"Update succeeds", handlers::Update, vyk::kS_OK},
      {"Update fails", handlers::Update, vyk::kE_FAIL},
      {"Update answers a positive code", handlers::Update, 7},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    Driver().Reset();
    Driver().result = row.driverResult;
    // Set for the successful rows too: a last error left by the driver must not turn its S_OK into
    // a failure.
    Driver().lastError = 31;
    EXPECT_EQ(test_support::CallHandler(row.handler), row.driverResult);
    // Reset clears the counters for each row, so a sum of 1 means one driver call and no retry,
    // whatever the result was.
    EXPECT_EQ(Driver().installCalls + Driver().updateCalls +
                  static_cast<int>(Driver().unInstallModes.size()),
              1);
  }
}

}  // namespace
}  // namespace install_test
