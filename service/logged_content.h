// What the error log says in place of what a client sent or is sent. Error
// messages reach the log at the default threshold; requests and responses
// carry rules, server addresses and whatever else a client put there, so
// the error messages give only their size, and the text itself is logged at
// trace level ("%u command:%s\n", "%u response:%s%s\n").
#pragma once

#include <cstddef>
#include <string>

inline std::string ContentPlaceholder(size_t bytes) {
  return "<" + std::to_string(bytes) + " bytes>";
}
