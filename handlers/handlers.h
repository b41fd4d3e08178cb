// The handlers of the NetFilterCtrl command set, one per method of the
// dispatcher's table, all of one shape. A handler that
// answers with text stores a NUL-terminated block of platform::AllocateBlock
// in *text, which the dispatcher appends to the response and gives back.
#pragma once

#include "abi/INfDrvCtrl.h"
#include "abi/VykTypes.h"
#include "json/json.h"
#include "rules/streamed_rules.h"

namespace handlers {

// The one shape of a handler: the driver I/O object (the dispatcher answers
// for a missing one), the request's "Call" object, the call's "Rules" as the
// parser already read them (rule_stream_reader.h, taken by the handler; null:
// the rules are read from `call`), and the place for the answer's text.
using Handler = vyk::HResult (*)(INfDrvCtrl* driver, const rapidjson::Value& call,
                                 StreamedRules* rules, char** text);

#define VYK_HANDLER(name)                                                                   \
  vyk::HResult name(INfDrvCtrl* driver, const rapidjson::Value& call, StreamedRules* rules, \
                    char** text)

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
