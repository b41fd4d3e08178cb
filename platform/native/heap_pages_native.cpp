/*
 * Gives no memory back: a release call reports 0 bytes and raises an atomic counter that tests can
 * read.
 */
#include <atomic>

#include "platform/heap_pages.h"
#include "platform/native/fake_platform.h"

namespace platform {

namespace {

std::atomic<size_t> g_releases{0};

}  // namespace

size_t ReleaseFreeHeapPages() {
  ++g_releases;
  return 0;
}

namespace fake {

size_t HeapPageReleases() { return g_releases.load(); }

}  // namespace fake

}  // namespace platform
