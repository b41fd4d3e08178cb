// A driver I/O object for the handler tests: answers with set results,
// sets a set last error, and counts its calls.
#pragma once

#include <vector>

#include "abi/nf_drv_ctrl_base.h"
#include "platform/platform.h"

namespace install_test {

class FakeNfDrvCtrl final : public NfDrvCtrlBase {
 public:
  vyk::HResult result = vyk::kS_OK;
  // Set on each of the three answered calls, even when `result` is a success, so it overwrites an
  // earlier last error with 0 by default.
  uint32_t lastError = 0;
  int installCalls = 0;
  int updateCalls = 0;
  // Holds one mode per UnInstall call in call order, so its size serves as the call count.
  std::vector<int32_t> unInstallModes;

  // Assigns a newly made object, which also puts back unexpectedCalls and empties the recorded
  // modes; a field added later is covered without a change here.
  void Reset() { *this = FakeNfDrvCtrl(); }

  // The count is constant and Release deletes nothing, so the object's lifetime stays with the
  // test that declares it.
  uint32_t VYK_STDCALL AddRef() override { return 1; }
  uint32_t VYK_STDCALL Release() override { return 1; }
  // The out pointer is left unwritten; callers must go by the result.
  vyk::HResult VYK_STDCALL QueryInterface(const vyk::Guid*, void**) override {
    return vyk::kE_NOINTERFACE;
  }

  vyk::HResult VYK_STDCALL Install() override { return Answer(&installCalls); }
  vyk::HResult VYK_STDCALL UnInstall(int32_t mode) override {
    unInstallModes.push_back(mode);
    return Answer(nullptr);
  }
  vyk::HResult VYK_STDCALL Update() override { return Answer(&updateCalls); }

  vyk::HResult VYK_STDCALL GetVersion(uint64_t*) override { return Unexpected(); }
  vyk::HResult VYK_STDCALL EnableBw(int32_t) override { return Unexpected(); }
  vyk::HResult VYK_STDCALL QueryStatus(int32_t*) override { return Unexpected(); }
  vyk::HResult VYK_STDCALL SetSuper(const SuperAddressSet*) override { return Unexpected(); }
  vyk::HResult VYK_STDCALL GetSuper(SuperAddressSet*) override { return Unexpected(); }
  vyk::HResult VYK_STDCALL SetDebugLevel(int32_t) override { return Unexpected(); }
  vyk::HResult VYK_STDCALL SetFilterRules(const void*, uint32_t, const char16_t*) override {
    return Unexpected();
  }
  vyk::HResult VYK_STDCALL GetFilterRules(void*, uint32_t, uint32_t*, const char16_t*) override {
    return Unexpected();
  }
  vyk::HResult VYK_STDCALL SelectModule(const char16_t*) override { return Unexpected(); }
  vyk::HResult VYK_STDCALL AdjustFilterRules(const void*, uint32_t, uint32_t, uint32_t) override {
    return Unexpected();
  }
  vyk::HResult VYK_STDCALL GetCachedFilterRules(void*, uint32_t, uint32_t*, const char16_t*,
                                                uint32_t) override {
    return Unexpected();
  }

  // Public so that a test can compare it with 0 after a handler has run.
  int unexpectedCalls = 0;

 private:
  // `calls` may be null, as for UnInstall, which records its call itself. The last error is set
  // just before returning, so nothing in the fake can change it before the caller reads it.
  vyk::HResult Answer(int* calls) {
    if (calls) ++*calls;
    platform::SetLastError(lastError);
    return result;
  }
  // Leaves the last error and the caller's output parameters as they were.
  vyk::HResult Unexpected() {
    ++unexpectedCalls;
    return vyk::kE_NOTIMPL;
  }
};

}  // namespace install_test
