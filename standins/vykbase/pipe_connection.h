// One pipe instance of the secure pipe manager and the client it serves:
// the session handed to the callback, and the state that the server moves
// it through (waiting for a client, waiting for a request on the completion
// port, being served by a worker, closing). One thread at a time owns an
// instance: the thread that leads the server's workers while an operation of
// the instance waits on the port (pipe_server.h), the worker while it serves
// the client. The phase changes under the server's lock.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "abi/ISafePipe.h"
#include "standins/vykbase/pipe_message_io.h"
#include "standins/vykbase/pipe_object_heap.h"

class PipeServer;

// An operation's event with its low bit set: the operation's completion is
// then kept off the completion port, for the thread that started it to wait
// for the event itself.
inline HANDLE UntrackedByPort(HANDLE event) {
  return reinterpret_cast<HANDLE>(reinterpret_cast<uintptr_t>(event) | 1u);
}

// An overlapped operation that knows its connection and what it was.
class PipeConnection;
struct PipeOperation {
  enum class Kind : uint8_t { kConnect, kRead };
  OVERLAPPED overlapped = {};  // first: completions hand back its address
  PipeConnection* owner = nullptr;
  Kind kind = Kind::kConnect;
  bool pending = false;
};

class PipeConnection final : public ISafePipeSession, public ISafePipeClientProcess {
 public:
  enum class Phase : uint8_t { kListening, kReading, kAwaitingBudget, kServing, kClosing };

  PipeConnection(PipeServer* server, platform::KernelHandle pipe);

  // Instances outlive the bursts of clients that made them: they live in
  // the pipe objects' heap.
  static void* operator new(size_t size) { return pipe_heap::Allocate(size); }
  static void operator delete(void* block) { pipe_heap::Release(block); }

  // The server owns the session; it stays valid until OnClientDisconnected
  // has returned, and the counts are informational only.
  uint32_t VYK_STDCALL AddRef() override { return ++references_; }
  uint32_t VYK_STDCALL Release() override { return --references_; }
  vyk::HResult VYK_STDCALL QueryInterface(const vyk::Guid* id, void** out) override;
  // Waits at most the server's send limit for the client to take the
  // message; a client that does not is marked gone.
  bool VYK_STDCALL Send(uint32_t code, const void* data, uint32_t size) override;
  // The process read at the connect.
  uint32_t VYK_STDCALL ClientProcess() override { return clientProcess; }

  // The client's process, for the server's log lines.
  unsigned long ClientProcessId() const;

  HANDLE pipe() const { return pipe_.get(); }
  // The event of the reads that a serving worker waits for itself, made at
  // the first; null when it cannot be made.
  HANDLE ServingEvent();
  static PipeOperation* OperationOf(OVERLAPPED* overlapped) {
    return reinterpret_cast<PipeOperation*>(overlapped);
  }

  PipeServer* const server;
  PipeOperation connect, read;  // their completions go to the port
  OVERLAPPED servingRead = {};  // a worker's read, its completion kept off the port
  bool servingReadPending = false;
  bool servingReadDone = false;   // it ended as it was started
  Phase phase = Phase::kClosing;  // kClosing too while not yet in use
  bool connected = false;         // OnClientConnected was called
  bool broken = false;            // the instance failed: closed, not used again
  bool messageComplete = false;   // `incoming` holds a whole message
  std::atomic<bool> gone{false};  // the client left or must be dropped
  std::atomic<bool> answered{false};  // a Send of the current request went out
  ULONGLONG deadline = 0;         // tick by which a whole request must have come
  bool messageStarted = false;    // the deadline is the message limit's, not the idle one
  size_t announced = 0;           // the message's size as the pipe told it, 0 unknown
  uint8_t stalledTicks = 0;       // ticks mid-message with nothing of it left in the pipe
  ULONGLONG idleSince = 0;        // tick of the connect or of the last answered request
  unsigned long clientProcess = 0;  // read once at the connect
  int32_t endError = 0;           // for OnClientDisconnected

  std::vector<unsigned char> incoming;  // the message being read
  size_t received = 0;                  // bytes of it so far
  size_t incomingReserved = 0;          // of it, taken from the message budget
  std::vector<unsigned char> request;   // the message a worker serves
  size_t requestReserved = 0;

 private:
  platform::KernelHandle pipe_;
  pipe_heap::SlimLock sendLock_;
  HANDLE sendEvent_ = nullptr;  // under sendLock_; made at the first Send
  HANDLE servingEvent_ = nullptr;
  std::atomic<uint32_t> references_{1};

 public:
  ~PipeConnection();
};
