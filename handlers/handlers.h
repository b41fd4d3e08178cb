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
using Handler = vyk::HResult (*)(const Request& request, AnswerBlock* answer);

struct Method {
  // Logged with the source line when the handler throws in a stage; null:
  // nothing is logged.
  struct FailureWords {
    const char16_t* text = nullptr;
    bool error = false;  // at the error level, else at the trace level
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
};

// The driver I/O object as a driver call asks for it, once per call.
using DriverSource = INfDrvCtrl* (*)();

// Runs the handler of the request's row: for a driver call it first puts
// the driver I/O object from `findDriver` into the request (E_FAIL without
// one, logged with the row's message where it has one). What the handler or
// the look-up throws ends here, the one place that catches it: E_FAIL,
// logged with the row's words for the stage the handler was in.
vyk::HResult RunHandler(Request& request, DriverSource findDriver, AnswerBlock* answer);

// The row of the method (matched exactly, case-sensitively), or null.
const Method* FindMethod(std::string_view name);

// Every row, in the order in which names are compared; *count of them.
const Method* MethodTable(size_t* count);

#define VYK_HANDLER(name) vyk::HResult name(const Request& request, AnswerBlock* answer)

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
