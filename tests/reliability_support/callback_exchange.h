// Requests through the service's pipe callback in the native build, with the
// simulated driver as the driver library: what the reliability and hostile
// input tests have in common.
#pragma once

#include <string>
#include <vector>

#include "standins/nfdrvctrlio/simulated_driver.h"

namespace reliability {

// The one simulated driver of the test program, registered on first use as
// "C:\svc\VykNfDrvCtrlIO.dll" (beside the fake platform's own module).
simdriver::SimulatedDriver& RegisteredDriver();

// The 10-digit process id that starts every answer.
std::string ProcessId();

// The command envelope around a "Call" object.
std::string Command(const std::string& call);

// The response text put back together from the frames of one answer, or
// the reason why the frames do not make one answer for the request id.
struct Answer {
  size_t frames = 0;
  std::string text;
  std::string problem;  // empty when the frames are consistent
};
Answer Reassemble(const std::vector<std::string>& frames, const std::string& requestId);

// Delivers one request (in a block of exactly its size, so that the
// sanitizer sees a read past it) to a session that fails Send from the
// frame numbered failFromFrame on (counting from 1; SIZE_MAX: never) and
// returns the frames it received.
std::vector<std::string> Deliver(const std::string& requestId, const std::string& text,
                                 size_t failFromFrame = SIZE_MAX);

// Deliver and Reassemble under a fresh request id.
Answer Ask(const std::string& text);

}  // namespace reliability
