// VykBase.win32.dll: the compatibility resolver. This stand-in offers only
// what the running Windows has: the named function of the named DLL, or null.
#include <windows.h>

#include "abi/IBaseLibrary.h"
#include "standins/common/process_object.h"

namespace {

class CompatibleApi final : public ProcessObject<ICompatibleApi> {
 public:
  vyk::HResult VYK_STDCALL Reserved3() override { return vyk::kE_NOTIMPL; }

  void* VYK_STDCALL ResolveApi(const char16_t* dll, const char* function) override {
    if (!dll || !function) return nullptr;
    auto name = reinterpret_cast<const wchar_t*>(dll);
    HMODULE module = GetModuleHandleW(name);
    if (!module) module = LoadLibraryW(name);  // kept loaded: the address is handed out
    return module ? reinterpret_cast<void*>(GetProcAddress(module, function)) : nullptr;
  }
};

}  // namespace

extern "C" vyk::HResult VYK_STDCALL CreateVYKObject(const vyk::Guid* id, void** out) {
  static CompatibleApi resolver;
  return HandOut(vyk::SameGuid(*id, CLSID_CompatibleApi) ? &resolver : nullptr, out);
}
