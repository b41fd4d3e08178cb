#include "driver/nf_drv_ctrl.h"

#include <atomic>
#include <mutex>
#include <string>

#include "log/logger.h"
#include "platform/platform.h"

namespace {

constexpr char16_t kDriverLibraryName[] = u"VykNfDrvCtrlIO.dll";

// Filled once and never emptied; the object is never released.
std::atomic<INfDrvCtrl*> g_driverObject{nullptr};
// Serialises creation so that threads arriving together make one object. A
// once-only guard would not do: a failed creation must be tried again.
std::mutex g_creationLock;

bool BeginsWithDriveLetter(const std::u16string& path) {
  if (path.size() < 2 || path[1] != u':') return false;
  const char16_t letter = path[0];
  return (letter >= u'A' && letter <= u'Z') || (letter >= u'a' && letter <= u'z');
}

CreateVYKObjectFn LoadDriverFactory() {
  const std::u16string own = platform::ModuleFilePath(nullptr);
  const std::u16string path =
      platform::AppendPath(platform::RemoveFileSpec(own), kDriverLibraryName);
  void* library = BeginsWithDriveLetter(path) ? platform::LoadModule(path.c_str()) : nullptr;
  if (library == nullptr) {
    LOG_ERROR(u"%u load nf io sdk error:%u\n", VYK_LINE, platform::LastError());
    return nullptr;
  }
  auto factory =
      reinterpret_cast<CreateVYKObjectFn>(platform::GetExport(library, "CreateVYKObject"));
  if (factory == nullptr) {
    LOG_ERROR(u"%u can not get query interface function error\n", VYK_LINE);
  }
  return factory;
}

// Whatever the factory leaves in the place is kept, as the cell would be.
INfDrvCtrl* CreateDriverObject(CreateVYKObjectFn factory) {
  void* object = nullptr;
  try {
    const vyk::HResult hr = factory(&CLSID_NfDrvCtrl, &object);
    if (hr != vyk::kS_OK) {
      LOG_ERROR(u"%u create nf sdk object error:%u\n", VYK_LINE, static_cast<uint32_t>(hr));
    } else if (object == nullptr) {
      LOG_ERROR(u"create vyk bw driver control error\n");
    }
  } catch (...) {
    LOG_ERROR(u"%u got exception create nf sdk object error\n", VYK_LINE);
  }
  return static_cast<INfDrvCtrl*>(object);
}

}  // namespace

INfDrvCtrl* GetNfDrvCtrl() {
  if (INfDrvCtrl* existing = g_driverObject.load(std::memory_order_acquire)) return existing;

  std::lock_guard<std::mutex> guard(g_creationLock);
  if (INfDrvCtrl* existing = g_driverObject.load(std::memory_order_acquire)) return existing;
  CreateVYKObjectFn factory = LoadDriverFactory();
  if (factory == nullptr) return nullptr;
  INfDrvCtrl* created = CreateDriverObject(factory);
  if (created != nullptr) g_driverObject.store(created, std::memory_order_release);
  return created;
}
