#include "stop_signal.h"

#include <windows.h>

#include "platform/platform.h"

namespace {

HANDLE g_stopEvent = nullptr;
HANDLE g_stoppedEvent = nullptr;

BOOL WINAPI OnConsoleControl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  SetEvent(g_stopEvent);
  // After a close the process ends as soon as the handler returns: give the
  // main thread the time to stop the service.
  if (type == CTRL_CLOSE_EVENT) WaitForSingleObject(g_stoppedEvent, 5000);
  return TRUE;
}

}  // namespace

std::u16string StopEventName() {
  return u"Local\\VykHostStop-" +
         platform::Utf8ToUtf16(std::to_string(platform::CurrentProcessId()).c_str(),
                               std::to_string(platform::CurrentProcessId()).size());
}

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
