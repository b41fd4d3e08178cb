/*
 * Turns one structured problem of the rule reader into a phrase that says what is wrong and what
 * the service does about it. ReadProblemWords first handles the values that were read but did not
 * fit, where the phrase quotes the value or the limit. All other consequences go to FailedWords,
 * which joins the consequence to the description of the failed type test from ClassWords. Nothing
 * is kept between calls.
 */
#include "tools/client/read_problem_words.h"

#include <cstdint>

namespace toolkit {

namespace {

bool Missing(const ReadProblem& problem) {
  return problem.found == JsonValueClass::kAbsent || problem.found == JsonValueClass::kNull;
}

// What the member is instead of what the reader needs.
std::string ClassWords(const ReadProblem& problem) {
  // For strings and arrays one phrase covers both an absent member and one of the wrong type. The
  // integer tests tell the two apart, so a null is not called a bad number.
  switch (problem.test) {
    case JsonTest::kString:
      return "missing or not a string";
    case JsonTest::kArray:
      return "missing or not an array";
    case JsonTest::kObject:
      return "not an object";
    case JsonTest::kU32:
      return Missing(problem) ? "missing or null" : "not an unsigned 32-bit integer";
    case JsonTest::kU64:
      return Missing(problem) ? "missing or null" : "not an unsigned 64-bit integer";
    case JsonTest::kI32:
      return Missing(problem) ? "missing or null" : "not a signed 32-bit integer";
  }
  return "unreadable";
}

std::string FailedWords(const ReadProblem& problem) {
  switch (problem.consequence) {
    case ReadConsequence::kSetRefused:
      // An unsigned 64-bit test gets one phrase for both cases here, so an absent member reads
      // "missing or not an unsigned integer; the service refuses the set".
      return (problem.test == JsonTest::kU64 ? std::string("missing or not an unsigned integer")
                                             : ClassWords(problem)) +
             "; the service refuses the set";
    case ReadConsequence::kRuleEnds:
      // A failed array test costs the lists that follow, while the other tests that end a rule
      // cost its remaining members, so the two need different words.
      if (problem.test == JsonTest::kArray) {
        return ClassWords(problem) + "; the lists after it are not read";
      }
      return ClassWords(problem) +
             (problem.test == JsonTest::kObject ? "; the service reads a rule of zeros" : "") +
             "; the rest of the rule is not read (left zero)";
    case ReadConsequence::kEntrySkipped:
      return ClassWords(problem) + "; the service skips this entry";
    case ReadConsequence::kMacBytesLeftZero:
      // Here value serves as a count: above 1 the wording includes the following bytes, otherwise
      // it names this byte alone.
      return ClassWords(problem) + (problem.value > 1
                                        ? "; this byte and the ones after it are left zero"
                                        : "; this byte is left zero");
    case ReadConsequence::kPatternBytesLeftZero:
      return ClassWords(problem) + "; this pattern byte and the ones after it are left zero";
    default:
      return ClassWords(problem);
  }
}

}  // namespace

std::string ReadProblemWords(const ReadProblem& problem) {
  const std::string bits = std::to_string(problem.bits);
  switch (problem.consequence) {
    case ReadConsequence::kLowBitsKept:
      // The cast to a signed type lets a negative value print with its minus sign. The stored
      // result is not quoted in this branch.
      if (problem.test == JsonTest::kI32) {
        return std::to_string(static_cast<int64_t>(problem.value)) + " does not fit " + bits +
               " signed bits; the service keeps only the low bits";
      }
      // For example, 70000 in a 16-bit field gives "70000 does not fit 16 bits; the service stores
      // 4464", as 70000 - 65536 = 4464. The kept value comes from the reader and is not worked out
      // here.
      return std::to_string(problem.value) + " does not fit " + bits +
             " bits; the service stores " + std::to_string(problem.kept);
    case ReadConsequence::kPatternCapped:
      return std::to_string(problem.value) + " is above 16; the service reads 16 pattern bytes";
    case ReadConsequence::kNoAddress:
      // A null text becomes empty quotes, since a std::string must not be built from a null
      // pointer.
      return "\"" + std::string(problem.text != nullptr ? problem.text : "") +
             "\" is no IPv4 address; the service takes it as 255.255.255.255";
    case ReadConsequence::kPathCut:
      return "longer than 263 characters; the service keeps the first 263";
    default:
      return FailedWords(problem);
  }
}

}  // namespace toolkit
