// The exported factory's logic: the one service object of the process.
#pragma once

#include "abi/VykTypes.h"

class BwCtrlStubImp;

// The service object, made on the first call under once-only initialisation.
// An allocation failure propagates and leaves it to be made by a later call.
BwCtrlStubImp* ServiceObject();

// IBwCtrlService or ISmartUnknown: S_OK and *out the service object. Anything
// else: E_NOINTERFACE, *out untouched and no object made.
vyk::HResult CreateServiceObject(const vyk::Guid* id, void** out);
