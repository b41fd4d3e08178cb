/*
 * Creates the driver I/O object on first need and hands the same pointer to later callers.
 * GetNfDrvCtrl looks at g_driverObject, and only when it is empty takes the lock, finds the
 * factory through LoadDriverFactory and calls it through CreateDriverObject. Failures go through
 * Failed, which logs them and builds the outcome the caller receives. DriverLoadText later turns
 * such an outcome into text from the same message table.
 */
#include "driver/nf_drv_ctrl.h"

#include <atomic>
#include <mutex>
#include <string>

#include "log/logger.h"
#include "log/message_format.h"
#include "platform/platform.h"

namespace {

constexpr char16_t kDriverLibraryName[] = u"VykNfDrvCtrlIO.dll";

// Filled once and never emptied; the object is never released.
std::atomic<INfDrvCtrl*> g_driverObject{nullptr};
// Serialises creation so that threads arriving together make one object. A
// once-only guard would not do: a failed creation must be tried again.
std::mutex g_creationLock;

// Accepts "C:\svc\x.dll"; refuses a bare file name and a "\\server\share" path, for which
// LoadDriverFactory then does not call LoadModule.
bool BeginsWithDriveLetter(const std::u16string& path) {
  if (path.size() < 2 || path[1] != u':') return false;
  const char16_t letter = path[0];
  return (letter >= u'A' && letter <= u'Z') || (letter >= u'a' && letter <= u'z');
}

// The controller's messages; each but kNoObject's begins with the source line.
const char16_t* MessageOf(DriverLoadStep step) {
  switch (step) {
    case DriverLoadStep::kCreated:
      return nullptr;
    case DriverLoadStep::kLibraryNotLoaded:
      return u"%u load nf io sdk error:%u\n";
    case DriverLoadStep::kNoFactory:
      return u"%u can not get query interface function error\n";
    case DriverLoadStep::kFactoryFailed:
      return u"%u create nf sdk object error:%u\n";
    case DriverLoadStep::kNoObject:
      return u"create vyk bw driver control error\n";
    case DriverLoadStep::kFactoryThrew:
      return u"%u got exception create nf sdk object error\n";
  }
  return nullptr;
}

DriverLoadOutcome Failed(DriverLoadStep step, uint32_t code = 0) {
  const DriverLoadOutcome outcome{step, code};
  // This message has no placeholder, so it is logged without arguments. The others take the source
  // line first and the code second, where they have a place for it.
  if (step == DriverLoadStep::kNoObject) {
    LOG_ERROR(MessageOf(step));
  } else {
    LOG_ERROR(MessageOf(step), VYK_LINE, code);
  }
  return outcome;
}

CreateVYKObjectFn LoadDriverFactory(DriverLoadOutcome* outcome) {
  const std::u16string own = platform::ModuleFilePath(nullptr);
  const std::u16string path =
      platform::AppendPath(platform::RemoveFileSpec(own), kDriverLibraryName);
  void* library = BeginsWithDriveLetter(path) ? platform::LoadModule(path.c_str()) : nullptr;
  // The system error is fetched before Failed logs, so that logging cannot change it.
  if (library == nullptr) {
    *outcome = Failed(DriverLoadStep::kLibraryNotLoaded, platform::LastError());
    return nullptr;
  }
  auto factory =
      reinterpret_cast<CreateVYKObjectFn>(platform::GetExport(library, "CreateVYKObject"));
  if (factory == nullptr) *outcome = Failed(DriverLoadStep::kNoFactory);
  return factory;
}

// Whatever the factory leaves in the place is kept, as the cell would be.
INfDrvCtrl* CreateDriverObject(CreateVYKObjectFn factory, DriverLoadOutcome* outcome) {
  void* object = nullptr;
  try {
    const vyk::HResult hr = factory(&CLSID_NfDrvCtrl, &object);
    if (hr != vyk::kS_OK) {
      *outcome = Failed(DriverLoadStep::kFactoryFailed, static_cast<uint32_t>(hr));
    } else if (object == nullptr) {
      *outcome = Failed(DriverLoadStep::kNoObject);
    }
  } catch (...) {
    *outcome = Failed(DriverLoadStep::kFactoryThrew);
  }
  // A pointer left behind beside a failing result or an exception is still returned, so callers
  // must go by the pointer, not by the outcome, to know whether there is an object.
  return static_cast<INfDrvCtrl*>(object);
}

}  // namespace

INfDrvCtrl* GetNfDrvCtrl(DriverLoadOutcome* outcome) {
  DriverLoadOutcome ignored;
  if (outcome == nullptr) outcome = &ignored;
  *outcome = {};
  // The acquire pairs with the release store below: a thread that sees the pointer also sees the
  // object fully built.
  if (INfDrvCtrl* existing = g_driverObject.load(std::memory_order_acquire)) return existing;

  std::lock_guard<std::mutex> guard(g_creationLock);
  // Another thread may have made the object while this one waited for the lock.
  if (INfDrvCtrl* existing = g_driverObject.load(std::memory_order_acquire)) return existing;
  CreateVYKObjectFn factory = LoadDriverFactory(outcome);
  if (factory == nullptr) return nullptr;
  INfDrvCtrl* created = CreateDriverObject(factory, outcome);
  // Null is not stored, so the next call tries again from the start.
  if (created != nullptr) g_driverObject.store(created, std::memory_order_release);
  return created;
}

std::string DriverLoadText(const DriverLoadOutcome& outcome) {
  const char16_t* message = MessageOf(outcome.step);
  if (message == nullptr) return {};
  std::u16string format = message;
  // Drops the place of the source line; left in, it would take the code. Code 126 with
  // kLibraryNotLoaded gives "load nf io sdk error:126".
  if (format.compare(0, 3, u"%u ") == 0) format.erase(0, 3);
  return MessageText(format.c_str(), {outcome.code});
}
