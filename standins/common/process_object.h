// What the stand-in libraries' factories hand out besides their own objects.
#pragma once

#include "abi/process_object.h"

// The objects that the service only holds.
class HeldOnlyObject final : public ProcessObject<ISmartUnknown> {};

// The exported factory's answer for one object: S_OK with *out set, or
// E_NOINTERFACE with *out untouched when there is none.
inline vyk::HResult HandOut(ISmartUnknown* object, void** out) {
  if (!object) return vyk::kE_NOINTERFACE;
  *out = object;
  return vyk::kS_OK;
}
