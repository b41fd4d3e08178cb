/*
 * Moves whole messages over an overlapped pipe handle for callers that want to block. ReadMessage
 * and WriteMessage start one operation at a time and pass it to FinishOverlapped, which waits for
 * its event, the stop event or the time-out. A read begins with one chunk that holds the code;
 * ERROR_MORE_DATA means that the same message goes on, and the payload grows until it ends. The
 * time-out applies to each operation, not to the whole message.
 */
#include "standins/vykbase/pipe_message_io.h"

#include <cstring>
#include <utility>

#include "standins/vykbase/pipe_wire.h"

namespace pipe_wire {

uint32_t FinishOverlapped(HANDLE pipe, OVERLAPPED& overlapped, BOOL started, HANDLE stop,
                          DWORD timeoutMs, DWORD* transferred) {
  *transferred = 0;
  if (!started) {
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) {
      // The buffer is full but the message goes on: the caller still needs the count of bytes
      // already read.
      if (error == ERROR_MORE_DATA) GetOverlappedResult(pipe, &overlapped, transferred, FALSE);
      return error;
    }
    HANDLE events[2] = {overlapped.hEvent, stop};
    const DWORD count = stop != nullptr ? 2 : 1;
    const DWORD waited = WaitForMultipleObjects(count, events, FALSE, timeoutMs);
    if (waited != WAIT_OBJECT_0) {
      CancelIoEx(pipe, &overlapped);
      // Waits for the cancelled operation to end: the kernel may use the OVERLAPPED and the buffer
      // until then, and the caller gives up both soon after this returns.
      GetOverlappedResult(pipe, &overlapped, transferred, TRUE);
      return waited == WAIT_TIMEOUT ? WAIT_TIMEOUT : ERROR_OPERATION_ABORTED;
    }
  }
  if (!GetOverlappedResult(pipe, &overlapped, transferred, FALSE)) return GetLastError();
  return 0;
}

namespace {

// The caller's event, or one of its own.
class OperationEvent {
 public:
  explicit OperationEvent(HANDLE given) {
    // own_ stays empty when an event was given, so only an event made here is owned here.
    if (given == nullptr) own_ = platform::NewEvent();
    handle_ = given != nullptr ? given : own_.get();
  }
  HANDLE get() const { return handle_; }

 private:
  platform::KernelHandle own_;
  HANDLE handle_;
};

// One ReadFile of up to `size` bytes into `out`.
uint32_t ReadSome(HANDLE pipe, HANDLE stop, DWORD timeoutMs, unsigned char* out, DWORD size,
                  DWORD* got, HANDLE event) {
  OVERLAPPED overlapped = {};
  overlapped.hEvent = event;
  const BOOL started = ReadFile(pipe, out, size, nullptr, &overlapped);
  return FinishOverlapped(pipe, overlapped, started, stop, timeoutMs, got);
}

}  // namespace

uint32_t ReadMessage(HANDLE pipe, HANDLE stop, DWORD timeoutMs, Message* message, size_t maxSize,
                     HANDLE event) {
  const OperationEvent done(event);
  std::vector<unsigned char> bytes(kChunkSize);
  DWORD got = 0;
  uint32_t error = ReadSome(pipe, stop, timeoutMs, bytes.data(), kChunkSize, &got, done.get());
  if (error != 0 && error != ERROR_MORE_DATA) return error;
  if (got < kCodeSize) return ERROR_INVALID_DATA;
  message->code = LoadCode(bytes.data());
  if (error == 0) {
    if (got > maxSize) return ERROR_MESSAGE_EXCEEDS_MAX_SIZE;
    bytes.resize(got);
    bytes.erase(bytes.begin(), bytes.begin() + kCodeSize);
    message->payload = std::move(bytes);
    return 0;
  }
  // A long message: the rest goes straight into the payload, in one read
  // where the pipe tells how much is left (one call into the kernel instead
  // of one per chunk), else chunk by chunk.
  std::vector<unsigned char>& payload = message->payload;
  payload.assign(bytes.begin() + kCodeSize, bytes.begin() + got);
  size_t used = got;
  while (error == ERROR_MORE_DATA) {
    DWORD left = 0;
    const bool told = PeekNamedPipe(pipe, nullptr, 0, nullptr, nullptr, &left) && left > 0;
    // used counts the code as well, unlike payload.size(). Its test comes first to keep maxSize -
    // used from wrapping below zero.
    if (used > maxSize || (told && left > maxSize - used)) return ERROR_MESSAGE_EXCEEDS_MAX_SIZE;
    const size_t want = told ? left : kChunkSize;
    const size_t held = payload.size();
    payload.resize(held + want);
    DWORD read = 0;
    error = ReadSome(pipe, stop, timeoutMs, payload.data() + held, static_cast<DWORD>(want), &read,
                     done.get());
    // Cuts off what the read did not fill, so that no zero bytes are left inside or behind the
    // payload.
    payload.resize(held + read);
    used += read;
  }
  if (error != 0) return error;
  return used > maxSize ? ERROR_MESSAGE_EXCEEDS_MAX_SIZE : 0;
}

uint32_t WriteMessage(HANDLE pipe, HANDLE stop, DWORD timeoutMs, uint32_t code, const void* payload,
                      uint32_t size, HANDLE event) {
  // Written as a subtraction so that no sum with the caller's size can overflow.
  if (size > kMaxMessageSize - kCodeSize) return ERROR_MESSAGE_EXCEEDS_MAX_SIZE;
  std::vector<unsigned char> bytes(kCodeSize + size);
  StoreCode(code, bytes.data());
  // payload may be null when size is 0, and memcpy must not be given a null pointer.
  if (size != 0) std::memcpy(bytes.data() + kCodeSize, payload, size);
  const OperationEvent done(event);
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
