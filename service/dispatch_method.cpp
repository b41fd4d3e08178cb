/*
 * Looks a request's method name up in a fixed table and runs the handler found there on the
 * request's "Call" object. The name is checked first, then the interval gate for entries that ask
 * for it, and only then the driver I/O object, so a refused request never reaches a handler. Any
 * text the handler allocates ends up owned by the response.
 */
#include "service/dispatch_method.h"

#include "driver/nf_drv_ctrl.h"
#include "handlers/handlers.h"
#include "log/logger.h"
#include "service/command_json.h"
#include "service/install_interval_gate.h"

namespace {

using rapidjson::Value;

struct Method {
  const char* name;
  handlers::Handler handler;
  // Logged (with the line) when there is no driver I/O object; null: nothing.
  const char16_t* noDriverMessage = nullptr;
  // Makes DispatchMethod ask the process-wide gate before the driver object is fetched.
  bool onceInTwoHours = false;
};

// CallHandler passes the line number as the only argument, so a text used as noDriverMessage must
// take exactly one unsigned value.
constexpr char16_t kNoDriver[] = u"%u error\n";
constexpr char16_t kNoDevice[] = u"%u load nf device error\n";

// Compared in this order; the first equal name wins.
const Method kMethods[] = {
    {"Install", handlers::Install, nullptr, true},
    {"UnInstall", handlers::UnInstall},
    {"Update", handlers::Update},
    {"IsRunning", handlers::IsRunning},
    {"GetVersion", handlers::GetVersion},
    {"EnableBw", handlers::EnableBw},
    {"IsBwEnable", handlers::IsBwEnable},
    {"SetDebugLevel", handlers::SetDebugLevel},
    {"SetSuper", handlers::SetSuper},
    {"GetSuper", handlers::GetSuper},
    {"SetFilterRulesEx", handlers::SetFilterRulesEx, kNoDriver},
    {"GetFilterRulesEx", handlers::GetFilterRulesEx, kNoDevice},
    {"GetFilterCachedRules", handlers::GetFilterCachedRules, kNoDevice},
    {"AdjustFilterRules", handlers::AdjustFilterRules, kNoDriver},
};

const Method* FindMethod(const std::string& name) {
  for (const Method& method : kMethods) {
    // The whole string is compared, embedded NULs included, so a name that merely begins with a
    // table entry does not match. The pointer refers to the static table and stays valid.
    if (name == method.name) return &method;
  }
  return nullptr;
}

vyk::HResult CallHandler(const Method& method, const Value& call, StreamedRules* rules,
                         ResponseText& response) {
  // Declared outside the try block so that a block the handler stored before throwing still goes
  // to the response below instead of leaking.
  char* text = nullptr;
  vyk::HResult result;
  try {
    INfDrvCtrl* driver = GetNfDrvCtrl();
    if (driver == nullptr) {
      if (method.noDriverMessage != nullptr) LOG_ERROR(method.noDriverMessage, VYK_LINE);
      return vyk::kE_FAIL;
    }
    result = method.handler(driver, call, rules, &text);
  } catch (...) {
    LOG_TRACE(u"%u error\n", VYK_LINE);
    result = vyk::kE_FAIL;
  }
  // The block is the response's from here on; it is freed with it.
  if (text != nullptr) response.TakeBlock(text);
  return result;
}

}  // namespace

vyk::HResult DispatchMethod(const std::string& name, const rapidjson::Document& document,
                            StreamedRules* rules, ResponseText& response) {
  const Value& call = CallObject(document);
  const Method* method = FindMethod(name);
  if (method == nullptr) {
    LOG_TRACE_A("===>NetFilterCtrlImp::Method(%s) not found\n", name.c_str());
    return vyk::kE_NOTIMPL;
  }
  // Passing the gate starts the new interval at once, so the two hours count from this attempt
  // whatever the handler then returns.
  if (method->onceInTwoHours && !ProcessInstallGate().TryPass()) {
    LOG_TRACE(
        u"===>NetFilterSvc::Install interval is less than two hours from last install, "
        u"refuse it");
    return vyk::kE_FAIL;
  }
  return CallHandler(*method, call, rules, response);
}
