#include "base_library_fakes.h"

#include "platform/native/fake_platform.h"
#include "platform/platform.h"

vyk::HResult VYK_STDCALL FakePipeManager::CreatePipeSession(const char16_t* name,
                                                            ISafePipeSessionCallback* callback,
                                                            int32_t mode) {
  // The service's callback objects live for the process, as the real pipe
  // manager keeps them; the leak checker must see them held.
  static auto* everyCallback = new std::vector<ISafePipeSessionCallback*>;
  everyCallback->push_back(callback);
  lastName = name;
  lastMode = mode;
  callbacks.push_back(callback);
  if (vyk::Failed(createResult)) return createResult;
  ++creations;
  return vyk::kS_OK;
}

vyk::HResult VYK_STDCALL FakePipeManager::ClosePipeSession(const char16_t* name) {
  lastName = name;
  ++closes;
  return vyk::kS_OK;
}

namespace {

FakePipeManager** g_manager = nullptr;

class FakeModuleRegistry : public IModuleRegistry {
 public:
  uint32_t VYK_STDCALL AddRef() override { return 2; }
  uint32_t VYK_STDCALL Release() override { return 1; }
  vyk::HResult VYK_STDCALL QueryInterface(const vyk::Guid*, void**) override {
    return vyk::kE_NOINTERFACE;
  }
  void* VYK_STDCALL FindModule(const char16_t* name) override {
    if (std::u16string(name) != u"module.base") return nullptr;
    return platform::FindLoadedModule(u"VykBase.dll");
  }
};

FakeModuleRegistry g_registry;

vyk::HResult VYK_STDCALL FakeBaseCreate(const vyk::Guid* id, void** out) {
  if (vyk::SameGuid(*id, CLSID_ModuleRegistry)) {
    *out = static_cast<IModuleRegistry*>(&g_registry);
    return vyk::kS_OK;
  }
  if (vyk::SameGuid(*id, CLSID_SafePipeManager) && g_manager && *g_manager) {
    (*g_manager)->AddRef();
    *out = static_cast<ISafePipeManager*>(*g_manager);
    return vyk::kS_OK;
  }
  return vyk::kE_NOINTERFACE;
}

class FakeDriver : public INfDrvCtrl {
 public:
  uint32_t VYK_STDCALL AddRef() override { return 2; }
  uint32_t VYK_STDCALL Release() override { return 1; }
  vyk::HResult VYK_STDCALL QueryInterface(const vyk::Guid*, void**) override {
    return vyk::kE_NOINTERFACE;
  }
  vyk::HResult VYK_STDCALL Install() override { return vyk::kE_NOTIMPL; }
  vyk::HResult VYK_STDCALL UnInstall(int32_t) override { return vyk::kE_NOTIMPL; }
  vyk::HResult VYK_STDCALL GetVersion(uint64_t*) override { return vyk::kE_NOTIMPL; }
  vyk::HResult VYK_STDCALL EnableBw(int32_t) override { return vyk::kE_NOTIMPL; }
  vyk::HResult VYK_STDCALL QueryStatus(int32_t*) override { return vyk::kE_NOTIMPL; }
  vyk::HResult VYK_STDCALL SetSuper(const SuperAddressSet*) override { return vyk::kE_NOTIMPL; }
  vyk::HResult VYK_STDCALL GetSuper(SuperAddressSet*) override { return vyk::kE_NOTIMPL; }
  vyk::HResult VYK_STDCALL SetDebugLevel(int32_t) override { return vyk::kE_NOTIMPL; }
  vyk::HResult VYK_STDCALL SetFilterRules(const void*, uint32_t, const char16_t*) override {
    return vyk::kE_NOTIMPL;
  }
  vyk::HResult VYK_STDCALL Reserved12() override { return vyk::kE_NOTIMPL; }
  vyk::HResult VYK_STDCALL Reserved13() override { return vyk::kE_NOTIMPL; }
  vyk::HResult VYK_STDCALL Reserved14() override { return vyk::kE_NOTIMPL; }
  vyk::HResult VYK_STDCALL Update() override { return vyk::kE_NOTIMPL; }
  vyk::HResult VYK_STDCALL Reserved16() override { return vyk::kE_NOTIMPL; }
  vyk::HResult VYK_STDCALL Reserved17() override { return vyk::kE_NOTIMPL; }
  vyk::HResult VYK_STDCALL GetFilterRules(void*, uint32_t, uint32_t*, const char16_t*) override {
    return vyk::kE_NOTIMPL;
  }
  vyk::HResult VYK_STDCALL Reserved19() override { return vyk::kE_NOTIMPL; }
  vyk::HResult VYK_STDCALL SelectModule(const char16_t*) override { return vyk::kE_NOTIMPL; }
  vyk::HResult VYK_STDCALL AdjustFilterRules(const void*, uint32_t, uint32_t, uint32_t) override {
    return vyk::kE_NOTIMPL;
  }
  vyk::HResult VYK_STDCALL Reserved22() override { return vyk::kE_NOTIMPL; }
  vyk::HResult VYK_STDCALL Reserved23() override { return vyk::kE_NOTIMPL; }
  vyk::HResult VYK_STDCALL Reserved24() override { return vyk::kE_NOTIMPL; }
  vyk::HResult VYK_STDCALL Reserved25() override { return vyk::kE_NOTIMPL; }
  vyk::HResult VYK_STDCALL GetCachedFilterRules(void*, uint32_t, uint32_t*, const char16_t*,
                                                uint32_t) override {
    return vyk::kE_NOTIMPL;
  }
};

FakeDriver g_driver;

vyk::HResult VYK_STDCALL FakeDriverCreate(const vyk::Guid* id, void** out) {
  if (!vyk::SameGuid(*id, CLSID_NfDrvCtrl)) return vyk::kE_NOINTERFACE;
  *out = static_cast<INfDrvCtrl*>(&g_driver);
  return vyk::kS_OK;
}

}  // namespace

void InstallFakeBaseLibrary(FakePipeManager** manager) {
  g_manager = manager;
  platform::fake::AddModule(u"VykBase.dll",
                            {{"CreateVYKObject", reinterpret_cast<void*>(&FakeBaseCreate)}});
}

void RemoveFakeBaseLibrary() { platform::fake::RemoveModule(u"VykBase.dll"); }

void InstallFakeDriverLibrary() {
  platform::fake::AddModule(u"C:\\svc\\VykNfDrvCtrlIO.dll",
                            {{"CreateVYKObject", reinterpret_cast<void*>(&FakeDriverCreate)}});
}
