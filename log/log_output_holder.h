// The base library's log output, set up once per process for both loggers.
#pragma once

#include <cstdint>

#include "abi/IBaseLibrary.h"

// The log output, made at the first call with the threshold of the logger
// that writes then; null (for good) when the base library gave none.
ILogOutput* LogOutput(int32_t threshold);
