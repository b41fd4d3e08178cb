// Reading and writing whole wire messages (pipe_wire.h) on an overlapped
// message-mode pipe handle, giving up when a stop event is set or a time-out
// passes. Shared by the pipe manager and its clients.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "platform/win32/win32_handles.h"
#include "standins/vykbase/pipe_wire.h"

namespace pipe_wire {

// Waits for an overlapped operation started on `pipe`. Returns the Windows
// error (0 on success, ERROR_MORE_DATA for a partial message read); on the
// stop event or the time-out the operation is cancelled and
// ERROR_OPERATION_ABORTED or WAIT_TIMEOUT returned.
uint32_t FinishOverlapped(HANDLE pipe, OVERLAPPED& overlapped, BOOL started, HANDLE stop,
                          DWORD timeoutMs, DWORD* transferred);

struct Message {
  uint32_t code = 0;
  std::vector<unsigned char> payload;
};

// Both take an optional manual-reset event for their overlapped operations,
// which a caller doing many of them keeps (making one per operation is two
// more calls into the kernel, under Wine into its server); without one, one
// is made for the call. An event serves one operation at a time.

// Reads one whole message. 0 on success, else the Windows error;
// ERROR_MESSAGE_EXCEEDS_MAX_SIZE for a message beyond `maxSize` (code
// included) and ERROR_INVALID_DATA for one shorter than its code.
uint32_t ReadMessage(HANDLE pipe, HANDLE stop, DWORD timeoutMs, Message* message,
                     size_t maxSize = kMaxMessageSize, HANDLE event = nullptr);

// Writes one message: the code, then the payload. 0 or the Windows error.
uint32_t WriteMessage(HANDLE pipe, HANDLE stop, DWORD timeoutMs, uint32_t code, const void* payload,
                      uint32_t size, HANDLE event = nullptr);

}  // namespace pipe_wire
