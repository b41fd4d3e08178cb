// Root operations for stand-in objects that live as long as the process:
// fixed reference counts, and only ISmartUnknown besides the own interface
// (which callers reach by the class identifier of the factory).
#pragma once

#include "service/interfaces/ISmartUnknown.h"

template <class Interface>
class StaticObject : public Interface {
 public:
  uint32_t VYK_STDCALL AddRef() override { return 2; }
  uint32_t VYK_STDCALL Release() override { return 1; }
  vyk::HResult VYK_STDCALL QueryInterface(const vyk::Guid* id, void** out) override {
    if (!out || !id) return vyk::kE_INVALIDARG;
    if (!vyk::SameGuid(*id, IID_ISmartUnknown)) return vyk::kE_NOINTERFACE;
    *out = static_cast<ISmartUnknown*>(this);
    return vyk::kS_OK;
  }
};
