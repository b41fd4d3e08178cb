#include "tools/host/stop_signal.h"

#include <windows.h>

#include "platform/platform.h"
#include "tools/host/host_names.h"

namespace {

HANDLE g_stopEvent = nullptr;
HANDLE g_stoppedEvent = nullptr;

BOOL WINAPI OnConsoleControl(DWORD type) {
  const bool endsProcess =
      type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT;
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && !endsProcess) return FALSE;
  SetEvent(g_stopEvent);
  // After a close, logoff or shutdown the process ends as soon as the
  // handler returns: give the main thread the time to stop the service.
  if (endsProcess) WaitForSingleObject(g_stoppedEvent, 5000);
  return TRUE;
}

}  // namespace

std::u16string StopEventName() { return HostStopEventName(platform::CurrentProcessId()); }

bool InstallStopSignal() {
  const std::u16string name = StopEventName();
  g_stopEvent = CreateEventW(nullptr, TRUE, FALSE, reinterpret_cast<LPCWSTR>(name.c_str()));
  g_stoppedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return g_stopEvent && g_stoppedEvent && SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
}

void WaitForStop(std::optional<unsigned> seconds) {
  WaitForSingleObject(g_stopEvent, seconds ? *seconds * 1000u : INFINITE);
}

void ConfirmStopped() { SetEvent(g_stoppedEvent); }
