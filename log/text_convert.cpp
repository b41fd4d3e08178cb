#include "text_convert.h"

#include <cstring>
#include <vector>

#include "object_ref.h"
#include "service/base_library_links.h"

namespace {

// Converts length source units into a zeroed destination of
// destinationSize units; empty when there is no converter.
template <class Destination, class Source>
std::basic_string<Destination> Convert(uint32_t operation, const Source* text, size_t length,
                                       size_t destinationSize) {
  if (destinationSize > UINT32_MAX) return {};
  std::vector<Destination> destination(destinationSize, Destination(0));
  auto converter = ObjectRef<ITextConverter>::Share(TextConverterCell());
  if (!converter) return {};
  TextConversionBlock block{kCodePageUtf8,
                            static_cast<uint32_t>(length),
                            static_cast<uint32_t>(destinationSize),
                            0,
                            text,
                            destination.data()};
  converter->Convert(operation, &block);
  destination.back() = 0;  // whatever the converter did, the text ends here
  return std::basic_string<Destination>(destination.data());
}

}  // namespace

std::u16string Utf8ToWide(const char* text) {
  if (!text || !*text) return {};
  const size_t m = std::strlen(text);
  return Convert<char16_t>(kConvertCodePageToWide, text, m, 2 * m + 4);
}

std::string WideToUtf8(const char16_t* text) {
  if (!text || !*text) return {};
  const size_t k = std::char_traits<char16_t>::length(text);
  return Convert<char>(kConvertWideToCodePage, text, k, 4 * k);
}
