// One pipe instance of the secure pipe manager and the client it serves:
// the session handed to the callback, the instance's reads and connects, the
// message being read and the request being served. The server decides what
// happens to it (pipe_server.h); the instance does its own I/O and keeps its
// own state.
//
// One thread at a time owns an instance: the thread that leads the server's
// workers while an operation of the instance waits on the port, the worker
// while it serves the client. The phase is the server's record of which it
// is: it is read and changed only under the server's lock.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "abi/ISafePipe.h"
#include "platform/win32/win32_handles.h"
#include "standins/vykbase/pipe_object_heap.h"
#include "standins/vykbase/slim_lock.h"

class PipeServer;

// An operation's event with its low bit set: the operation's completion is
// then kept off the completion port, for the thread that started it to wait
// for the event itself.
inline HANDLE UntrackedByPort(HANDLE event) {
  return reinterpret_cast<HANDLE>(reinterpret_cast<uintptr_t>(event) | 1u);
}

class PipeConnection final : public ISafePipeSession, public ISafePipeClientProcess {
 public:
  enum class Phase : uint8_t { kListening, kReading, kAwaitingBudget, kServing, kClosing };
  // Which of the operations whose completions go to the port ended.
  enum class Operation : uint8_t { kConnect, kRead };

  // The first bytes of every message are read into a buffer of this size;
  // a long message is read on in pieces of at most kReadPiece.
  static constexpr size_t kFirstRead = 4 * 1024;
  static constexpr size_t kReadPiece = 4 * 1024 * 1024;

  // `stop` ends the answers being sent; an answer the client does not take
  // within `sendMs` drops the client.
  PipeConnection(PipeServer* server, platform::KernelHandle pipe, HANDLE stop, DWORD sendMs);
  ~PipeConnection();
  PipeConnection(const PipeConnection&) = delete;
  PipeConnection& operator=(const PipeConnection&) = delete;

  // Instances outlive the bursts of clients that made them: they live in
  // the pipe objects' heap.
  static void* operator new(size_t size) { return pipe_heap::Allocate(size); }
  static void operator delete(void* block) { pipe_heap::Release(block); }

  // The server owns the session; it stays valid until OnClientDisconnected
  // has returned, and the counts are informational only.
  uint32_t VYK_STDCALL AddRef() override { return ++references_; }
  uint32_t VYK_STDCALL Release() override { return --references_; }
  vyk::HResult VYK_STDCALL QueryInterface(const vyk::Guid* id, void** out) override;
  // Waits at most the send limit for the client to take the message; a
  // client that does not is marked gone.
  bool VYK_STDCALL Send(uint32_t code, const void* data, uint32_t size) override;
  // The process read at the connect.
  uint32_t VYK_STDCALL ClientProcess() override { return clientProcess_; }

  PipeServer* server() const { return server_; }
  HANDLE pipe() const { return pipe_.get(); }
  // The client's process as the pipe tells it now, for the server's log
  // lines.
  unsigned long ClientProcessId() const;

  // --- the server's record, under its lock ---
  Phase phase() const { return phase_; }
  // Returns the phase left.
  Phase MoveTo(Phase phase) { return std::exchange(phase_, phase); }

  // --- the operations whose completions go to the port ---
  // The operation of a completion's OVERLAPPED, no longer pending.
  static PipeConnection* Completed(OVERLAPPED* overlapped, Operation* operation);
  bool PortOperationPending() const { return connect_.pending || read_.pending; }
  void CancelPortOperations();

  // Waits for the next client: 0 when the connect is pending (or done:
  // a completion comes either way), else the error. ERROR_PIPE_CONNECTED
  // (a client came before the call) gives no completion: the caller posts
  // the one that ConnectedAtOnce returns.
  DWORD StartConnect();
  OVERLAPPED* ConnectedAtOnce();
  // Reads on into the message's buffer, a piece at most: 0 when a
  // completion comes, else the error.
  DWORD StartPortRead();

  // --- the client ---
  // A client came: its process is read, and its idle time starts at `now`.
  void ReadClientProcess();
  void OnConnected(ULONGLONG now, DWORD idleMs);
  bool connected() const { return connected_; }
  // Whether OnConnected was called since the last listen; clears it.
  bool TakeConnected() { return std::exchange(connected_, false); }
  // The client left or must be dropped; the error goes to the callback.
  bool gone() const { return gone_.load(); }
  void Drop() { gone_ = true; }
  void EndWith(DWORD error);
  int32_t endError() const { return endError_; }
  // The instance failed: closed, not used again.
  void Break() { broken_ = true; }
  bool broken() const { return broken_; }
  unsigned long clientProcess() const { return clientProcess_; }

  // --- the message being read ---
  // A fresh buffer for the first bytes of the next message; false when
  // there is no memory for it.
  bool NewReadBuffer();
  void AddReceived(DWORD bytes);
  size_t received() const { return received_; }
  size_t announced() const { return announced_; }
  // The size of the message so far: what came and what the pipe tells is
  // left (remembered as announced), or a chunk more when it tells nothing.
  size_t NextMessageSize();
  // False when a message ended short of the size the pipe told.
  bool AsAnnounced() const { return announced_ == 0 || received_ == announced_; }
  // The budget more that a message of `size` needs when its first
  // `unbudgeted` bytes need none.
  size_t BudgetWanted(size_t size, size_t unbudgeted) const;
  // Takes `reserved` more of the budget and room for `size` bytes; false
  // when there is no memory for them (the reservation is kept: it goes back
  // with the buffer).
  bool Grow(size_t size, size_t reserved);
  // Whether a message mid-way has had nothing of it left in the pipe for
  // `ticks` looks in a row: its client cancelled the write.
  bool Abandoned(uint8_t ticks);
  // A message whole in the buffer, come through the port.
  void MarkWhole() { messageComplete_ = true; }
  bool whole() const { return messageComplete_; }
  // Frees the buffer; returns the budget it held.
  size_t DropMessage();

  // --- time ---
  // The first bytes of a message came: from now the message limit applies.
  void StartMessageClock(ULONGLONG now, DWORD messageMs);
  bool messageStarted() const { return messageStarted_; }
  ULONGLONG deadline() const { return deadline_; }
  void SetDeadline(ULONGLONG deadline) { deadline_ = deadline; }
  ULONGLONG idleSince() const { return idleSince_; }
  // Whether the client waits with no byte of a message read since at
  // least `afterMs` after its connect or last answer.
  bool IdleFor(ULONGLONG now, ULONGLONG afterMs) const;
  // Whether bytes of the client's next message wait in the pipe.
  bool RequestWaiting() const;

  // --- the serving worker's side ---
  // The event of the reads that a serving worker waits for itself, made at
  // the first; null when it cannot be made.
  HANDLE ServingEvent();
  // A serving worker is to read the first request itself.
  void ServeFromFirstRequest();
  // Starts the first read of the next message, its completion kept off the
  // port; false with the error when it could not start.
  bool StartServingRead(DWORD* error);
  // Waits at most `lingerMs` for that read, or for `stop`; a read not done
  // then is cancelled. Returns the read's error (0: a whole message) and
  // what ended the wait (WAIT_OBJECT_0: the read).
  DWORD AwaitServingRead(HANDLE stop, DWORD lingerMs, DWORD* waited);
  void CancelServingRead();
  // Closes the events made for the client that has left.
  void DropEvents();

  // --- the request a worker serves ---
  // Takes the message read as the request, with the budget it holds.
  void TakeRequest();
  // The request's code and payload (null for an empty one).
  uint32_t requestCode() const;
  const unsigned char* requestData() const;
  uint32_t requestSize() const;
  // A Send of the current request went out.
  bool answered() const { return answered_.load(); }
  void ExpectAnswer() { answered_ = false; }
  // Frees the request; returns the budget it held.
  size_t DropRequest();
  // The request was served: an answered one restarts the idle time, and
  // the idle limit applies until the next message's first bytes.
  void Served(ULONGLONG now, DWORD idleMs);

 private:
  struct PortOperation {
    OVERLAPPED overlapped = {};  // first: completions hand back its address
    PipeConnection* owner = nullptr;
    Operation kind = Operation::kConnect;
    bool pending = false;
  };

  PipeServer* const server_;
  platform::KernelHandle pipe_;
  const HANDLE stop_;
  const DWORD sendMs_;
  Phase phase_ = Phase::kClosing;  // kClosing too while not yet in use
  PortOperation connect_, read_;
  OVERLAPPED servingRead_ = {};  // a worker's read, its completion kept off the port
  bool servingReadPending_ = false;
  bool servingReadDone_ = false;  // it ended as it was started
  bool connected_ = false;        // OnClientConnected was called
  bool broken_ = false;
  bool messageComplete_ = false;  // incoming_ holds a whole message
  std::atomic<bool> gone_{false};
  std::atomic<bool> answered_{false};
  ULONGLONG deadline_ = 0;        // tick by which a whole request must have come
  bool messageStarted_ = false;   // the deadline is the message limit's, not the idle one
  size_t announced_ = 0;          // the message's size as the pipe told it, 0 unknown
  uint8_t stalledTicks_ = 0;      // looks mid-message with nothing of it left in the pipe
  ULONGLONG idleSince_ = 0;       // tick of the connect or of the last answered request
  unsigned long clientProcess_ = 0;  // read once at the connect
  int32_t endError_ = 0;             // for OnClientDisconnected

  // The system reads into them: guarded with the pipe objects (a read that
  // lands in a buffer let go faults there).
  using Buffer = std::vector<unsigned char, pipe_heap::ReadBufferAllocator<unsigned char>>;
  Buffer incoming_;                      // the message being read
  size_t received_ = 0;                  // bytes of it so far
  size_t incomingReserved_ = 0;          // of it, taken from the message budget
  Buffer request_;                       // the message a worker serves
  size_t requestReserved_ = 0;

  SlimLock sendLock_;
  platform::KernelHandle sendEvent_;  // under sendLock_; made at the first Send
  platform::KernelHandle servingEvent_;
  std::atomic<uint32_t> references_{1};
};
