// Windows named mutexes with the access list of the instance mutex.
#include <windows.h>

#include <memory>
#include <vector>

#include "platform/instance_mutex.h"

namespace platform {

namespace {

struct SidDeleter {
  void operator()(void* sid) const { FreeSid(sid); }
};
using OwnedSid = std::unique_ptr<void, SidDeleter>;

OwnedSid MakeSid(SID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD first, DWORD second) {
  PSID sid = nullptr;
  if (!AllocateAndInitializeSid(&authority, count, first, second, 0, 0, 0, 0, 0, 0, &sid)) {
    return nullptr;
  }
  return OwnedSid(sid);
}

// Everyone may open the mutex and wait for it; LocalSystem and the
// administrators have full access. Everything the descriptor points to lives
// as long as this object.
class InstanceMutexSecurity {
 public:
  InstanceMutexSecurity() {
    everyone_ = MakeSid(SECURITY_WORLD_SID_AUTHORITY, 1, SECURITY_WORLD_RID, 0);
    system_ = MakeSid(SECURITY_NT_AUTHORITY, 1, SECURITY_LOCAL_SYSTEM_RID, 0);
    admins_ =
        MakeSid(SECURITY_NT_AUTHORITY, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS);
    if (!everyone_ || !system_ || !admins_) return;
    DWORD size = sizeof(ACL);
    for (void* sid : {everyone_.get(), system_.get(), admins_.get()}) {
      size += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid);
    }
    acl_.resize((size + sizeof(DWORD) - 1) / sizeof(DWORD));
    auto* acl = reinterpret_cast<PACL>(acl_.data());
    valid_ =
        InitializeAcl(acl, size, ACL_REVISION) &&
        AddAccessAllowedAce(acl, ACL_REVISION, SYNCHRONIZE | MUTANT_QUERY_STATE, everyone_.get()) &&
        AddAccessAllowedAce(acl, ACL_REVISION, MUTEX_ALL_ACCESS, system_.get()) &&
        AddAccessAllowedAce(acl, ACL_REVISION, MUTEX_ALL_ACCESS, admins_.get()) &&
        InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
        SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE);
    attributes_.nLength = sizeof(attributes_);
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
  }

  // Null when the descriptor could not be built; the mutex then gets the
  // default security of the process.
  SECURITY_ATTRIBUTES* attributes() { return valid_ ? &attributes_ : nullptr; }

 private:
  OwnedSid everyone_, system_, admins_;
  std::vector<DWORD> acl_;  // DWORD-aligned, as an ACL must be
  SECURITY_DESCRIPTOR descriptor_ = {};
  SECURITY_ATTRIBUTES attributes_ = {};
  bool valid_ = false;
};

}  // namespace

void MutexHandleTraits::Close(Handle handle) { CloseHandle(handle); }

MutexCreation CreateSharedMutex(const char16_t* name) {
  InstanceMutexSecurity security;
  MutexCreation creation;
  creation.handle =
      MutexHandle(CreateMutexW(security.attributes(), FALSE, reinterpret_cast<LPCWSTR>(name)));
  creation.error = GetLastError();
  return creation;
}

WaitOutcome WaitForMutex(const MutexHandle& mutex, uint32_t timeoutMs) {
  switch (WaitForSingleObject(mutex.get(), timeoutMs)) {
    case WAIT_OBJECT_0:
      return WaitOutcome::kSignaled;
    case WAIT_ABANDONED:
      return WaitOutcome::kAbandoned;
    case WAIT_TIMEOUT:
      return WaitOutcome::kTimedOut;
    default:
      return WaitOutcome::kFailed;
  }
}

bool ReleaseNamedMutex(const MutexHandle& mutex) { return ReleaseMutex(mutex.get()) != FALSE; }

}  // namespace platform
