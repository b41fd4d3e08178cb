// The access control of the service pipe: a protected DACL admitting only
// LocalSystem, the Administrators and the account that runs the host.
#pragma once

#include <windows.h>

#include <string>

namespace pipe_security {

// The string SID of the account of this process's token, or empty.
std::wstring CurrentUserSid();

// The descriptor's SDDL form for that account.
std::wstring PipeSddl(const std::wstring& userSid);

// A self-relative security descriptor, freed with LocalFree on destruction.
class PipeSecurity {
 public:
  PipeSecurity();
  ~PipeSecurity();
  PipeSecurity(const PipeSecurity&) = delete;
  PipeSecurity& operator=(const PipeSecurity&) = delete;

  bool valid() const { return descriptor_ != nullptr; }
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_ = {};
};

}  // namespace pipe_security
