/*
 * Loads the service with many of its largest requests at once, then reports the host's peak memory
 * against its address space and whether the service still answers. ConcurrentLargest first stores
 * the largest rule set and measures the answer to the matching get. It then sends the gets from
 * threads of this process and the sets from child processes that enter SendLargestSetWhenReleased.
 * A Peaks object samples the host during each burst and is stopped before Report reads its
 * figures.
 */
#include "bench/pipe/concurrent_largest.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/bench_stats.h"
#include "bench/pipe/child_process.h"
#include "bench/pipe/host_memory.h"
#include "bench/pipe/service_requests.h"
#include "tools/clientlib/pipe_client.h"

namespace {

constexpr uint32_t kLongTimeoutMs = 600000;
constexpr double kMiB = 1024.0 * 1024.0;
// Answers are told apart by size alone: one of exactly this many bytes counts as a bare process
// id.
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
  // The threads spin on this flag, so those created first do not send while the others are still
  // being made.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&] {
      while (!go) std::this_thread::yield();
      const client::Exchange exchange =
          client::SendCommand(protocol::kServicePipeNameW, json, kLongTimeoutMs);
      const size_t size = exchange.answered ? exchange.answer.size() : 0;
      // The whole size is tested first, so a request whose whole answer is the bare process id
      // would count as whole, not refused. Testing `answered` as well keeps a failed exchange,
      // with size 0, out of both counts.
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
  return client::SendCommand(protocol::kServicePipeNameW, kGetSvcPidJson, 20000).answered;
}

// The bytes of the host's address space that are committed. (Reserved
// regions are left out: Wine reserves much of a process's space for itself.)
uint64_t AddressSpaceCommitted(HANDLE process) {
  uint64_t used = 0;
  MEMORY_BASIC_INFORMATION region{};
  // Walks the regions from address 0 upwards. VirtualQueryEx returns the size of the structure for
  // each region and 0 beyond the last one, which ends the loop.
  for (uintptr_t at = 0; VirtualQueryEx(process, reinterpret_cast<void*>(at), &region,
                                        sizeof region) == sizeof region;) {
    if (region.State == MEM_COMMIT) used += region.RegionSize;
    const uintptr_t next = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
    // At the top of the address space the sum can wrap: in 32 bits, 0xFFFF0000 + 0x10000 gives 0.
    // Without this test the walk would start over and never end.
    if (next <= at) break;
    at = next;
  }
  return used;
}

// The address space a 32-bit process has: 4 GiB when its program is large-
// address-aware on a 64-bit system, else 2 GiB.
double AddressSpaceMiB(const std::wstring& program) {
  // Wine may say no to IsWow64Process; the system's own processor says it.
  BOOL wow64 = FALSE;
  IsWow64Process(GetCurrentProcess(), &wow64);
  SYSTEM_INFO system{};
  GetNativeSystemInfo(&system);
  if (system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64) wow64 = TRUE;
  bool largeAware = false;
  HANDLE file = CreateFileW(program.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            0, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    IMAGE_DOS_HEADER dos{};
    IMAGE_NT_HEADERS32 nt{};
    DWORD read = 0;
    // The DOS header tells where the NT headers begin. A short read or a failed seek leaves
    // largeAware false, and so yields the lower limit of 2048 MiB.
    if (ReadFile(file, &dos, sizeof dos, &read, nullptr) && read == sizeof dos &&
        SetFilePointer(file, dos.e_lfanew, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
        ReadFile(file, &nt, sizeof nt, &read, nullptr) && read == sizeof nt) {
      largeAware = (nt.FileHeader.Characteristics & IMAGE_FILE_LARGE_ADDRESS_AWARE) != 0;
    }
    CloseHandle(file);
  }
  return largeAware && wow64 ? 4096.0 : 2048.0;
}

// Samples both figures from a thread of its own, keeping the highest.
class Peaks {
 public:
  // The thread starts in the constructor's body, after the initializers of all members, so it
  // finds running_ true and both peaks 0.
  explicit Peaks(HANDLE process) : process_(process) {
    thread_ = std::thread([this] {
      while (running_) {
        // Load and store are separate steps, which is enough because only this thread writes the
        // peaks.
        privateBytes_ = std::max(privateBytes_.load(), PrivateBytes(process_));
        addressSpace_ = std::max(addressSpace_.load(), AddressSpaceCommitted(process_));
        // The peaks are the highest values sampled; a rise that comes and goes between two samples
        // is not seen.
        Sleep(2);
      }
    });
  }
  ~Peaks() { Stop(); }
  // May be called again, as the destructor does: after the first join the thread is no longer
  // joinable. Once it returns, the figures no longer change.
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
  // Refused answers do not spoil a run; an answer of neither kind, or a service silent afterwards,
  // marks both rows as not met.
  const bool clean = answers.other == 0 && answersAfter;
  const std::string name = std::string(what) + " " + std::to_string(clients) + " at once";
  const std::string target = "< " + std::to_string(static_cast<int>(limit)) + " MiB";
  for (const auto& [figure, value] :
       {std::pair<const char*, double>{"peak private", peaks.PrivateMiB()},
        std::pair<const char*, double>{"peak committed", peaks.AddressSpaceMiB()}}) {
    // One burst gives one figure, so it fills median, p10 and p90 alike. A peak of 1024 MiB
    // against a limit of 2048 gives the ratio 0.5; a peak equal to the limit is not met.
    bench::PrintRowLine(name + ": " + figure, "MiB", {value, value, value}, {limit, limit, limit},
                        value / limit, target, value < limit && clean);
  }
  std::printf("%s: %d whole, %d refused, %d neither; the service answered afterwards: %s\n",
              name.c_str(), answers.whole.load(), answers.refused.load(), answers.other.load(),
              answersAfter ? "yes" : "NO");
  std::fflush(stdout);
}

}  // namespace

// The child's side of SetAtOnce, which reads the result as the exit code: 0 when answered with a
// bare process id, 1 for any other outcome, 2 when the semaphore or event cannot be opened.
int SendLargestSetWhenReleased(const char* ready, const char* go) {
  const std::string json = SetLargestRulesJson();
  HANDLE readySemaphore = OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE, ready);
  HANDLE goEvent = OpenEventA(SYNCHRONIZE, FALSE, go);
  if (readySemaphore == nullptr || goEvent == nullptr) return 2;
  // Signalled only after the request is built, so that this work does not spread out the burst.
  ReleaseSemaphore(readySemaphore, 1, nullptr);
  WaitForSingleObject(goEvent, INFINITE);
  const client::Exchange exchange =
      client::SendCommand(protocol::kServicePipeNameW, json, kLongTimeoutMs);
  CloseHandle(readySemaphore);
  CloseHandle(goEvent);
  return exchange.answered && exchange.answer.size() == kBareProcessId ? 0 : 1;
}

namespace {

// `clients` processes setting the largest rule set, released at once once
// all of them have built their request; counted by how they ended.
void SetAtOnce(const std::wstring& program, int clients, HANDLE host, Peaks** peaks,
               Answers* answers) {
  const std::string suffix = std::to_string(GetCurrentProcessId());
  const std::string ready = "vyk_bench_ready_" + suffix;
  const std::string go = "vyk_bench_go_" + suffix;
  // Starts at 0 and is released once by each sender, so `clients` is the highest count it can
  // reach.
  HANDLE readySemaphore = CreateSemaphoreA(nullptr, 0, clients, ready.c_str());
  // Manual reset: one SetEvent releases every waiting sender, and one that comes to wait later
  // passes too.
  HANDLE goEvent = CreateEventA(nullptr, TRUE, FALSE, go.c_str());
  std::vector<std::unique_ptr<ChildProcess>> senders;
  const std::wstring line =
      L"\"" + program + L"\" " +
      std::wstring(kSendLargestSetMode, kSendLargestSetMode + std::strlen(kSendLargestSetMode)) +
      L" " + std::wstring(ready.begin(), ready.end()) + L" " + std::wstring(go.begin(), go.end());
  // The senders open the semaphore and the event by name, so both must exist before the first one
  // starts.
  for (int c = 0; c < clients; ++c) senders.push_back(std::make_unique<ChildProcess>(line));
  for (int c = 0; c < clients; ++c) {
    // One wait per sender. If a signal fails to come within ten minutes, the burst goes ahead with
    // those that are ready.
    if (WaitForSingleObject(readySemaphore, kLongTimeoutMs) != WAIT_OBJECT_0) break;
  }
  *peaks = new Peaks(host);
  // Sampling has begun just before this, so the peaks cover the burst from its start but not the
  // wait for the senders.
  SetEvent(goEvent);
  for (const auto& sender : senders) {
    DWORD code = 1;
    if (!sender->valid() ||
        WaitForSingleObject(sender->handle(), kLongTimeoutMs) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(sender->handle(), &code)) {
      // A sender that did not start, did not end in time or whose exit code cannot be read counts
      // as failed.
      code = 1;
    }
    // Only two outcomes are told apart here, so `refused` stays 0 for the sets.
    ++(code == 0 ? answers->whole : answers->other);
  }
  CloseHandle(readySemaphore);
  CloseHandle(goEvent);
}

}  // namespace

void ConcurrentLargest(const BenchServers& servers, const std::wstring& program, int clients) {
  const HANDLE host = servers.host->handle();
  const std::string setJson = SetLargestRulesJson();
  const std::string getJson = GetLargestRulesJson();
  // Stores the rules that the gets will ask for; it must come before the next request, whose
  // answer size becomes the measure of a whole answer.
  client::SendCommand(protocol::kServicePipeNameW, setJson, kLongTimeoutMs);
  const size_t wholeAnswer =
      client::SendCommand(protocol::kServicePipeNameW, getJson, kLongTimeoutMs).answer.size();
  const double limit = AddressSpaceMiB(ProgramFolder() + L"VykHost.exe");
  bench::PrintFloor("largest get " + std::to_string(clients) + " at once: peak private",
                    "the address space of the 32-bit host (2 GiB, 4 GiB large-address-aware on "
                    "64-bit Windows); each answer whole or refused, the service answering after");
  {
    Answers answers;
    Peaks peaks(host);
    SendAtOnce(clients, getJson, wholeAnswer, &answers);
    // Stopped before ServiceAnswers sends its own request, which therefore adds nothing to the
    // peaks.
    peaks.Stop();
    Report("largest get", clients, peaks, limit, answers, ServiceAnswers());
  }
  bench::PrintFloor("largest set " + std::to_string(clients) + " at once: peak private",
                    "as for the gets; a set is answered with the process id whether it was "
                    "taken or refused, so \"whole\" counts the answered ones");
  {
    // A set is answered with the process id whether it was taken or
    // refused: "whole" counts the answered ones.
    Answers answers;
    Peaks* peaks = nullptr;
    SetAtOnce(program, clients, host, &peaks, &answers);
    // SetAtOnce hands over an object made with new; from here on the unique_ptr owns it.
    std::unique_ptr<Peaks> owned(peaks != nullptr ? peaks : new Peaks(host));
    owned->Stop();
    Report("largest set", clients, *owned, limit, answers, ServiceAnswers());
  }
}
