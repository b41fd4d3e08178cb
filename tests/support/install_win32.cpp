// Under Windows a module named VykBase.dll must really be loaded: the build
// places a forwarding DLL in bin/fake_base, which hands every request to the
// test program's fake.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "tests/support/fake_base_state.h"

namespace test_support::detail {

void* RegisterFakeModule() {
  static HMODULE module = [] {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dll(path);
    dll.erase(dll.find_last_of(L'\\') + 1);
    dll += L"fake_base\\VykBase.dll";
    HMODULE loaded = LoadLibraryW(dll.c_str());
    using SetTarget = void(__stdcall*)(CreateVYKObjectFn);
    auto setTarget = reinterpret_cast<SetTarget>(
        reinterpret_cast<void*>(GetProcAddress(loaded, "SetFakeFactory")));
    if (!loaded || !setTarget) {
      std::fprintf(stderr, "test support: cannot load %ls\n", dll.c_str());
      std::abort();
    }
    setTarget(&CreateFakeObject);
    return loaded;
  }();
  return module;
}

}  // namespace test_support::detail
