#include "tools/clientlib/server_identity.h"

#include <cwctype>
#include <utility>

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

std::wstring ProcessImage(HANDLE process) {
  wchar_t path[MAX_PATH * 2] = {};
  DWORD length = MAX_PATH * 2;
  if (!QueryFullProcessImageNameW(process, 0, path, &length)) return {};
  return std::wstring(path, length);
}

// The host last found serving the pipe, with a handle to its process held:
// while it is held, no other process can be given the same process id, so
// a server with that id is that host. A client asking many times reads the
// image once (three calls into the kernel, under Wine into its server).
class KnownHost {
 public:
  bool Is(DWORD processId, const std::wstring& image) {
    AcquireSRWLockExclusive(&lock_);
    const bool known = process_.valid() && processId == processId_ && image == image_;
    ReleaseSRWLockExclusive(&lock_);
    return known;
  }
  void Remember(DWORD processId, const std::wstring& image, platform::KernelHandle process) {
    AcquireSRWLockExclusive(&lock_);
    processId_ = processId;
    image_ = image;
    process_ = std::move(process);
    ReleaseSRWLockExclusive(&lock_);
  }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
  DWORD processId_ = 0;
  std::wstring image_;
  platform::KernelHandle process_;
};

KnownHost& Known() {
  static KnownHost* const known = new KnownHost;  // kept until the process ends
  return *known;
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
  const std::wstring expected = ExpectedServiceHostImage();
  if (Known().Is(processId, expected)) return true;
  platform::KernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  const std::wstring image = process.valid() ? ProcessImage(process.get()) : std::wstring();
  if (!image.empty() && SamePath(FullPath(image), expected)) {
    Known().Remember(processId, expected, std::move(process));
    return true;
  }
  *refusal =
      "not sent: the service's pipe is served by process " + std::to_string(processId) +
      (image.empty() ? std::string(" (its image cannot be read)") : " (" + Narrow(image) + ")") +
      ", not by the service host " + Narrow(expected) +
      "; another program has taken the pipe's name (or this client lies apart from the host: "
      "name the host's image in VYK_SERVICE_HOST_IMAGE)";
  return false;
}

}  // namespace client
