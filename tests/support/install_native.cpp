// Natively the fake is a module of the platform stand-in's table.
#include "platform/native/fake_platform.h"
#include "platform/platform.h"
#include "tests/support/fake_base_state.h"

namespace test_support::detail {

void* RegisterFakeModule() {
  if (void* module = platform::FindLoadedModule(u"VykBase.dll")) return module;
  platform::fake::AddModule(u"VykBase.dll",
                            {{"CreateVYKObject", reinterpret_cast<void*>(&CreateFakeObject)}});
  return platform::FindLoadedModule(u"VykBase.dll");
}

}  // namespace test_support::detail
