// Arbitrary client messages into the pipe callback. The first byte picks the
// command code (mostly the valid one), the rest is the message, delivered in
// a block of exactly its size. The driver library is the simulated driver,
// fresh for every input, so that what the handlers do reaches a driver; the
// fake base library converts text and takes every log message (each
// formatted, then dropped).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "platform/native/fake_platform.h"
#include "service/bw_ctrl_pipe_io.h"
#include "standins/nfdrvctrlio/nf_drv_ctrl_io.h"
#include "standins/nfdrvctrlio/simulated_driver.h"
#include "tests/support/fake_base_library.h"

namespace {

class CountingSession : public ISafePipeSession {
 public:
  uint32_t VYK_STDCALL AddRef() override { return 2; }
  uint32_t VYK_STDCALL Release() override { return 1; }
  vyk::HResult VYK_STDCALL QueryInterface(const vyk::Guid*, void**) override {
    return vyk::kE_NOINTERFACE;
  }
  bool VYK_STDCALL Send(uint32_t, const void* data, uint32_t size) override {
    // Touch every byte so that the sanitizer checks the whole frame.
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < size; ++i) checksum_ += bytes[i];
    return size % 7 != 3;  // fail now and then
  }

 private:
  uint32_t checksum_ = 0;
};

simdriver::SimulatedDriver& Driver() {
  return simdriver::InProcessDriver();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  test_support::InstallFakeBaseLibrary();
  platform::fake::AddModule(u"C:\\svc\\VykNfDrvCtrlIO.dll",
                            {{"CreateVYKObject", reinterpret_cast<void*>(&simdriver::CreateInProcessDriver)}});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Driver().Reset();
  test_support::ClearLoggedMessages();
  const uint32_t code = data[0] < 0xF0 ? 65537u : 65536u + (data[0] & 3u);
  const size_t length = size - 1;
  std::unique_ptr<char[]> message(new char[length == 0 ? 1 : length]);
  if (length != 0) std::memcpy(message.get(), data + 1, length);
  static BwCtrlPipeIO callback;
  CountingSession session;
  callback.OnClientRequest(&session, code, length == 0 ? nullptr : message.get(),
                           static_cast<uint32_t>(length));
  return 0;
}
