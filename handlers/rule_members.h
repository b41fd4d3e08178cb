// The member that all four rule commands read from "Call".
#pragma once

#include "json/json_member.h"

namespace handlers {

// "ModuleID" when it is a string, else null.
inline const rapidjson::Value* FindModuleId(const rapidjson::Value& call) {
  const rapidjson::Value* member = FindJsonMember(call, "ModuleID");
  return member != nullptr && member->IsString() ? member : nullptr;
}

}  // namespace handlers
