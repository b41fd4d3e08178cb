#pragma once

#include "abi/ISmartUnknown.h"

// The module registry, as IModuleRegistry* seen as ISmartUnknown*: it knows
// one module, "module.base", which is VykBase.dll itself.
ISmartUnknown* TheModuleRegistry();
