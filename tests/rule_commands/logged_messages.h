// The rule command tests' view of what the fake base library's log output
// recorded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/fake_base_library.h"

using test_support::LoggedMessage;

// The messages written since the last call, oldest first.
std::vector<LoggedMessage> TakeLoggedMessages();

// How often `message` was logged at `level`. A leading "%u" in `message`
// stands for the source line number that the statement writes there.
size_t TimesLogged(const std::vector<LoggedMessage>& messages, int32_t level,
                   const std::string& message);
inline bool WasLogged(const std::vector<LoggedMessage>& messages, int32_t level,
                      const std::string& message) {
  return TimesLogged(messages, level, message) > 0;
}
