#include "base_library/default_base_library.h"

#include <mutex>

#include "base_library/base_library_links.h"

DefaultBaseLibrary& DefaultBaseLibrary::Instance() {
  static std::once_flag once;
  static DefaultBaseLibrary* instance = nullptr;
  std::call_once(once, [] { instance = new DefaultBaseLibrary; });
  return *instance;
}

ILogOutput* DefaultBaseLibrary::FindLogOutput() {
  return ModuleFactoryRef().Create<ILogOutput>(CLSID_LogOutput);
}

IMemoryAllocator* DefaultBaseLibrary::FindAllocator() {
  return ModuleFactoryRef().Create<IMemoryAllocator>(CLSID_MemoryAllocator);
}

ITextConverter* DefaultBaseLibrary::FindTextConverter() { return AskVykBaseForTextConverter(); }

IPathProvider* DefaultBaseLibrary::FindPathProvider() {
  return ModuleFactoryRef().Create<IPathProvider>(CLSID_PathProvider);
}
