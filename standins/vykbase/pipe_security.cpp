#include "standins/vykbase/pipe_security.h"

#include <sddl.h>

#include <cwchar>
#include <vector>

namespace pipe_security {

std::wstring CurrentUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  std::wstring result;
  if (size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    LPWSTR text = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
      result = text;
      LocalFree(text);
    }
  }
  CloseHandle(token);
  return result;
}

std::wstring PipeSddl(const std::wstring& userSid) {
  wchar_t client[16];
  swprintf(client, 16, L"0x%lx", static_cast<unsigned long>(kClientAccess));
  constexpr wchar_t kSystem[] = L"S-1-5-18";
  // P: inherited entries are not merged in; GA: full access.
  std::wstring sddl = L"D:P";
  sddl += std::wstring(L"(A;;") + (userSid == kSystem ? L"GA" : client) + L";;;SY)";
  sddl += std::wstring(L"(A;;") + client + L";;;BA)";
  if (!userSid.empty() && userSid != kSystem) sddl += L"(A;;GA;;;" + userSid + L")";
  return sddl;
}

PipeSecurity::PipeSecurity() {
  const std::wstring sddl = PipeSddl(CurrentUserSid());
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &descriptor_, nullptr)) {
    descriptor_ = nullptr;
  }
  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = descriptor_;
  attributes_.bInheritHandle = FALSE;
}

PipeSecurity::~PipeSecurity() {
  if (descriptor_ != nullptr) LocalFree(descriptor_);
}

}  // namespace pipe_security
