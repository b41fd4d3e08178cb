// The forwarding "VykBase.dll" of the Windows test programs: its factory
// hands every request to the fake that the test program installed.
#include "abi/VykTypes.h"

namespace {
CreateVYKObjectFn g_target = nullptr;
}

extern "C" void __stdcall SetFakeFactory(CreateVYKObjectFn target) { g_target = target; }

extern "C" vyk::HResult __stdcall CreateVYKObject(const vyk::Guid* id, void** out) {
  return g_target ? g_target(id, out) : vyk::kE_NOINTERFACE;
}
