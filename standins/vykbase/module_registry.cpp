/*
 * Answers module lookups by name from one function-local static object, which callers receive
 * through its ISmartUnknown base; any name but module.base, null included, gives null.
 */
#include "standins/vykbase/module_registry.h"

#include <string>

#include "abi/IBaseLibrary.h"
#include "abi/process_object.h"
#include "platform/platform.h"

namespace {

class ModuleRegistry final : public ProcessObject<IModuleRegistry> {
 public:
  void* VYK_STDCALL FindModule(const char16_t* name) override {
    if (!name || std::u16string(name) != u"module.base") return nullptr;
    return platform::OwnModuleHandle();  // this library's own handle
  }
};

}  // namespace

ISmartUnknown* TheModuleRegistry() {
  static ModuleRegistry registry;
  return static_cast<IModuleRegistry*>(&registry);
}
