/*
 * Loads the service DLL and checks it from outside, first its export table and then the objects
 * its factory hands out. ExportedNames reads the table from the loaded image, because
 * GetProcAddress could confirm expected names but not reveal extra ones. The factory tests go
 * through ServiceModule, which never unloads the DLL, so tests run in one process meet the same
 * module and its state.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "abi/ISafePipe.h"
#include "tests/module/service_module.h"

namespace {

// The names in the export directory of a loaded module's image.
std::set<std::string> ExportedNames(HMODULE module, DWORD* functionCount) {
  // A module handle is the address of its image, and the offsets in the headers count from there.
  auto* base = reinterpret_cast<const BYTE*>(module);
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  // The 32-bit header layout: the data directory lies elsewhere in a 64-bit image, so this works
  // for a 32-bit module only.
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& entry =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  auto* directory = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
  auto* names = reinterpret_cast<const DWORD*>(base + directory->AddressOfNames);
  std::set<std::string> result;
  for (DWORD i = 0; i < directory->NumberOfNames; ++i) {
    result.insert(reinterpret_cast<const char*>(base + names[i]));
  }
  *functionCount = directory->NumberOfFunctions;
  return result;
}

TEST(ModuleExports, ExactlyTheFactoryAndTheFiveCompatibilityFunctions) {
  ServiceModule module;
  ASSERT_NE(module.handle(), nullptr);
  const std::set<std::string> expected = {
      "CreateVYKObject",
      "_Compatible_GetNamedPipeClientProcessId@8",
      "_Compatible_GetTickCount64@0",
      "_Compatible_InitializeCriticalSectionEx@12",
      "_Compatible_RegDeleteKeyExW@16",
      "_Compatible_RegDeleteKeyValueW@12",
  };
  DWORD functions = 0;
  EXPECT_EQ(ExportedNames(module.handle(), &functions), expected);
  // Functions exported by number alone have no name but are counted here, so equal counts rule
  // them out.
  EXPECT_EQ(functions, expected.size());
  for (const std::string& name : expected) {
    EXPECT_NE(module.Export<void*>(name.c_str()), nullptr) << name;
  }
}

// {00000000-0000-0000-C000-000000000046}
constexpr vyk::Guid kComUnknown = {0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// Not null, so a factory that cleared the pointer on failure would be noticed.
void* const kUntouched = reinterpret_cast<void*>(0x5a5a);

TEST(ModuleFactory, BothIdentifiersGiveOneObjectAndOthersNone) {
  ServiceModule module;
  // The usual COM root identifier is refused as well; the module's own root is IID_ISmartUnknown,
  // accepted below.
  for (const vyk::Guid* id : {&IID_ISafePipeSessionCallback, &kComUnknown, &CLSID_SafePipeManager}) {
    void* out = kUntouched;
    EXPECT_EQ(module.Create(*id, &out), vyk::kE_NOINTERFACE);
    EXPECT_EQ(out, kUntouched);
  }
  void* service = nullptr;
  void* again = nullptr;
  void* root = nullptr;
  ASSERT_EQ(module.Create(IID_IBwCtrlService, &service), vyk::kS_OK);
  ASSERT_EQ(module.Create(IID_IBwCtrlService, &again), vyk::kS_OK);
  ASSERT_EQ(module.Create(IID_ISmartUnknown, &root), vyk::kS_OK);
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service, again);
  EXPECT_EQ(service, root);
}

TEST(ModuleFactory, ServiceObjectAnswersAcrossTheModuleBoundary) {
  ServiceModule module;
  IBwCtrlService* service = module.Service();
  ASSERT_NE(service, nullptr);
  for (int i = 0; i < 3; ++i) {
    // Releasing comes first and must leave 1, so the object survives and the following AddRef
    // returns to 2 in each round.
    EXPECT_EQ(service->Release(), 1u);
    EXPECT_EQ(service->AddRef(), 2u);
  }
  void* out = kUntouched;
  EXPECT_EQ(service->QueryInterface(&IID_ISafePipeSessionCallback, &out), vyk::kE_NOINTERFACE);
  EXPECT_EQ(out, kUntouched);
  EXPECT_EQ(service->QueryInterface(&IID_ISmartUnknown, &out), vyk::kS_OK);
  EXPECT_EQ(out, service);
  uint64_t value = 0;
  EXPECT_EQ(service->QueryServiceValue(&value), vyk::kS_OK);
  EXPECT_EQ(value, 2u);
  EXPECT_EQ(service->Stop(), vyk::kS_OK);
}

}  // namespace
