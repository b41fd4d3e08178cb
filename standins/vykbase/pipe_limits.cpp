#include "standins/vykbase/pipe_limits.h"

#include <string>

#include "standins/vykbase/host_files.h"

namespace {

// A positive whole number from the environment, or `fallback`.
size_t Setting(const char* name, size_t fallback) {
  const std::u16string text = EnvironmentText(name);
  if (text.empty()) return fallback;
  unsigned long long value = 0;
  for (char16_t c : text) {
    // Checked before each further digit, so value stays below about 1.1e13 and cannot overflow 64
    // bits; a sign or a space also gives the fallback.
    if (c < u'0' || c > u'9' || value > (1ull << 40)) return fallback;
    value = value * 10 + static_cast<unsigned>(c - u'0');
  }
  return value > 0 ? static_cast<size_t>(value) : fallback;
}

}  // namespace

PipeLimits PipeLimitsFromEnvironment() {
  PipeLimits limits;
  limits.maxInstances = Setting("VYK_PIPE_MAX_INSTANCES", limits.maxInstances);
  limits.maxPerProcess = Setting("VYK_PIPE_MAX_PER_PROCESS", limits.maxPerProcess);
  limits.idleMs = static_cast<uint32_t>(Setting("VYK_PIPE_IDLE_MS", limits.idleMs));
  limits.messageMs = static_cast<uint32_t>(Setting("VYK_PIPE_MESSAGE_MS", limits.messageMs));
  limits.sendMs = static_cast<uint32_t>(Setting("VYK_PIPE_SEND_MS", limits.sendMs));
  limits.maxWorkers = Setting("VYK_PIPE_WORKERS", limits.maxWorkers);
  const size_t megabytes = Setting("VYK_PIPE_MESSAGE_BUDGET_MB", limits.messageBudget >> 20);
  limits.messageBudget = megabytes << 20;
  limits.processShare = Setting("VYK_PIPE_PROCESS_SHARE_MB", limits.processShare >> 20) << 20;
  return limits;
}
