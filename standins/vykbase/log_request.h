// Which pipe request the current thread serves, for the log output to tag
// its lines with (file_log_output.h). Portable.
#pragma once

#include <cstddef>

// While one lives, the lines that its thread writes carry `requestId`: a
// request message of the maker's services begins with its id,
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}". A message that does not begin so
// tags nothing.
class ScopedLogRequest {
 public:
  ScopedLogRequest(const unsigned char* message, size_t size);
  ~ScopedLogRequest();
  ScopedLogRequest(const ScopedLogRequest&) = delete;
  ScopedLogRequest& operator=(const ScopedLogRequest&) = delete;

  static constexpr size_t kIdSize = 38;

 private:
  char id_[kIdSize + 1] = {};
  const char* outer_ = nullptr;  // the id it stands in for, given back at its end
  bool tagged_ = false;
};

// The id of the request that this thread serves; empty outside a request.
const char* CurrentLogRequestId();
