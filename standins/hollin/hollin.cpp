// Hollin.dll: answers the one object that the service holds from it.
#include "abi/IBaseLibrary.h"
#include "standins/common/process_object.h"

extern "C" vyk::HResult VYK_STDCALL CreateVYKObject(const vyk::Guid* id, void** out) {
  static HeldOnlyObject link;
  return HandOut(vyk::SameGuid(*id, CLSID_HollinLink) ? &link : nullptr, out);
}
