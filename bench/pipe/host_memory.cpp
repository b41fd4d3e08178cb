/*
 * Reads another process's memory counters and keeps their highest value. PeakSampler's thread
 * raises peak_ until Stop clears running_, joins it and takes one last reading. The process handle
 * must stay open until then.
 */
#include "bench/pipe/host_memory.h"

#include <psapi.h>

#include <algorithm>

namespace {

PROCESS_MEMORY_COUNTERS_EX Counters(HANDLE process) {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  // A failed read gives all zeros, which PrivateBytes then returns as 0.
  if (!GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                            sizeof counters)) {
    return {};
  }
  return counters;
}

}  // namespace

uint64_t PrivateBytes(HANDLE process) {
  const PROCESS_MEMORY_COUNTERS_EX counters = Counters(process);
  return counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.WorkingSetSize;
}

const char* PrivateBytesSource(HANDLE process) {
  return Counters(process).PrivateUsage != 0 ? "private" : "working set";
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
  // The destructor calls Stop again after an explicit one; the thread is no longer joinable then.
  if (thread_.joinable()) thread_.join();
  const uint64_t last = PrivateBytes(process_);
  return std::max<uint64_t>(peak_, last);
}
