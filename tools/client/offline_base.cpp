#include "tools/client/offline_base.h"

#include "standins/inprocess_base/inprocess_base_library.h"

namespace toolkit {

namespace {

// No path provider: without "dslog.dat" the loggers keep their default
// threshold, so the failures (level 35) are captured and the traces not.
InProcessBaseLibrary& OfflineBase() {
  static InProcessBaseLibrary* library = [] {
    auto* made = new InProcessBaseLibrary;  // used until the process ends
    InProcessBaseOptions options;
    options.pathProvider = false;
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

std::vector<CapturedMessage> TakeCapturedMessages() {
  std::vector<CapturedMessage> taken;
  for (KeptLogMessage& message : OfflineBase().TakeMessages()) {
    std::string& text = message.text;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    taken.push_back({message.level, std::move(text)});
  }
  return taken;
}

}  // namespace toolkit
