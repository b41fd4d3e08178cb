// The security settings of the running service, read back from the outside
// as another process of the machine sees them, and the host's log file
// scanned after hostile requests. Wine enforces none of these descriptors,
// so they are checked as settings.
#include <windows.h>

#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "standins/vykbase/pipe_server.h"
#include "tests/reliability_wine/service_host.h"
#include "tests/security/security_cases.h"
#include "tests/support/log_lines.h"

namespace {

constexpr wchar_t kInstanceMutex[] = L"Global\\{70FE92D1-4B9E-4054-80D2-B52B66268394}";

struct Grant {
  std::wstring sid;
  ACCESS_MASK access;
  bool operator==(const Grant& other) const { return sid == other.sid && access == other.access; }
};

std::wstring SidText(PSID sid) {
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return L"?";
  std::wstring result = text;
  LocalFree(text);
  return result;
}

std::wstring CurrentUserSid() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  std::wstring sid;
  if (GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    sid = SidText(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
  }
  CloseHandle(token);
  return sid;
}

// The allow entries of the object's access list; a deny entry or no list
// at all shows as an entry with an empty SID.
std::vector<Grant> AccessList(HANDLE object) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::vector<Grant> grants;
  if (GetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                      nullptr, &descriptor) != ERROR_SUCCESS ||
      dacl == nullptr) {
    grants.push_back({L"", 0});
    return grants;
  }
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    GetAce(dacl, i, &ace);
    if (static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      grants.push_back({L"", 0});
      continue;
    }
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    grants.push_back({SidText(&allowed->SidStart), allowed->Mask});
  }
  LocalFree(descriptor);
  return grants;
}

class ServiceSecurity : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // No dslog.dat in the work folder: the log runs at the default threshold.
    host_ =
        new wine_test::ServiceHost(wine_test::ProgramFolder(), wine_test::FreshFolder(L"security"));
  }
  static void TearDownTestSuite() { delete host_; }
  void SetUp() override { ASSERT_TRUE(host_->started()); }

  static wine_test::ServiceHost* host_;
};

wine_test::ServiceHost* ServiceSecurity::host_ = nullptr;

TEST_F(ServiceSecurity, InstanceMutexLetsEveryoneWaitAndOnlySystemAndAdministratorsControl) {
  HANDLE mutex = OpenMutexW(READ_CONTROL | SYNCHRONIZE, FALSE, kInstanceMutex);
  ASSERT_NE(mutex, nullptr) << GetLastError();
  const std::vector<Grant> expected = {{L"S-1-1-0", SYNCHRONIZE | MUTANT_QUERY_STATE},
                                       {L"S-1-5-18", MUTEX_ALL_ACCESS},
                                       {L"S-1-5-32-544", MUTEX_ALL_ACCESS}};
  EXPECT_TRUE(AccessList(mutex) == expected);
  // It is held: a second service could not take it.
  EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(mutex);
}

TEST_F(ServiceSecurity, PipeAdmitsSystemAdministratorsAndTheServiceAccountOnly) {
  wine_test::Connection connection(10000, READ_CONTROL);
  ASSERT_TRUE(connection.valid()) << GetLastError();
  const std::vector<Grant> grants = AccessList(connection.handle());
  std::vector<std::wstring> sids;
  for (const Grant& grant : grants) sids.push_back(grant.sid);
  const std::vector<std::wstring> expected = {L"S-1-5-18", L"S-1-5-32-544", CurrentUserSid()};
  EXPECT_EQ(sids, expected);

  DWORD flags = 0;
  ASSERT_TRUE(GetNamedPipeInfo(connection.handle(), &flags, nullptr, nullptr, nullptr));
  EXPECT_NE(flags & PIPE_TYPE_MESSAGE, 0u);
  EXPECT_EQ(flags & PIPE_SERVER_END, 0u);
}

bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST_F(ServiceSecurity, PipeRefusesRemoteClientsAndClaimsItsNameFirst) {
  // The settings the pipe instances are made with.
  EXPECT_NE(kPipeMode & PIPE_REJECT_REMOTE_CLIENTS, 0u);
  EXPECT_NE(kPipeMode & PIPE_TYPE_MESSAGE, 0u);
  // A second first instance of the name must fail; Wine does not enforce the
  // flag, so there only the attempt is made.
  const std::wstring path = std::wstring(L"\\\\.\\pipe\\") + wine_test::kServicePipeNameW;
  platform::KernelHandle squatter(CreateNamedPipeW(path.c_str(),
                                                   kPipeOpenMode | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                                   kPipeMode, 1, 4096, 4096, 0, nullptr));
  const DWORD error = GetLastError();
  if (!UnderWine()) {
    EXPECT_FALSE(squatter.valid()) << "a second first instance was created";
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
}

TEST_F(ServiceSecurity, IdentificationOnlyClientIsServed) {
  // Connection opens with SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION.
  wine_test::Connection connection;
  ASSERT_TRUE(connection.valid());
  const std::string id = wine_test::NextRequestId("ident");
  std::string answer, error;
  ASSERT_TRUE(connection.Send(id, wine_test::Command(R"({"Method":"GetSvcPID"})")));
  ASSERT_TRUE(connection.ReceiveAnswer(id, &answer, &error)) << error;
  EXPECT_EQ(answer, wine_test::ProcessIdDigits(host_->processId()));
}

TEST_F(ServiceSecurity, LogAtTheDefaultThresholdHoldsNoRequestContent) {
  for (const security::MarkedRequest& request : security::MarkedRequests()) {
    wine_test::Connection connection;
    ASSERT_TRUE(connection.valid());
    ASSERT_TRUE(connection.SendRaw(request.message)) << request.name;
    std::string frame;
    connection.ReceiveFrame(&frame, 300);  // most get no answer at all
  }
  {
    // The answer carries the secret back to a client that has gone.
    wine_test::Connection leaving;
    ASSERT_TRUE(leaving.SendRaw(security::SecretReadBack()));
  }
  wine_test::Connection connection;
  ASSERT_TRUE(connection.SendRaw(security::SecretReadBack()));
  std::string frame;
  ASSERT_TRUE(connection.ReceiveFrame(&frame, 10000));
  EXPECT_NE(frame.find(security::kSecretAddress), std::string::npos);

  const std::wstring log = host_->logFile();
  EXPECT_EQ(host_->Stop(), 0u);
  std::vector<test_support::LogLine> lines;
  ASSERT_TRUE(test_support::ReadLogFile(log, &lines)) << "no log file";
  for (const test_support::LogLine& line : lines) {
    EXPECT_GE(line.level, 30) << line.whole;
    EXPECT_FALSE(security::GivesAway(line.whole)) << line.whole;
  }
  EXPECT_GE(lines.size(), security::MarkedRequests().size()) << "the failures were not logged";
  std::printf("log lines at the default threshold: %zu\n", lines.size());
}

}  // namespace
