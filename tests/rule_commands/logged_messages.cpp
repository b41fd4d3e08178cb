/*
 * Gives the rule command tests a take-and-clear view of the shared log recorder, and counts
 * messages by level and text, with a leading "%u" matching a run of digits.
 */
#include "tests/rule_commands/logged_messages.h"

#include <algorithm>
#include <cctype>

namespace {

bool SameMessage(const std::string& logged, const std::string& expected) {
  // For "%u error\n", "7 error\n" matches but " error\n" does not, since at least one digit is
  // needed.
  if (expected.compare(0, 2, "%u") != 0) return logged == expected;
  size_t digits = 0;
  while (digits < logged.size() && std::isdigit(static_cast<unsigned char>(logged[digits]))) {
    ++digits;
  }
  return digits > 0 && logged.compare(digits, std::string::npos, expected, 2) == 0;
}

}  // namespace

std::vector<LoggedMessage> TakeLoggedMessages() {
  // The copy has to come first, because clearing empties the recorder it is taken from.
  std::vector<LoggedMessage> taken = test_support::LoggedMessages();
  test_support::ClearLoggedMessages();
  return taken;
}

size_t TimesLogged(const std::vector<LoggedMessage>& messages, int32_t level,
                   const std::string& message) {
  return static_cast<size_t>(
      std::count_if(messages.begin(), messages.end(), [&](const LoggedMessage& logged) {
        return logged.level == level && SameMessage(logged.text, message);
      }));
}
