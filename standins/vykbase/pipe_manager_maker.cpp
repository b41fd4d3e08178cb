// Placeholder until the secure pipe manager lands.
#include "object_makers.h"

ISmartUnknown* MakeSafePipeManager() { return nullptr; }
