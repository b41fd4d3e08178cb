// One served pipe name: a pool of threads, each owning one pipe instance and
// serving the clients that connect to it, one after the other.
//
// Creating a thread costs more than a whole small exchange (under Wine about
// half a millisecond against a fifth of one), so a thread and its instance
// are kept after their client leaves and wait for the next one. While a
// client is served, at least kSpareListeners other instances wait for the
// next ones; threads beyond kIdleListeners waiting at once end, so that a
// burst of clients leaves no crowd of idle threads behind.
#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "standins/vykbase/pipe_client_session.h"
#include "standins/vykbase/pipe_message_io.h"
#include "standins/vykbase/pipe_security.h"

// Instances accept local clients only; the first one also claims the name,
// so that a pipe of that name opened earlier by another process fails us.
constexpr DWORD kPipeOpenMode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED;
constexpr DWORD kPipeMode =
    PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;

// Creates one instance of "\\.\pipe\" + name with the given security.
pipe_wire::UniqueHandle CreatePipeInstance(const std::wstring& path, bool first,
                                           SECURITY_ATTRIBUTES* security);

class PipeServer {
 public:
  static constexpr size_t kSpareListeners = 4;
  static constexpr size_t kIdleListeners = 64;

  PipeServer(std::wstring name, ISafePipeSessionCallback* callback, size_t maxMessageSize);
  ~PipeServer();  // stops

  // Opens the first instance; a failure HRESULT when the name cannot be had.
  vyk::HResult Start();
  // Stops listening, disconnects every client and returns once no callback
  // runs any more. Must not be called from one of this server's callbacks.
  void Stop();

 private:
  struct Listener {
    std::thread thread;
    bool finished = false;  // under lock_: the thread has left Listen
  };

  // Serves the clients of `instance` until the server stops or the pool has
  // enough idle listeners.
  void Listen(pipe_wire::UniqueHandle instance, Listener* self);
  // Waits for a client, `connected` being the operation's event; false when
  // the server stops.
  bool AwaitClient(HANDLE instance, HANDLE connected);
  // Under lock_: a new listener on a new instance, unless stopping; joins
  // the listeners that have ended.
  void AddListenerLocked(pipe_wire::UniqueHandle instance);
  // Opens instances for listeners until kSpareListeners wait.
  void KeepSpareListeners();
  pipe_wire::UniqueHandle NextInstance();

  std::wstring name_;
  std::wstring path_;
  ISafePipeSessionCallback* callback_;
  size_t maxMessageSize_;
  pipe_security::PipeSecurity security_;
  pipe_wire::Event stop_;
  std::mutex lock_;
  bool stopping_ = false;    // under lock_
  size_t waiting_ = 0;       // under lock_: listeners waiting for a client
  std::list<Listener> listeners_;  // under lock_
};
