// Type-tested reading of members of outside JSON (requests, rule files): a member counts only when
// present, not null and of the class asked for.
#pragma once

#include <cstdint>

#include "json/json.h"

// The member `key` of `object`, or null when `object` is no object or the
// member is absent or null.
inline const rapidjson::Value* FindJsonMember(const rapidjson::Value& object, const char* key) {
  if (!object.IsObject()) return nullptr;
  const rapidjson::Value::ConstMemberIterator member = object.FindMember(key);
  if (member == object.MemberEnd() || member->value.IsNull()) return nullptr;
  return &member->value;
}

inline bool ReadJsonU32(const rapidjson::Value& object, const char* key, uint32_t* out) {
  const rapidjson::Value* value = FindJsonMember(object, key);
  if (value == nullptr || !value->IsUint()) return false;
  *out = value->GetUint();
  return true;
}

inline bool ReadJsonU64(const rapidjson::Value& object, const char* key, uint64_t* out) {
  const rapidjson::Value* value = FindJsonMember(object, key);
  if (value == nullptr || !value->IsUint64()) return false;
  *out = value->GetUint64();
  return true;
}

inline bool ReadJsonI32(const rapidjson::Value& object, const char* key, int32_t* out) {
  const rapidjson::Value* value = FindJsonMember(object, key);
  if (value == nullptr || !value->IsInt()) return false;
  *out = value->GetInt();
  return true;
}

inline const rapidjson::Value* FindJsonString(const rapidjson::Value& object, const char* key) {
  const rapidjson::Value* value = FindJsonMember(object, key);
  return value != nullptr && value->IsString() ? value : nullptr;
}

inline const rapidjson::Value* FindJsonArray(const rapidjson::Value& object, const char* key) {
  const rapidjson::Value* value = FindJsonMember(object, key);
  return value != nullptr && value->IsArray() ? value : nullptr;
}
