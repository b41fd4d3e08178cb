#include "base_library/base_library_links.h"

#include <mutex>

#include "platform/platform.h"

namespace {

CreateVYKObjectFn LoadedFactory(const char16_t* library) {
  void* module = platform::FindLoadedModule(library);
  return reinterpret_cast<CreateVYKObjectFn>(platform::GetExport(module, "CreateVYKObject"));
}

template <class T>
void AskInto(CreateVYKObjectFn factory, const vyk::Guid& id, T*& entry) {
  void* object = nullptr;
  factory(&id, &object);
  entry = static_cast<T*>(object);
}

template <class T>
void ReleaseEntry(T*& entry) {
  if (entry) entry->Release();
  entry = nullptr;
}

}  // namespace

BaseLibraryLinks& BaseLibraryLinks::Get() {
  static std::once_flag once;
  static BaseLibraryLinks* links = nullptr;
  std::call_once(once, [] { links = new BaseLibraryLinks; });
  links->Refresh();
  return *links;
}

// Two threads refreshing at once could release the same entry twice, so the
// refresh is serialised.
void BaseLibraryLinks::Refresh() {
  static std::mutex refreshLock;
  std::lock_guard<std::mutex> guard(refreshLock);
  if (!hollin) {
    if (CreateVYKObjectFn factory = LoadedFactory(u"Hollin.dll")) {
      AskInto(factory, CLSID_HollinLink, hollin);
    }
  }
  if (!moduleRegistry || !link2 || !link1 || !link5) {
    if (CreateVYKObjectFn factory = LoadedFactory(u"VykBase.dll")) {
      ReleaseEntry(moduleRegistry);
      AskInto(factory, CLSID_ModuleRegistry, moduleRegistry);
      ReleaseEntry(link2);
      AskInto(factory, CLSID_BaseLink2, link2);
      ReleaseEntry(link1);
      AskInto(factory, CLSID_BaseLink1, link1);
      ReleaseEntry(link5);
      AskInto(factory, CLSID_BaseLink5, link5);
    }
  }
}

ModuleFactoryRef::ModuleFactoryRef() {
  BaseLibraryLinks& links = BaseLibraryLinks::Get();
  if (links.moduleRegistry) {
    module_ = links.moduleRegistry->FindModule(u"module.base");
    if (module_) {
      factory_ =
          reinterpret_cast<CreateVYKObjectFn>(platform::GetExport(module_, "CreateVYKObject"));
    }
  }
}

vyk::HResult ModuleFactoryRef::CreateObject(const vyk::Guid& id, void** out) const {
  if (!out) return vyk::kE_INVALIDARG;
  if (!module_ || !factory_) return vyk::kE_NOINTERFACE;
  return factory_(&id, out);
}

ITextConverter* AskVykBaseForTextConverter() {
  ITextConverter* converter = nullptr;
  if (CreateVYKObjectFn factory = LoadedFactory(u"VykBase.dll")) {
    AskInto(factory, CLSID_TextConverter, converter);
  }
  return converter;
}
