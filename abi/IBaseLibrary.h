// The objects of the maker's base libraries that the service uses.
#pragma once

#include "abi/ISmartUnknown.h"

// BaseLibraryLinks entries (VykBase.dll unless noted).
// {52203844-735C-447B-ACBC-73456337672C}
constexpr vyk::Guid CLSID_BaseLink1 = {
    0x52203844, 0x735C, 0x447B, {0xAC, 0xBC, 0x73, 0x45, 0x63, 0x37, 0x67, 0x2C}};
// {DCBDC082-7349-4FB8-8850-3504CB477C72}
constexpr vyk::Guid CLSID_BaseLink2 = {
    0xDCBDC082, 0x7349, 0x4FB8, {0x88, 0x50, 0x35, 0x04, 0xCB, 0x47, 0x7C, 0x72}};
// {62C4D866-AC50-4A39-B2EC-CA50E5AC94CD}
constexpr vyk::Guid CLSID_ModuleRegistry = {
    0x62C4D866, 0xAC50, 0x4A39, {0xB2, 0xEC, 0xCA, 0x50, 0xE5, 0xAC, 0x94, 0xCD}};
// {427FB576-CFB6-4786-940D-E1D00E5521BA}, from Hollin.dll
constexpr vyk::Guid CLSID_HollinLink = {
    0x427FB576, 0xCFB6, 0x4786, {0x94, 0x0D, 0xE1, 0xD0, 0x0E, 0x55, 0x21, 0xBA}};
// {FC588690-8589-4EDA-BBB4-2E41964CB580}
constexpr vyk::Guid CLSID_BaseLink5 = {
    0xFC588690, 0x8589, 0x4EDA, {0xBB, 0xB4, 0x2E, 0x41, 0x96, 0x4C, 0xB5, 0x80}};
// {AA40D0F0-0DF8-4E97-B142-9DEF8DA7EEF6}
constexpr vyk::Guid CLSID_TextConverter = {
    0xAA40D0F0, 0x0DF8, 0x4E97, {0xB1, 0x42, 0x9D, 0xEF, 0x8D, 0xA7, 0xEE, 0xF6}};
// {F73595D8-C098-4549-ADF9-8042F87AF339}, from VykBase.win32.dll
constexpr vyk::Guid CLSID_CompatibleApi = {
    0xF73595D8, 0xC098, 0x4549, {0xAD, 0xF9, 0x80, 0x42, 0xF8, 0x7A, 0xF3, 0x39}};

// Made by the "module.base" factory.
// {33FFD801-4849-4802-A5DA-5BB729F1A060}
constexpr vyk::Guid CLSID_MemoryAllocator = {
    0x33FFD801, 0x4849, 0x4802, {0xA5, 0xDA, 0x5B, 0xB7, 0x29, 0xF1, 0xA0, 0x60}};
// {68F7E655-0361-40B6-8846-F140043AA417}
constexpr vyk::Guid CLSID_LogOutput = {
    0x68F7E655, 0x0361, 0x40B6, {0x88, 0x46, 0xF1, 0x40, 0x04, 0x3A, 0xA4, 0x17}};
// {BE29AE26-D1F3-4E58-843D-5D0A485DFE24}
constexpr vyk::Guid CLSID_PathProvider = {
    0xBE29AE26, 0xD1F3, 0x4E58, {0x84, 0x3D, 0x5D, 0x0A, 0x48, 0x5D, 0xFE, 0x24}};

// Finds the loaded modules of the product by their registered names.
struct IModuleRegistry : ISmartUnknown {
  // Slot 3. The handle of a loaded module exporting CreateVYKObject, or null.
  virtual void* VYK_STDCALL FindModule(const char16_t* name) = 0;
};

// Stands in for Windows functions that older systems lack.
struct ICompatibleApi : ISmartUnknown {
  // Slot 3. Not used by the service.
  virtual vyk::HResult VYK_STDCALL Reserved3() = 0;
  // Slot 4. A callable function with the Windows signature of that name.
  virtual void* VYK_STDCALL ResolveApi(const char16_t* dll, const char* function) = 0;
};

// Conversion block of ITextConverter::Convert.
struct TextConversionBlock {
  uint32_t codePage;         // 65001 in every use
  uint32_t sourceLength;     // source units, without the terminator
  uint32_t destinationSize;  // destination capacity in destination units
  uint32_t result;           // 0 on entry; written by the converter
  const void* source;
  void* destination;
};
#if !defined(_WIN64) && (defined(_WIN32) || defined(__i386__))
static_assert(sizeof(TextConversionBlock) == 24, "six 32-bit fields");
#endif

constexpr uint32_t kConvertWideToCodePage = 65792;  // 0x10100
constexpr uint32_t kConvertCodePageToWide = 65793;  // 0x10101
constexpr uint32_t kCodePageUtf8 = 65001;

struct ITextConverter : ISmartUnknown {
  // Slot 3. The destination receives the NUL-terminated converted text.
  virtual vyk::HResult VYK_STDCALL Convert(uint32_t operation, TextConversionBlock* block) = 0;
};

struct ILogOutput : ISmartUnknown {
  // Slot 3.
  virtual vyk::HResult VYK_STDCALL SetModuleName(const char16_t* name, int32_t flags) = 0;
  // Slot 4. Not used by the service.
  virtual vyk::HResult VYK_STDCALL Reserved4() = 0;
  // Slot 5.
  virtual vyk::HResult VYK_STDCALL SetLevel(int32_t threshold) = 0;
  // Slot 6. Given an empty text by the service.
  virtual vyk::HResult VYK_STDCALL SetOption(const char16_t* value) = 0;
  // Slot 7. 0 when the message was taken.
  virtual vyk::HResult VYK_STDCALL WriteLog(const char16_t* text, int32_t level) = 0;
};

struct IMemoryAllocator : ISmartUnknown {
  // Slot 3. Writable memory of at least size bytes, or null.
  virtual void* VYK_STDCALL Alloc(uint32_t size) = 0;
  // Slot 4.
  virtual vyk::HResult VYK_STDCALL Free(void* memory) = 0;
};

constexpr uint32_t kPathIdLogConfigDirectory = 0x200007;

struct IPathProvider : ISmartUnknown {
  // Slot 3. Not used by the service.
  virtual vyk::HResult VYK_STDCALL Reserved3() = 0;
  // Slot 4. A NUL-terminated directory name, or an empty text; valid while
  // the provider is held.
  virtual const char16_t* VYK_STDCALL GetPath(uint32_t id, int32_t flags) = 0;
};
