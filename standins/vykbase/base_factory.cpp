// VykBase.dll's factory. The library is itself the module registered as
// "module.base", so one factory answers both the registry's callers and the
// "module.base" factory's.
#include "common/process_object.h"
#include "module_registry.h"
#include "object_makers.h"
#include "service/interfaces/IBaseLibrary.h"
#include "service/interfaces/ISafePipe.h"

namespace {

ISmartUnknown* HeldOnly() {
  static HeldOnlyObject object;
  return &object;
}

struct FactoryEntry {
  const vyk::Guid& id;
  ISmartUnknown* (*make)();
};

const FactoryEntry kFactoryTable[] = {
    {CLSID_ModuleRegistry, &TheModuleRegistry},
    {CLSID_BaseLink1, &HeldOnly},
    {CLSID_BaseLink2, &HeldOnly},
    {CLSID_BaseLink5, &HeldOnly},
    {CLSID_SafePipeManager, &MakeSafePipeManager},
    {CLSID_TextConverter, &MakeTextConverter},
    {CLSID_LogOutput, &MakeLogOutput},
    {CLSID_MemoryAllocator, &MakeMemoryAllocator},
    {CLSID_PathProvider, &MakePathProvider},
};

}  // namespace

extern "C" vyk::HResult VYK_STDCALL CreateVYKObject(const vyk::Guid* id, void** out) {
  if (!id || !out) return vyk::kE_INVALIDARG;
  for (const FactoryEntry& entry : kFactoryTable) {
    if (vyk::SameGuid(*id, entry.id)) return HandOut(entry.make(), out);
  }
  return vyk::kE_NOINTERFACE;
}
