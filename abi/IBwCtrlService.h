// The service object that the host obtains through CreateVYKObject.
#pragma once

#include "abi/ISmartUnknown.h"

// {FC8B2CFD-EF77-46AC-BA9C-AEB690788BE9}
constexpr vyk::Guid IID_IBwCtrlService = {
    0xFC8B2CFD, 0xEF77, 0x46AC, {0xBA, 0x9C, 0xAE, 0xB6, 0x90, 0x78, 0x8B, 0xE9}};

struct IBwCtrlService : ISmartUnknown {
  // Slot 3. Takes the instance mutex, opens the pipe, loads the driver I/O
  // object. S_OK, E_FAIL or 0x8007007A.
  virtual vyk::HResult VYK_STDCALL Start() = 0;
  // Slot 4. Closes the pipe and gives the instance mutex back; always S_OK.
  virtual vyk::HResult VYK_STDCALL Stop() = 0;
  // Slot 5. Stores 2; always S_OK.
  virtual vyk::HResult VYK_STDCALL QueryServiceValue(uint64_t* value) = 0;
};
