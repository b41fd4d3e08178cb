#include "tools/client/offline_base.h"

#include "standins/inprocess_base/inprocess_base_library.h"

namespace toolkit {

namespace {

// No path provider: without "dslog.dat" the loggers keep their default
// threshold; the log output is there for the service's code to write to,
// and keeps nothing.
InProcessBaseLibrary& OfflineBase() {
  static InProcessBaseLibrary* library = [] {
    auto* made = new InProcessBaseLibrary;  // used until the process ends
    InProcessBaseOptions options;
    options.pathProvider = false;
    options.keepMessages = false;
    made->SetOptions(options);
    return made;
  }();
  return *library;
}

}  // namespace

bool InstallOfflineBase() {
  static ScopedBaseLibraryBinding binding(OfflineBase());
  return true;
}

}  // namespace toolkit
