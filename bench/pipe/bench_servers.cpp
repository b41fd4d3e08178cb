/*
 * Starts the benchmark's three servers as child processes, the raw echo, the manager echo and the
 * service's host, and polls each over its pipe until it answers. Start gives up at the first
 * failure and leaves the children already made in their members, where Stop or the destructors end
 * them.
 */
#include "bench/pipe/bench_servers.h"

#include <cstdio>

#include "bench/pipe/raw_pipe.h"
#include "bench/pipe/service_requests.h"
#include "tools/clientlib/pipe_client.h"

namespace {

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

bool WaitForEcho(const std::wstring& name) {
  // Up to 200 tries with 50 ms between them, so at least 10 seconds pass before giving up.
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (raw_pipe::Exchange(name, 1, "ping") == 4) return true;
    Sleep(50);
  }
  return false;
}

bool WaitForService() {
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (client::SendCommand(protocol::kServicePipeNameW, kGetSvcPidJson, 2000).answered) return true;
    Sleep(50);
  }
  return false;
}

}  // namespace

bool BenchServers::Start(const std::wstring& program) {
  // The process id keeps the echo pipe names of two benchmark runs apart.
  const std::wstring suffix = std::to_wstring(GetCurrentProcessId());
  rawName = L"vyk_bench_raw_" + suffix;
  managerName = L"vyk_bench_manager_" + suffix;
  const std::wstring folder = ProgramFolder();
  raw = std::make_unique<ChildProcess>(Quoted(program) + L" --raw-echo " + rawName);
  manager = std::make_unique<ChildProcess>(Quoted(program) + L" --manager-echo " + managerName);
  const std::wstring work = folder + L"bench_host";
  CreateDirectoryW(work.c_str(), nullptr);
  // The simulated driver keeps its state in memory: rewriting its file after
  // every change is the stand-in's cost, not the service's.
  host = std::make_unique<ChildProcess>(Quoted(folder + L"VykHost.exe") + L" --run-seconds 100000" +
                                        L" --memory-state" +
                                        L" --state-dir " + Quoted(work) + L" --config-dir " +
                                        Quoted(work) + L" --log-file " + Quoted(work + L"\\log.txt"));
  if (!raw->valid() || !manager->valid() || !host->valid()) {
    std::fprintf(stderr, "pipe_bench: cannot start the servers\n");
    return false;
  }
  if (!WaitForEcho(rawName) || !WaitForEcho(managerName)) {
    std::fprintf(stderr, "pipe_bench: the echo servers do not answer\n");
    return false;
  }
  if (!WaitForService()) {
    std::fprintf(stderr, "pipe_bench: the service does not answer (is another host running?)\n");
    return false;
  }
  return true;
}

void BenchServers::Stop() {
  // The host is asked to end and given 20 seconds; the echo servers have no stop event here and
  // are terminated by their destructors.
  if (host) host->StopHost(20000);
  host.reset();
  raw.reset();
  manager.reset();
}
