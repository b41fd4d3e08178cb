// The root interface of every object of the product family.
#pragma once

#include "abi/VykTypes.h"

// {6DADA238-8BD1-4DE4-A224-7D27539DA995}
constexpr vyk::Guid IID_ISmartUnknown = {
    0x6DADA238, 0x8BD1, 0x4DE4, {0xA2, 0x24, 0x7D, 0x27, 0x53, 0x9D, 0xA9, 0x95}};

struct ISmartUnknown {
  // Slot 0. Objects of this module return a fixed count and free nothing.
  virtual uint32_t VYK_STDCALL AddRef() = 0;
  // Slot 1.
  virtual uint32_t VYK_STDCALL Release() = 0;
  // Slot 2. S_OK and *out set, or E_NOINTERFACE with *out untouched.
  virtual vyk::HResult VYK_STDCALL QueryInterface(const vyk::Guid* id, void** out) = 0;
};
