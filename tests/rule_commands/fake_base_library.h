// A native stand-in of the base library for the rule command tests: the
// module registry, a real UTF-8 <-> UTF-16 text converter, the allocator of
// log messages, a path provider
// whose "dslog.dat" lets every level through, and a log output that keeps
// the messages for the tests to look at. Install it before the first log
// statement or conversion of the process: both are looked up once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct LoggedMessage {
  int32_t level;
  std::string text;  // UTF-8
};

void InstallFakeBaseLibrary();

// The messages written since the last call, oldest first.
std::vector<LoggedMessage> TakeLoggedMessages();

// True when `message` was logged at `level`. A leading "%u" in `message`
// stands for the source line number that the statement writes there.
bool WasLogged(const std::vector<LoggedMessage>& messages, int32_t level,
               const std::string& message);
size_t TimesLogged(const std::vector<LoggedMessage>& messages, int32_t level,
                   const std::string& message);
