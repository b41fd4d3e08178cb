// Placeholder until the filter rule handlers land.
#include "handlers.h"

namespace handlers {
vyk::HResult SetFilterRulesEx(const rapidjson::Value&) { return vyk::kE_NOTIMPL; }
vyk::HResult GetFilterRulesEx(const rapidjson::Value&, char**) { return vyk::kE_NOTIMPL; }
vyk::HResult GetFilterCachedRules(const rapidjson::Value&, char**) { return vyk::kE_NOTIMPL; }
vyk::HResult AdjustFilterRules(const rapidjson::Value&, char**) { return vyk::kE_NOTIMPL; }
}  // namespace handlers
