#include "standins/vykbase/log_request.h"

#include <cctype>
#include <cstring>

namespace {

// The id of the request that this thread serves, NUL-terminated; empty
// outside a request. Plain bytes, so that nothing is made or freed per thread.
thread_local char t_requestId[ScopedLogRequest::kIdSize + 1] = {};

bool IsRequestId(const unsigned char* text) {
  constexpr char kShape[] = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";  // X: a hex digit
  static_assert(sizeof kShape == ScopedLogRequest::kIdSize + 1, "the id's shape");
  for (size_t i = 0; i < ScopedLogRequest::kIdSize; ++i) {
    const bool wanted = kShape[i] == 'X' ? std::isxdigit(text[i]) != 0 : text[i] == kShape[i];
    if (!wanted) return false;
  }
  return true;
}

}  // namespace

ScopedLogRequest::ScopedLogRequest(const unsigned char* message, size_t size) {
  if (message == nullptr || size < kIdSize || !IsRequestId(message)) return;
  std::memcpy(t_requestId, message, kIdSize);
  t_requestId[kIdSize] = '\0';
  tagged_ = true;
}

ScopedLogRequest::~ScopedLogRequest() {
  if (tagged_) t_requestId[0] = '\0';
}

const char* CurrentLogRequestId() { return t_requestId; }
