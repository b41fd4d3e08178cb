// Placeholder until the install handlers land.
#include "handlers.h"

namespace handlers {
vyk::HResult Install() { return vyk::kE_NOTIMPL; }
vyk::HResult UnInstall() { return vyk::kE_NOTIMPL; }
vyk::HResult Update() { return vyk::kE_NOTIMPL; }
}  // namespace handlers
