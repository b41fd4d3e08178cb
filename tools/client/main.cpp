// vykctl: sends one command to the service and prints its answer.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "json/bounded_parse.h"
#include "tools/clientlib/answer_text.h"
#include "tools/clientlib/cli_commands.h"
#include "tools/clientlib/pipe_client.h"
#include "tools/clientlib/request_builder.h"

namespace {

bool ReadWholeFile(const std::string& path, std::string* contents) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  contents->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const client::ParsedCommandLine parsed = client::ParseCommandLine(args, ReadWholeFile);
  using Outcome = client::ParsedCommandLine::Outcome;
  if (parsed.outcome == Outcome::kHelp) {
    std::fputs(parsed.text.c_str(), stdout);
    return 0;
  }
  if (parsed.outcome == Outcome::kUsageError) {
    std::fputs(parsed.text.c_str(), stderr);
    return 3;
  }
  rapidjson::Document call;
  json::ParseBounded(call, parsed.callJson.c_str());
  const client::Exchange exchange = client::SendCommand(
      client::kServicePipeName, client::CommandJson(call), parsed.timeoutMs);
  if (!exchange.answered) {
    std::fprintf(stderr, "vykctl: %s\n", exchange.error.c_str());
    return 2;
  }
  const client::ShownAnswer shown = client::ShowAnswer(exchange.answer, parsed.compact);
  std::fputs(shown.text.c_str(), shown.exitCode == 2 ? stderr : stdout);
  return shown.exitCode;
}
