// Reading members of a request's "Call" object. A member counts only when it
// is present (the first of that name), not null and of the required class:
// a number without fraction or exponent within the class's range.
#pragma once

#include <cstdint>

#include "json/json.h"

namespace handlers {

inline const rapidjson::Value* FindCallMember(const rapidjson::Value& call, const char* name) {
  if (!call.IsObject()) return nullptr;
  auto it = call.FindMember(name);
  return it == call.MemberEnd() ? nullptr : &it->value;
}

inline bool ReadInt32Member(const rapidjson::Value& call, const char* name, int32_t* value) {
  const rapidjson::Value* member = FindCallMember(call, name);
  if (member == nullptr || !member->IsInt()) return false;
  *value = member->GetInt();
  return true;
}

inline bool ReadUint32Member(const rapidjson::Value& call, const char* name, uint32_t* value) {
  const rapidjson::Value* member = FindCallMember(call, name);
  if (member == nullptr || !member->IsUint()) return false;
  *value = member->GetUint();
  return true;
}

}  // namespace handlers
