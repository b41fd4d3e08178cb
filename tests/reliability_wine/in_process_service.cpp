/*
 * Loads the libraries into the test process, gets the service object from the module's factory and
 * starts it; started_ stays false if a step fails. Control names then resolve through Export.
 */
#include "tests/reliability_wine/in_process_service.h"

#include <cstdio>

#include "platform/platform.h"
#include "tests/reliability_wine/service_host.h"

namespace wine_test {

InProcessService::InProcessService() {
  const std::wstring folder = ProgramFolder();
  void* module = nullptr;
  for (const wchar_t* name :
       {L"VykBase.dll", L"VykBase.win32.dll", L"Hollin.dll", L"VykNfDrvCtrlSvc.dll"}) {
    const std::wstring path = folder + L"\\" + name;
    module = platform::LoadModule(reinterpret_cast<const char16_t*>(path.c_str()));
    if (!module) {
      std::fprintf(stderr, "cannot load %ls\n", path.c_str());
      return;
    }
  }
  // The loop leaves `module` at the last name loaded, the service module, so its factory is the
  // one asked.
  auto factory = reinterpret_cast<CreateVYKObjectFn>(platform::GetExport(module, "CreateVYKObject"));
  void* object = nullptr;
  if (!factory || factory(&IID_IBwCtrlService, &object) != vyk::kS_OK) return;
  service_ = static_cast<IBwCtrlService*>(object);
  started_ = service_->Start() == vyk::kS_OK;
}

void* InProcessService::Export(const char* name) const {
  // Looked up anew for each name, so a driver not yet loaded gives null.
  void* driver = platform::FindLoadedModule(u"VykNfDrvCtrlIO.dll");
  return driver ? platform::GetExport(driver, name) : nullptr;
}

}  // namespace wine_test
