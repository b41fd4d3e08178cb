// Basic ABI types shared by the service, the host, the base library and the
// driver I/O library. They are layout-compatible with the Windows types of the
// same meaning, so the headers need no <windows.h> and also build natively.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#define VYK_STDCALL __stdcall
#else
#define VYK_STDCALL
#endif


namespace vyk {

using HResult = int32_t;

constexpr HResult kS_OK = 0;
constexpr HResult kS_FALSE = 1;
constexpr HResult kE_FAIL = static_cast<HResult>(0x80004005u);
constexpr HResult kE_INVALIDARG = static_cast<HResult>(0x80070057u);
constexpr HResult kE_NOINTERFACE = static_cast<HResult>(0x80004002u);
constexpr HResult kE_NOTIMPL = static_cast<HResult>(0x80004001u);
constexpr HResult kE_OUTOFMEMORY = static_cast<HResult>(0x8007000Eu);
// HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER)
constexpr HResult kE_INSUFFICIENT_BUFFER = static_cast<HResult>(0x8007007Au);

inline bool Failed(HResult hr) { return hr < 0; }
inline bool Succeeded(HResult hr) { return hr >= 0; }

// Same layout as the Windows GUID; identifiers are compared byte for byte.
struct Guid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};
static_assert(sizeof(Guid) == 16, "GUID layout");

inline bool SameGuid(const Guid& a, const Guid& b) {
  return std::memcmp(&a, &b, sizeof(Guid)) == 0;
}

}  // namespace vyk

// The exported factory of every library of the product family.
typedef vyk::HResult(VYK_STDCALL* CreateVYKObjectFn)(const vyk::Guid* id, void** out);
