#include "standins/vykbase/request_allocation_faults.h"

#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "standins/vykbase/host_files.h"

namespace {

using MallocCall = void*(__cdecl*)(size_t);
using CallocCall = void*(__cdecl*)(size_t, size_t);
using ReallocCall = void*(__cdecl*)(void*, size_t);
using HeapAllocCall = LPVOID(WINAPI*)(HANDLE, DWORD, SIZE_T);
using HeapReAllocCall = LPVOID(WINAPI*)(HANDLE, DWORD, LPVOID, SIZE_T);

// The functions the redirected imports stood for.
std::atomic<uintptr_t> g_malloc{0}, g_calloc{0}, g_realloc{0}, g_heapAlloc{0}, g_heapReAlloc{0};

struct Plan {
  bool active = false;
  std::string text;  // what a picked request contains
  uint64_t first = 0;
  uint64_t step = 0;
  std::atomic<uint64_t> picked{0};
  std::atomic<uint64_t> points{0};  // picked requests that have one failing
};

DWORD g_slot = TLS_OUT_OF_INDEXES;
// Set once the thread has served a picked request.
DWORD g_warmSlot = TLS_OUT_OF_INDEXES;

// Reached from inside every counted allocation: TlsGetValue allocates
// nothing, and the caller's last error stays as it was.
bool ThisAllocationFails(const void* caller) {
  if (g_slot == TLS_OUT_OF_INDEXES) return false;
  const DWORD error = GetLastError();
  auto* faults = static_cast<RequestAllocationFaults*>(TlsGetValue(g_slot));
  SetLastError(error);
  if (faults == nullptr || !faults->CountFails()) return false;
  // Where it was asked for, as a module and an offset to look up; the
  // allocations of saying so are not counted.
  TlsSetValue(g_slot, nullptr);
  HMODULE module = nullptr;
  char name[MAX_PATH] = "?";
  if (GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCSTR>(caller), &module)) {
    GetModuleFileNameA(module, name, sizeof name);
  }
  const char* file = std::strrchr(name, '\\');
  std::fprintf(stderr, "[vykbase] allocation faults: failing one asked for at %s+0x%lx\n",
               file != nullptr ? file + 1 : name,
               static_cast<unsigned long>(reinterpret_cast<uintptr_t>(caller) -
                                          reinterpret_cast<uintptr_t>(module)));
  TlsSetValue(g_slot, faults);
  SetLastError(error);
  return true;
}

void* __cdecl CountedMalloc(size_t size) {
  if (ThisAllocationFails(__builtin_return_address(0))) {
    errno = ENOMEM;
    return nullptr;
  }
  return reinterpret_cast<MallocCall>(g_malloc.load())(size);
}

void* __cdecl CountedCalloc(size_t count, size_t size) {
  if (ThisAllocationFails(__builtin_return_address(0))) {
    errno = ENOMEM;
    return nullptr;
  }
  return reinterpret_cast<CallocCall>(g_calloc.load())(count, size);
}

// A failing realloc leaves the block as it was, as the C runtime's does.
void* __cdecl CountedRealloc(void* block, size_t size) {
  if (ThisAllocationFails(__builtin_return_address(0))) {
    errno = ENOMEM;
    return nullptr;
  }
  return reinterpret_cast<ReallocCall>(g_realloc.load())(block, size);
}

LPVOID WINAPI CountedHeapAlloc(HANDLE heap, DWORD flags, SIZE_T size) {
  if (ThisAllocationFails(__builtin_return_address(0))) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return reinterpret_cast<HeapAllocCall>(g_heapAlloc.load())(heap, flags, size);
}

LPVOID WINAPI CountedHeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T size) {
  if (ThisAllocationFails(__builtin_return_address(0))) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return reinterpret_cast<HeapReAllocCall>(g_heapReAlloc.load())(heap, flags, block, size);
}

struct Redirect {
  const char* library;
  const char* name;
  std::atomic<uintptr_t>* real;
  uintptr_t counted;
};

const Redirect kRedirects[] = {
    {"msvcrt.dll", "malloc", &g_malloc, reinterpret_cast<uintptr_t>(&CountedMalloc)},
    {"msvcrt.dll", "calloc", &g_calloc, reinterpret_cast<uintptr_t>(&CountedCalloc)},
    {"msvcrt.dll", "realloc", &g_realloc, reinterpret_cast<uintptr_t>(&CountedRealloc)},
    {"kernel32.dll", "HeapAlloc", &g_heapAlloc, reinterpret_cast<uintptr_t>(&CountedHeapAlloc)},
    {"kernel32.dll", "HeapReAlloc", &g_heapReAlloc,
     reinterpret_cast<uintptr_t>(&CountedHeapReAlloc)},
};

// Points the module's imports of the counted functions at the counting ones.
// A slot is one aligned pointer: a thread calling through it meanwhile takes
// the old function or the new one.
void RedirectImports(HMODULE module) {
  if (module == nullptr) return;
  auto* base = reinterpret_cast<BYTE*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return;
  for (auto* library = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       library->Name != 0; ++library) {
    const char* libraryName = reinterpret_cast<const char*>(base + library->Name);
    const DWORD namesAt =
        library->OriginalFirstThunk != 0 ? library->OriginalFirstThunk : library->FirstThunk;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + namesAt);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(
          base + names->u1.AddressOfData);
      for (const Redirect& redirect : kRedirects) {
        if (_stricmp(libraryName, redirect.library) != 0 ||
            std::strcmp(reinterpret_cast<const char*>(byName->Name), redirect.name) != 0) {
          continue;
        }
        uintptr_t expected = 0;
        redirect.real->compare_exchange_strong(expected, slots->u1.Function);
        DWORD protection = 0;
        if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE,
                            &protection)) {
          continue;
        }
        slots->u1.Function = redirect.counted;
        VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
      }
    }
  }
}

HMODULE ThisLibrary() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&g_slot), &module);
  return module;
}

uint64_t ReadNumber(const std::u16string& text) {
  uint64_t value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return 0;
    value = value * 10 + static_cast<uint64_t>(c - u'0');
  }
  return value;
}

// "TEXT:FIRST:STEP", read from its end: TEXT may hold colons.
void ReadPlan(const std::u16string& text, Plan* plan) {
  const size_t stepAt = text.rfind(u':');
  if (stepAt == std::u16string::npos || stepAt == 0) return;
  const size_t firstAt = text.rfind(u':', stepAt - 1);
  if (firstAt == std::u16string::npos || firstAt == 0) return;
  for (size_t i = 0; i < firstAt; ++i) {
    if (text[i] > 0x7F) return;  // a picked request's text is ASCII
    plan->text += static_cast<char>(text[i]);
  }
  plan->first = ReadNumber(text.substr(firstAt + 1, stepAt - firstAt - 1));
  plan->step = ReadNumber(text.substr(stepAt + 1));
  plan->active = true;
}

Plan& ThePlan() {
  static Plan* plan = [] {
    auto* made = new Plan;  // lives as long as the library
    ReadPlan(EnvironmentText("VYK_FAIL_ALLOCATIONS"), made);
    if (made->active) {
      g_slot = TlsAlloc();
      g_warmSlot = TlsAlloc();
      if (g_slot == TLS_OUT_OF_INDEXES || g_warmSlot == TLS_OUT_OF_INDEXES) {
        made->active = false;
      } else {
        // The service's module has asked for the pipe manager by now.
        RedirectImports(ThisLibrary());
        RedirectImports(GetModuleHandleW(L"VykNfDrvCtrlSvc.dll"));
      }
    }
    return made;
  }();
  return *plan;
}

}  // namespace

RequestAllocationFaults::RequestAllocationFaults(const void* data, uint32_t size) {
  Plan& plan = ThePlan();
  if (!plan.active || data == nullptr) return;
  const std::string request(static_cast<const char*>(data), size);
  if (request.find(plan.text) == std::string::npos) return;
  picked_ = true;
  number_ = plan.picked++;
  // The static C runtime sets a thread up for the service's module when the
  // thread first locks or reaches a thread-local there (winpthreads' thread
  // block, emulated thread-locals): that setup does not survive a failed
  // allocation (it dereferences or aborts) and no code of the service can
  // catch it. A thread's first picked request therefore fails nothing.
  const bool warm = TlsGetValue(g_warmSlot) != nullptr;
  TlsSetValue(g_warmSlot, &g_warmSlot);
  if (warm && plan.first != 0) failing_ = plan.first + plan.points++ * plan.step;
  TlsSetValue(g_slot, this);
}

RequestAllocationFaults::~RequestAllocationFaults() {
  if (!picked_) return;
  TlsSetValue(g_slot, nullptr);
  std::fprintf(stderr,
               "[vykbase] allocation faults: request %lu, allocation %lu to fail: %lu made, "
               "%lu failed\n",
               static_cast<unsigned long>(number_), static_cast<unsigned long>(failing_),
               static_cast<unsigned long>(allocations_), static_cast<unsigned long>(failed_));
}

bool RequestAllocationFaults::CountFails() {
  const bool fails = ++allocations_ == failing_;
  if (fails) ++failed_;
  return fails;
}
