// The method table of the NetFilterCtrl command set.
#include "handlers/handlers.h"

#include "log/logger.h"

namespace handlers {

namespace {

constexpr char16_t kNoDriver[] = u"%u error\n";
constexpr char16_t kNoDevice[] = u"%u load nf device error\n";

using Words = Method::FailureWords;
using Numbers = Method::Numbers;
using Said = Method::ReasonWords;
using Why = FailureReason;
constexpr Words kNoWords{};
constexpr Words kReadingJson{u"%u got exception when parse json command\n"};
constexpr Words kWritingRules{u"%u got exception when write response to json\n", true};

template <size_t N>
constexpr Method::ReasonList Saying(const Said (&rows)[N]) {
  return {rows, N};
}

constexpr Said kSetDebugLevelSays[] = {{Why::kNoLevel, {u"%u error\n", true}}};

// The getters' answer without its block.
constexpr Said kIsRunningSays[] = {
    {Why::kNoAnswerBlock,
     {u"%u allocate buffer for response error:%u\n", false, Numbers::kLineAndValue}}};
constexpr Said kGetterSays[] = {
    {Why::kNoAnswerBlock,
     {u"<===NetFilterSvc::new buffer(%d) failed.", false, Numbers::kSignedValue}}};

constexpr Said kInstallSays[] = {
    {Why::kDriverRefused,
     {u"<===NetFilterSvc::Install pNFCtrl->Install return(%x), LastError(%x).", false,
      Numbers::kResultAndValue}}};
constexpr Said kUnInstallSays[] = {
    {Why::kDriverRefused,
     {u"<===NetFilterSvc::UnInstall pNFCtrl->UnInstall return(%x), LastError(%x).", false,
      Numbers::kResultAndValue}}};
constexpr Said kUpdateSays[] = {
    {Why::kDriverRefused,
     {u"update nf error:%u,last error:%u\n", false, Numbers::kUnsignedResultAndValue}}};

constexpr Words kNotSet{u"%u error：0x%0.8x\n", true, Numbers::kLineAndResult};
constexpr Said kSetFilterRulesSays[] = {
    {Why::kNoModuleId, {u"%u parse field ModuleID is error\n"}},
    {Why::kRulesUnread, {u"%u parse filter rules from json is error\n", true}},
    {Why::kRulesUnpacked, kNotSet},
    {Why::kDriverRefused, kNotSet},
    {Why::kRemoveRefused, {u"%u error\n", true}},
};

constexpr Words kNotAdjusted{u"%u adjust filter rules error\n", true};
constexpr Said kAdjustFilterRulesSays[] = {
    {Why::kNoModuleId, {u"%u parse field ModuleID error\n"}},
    {Why::kNoFlags, {u"%u parse field Flags error\n"}},
    {Why::kNoRuleType, {u"%u parse field RuleType error\n"}},
    {Why::kFlagsInvalid, {u"%u flags is invalid\n"}},
    {Why::kRuleTypeInvalid, {u"%u rule type is invalid\n"}},
    {Why::kRulesUnread, {u"%u get filter rules from json error\n", true}},
    {Why::kRulesUnpacked, kNotAdjusted},
    // Once as the driver refused, once as the rules did not reach it.
    {Why::kDriverRefused, kNotAdjusted},
    {Why::kDriverRefused, kNotAdjusted},
};

constexpr Words kRulesUnwritten{u"%u filter rules to json error\n", true};
constexpr Said kGetFilterRulesSays[] = {
    {Why::kRulesUnwritten, kRulesUnwritten},
    {Why::kNoAnswerBlock, {u"allocate buffer for response error", false, Numbers::kNone}},
};
constexpr Said kGetFilterCachedRulesSays[] = {
    {Why::kNoModuleId, {u"%u parse field ModuleID error\n"}},
    {Why::kNoRuleType, {u"%u parse field RuleType error\n"}},
    {Why::kUnknownModule, {u"%u get module id error\n"}},
    {Why::kRulesUnwritten, kRulesUnwritten},
    {Why::kNoAnswerBlock,
     {u"allocate buffer(%d) for response error.", false, Numbers::kSignedValue}},
};

// Compared in this order; the first equal name wins. Columns: name, handler,
// words without a driver object, once in two hours, takes the rules, calls
// the driver, words when reading the call throws, when writing the answer
// throws, words for the reasons of the handler's failures.
const Method kMethods[] = {
    {"GetSvcPID", GetSvcPID, nullptr, false, false, false},
    {"Install", Install, nullptr, true, false, true, kNoWords, kNoWords, Saying(kInstallSays)},
    {"UnInstall", UnInstall, nullptr, false, false, true, kNoWords, kNoWords,
     Saying(kUnInstallSays)},
    {"Update", Update, nullptr, false, false, true, kNoWords, kNoWords, Saying(kUpdateSays)},
    {"IsRunning",
     IsRunning,
     nullptr,
     false,
     false,
     true,
     kNoWords,
     {u"%u got exception when format json command error\n"},
     Saying(kIsRunningSays)},
    {"GetVersion", GetVersion, nullptr, false, false, true, kNoWords, kNoWords,
     Saying(kGetterSays)},
    {"EnableBw", EnableBw},
    {"IsBwEnable",
     IsBwEnable,
     nullptr,
     false,
     false,
     true,
     kNoWords,
     {u"%u got exception when write json reponse\n"},
     Saying(kGetterSays)},
    {"SetDebugLevel", SetDebugLevel, nullptr, false, false, true, kReadingJson, kNoWords,
     Saying(kSetDebugLevelSays)},
    {"SetSuper", SetSuper, nullptr, false, false, true, kReadingJson},
    {"GetSuper",
     GetSuper,
     nullptr,
     false,
     false,
     true,
     kNoWords,
     {u"%u got exception when write json reponse error\n"},
     Saying(kGetterSays)},
    {"SetFilterRulesEx",
     SetFilterRulesEx,
     kNoDriver,
     false,
     true,
     true,
     {u"%u got exception when parse filter rules from json\n"},
     kNoWords,
     Saying(kSetFilterRulesSays)},
    {"GetFilterRulesEx",
     GetFilterRulesEx,
     kNoDevice,
     false,
     false,
     true,
     {u"%u got exception parse command from json\n", true},
     kWritingRules,
     Saying(kGetFilterRulesSays)},
    {"GetFilterCachedRules",
     GetFilterCachedRules,
     kNoDevice,
     false,
     false,
     true,
     {u"%u got exception when parse command from json\n"},
     kWritingRules,
     Saying(kGetFilterCachedRulesSays)},
    {"AdjustFilterRules",
     AdjustFilterRules,
     kNoDriver,
     false,
     true,
     true,
     {u"%u got exception when prase filter rules from json\n"},
     kNoWords,
     Saying(kAdjustFilterRulesSays)},
};

void Log(const Method::FailureWords& words, const Outcome& outcome) {
  const uint32_t line = VYK_LINE;
  const auto result = static_cast<uint32_t>(outcome.result);
  const auto size = static_cast<int32_t>(outcome.value);
  auto write = [&](auto&&... numbers) {
    if (words.error) {
      LOG_ERROR(words.text, numbers...);
    } else {
      LOG_TRACE(words.text, numbers...);
    }
  };
  switch (words.numbers) {
    case Numbers::kLine:
      return write(line);
    case Numbers::kLineAndValue:
      return write(line, outcome.value);
    case Numbers::kLineAndResult:
      return write(line, result);
    case Numbers::kSignedValue:
      return write(size);
    case Numbers::kResultAndValue:
      return write(outcome.result, outcome.value);
    case Numbers::kUnsignedResultAndValue:
      return write(result, outcome.value);
    case Numbers::kNone:
      return write();
  }
}

// The words of the row for the reason the handler gave, each in turn.
void LogOutcome(const Method::ReasonList& said, const Outcome& outcome) {
  if (outcome.reason == FailureReason::kNone) return;
  for (size_t i = 0; i < said.count; ++i) {
    if (said.rows[i].reason == outcome.reason) Log(said.rows[i].words, outcome);
  }
}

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
  if (words.text != nullptr) Log(words, vyk::kE_FAIL);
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
    const Outcome outcome = method.handler(request, answer);
    LogOutcome(method.failures, outcome);
    return outcome.result;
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

Outcome GetSvcPID(const Request&, AnswerBlock*) { return vyk::kS_OK; }

}  // namespace handlers
