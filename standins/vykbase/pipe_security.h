// The access control of the service pipe: a protected DACL admitting only
// LocalSystem, the Administrators and the account that runs the host. The
// clients among them may connect, read, write and set the read mode; only
// the host's own account may create instances of the name
// (FILE_CREATE_PIPE_INSTANCE), so that no other process adds instances
// beside the host's. The instances refuse remote clients (kPipeMode).
#pragma once

#include <windows.h>

#include <string>

#include "platform/scoped_handle.h"
#include "standins/vykbase/pipe_wire.h"

namespace pipe_security {

// What a client is granted: FILE_GENERIC_READ and FILE_GENERIC_WRITE but
// FILE_CREATE_PIPE_INSTANCE (the same bit as FILE_APPEND_DATA). A client
// opens the pipe with GENERIC_READ | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES
// (kClientOpenAccess), since GENERIC_WRITE asks for that bit too.
constexpr DWORD kClientAccess =
    (FILE_GENERIC_READ | FILE_GENERIC_WRITE) & ~static_cast<DWORD>(FILE_CREATE_PIPE_INSTANCE);
static_assert(pipe_wire::kClientOpenAccess == (GENERIC_READ | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES),
              "the clients' open access");
constexpr DWORD kClientOpenAccess = pipe_wire::kClientOpenAccess;

// The string SID of the account of this process's token, or empty.
std::wstring CurrentUserSid();

// The descriptor's SDDL form for that account: full access for it, the
// client access for LocalSystem and the Administrators otherwise.
std::wstring PipeSddl(const std::wstring& userSid);

// A block that the system allocated for the caller: LocalFree.
struct LocalBlockTraits {
  using Handle = HLOCAL;
  static Handle Null() { return nullptr; }
  static bool IsValid(Handle block) { return block != nullptr; }
  static void Close(Handle block) { LocalFree(block); }
};
using LocalBlock = platform::ScopedHandle<LocalBlockTraits>;

// A self-relative security descriptor.
class PipeSecurity {
 public:
  PipeSecurity();
  PipeSecurity(const PipeSecurity&) = delete;
  PipeSecurity& operator=(const PipeSecurity&) = delete;

  bool valid() const { return descriptor_.valid(); }
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

 private:
  LocalBlock descriptor_;
  SECURITY_ATTRIBUTES attributes_ = {};
};

}  // namespace pipe_security
