#include "service/install_interval_gate.h"

#include "platform/platform.h"

bool InstallIntervalGate::TryPass() {
  uint32_t last = lastInstallTick_.load();
  for (;;) {
    const uint32_t now = platform::TickCount();
    if (last != 0 && static_cast<uint32_t>(now - last) < kInstallIntervalMs) return false;
    // On failure `last` receives the tick another caller stored; test again.
    if (lastInstallTick_.compare_exchange_weak(last, now)) return true;
  }
}

InstallIntervalGate& ProcessInstallGate() {
  static InstallIntervalGate* gate = new InstallIntervalGate;
  return *gate;
}
