/*
 * Makes the service object once, on first use, and hands it out by interface id; nothing here
 * deletes it.
 */
#include "service/service_object.h"

#include <mutex>

#include "service/bw_ctrl_stub_imp.h"

BwCtrlStubImp* ServiceObject() {
  static std::once_flag once;
  static BwCtrlStubImp* service = nullptr;
  std::call_once(once, [] { service = new BwCtrlStubImp; });
  return service;
}

vyk::HResult CreateServiceObject(const vyk::Guid* id, void** out) {
  if (!vyk::SameGuid(*id, IID_IBwCtrlService) && !vyk::SameGuid(*id, IID_ISmartUnknown)) {
    return vyk::kE_NOINTERFACE;
  }
  BwCtrlStubImp* service = ServiceObject();
  // This reference is held across the query and given back afterwards.
  service->AddRef();
  service->QueryInterface(id, out);
  service->Release();
  return vyk::kS_OK;
}
