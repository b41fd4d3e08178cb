// Placeholder until the state and settings handlers land.
#include "handlers.h"

namespace handlers {
vyk::HResult IsRunning(char**) { return vyk::kE_NOTIMPL; }
vyk::HResult GetVersion(char**) { return vyk::kE_NOTIMPL; }
vyk::HResult EnableBw(const rapidjson::Value&) { return vyk::kE_NOTIMPL; }
vyk::HResult IsBwEnable(char**) { return vyk::kE_NOTIMPL; }
vyk::HResult SetDebugLevel(const rapidjson::Value&) { return vyk::kE_NOTIMPL; }
vyk::HResult SetSuper(const rapidjson::Value&) { return vyk::kE_NOTIMPL; }
vyk::HResult GetSuper(char**) { return vyk::kE_NOTIMPL; }
}  // namespace handlers
