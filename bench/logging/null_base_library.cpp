#include "bench/logging/null_base_library.h"

#include "abi/IBaseLibrary.h"
#include "platform/native/fake_platform.h"
#include "platform/platform.h"
#include "standins/common/process_object.h"
#include "standins/vykbase/memory_allocator_object.h"
#include "standins/vykbase/text_converter_object.h"

namespace bench {

namespace {

class Registry : public ProcessObject<IModuleRegistry> {
 public:
  void* VYK_STDCALL FindModule(const char16_t* name) override {
    return std::u16string(name) == u"module.base" ? platform::FindLoadedModule(u"VykBase.dll")
                                                  : nullptr;
  }
};

class NullLogOutput : public ProcessObject<ILogOutput> {
 public:
  vyk::HResult VYK_STDCALL SetModuleName(const char16_t*, int32_t) override { return vyk::kS_OK; }
  vyk::HResult VYK_STDCALL Reserved4() override { return vyk::kE_NOTIMPL; }
  vyk::HResult VYK_STDCALL SetLevel(int32_t) override { return vyk::kS_OK; }
  vyk::HResult VYK_STDCALL SetOption(const char16_t*) override { return vyk::kS_OK; }
  vyk::HResult VYK_STDCALL WriteLog(const char16_t*, int32_t) override { return vyk::kS_OK; }
};

class NoPaths : public ProcessObject<IPathProvider> {
 public:
  vyk::HResult VYK_STDCALL Reserved3() override { return vyk::kE_NOTIMPL; }
  const char16_t* VYK_STDCALL GetPath(uint32_t, int32_t) override { return u""; }
};

Registry g_registry;
NullLogOutput g_logOutput;
MemoryAllocatorObject g_allocator;
NoPaths g_paths;
TextConverterObject g_converter;
HeldOnlyObject g_held;

ISmartUnknown* ObjectFor(const vyk::Guid& id) {
  if (vyk::SameGuid(id, CLSID_ModuleRegistry)) return &g_registry;
  if (vyk::SameGuid(id, CLSID_LogOutput)) return &g_logOutput;
  if (vyk::SameGuid(id, CLSID_MemoryAllocator)) return &g_allocator;
  if (vyk::SameGuid(id, CLSID_PathProvider)) return &g_paths;
  if (vyk::SameGuid(id, CLSID_TextConverter)) return &g_converter;
  if (vyk::SameGuid(id, CLSID_BaseLink1) || vyk::SameGuid(id, CLSID_BaseLink2) ||
      vyk::SameGuid(id, CLSID_BaseLink5)) {
    return &g_held;
  }
  return nullptr;
}

vyk::HResult VYK_STDCALL CreateObject(const vyk::Guid* id, void** out) {
  if (!id || !out) return vyk::kE_INVALIDARG;
  return HandOut(ObjectFor(*id), out);
}

}  // namespace

void InstallNullBaseLibrary() {
  platform::fake::AddModule(u"VykBase.dll",
                            {{"CreateVYKObject", reinterpret_cast<void*>(&CreateObject)}});
}

}  // namespace bench
