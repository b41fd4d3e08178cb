#include "pipe_message_io.h"

#include <cstring>
#include <utility>

#include "pipe_wire.h"

namespace pipe_wire {

uint32_t FinishOverlapped(HANDLE pipe, OVERLAPPED& overlapped, BOOL started, HANDLE stop,
                          DWORD timeoutMs, DWORD* transferred) {
  *transferred = 0;
  if (!started) {
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) {
      if (error == ERROR_MORE_DATA) GetOverlappedResult(pipe, &overlapped, transferred, FALSE);
      return error;
    }
    HANDLE events[2] = {overlapped.hEvent, stop};
    const DWORD count = stop != nullptr ? 2 : 1;
    const DWORD waited = WaitForMultipleObjects(count, events, FALSE, timeoutMs);
    if (waited != WAIT_OBJECT_0) {
      CancelIoEx(pipe, &overlapped);
      GetOverlappedResult(pipe, &overlapped, transferred, TRUE);
      return waited == WAIT_TIMEOUT ? WAIT_TIMEOUT : ERROR_OPERATION_ABORTED;
    }
  }
  if (!GetOverlappedResult(pipe, &overlapped, transferred, FALSE)) return GetLastError();
  return 0;
}

namespace {

// One ReadFile of up to `size` bytes into `out`.
uint32_t ReadSome(HANDLE pipe, HANDLE stop, DWORD timeoutMs, unsigned char* out, DWORD size,
                  DWORD* got) {
  Event done;
  OVERLAPPED overlapped = {};
  overlapped.hEvent = done.get();
  const BOOL started = ReadFile(pipe, out, size, nullptr, &overlapped);
  return FinishOverlapped(pipe, overlapped, started, stop, timeoutMs, got);
}

}  // namespace

uint32_t ReadMessage(HANDLE pipe, HANDLE stop, DWORD timeoutMs, Message* message,
                     size_t maxSize) {
  std::vector<unsigned char> bytes;
  for (;;) {
    const size_t used = bytes.size();
    if (used > maxSize) return ERROR_MESSAGE_EXCEEDS_MAX_SIZE;
    bytes.resize(used + kChunkSize);
    DWORD got = 0;
    const uint32_t error = ReadSome(pipe, stop, timeoutMs, bytes.data() + used, kChunkSize, &got);
    bytes.resize(used + got);
    if (error == ERROR_MORE_DATA) continue;
    if (error != 0) return error;
    break;
  }
  if (bytes.size() > maxSize) return ERROR_MESSAGE_EXCEEDS_MAX_SIZE;
  if (bytes.size() < kCodeSize) return ERROR_INVALID_DATA;
  message->code = LoadCode(bytes.data());
  bytes.erase(bytes.begin(), bytes.begin() + kCodeSize);
  message->payload = std::move(bytes);
  return 0;
}

uint32_t WriteMessage(HANDLE pipe, HANDLE stop, DWORD timeoutMs, uint32_t code,
                      const void* payload, uint32_t size) {
  if (size > kMaxMessageSize - kCodeSize) return ERROR_MESSAGE_EXCEEDS_MAX_SIZE;
  std::vector<unsigned char> bytes(kCodeSize + size);
  StoreCode(code, bytes.data());
  if (size != 0) std::memcpy(bytes.data() + kCodeSize, payload, size);
  Event done;
  OVERLAPPED overlapped = {};
  overlapped.hEvent = done.get();
  const BOOL started =
      WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &overlapped);
  DWORD written = 0;
  const uint32_t error = FinishOverlapped(pipe, overlapped, started, stop, timeoutMs, &written);
  if (error != 0) return error;
  return written == bytes.size() ? 0 : ERROR_WRITE_FAULT;
}

}  // namespace pipe_wire
