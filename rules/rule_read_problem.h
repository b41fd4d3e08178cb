// What the JSON rule reader met and did about it: each member that failed
// its test, was cut to its field or read differently from what it says,
// with what the reader did in consequence. The reader logs the fixed message
// of a problem that has one; a sink, when given, receives every problem with
// the JSON pointer of its member.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "json/json.h"

// The class a member had to have.
enum class JsonTest : uint8_t { kU32, kU64, kI32, kString, kArray, kObject };

// The class a member had.
enum class JsonValueClass : uint8_t {
  kAbsent,
  kNull,
  kBoolean,
  kObject,
  kArray,
  kString,
  kNumber,  // of another range than the test asks for
};

JsonValueClass ClassOfJsonValue(const rapidjson::Value* value);

enum class ReadConsequence : uint8_t {
  kSetRefused,            // "Version" or "Rules": nothing is read
  kRuleEnds,              // a rule's scalar or list: the rest of the rule stays zero
  kEntrySkipped,          // the list element is not kept
  kMacBytesLeftZero,      // `value` bytes of the address, this one on, stay zero
  kPatternBytesLeftZero,  // `value` pattern bytes, this one on, stay zero
  kLowBitsKept,           // `value` is wider than the field's `bits`: it keeps `kept`
  kPatternCapped,         // a payload "Size" of `value`: 16 pattern bytes are read
  kNoAddress,             // `text` reads as no IPv4 address: 255.255.255.255
  kPathCut,               // a log path of `value` UTF-16 units: the first 263 are kept
};

constexpr size_t kNoRuleIndex = static_cast<size_t>(-1);

struct ReadProblem {
  // Where: the member's JSON pointer within the object read, such as
  // "/Rules/0/IPs/1/ipv4AddrHigh" (made only for a sink), and the same as
  // places: the rule's index in "Rules" (kNoRuleIndex for the set's own
  // members or a rule read alone), the list and the element's index in it
  // (no list for the rule's own members), the member's key (null for the
  // element itself).
  std::string pointer;
  size_t rule = kNoRuleIndex;
  const char* list = nullptr;
  size_t element = 0;
  const char* member = nullptr;

  JsonTest test = JsonTest::kU32;
  JsonValueClass found = JsonValueClass::kAbsent;
  ReadConsequence consequence = ReadConsequence::kEntrySkipped;
  const char16_t* message = nullptr;  // what the service logs (level 35), if anything
  uint64_t value = 0;
  uint64_t kept = 0;
  uint8_t bits = 0;
  const char* text = nullptr;  // valid during the report only
};

class ReadProblemSink {
 public:
  virtual void OnReadProblem(const ReadProblem& problem) = 0;

 protected:
  ~ReadProblemSink() = default;
};
