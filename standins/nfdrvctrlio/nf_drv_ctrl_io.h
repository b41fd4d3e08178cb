// The INfDrvCtrl object over a SimulatedDriver: every slot in use passes to
// the driver (the base answers the reserved ones). No exception leaves it:
// memory running out in an operation answers E_OUTOFMEMORY. It lives as long
// as its driver and, like every object of the product family, ignores AddRef
// and Release.
#pragma once

#include <new>

#include "abi/nf_drv_ctrl_base.h"
#include "standins/nfdrvctrlio/simulated_driver.h"

namespace simdriver {

class NfDrvCtrlIO final : public NfDrvCtrlBase {
 public:
  explicit NfDrvCtrlIO(SimulatedDriver& driver) : driver_(driver) {}

  uint32_t VYK_STDCALL AddRef() override { return 2; }
  uint32_t VYK_STDCALL Release() override { return 1; }
  vyk::HResult VYK_STDCALL QueryInterface(const vyk::Guid* id, void** out) override;

  vyk::HResult VYK_STDCALL Install() override {
    return Guarded([&] { return driver_.Install(); });
  }
  vyk::HResult VYK_STDCALL UnInstall(int32_t mode) override {
    return Guarded([&] { return driver_.UnInstall(mode); });
  }
  vyk::HResult VYK_STDCALL GetVersion(uint64_t* version) override {
    return Guarded([&] { return driver_.GetVersion(version); });
  }
  vyk::HResult VYK_STDCALL EnableBw(int32_t enable) override {
    return Guarded([&] { return driver_.EnableBw(enable); });
  }
  vyk::HResult VYK_STDCALL QueryStatus(int32_t* status) override {
    return Guarded([&] { return driver_.QueryStatus(status); });
  }
  vyk::HResult VYK_STDCALL SetSuper(const SuperAddressSet* set) override {
    return Guarded([&] { return driver_.SetSuper(set); });
  }
  vyk::HResult VYK_STDCALL GetSuper(SuperAddressSet* set) override {
    return Guarded([&] { return driver_.GetSuper(set); });
  }
  vyk::HResult VYK_STDCALL SetDebugLevel(int32_t level) override {
    return Guarded([&] { return driver_.SetDebugLevel(level); });
  }
  vyk::HResult VYK_STDCALL SetFilterRules(const void* packed, uint32_t size,
                                          const char16_t* module) override {
    return Guarded([&] { return driver_.SetFilterRules(packed, size, module); });
  }
  vyk::HResult VYK_STDCALL Update() override {
    return Guarded([&] { return driver_.Update(); });
  }
  vyk::HResult VYK_STDCALL GetFilterRules(void* buffer, uint32_t size, uint32_t* count,
                                          const char16_t* module) override {
    return Guarded([&] { return driver_.GetFilterRules(buffer, size, count, module); });
  }
  vyk::HResult VYK_STDCALL SelectModule(const char16_t* module) override {
    return Guarded([&] { return driver_.SelectModule(module); });
  }
  vyk::HResult VYK_STDCALL AdjustFilterRules(const void* packed, uint32_t size, uint32_t ruleType,
                                             uint32_t flags) override {
    return Guarded([&] { return driver_.AdjustFilterRules(packed, size, ruleType, flags); });
  }
  vyk::HResult VYK_STDCALL GetCachedFilterRules(void* buffer, uint32_t size, uint32_t* count,
                                                const char16_t* module,
                                                uint32_t ruleType) override {
    return Guarded(
        [&] { return driver_.GetCachedFilterRules(buffer, size, count, module, ruleType); });
  }

 private:
  template <class Operation>
  static vyk::HResult Guarded(const Operation& operation) {
    try {
      return operation();
    } catch (const std::bad_alloc&) {
      return vyk::kE_OUTOFMEMORY;
    }
  }

  SimulatedDriver& driver_;
};

// What the library's CreateVYKObject answers for `object`: S_OK with the
// object for CLSID_NfDrvCtrl, E_NOINTERFACE for any other identifier,
// E_INVALIDARG without an identifier or a place.
vyk::HResult CreateDriverObject(NfDrvCtrlIO& object, const vyk::Guid* id, void** out);

// One simulated driver for the whole process and the library factory over
// it, for programs that run the service's code in process (tests, fuzz
// targets, benchmarks) instead of loading the library.
SimulatedDriver& InProcessDriver();
vyk::HResult VYK_STDCALL CreateInProcessDriver(const vyk::Guid* id, void** out);

}  // namespace simdriver
