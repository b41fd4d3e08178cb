#include <aclapi.h>
#include <gtest/gtest.h>

#include <thread>

#include "platform/instance_mutex.h"
#include "tests/module/service_module.h"

namespace {

const char16_t* InstanceMutexName() { return reinterpret_cast<const char16_t*>(kInstanceMutexName); }

// Opening never creates the mutex, and the handle is closed at once, so the probe leaves nothing
// behind that a later probe would find.
bool MutexExists() {
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, kInstanceMutexName);
  if (!mutex) return false;
  CloseHandle(mutex);
  return true;
}

// Runs start_probe.exe, which starts the service in a process of its own,
// and returns its exit code: the HRESULT of Start.
DWORD StartInSecondProcess() {
  // CreateProcessW may write to its command line, so this is an array and not a pointer to a
  // literal.
  wchar_t command[] = L"start_probe.exe";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    ADD_FAILURE() << "start_probe.exe did not start: " << GetLastError();
    // Zero equals neither failure code the callers expect, so their comparisons fail too.
    return 0;
  }
  // If the process is still running after a minute, the exit code read below is STILL_ACTIVE
  // (259), which matches no expected result.
  WaitForSingleObject(process.hProcess, 60000);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

TEST(StartWithoutBase, FailsWithInsufficientBufferAndReleasesTheMutex) {
  ASSERT_EQ(GetModuleHandleW(L"VykBase.dll"), nullptr);
  ServiceModule module;
  IBwCtrlService* service = module.Service();
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->Start(), vyk::kE_INSUFFICIENT_BUFFER);
  // Checked before Stop and with the module still loaded, so it is the failed Start itself that
  // must have let go of the mutex.
  EXPECT_FALSE(MutexExists());
  EXPECT_EQ(service->Stop(), vyk::kS_OK);
}

TEST(InstanceMutex, SecondProcessCannotStartWhileTheMutexIsHeld) {
  {
    platform::MutexCreation held = platform::CreateSharedMutex(InstanceMutexName());
    ASSERT_TRUE(held.handle);
    ASSERT_EQ(platform::WaitForMutex(held.handle, 0), platform::WaitOutcome::kSignaled);
    EXPECT_EQ(StartInSecondProcess(), static_cast<DWORD>(vyk::kE_FAIL));
    platform::ReleaseNamedMutex(held.handle);
  }
  // Once given back, the second process gets past the mutex to the base
  // library, which it has not loaded.
  EXPECT_EQ(StartInSecondProcess(), static_cast<DWORD>(vyk::kE_INSUFFICIENT_BUFFER));
  EXPECT_FALSE(MutexExists());
  {
    // The next waiter of a mutex whose owner ended without giving it back
    // gets it, and is told that it was abandoned.
    platform::MutexCreation kept = platform::CreateSharedMutex(InstanceMutexName());
    ASSERT_TRUE(kept.handle);
    std::thread([&] {
      EXPECT_EQ(platform::WaitForMutex(kept.handle, 0), platform::WaitOutcome::kSignaled);
    }).join();
    EXPECT_EQ(platform::WaitForMutex(kept.handle, 0), platform::WaitOutcome::kAbandoned);
    EXPECT_TRUE(platform::ReleaseNamedMutex(kept.handle));
  }
  // A holder that ended with the mutex and took its handle with it, as a
  // host that died does: the next Start takes the mutex.
  std::thread([] {
    platform::MutexCreation held = platform::CreateSharedMutex(InstanceMutexName());
    EXPECT_EQ(platform::WaitForMutex(held.handle, 0), platform::WaitOutcome::kSignaled);
  }).join();
  EXPECT_EQ(StartInSecondProcess(), static_cast<DWORD>(vyk::kE_INSUFFICIENT_BUFFER));
  EXPECT_FALSE(MutexExists());
}

struct LocalFreeDeleter {
  void operator()(void* memory) const { LocalFree(memory); }
};

struct ExpectedAce {
  WELL_KNOWN_SID_TYPE account;
  ACCESS_MASK access;
};

TEST(InstanceMutex, SecurityLetsEveryoneWaitAndOnlySystemAndAdministratorsDoMore) {
  platform::MutexCreation created = platform::CreateSharedMutex(InstanceMutexName());
  ASSERT_TRUE(created.handle);
  EXPECT_EQ(created.error, 0u);

  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // The access list lies inside the descriptor: only the descriptor is freed, and it must outlive
  // each use of dacl.
  ASSERT_EQ(GetSecurityInfo(created.handle.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  std::unique_ptr<void, LocalFreeDeleter> owned(descriptor);
  // A null list would mean full access for everyone, not an empty list.
  ASSERT_NE(dacl, nullptr);

  const ExpectedAce expected[] = {
      {WinWorldSid, SYNCHRONIZE | MUTANT_QUERY_STATE},
      {WinLocalSystemSid, MUTEX_ALL_ACCESS},
      {WinBuiltinAdministratorsSid, MUTEX_ALL_ACCESS},
  };
  // The loop indexes expected by the entry's position, so the count must match first; the order of
  // the entries is tested as well.
  ASSERT_EQ(dacl->AceCount, 3u);
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &ace));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE) << i;
    EXPECT_EQ(allowed->Header.AceFlags & INHERITED_ACE, 0) << i;
    EXPECT_EQ(allowed->Mask, expected[i].access) << i;
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof sid;
    ASSERT_TRUE(CreateWellKnownSid(expected[i].account, nullptr, sid, &size));
    // SidStart is the first word of a SID stored in place, so its address is the SID's address.
    EXPECT_TRUE(EqualSid(sid, &allowed->SidStart)) << i;
  }

  DWORD flags = 0;
  ASSERT_TRUE(GetHandleInformation(created.handle.get(), &flags));
  EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);

  // A second creation in the same process opens the same mutex.
  platform::MutexCreation again = platform::CreateSharedMutex(InstanceMutexName());
  // The first handle is still open here, which is what makes the name exist already.
  EXPECT_EQ(again.error, platform::kErrorAlreadyExists);
}

}  // namespace
