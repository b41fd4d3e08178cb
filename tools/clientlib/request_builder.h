// The requests that the client sends to the service: a 38-byte request id,
// the command envelope around a "Call" object, and a final NUL.
#pragma once

#include <string>

#include "json/json.h"

namespace client {

// A fresh request id in the form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
std::string NewRequestId();

// {"root":{"NetFilterCtrl":{"Version":2,"Call":<call>}}}, compact.
std::string CommandJson(const rapidjson::Value& call);

}  // namespace client
