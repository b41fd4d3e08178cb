// The driver I/O object of the in-process rule benchmarks: it does with the
// rules what a driver must and no more, so that the rows time the service's
// own work. It takes the packed bytes of a module with one copy, reading
// none of them, and hands them back with one copy; every other operation
// succeeds without doing anything, and reserved slots answer E_NOTIMPL.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "abi/nf_drv_ctrl_base.h"

namespace bench {

class CopyingDriver final : public NfDrvCtrlBase {
 public:
  uint32_t VYK_STDCALL AddRef() override { return 2; }
  uint32_t VYK_STDCALL Release() override { return 1; }
  vyk::HResult VYK_STDCALL QueryInterface(const vyk::Guid* id, void** out) override;

  vyk::HResult VYK_STDCALL Install() override { return vyk::kS_OK; }
  vyk::HResult VYK_STDCALL UnInstall(int32_t) override { return vyk::kS_OK; }
  vyk::HResult VYK_STDCALL GetVersion(uint64_t* version) override;
  vyk::HResult VYK_STDCALL EnableBw(int32_t) override { return vyk::kS_OK; }
  vyk::HResult VYK_STDCALL QueryStatus(int32_t* status) override;
  vyk::HResult VYK_STDCALL SetSuper(const SuperAddressSet*) override { return vyk::kS_OK; }
  vyk::HResult VYK_STDCALL GetSuper(SuperAddressSet* set) override;
  vyk::HResult VYK_STDCALL SetDebugLevel(int32_t) override { return vyk::kS_OK; }
  vyk::HResult VYK_STDCALL SetFilterRules(const void* packed, uint32_t size,
                                          const char16_t* module) override;
  vyk::HResult VYK_STDCALL Update() override { return vyk::kS_OK; }
  vyk::HResult VYK_STDCALL GetFilterRules(void* buffer, uint32_t size, uint32_t* count,
                                          const char16_t* module) override;
  vyk::HResult VYK_STDCALL SelectModule(const char16_t*) override { return vyk::kS_OK; }
  vyk::HResult VYK_STDCALL AdjustFilterRules(const void* packed, uint32_t size, uint32_t,
                                             uint32_t) override;
  vyk::HResult VYK_STDCALL GetCachedFilterRules(void* buffer, uint32_t size, uint32_t* count,
                                                const char16_t* module, uint32_t) override;

 private:
  vyk::HResult Keep(const void* packed, uint32_t size);
  vyk::HResult HandOut(void* buffer, uint32_t size, uint32_t* count);

  std::mutex lock_;
  std::vector<uint8_t> rules_;  // one module's: the benchmarks use one
};

// The process's one copying driver, and the library factory over it.
CopyingDriver& InProcessCopyingDriver();
vyk::HResult VYK_STDCALL CreateCopyingDriver(const vyk::Guid* id, void** out);

}  // namespace bench
