/*
 * Loads the service DLL and gets objects from its exported factory; Create answers kE_NOTIMPL
 * without that export, and Service then returns null.
 */
#include "tests/module/service_module.h"

ServiceModule::ServiceModule() : module_(LoadLibraryW(L"VykNfDrvCtrlSvc.dll")) {}

vyk::HResult ServiceModule::Create(const vyk::Guid& id, void** out) const {
  auto factory = Export<CreateVYKObjectFn>("CreateVYKObject");
  return factory ? factory(&id, out) : vyk::kE_NOTIMPL;
}

IBwCtrlService* ServiceModule::Service() const {
  void* service = nullptr;
  Create(IID_IBwCtrlService, &service);
  return static_cast<IBwCtrlService*>(service);
}
