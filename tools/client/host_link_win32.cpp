/*
 * Reaches a running host through named kernel objects whose names are built from its process id.
 * One function maps a shared block and copies a path out of it; the other sets an event and then
 * waits on the process. They share no state.
 */
#include <windows.h>

#include <cstring>

#include "platform/platform.h"
#include "standins/vykbase/pipe_message_io.h"
#include "tools/client/host_link.h"
#include "tools/host/host_names.h"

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

}  // namespace toolkit
