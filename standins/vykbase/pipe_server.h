// One served pipe name: a listening thread that always keeps one instance
// open for the next client, and one thread per connected client.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <thread>

#include "pipe_client_session.h"
#include "pipe_message_io.h"
#include "pipe_security.h"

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
  PipeServer(std::wstring name, ISafePipeSessionCallback* callback, size_t maxMessageSize);
  ~PipeServer();  // stops

  // Opens the first instance; a failure HRESULT when the name cannot be had.
  vyk::HResult Start();
  // Stops listening, disconnects every client and returns once no callback
  // runs any more. Must not be called from one of this server's callbacks.
  void Stop();

 private:
  struct Client {
    std::unique_ptr<PipeClientSession> session;
    std::thread thread;
  };

  void Listen(pipe_wire::UniqueHandle next);
  pipe_wire::UniqueHandle NextInstance();
  void StartClient(pipe_wire::UniqueHandle pipe);
  void ReapFinishedClients();

  std::wstring name_;
  std::wstring path_;
  ISafePipeSessionCallback* callback_;
  size_t maxMessageSize_;
  pipe_security::PipeSecurity security_;
  pipe_wire::Event stop_;
  std::thread listener_;
  std::list<Client> clients_;  // touched by the listener, then by Stop after it ended
};
