// The real host (VykHost.exe with the service and the base library
// stand-ins) as a child process of a Windows test, and raw connections to
// the service's pipe.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/pipe_protocol.h"
#include "standins/vykbase/pipe_message_io.h"

namespace wine_test {

using protocol::kServicePipeNameW;

// The folder of the running test program (where the build puts the host).
std::wstring ProgramFolder();

// A folder of its own for one test under `parent` (default: the system's
// temporary folder), emptied first.
std::wstring FreshFolder(const std::wstring& name, std::wstring parent = {});

// A folder in memory (the host's /dev/shm) when there is one, else the
// temporary folder: for work whose every step is flushed to disk.
std::wstring MemoryFolderParent();

class ServiceHost {
 public:
  // Starts `folder`\VykHost.exe with its log file, configuration and driver
  // state in `workFolder` and any further `hostOptions`, and waits until the
  // pipe answers "GetSvcPID".
  ServiceHost(const std::wstring& folder, const std::wstring& workFolder,
              const std::wstring& hostOptions = {});
  ~ServiceHost();  // stops the host if it still runs
  ServiceHost(const ServiceHost&) = delete;
  ServiceHost& operator=(const ServiceHost&) = delete;

  bool started() const { return started_; }
  DWORD processId() const { return processId_; }
  // Private bytes of the host process; 0 when they cannot be read.
  uint64_t PrivateBytes() const;
  bool Running() const;
  // Sets the stop event and waits for the exit; the exit code, or
  // STILL_ACTIVE when it did not end in time. A test fails here when the
  // host had ended already or no longer answered "GetSvcPID".
  DWORD Stop();
  std::wstring logFile() const { return logFile_; }

 private:
  // Whether "GetSvcPID" on a new connection is answered with the host's id.
  bool Answers(uint32_t connectTimeoutMs) const;

  pipe_wire::UniqueHandle process_;
  DWORD processId_ = 0;
  bool started_ = false;
  std::wstring logFile_;
};

// One client connection to the service's pipe, in message mode, opened
// with an identification-only impersonation level.
class Connection {
 public:
  explicit Connection(uint32_t timeoutMs = 10000, DWORD extraAccess = 0);
  bool valid() const { return pipe_.valid(); }
  HANDLE handle() const { return pipe_.get(); }

  bool Send(const std::string& requestId, const std::string& json);
  // Any bytes as one message with the request code.
  bool SendRaw(const std::string& payload, uint32_t code = 65537);
  // The next frame's payload; false on time-out or a closed connection.
  bool ReceiveFrame(std::string* frame, uint32_t timeoutMs);
  // The whole answer to `requestId`, checked frame by frame (id, total,
  // offsets, lengths); a frame of another request is an error. False with
  // the reason in *error.
  bool ReceiveAnswer(const std::string& requestId, std::string* answer, std::string* error,
                     uint32_t timeoutMs = 30000);
  void Close() { pipe_.reset(); }

 private:
  pipe_wire::UniqueHandle pipe_;
};

// A request id of 38 printable bytes, unique in the process.
std::string NextRequestId(const char* tag);

// The command envelope around a "Call" object.
std::string Command(const std::string& call);

// The 10-digit process id of the host, as answers start with it.
std::string ProcessIdDigits(DWORD processId);

}  // namespace wine_test
