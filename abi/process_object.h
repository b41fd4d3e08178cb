// The lifetime of every object of this product family that lives for the
// process: AddRef and Release return fixed counts and never free anything.
// The interface is the first base, so the object's address is its interface
// pointer. QueryInterface answers the root identifier and, when `Self` is
// given, Self::kInterfaceId, handing out `Interface` in both cases.
#pragma once

#include <type_traits>

#include "abi/ISmartUnknown.h"

template <class InterfaceType, class Self = void>
class ProcessObject : public InterfaceType {
 public:
  using Interface = InterfaceType;

  uint32_t VYK_STDCALL AddRef() override { return 2; }
  uint32_t VYK_STDCALL Release() override { return 1; }
  vyk::HResult VYK_STDCALL QueryInterface(const vyk::Guid* id, void** out) override {
    if (!Answers(*id)) return vyk::kE_NOINTERFACE;
    *out = static_cast<Interface*>(this);
    return vyk::kS_OK;
  }

 private:
  static bool Answers(const vyk::Guid& id) {
    if constexpr (!std::is_void_v<Self>) {
      if (vyk::SameGuid(id, Self::kInterfaceId)) return true;
    }
    return vyk::SameGuid(id, IID_ISmartUnknown);
  }
};
