#include "bench/pipe/concurrent_largest.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/bench_stats.h"
#include "bench/pipe/host_memory.h"
#include "bench/pipe/service_requests.h"
#include "tools/clientlib/pipe_client.h"

namespace {

constexpr uint32_t kLongTimeoutMs = 600000;
constexpr double kMiB = 1024.0 * 1024.0;
constexpr size_t kBareProcessId = 10;

// How the answers to one kind of request came.
struct Answers {
  std::atomic<int> whole{0};
  std::atomic<int> refused{0};
  std::atomic<int> other{0};
};

// `clients` threads sending `json` once each, all released at once; an
// answer of `wholeSize` bytes counts as whole, the bare process id as
// refused (for a set, whose every answer is the process id, as whole).
void SendAtOnce(int clients, const std::string& json, size_t wholeSize, Answers* answers) {
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&] {
      while (!go) std::this_thread::yield();
      const client::Exchange exchange =
          client::SendCommand(client::kServicePipeName, json, kLongTimeoutMs);
      const size_t size = exchange.answered ? exchange.answer.size() : 0;
      if (exchange.answered && size == wholeSize) {
        ++answers->whole;
      } else if (exchange.answered && size == kBareProcessId) {
        ++answers->refused;
      } else {
        ++answers->other;
      }
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
}

bool ServiceAnswers() {
  return client::SendCommand(client::kServicePipeName, kGetSvcPidJson, 20000).answered;
}

// The bytes of the host's address space that are reserved or committed.
uint64_t AddressSpaceInUse(HANDLE process) {
  uint64_t used = 0;
  MEMORY_BASIC_INFORMATION region{};
  for (uintptr_t at = 0; VirtualQueryEx(process, reinterpret_cast<void*>(at), &region,
                                        sizeof region) == sizeof region;) {
    if (region.State != MEM_FREE) used += region.RegionSize;
    const uintptr_t next = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
    if (next <= at) break;
    at = next;
  }
  return used;
}

// The address space a 32-bit process has: 4 GiB when it is large-address-
// aware on a 64-bit system, else 2 GiB.
double AddressSpaceMiB(HANDLE process) {
  BOOL wow64 = FALSE;
  IsWow64Process(process, &wow64);
  wchar_t path[MAX_PATH];
  DWORD length = MAX_PATH;
  bool largeAware = false;
  if (QueryFullProcessImageNameW(process, 0, path, &length)) {
    HANDLE file =
        CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      IMAGE_DOS_HEADER dos{};
      IMAGE_NT_HEADERS32 nt{};
      DWORD read = 0;
      if (ReadFile(file, &dos, sizeof dos, &read, nullptr) && read == sizeof dos &&
          SetFilePointer(file, dos.e_lfanew, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
          ReadFile(file, &nt, sizeof nt, &read, nullptr) && read == sizeof nt) {
        largeAware = (nt.FileHeader.Characteristics & IMAGE_FILE_LARGE_ADDRESS_AWARE) != 0;
      }
      CloseHandle(file);
    }
  }
  return largeAware && wow64 ? 4096.0 : 2048.0;
}

// Samples both figures from a thread of its own, keeping the highest.
class Peaks {
 public:
  explicit Peaks(HANDLE process) : process_(process) {
    thread_ = std::thread([this] {
      while (running_) {
        privateBytes_ = std::max(privateBytes_.load(), PrivateBytes(process_));
        addressSpace_ = std::max(addressSpace_.load(), AddressSpaceInUse(process_));
        Sleep(2);
      }
    });
  }
  ~Peaks() { Stop(); }
  void Stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  double PrivateMiB() const { return static_cast<double>(privateBytes_) / kMiB; }
  double AddressSpaceMiB() const { return static_cast<double>(addressSpace_) / kMiB; }

 private:
  HANDLE process_;
  std::atomic<bool> running_{true};
  std::atomic<uint64_t> privateBytes_{0};
  std::atomic<uint64_t> addressSpace_{0};
  std::thread thread_;
};

void Report(const char* what, int clients, const Peaks& peaks, double limit, const Answers& answers,
            bool answersAfter) {
  const bool clean = answers.other == 0 && answersAfter;
  const std::string name = std::string(what) + " " + std::to_string(clients) + " at once";
  const std::string target = "< " + std::to_string(static_cast<int>(limit)) + " MiB";
  for (const auto& [figure, value] :
       {std::pair<const char*, double>{"peak private", peaks.PrivateMiB()},
        std::pair<const char*, double>{"peak address space", peaks.AddressSpaceMiB()}}) {
    bench::PrintRowLine(name + ": " + figure, "MiB", {value, value, value}, {limit, limit, limit},
                        value / limit, target, value < limit && clean);
  }
  std::printf("%s: %d whole, %d refused, %d neither; the service answered afterwards: %s\n",
              name.c_str(), answers.whole.load(), answers.refused.load(), answers.other.load(),
              answersAfter ? "yes" : "NO");
  std::fflush(stdout);
}

}  // namespace

void ConcurrentLargest(const BenchServers& servers, int clients) {
  const HANDLE host = servers.host->handle();
  const std::string setJson = SetLargestRulesJson();
  const std::string getJson = GetLargestRulesJson();
  client::SendCommand(client::kServicePipeName, setJson, kLongTimeoutMs);
  const size_t wholeAnswer =
      client::SendCommand(client::kServicePipeName, getJson, kLongTimeoutMs).answer.size();
  const double limit = AddressSpaceMiB(host);
  bench::PrintFloor("largest get " + std::to_string(clients) + " at once: peak private",
                    "the address space of the 32-bit host (2 GiB, 4 GiB large-address-aware on "
                    "64-bit Windows); each answer whole or refused, the service answering after");
  {
    Answers answers;
    Peaks peaks(host);
    SendAtOnce(clients, getJson, wholeAnswer, &answers);
    peaks.Stop();
    Report("largest get", clients, peaks, limit, answers, ServiceAnswers());
  }
  {
    Answers answers;
    Peaks peaks(host);
    SendAtOnce(clients, setJson, kBareProcessId, &answers);
    peaks.Stop();
    Report("largest set", clients, peaks, limit, answers, ServiceAnswers());
  }
}
