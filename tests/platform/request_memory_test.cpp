// The memory of one request: what is made in it is counted there and goes
// when it ends; what was made outside it stays where it was, untouched.
#include "platform/request_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/request_blocks.h"

#ifdef _WIN32
#include <windows.h>

#include <psapi.h>
#endif

namespace {

template <class T>
using RequestVector = std::vector<T, platform::RequestAllocator<T>>;
using RequestString =
    std::basic_string<char16_t, std::char_traits<char16_t>, platform::RequestAllocator<char16_t>>;

bool Filled(const void* block, size_t size, unsigned char value) {
  const auto* bytes = static_cast<const unsigned char*>(block);
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] != value) return false;
  }
  return true;
}

TEST(RequestMemory, BlocksAndContainersMadeInsideComeFromItAndGoBackToIt) {
  platform::RequestMemoryScope scope;
  ASSERT_EQ(platform::CurrentRequestMemory(), &scope.memory());
  void* block = platform::AllocateBlock(100);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(scope.memory().BlocksHeld(), 1u);
  {
    RequestVector<uint32_t> numbers(1000, 7u);
    RequestString text(300, u'x');
    EXPECT_EQ(scope.memory().BlocksHeld(), 3u);
  }
  EXPECT_EQ(scope.memory().BlocksHeld(), 1u);
  // Grown where it came from, its bytes kept.
  std::memset(block, 0x5a, 100);
  block = platform::ReallocateBlock(block, 1 << 20);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(Filled(block, 100, 0x5a));
  EXPECT_EQ(scope.memory().BlocksHeld(), 1u);
  platform::ReleaseBlock(block);
  EXPECT_EQ(scope.memory().BlocksHeld(), 0u);
}

// The sanitizer's leak check (natively) and the pages checked below (on
// Windows) see that the end gives back what was never released.
TEST(RequestMemory, TheEndGivesBackWhatWasNotReleased) {
  platform::RequestMemory memory;
  for (size_t size : {size_t{0}, size_t{1}, size_t{4096}, size_t{3} << 20}) {
    void* block = memory.Allocate(size);
    ASSERT_NE(block, nullptr) << size;
    std::memset(block, 0xa5, size);
  }
  EXPECT_EQ(memory.BlocksHeld(), 4u);
}

TEST(RequestMemory, WhatWasMadeOutsideIsNeitherTakenNorTouched) {
  ASSERT_EQ(platform::CurrentRequestMemory(), nullptr);
  RequestVector<unsigned char> outside(64 * 1024, 0x3c);
  void* outsideBlock = platform::AllocateBlock(5000);
  ASSERT_NE(outsideBlock, nullptr);
  std::memset(outsideBlock, 0xc3, 5000);
  {
    platform::RequestMemoryScope scope;
    // A block from outside is released where it came from, not here.
    platform::ReleaseBlock(outsideBlock);
    EXPECT_EQ(scope.memory().BlocksHeld(), 0u);
    // Growing a container made outside keeps it outside.
    outside.reserve(outside.capacity() * 2);
    EXPECT_EQ(scope.memory().BlocksHeld(), 0u);
    RequestVector<unsigned char> inside(256 * 1024, 0xee);
    for (int i = 0; i < 1000; ++i) platform::AllocateBlock(64);  // left for the end
    EXPECT_EQ(scope.memory().BlocksHeld(), 1001u);
  }
  EXPECT_EQ(platform::CurrentRequestMemory(), nullptr);
  EXPECT_TRUE(Filled(outside.data(), outside.size(), 0x3c));
  outside.push_back(1);  // still its own, after the end
}

TEST(RequestMemory, ScopesNestAndBelongToTheirThread) {
  platform::RequestMemoryScope outer;
  {
    platform::RequestMemoryScope inner;
    EXPECT_EQ(platform::CurrentRequestMemory(), &inner.memory());
    platform::RequestMemory* seen = &inner.memory();
    std::thread([&] { seen = platform::CurrentRequestMemory(); }).join();
    EXPECT_EQ(seen, nullptr);
  }
  EXPECT_EQ(platform::CurrentRequestMemory(), &outer.memory());
}

// A size whose header would wrap around is refused before any allocation.
TEST(RequestMemory, ABlockBeyondAnySizeIsRefused) {
  platform::RequestMemoryScope scope;
  EXPECT_EQ(platform::AllocateBlock(SIZE_MAX - 4), nullptr);
  void* block = platform::AllocateBlock(8);
  EXPECT_EQ(platform::ReallocateBlock(block, SIZE_MAX - 4), nullptr);
  platform::ReleaseBlock(block);
  EXPECT_EQ(platform::AllocateBlockIn(nullptr, SIZE_MAX - 4), nullptr);
  EXPECT_EQ(scope.memory().BlocksHeld(), 0u);
}

#ifdef _WIN32
size_t ResidentBytes() {
  PROCESS_MEMORY_COUNTERS counters = {};
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return counters.WorkingSetSize;
}

bool PagesFree(const void* address) {
  MEMORY_BASIC_INFORMATION info = {};
  return VirtualQuery(address, &info, sizeof info) == sizeof info && info.State == MEM_FREE;
}

// A burst of many small blocks and a large one, with a small block of the C
// runtime's heap made in the middle of it and kept: once the request has
// ended, its pages are the system's again and the process is back near
// where it was.
TEST(RequestMemory, ABurstMadeInsideLeavesNoPagesBehindAKeptBlock) {
  constexpr size_t kSmall = 1024;
  constexpr size_t kSmallBlocks = 48 * 1024;  // 48 MiB
  constexpr size_t kMiB = 1024 * 1024;
  const size_t before = ResidentBytes();
  void* kept = nullptr;
  void* large = nullptr;
  {
    platform::RequestMemoryScope scope;
    for (size_t i = 0; i < kSmallBlocks; ++i) {
      void* block = platform::AllocateBlock(kSmall);
      ASSERT_NE(block, nullptr);
      std::memset(block, 0x11, kSmall);
      if (i == kSmallBlocks / 2) kept = std::malloc(64);
    }
    large = platform::AllocateBlock(16 * kMiB);
    ASSERT_NE(large, nullptr);
    std::memset(large, 0x22, 16 * kMiB);
    EXPECT_GT(ResidentBytes(), before + 60 * kMiB);
  }
  EXPECT_TRUE(PagesFree(large));
  EXPECT_LT(ResidentBytes(), before + 4 * kMiB);
  std::free(kept);
}
#endif

}  // namespace
