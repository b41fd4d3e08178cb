#include "host_memory.h"

#include <psapi.h>

#include <algorithm>

uint64_t PrivateBytes(HANDLE process) {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                            sizeof counters)) {
    return 0;
  }
  return counters.PrivateUsage;
}

PeakSampler::PeakSampler(HANDLE process) : process_(process), peak_(PrivateBytes(process)) {
  thread_ = std::thread([this] {
    while (running_) {
      const uint64_t now = PrivateBytes(process_);
      if (now > peak_) peak_ = now;
      Sleep(1);
    }
  });
}

PeakSampler::~PeakSampler() { Stop(); }

uint64_t PeakSampler::Stop() {
  running_ = false;
  if (thread_.joinable()) thread_.join();
  const uint64_t last = PrivateBytes(process_);
  return std::max<uint64_t>(peak_, last);
}
