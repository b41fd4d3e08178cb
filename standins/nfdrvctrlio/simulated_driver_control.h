// The test controls of the simulated VykNfDrvCtrlIO.dll, exported beside
// CreateVYKObject (undecorated names, standard calling convention) and found
// with GetProcAddress by the names below. They act on the library's one
// SimulatedDriver; see simulated_driver.h for what each control does.
// Operations are named by their INfDrvCtrl slot names, such as "QueryStatus";
// every control that takes a name answers E_INVALIDARG for an unknown one.
#pragma once

#include "abi/VykTypes.h"

extern "C" {

// The next `times` calls of `operation` (0xFFFFFFFF: every call until
// cleared with result 0) answer `result` and change nothing.
typedef vyk::HResult VYK_STDCALL SimDriverFailOperationFunc(const char* operation,
                                                            vyk::HResult result, uint32_t times);
// Every call of `operation` first waits `milliseconds` (0: no wait).
typedef vyk::HResult VYK_STDCALL SimDriverDelayOperationFunc(const char* operation,
                                                             uint32_t milliseconds);
// "GetFilterRules" or "GetCachedFilterRules" report `count` as the byte
// count whatever they hand back; `enabled` 0 returns to the true count.
typedef vyk::HResult VYK_STDCALL SimDriverSetReportedCountFunc(const char* operation,
                                                               uint32_t count, int32_t enabled);
// "GetFilterRules" or "GetCachedFilterRules" hand back a copy of these bytes
// (cut to the caller's buffer) instead of the stored rules; null bytes
// return to the stored rules.
typedef vyk::HResult VYK_STDCALL SimDriverSetReturnedBytesFunc(const char* operation,
                                                               const void* bytes, uint32_t size);
// QueryStatus answers `status` with S_OK; `enabled` 0 returns to the truth.
typedef vyk::HResult VYK_STDCALL SimDriverForceStatusFunc(int32_t status, int32_t enabled);
// The driver's version value, installed or not.
typedef vyk::HResult VYK_STDCALL SimDriverSetVersionFunc(uint64_t version);
// Fresh state (not installed, no settings, no rules), no controls; stored.
typedef vyk::HResult VYK_STDCALL SimDriverResetFunc();
// How often `operation` was called since the library loaded or was reset.
typedef uint32_t VYK_STDCALL SimDriverCallCountFunc(const char* operation);
// What loading the state file found (empty when it loaded or was missing),
// copied NUL-terminated and cut to `size` bytes; returns the full length.
typedef uint32_t VYK_STDCALL SimDriverLoadReportFunc(char* buffer, uint32_t size);

SimDriverFailOperationFunc SimDriverFailOperation;
SimDriverDelayOperationFunc SimDriverDelayOperation;
SimDriverSetReportedCountFunc SimDriverSetReportedCount;
SimDriverSetReturnedBytesFunc SimDriverSetReturnedBytes;
SimDriverForceStatusFunc SimDriverForceStatus;
SimDriverSetVersionFunc SimDriverSetVersion;
SimDriverResetFunc SimDriverReset;
SimDriverCallCountFunc SimDriverCallCount;
SimDriverLoadReportFunc SimDriverLoadReport;

}  // extern "C"
