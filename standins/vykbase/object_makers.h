// The objects of VykBase.dll that the "module.base" factory makes. Each maker
// returns the object's interface pointer of its class (ISafePipeManager*,
// ITextConverter*, ILogOutput*, IMemoryAllocator*, IPathProvider*) seen as
// ISmartUnknown*, holding one reference for the caller, or null when it has
// none. The factory answers E_NOINTERFACE for a null.
#pragma once

#include "abi/ISmartUnknown.h"

ISmartUnknown* MakeSafePipeManager();
ISmartUnknown* MakeTextConverter();
ISmartUnknown* MakeLogOutput();
ISmartUnknown* MakeMemoryAllocator();
ISmartUnknown* MakePathProvider();
