/*
 * Decides whether a system object about to be created is to be reported as failed, by counting
 * creations per kind against a plan read from the environment. The first call parses the plan,
 * which then stays fixed; later calls change only the atomic counters, so threads may ask at once.
 * A kind without a range is neither counted nor failed.
 */
#include "standins/vykbase/system_object_faults.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cwchar>
#include <string>

#include "standins/vykbase/host_files.h"

namespace {

constexpr int kKinds = 4;
// In the order of SystemObject, whose values index the ranges and counters.
constexpr const char16_t* kKindNames[kKinds] = {u"event", u"pipe", u"thread", u"port"};

struct FailingRange {
  uint64_t first = 0;  // 0: none fails
  uint64_t last = 0;
};

struct Plan {
  FailingRange ranges[kKinds];
  std::atomic<uint64_t> created[kKinds] = {};
};

uint64_t ReadNumber(const std::u16string& text, size_t* at) {
  uint64_t value = 0;
  while (*at < text.size() && text[*at] >= u'0' && text[*at] <= u'9') {
    value = value * 10 + static_cast<uint64_t>(text[*at] - u'0');
    ++*at;
  }
  return value;
}

void ReadPlan(const std::u16string& text, Plan* plan) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t equals = text.find(u'=', at);
    if (equals == std::u16string::npos) return;
    const std::u16string name = text.substr(at, equals - at);
    at = equals + 1;
    FailingRange range;
    range.first = ReadNumber(text, &at);
    range.last = range.first;
    if (at < text.size() && text[at] == u'-') {
      ++at;
      // "pipe=2-4" fails creations 2 to 4; "pipe=2-" leaves no digits to read, so the range runs
      // to UINT64_MAX.
      range.last = at < text.size() && text[at] != u',' ? ReadNumber(text, &at) : UINT64_MAX;
    }
    for (int kind = 0; kind < kKinds; ++kind) {
      if (name == kKindNames[kind]) plan->ranges[kind] = range;
    }
    const size_t comma = text.find(u',', at);
    if (comma == std::u16string::npos) return;
    at = comma + 1;
  }
}

Plan& ThePlan() {
  static Plan* plan = [] {
    auto* made = new Plan;  // lives as long as the library
    ReadPlan(EnvironmentText("VYK_FAIL_SYSTEM_OBJECTS"), made);
    return made;
  }();
  return *plan;
}

}  // namespace

bool SystemObjectFails(SystemObject kind) {
  Plan& plan = ThePlan();
  const int index = static_cast<int>(kind);
  const FailingRange& range = plan.ranges[index];
  if (range.first == 0) return false;
  // The increment hands each concurrent caller a number of its own, so no creation in the range is
  // skipped or counted twice.
  const uint64_t number = ++plan.created[index];
  if (number < range.first || number > range.last) return false;
  SetLastError(ERROR_NO_SYSTEM_RESOURCES);
  return true;
}
