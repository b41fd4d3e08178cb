// The method table of the NetFilterCtrl command set.
#include "handlers/handlers.h"

#include "log/logger.h"

namespace handlers {

namespace {

constexpr char16_t kNoDriver[] = u"%u error\n";
constexpr char16_t kNoDevice[] = u"%u load nf device error\n";

using Words = Method::FailureWords;
constexpr Words kNoWords{};
constexpr Words kReadingJson{u"%u got exception when parse json command\n"};
constexpr Words kWritingRules{u"%u got exception when write response to json\n", true};

// Compared in this order; the first equal name wins. Columns: name, handler,
// words without a driver object, once in two hours, takes the rules, calls
// the driver, words when reading the call throws, when writing the answer
// throws.
const Method kMethods[] = {
    {"GetSvcPID", GetSvcPID, nullptr, false, false, false},
    {"Install", Install, nullptr, true},
    {"UnInstall", UnInstall},
    {"Update", Update},
    {"IsRunning",
     IsRunning,
     nullptr,
     false,
     false,
     true,
     kNoWords,
     {u"%u got exception when format json command error\n"}},
    {"GetVersion", GetVersion},
    {"EnableBw", EnableBw},
    {"IsBwEnable",
     IsBwEnable,
     nullptr,
     false,
     false,
     true,
     kNoWords,
     {u"%u got exception when write json reponse\n"}},
    {"SetDebugLevel", SetDebugLevel, nullptr, false, false, true, kReadingJson},
    {"SetSuper", SetSuper, nullptr, false, false, true, kReadingJson},
    {"GetSuper",
     GetSuper,
     nullptr,
     false,
     false,
     true,
     kNoWords,
     {u"%u got exception when write json reponse error\n"}},
    {"SetFilterRulesEx",
     SetFilterRulesEx,
     kNoDriver,
     false,
     true,
     true,
     {u"%u got exception when parse filter rules from json\n"}},
    {"GetFilterRulesEx",
     GetFilterRulesEx,
     kNoDevice,
     false,
     false,
     true,
     {u"%u got exception parse command from json\n", true},
     kWritingRules},
    {"GetFilterCachedRules",
     GetFilterCachedRules,
     kNoDevice,
     false,
     false,
     true,
     {u"%u got exception when parse command from json\n"},
     kWritingRules},
    {"AdjustFilterRules",
     AdjustFilterRules,
     kNoDriver,
     false,
     true,
     true,
     {u"%u got exception when prase filter rules from json\n"}},
};

// What is logged when the handler threw: the words of its row for the stage
// it was in, the dispatcher's own outside them.
void LogHandlerFailure(const Request& request) {
  if (request.stage == HandlerStage::kOther) {
    LOG_TRACE(u"%u error\n", VYK_LINE);
    return;
  }
  const Method::FailureWords& words = request.stage == HandlerStage::kReadingCall
                                          ? request.method->readingCall
                                          : request.method->writingAnswer;
  if (words.text == nullptr) return;
  if (words.error) {
    LOG_ERROR(words.text, VYK_LINE);
  } else {
    LOG_TRACE(words.text, VYK_LINE);
  }
}

}  // namespace

vyk::HResult RunHandler(Request& request, DriverSource findDriver, AnswerBlock* answer) {
  const Method& method = *request.method;
  request.stage = HandlerStage::kOther;
  try {
    if (method.callsDriver) {
      request.driver = findDriver != nullptr ? findDriver() : nullptr;
      if (request.driver == nullptr) {
        if (method.noDriverMessage != nullptr) LOG_ERROR(method.noDriverMessage, VYK_LINE);
        return vyk::kE_FAIL;
      }
    }
    return method.handler(request, answer);
  } catch (...) {
    LogHandlerFailure(request);
    return vyk::kE_FAIL;
  }
}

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
