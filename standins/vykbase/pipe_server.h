// One served pipe name: its instances, whose connects and reads complete on
// one completion port, and the bounded pool of workers (pipe_worker_pool.h)
// that waits on it, one at a time. No thread is tied to a connection: an idle
// client costs its instance and a small read buffer.
//
// The worker that sees a whole request arrive serves it itself, another
// worker taking over the port meanwhile. After the answer it waits a moment
// (kLingerMs) for the client's next request or its leaving, on an event of
// its own rather than the port: a client that asks once and goes costs no
// trip through the port after its request. A client still quiet then waits
// on the port again, costing no thread. Under Wine every wake through the
// port or an event is a round trip through its server, and a port's wait
// costs three where an event's costs one.
//
// The limits (pipe_limits.h) bound instances, idle clients, slow readers,
// workers and the bytes of large messages; failing to make an instance, an
// event or a thread, or to get memory, is logged and costs at most the
// connection concerned.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "standins/vykbase/pipe_connection.h"
#include "standins/vykbase/pipe_limits.h"
#include "standins/vykbase/pipe_message_budget.h"
#include "standins/vykbase/pipe_message_io.h"
#include "standins/vykbase/pipe_object_heap.h"
#include "standins/vykbase/pipe_security.h"
#include "standins/vykbase/pipe_worker_pool.h"
#include "standins/vykbase/slim_lock.h"

// Instances accept local clients only; the first one also claims the name,
// so that a pipe of that name opened earlier by another process fails us.
constexpr DWORD kPipeOpenMode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED;
constexpr DWORD kPipeMode =
    PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;

// The most instances one name may have: the system takes 255 for "no
// bound" (PIPE_UNLIMITED_INSTANCES).
constexpr size_t kMostPipeInstances = 254;
// The instance count that a server holds for `wanted`: 1 to
// kMostPipeInstances.
size_t FixedInstanceCount(size_t wanted);

// Creates one instance of "\\.\pipe\" + name with the given security, of
// a name that has `instances` at most.
platform::KernelHandle CreatePipeInstance(const std::wstring& path, bool first,
                                          SECURITY_ATTRIBUTES* security, size_t instances);

class PipeServer {
 public:
  // The first bytes of every message are read without the message budget:
  // small requests are never held up by large ones.
  static constexpr size_t kUnbudgetedBytes = 64 * 1024;
  // A second of ticks in a row with nothing of a message mid-way left in
  // the pipe tells that its client cancelled the write: a piece
  // (PipeConnection::kReadPiece) is copied far sooner.
  static constexpr uint8_t kStalledTicks = 5;
  // How long a worker that served a client waits for the client's next
  // request, or for the client to go, before the client waits on the port.
  static constexpr DWORD kLingerMs = 50;
  // At the instance cap, a client idle at least this long gives way to a
  // newcomer.
  static constexpr ULONGLONG kGiveWayAfterMs = 1000;

  PipeServer(std::wstring name, ISafePipeSessionCallback* callback, size_t maxMessageSize,
             PipeLimits limits = PipeLimitsFromEnvironment());
  ~PipeServer();  // stops

  // Opens the first instance; a failure HRESULT when the name cannot be had
  // or the first worker cannot be made.
  vyk::HResult Start();
  // Stops listening, disconnects every client and returns once no callback
  // runs any more. Must not be called from one of this server's callbacks.
  void Stop();

 private:
  // What a worker finds on the port: serving work for it to run itself, or
  // nothing more (the server has stopped and every client is gone).
  static bool Lead(void* server, PipeWork* work);
  bool LeadOnce(PipeWork* work);
  void OnCompletion(OVERLAPPED* overlapped, DWORD bytes, DWORD error, PipeWork* work);
  void BeginStop();
  void Tick();
  void Post(ULONG_PTR key, OVERLAPPED* overlapped = nullptr);

  // Makes the next instance and adds it to the port and the list; null
  // with the error when it cannot be had.
  PipeConnection* MakeInstance(DWORD* error);
  PipeConnection* AddToPort(platform::KernelHandle instance, DWORD* error);
  // Logged once per run of failures.
  void NoNextInstance(DWORD error);
  // Frees the instances of a start that failed.
  void DestroyAll();
  // Replaces instances that failed, so that the server holds its count.
  bool AddInstance();
  void KeepInstances();
  void Listen(PipeConnection* connection);
  bool OnConnected(PipeConnection* connection);
  // False (logged) when the client's process holds its share of instances.
  bool AdmitProcess(PipeConnection* connection);
  // At the cap with no instance left for a newcomer: the client idle the
  // longest gives way.
  void MakeRoom();
  // A fresh buffer for the first bytes of the next message; false (logged)
  // when there is no memory for it.
  bool NewReadBuffer(PipeConnection* connection);
  void StartRead(PipeConnection* connection);
  void IssueRead(PipeConnection* connection);
  bool OnRead(PipeConnection* connection, DWORD bytes, DWORD error);
  void ContinueRead(PipeConnection* connection);
  // False (logged, closed) when a message ended short of the size the pipe
  // told at its start.
  bool MessageAsAnnounced(PipeConnection* connection);
  void RetryAwaitingBudget();
  bool Dispatch(PipeConnection* connection);

  // The serving worker's side.
  static void ServeWork(void* connection);
  void Serve(PipeConnection* connection);
  enum class Awaited { kWhole, kLonger, kQuiet, kEnded };
  Awaited AwaitRequest(PipeConnection* connection);
  bool StartServingRead(PipeConnection* connection, DWORD* error);
  bool RunRequest(PipeConnection* connection, bool queued);
  void WaitOnPort(PipeConnection* connection);

  void Close(PipeConnection* connection, DWORD error);
  // Ends a client past its idle limit, saying so.
  void EndIdle(PipeConnection* connection);
  // The rest of Close, for a client its caller has moved to kClosing.
  void EndClaimed(PipeConnection* connection, DWORD error);
  void TryFinish(PipeConnection* connection);
  void Destroy(PipeConnection* connection);
  PipeConnection::Phase PhaseOf(PipeConnection* connection);
  void SetPhase(PipeConnection* connection, PipeConnection::Phase phase);
  void SetPhaseLocked(PipeConnection* connection, PipeConnection::Phase phase);
  using MessageBudget = PipeMessageBudget<pipe_heap::Allocator<PipeBudgetHolder>>;
  MessageBudget::Outcome TakeBudget(PipeConnection* connection, size_t bytes);
  void ReleaseBudget(PipeConnection* connection, size_t reserved);

  std::wstring name_;
  std::wstring path_;
  ISafePipeSessionCallback* callback_;
  size_t maxMessageSize_;
  PipeLimits limits_;
  pipe_security::PipeSecurity security_;
  platform::KernelHandle stop_ = platform::NewEvent();
  platform::KernelHandle port_;
  PipeWorkerPool workers_;
  bool started_ = false;
  std::atomic<bool> stopRequested_{false};  // by Stop
  std::atomic<bool> stopping_{false};       // the leading worker has closed the port's clients

  SlimLock lock_;
  using ConnectionList = std::vector<PipeConnection*, pipe_heap::Allocator<PipeConnection*>>;
  ConnectionList connections_;   // under lock_
  size_t listening_ = 0;         // under lock_
  MessageBudget budget_;         // under lock_
  bool instanceFailed_ = false;  // under lock_: logged once per run of failures
  static constexpr ULONGLONG kRefusalLogMs = 10000;
  unsigned long refusedProcess_ = 0;  // under lock_: the last refusal logged
  ULONGLONG refusalLoggedAt_ = 0;     // under lock_
  ULONGLONG nextTick_ = 0;       // the leading worker's
};
