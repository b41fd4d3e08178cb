// The status that the service reports to the service control manager, from
// the service's main thread and from its control handler alike.
#pragma once

#include <windows.h>

#include <mutex>

class ServiceStatus {
 public:
  // Registers the control handler under the service's name; false (LastError
  // set) when the service control manager does not know this process.
  bool Register(LPHANDLER_FUNCTION_EX handler, void* context);

  // START_PENDING or STOP_PENDING: a new check point each call, and the
  // time the next report may take at the most.
  void Pending(DWORD state, DWORD waitHintMilliseconds);
  // RUNNING, accepting STOP and SHUTDOWN.
  void Running();
  // STOPPED with NO_ERROR, a Win32 error, or ERROR_SERVICE_SPECIFIC_ERROR
  // and the service's own code (the HRESULT of a failed Start).
  void Stopped(DWORD win32ExitCode, DWORD serviceSpecificExitCode);

 private:
  void Report(DWORD state, DWORD accepted, DWORD waitHint, DWORD win32ExitCode,
              DWORD serviceSpecificExitCode);

  std::mutex lock_;
  SERVICE_STATUS_HANDLE handle_ = nullptr;
  DWORD state_ = SERVICE_STOPPED;
  DWORD checkPoint_ = 0;
};
