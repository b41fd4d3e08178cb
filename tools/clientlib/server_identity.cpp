#include "tools/clientlib/server_identity.h"

#include <cwctype>

#include "standins/vykbase/pipe_message_io.h"

namespace client {

namespace {

std::string Narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                      nullptr, nullptr);
  return bytes;
}

// Paths compare without regard to letter case, as the file system does.
bool SamePath(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  }
  return true;
}

std::wstring FullPath(const std::wstring& path) {
  wchar_t full[MAX_PATH * 2] = {};
  const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH * 2, full, nullptr);
  return length != 0 && length < MAX_PATH * 2 ? std::wstring(full, length) : path;
}

std::wstring ProcessImage(DWORD processId) {
  platform::KernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  if (!process.valid()) return {};
  wchar_t path[MAX_PATH * 2] = {};
  DWORD length = MAX_PATH * 2;
  if (!QueryFullProcessImageNameW(process.get(), 0, path, &length)) return {};
  return std::wstring(path, length);
}

}  // namespace

std::wstring ExpectedServiceHostImage() {
  wchar_t given[MAX_PATH * 2] = {};
  const DWORD length = GetEnvironmentVariableW(L"VYK_SERVICE_HOST_IMAGE", given, MAX_PATH * 2);
  if (length != 0 && length < MAX_PATH * 2) return FullPath(given);
  wchar_t own[MAX_PATH * 2] = {};
  const DWORD ownLength = GetModuleFileNameW(nullptr, own, MAX_PATH * 2);
  std::wstring folder(own, ownLength);
  folder = folder.substr(0, folder.find_last_of(L"\\/") + 1);
  return FullPath(folder + L"VykHost.exe");
}

bool IsServiceHost(HANDLE pipe, std::string* refusal) {
  ULONG processId = 0;
  if (!GetNamedPipeServerProcessId(pipe, &processId)) {
    *refusal = "not sent: cannot tell which process serves the service's pipe (error " +
               std::to_string(GetLastError()) + ")";
    return false;
  }
  const std::wstring image = ProcessImage(processId);
  const std::wstring expected = ExpectedServiceHostImage();
  if (!image.empty() && SamePath(FullPath(image), expected)) return true;
  *refusal =
      "not sent: the service's pipe is served by process " + std::to_string(processId) +
      (image.empty() ? std::string(" (its image cannot be read)") : " (" + Narrow(image) + ")") +
      ", not by the service host " + Narrow(expected) +
      "; another program has taken the pipe's name (or this client lies apart from the host: "
      "name the host's image in VYK_SERVICE_HOST_IMAGE)";
  return false;
}

}  // namespace client
