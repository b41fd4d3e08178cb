/*
 * Stands in for the base library and the driver library by registering fake modules whose
 * "CreateVYKObject" export hands out objects by class id. The objects are globals, except for the
 * pipe manager, which the test supplies. Pipe calls and log messages are recorded for the test to
 * inspect, while driver calls just report that they are not implemented. The fakes have to be
 * installed before the code under test looks the modules up.
 */
#include "tests/service/base_library_fakes.h"

#include <cstdlib>
#include <mutex>

#include "abi/nf_drv_ctrl_base.h"
#include "abi/process_object.h"
#include "platform/native/fake_platform.h"
#include "platform/platform.h"

vyk::HResult VYK_STDCALL FakePipeManager::CreatePipeSession(const char16_t* name,
                                                            ISafePipeSessionCallback* callback,
                                                            int32_t mode) {
  // The service's callback objects live for the process, as the real pipe
  // manager keeps them; the leak checker must see them held.
  static auto* everyCallback = new std::vector<ISafePipeSessionCallback*>;
  // Recorded before createResult is examined, so a callback passed to a failing call is kept as
  // well.
  everyCallback->push_back(callback);
  lastName = name;
  lastMode = mode;
  callbacks.push_back(callback);
  // A test makes creation fail by setting createResult; name, mode and callback are then still
  // recorded, but creations does not count the attempt.
  if (vyk::Failed(createResult)) return createResult;
  ++creations;
  return vyk::kS_OK;
}

// Succeeds whether or not a session of that name was created; a test checks closes and lastName
// instead.
vyk::HResult VYK_STDCALL FakePipeManager::ClosePipeSession(const char16_t* name) {
  lastName = name;
  ++closes;
  return vyk::kS_OK;
}

namespace {

// Points at the test's own pointer, not at the manager, so the test can swap or clear the manager
// after installing and the next creation sees it.
FakePipeManager** g_manager = nullptr;

class FakeModuleRegistry : public ProcessObject<IModuleRegistry> {
 public:
  // Resolves the one name to the registered fake module, so the answer depends on
  // InstallFakeBaseLibrary having run; other names give null.
  void* VYK_STDCALL FindModule(const char16_t* name) override {
    if (std::u16string(name) != u"module.base") return nullptr;
    return platform::FindLoadedModule(u"VykBase.dll");
  }
};

FakeModuleRegistry g_registry;

class FakeLogOutput : public ProcessObject<ILogOutput> {
 public:
  vyk::HResult VYK_STDCALL SetModuleName(const char16_t*, int32_t) override { return 0; }
  vyk::HResult VYK_STDCALL Reserved4() override { return 0; }
  vyk::HResult VYK_STDCALL SetLevel(int32_t) override { return 0; }
  vyk::HResult VYK_STDCALL SetOption(const char16_t*) override { return 0; }
  // Drops a leading number followed by a space, so tests can match the text alone: "1234 started"
  // is stored as "started". Text such as "12ab", or digits alone, is stored unchanged.
  vyk::HResult VYK_STDCALL WriteLog(const char16_t* text, int32_t) override {
    std::lock_guard<std::mutex> guard(lock);
    std::u16string message = text;
    size_t digits = message.find_first_not_of(u"0123456789");
    if (digits > 0 && digits != std::u16string::npos && message[digits] == u' ') {
      message.erase(0, digits + 1);
    }
    messages.push_back(message);
    return 0;
  }

  // Guards messages, which LoggedMessages reads from outside the class; loggers may write from
  // several threads.
  std::mutex lock;
  std::vector<std::u16string> messages;
};

FakeLogOutput g_logOutput;

// The loggers format into memory from the base library's allocator.
class FakeMemoryAllocator : public ProcessObject<IMemoryAllocator> {
 public:
  void* VYK_STDCALL Alloc(uint32_t size) override { return std::malloc(size); }
  vyk::HResult VYK_STDCALL Free(void* memory) override {
    std::free(memory);
    return 0;
  }
};

FakeMemoryAllocator g_allocator;

// Each pointer is cast to its interface before it goes into the void pointer, because the caller
// will use it as that interface. On refusal, out is left untouched.
vyk::HResult VYK_STDCALL FakeBaseCreate(const vyk::Guid* id, void** out) {
  if (vyk::SameGuid(*id, CLSID_ModuleRegistry)) {
    *out = static_cast<IModuleRegistry*>(&g_registry);
    return vyk::kS_OK;
  }
  // With no manager set, the request falls through to the refusal at the end, which lets a test
  // play a base library without pipes.
  if (vyk::SameGuid(*id, CLSID_SafePipeManager) && g_manager && *g_manager) {
    (*g_manager)->AddRef();
    *out = static_cast<ISafePipeManager*>(*g_manager);
    return vyk::kS_OK;
  }
  if (vyk::SameGuid(*id, CLSID_MemoryAllocator)) {
    *out = static_cast<IMemoryAllocator*>(&g_allocator);
    return vyk::kS_OK;
  }
  if (vyk::SameGuid(*id, CLSID_LogOutput)) {
    *out = static_cast<ILogOutput*>(&g_logOutput);
    return vyk::kS_OK;
  }
  // Like a real library's failed lookup, a refusal leaves the thread's last
  // error changed (ERROR_NOT_FOUND).
  platform::SetLastError(1168);
  return vyk::kE_NOINTERFACE;
}

// Creation of the driver object succeeds but each of its operations fails, so callers get past
// loading and then meet kE_NOTIMPL.
class FakeDriver : public ProcessObject<NfDrvCtrlBase> {
 public:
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
  vyk::HResult VYK_STDCALL Update() override { return vyk::kE_NOTIMPL; }
  vyk::HResult VYK_STDCALL GetFilterRules(void*, uint32_t, uint32_t*, const char16_t*) override {
    return vyk::kE_NOTIMPL;
  }
  vyk::HResult VYK_STDCALL SelectModule(const char16_t*) override { return vyk::kE_NOTIMPL; }
  vyk::HResult VYK_STDCALL AdjustFilterRules(const void*, uint32_t, uint32_t, uint32_t) override {
    return vyk::kE_NOTIMPL;
  }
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

// The test's pointer variable must stay alive while the fake is in use, since it is read at each
// pipe manager request.
void InstallFakeBaseLibrary(FakePipeManager** manager) {
  g_manager = manager;
  platform::fake::AddModule(u"VykBase.dll",
                            {{"CreateVYKObject", reinterpret_cast<void*>(&FakeBaseCreate)}});
}

// Returns a copy made under the lock, so later log writes do not disturb the caller. Messages
// accumulate across installs, as nothing here clears them.
std::vector<std::u16string> LoggedMessages() {
  std::lock_guard<std::mutex> guard(g_logOutput.lock);
  return g_logOutput.messages;
}

// Unregisters the module only; the manager pointer and the recorded messages remain.
void RemoveFakeBaseLibrary() { platform::fake::RemoveModule(u"VykBase.dll"); }

// Registered under a full path, so the driver is found only when looked up in C:\svc.
void InstallFakeDriverLibrary() {
  platform::fake::AddModule(u"C:\\svc\\VykNfDrvCtrlIO.dll",
                            {{"CreateVYKObject", reinterpret_cast<void*>(&FakeDriverCreate)}});
}
