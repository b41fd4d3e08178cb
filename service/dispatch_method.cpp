#include "service/dispatch_method.h"

#include "handlers/handlers.h"
#include "log/logger.h"
#include "service/command_json.h"
#include "service/install_interval_gate.h"

namespace {

using rapidjson::Value;
// Every handler shape adapted to one: handlers without a text place leave
// `text` alone, handlers without the call ignore it, and only the handlers
// that take rules look at the rules read as the request was parsed.
using Handler = vyk::HResult (*)(const Value& call, StreamedRules* rules, char** text);

struct Method {
  const char* name;
  Handler handler;
  bool onceInTwoHours = false;
};

// Compared in this order; the first equal name wins.
const Method kMethods[] = {
    {"Install", [](const Value&, StreamedRules*, char**) { return handlers::Install(); }, true},
    {"UnInstall", [](const Value&, StreamedRules*, char**) { return handlers::UnInstall(); }},
    {"Update", [](const Value&, StreamedRules*, char**) { return handlers::Update(); }},
    {"IsRunning",
     [](const Value&, StreamedRules*, char** text) { return handlers::IsRunning(text); }},
    {"GetVersion",
     [](const Value&, StreamedRules*, char** text) { return handlers::GetVersion(text); }},
    {"EnableBw",
     [](const Value& call, StreamedRules*, char**) { return handlers::EnableBw(call); }},
    {"IsBwEnable",
     [](const Value&, StreamedRules*, char** text) { return handlers::IsBwEnable(text); }},
    {"SetDebugLevel",
     [](const Value& call, StreamedRules*, char**) { return handlers::SetDebugLevel(call); }},
    {"SetSuper",
     [](const Value& call, StreamedRules*, char**) { return handlers::SetSuper(call); }},
    {"GetSuper",
     [](const Value&, StreamedRules*, char** text) { return handlers::GetSuper(text); }},
    {"SetFilterRulesEx", [](const Value& call, StreamedRules* rules,
                            char**) { return handlers::SetFilterRulesEx(call, rules); }},
    {"GetFilterRulesEx", [](const Value& call, StreamedRules*,
                            char** text) { return handlers::GetFilterRulesEx(call, text); }},
    {"GetFilterCachedRules",
     [](const Value& call, StreamedRules*, char** text) {
       return handlers::GetFilterCachedRules(call, text);
     }},
    {"AdjustFilterRules",
     [](const Value& call, StreamedRules* rules, char** text) {
       return handlers::AdjustFilterRules(call, text, rules);
     }},
};

const Method* FindMethod(const std::string& name) {
  for (const Method& method : kMethods) {
    if (name == method.name) return &method;
  }
  return nullptr;
}

vyk::HResult CallHandler(Handler handler, const Value& call, StreamedRules* rules,
                         ResponseText& response) {
  char* text = nullptr;
  vyk::HResult result;
  try {
    result = handler(call, rules, &text);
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
  if (method->onceInTwoHours && !ProcessInstallGate().TryPass()) {
    LOG_TRACE(
        u"===>NetFilterSvc::Install interval is less than two hours from last install, "
        u"refuse it");
    return vyk::kE_FAIL;
  }
  return CallHandler(method->handler, call, rules, response);
}

vyk::HResult DispatchMethod(const std::string& name, const rapidjson::Document& document,
                            ResponseText& response) {
  return DispatchMethod(name, document, nullptr, response);
}

vyk::HResult DispatchMethod(const std::string& name, const rapidjson::Document& document,
                            std::string& response) {
  ResponseText text;
  const vyk::HResult result = DispatchMethod(name, document, text);
  response.append(text.Block(), text.BlockLength());
  return result;
}
