/*
 * Formats an error number with the system's message, or alone when no message is found.
 */
#include "tools/host/win32_error_text.h"

#include <windows.h>

#include "platform/platform.h"

std::string Win32ErrorText(uint32_t error) {
  wchar_t text[512] = {};
  // No insert arguments are passed, so IGNORE_INSERTS keeps placeholders such as %1 as plain text.
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                error, 0, text, sizeof text / sizeof text[0], nullptr);
  while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n')) --length;
  std::string result = "error " + std::to_string(error);
  if (length == 0) return result;
  return result + " (" + platform::Utf16ToUtf8(reinterpret_cast<const char16_t*>(text), length) +
         ")";
}
