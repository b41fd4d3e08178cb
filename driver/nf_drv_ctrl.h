// The driver controller: owns the one driver I/O object of the process.
#pragma once

#include "abi/INfDrvCtrl.h"

#include <cstdint>
#include <string>

// How the last attempt to get the driver I/O object went.
enum class DriverLoadStep : uint8_t {
  kCreated,           // the object exists
  kLibraryNotLoaded,  // `code`: the system error of loading VykNfDrvCtrlIO.dll
  kNoFactory,         // the library exports no CreateVYKObject
  kFactoryFailed,     // `code`: the factory's HRESULT
  kNoObject,          // the factory succeeded without an object
  kFactoryThrew,
};

struct DriverLoadOutcome {
  DriverLoadStep step = DriverLoadStep::kCreated;
  uint32_t code = 0;
};

// The driver I/O object, loading VykNfDrvCtrlIO.dll from the module's own
// directory on first success; null when it cannot be had (logged). `outcome`,
// when given, receives how it went.
INfDrvCtrl* GetNfDrvCtrl(DriverLoadOutcome* outcome = nullptr);

// The message that the controller logs for a failed outcome, without the
// source line that the log adds; empty for kCreated.
std::string DriverLoadText(const DriverLoadOutcome& outcome);
