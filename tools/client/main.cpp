// vykctl: sends one command to the service and prints its answer, or works
// on a rule file, packed rules or the install's prospects by itself.
#include <cstdio>
#include <new>

#include "platform/platform.h"
#include "platform/real_os_facts.h"
#include "tools/client/host_link.h"
#include "tools/client/input_file.h"
#include "tools/client/vykctl_run.h"
#include "tools/clientlib/pipe_client.h"

int wmain(int argc, wchar_t** argv) {
  // The arguments in UTF-8, whatever the console's code page.
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const auto* wide = reinterpret_cast<const char16_t*>(argv[i]);
    args.push_back(platform::Utf16ToUtf8(wide, std::char_traits<char16_t>::length(wide)));
  }
  toolkit::ClientIo io;
  io.read = toolkit::ReadInputFile;
  io.write = toolkit::WriteOutputFile;
  io.send = [](const std::string& json, uint32_t timeoutMs) {
    return client::SendCommand(protocol::kServicePipeNameW, json, timeoutMs);
  };
  io.logPathOf = toolkit::HostLogPath;
  io.stopHost = toolkit::StopRunningHost;
  io.runsAsService = toolkit::RunsAsService;
  io.serviceLogPath = toolkit::InstalledServiceLogPath;
  io.newestKnownLog = toolkit::NewestKnownLog;
  toolkit::CommandOutput output;
  try {
    output = toolkit::RunVykctl(args, io, platform::RealOsFacts());
  } catch (const std::bad_alloc&) {
    // A file within the size bound can still hold more than a 32-bit
    // process can take apart; say so rather than end without a word.
    output = {"", "vykctl: out of memory: the file is too large to work on\n", 2};
  }
  std::fputs(output.out.c_str(), stdout);
  std::fputs(output.err.c_str(), stderr);
  if (!output.followPath.empty()) {
    std::fflush(stdout);
    std::fflush(stderr);
    toolkit::FollowLog(output.followPath, output.followFrom, output.followRequestId);
  }
  return output.exitCode;
}
