// At most one driver installation in two hours per process.
#pragma once

#include <atomic>
#include <cstdint>

constexpr uint32_t kInstallIntervalMs = 7200000;  // two hours

class InstallIntervalGate {
 public:
  // Reads the tick count; lets the install through and starts a new interval
  // when no install was let through yet or the last one lies at least two
  // hours back (modulo 2^32, so across the tick count's wrap too). The test
  // and the update are one step: of two callers at once at most one passes.
  bool TryPass();

 private:
  std::atomic<uint32_t> lastInstallTick_{0};  // 0: none let through yet
};

// The one gate of the process; never reset.
InstallIntervalGate& ProcessInstallGate();
