// Checks of the messages that the rule code logged since the last Clear.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/fake_base_library.h"

inline void ClearLog() { test_support::ClearLoggedMessages(); }

// True when a message of `level` containing `text` (UTF-8) was logged.
inline bool Logged(int32_t level, const std::string& text) {
  return test_support::HasLine(test_support::RecordedLines(),
                               test_support::LogMatch::Containing(level, text));
}

inline size_t LoggedCount() { return test_support::RecordedLines().size(); }

constexpr int32_t kTraceLevel = 25;
constexpr int32_t kErrorLevel = 35;
