// The state file's storage: whole-file reads and atomic replacement (a
// temporary file beside it, then a rename over the old one), so that a crash
// mid-write leaves the previous state in place.
#pragma once

#include <string>

#include "standins/nfdrvctrlio/driver_state.h"

namespace simdriver {

constexpr char16_t kStateFileName[] = u"VykNfDrvCtrlIO.state";

enum class ReadOutcome { kRead, kMissing, kFailed };

ReadOutcome ReadWholeFile(const std::u16string& path, Bytes* bytes);
// False when the file could not be written; the old one then stays.
bool ReplaceFileAtomically(const std::u16string& path, const Bytes& bytes);

// For tests: the steps of writing a state file, where the next write is
// made to fail (as a full disk or a failing device would) or where the
// process ends at once, without any clean-up (as a crash or a power cut
// would).
enum class StateWriteStep {
  kNone,
  kCreate,      // the temporary file cannot be made
  kWrite,       // writing fails: nothing written
  kShortWrite,  // writing stops half way and says so
  kFlush,       // flushing to the disk fails
  kReplace,     // the temporary file cannot replace the old one
  kReplaced,    // (only where the process ends) after the replace
};
enum class StateWriteFault { kFail, kEndProcess };
// Once, at the next write; kNone clears it. Ending the process exits with
// kEndedAtStateWriteStep.
void SetStateWriteFault(StateWriteStep step, StateWriteFault fault = StateWriteFault::kFail);
constexpr int kEndedAtStateWriteStep = 70;

namespace detail {
// Where a write is: true when it is to fail there. Takes the fault set for
// that step, and ends the process there when told to.
bool StateWriteFails(StateWriteStep step);
}  // namespace detail

}  // namespace simdriver
