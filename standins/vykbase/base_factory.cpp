// VykBase.dll's factory. The library is itself the module registered as
// "module.base", so one factory answers both the registry's callers and the
// "module.base" factory's.
//
// Test control: env VYK_BASE_WITHHOLD names objects, separated by commas
// ("text_converter", "log_output", "memory_allocator", "path_provider"),
// that the factory refuses with E_NOINTERFACE, as a base library without
// them would.
#include <string>

#include "abi/IBaseLibrary.h"
#include "abi/ISafePipe.h"
#include "standins/common/process_object.h"
#include "standins/vykbase/host_files.h"
#include "standins/vykbase/module_registry.h"
#include "standins/vykbase/object_makers.h"

namespace {

ISmartUnknown* HeldOnly() {
  static HeldOnlyObject object;
  return &object;
}

struct FactoryEntry {
  const vyk::Guid& id;
  ISmartUnknown* (*make)();
  const char16_t* name;  // for VYK_BASE_WITHHOLD; null: never withheld
};

const FactoryEntry kFactoryTable[] = {
    {CLSID_ModuleRegistry, &TheModuleRegistry, nullptr},
    {CLSID_BaseLink1, &HeldOnly, nullptr},
    {CLSID_BaseLink2, &HeldOnly, nullptr},
    {CLSID_BaseLink5, &HeldOnly, nullptr},
    {CLSID_SafePipeManager, &MakeSafePipeManager, nullptr},
    {CLSID_TextConverter, &MakeTextConverter, u"text_converter"},
    {CLSID_LogOutput, &MakeLogOutput, u"log_output"},
    {CLSID_MemoryAllocator, &MakeMemoryAllocator, u"memory_allocator"},
    {CLSID_PathProvider, &MakePathProvider, u"path_provider"},
};

bool Withheld(const char16_t* name) {
  if (name == nullptr) return false;
  static const std::u16string list = u"," + EnvironmentText("VYK_BASE_WITHHOLD") + u",";
  return list.find(u"," + std::u16string(name) + u",") != std::u16string::npos;
}

}  // namespace

extern "C" vyk::HResult VYK_STDCALL CreateVYKObject(const vyk::Guid* id, void** out) {
  if (!id || !out) return vyk::kE_INVALIDARG;
  for (const FactoryEntry& entry : kFactoryTable) {
    if (vyk::SameGuid(*id, entry.id))
      return HandOut(Withheld(entry.name) ? nullptr : entry.make(), out);
  }
  return vyk::kE_NOINTERFACE;
}
