#include "standins/vykbase/request_allocation_faults.h"

#include <windows.h>

#include <algorithm>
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
  std::string text;  // what a picked request contains
  uint64_t first = 0;
  bool onward = false;  // "FIRST+": from that allocation on
  uint64_t step = 0;
  std::atomic<uint64_t> points{0};  // picked requests that have one failing
};

struct Plans {
  Plan plans[4];
  size_t count = 0;
  std::atomic<uint64_t> picked{0};  // by all of them
};

DWORD g_slot = TLS_OUT_OF_INDEXES;
// What the thread has been through, as bits: a picked request served, and
// of each module, an allocation failing there from one on.
DWORD g_warmSlot = TLS_OUT_OF_INDEXES;
constexpr uintptr_t kServedOne = 1;

// The two modules whose allocations are counted, as address ranges.
struct ModuleRange {
  uintptr_t begin = 0, end = 0;
};
ModuleRange g_modules[2];

uintptr_t ModuleBit(const void* caller) {
  const auto address = reinterpret_cast<uintptr_t>(caller);
  for (size_t i = 0; i < 2; ++i) {
    if (address >= g_modules[i].begin && address < g_modules[i].end) return uintptr_t{2} << i;
  }
  return 0;
}

uintptr_t ThreadBits() { return reinterpret_cast<uintptr_t>(TlsGetValue(g_warmSlot)); }
void AddThreadBits(uintptr_t bits) {
  TlsSetValue(g_warmSlot, reinterpret_cast<void*>(ThreadBits() | bits));
}

// Reached from inside every counted allocation: TlsGetValue allocates
// nothing, and the caller's last error stays as it was.
bool ThisAllocationFails(const void* caller) {
  if (g_slot == TLS_OUT_OF_INDEXES) return false;
  const DWORD error = GetLastError();
  auto* faults = static_cast<RequestAllocationFaults*>(TlsGetValue(g_slot));
  SetLastError(error);
  bool first = false;
  const bool fails = faults != nullptr && faults->CountFails(ModuleBit(caller), &first);
  SetLastError(error);
  if (!fails || !first) return fails;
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
void RedirectImports(HMODULE module, ModuleRange* range) {
  if (module == nullptr) return;
  auto* base = reinterpret_cast<BYTE*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  range->begin = reinterpret_cast<uintptr_t>(base);
  range->end = range->begin + headers->OptionalHeader.SizeOfImage;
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
bool ReadPlan(const std::u16string& text, Plan* plan) {
  const size_t stepAt = text.rfind(u':');
  if (stepAt == std::u16string::npos || stepAt == 0) return false;
  const size_t firstAt = text.rfind(u':', stepAt - 1);
  if (firstAt == std::u16string::npos || firstAt == 0) return false;
  for (size_t i = 0; i < firstAt; ++i) {
    if (text[i] > 0x7F) return false;  // a picked request's text is ASCII
    plan->text += static_cast<char>(text[i]);
  }
  std::u16string first = text.substr(firstAt + 1, stepAt - firstAt - 1);
  plan->onward = !first.empty() && first.back() == u'+';
  if (plan->onward) first.pop_back();
  plan->first = ReadNumber(first);
  plan->step = ReadNumber(text.substr(stepAt + 1));
  return true;
}

// Plans separated by semicolons; one that cannot be read ends the list.
void ReadPlans(const std::u16string& text, Plans* plans) {
  size_t from = 0;
  while (plans->count < sizeof plans->plans / sizeof plans->plans[0]) {
    const size_t end = std::min(text.find(u';', from), text.size());
    if (!ReadPlan(text.substr(from, end - from), &plans->plans[plans->count])) return;
    ++plans->count;
    if (end == text.size()) return;
    from = end + 1;
  }
}

Plans& ThePlans() {
  static Plans* plans = [] {
    auto* made = new Plans;  // lives as long as the library
    ReadPlans(EnvironmentText("VYK_FAIL_ALLOCATIONS"), made);
    if (made->count != 0) {
      g_slot = TlsAlloc();
      g_warmSlot = TlsAlloc();
      if (g_slot == TLS_OUT_OF_INDEXES || g_warmSlot == TLS_OUT_OF_INDEXES) {
        made->count = 0;
      } else {
        // The service's module has asked for the pipe manager by now.
        RedirectImports(ThisLibrary(), &g_modules[0]);
        RedirectImports(GetModuleHandleW(L"VykNfDrvCtrlSvc.dll"), &g_modules[1]);
      }
    }
    return made;
  }();
  return *plans;
}

}  // namespace

RequestAllocationFaults::RequestAllocationFaults(const void* data, uint32_t size) {
  Plans& plans = ThePlans();
  if (plans.count == 0 || data == nullptr) return;
  const std::string request(static_cast<const char*>(data), size);
  Plan* picking = nullptr;
  for (size_t i = 0; i < plans.count && picking == nullptr; ++i) {
    if (request.find(plans.plans[i].text) != std::string::npos) picking = &plans.plans[i];
  }
  if (picking == nullptr) return;
  Plan& plan = *picking;
  picked_ = true;
  number_ = plans.picked++;
  // The static C runtime sets a thread up for the service's module when the
  // thread first locks or reaches a thread-local there (winpthreads' thread
  // block, emulated thread-locals): that setup does not survive a failed
  // allocation (it dereferences or aborts) and no code of the service can
  // catch it. A thread's first picked request therefore fails nothing.
  const bool warm = (ThreadBits() & kServedOne) != 0;
  AddThreadBits(kServedOne);
  if (warm && plan.first != 0) {
    failing_ = plan.first + plan.points++ * plan.step;
    onward_ = plan.onward;
    failingCount_ = plan.onward ? UINT64_MAX : 1;
  }
  TlsSetValue(g_slot, this);
}

RequestAllocationFaults::~RequestAllocationFaults() {
  if (!picked_) return;
  TlsSetValue(g_slot, nullptr);
  std::fprintf(stderr,
               "[vykbase] allocation faults: request %lu, allocation %lu%s to fail: %lu made, "
               "%lu failed%s\n",
               static_cast<unsigned long>(number_), static_cast<unsigned long>(failing_),
               onward_ ? " and every later one" : "", static_cast<unsigned long>(allocations_),
               static_cast<unsigned long>(failed_),
               twoInARow_ ? " (two in a row: its module's first on this thread)" : "");
}

bool RequestAllocationFaults::CountFails(uintptr_t module, bool* first) {
  ++allocations_;
  if (failing_ == 0 || allocations_ < failing_ || allocations_ - failing_ >= failingCount_) {
    return false;
  }
  // A module's C++ runtime makes what it needs to throw when it first
  // throws: the lock of its emergency pool for exceptions once (winpthreads
  // makes a statically initialised mutex at its first locking), a thread's
  // exception state and thread block once per thread. None of it survives
  // a failing allocation (the runtime throws to report the lock, which
  // needs the pool again, until the stack overflows; it aborts; it
  // dereferences null), so where a module first fails from one on on this
  // thread, only that allocation and the next (the exception's) fail.
  if (onward_ && failed_ == 0 && (ThreadBits() & module) == 0) {
    failingCount_ = allocations_ - failing_ + 2;
    twoInARow_ = true;
    firstModule_ = module;
  }
  if (twoInARow_ && failed_ == 1 && module == firstModule_) AddThreadBits(module);
  *first = failed_++ == 0;
  return true;
}
