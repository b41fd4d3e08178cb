/*
 * Hands out a driver object as its INfDrvCtrl interface and keeps, for in-process use, one driver
 * and one object, made on first use and never deleted, so that pointers given out stay valid.
 */
#include "standins/nfdrvctrlio/nf_drv_ctrl_io.h"

namespace simdriver {

vyk::HResult NfDrvCtrlIO::QueryInterface(const vyk::Guid* id, void** out) {
  if (id == nullptr || out == nullptr) return vyk::kE_INVALIDARG;
  // Two identifiers lead to the same interface here, while CreateDriverObject takes only
  // CLSID_NfDrvCtrl.
  if (!vyk::SameGuid(*id, IID_ISmartUnknown) && !vyk::SameGuid(*id, CLSID_NfDrvCtrl))
    return vyk::kE_NOINTERFACE;
  *out = static_cast<INfDrvCtrl*>(this);
  return vyk::kS_OK;
}

vyk::HResult CreateDriverObject(NfDrvCtrlIO& object, const vyk::Guid* id, void** out) {
  if (id == nullptr || out == nullptr) return vyk::kE_INVALIDARG;
  if (!vyk::SameGuid(*id, CLSID_NfDrvCtrl)) return vyk::kE_NOINTERFACE;
  *out = static_cast<INfDrvCtrl*>(&object);
  return vyk::kS_OK;
}

SimulatedDriver& InProcessDriver() {
  static auto* driver = new SimulatedDriver;
  return *driver;
}

vyk::HResult VYK_STDCALL CreateInProcessDriver(const vyk::Guid* id, void** out) {
  static auto* object = new NfDrvCtrlIO(InProcessDriver());
  return CreateDriverObject(*object, id, out);
}

}  // namespace simdriver
