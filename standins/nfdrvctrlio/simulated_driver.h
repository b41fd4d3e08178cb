// A driver in software behind the INfDrvCtrl operations, for tests and
// development machines without the network filter driver. It behaves like
// the driver as far as the service can tell:
//
// Installation
//   Install        installs the driver: running, version kInstalledVersion.
//                  On an installed driver: S_OK, nothing changes.
//   UnInstall(1)   uninstalls (stopped, version 0): S_OK; on a driver that is
//                  not installed: S_FALSE. Any mode other than 1: E_INVALIDARG.
//   Update         installed: adds 1 to the version's build part (bits 16 to
//                  31 of major.minor.build.revision), S_OK; else E_FAIL.
//   QueryStatus    installed: value 1 and S_OK; not installed: value 0 and
//                  S_FALSE.
//   GetVersion     the version and S_OK; 0 and S_FALSE when not installed.
// Settings (kept whether or not the driver is installed)
//   EnableBw, SetDebugLevel, SetSuper store the value; GetSuper reads back.
// Rules
//   SetFilterRules(packed, size, module) stores the module's packed set;
//                  null and 0 remove it. A set below 16 bytes, whose header is
//                  not Version 2, whose rule sizes (from their counts) do not
//                  tile it exactly, or whose rules do not all read back and
//                  pass validation (DeserializeFilterRule S_OK) is refused
//                  with E_INVALIDARG.
//   GetFilterRules hands the stored set back (an empty Version 2 set of 16
//                  bytes when none is stored) with its byte count; a buffer
//                  too small gives 0x8007007A with the needed count.
//   SelectModule   remembers the module for the calling thread only, so that
//                  concurrent requests for different modules do not mix.
//   AdjustFilterRules(packed, size, ruleType, flags) changes the cache of
//                  (the thread's selected module, ruleType):
//                    flags 0 replaces the cached rules with those of the set,
//                    flags 1 appends them, flags 2 clears the cache (the set
//                    is not read). Other flags: E_INVALIDARG. No module
//                  selected on this thread: E_FAIL. The set is checked as for
//                  SetFilterRules. The module's stored set is not touched.
//   GetCachedFilterRules(..., module, ruleType) hands the cached rules back
//                  as one packed set, like GetFilterRules.
//   Sets handed back have rules remaining, next and array addresses written
//   for the caller's buffer.
// Missing pointers (buffer, count, module, set) give E_INVALIDARG.
//
// Persistence: given a state file path, the state is loaded at construction
// and written atomically after every change. A missing file starts fresh; a
// damaged or unreadable one starts fresh too and is reported (LoadReport and
// stderr). A change whose state cannot be written (or encoded: memory running
// out) is not made: the operation answers kNotStored, the driver keeps what
// it held, and stderr says so. Any operation that runs out of memory
// otherwise answers E_OUTOFMEMORY through the INfDrvCtrl object, changing
// nothing.
//
// Concurrency: every operation may be called from any thread at once; one
// mutex guards the state. Delays are waited out without holding it.
//
// Test controls (operations named by their INfDrvCtrl slot names, such as
// "QueryStatus"; an unknown name is refused):
//   FailOperation   the next `times` calls (kEveryCall: until cleared with
//                   result 0) answer `result` and change nothing.
//   DelayOperation  every call waits `milliseconds` first.
//   SetReportedCount  GetFilterRules / GetCachedFilterRules report this byte
//                   count instead of the true one.
//   SetReturnedBytes  they hand back these bytes (cut to the buffer) instead.
//   ForceStatus     QueryStatus answers this value with S_OK.
//   SetVersion      the version value, installed or not.
//   Reset           fresh state, no controls; written to the state file.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "abi/INfDrvCtrl.h"
#include "standins/nfdrvctrlio/driver_state.h"

namespace simdriver {

constexpr uint64_t kInstalledVersion = 0x0002000500010000ull;
constexpr uint32_t kEveryCall = 0xFFFFFFFFu;
// What a change answers when its state could not be stored:
// HRESULT_FROM_WIN32(ERROR_WRITE_FAULT).
constexpr vyk::HResult kNotStored = static_cast<vyk::HResult>(0x8007001Du);

class SimulatedDriver {
 public:
  // Without a path nothing is stored; the state lives as long as the object.
  explicit SimulatedDriver(std::u16string statePath = {});
  SimulatedDriver(const SimulatedDriver&) = delete;
  SimulatedDriver& operator=(const SimulatedDriver&) = delete;

  vyk::HResult Install();
  vyk::HResult UnInstall(int32_t mode);
  vyk::HResult Update();
  vyk::HResult GetVersion(uint64_t* version);
  vyk::HResult EnableBw(int32_t enable);
  vyk::HResult QueryStatus(int32_t* status);
  vyk::HResult SetSuper(const SuperAddressSet* set);
  vyk::HResult GetSuper(SuperAddressSet* set);
  vyk::HResult SetDebugLevel(int32_t level);
  vyk::HResult SetFilterRules(const void* packed, uint32_t size, const char16_t* module);
  vyk::HResult GetFilterRules(void* buffer, uint32_t size, uint32_t* count, const char16_t* module);
  vyk::HResult SelectModule(const char16_t* module);
  vyk::HResult AdjustFilterRules(const void* packed, uint32_t size, uint32_t ruleType,
                                 uint32_t flags);
  vyk::HResult GetCachedFilterRules(void* buffer, uint32_t size, uint32_t* count,
                                    const char16_t* module, uint32_t ruleType);

  // Controls; false for an unknown operation name.
  bool FailOperation(const std::string& operation, vyk::HResult result,
                     uint32_t times = kEveryCall);
  bool DelayOperation(const std::string& operation, uint32_t milliseconds);
  bool SetReportedCount(const std::string& operation, std::optional<uint32_t> count);
  bool SetReturnedBytes(const std::string& operation, std::optional<Bytes> bytes);
  void ForceStatus(std::optional<int32_t> status);
  void SetVersion(uint64_t version);
  void Reset();

  // For tests: what the driver holds, how often an operation was called
  // (refused calls included), and what loading the state file found.
  DriverState Snapshot() const;
  uint32_t CallCount(const std::string& operation) const;
  std::string LoadReport() const;

 private:
  struct OperationControls {
    vyk::HResult failure = 0;
    uint32_t failuresLeft = 0;
    uint32_t delayMilliseconds = 0;
    uint32_t calls = 0;
    std::optional<uint32_t> reportedCount;
    std::optional<Bytes> returnedBytes;
  };

  // Counts the call, waits its delay and answers its injected failure, if any.
  std::optional<vyk::HResult> Enter(const char* operation);
  // An operation that changes the state: Enter, then `apply` under the lock;
  // the state is stored when it answers S_OK.
  template <class Apply>
  vyk::HResult Change(const char* operation, const Apply& apply);
  vyk::HResult HandOut(const char* operation, const Bytes& set, void* buffer, uint32_t size,
                       uint32_t* count);
  void Load();
  // Writes the state file; false when it could not be written.
  bool Save();
  // A rule operation's change of one entry of `map`, undone when the state
  // cannot be stored; S_OK or kNotStored.
  template <class Map>
  vyk::HResult Replace(Map* map, typename Map::key_type key, typename Map::mapped_type value);
  template <class Map>
  vyk::HResult Remove(Map* map, const typename Map::key_type& key);

  mutable std::mutex lock_;
  std::u16string statePath_;
  std::string loadReport_;
  DriverState state_;
  std::optional<int32_t> forcedStatus_;
  std::map<std::string, OperationControls> controls_;
  std::map<std::thread::id, std::u16string> selectedModules_;
};

}  // namespace simdriver
