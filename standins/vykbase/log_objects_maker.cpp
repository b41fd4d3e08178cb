// Placeholder until the log objects land.
#include "object_makers.h"

ISmartUnknown* MakeTextConverter() { return nullptr; }
ISmartUnknown* MakeLogOutput() { return nullptr; }
ISmartUnknown* MakeMemoryAllocator() { return nullptr; }
ISmartUnknown* MakePathProvider() { return nullptr; }
