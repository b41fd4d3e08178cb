// Objects of the stand-in libraries live for the process, as the service's
// own do: AddRef and Release return fixed counts and free nothing.
#pragma once

#include "abi/ISmartUnknown.h"

template <class Interface>
class ProcessObject : public Interface {
 public:
  uint32_t VYK_STDCALL AddRef() override { return 2; }
  uint32_t VYK_STDCALL Release() override { return 1; }
  // Answers only the root identifier; the factories hand out the interface.
  vyk::HResult VYK_STDCALL QueryInterface(const vyk::Guid* id, void** out) override {
    if (!vyk::SameGuid(*id, IID_ISmartUnknown)) return vyk::kE_NOINTERFACE;
    *out = static_cast<Interface*>(this);
    return vyk::kS_OK;
  }
};

// The objects that the service only holds.
class HeldOnlyObject final : public ProcessObject<ISmartUnknown> {};

// The exported factory's answer for one object: S_OK with *out set, or
// E_NOINTERFACE with *out untouched when there is none.
inline vyk::HResult HandOut(ISmartUnknown* object, void** out) {
  if (!object) return vyk::kE_NOINTERFACE;
  *out = object;
  return vyk::kS_OK;
}
