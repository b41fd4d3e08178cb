// vykctl: sends one command to the service and prints its answer, or works
// on a rule file, packed rules or the install's prospects by itself.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/real_os_facts.h"
#include "tools/client/vykctl_run.h"
#include "tools/clientlib/pipe_client.h"

namespace {

bool ReadWholeFile(const std::string& path, std::string* contents) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  contents->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const toolkit::CommandOutput output = toolkit::RunVykctl(
      args, ReadWholeFile,
      [](const std::string& json, uint32_t timeoutMs) {
        return client::SendCommand(client::kServicePipeName, json, timeoutMs);
      },
      platform::RealOsFacts());
  std::fputs(output.out.c_str(), stdout);
  std::fputs(output.err.c_str(), stderr);
  return output.exitCode;
}
