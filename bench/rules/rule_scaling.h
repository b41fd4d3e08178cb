// How the in-process rule rows grow with the work: the set and read-back
// requests of 1, 8, 32 and 128 rules with 0, 16 and 128 entries in every
// list, with the request and answer sizes, the time per byte, and a line
// fitted to time against bytes. Printed as SCALE and FIT lines, which
// scripts/bench.sh gathers into a table of its own.
#pragma once

#include <functional>
#include <string>

namespace bench {

// `request(text)` runs one request in process and returns the answer's size.
void PrintRuleScaling(int repetitions, const std::function<size_t(const std::string&)>& request);

}  // namespace bench
