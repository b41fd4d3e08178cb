/*
 * Supplies a text converter for native test builds: a factory registered under the module name
 * VykBase.dll hands out one static object that turns UTF-8 into UTF-16 and back. A request goes
 * from CreateObject to Convert, which picks the direction by operation code, and ends in Store,
 * which writes into the caller's block. On Windows the installer has an empty body.
 */
#include "fake_text_converter.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "log/text_convert.h"
#include "platform/common/utf_convert.h"
#include "service/interfaces/IBaseLibrary.h"

#if !defined(_WIN32)
#include "platform/native/fake_platform.h"
#endif

namespace {

class FakeTextConverter : public ITextConverter {
 public:
  uint32_t VYK_STDCALL AddRef() override { return 1; }
  uint32_t VYK_STDCALL Release() override { return 1; }
  vyk::HResult VYK_STDCALL QueryInterface(const vyk::Guid*, void**) override {
    return vyk::kE_NOINTERFACE;
  }
  vyk::HResult VYK_STDCALL Convert(uint32_t operation, TextConversionBlock* block) override {
    // Store subtracts one from destinationSize, so a zero has to be refused here before it wraps
    // to a huge limit.
    if (block == nullptr || block->destinationSize == 0) return vyk::kE_INVALIDARG;
    if (operation == kConvertCodePageToWide) {
      const std::u16string wide =
          platform::DecodeUtf8(static_cast<const char*>(block->source), block->sourceLength);
      return Store(wide, static_cast<char16_t*>(block->destination), block);
    }
    if (operation == kConvertWideToCodePage) {
      const std::string utf8 =
          platform::EncodeUtf8(static_cast<const char16_t*>(block->source), block->sourceLength);
      return Store(utf8, static_cast<char*>(block->destination), block);
    }
    return vyk::kE_INVALIDARG;
  }

 private:
  template <class Text, class Unit>
  static vyk::HResult Store(const Text& text, Unit* out, TextConversionBlock* block) {
    // One unit is kept for the terminator: with a destinationSize of 4, a text of 5 units is cut
    // to 3, result is 3 and the call still succeeds.
    const size_t units = std::min<size_t>(text.size(), block->destinationSize - 1);
    std::memcpy(out, text.data(), units * sizeof(Unit));
    out[units] = 0;
    block->result = static_cast<uint32_t>(units);
    return vyk::kS_OK;
  }
};

FakeTextConverter converter;

vyk::HResult VYK_STDCALL CreateObject(const vyk::Guid* id, void** out) {
  if (id == nullptr || out == nullptr || !vyk::SameGuid(*id, CLSID_TextConverter)) {
    return vyk::kE_NOINTERFACE;
  }
  *out = static_cast<ITextConverter*>(&converter);
  return vyk::kS_OK;
}

}  // namespace

void InstallFakeTextConverter() {
#if !defined(_WIN32)
  platform::fake::AddModule(u"VykBase.dll",
                            {{"CreateVYKObject", reinterpret_cast<void*>(&CreateObject)}});
#endif
}

bool TextConversionAvailable() {
  // The character is not ASCII, so merely widening bytes would fail: C3 A9 must become the single
  // unit 00E9.
  return Utf8ToWide("\xC3\xA9") == u"\u00e9" && WideToUtf8(u"\u00e9") == "\xC3\xA9";
}
