// The base of every INfDrvCtrl implementation (the simulated driver I/O
// object, the benchmarks' copying driver, the test fakes): it answers the
// reserved slots with E_NOTIMPL, so that an implementation writes only the
// operations it has, and a slot taken into use is named here and in
// INfDrvCtrl.h alone.
#pragma once

#include "abi/INfDrvCtrl.h"

class NfDrvCtrlBase : public INfDrvCtrl {
 public:
  vyk::HResult VYK_STDCALL Reserved12() final { return vyk::kE_NOTIMPL; }
  vyk::HResult VYK_STDCALL Reserved13() final { return vyk::kE_NOTIMPL; }
  vyk::HResult VYK_STDCALL Reserved14() final { return vyk::kE_NOTIMPL; }
  vyk::HResult VYK_STDCALL Reserved16() final { return vyk::kE_NOTIMPL; }
  vyk::HResult VYK_STDCALL Reserved17() final { return vyk::kE_NOTIMPL; }
  vyk::HResult VYK_STDCALL Reserved19() final { return vyk::kE_NOTIMPL; }
  vyk::HResult VYK_STDCALL Reserved22() final { return vyk::kE_NOTIMPL; }
  vyk::HResult VYK_STDCALL Reserved23() final { return vyk::kE_NOTIMPL; }
  vyk::HResult VYK_STDCALL Reserved24() final { return vyk::kE_NOTIMPL; }
  vyk::HResult VYK_STDCALL Reserved25() final { return vyk::kE_NOTIMPL; }
};
