// The test seam of state file writes (state_file.h), shared by both
// storages.
#include <atomic>
#include <cstdlib>

#include "standins/nfdrvctrlio/state_file.h"

namespace simdriver {

namespace {

std::atomic<StateWriteStep> g_faultStep{StateWriteStep::kNone};
std::atomic<StateWriteFault> g_fault{StateWriteFault::kFail};

}  // namespace

void SetStateWriteFault(StateWriteStep step, StateWriteFault fault) {
  g_fault = fault;
  g_faultStep = step;
}

namespace detail {

bool StateWriteFails(StateWriteStep step) {
  StateWriteStep expected = step;
  if (step == StateWriteStep::kNone ||
      !g_faultStep.compare_exchange_strong(expected, StateWriteStep::kNone)) {
    return false;
  }
  if (g_fault == StateWriteFault::kEndProcess) std::_Exit(kEndedAtStateWriteStep);
  return true;
}

}  // namespace detail

}  // namespace simdriver
