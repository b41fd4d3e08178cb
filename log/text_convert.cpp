// Placeholder until the converter cell lands.
#include "text_convert.h"

std::u16string Utf8ToWide(const char*) { return {}; }
std::string WideToUtf8(const char16_t*) { return {}; }
