#include <shlobj.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "standins/vykbase/pipe_message_io.h"
#include "tools/client/host_link.h"
#include "tools/client/log_lines.h"
#include "tools/host/host_names.h"
#include "tools/host/service_names.h"

namespace toolkit {

namespace {

using platform::KernelHandle;

// The pointer lasts as long as `text`: a temporary name lives until the end of the full
// expression, so use the result within that call.
const wchar_t* W(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

// The longest path the block may hold, in UTF-16 units.
constexpr uint32_t kMaxPathUnits = 32767;

std::string Utf8(const std::u16string& text) {
  return platform::Utf16ToUtf8(text.data(), text.size());
}

std::wstring Wide(const std::string& text) {
  const std::u16string wide = platform::Utf8ToUtf16(text.data(), text.size());
  return std::wstring(wide.begin(), wide.end());
}

struct FileState {
  bool exists = false;
  uint64_t size = 0;
  uint64_t written = 0;  // last write time
};

FileState StateOf(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  FileState state;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return state;
  }
  state.exists = true;
  state.size = static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  state.written = static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32 |
                  data.ftLastWriteTime.dwLowDateTime;
  return state;
}

// The bytes of the file from `from` to `to`.
std::string ReadRange(const std::wstring& path, uint64_t from, uint64_t to) {
  KernelHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
  if (!file.valid() || to <= from) return {};
  std::string bytes(static_cast<size_t>(to - from), '\0');
  LARGE_INTEGER offset;
  offset.QuadPart = static_cast<LONGLONG>(from);
  DWORD read = 0;
  if (!SetFilePointerEx(file.get(), offset, nullptr, FILE_BEGIN) ||
      !ReadFile(file.get(), &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr)) {
    return {};
  }
  bytes.resize(read);
  return bytes;
}

}  // namespace

std::string HostLogPath(uint32_t processId) {
  KernelHandle block(OpenFileMappingW(FILE_MAP_READ, FALSE, W(HostLogPathBlockName(processId))));
  if (!block.valid()) return {};
  const void* view = MapViewOfFile(block.get(), FILE_MAP_READ, 0, 0, 0);
  if (view == nullptr) return {};
  MEMORY_BASIC_INFORMATION region = {};
  std::string path;
  uint32_t units = 0;
  if (VirtualQuery(view, &region, sizeof region) != 0 && region.RegionSize >= sizeof units) {
    std::memcpy(&units, view, sizeof units);
    // The count comes from another process, so it is bounded before it sizes the copy: 10 units
    // need 4 + 20 = 24 bytes of the region.
    if (units <= kMaxPathUnits && sizeof units + units * 2ull <= region.RegionSize) {
      std::u16string wide(units, u'\0');
      std::memcpy(&wide[0], static_cast<const char*>(view) + sizeof units, units * 2ull);
      path = platform::Utf16ToUtf8(wide.data(), wide.size());
    }
  }
  UnmapViewOfFile(view);
  return path;
}

HostStop StopRunningHost(uint32_t processId, uint32_t timeoutMs) {
  // Opened before the event is set, so that the wait has a handle even if the process ends at
  // once.
  KernelHandle process(OpenProcess(SYNCHRONIZE, FALSE, processId));
  KernelHandle event(OpenEventW(EVENT_MODIFY_STATE, FALSE, W(HostStopEventName(processId))));
  if (!event.valid() || !SetEvent(event.get())) return HostStop::kNoStopEvent;
  if (!process.valid()) return HostStop::kStopped;  // gone already
  return WaitForSingleObject(process.get(), timeoutMs) == WAIT_OBJECT_0 ? HostStop::kStopped
                                                                        : HostStop::kStillRunning;
}

bool RunsAsService(uint32_t processId) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return false;
  SC_HANDLE service = OpenServiceW(manager, kServiceName, SERVICE_QUERY_STATUS);
  SERVICE_STATUS_PROCESS status = {};
  DWORD needed = 0;
  const bool runsThere =
      service != nullptr &&
      QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                           sizeof status, &needed) &&
      status.dwCurrentState != SERVICE_STOPPED && status.dwProcessId == processId;
  if (service != nullptr) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return runsThere;
}

// VykHost.log in the folder of the known folder `csidl`, under Vyk\VykNfDrvCtrl.
std::string HostLogIn(int csidl) {
  wchar_t known[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, known))) return {};
  const std::u16string folder =
      platform::AppendPath(reinterpret_cast<const char16_t*>(known), kServiceDataSubfolder);
  return Utf8(platform::AppendPath(folder, kHostLogName));
}

std::string InstalledServiceLogPath() { return HostLogIn(CSIDL_COMMON_APPDATA); }

std::string NewestKnownLog() {
  const std::u16string beside = platform::AppendPath(
      platform::RemoveFileSpec(platform::ModuleFilePath(nullptr)), kHostLogName);
  std::string newest;
  uint64_t newestTime = 0;
  // A console host whose own folder is not writable logs in the user's
  // LocalAppData.
  for (const std::string& path :
       {InstalledServiceLogPath(), Utf8(beside), HostLogIn(CSIDL_LOCAL_APPDATA)}) {
    const FileState state = path.empty() ? FileState{} : StateOf(Wide(path));
    if (state.exists && (newest.empty() || state.written > newestTime)) {
      newest = path;
      newestTime = state.written;
    }
  }
  return newest;
}

void FollowLog(const std::string& path, uint64_t from, const std::string& requestId) {
  const std::wstring wide = Wide(path);
  std::string partial;  // a line not yet ended
  for (;;) {
    const FileState state = StateOf(wide);
    if (state.exists && state.size < from) {
      from = 0;  // rotated: the new file from its start
      partial.clear();
    }
    if (state.exists && state.size > from) {
      std::string text = partial + ReadRange(wide, from, state.size);
      from = state.size;
      const size_t end = text.rfind('\n');
      partial = end == std::string::npos ? text : text.substr(end + 1);
      if (end != std::string::npos) {
        std::fputs(TaggedLines(text.substr(0, end + 1), requestId).c_str(), stdout);
        std::fflush(stdout);
      }
    }
    Sleep(250);
  }
}

}  // namespace toolkit
