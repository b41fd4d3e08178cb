// The method table of the NetFilterCtrl command set.
#include "handlers/handlers.h"

namespace handlers {

namespace {

constexpr char16_t kNoDriver[] = u"%u error\n";
constexpr char16_t kNoDevice[] = u"%u load nf device error\n";

// Compared in this order; the first equal name wins.
const Method kMethods[] = {
    {"GetSvcPID", GetSvcPID, nullptr, false, false, false},
    {"Install", Install, nullptr, true},
    {"UnInstall", UnInstall},
    {"Update", Update},
    {"IsRunning", IsRunning},
    {"GetVersion", GetVersion},
    {"EnableBw", EnableBw},
    {"IsBwEnable", IsBwEnable},
    {"SetDebugLevel", SetDebugLevel},
    {"SetSuper", SetSuper},
    {"GetSuper", GetSuper},
    {"SetFilterRulesEx", SetFilterRulesEx, kNoDriver, false, true},
    {"GetFilterRulesEx", GetFilterRulesEx, kNoDevice},
    {"GetFilterCachedRules", GetFilterCachedRules, kNoDevice},
    {"AdjustFilterRules", AdjustFilterRules, kNoDriver, false, true},
};

}  // namespace

const Method* FindMethod(std::string_view name) {
  for (const Method& method : kMethods) {
    if (name == method.name) return &method;
  }
  return nullptr;
}

const Method* MethodTable(size_t* count) {
  *count = sizeof kMethods / sizeof kMethods[0];
  return kMethods;
}

vyk::HResult GetSvcPID(const Request&, AnswerBlock*) { return vyk::kS_OK; }

}  // namespace handlers
