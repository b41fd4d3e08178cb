// Samples, their median and spread, and the rows a benchmark prints.
//
// Every program prints, besides its own notes, one line per workload:
//   ROW<TAB>workload<TAB>unit<TAB>service median<TAB>p10<TAB>p90<TAB>
//       floor median<TAB>p10<TAB>p90<TAB>ratio<TAB>target<TAB>met
// which scripts/bench.sh gathers into its table. A row states a figure; it
// never fails the program.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace bench {

struct Spread {
  double median = 0;
  double p10 = 0;
  double p90 = 0;
};

// Nearest-rank percentiles of the samples.
inline Spread Summarize(std::vector<double> samples) {
  Spread spread;
  if (samples.empty()) return spread;
  std::sort(samples.begin(), samples.end());
  auto at = [&](double fraction) {
    const size_t index =
        static_cast<size_t>(fraction * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(index, samples.size() - 1)];
  };
  spread.median = at(0.5);
  spread.p10 = at(0.1);
  spread.p90 = at(0.9);
  return spread;
}

inline Spread operator*(const Spread& spread, double factor) {
  return {spread.median * factor, spread.p10 * factor, spread.p90 * factor};
}

using Clock = std::chrono::steady_clock;

inline double MicrosecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Microseconds of processor time of the calling thread, where the system
// tells it finely; the wall clock elsewhere. Work confined to one thread is
// timed by it, so that other load on the machine barely shows.
inline double ThreadMicroseconds() {
#if defined(CLOCK_THREAD_CPUTIME_ID) && !defined(_WIN32)
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) * 1e-3;
#else
  return std::chrono::duration<double, std::micro>(Clock::now().time_since_epoch()).count();
#endif
}

enum class Timing { kWall, kThread };

template <class Work>
double TimeOnce(Timing timing, Work& work) {
  if (timing == Timing::kThread) {
    const double start = ThreadMicroseconds();
    work();
    return ThreadMicroseconds() - start;
  }
  const Clock::time_point start = Clock::now();
  work();
  return MicrosecondsSince(start);
}

struct PairSamples {
  std::vector<double> service;
  std::vector<double> floor;
};

// Runs each of the two `warmup` times unmeasured, then both `repetitions`
// times taking turns, so that a change of the machine's load meets both
// alike. Microseconds of each measured run.
template <class ServiceWork, class FloorWork>
PairSamples TimePair(int repetitions, int warmup, Timing timing, ServiceWork&& service,
                     FloorWork&& floor) {
  for (int i = 0; i < warmup; ++i) {
    service();
    floor();
  }
  PairSamples samples;
  for (int i = 0; i < repetitions; ++i) {
    samples.service.push_back(TimeOnce(timing, service));
    samples.floor.push_back(TimeOnce(timing, floor));
  }
  return samples;
}

// The repetition count: the first argument, else `fallback`; at least 1.
inline int Repetitions(int argc, char** argv, int fallback) {
  const int value = argc > 1 ? std::atoi(argv[1]) : fallback;
  return value > 0 ? value : 1;
}

// A target on the ratio service / floor: at most or at least `limit`.
struct Target {
  enum class Kind { kAtMost, kAtLeast } kind;
  double limit;

  std::string Text() const {
    char text[32];
    std::snprintf(text, sizeof text, "%s %.2f", kind == Kind::kAtMost ? "<=" : ">=", limit);
    return text;
  }
  bool Met(double ratio) const { return kind == Kind::kAtMost ? ratio <= limit : ratio >= limit; }
};

inline Target AtMost(double limit) { return {Target::Kind::kAtMost, limit}; }
inline Target AtLeast(double limit) { return {Target::Kind::kAtLeast, limit}; }

inline void PrintRowText(const std::string& workload, const std::string& unit,
                         const Spread& service, const Spread& floor, double ratio,
                         const std::string& target, const char* met) {
  std::printf("ROW\t%s\t%s\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t%s\t%s\n", workload.c_str(),
              unit.c_str(), service.median, service.p10, service.p90, floor.median, floor.p10,
              floor.p90, ratio, target.c_str(), met);
  std::fflush(stdout);
}

inline void PrintRowLine(const std::string& workload, const std::string& unit,
                         const Spread& service, const Spread& floor, double ratio,
                         const std::string& target, bool met) {
  PrintRowText(workload, unit, service, floor, ratio, target, met ? "yes" : "NO");
}

// What a row's floor holds, for the legend under the table.
inline void PrintFloor(const std::string& workload, const std::string& contents) {
  std::printf("FLOOR\t%s\t%s\n", workload.c_str(), contents.c_str());
}

// The row of a ratio of medians.
inline double PrintRow(const std::string& workload, const std::string& unit, const Spread& service,
                       const Spread& floor, const Target& target) {
  const double ratio = floor.median > 0 ? service.median / floor.median : 0;
  PrintRowLine(workload, unit, service, floor, ratio, target.Text(), target.Met(ratio));
  return ratio;
}

// The row of two timed workloads, in milliseconds.
inline double PrintTimedRow(const std::string& workload, const PairSamples& samples,
                            const Target& target) {
  return PrintRow(workload, "ms", Summarize(samples.service) * 1e-3,
                  Summarize(samples.floor) * 1e-3, target);
}

// Keeps the compiler from dropping a computed value.
template <class T>
inline void KeepAlive(const T& value) {
  asm volatile("" : : "g"(&value) : "memory");
}

}  // namespace bench
