// The exports of the simulated VykNfDrvCtrlIO.dll: the factory of its one
// driver object and the test controls, all on one SimulatedDriver whose
// state file lies in %VYK_DRIVER_STATE_DIR% or else beside the library;
// with %VYK_DRIVER_STATE_IN_MEMORY% set, the state is kept in memory only
// (benchmarks, where rewriting the file after every change would be
// measured as the service's time).
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "standins/nfdrvctrlio/nf_drv_ctrl_io.h"
#include "standins/nfdrvctrlio/simulated_driver_control.h"
#include "standins/nfdrvctrlio/state_file.h"

namespace {

std::u16string StateFilePath() {
  wchar_t folder[MAX_PATH] = {};
  const DWORD n = GetEnvironmentVariableW(L"VYK_DRIVER_STATE_DIR", folder, MAX_PATH);
  const std::u16string directory =
      n > 0 && n < MAX_PATH ? std::u16string(reinterpret_cast<const char16_t*>(folder))
                            : platform::RemoveFileSpec(platform::ModuleFilePath(nullptr));
  return platform::AppendPath(directory, simdriver::kStateFileName);
}

// Made on first use, so that the state file is read when the service asks
// for the object, and never destroyed: the service never releases it.
simdriver::SimulatedDriver& Driver() {
  static auto* driver = new simdriver::SimulatedDriver(
      GetEnvironmentVariableW(L"VYK_DRIVER_STATE_IN_MEMORY", nullptr, 0) > 0 ? std::u16string()
                                                                             : StateFilePath());
  return *driver;
}

simdriver::NfDrvCtrlIO& Object() {
  static auto* object = new simdriver::NfDrvCtrlIO(Driver());
  return *object;
}

vyk::HResult Answer(bool known) { return known ? vyk::kS_OK : vyk::kE_INVALIDARG; }

const char* Name(const char* operation) { return operation ? operation : ""; }

}  // namespace

extern "C" vyk::HResult VYK_STDCALL CreateVYKObject(const vyk::Guid* id, void** out) {
  return simdriver::CreateDriverObject(Object(), id, out);
}

extern "C" vyk::HResult VYK_STDCALL SimDriverFailOperation(const char* operation,
                                                           vyk::HResult result, uint32_t times) {
  return Answer(Driver().FailOperation(Name(operation), result, times));
}

extern "C" vyk::HResult VYK_STDCALL SimDriverDelayOperation(const char* operation,
                                                            uint32_t milliseconds) {
  return Answer(Driver().DelayOperation(Name(operation), milliseconds));
}

extern "C" vyk::HResult VYK_STDCALL SimDriverSetReportedCount(const char* operation, uint32_t count,
                                                              int32_t enabled) {
  return Answer(Driver().SetReportedCount(Name(operation),
                                          enabled ? std::optional<uint32_t>(count) : std::nullopt));
}

extern "C" vyk::HResult VYK_STDCALL SimDriverSetReturnedBytes(const char* operation,
                                                              const void* bytes, uint32_t size) {
  std::optional<simdriver::Bytes> chosen;
  if (bytes != nullptr) {
    const auto* first = static_cast<const uint8_t*>(bytes);
    chosen = simdriver::Bytes(first, first + size);
  }
  return Answer(Driver().SetReturnedBytes(Name(operation), std::move(chosen)));
}

extern "C" vyk::HResult VYK_STDCALL SimDriverForceStatus(int32_t status, int32_t enabled) {
  Driver().ForceStatus(enabled ? std::optional<int32_t>(status) : std::nullopt);
  return vyk::kS_OK;
}

extern "C" vyk::HResult VYK_STDCALL SimDriverSetVersion(uint64_t version) {
  Driver().SetVersion(version);
  return vyk::kS_OK;
}

extern "C" vyk::HResult VYK_STDCALL SimDriverReset() {
  Driver().Reset();
  return vyk::kS_OK;
}

extern "C" uint32_t VYK_STDCALL SimDriverCallCount(const char* operation) {
  return Driver().CallCount(Name(operation));
}

extern "C" uint32_t VYK_STDCALL SimDriverLoadReport(char* buffer, uint32_t size) {
  const std::string report = Driver().LoadReport();
  if (buffer != nullptr && size > 0) {
    const size_t n = std::min<size_t>(report.size(), size - 1);
    std::memcpy(buffer, report.data(), n);
    buffer[n] = '\0';
  }
  return static_cast<uint32_t>(report.size());
}
