// The small object model of the module's own objects: the interface is the
// first base (so the object's address is its interface pointer), the template
// supplies the three root operations. The objects live for the process:
// AddRef and Release return fixed values and never free anything.
#pragma once

#include "abi/ISmartUnknown.h"

namespace Base {

class CVYKObjectBase {
 public:
  virtual void Hook() {}
  virtual void DeleteSelf() { delete this; }
  virtual ~CVYKObjectBase() = default;
};

struct empty_locker {};

template <class T>
struct default_object_creator {};

// T names the identifier it answers besides ISmartUnknown as T::kInterfaceId
// and its first-base interface as T::Interface.
template <class T, class Locker, class Creator>
class CVYKObjectImpl : public CVYKObjectBase, public Locker {
 protected:
  uint32_t DoAddRef() { return 2; }
  uint32_t DoRelease() { return 1; }
  vyk::HResult DoQueryInterface(const vyk::Guid* id, void** out) {
    if (vyk::SameGuid(*id, T::kInterfaceId) || vyk::SameGuid(*id, IID_ISmartUnknown)) {
      *out = static_cast<typename T::Interface*>(static_cast<T*>(this));
      return vyk::kS_OK;
    }
    return vyk::kE_NOINTERFACE;
  }
};

}  // namespace Base

// Forwards the interface's root slots to the template of the final class.
#define VYK_SMART_UNKNOWN_IMPL()                                                         \
  uint32_t VYK_STDCALL AddRef() override { return DoAddRef(); }                          \
  uint32_t VYK_STDCALL Release() override { return DoRelease(); }                        \
  vyk::HResult VYK_STDCALL QueryInterface(const vyk::Guid* id, void** out) override {    \
    return DoQueryInterface(id, out);                                                    \
  }
