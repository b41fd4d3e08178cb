// The bounds of the pipe manager as the environment sets them.
#include <gtest/gtest.h>

#include <stdlib.h>

#include "standins/vykbase/pipe_limits.h"

namespace {

// Sets VYK_PIPE_IDLE_MS (unset: nullptr) in the runtime's environment, where
// the pipe manager reads it, and unsets it again at the end.
class IdleLimitSetting {
 public:
  explicit IdleLimitSetting(const wchar_t* value) {
    _wputenv((std::wstring(L"VYK_PIPE_IDLE_MS=") + (value ? value : L"")).c_str());
  }
  ~IdleLimitSetting() { _wputenv(L"VYK_PIPE_IDLE_MS="); }
};

TEST(PipeLimitsFromEnvironment, IdleLimitIsTheDefaultUnlessAPositiveNumberIsGiven) {
  const struct {
    const wchar_t* value;
    uint32_t idleMs;
  } cases[] = {
      {nullptr, 60000}, {L"0", 60000},  {L"abc", 60000},
      {L"12x", 60000},  {L"-5", 60000}, {L"250", 250},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : L"(unset)");
    const IdleLimitSetting setting(c.value);
    EXPECT_EQ(PipeLimitsFromEnvironment().idleMs, c.idleMs);
  }
}

}  // namespace
