/*
 * Turns the user of the process token into a string SID, that into SDDL text, and the text into
 * the descriptor the pipe instances are created with. A failed SID lookup does not stop the chain:
 * the text then lacks the account's own entry.
 */
#include "standins/vykbase/pipe_security.h"

#include <sddl.h>

#include <cwchar>
#include <vector>

#include "platform/win32/win32_handles.h"

namespace pipe_security {

std::wstring CurrentUserSid() {
  HANDLE opened = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened)) return {};
  const platform::KernelHandle token(opened);
  DWORD size = 0;
  // Fails for want of a buffer but sets the size needed; a size still 0 skips the second call.
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  std::wstring result;
  if (size != 0 && GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
    LPWSTR text = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
      // Owns the text before the copy, which may throw.
      const LocalBlock held(text);
      result = text;
    }
  }
  return result;
}

std::wstring PipeSddl(const std::wstring& userSid) {
  wchar_t client[16];
  swprintf(client, 16, L"0x%lx", static_cast<unsigned long>(kClientAccess));
  constexpr wchar_t kSystem[] = L"S-1-5-18";
  // P: inherited entries are not merged in; GA: full access.
  std::wstring sddl = L"D:P";
  // A host running as LocalSystem gets GA here, so the last entry is left out.
  sddl += std::wstring(L"(A;;") + (userSid == kSystem ? L"GA" : client) + L";;;SY)";
  sddl += std::wstring(L"(A;;") + client + L";;;BA)";
  if (!userSid.empty() && userSid != kSystem) sddl += L"(A;;GA;;;" + userSid + L")";
  return sddl;
}

PipeSecurity::PipeSecurity() {
  const std::wstring sddl = PipeSddl(CurrentUserSid());
  PSECURITY_DESCRIPTOR made = nullptr;
  if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &made,
                                                           nullptr)) {
    descriptor_.reset(made);
  }
  attributes_.nLength = sizeof attributes_;
  // Null after a failed conversion, which would mean default security: PipeServer::Start checks
  // valid() first.
  attributes_.lpSecurityDescriptor = descriptor_.get();
  attributes_.bInheritHandle = FALSE;
}

}  // namespace pipe_security
