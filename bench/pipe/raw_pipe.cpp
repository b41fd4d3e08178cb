#include "bench/pipe/raw_pipe.h"

#include <cstring>
#include <thread>
#include <vector>

#include "standins/vykbase/pipe_message_io.h"

namespace raw_pipe {

namespace {

constexpr DWORD kBufferSize = 64 * 1024;
constexpr size_t kCodeSize = 4;
constexpr int kInstances = 48;

std::wstring PathOf(const std::wstring& name) { return L"\\\\.\\pipe\\" + name; }

// One whole message into `bytes`; false at the end of the connection. The
// rest of a long message is read at once, as the pipe manager does.
bool ReadWhole(HANDLE pipe, std::vector<char>* bytes) {
  bytes->clear();
  DWORD want = kBufferSize;
  for (;;) {
    const size_t used = bytes->size();
    bytes->resize(used + want);
    DWORD got = 0;
    const BOOL read = ReadFile(pipe, bytes->data() + used, want, &got, nullptr);
    bytes->resize(used + got);
    if (read) return true;
    if (GetLastError() != ERROR_MORE_DATA) return false;
    DWORD left = 0;
    want =
        PeekNamedPipe(pipe, nullptr, 0, nullptr, nullptr, &left) && left > 0 ? left : kBufferSize;
  }
}

bool WriteWhole(HANDLE pipe, const char* data, size_t size) {
  DWORD written = 0;
  return WriteFile(pipe, data, static_cast<DWORD>(size), &written, nullptr) && written == size;
}

uint32_t LoadU32(const char* bytes) {
  uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

void StoreU32(uint32_t value, char* bytes) { std::memcpy(bytes, &value, sizeof value); }

bool SendSizedReply(HANDLE pipe, uint32_t length) {
  std::vector<char> chunk(kCodeSize + kReplyChunk, 'r');
  StoreU32(kSizedReplyCode, chunk.data());
  for (uint32_t sent = 0; sent < length;) {
    const uint32_t size = std::min(length - sent, kReplyChunk);
    if (!WriteWhole(pipe, chunk.data(), kCodeSize + size)) return false;
    sent += size;
  }
  return true;
}

// Echoes the messages of one connected client.
void ServeClient(HANDLE pipe) {
  std::vector<char> message;
  while (ReadWhole(pipe, &message)) {
    const bool sized =
        message.size() >= 2 * kCodeSize && LoadU32(message.data()) == kSizedReplyCode;
    const bool answered = sized ? SendSizedReply(pipe, LoadU32(message.data() + kCodeSize))
                                : WriteWhole(pipe, message.data(), message.size());
    if (!answered) break;
  }
}

HANDLE NewInstance(const std::wstring& path) {
  return CreateNamedPipeW(path.c_str(), PIPE_ACCESS_DUPLEX,
                          PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                          PIPE_UNLIMITED_INSTANCES, kBufferSize, kBufferSize, 0, nullptr);
}

// One instance and its thread, serving one client after the other.
void ServeInstance(HANDLE rawPipe) {
  platform::KernelHandle pipe(rawPipe);
  for (;;) {
    if (ConnectNamedPipe(pipe.get(), nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
      ServeClient(pipe.get());
    }
    DisconnectNamedPipe(pipe.get());
  }
}

// The client's side as the service's clients have it: overlapped, through
// the wire helpers that the client library uses.
platform::KernelHandle Connect(const std::wstring& path) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    platform::KernelHandle pipe(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
    if (pipe.valid()) {
      DWORD mode = PIPE_READMODE_MESSAGE;
      SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr);
      return pipe;
    }
    if (GetLastError() == ERROR_PIPE_BUSY)
      WaitNamedPipeW(path.c_str(), 5000);
    else
      Sleep(1);
  }
  return platform::KernelHandle();
}

}  // namespace

void Serve(const std::wstring& name) {
  const std::wstring path = PathOf(name);
  // Every instance waits with a thread of its own from the start: no thread
  // is made while clients wait, more than the benchmark's clients at once.
  for (int i = 0; i < kInstances; ++i) {
    HANDLE instance = NewInstance(path);
    if (instance == INVALID_HANDLE_VALUE) ExitProcess(3);
    std::thread(ServeInstance, instance).detach();
  }
  for (;;) Sleep(INFINITE);
}

int64_t Exchange(const std::wstring& name, uint32_t code, const std::string& payload) {
  constexpr DWORD kTimeoutMs = 300000;
  platform::KernelHandle pipe = Connect(PathOf(name));
  if (!pipe.valid()) return -1;
  // One event for the exchange's operations, as the client library keeps.
  const platform::KernelHandle event = platform::NewEvent();
  if (pipe_wire::WriteMessage(pipe.get(), nullptr, kTimeoutMs, code, payload.data(),
                              static_cast<uint32_t>(payload.size()), event.get()) != 0) {
    return -1;
  }
  const bool sized = code == kSizedReplyCode && payload.size() >= kCodeSize;
  const int64_t expected = sized ? static_cast<int64_t>(LoadU32(payload.data())) : -1;
  int64_t received = 0;
  do {
    pipe_wire::Message reply;
    if (pipe_wire::ReadMessage(pipe.get(), nullptr, kTimeoutMs, &reply, pipe_wire::kMaxMessageSize,
                               event.get()) != 0) {
      return -1;
    }
    received += static_cast<int64_t>(reply.payload.size());
  } while (expected >= 0 && received < expected);
  return received;
}

std::string SizedRequest(uint32_t replyBytes, size_t requestBytes) {
  std::string payload(std::max(requestBytes, kCodeSize), 'q');
  StoreU32(replyBytes, payload.data());
  return payload;
}

}  // namespace raw_pipe
