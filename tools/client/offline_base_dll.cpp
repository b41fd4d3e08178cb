// The forwarding VykBase.dll of vykctl.exe: its factory hands every request
// to the in-process base library (offline_base.cpp).
#include "abi/VykTypes.h"

namespace {
CreateVYKObjectFn g_target = nullptr;
}

extern "C" void __stdcall SetOfflineFactory(CreateVYKObjectFn target) { g_target = target; }

extern "C" vyk::HResult __stdcall CreateVYKObject(const vyk::Guid* id, void** out) {
  return g_target ? g_target(id, out) : vyk::kE_NOINTERFACE;
}
