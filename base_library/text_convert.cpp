#include "base_library/text_convert.h"

#include <cstring>
#include <new>

#include "base_library/base_library_port.h"
#include "abi/object_ref.h"

namespace {

// Converts length source units into `destination`, made destinationSize
// zeroed units; the converted text's length, 0 (and an empty text) when
// there is no converter.
template <class Destination, class Source>
size_t ConvertInto(uint32_t operation, const Source* text, size_t length, size_t destinationSize,
                   std::vector<Destination>* destination) {
  destination->assign(1, Destination(0));
  if (destinationSize > UINT32_MAX) return 0;
  auto converter = ObjectRef<ITextConverter>::Share(BoundBaseLibrary().TextConverter());
  if (!converter) return 0;
  destination->assign(destinationSize, Destination(0));
  TextConversionBlock block{kCodePageUtf8,
                            static_cast<uint32_t>(length),
                            static_cast<uint32_t>(destinationSize),
                            0,
                            text,
                            destination->data()};
  // A converter without memory for the text fails the conversion as an
  // allocation here would, rather than leaving an empty text taken for the
  // converted one.
  if (converter->Convert(operation, &block) == vyk::kE_OUTOFMEMORY) throw std::bad_alloc();
  destination->back() = 0;  // whatever the converter did, the text ends here
  return std::char_traits<Destination>::length(destination->data());
}

}  // namespace

size_t Utf8ToWide(const char* text, std::vector<char16_t>* buffer) {
  if (!text || !*text) {
    buffer->assign(1, u'\0');
    return 0;
  }
  const size_t m = std::strlen(text);
  return ConvertInto<char16_t>(kConvertCodePageToWide, text, m, 2 * m + 4, buffer);
}

size_t WideToUtf8(const char16_t* text, std::vector<char>* buffer) {
  if (!text || !*text) {
    buffer->assign(1, '\0');
    return 0;
  }
  const size_t k = std::char_traits<char16_t>::length(text);
  return ConvertInto<char>(kConvertWideToCodePage, text, k, 4 * k, buffer);
}

std::u16string Utf8ToWide(const char* text) {
  std::vector<char16_t> buffer;
  const size_t length = Utf8ToWide(text, &buffer);
  return std::u16string(buffer.data(), length);
}

std::string WideToUtf8(const char16_t* text) {
  std::vector<char> buffer;
  const size_t length = WideToUtf8(text, &buffer);
  return std::string(buffer.data(), length);
}
