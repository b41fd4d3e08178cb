// The real host (VykHost.exe with the service and the base library
// stand-ins) as a child process of a Windows test, started through the
// shared launcher (tests/support/test_host.h), and raw connections to the
// service's pipe.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/pipe_protocol.h"
#include "standins/vykbase/pipe_message_io.h"
#include "tests/support/test_host.h"

namespace wine_test {

using protocol::kServicePipeNameW;

// The folder of the running test program (where the build puts the host).
using test_host::ProgramFolder;

// A folder of its own for one test under `parent` (default: the system's
// temporary folder), emptied first.
std::wstring FreshFolder(const std::wstring& name, std::wstring parent = {});

// A folder in memory (the host's /dev/shm) when there is one, else the
// temporary folder: for work whose every step is flushed to disk.
std::wstring MemoryFolderParent();

// `folder`\VykHost.exe with its log file ("VykHost.log"), configuration and
// driver state in `workFolder`, any further `hostOptions` and VAR=value
// `environment` entries; started() once its pipe answers "GetSvcPID". A host
// that ended by itself is left alone when the object goes (Stop fails the
// test for it).
class ServiceHost : public test_host::TestHost {
 public:
  ServiceHost(const std::wstring& folder, const std::wstring& workFolder,
              const std::wstring& hostOptions = {},
              const std::vector<std::wstring>& environment = {});
};

// The environment of a host whose clients all come from the test's own
// process, standing for as many client processes: the cap on one process's
// connections is the whole instance count.
std::vector<std::wstring> OneProcessStandsForMany();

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
  platform::KernelHandle pipe_;
};

// A request id of 38 printable bytes, unique in the process.
std::string NextRequestId(const char* tag);

// The command envelope around a "Call" object.
std::string Command(const std::string& call);

using test_host::ProcessIdDigits;

}  // namespace wine_test
