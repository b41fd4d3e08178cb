// One connected client of the secure pipe manager: the loop that delivers
// its messages to the callback, and its Send. The pipe instance belongs to
// the server, which serves its next client with it.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "abi/ISafePipe.h"
#include "standins/vykbase/pipe_message_io.h"

class PipeClientSession : public ISafePipeSession {
 public:
  // `stop` is the server's stop event; it and the manual-reset events for
  // the session's reads and for its sends outlive the session.
  PipeClientSession(HANDLE pipe, HANDLE stop, HANDLE readDone, HANDLE sendDone,
                    ISafePipeSessionCallback* callback, std::wstring pipeName,
                    size_t maxMessageSize);

  // The manager owns the session; it stays valid until OnClientDisconnected
  // has returned, and the counts are informational only.
  uint32_t VYK_STDCALL AddRef() override { return ++references_; }
  uint32_t VYK_STDCALL Release() override { return --references_; }
  vyk::HResult VYK_STDCALL QueryInterface(const vyk::Guid* id, void** out) override;
  bool VYK_STDCALL Send(uint32_t code, const void* data, uint32_t size) override;

  // Runs until the client leaves, sends an oversized message or the server
  // stops; the caller then disconnects the instance.
  void Serve();

 private:
  HANDLE pipe_;
  HANDLE stop_;
  HANDLE readDone_;
  HANDLE sendDone_;  // under sendLock_
  ISafePipeSessionCallback* callback_;
  std::wstring pipeName_;
  size_t maxMessageSize_;
  std::mutex sendLock_;
  std::atomic<uint32_t> references_{1};
};
