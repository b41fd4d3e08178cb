// The service behind its real pipe, against a raw Win32 message-mode pipe in
// the same run: small round trips, the pipe manager's overhead, concurrent
// clients, the largest rule set set and read back, and the host's memory.
// The servers are processes of their own (bench_servers.h); the service is
// VykHost.exe with the stand-in libraries beside this program.
//
//   pipe_bench [repetitions]
//   pipe_bench --raw-echo NAME | --manager-echo NAME   (the servers)
//   pipe_bench --trips NAME|service|service-unchecked COUNT [CLIENTS]
//       (round trips to a running server, timed: for counting the calls into
//       Wine's server; service-unchecked skips the client's check of the host)
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/common/bench_stats.h"
#include "bench/pipe/bench_servers.h"
#include "bench/pipe/concurrent_largest.h"
#include "bench/pipe/host_memory.h"
#include "bench/pipe/manager_echo.h"
#include "bench/pipe/raw_pipe.h"
#include "bench/pipe/service_requests.h"
#include "json/json.h"
#include "tests/support/process_handles.h"
#include "tools/clientlib/pipe_client.h"
#include "tools/clientlib/request_builder.h"

namespace {

// Differs from raw_pipe::kSizedReplyCode, so the raw server sends these messages back unchanged
// instead of reading a reply length from them.
constexpr uint32_t kServiceCode = 65537;
// One sample times this many trips in a row, and PerRoundTrip divides by the same constant.
constexpr int kRoundTripsPerSample = 10;
constexpr uint32_t kLongTimeoutMs = 300000;

// Widens each char by itself, with no code page, which is exact for ASCII text.
std::wstring Wide(const char* text) { return std::wstring(text, text + std::strlen(text)); }

// The raw pipe's payloads get this length, so that both sides of a comparison carry requests of
// the same size.
size_t MessageSize(const std::string& json) { return protocol::kRequestIdSize + json.size() + 1; }

// The answer's length; a request that is not answered is reported.
size_t Ask(const std::string& json, uint32_t timeoutMs = 20000) {
  // A failed request does not stop the run: its time still counts in the sample, so a line on
  // stderr means that the figures include a failure.
  const client::Exchange exchange =
      client::SendCommand(protocol::kServicePipeNameW, json, timeoutMs);
  if (!exchange.answered)
    std::fprintf(stderr, "pipe_bench: no answer: %s\n", exchange.error.c_str());
  return exchange.answer.size();
}

// As Ask, the client not checking which process serves the pipe.
void AskUnchecked(const std::string& json) {
  if (!client::SendCommand(protocol::kServicePipeNameW, json, 20000,
                           client::ServerCheck::kAnyServer)
           .answered) {
    std::fprintf(stderr, "pipe_bench: no answer\n");
  }
}

void Echo(const std::wstring& name, const std::string& payload) {
  // Exchange returns the reply's payload bytes, so 0 is an empty reply and only a negative value
  // is a failure.
  if (raw_pipe::Exchange(name, kServiceCode, payload) < 0)
    std::fprintf(stderr, "pipe_bench: echo failed\n");
}

template <class Work>
auto Batch(Work work) {
  // The work is copied into the returned callable, but what it captured by reference is not: the
  // callers' payloads and servers must outlive the timing.
  return [work] {
    for (int i = 0; i < kRoundTripsPerSample; ++i) work();
  };
}

// The medians and spreads of both sides, per round trip in milliseconds.
std::pair<bench::Spread, bench::Spread> PerRoundTrip(const bench::PairSamples& samples) {
  // From microseconds per batch to milliseconds per trip: a batch of ten that took 2500 us becomes
  // 0.25 ms.
  const double scale = 1e-3 / kRoundTripsPerSample;
  return {bench::Summarize(samples.service) * scale, bench::Summarize(samples.floor) * scale};
}

void PrintPerRoundTrip(const char* workload, const bench::PairSamples& samples, double target) {
  const auto [service, floor] = PerRoundTrip(samples);
  bench::PrintRow(workload, "ms/trip", service, floor, bench::AtMost(target));
}

void SmallRoundTrips(const BenchServers& servers, int repetitions) {
  const std::string echoPayload(MessageSize(kGetSvcPidJson), 'e');
  const auto service =
      bench::TimePair(repetitions, 2, bench::Timing::kWall, Batch([] { Ask(kGetSvcPidJson); }),
                      Batch([&] { Echo(servers.rawName, echoPayload); }));
  bench::PrintFloor("small command round trip",
                    "a raw message-mode pipe echoing a message of the same size, its client "
                    "connecting for each as the client library does (one event, a write, a "
                    "read) but checking no host");
  PrintPerRoundTrip("small command round trip", service, 1.10);
  // The same without the client's check of the host (two calls into the
  // kernel, under Wine into its server, and the waits they shift): what the
  // check costs, for the reader of the row above; no target.
  const auto unchecked = bench::TimePair(repetitions, 2, bench::Timing::kWall,
                                         Batch([] { AskUnchecked(kGetSvcPidJson); }),
                                         Batch([&] { Echo(servers.rawName, echoPayload); }));
  bench::PrintFloor("round trip, host not checked", "as for the small command round trip");
  const auto [uncheckedService, uncheckedFloor] = PerRoundTrip(unchecked);
  // With no target to judge by, the ratio of the medians is worked out here and plain texts fill
  // the last columns.
  bench::PrintRowText("round trip, host not checked", "ms/trip", uncheckedService, uncheckedFloor,
                      uncheckedService.median / uncheckedFloor.median, "(none)", "-");
  // Both sides echo the same payload here. The manager's echo takes the place of the service, so
  // the ratio holds none of the service's own work.
  const auto manager = bench::TimePair(repetitions, 2, bench::Timing::kWall,
                                       Batch([&] { Echo(servers.managerName, echoPayload); }),
                                       Batch([&] { Echo(servers.rawName, echoPayload); }));
  bench::PrintFloor("pipe manager overhead (echo)",
                    "the raw pipe echo; service: the stand-in pipe manager echoing");
  PrintPerRoundTrip("pipe manager overhead (echo)", manager, 1.05);
}

// `clients` threads sending `perClient` requests each, all released at once.
template <class Work>
auto Clients(int clients, int perClient, Work work) {
  // Each call makes its own flag and threads, so the callable can be run again for every
  // repetition. The threads hold these by reference, which is valid because all of them are joined
  // before the call returns.
  return [=] {
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
      // One copy of the work is shared by all threads and called from several at once, so it may
      // only read what it captures or must use atomics, as the counter in Memory does.
      threads.emplace_back([&] {
        while (!go) std::this_thread::yield();
        for (int i = 0; i < perClient; ++i) work();
      });
    }
    // Set only once the last thread exists. Without it the first clients could be finished before
    // the others had started, and the requests would hardly overlap.
    go = true;
    for (std::thread& thread : threads) thread.join();
  };
}

std::vector<double> AnswersPerSecond(const std::vector<double>& microseconds, int answers) {
  std::vector<double> rates;
  // 64 answers in 16000 us, for example, are 4000 answers per second.
  for (double us : microseconds) rates.push_back(answers / (us * 1e-6));
  return rates;
}

void ConcurrentClients(const BenchServers& servers, int repetitions, int clients) {
  const int perClient = 8;
  const std::string echoPayload(MessageSize(kGetSvcPidJson), 'e');
  const auto samples =
      bench::TimePair(repetitions, 1, bench::Timing::kWall,
                      Clients(clients, perClient, [] { Ask(kGetSvcPidJson); }),
                      Clients(clients, perClient, [&] { Echo(servers.rawName, echoPayload); }));
  const int answers = clients * perClient;
  bench::PrintFloor("concurrent clients: " + std::to_string(clients),
                    "as many clients of the raw pipe echo at once");
  // A higher rate is better, so the target is a lower bound, where the rows of times have an upper
  // one.
  bench::PrintRow("concurrent clients: " + std::to_string(clients), "answers/s",
                  bench::Summarize(AnswersPerSecond(samples.service, answers)),
                  bench::Summarize(AnswersPerSecond(samples.floor, answers)), bench::AtLeast(0.90));
}

// The bytes of the frames that carry a response text of `total` bytes.
uint32_t FramedBytes(size_t total) {
  // Division rounding up: 65468 bytes count as one frame, 65469 as two, and 0 as none. Each frame
  // then adds its id and header to the total.
  const size_t frames = (total + 65467) / 65468;
  return static_cast<uint32_t>(total +
                               frames * (protocol::kRequestIdSize + protocol::kFrameHeaderSize));
}

void LargestRuleSet(const BenchServers& servers, int repetitions, size_t* responseSize) {
  const std::string setJson = SetLargestRulesJson();
  const std::string getJson = GetLargestRulesJson();
  // This first set is outside the timing. It puts the rules in place that the get below reads
  // back; an answer of exactly 10 bytes counts as accepted.
  if (Ask(setJson, kLongTimeoutMs) != 10) std::fprintf(stderr, "pipe_bench: set not accepted\n");
  const client::Exchange got =
      client::SendCommand(protocol::kServicePipeNameW, getJson, kLongTimeoutMs);
  *responseSize = got.answer.size();
  rapidjson::Document response;
  // The JSON text starts after the first 10 bytes. An answer without any text becomes an empty
  // object, so that the writer below still has a document to write.
  response.Parse(got.answer.size() > 10 ? got.answer.c_str() + 10 : "{}");
  // The raw server learns from each request how many bytes to send back, so it returns what the
  // service's frames would carry: a 10-byte answer for the set, the whole rule set for the get.
  const std::string setRequest = raw_pipe::SizedRequest(FramedBytes(10), MessageSize(setJson));
  const std::string getRequest =
      raw_pipe::SizedRequest(FramedBytes(got.answer.size()), MessageSize(getJson));
  std::printf("largest set: request %zu bytes, response %zu bytes\n", setJson.size(),
              got.answer.size());

  const auto samples = bench::TimePair(
      repetitions, 1, bench::Timing::kWall,
      [&] {
        Ask(setJson, kLongTimeoutMs);
        Ask(getJson, kLongTimeoutMs);
      },
      [&] {
        raw_pipe::Exchange(servers.rawName, raw_pipe::kSizedReplyCode, setRequest);
        raw_pipe::Exchange(servers.rawName, raw_pipe::kSizedReplyCode, getRequest);
        // On top of the transfers the floor does the bare JSON work on the same texts. The request
        // is parsed anew each time; the answer was parsed once before the timing and is only
        // written here.
        rapidjson::Document parsed;
        parsed.Parse(setJson.c_str(), setJson.size());
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        response.Accept(writer);
        // Marks both results as used, so that the optimizer cannot drop the parse and the write.
        bench::KeepAlive(parsed);
        bench::KeepAlive(buffer);
      });
  bench::PrintFloor("largest rule set over the pipe",
                    "raw pipe transfer of the same bytes both ways, a bare DOM parse of the "
                    "request and a bare Writer of the answer; service: the host with the "
                    "stand-in driver library");
  bench::PrintTimedRow("largest rule set over the pipe", samples, bench::AtMost(1.15));
}

constexpr double kMiB = 1024.0 * 1024.0;

void Memory(const BenchServers& servers, int repetitions, size_t responseSize) {
  const std::string getJson = GetLargestRulesJson();
  std::printf("host memory read as its %s bytes, sampled every millisecond\n",
              PrivateBytesSource(servers.host->handle()));
  std::vector<double> peaks;
  for (int i = 0; i < repetitions; ++i) {
    const uint64_t before = PrivateBytes(servers.host->handle());
    PeakSampler sampler(servers.host->handle());
    Ask(getJson, kLongTimeoutMs);
    peaks.push_back(static_cast<double>(sampler.Stop() - before) / kMiB);
  }
  const double floor = (13452304.0 + 2.0 * static_cast<double>(responseSize)) / kMiB;
  bench::PrintFloor("memory: peak serving largest get",
                    "the read buffer and twice the answer; the rise of the host's memory");
  bench::PrintFloor("memory: growth after 10000 mixed", "1 MiB");
  bench::PrintFloor("handles: growth after 10000 mixed",
                    "8 handles: what Wine may still hold a moment after a burst");
  const bench::Spread peak = bench::Summarize(peaks);
  bench::PrintRowLine("memory: peak serving largest get", "MiB", peak, {floor, floor, floor},
                      peak.median / floor, "<= floor+16", peak.median <= floor + 16);

  const std::vector<std::string> mixed = MixedRequests();
  auto serve = [&](int count) {
    std::atomic<int> next{0};
    Clients(8, 1, [&] {
      for (int i = next++; i < count; i = next++) Ask(mixed[static_cast<size_t>(i) % mixed.size()]);
    })();
  };
  serve(1000);
  const DWORD hostId = GetProcessId(servers.host->handle());
  const uint64_t before = PrivateBytes(servers.host->handle());
  const size_t handlesBefore = test_support::ProcessHandleCount(hostId);
  serve(10000);
  const double growth =
      (static_cast<double>(PrivateBytes(servers.host->handle())) - static_cast<double>(before)) /
      kMiB;
  bench::PrintRowLine("memory: growth after 10000 mixed", "MiB", {growth, growth, growth},
                      {1, 1, 1}, growth, "<= 1 MiB", growth <= 1);
  // Read once the pool's spare workers have ended, as the attack tests read
  // them: a thread's own handles go with it.
  Sleep(12000);
  const size_t handlesAfter = test_support::ProcessHandleCount(hostId);
  const double handleGrowth =
      static_cast<double>(handlesAfter) - static_cast<double>(handlesBefore);
  std::printf("host handles before the 10000 mixed requests %zu, after %zu\n", handlesBefore,
              handlesAfter);
  bench::PrintRowLine("handles: growth after 10000 mixed", "handles",
                      {handleGrowth, handleGrowth, handleGrowth}, {8, 8, 8}, handleGrowth / 8,
                      "<= 8", handleGrowth <= 8);
}

// `clients` clients asking `count` times each, and the time per round trip.
int Trips(const std::string& target, int count, int clients) {
  const std::string echoPayload(MessageSize(kGetSvcPidJson), 'e');
  const auto start = bench::Clock::now();
  Clients(clients, count, [&] {
    // Any target other than these two words is taken as the name of a pipe whose server echoes.
    if (target == "service") {
      Ask(kGetSvcPidJson);
    } else if (target == "service-unchecked") {
      AskUnchecked(kGetSvcPidJson);
    } else {
      Echo(Wide(target.c_str()), echoPayload);
    }
  })();
  // The time per trip is what one client sees, the rate is that of all together: 8 clients with
  // 100 trips each in 50000 us give 500 us per trip and 16000 answers/s.
  const double us = bench::MicrosecondsSince(start);
  std::printf("%.1f us per round trip, %.0f answers/s\n", us / count,
              clients * count / (us * 1e-6));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Neither server call returns, so both modes end here without a return statement.
  if (argc == 3 && std::strcmp(argv[1], "--raw-echo") == 0) raw_pipe::Serve(Wide(argv[2]));
  if (argc == 3 && std::strcmp(argv[1], "--manager-echo") == 0) ServeManagerEcho(Wide(argv[2]));
  if (argc == 4 && std::strcmp(argv[1], kSendLargestSetMode) == 0) {
    // This mode leaves main before the common load further down, so it loads the library itself
    // before building its request.
    LoadLibraryW((ProgramFolder() + L"VykBase.dll").c_str());
    return SendLargestSetWhenReleased(argv[2], argv[3]);
  }
  // Text that is not a number reads as 0 and is raised to 1, which also keeps the division by the
  // count in Trips valid.
  if (argc >= 4 && std::strcmp(argv[1], "--trips") == 0) {
    const int clients = argc >= 5 ? std::atoi(argv[4]) : 1;
    return Trips(argv[2], std::max(1, std::atoi(argv[3])), std::max(1, clients));
  }
  const int repetitions = bench::Repetitions(argc, argv, 15);
  // The rule JSON is written with the base library's text converter.
  LoadLibraryW((ProgramFolder() + L"VykBase.dll").c_str());

  wchar_t program[MAX_PATH];
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  BenchServers servers;
  std::fprintf(stderr, "pipe_bench: starting the servers\n");
  if (!servers.Start(program)) return 1;
  std::printf(
      "%d repetitions, wall clock, servers in processes of their own; the simulated "
      "driver keeps its state in memory (no state file written)\n",
      repetitions);
  // Brings the heading out before the long runs, even when the output goes to a file or a pipe and
  // is buffered.
  std::fflush(stdout);
  SmallRoundTrips(servers, repetitions);
  ConcurrentClients(servers, repetitions, 8);
  ConcurrentClients(servers, repetitions, 32);
  size_t responseSize = 0;
  // A third of the repetitions, but at least three: the default 15 gives 5, and 6 gives 3. The
  // response size it stores is needed for the floor in Memory.
  LargestRuleSet(servers, std::max(3, repetitions / 3), &responseSize);
  Memory(servers, 3, responseSize);
  ConcurrentLargest(servers, program, 32);
  servers.Stop();
  return 0;
}
