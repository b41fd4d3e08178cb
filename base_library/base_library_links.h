// How the module obtains objects from the maker's base libraries, which the
// host has loaded before it uses the service. The module never loads them.
#pragma once

#include "abi/IBaseLibrary.h"

// The process-wide record of the base library objects, made once and
// refreshed on each use: entries that are still empty are asked for again.
struct BaseLibraryLinks {
  ISmartUnknown* link1 = nullptr;             // VykBase.dll, held only
  ISmartUnknown* link2 = nullptr;             // VykBase.dll, held only
  IModuleRegistry* moduleRegistry = nullptr;  // VykBase.dll
  ISmartUnknown* hollin = nullptr;            // Hollin.dll, held only
  ISmartUnknown* link5 = nullptr;             // VykBase.dll, held only

  // The record, made on first use and refreshed. Refreshing takes no lock.
  static BaseLibraryLinks& Get();
  void Refresh();
};

// The factory of the module registered as "module.base".
class ModuleFactoryRef {
 public:
  ModuleFactoryRef();

  // E_INVALIDARG without a place, E_NOINTERFACE without a module or factory,
  // else what the module's CreateVYKObject returns.
  vyk::HResult CreateObject(const vyk::Guid& id, void** out) const;

  template <class T>
  T* Create(const vyk::Guid& id) const {
    void* object = nullptr;
    CreateObject(id, &object);
    return static_cast<T*>(object);
  }

 private:
  void* module_ = nullptr;
  CreateVYKObjectFn factory_ = nullptr;
};

// The text converter of VykBase.dll, asked of the library itself when it is
// loaded; null when there is none.
ITextConverter* AskVykBaseForTextConverter();
