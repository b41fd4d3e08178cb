// The base library's path provider: names the directory of dslog.dat
// (identifier 0x200007); every other identifier gets an empty text. Portable.
#pragma once

#include <string>

#include "abi/IBaseLibrary.h"
#include "abi/process_object.h"

class PathProviderObject : public ProcessObject<IPathProvider> {
 public:
  explicit PathProviderObject(std::u16string configDirectory)
      : configDirectory_(std::move(configDirectory)) {}
  vyk::HResult VYK_STDCALL Reserved3() override { return vyk::kE_NOTIMPL; }
  const char16_t* VYK_STDCALL GetPath(uint32_t id, int32_t) override {
    return id == kPathIdLogConfigDirectory ? configDirectory_.c_str() : u"";
  }

 private:
  const std::u16string configDirectory_;
};
