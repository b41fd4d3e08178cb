/*
 * Times set and read-back requests over a grid of rule set sizes and fits a straight line to each
 * direction. PrintRuleScaling builds the texts and runs them through the caller's `request`,
 * MedianMicroseconds times them, and Fit turns the collected points into a cost per byte and a
 * fixed cost. Each read-back relies on the set just before it, which left the rules it fetches.
 */
#include "bench/rules/rule_scaling.h"

#include <cstdio>
#include <vector>

#include "bench/common/bench_stats.h"
#include "tests/rules_support/largest_rules.h"

namespace bench {

namespace {

struct Point {
  double bytes;
  double microseconds;
};

// The least-squares line through the points: microseconds per byte and at
// no bytes, and how much of the spread it explains (r squared).
struct Line {
  double perByte = 0;
  double fixed = 0;
  double explained = 0;
};

// Works from running sums. For (1,3), (2,5), (3,7): varianceX = 3*14 - 6*6 = 6, the covariance is
// 3*34 - 6*15 = 12, so perByte = 2, fixed = (15 - 2*6) / 3 = 1, and explained = 144 / (6*24) = 1.
// The variances lack a division by n squared, which cancels out in the ratios.
Line Fit(const std::vector<Point>& points) {
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
  for (const Point& p : points) {
    n += 1;
    sx += p.bytes;
    sy += p.microseconds;
    sxx += p.bytes * p.bytes;
    sxy += p.bytes * p.microseconds;
    syy += p.microseconds * p.microseconds;
  }
  Line line;
  const double varianceX = n * sxx - sx * sx;
  const double varianceY = n * syy - sy * sy;
  // No points, one point or equal sizes give no slope; the line stays all zero instead of dividing
  // by zero.
  if (varianceX <= 0) return line;
  line.perByte = (n * sxy - sx * sy) / varianceX;
  line.fixed = (sy - line.perByte * sx) / n;
  const double covariance = n * sxy - sx * sy;
  if (varianceY > 0) line.explained = covariance * covariance / (varianceX * varianceY);
  return line;
}

std::string Envelope(const std::string& call) {
  return R"({"root":{"NetFilterCtrl":{"Version":2,"Call":)" + call + "}}}";
}

// Calls `work` once more than `repetitions`; the first call is not sampled.
double MedianMicroseconds(int repetitions, const std::function<void()>& work) {
  std::vector<double> samples;
  work();  // warm
  for (int i = 0; i < repetitions; ++i) samples.push_back(TimeOnce(Timing::kThread, work));
  return Summarize(samples).median;
}

void PrintFit(const char* direction, const std::vector<Point>& points) {
  const Line line = Fit(points);
  // Microseconds per byte times 1000 are printed as nanoseconds per byte; the fixed part stays in
  // microseconds.
  std::printf("FIT\t%s\t%.3f\t%.1f\t%.4f\n", direction, line.perByte * 1e3, line.fixed,
              line.explained);
}

}  // namespace

void PrintRuleScaling(int repetitions, const std::function<size_t(const std::string&)>& request) {
  const std::string getText = Envelope(R"({"Method":"GetFilterRulesEx","ModuleID":"fw.module"})");
  std::vector<Point> in, out;
  for (size_t rules : {1, 8, 32, 128}) {
    for (size_t entries : {0, 16, 128}) {
      const std::string json = RuleSetJson(MakeSampleRuleSet(rules, entries));
      // Dropping the rule set's opening brace lets its members carry on the "Call" object begun
      // here, and its closing brace ends that object.
      const std::string setText =
          Envelope(R"({"Method":"SetFilterRulesEx","ModuleID":"fw.module",)" + json.substr(1));
      const double setMicroseconds = MedianMicroseconds(repetitions, [&] { request(setText); });
      // An untimed run, only to learn the answer's size.
      const size_t answer = request(getText);
      const double getMicroseconds = MedianMicroseconds(repetitions, [&] { request(getText); });
      in.push_back({static_cast<double>(setText.size()), setMicroseconds});
      out.push_back({static_cast<double>(answer), getMicroseconds});
      std::printf("SCALE\t%zu\t%zu\t%zu\t%.3f\t%.2f\t%zu\t%.3f\t%.2f\n", rules, entries,
                  setText.size(), setMicroseconds * 1e-3, setMicroseconds * 1e3 / setText.size(),
                  answer, getMicroseconds * 1e-3, getMicroseconds * 1e3 / answer);
    }
  }
  PrintFit("in", in);
  PrintFit("out", out);
  std::fflush(stdout);
}

}  // namespace bench
