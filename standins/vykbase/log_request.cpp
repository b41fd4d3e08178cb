#include "standins/vykbase/log_request.h"

#include <cctype>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

bool IsRequestId(const unsigned char* text) {
  constexpr char kShape[] = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";  // X: a hex digit
  static_assert(sizeof kShape == ScopedLogRequest::kIdSize + 1, "the id's shape");
  for (size_t i = 0; i < ScopedLogRequest::kIdSize; ++i) {
    const bool wanted = kShape[i] == 'X' ? std::isxdigit(text[i]) != 0 : text[i] == kShape[i];
    if (!wanted) return false;
  }
  return true;
}

// The thread's current request id: a pointer to the id that the living
// ScopedLogRequest holds, so that no thread gets storage to be freed at
// its end. On Windows a TLS slot of the system's own: the C runtime's
// thread_local would be the library's emulated one, allocated per thread.
#ifdef _WIN32
DWORD Slot() {
  static const DWORD slot = TlsAlloc();
  return slot;
}

const char* Current() {
  if (Slot() == TLS_OUT_OF_INDEXES) return nullptr;
  // TlsGetValue clears the last error; a log write leaves it as it was.
  const DWORD lastError = GetLastError();
  const char* id = static_cast<const char*>(TlsGetValue(Slot()));
  SetLastError(lastError);
  return id;
}

void SetCurrent(const char* id) {
  const DWORD lastError = GetLastError();
  if (Slot() != TLS_OUT_OF_INDEXES) TlsSetValue(Slot(), const_cast<char*>(id));
  SetLastError(lastError);
}
#else
thread_local const char* t_current = nullptr;
const char* Current() { return t_current; }
void SetCurrent(const char* id) { t_current = id; }
#endif

}  // namespace

ScopedLogRequest::ScopedLogRequest(const unsigned char* message, size_t size) {
  if (message == nullptr || size < kIdSize || !IsRequestId(message)) return;
  std::memcpy(id_, message, kIdSize);
  id_[kIdSize] = '\0';
  outer_ = Current();
  SetCurrent(id_);
  tagged_ = true;
}

ScopedLogRequest::~ScopedLogRequest() {
  if (tagged_) SetCurrent(outer_);
}

const char* CurrentLogRequestId() {
  const char* id = Current();
  return id != nullptr ? id : "";
}
