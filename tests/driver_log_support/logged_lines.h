// Reading the recording log output of the fake base library: messages whose
// format begins with "%u " carry a source line number that tests do not pin.
#pragma once

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/fake_base_library.h"

namespace driver_tests {

// The recorded texts of `level`, with a leading line number and its space
// replaced by "#", so that "57 error\n" reads "# error\n".
inline std::vector<std::string> LoggedLines(int32_t level) {
  std::vector<std::string> lines;
  for (const test_support::LoggedMessage& message : test_support::LoggedMessages()) {
    if (message.level != level) continue;
    size_t digits = 0;
    while (digits < message.text.size() &&
           std::isdigit(static_cast<unsigned char>(message.text[digits])))
      ++digits;
    const bool numbered = digits > 0 && digits < message.text.size() && message.text[digits] == ' ';
    lines.push_back(numbered ? "#" + message.text.substr(digits) : message.text);
  }
  return lines;
}

}  // namespace driver_tests
