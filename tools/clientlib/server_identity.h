// Who serves the other end of the pipe. Before a request goes out, the
// client makes sure that the server process is the service's host: its image
// must be VykHost.exe in the client program's own folder (where the build and
// the installation put both), or the file that env VYK_SERVICE_HOST_IMAGE
// names. Another process that took the pipe name first (a squatter) is
// refused in words and learns nothing of the request. The image path, not
// the account, decides: under Wine every process runs as the same
// administrator, and on Windows only an administrator can write to the
// folder of an installed host.
#pragma once

#include <windows.h>

#include <string>

namespace client {

// The full path of the host image that the client expects.
std::wstring ExpectedServiceHostImage();

// True when the server of `pipe` runs the expected image; else false with
// the refusal in plain words in *refusal.
bool IsServiceHost(HANDLE pipe, std::string* refusal);

}  // namespace client
