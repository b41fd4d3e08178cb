// The driver I/O object of VykNfDrvCtrlIO.dll, the only way to the driver.
#pragma once

#include "abi/ISmartUnknown.h"

// {061F98B6-8CC9-4430-938C-8896F4BBDCBF}
constexpr vyk::Guid CLSID_NfDrvCtrl = {
    0x061F98B6, 0x8CC9, 0x4430, {0x93, 0x8C, 0x88, 0x96, 0xF4, 0xBB, 0xDC, 0xBF}};

// Seven values in this fixed order; the service does not interpret them.
struct SuperAddressSet {
  uint32_t uSuperIP;
  uint32_t uPort;
  uint32_t uSuperIP1;
  uint32_t uPort1;
  uint32_t uSuperIP2;
  uint32_t uPort2;
  uint32_t bSuperLan;
};
static_assert(sizeof(SuperAddressSet) == 28, "seven 32-bit values");

// Size of the buffer that the reading operations fill (slots 18 and 26).
constexpr uint32_t kRuleReadBufferSize = 13452304;

struct INfDrvCtrl : ISmartUnknown {
  virtual vyk::HResult VYK_STDCALL Install() = 0;                                // 3
  virtual vyk::HResult VYK_STDCALL UnInstall(int32_t mode) = 0;                  // 4
  virtual vyk::HResult VYK_STDCALL GetVersion(uint64_t* version) = 0;            // 5
  virtual vyk::HResult VYK_STDCALL EnableBw(int32_t enable) = 0;                 // 6
  virtual vyk::HResult VYK_STDCALL QueryStatus(int32_t* status) = 0;             // 7: 0 or S_FALSE
  virtual vyk::HResult VYK_STDCALL SetSuper(const SuperAddressSet* set) = 0;     // 8
  virtual vyk::HResult VYK_STDCALL GetSuper(SuperAddressSet* set) = 0;           // 9
  virtual vyk::HResult VYK_STDCALL SetDebugLevel(int32_t level) = 0;             // 10
  // 11. A null set with size 0 removes the module's rules.
  virtual vyk::HResult VYK_STDCALL SetFilterRules(const void* packed, uint32_t size,
                                                  const char16_t* module) = 0;
  virtual vyk::HResult VYK_STDCALL Reserved12() = 0;                             // 12
  virtual vyk::HResult VYK_STDCALL Reserved13() = 0;                             // 13
  virtual vyk::HResult VYK_STDCALL Reserved14() = 0;                             // 14
  virtual vyk::HResult VYK_STDCALL Update() = 0;                                 // 15
  virtual vyk::HResult VYK_STDCALL Reserved16() = 0;                             // 16
  virtual vyk::HResult VYK_STDCALL Reserved17() = 0;                             // 17
  // 18. Fills buffer with the module's packed rule set and *count its bytes.
  virtual vyk::HResult VYK_STDCALL GetFilterRules(void* buffer, uint32_t size, uint32_t* count,
                                                  const char16_t* module) = 0;
  virtual vyk::HResult VYK_STDCALL Reserved19() = 0;                             // 19
  // 20. Called just before AdjustFilterRules; its result is not consulted.
  virtual vyk::HResult VYK_STDCALL SelectModule(const char16_t* module) = 0;
  // 21.
  virtual vyk::HResult VYK_STDCALL AdjustFilterRules(const void* packed, uint32_t size,
                                                     uint32_t ruleType, uint32_t flags) = 0;
  virtual vyk::HResult VYK_STDCALL Reserved22() = 0;                             // 22
  virtual vyk::HResult VYK_STDCALL Reserved23() = 0;                             // 23
  virtual vyk::HResult VYK_STDCALL Reserved24() = 0;                             // 24
  virtual vyk::HResult VYK_STDCALL Reserved25() = 0;                             // 25
  // 26. As slot 18, for the module's cached rules of one rule type.
  virtual vyk::HResult VYK_STDCALL GetCachedFilterRules(void* buffer, uint32_t size,
                                                        uint32_t* count, const char16_t* module,
                                                        uint32_t ruleType) = 0;
};
