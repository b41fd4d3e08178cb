// A second process for the instance mutex tests: starts the service once and
// exits with Start's result.
#include <cstdio>

#include "tests/module/service_module.h"

int main() {
  ServiceModule module;
  IBwCtrlService* service = module.Service();
  if (!service) return 1;
  const vyk::HResult started = service->Start();
  std::printf("Start: 0x%08lX\n", static_cast<unsigned long>(started));
  service->Stop();
  return static_cast<int>(started);
}
