// The driver controller: owns the one driver I/O object of the process.
#pragma once

#include "abi/INfDrvCtrl.h"

// The driver I/O object, loading VykNfDrvCtrlIO.dll from the module's own
// directory on first success; null when it cannot be had (logged).
INfDrvCtrl* GetNfDrvCtrl();
