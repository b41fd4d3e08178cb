// One served pipe name: its instances, all driven by one I/O thread through
// a completion port, and the bounded pool of workers that runs the requests.
// No thread is tied to a connection: an idle client costs its instance and a
// small read buffer. The limits (pipe_limits.h) bound instances, idle
// clients, slow readers, workers and the bytes of large messages; failing to
// make an instance, an event or a thread, or to get memory, is logged and
// costs at most the connection concerned.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "standins/vykbase/pipe_connection.h"
#include "standins/vykbase/pipe_limits.h"
#include "standins/vykbase/pipe_message_io.h"
#include "standins/vykbase/pipe_object_heap.h"
#include "standins/vykbase/pipe_security.h"
#include "standins/vykbase/pipe_worker_pool.h"

// Instances accept local clients only; the first one also claims the name,
// so that a pipe of that name opened earlier by another process fails us.
constexpr DWORD kPipeOpenMode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED;
constexpr DWORD kPipeMode =
    PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;

// Creates one instance of "\\.\pipe\" + name with the given security.
platform::KernelHandle CreatePipeInstance(const std::wstring& path, bool first,
                                          SECURITY_ATTRIBUTES* security);

class PipeServer {
 public:
  // Instances kept waiting for the next clients while the cap allows.
  static constexpr size_t kSpareListeners = 4;
  // Instances beyond this many waiting at once are closed.
  static constexpr size_t kIdleListeners = 16;
  // The first bytes of every message are read without the message budget:
  // small requests are never held up by large ones.
  static constexpr size_t kUnbudgetedBytes = 64 * 1024;
  static constexpr size_t kFirstRead = 4 * 1024;

  PipeServer(std::wstring name, ISafePipeSessionCallback* callback, size_t maxMessageSize,
             PipeLimits limits = PipeLimitsFromEnvironment());
  ~PipeServer();  // stops

  // Opens the first instance; a failure HRESULT when the name cannot be had
  // or the server's thread cannot be made.
  vyk::HResult Start();
  // Stops listening, disconnects every client and returns once no callback
  // runs any more. Must not be called from one of this server's callbacks.
  void Stop();

  HANDLE stopEvent() const { return stop_.get(); }
  const PipeLimits& limits() const { return limits_; }

 private:
  void Run();
  void RunOnce();
  void OnCompletion(PipeOperation* operation, DWORD bytes, DWORD error);
  void BeginStop();
  void Tick();

  bool AddInstance();
  void KeepListeners();
  void Listen(PipeConnection* connection);
  void OnConnected(PipeConnection* connection);
  void StartRead(PipeConnection* connection);
  void IssueRead(PipeConnection* connection);
  void OnRead(PipeConnection* connection, DWORD bytes, DWORD error);
  void ContinueRead(PipeConnection* connection);
  void RetryAwaitingBudget();
  void Dispatch(PipeConnection* connection);
  static void Serve(void* connection);
  void OnServed(PipeConnection* connection);
  void Close(PipeConnection* connection, DWORD error);
  void TryFinish(PipeConnection* connection);
  void Destroy(PipeConnection* connection);
  void SetPhase(PipeConnection* connection, PipeConnection::Phase phase);
  void ReleaseBudget(size_t* reserved);

  std::wstring name_;
  std::wstring path_;
  ISafePipeSessionCallback* callback_;
  size_t maxMessageSize_;
  PipeLimits limits_;
  pipe_security::PipeSecurity security_;
  platform::KernelHandle stop_ = platform::NewEvent();
  platform::KernelHandle port_;
  std::thread io_;
  PipeWorkerPool workers_;
  bool started_ = false;

  // The I/O thread's own, after Start.
  using ConnectionList = std::vector<PipeConnection*, pipe_heap::Allocator<PipeConnection*>>;
  ConnectionList connections_;
  size_t listening_ = 0;
  size_t budgetUsed_ = 0;
  bool stopping_ = false;
  bool instanceFailed_ = false;  // logged once per run of failures
  ULONGLONG nextTick_ = 0;
};
