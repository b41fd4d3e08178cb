/*
 * Turns the service's state changes into SERVICE_STATUS records for the service control manager.
 * Pending, Running and Stopped only choose arguments; Report does the counting and the call.
 * Register must come first, since it obtains the handle that the reports are sent with.
 */
#include "tools/host/service_status.h"

#include "tools/host/service_names.h"

bool ServiceStatus::Register(LPHANDLER_FUNCTION_EX handler, void* context) {
  handle_ = RegisterServiceCtrlHandlerExW(kServiceName, handler, context);
  return handle_ != nullptr;
}

void ServiceStatus::Pending(DWORD state, DWORD waitHintMilliseconds) {
  Report(state, 0, waitHintMilliseconds, NO_ERROR, 0);
}

void ServiceStatus::Running() {
  Report(SERVICE_RUNNING, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN, 0, NO_ERROR, 0);
}

void ServiceStatus::Stopped(DWORD win32ExitCode, DWORD serviceSpecificExitCode) {
  Report(SERVICE_STOPPED, 0, 0, win32ExitCode, serviceSpecificExitCode);
}

void ServiceStatus::Report(DWORD state, DWORD accepted, DWORD waitHint, DWORD win32ExitCode,
                           DWORD serviceSpecificExitCode) {
  // Held until SetServiceStatus returns, so that reports from two threads go out in the order
  // their check points were counted.
  std::lock_guard<std::mutex> guard(lock_);
  // Two START_PENDING reports in a row carry 1, then 2; RUNNING after them carries 0.
  const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
  // The check point counts the reports of one pending state; a new state
  // starts it again.
  checkPoint_ = pending ? (state == state_ ? checkPoint_ + 1 : 1) : 0;
  state_ = state;
  SERVICE_STATUS status = {};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted = accepted;
  status.dwWin32ExitCode = win32ExitCode;
  status.dwServiceSpecificExitCode = serviceSpecificExitCode;
  status.dwCheckPoint = checkPoint_;
  status.dwWaitHint = waitHint;
  SetServiceStatus(handle_, &status);
}
