/*
 * Binds one in-process base library that keeps no messages; both objects are function-local
 * statics, so a repeated call reuses the first library and binding.
 */
#include "bench/logging/null_base_library.h"

#include "standins/inprocess_base/inprocess_base_library.h"

namespace bench {

void InstallNullBaseLibrary() {
  static InProcessBaseLibrary* library = [] {
    auto* made = new InProcessBaseLibrary;  // used until the process ends
    InProcessBaseOptions options;
    options.keepMessages = false;
    made->SetOptions(options);
    return made;
  }();
  static ScopedBaseLibraryBinding binding(*library);
}

}  // namespace bench
