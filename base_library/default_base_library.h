// The product's binding of the base library port: the objects of the
// libraries that the host has loaded, found the way the module always finds
// them (module.base of VykBase.dll's module registry; the text converter of
// VykBase.dll itself).
#pragma once

#include "base_library/base_library_port.h"

class DefaultBaseLibrary final : public BaseLibraryPort {
 public:
  // The one binding of the process, made on first use and never destroyed.
  static DefaultBaseLibrary& Instance();

 private:
  ILogOutput* FindLogOutput() override;
  IMemoryAllocator* FindAllocator() override;
  ITextConverter* FindTextConverter() override;
  IPathProvider* FindPathProvider() override;
};
