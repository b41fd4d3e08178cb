#include "tests/attack_wine/host_watch.h"

#include <psapi.h>

#include <algorithm>
#include <cstdio>

#include "tests/reliability_wine/service_host.h"
#include "tests/support/process_handles.h"
#include "tests/support/process_threads.h"

namespace attack {

uint64_t MemoryBytes(HANDLE process) {
  PROCESS_MEMORY_COUNTERS_EX counters = {};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                            sizeof counters)) {
    return 0;
  }
  // Private bytes are preferred, and the working set stands in where they are reported as zero.
  return counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.WorkingSetSize;
}

Prober::Prober(HANDLE process, DWORD processId)
    : process_(process), processId_(processId), thread_([this] { Run(); }) {}

Prober::~Prober() { Stop(); }

void Prober::Stop() {
  // The flag is looked at only between rounds, so the join lasts until the current one ends. A
  // second call finds nothing to join.
  running_ = false;
  if (thread_.joinable()) thread_.join();
}

void Prober::Run() {
  const std::string expected = wine_test::ProcessIdDigits(processId_);
  while (running_) {
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    std::string answer, error;
    const std::string id = wine_test::NextRequestId("probe");
    wine_test::Connection connection(30000);
    const bool answered = connection.valid() &&
                          connection.Send(id, wine_test::Command(R"({"Method":"GetSvcPID"})")) &&
                          connection.ReceiveAnswer(id, &answer, &error, 30000) &&
                          answer == expected;
    QueryPerformanceCounter(&end);
    const double ms = 1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) /
                      static_cast<double>(frequency.QuadPart);
    ++asked_;
    if (!answered) ++unanswered_;
    worstMs_ = std::max(worstMs_, ms);
    peakMemory_ = std::max(peakMemory_, MemoryBytes(process_));
    peakThreads_ = std::max(peakThreads_, test_support::ProcessThreadCount(processId_));
    peakHandles_ = std::max(peakHandles_, test_support::ProcessHandleCount(processId_));
    Sleep(100);
  }
}

void Figures::Print() const {
  constexpr double kMiB = 1024.0 * 1024.0;
  std::printf(
      "[attack] %s: %s; GetSvcPID worst %.0f ms (%d asked, %d unanswered); memory MiB "
      "baseline %.1f peak %.1f final %.1f; threads baseline %zu peak %zu final %zu; handles "
      "baseline %zu peak %zu final %zu\n",
      name.c_str(), what.c_str(), worstMs, asked, unanswered, baseMemory / kMiB, peakMemory / kMiB,
      finalMemory / kMiB, baseThreads, peakThreads, finalThreads, baseHandles, peakHandles,
      finalHandles);
  std::fflush(stdout);
}

void AwaitBaseline(HANDLE process, DWORD processId, Figures* figures) {
  // The pool's spare workers end after 10 idle seconds.
  for (int i = 0; i < 600; ++i) {
    figures->finalMemory = MemoryBytes(process);
    figures->finalThreads = test_support::ProcessThreadCount(processId);
    figures->finalHandles = test_support::ProcessHandleCount(processId);
    if (figures->finalMemory <= figures->baseMemory + kMemoryMargin &&
        figures->finalThreads <= figures->baseThreads + kThreadMargin &&
        figures->finalHandles <= figures->baseHandles + kHandleMargin) {
      return;
    }
    Sleep(100);
  }
}

}  // namespace attack
