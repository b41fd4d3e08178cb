// The handlers of the NetFilterCtrl command set, one per method of the
// dispatcher's table, in the four shapes the dispatcher calls. A handler that
// answers with text stores a NUL-terminated malloc block in *text, which the
// dispatcher appends to the response and frees.
#pragma once

#include "abi/VykTypes.h"
#include "json/json.h"
#include "rules/streamed_rules.h"

namespace handlers {

// Driver install, uninstall and update.
vyk::HResult Install();
vyk::HResult UnInstall();
vyk::HResult Update();

// State and settings.
vyk::HResult IsRunning(char** text);
vyk::HResult GetVersion(char** text);
vyk::HResult EnableBw(const rapidjson::Value& call);
vyk::HResult IsBwEnable(char** text);
vyk::HResult SetDebugLevel(const rapidjson::Value& call);
vyk::HResult SetSuper(const rapidjson::Value& call);
vyk::HResult GetSuper(char** text);

// Filter rules. `rules`: the call's "Rules" as the parser already read them
// (rule_stream_reader.h), taken by the handler; without them the rules are
// read from `call`.
vyk::HResult SetFilterRulesEx(const rapidjson::Value& call, StreamedRules* rules = nullptr);
vyk::HResult GetFilterRulesEx(const rapidjson::Value& call, char** text);
vyk::HResult GetFilterCachedRules(const rapidjson::Value& call, char** text);
vyk::HResult AdjustFilterRules(const rapidjson::Value& call, char** text,
                               StreamedRules* rules = nullptr);

}  // namespace handlers
