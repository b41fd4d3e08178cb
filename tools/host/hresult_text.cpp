/*
 * Formats an HRESULT as eight hex digits and a meaning in brackets, looked up in a small table of
 * values.
 */
#include "tools/host/hresult_text.h"

#include <cstdio>

namespace {

struct KnownResult {
  vyk::HResult value;
  const char* meaning;
};

const KnownResult kKnownResults[] = {
    {vyk::kS_OK, "S_OK, success"},
    {vyk::kS_FALSE, "S_FALSE, success with a negative answer"},
    {vyk::kE_FAIL, "E_FAIL, failure"},
    {vyk::kE_INVALIDARG, "E_INVALIDARG, invalid argument"},
    {vyk::kE_NOINTERFACE, "E_NOINTERFACE, no such interface"},
    {vyk::kE_NOTIMPL, "E_NOTIMPL, not implemented"},
    {vyk::kE_OUTOFMEMORY, "E_OUTOFMEMORY, out of memory"},
    {vyk::kE_INSUFFICIENT_BUFFER, "insufficient buffer: the base library gave no pipe manager"},
};

}  // namespace

std::string DescribeHResult(vyk::HResult hr) {
  // The general word stands until the table has something better: 0x80070005 is not listed, so it
  // comes out as "0x80070005 (failure)".
  const char* meaning = vyk::Failed(hr) ? "failure" : "success";
  for (const KnownResult& known : kKnownResults) {
    if (known.value == hr) meaning = known.meaning;
  }
  char text[128];
  // snprintf cuts the text off at the buffer's end, so an overlong meaning in the table would be
  // shortened.
  std::snprintf(text, sizeof text, "0x%08lX (%s)", static_cast<unsigned long>(hr), meaning);
  return text;
}
