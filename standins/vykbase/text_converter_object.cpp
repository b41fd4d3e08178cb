/*
 * Converts text between UTF-8 and UTF-16 into a buffer the caller supplies, cutting at a character
 * boundary when it does not fit. The whole converted text is made first; only then is the part
 * that fits copied and terminated.
 */
#include "standins/vykbase/text_converter_object.h"

#include <algorithm>
#include <new>
#include <string>

#include "platform/common/utf_convert.h"

namespace {

bool IsTrailSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
bool IsContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// How many units of text fit into room units without splitting a character.
size_t FittingLength(const std::u16string& text, size_t room) {
  // Past this line text[room], the first unit cut off, exists. If it is a trail surrogate, its
  // lead at room - 1 must go too.
  if (text.size() <= room) return text.size();
  return room > 0 && IsTrailSurrogate(text[room]) ? room - 1 : room;
}
// Steps back until the first byte cut off starts a character: for "a" and a three-byte character
// with room 3, the cut moves from 3 to 1.
size_t FittingLength(const std::string& text, size_t room) {
  if (text.size() <= room) return text.size();
  while (room > 0 && IsContinuationByte(text[room])) --room;
  return room;
}

template <class Text>
vyk::HResult Deliver(const Text& text, TextConversionBlock* block) {
  using Unit = typename Text::value_type;
  // Convert has refused a size of 0, so the subtraction cannot wrap. "hello" into 4 units leaves
  // room for 3: "hel", a terminator, result 3 and the error.
  size_t length = FittingLength(text, block->destinationSize - 1);
  Unit* destination = static_cast<Unit*>(block->destination);
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length), destination);
  destination[length] = 0;
  block->result = static_cast<uint32_t>(length);
  return length == text.size() ? vyk::kS_OK : vyk::kE_INSUFFICIENT_BUFFER;
}

}  // namespace

vyk::HResult VYK_STDCALL TextConverterObject::Convert(uint32_t operation,
                                                      TextConversionBlock* block) {
  if (!block || block->codePage != kCodePageUtf8 || block->destinationSize == 0 ||
      !block->destination || (!block->source && block->sourceLength)) {
    return vyk::kE_INVALIDARG;
  }
  // The converted text is made here: no memory for it is a failure of the
  // call, never an exception into the caller's module.
  try {
    if (operation == kConvertCodePageToWide) {
      return Deliver(
          platform::DecodeUtf8(static_cast<const char*>(block->source), block->sourceLength),
          block);
    }
    if (operation == kConvertWideToCodePage) {
      return Deliver(
          platform::EncodeUtf8(static_cast<const char16_t*>(block->source), block->sourceLength),
          block);
    }
  } catch (const std::bad_alloc&) {
    return vyk::kE_OUTOFMEMORY;
  }
  return vyk::kE_INVALIDARG;
}
