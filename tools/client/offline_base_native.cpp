// Natively "loaded modules" are entries of the platform stand-in's table.
#include "platform/native/fake_platform.h"
#include "platform/platform.h"
#include "tools/client/offline_base.h"

namespace toolkit::detail {

void* RegisterOfflineModule(void* factory) {
  if (void* module = platform::FindLoadedModule(u"VykBase.dll")) return module;
  platform::fake::AddModule(u"VykBase.dll", {{"CreateVYKObject", factory}});
  return platform::FindLoadedModule(u"VykBase.dll");
}

}  // namespace toolkit::detail
