// The methods of the NetFilterCtrl command set: one table row each, and one
// handler of one shape per row. A new method is a row in method_table.cpp,
// its handler declared below, and its documentation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "abi/INfDrvCtrl.h"
#include "abi/VykTypes.h"
#include "handlers/answer_block.h"
#include "json/json.h"
#include "rules/streamed_rules.h"

namespace handlers {

class AnswerScope;
struct Method;

// Where a handler is, so that the dispatcher, which catches what a handler
// throws, logs the words of the row for that stage (Method::FailureWords).
enum class HandlerStage : uint8_t {
  kOther,          // the dispatcher's own words
  kReadingCall,    // reading the members of the call
  kWritingAnswer,  // writing the answer's document
};

// Why a handler failed, as a value: the handler logs none of its failures;
// the dispatcher logs the words that the handler's row gives the reason
// (Method::failures), after the handler has returned.
enum class FailureReason : uint8_t {
  kNone,             // nothing to say
  kNoModuleId,       // "ModuleID" is missing or no string
  kNoFlags,          // "Flags" is missing or no unsigned 32-bit number
  kNoRuleType,       // the same for "RuleType"
  kNoLevel,          // "Level" is missing or no signed 32-bit number
  kFlagsInvalid,     // "Flags" is 0xFFFFFFFF
  kRuleTypeInvalid,  // "RuleType" is 0xFFFFFFFF
  kUnknownModule,    // "ModuleID" names no module of the module table
  kRulesUnread,      // the rules of the call could not be read
  kRulesUnpacked,    // the rules could not be packed (or no buffer for them)
  kDriverRefused,    // the driver's call failed; `value`: the last error, where read
  kRemoveRefused,    // the driver did not remove the module's rules
  kRulesUnwritten,   // the rules could not be written into the answer
  kNoAnswerBlock,    // the answer's block could not be had; `value`: its size
};

// What a handler ends with: the request's result and, for a failure with
// words, why.
struct Outcome {
  Outcome(vyk::HResult result) : result(result) {}  // NOLINT: a plain result says nothing
  Outcome(vyk::HResult result, FailureReason reason, uint32_t value = 0)
      : result(result), reason(reason), value(value) {}

  vyk::HResult result;
  FailureReason reason = FailureReason::kNone;
  uint32_t value = 0;  // the number that the reason's words name
};

// One request as the handler sees it, parsed and dispatched.
struct Request {
  const rapidjson::Value* call = nullptr;  // the "Call" object
  const Method* method = nullptr;          // its row
  // The "Rules" of the call as the parser read them (rules/streamed_rules.h),
  // for a row that takes rules; the handler takes them. Null: the rules are
  // read from `call`, or the method takes none.
  StreamedRules* rules = nullptr;
  size_t messageSize = 0;  // of the request's JSON text
  // The driver I/O object; never null when a handler of a driver call runs.
  INfDrvCtrl* driver = nullptr;
  // Where the large buffers of this request take their room first, and
  // where the room of its answer stays until the answer has gone out; null:
  // straight from the process's budget (memory_budget.h).
  AnswerScope* answerScope = nullptr;
  // Set by the handler as it goes; read by the dispatcher when it throws.
  mutable HandlerStage stage = HandlerStage::kOther;
};

// The one shape of a handler: the request, and the answer's block, which a
// handler that answers with text fills (the answer owns it from then on).
using Handler = Outcome (*)(const Request& request, AnswerBlock* answer);

struct Method {
  // The numbers that words are given, in this order.
  enum class Numbers : uint8_t {
    kLine,                    // the source line
    kLineAndValue,            // the line, then the outcome's value
    kLineAndResult,           // the line, then the result as an unsigned number
    kSignedValue,             // the value as a signed number
    kResultAndValue,          // the result, then the value
    kUnsignedResultAndValue,  // the same, the result as an unsigned number
    kNone,
  };

  // Logged when the handler throws in a stage, or for a reason; null:
  // nothing is logged.
  struct FailureWords {
    const char16_t* text = nullptr;
    bool error = false;  // at the error level, else at the trace level
    Numbers numbers = Numbers::kLine;
  };

  // Words for a reason; a reason with several rows logs each, in order.
  struct ReasonWords {
    FailureReason reason;
    FailureWords words;
  };
  struct ReasonList {
    const ReasonWords* rows = nullptr;
    size_t count = 0;
  };

  const char* name;
  Handler handler;
  // Logged (with the line) when there is no driver I/O object; null: nothing.
  const char16_t* noDriverMessage = nullptr;
  bool onceInTwoHours = false;  // "Install": at most once in two hours
  bool takesRules = false;      // the call's "Rules" reach the handler
  // A call of the driver; false for what the service answers by itself,
  // which needs no driver I/O object and is not traced as a call.
  bool callsDriver = true;
  FailureWords readingCall{};
  FailureWords writingAnswer{};
  ReasonList failures{};  // what the handler's failures are logged with
};

// The driver I/O object as a driver call asks for it, once per call.
using DriverSource = INfDrvCtrl* (*)();

// Runs the handler of the request's row: for a driver call it first puts
// the driver I/O object from `findDriver` into the request (E_FAIL without
// one, logged with the row's message where it has one). A failure the
// handler returns is logged with the row's words for its reason. What the
// handler or the look-up throws ends here, the one place that catches it:
// E_FAIL, logged with the row's words for the stage the handler was in.
vyk::HResult RunHandler(Request& request, DriverSource findDriver, AnswerBlock* answer);

// The row of the method (matched exactly, case-sensitively), or null.
const Method* FindMethod(std::string_view name);

// Every row, in the order in which names are compared; *count of them.
const Method* MethodTable(size_t* count);

#define VYK_HANDLER(name) Outcome name(const Request& request, AnswerBlock* answer)

// The service's own: the process id alone.
VYK_HANDLER(GetSvcPID);

// Driver install, uninstall and update.
VYK_HANDLER(Install);
VYK_HANDLER(UnInstall);
VYK_HANDLER(Update);

// State and settings.
VYK_HANDLER(IsRunning);
VYK_HANDLER(GetVersion);
VYK_HANDLER(EnableBw);
VYK_HANDLER(IsBwEnable);
VYK_HANDLER(SetDebugLevel);
VYK_HANDLER(SetSuper);
VYK_HANDLER(GetSuper);

// Filter rules.
VYK_HANDLER(SetFilterRulesEx);
VYK_HANDLER(GetFilterRulesEx);
VYK_HANDLER(GetFilterCachedRules);
VYK_HANDLER(AdjustFilterRules);

#undef VYK_HANDLER

}  // namespace handlers
