// The one place that includes rapidjson, so that every translation unit sees
// the same configuration.
#pragma once

#include <cstdlib>
#include <new>

#ifndef RAPIDJSON_HAS_STDSTRING
#define RAPIDJSON_HAS_STDSTRING 1
#endif

// gcc 12 takes rapidjson's moves of a value that it cannot see the origin of
// for accesses before an array (-Warray-bounds); they are not.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif
#include <rapidjson/rapidjson.h>

// rapidjson's allocators answer a failed malloc or realloc with null, and the
// parser, the DOM and the writers then write through it. Every allocation of
// theirs goes through the few calls of its allocator header, which are given
// these instead: they throw std::bad_alloc, as operator new does, and the
// request's catch turns that into its failure.
namespace json_allocation {
using namespace ::std;
inline void* malloc(size_t size) {
  void* block = ::std::malloc(size);
  if (block == nullptr) throw ::std::bad_alloc();
  return block;
}
// A failed realloc leaves the block as it was, to be freed by its owner.
inline void* realloc(void* block, size_t size) {
  void* moved = ::std::realloc(block, size);
  if (moved == nullptr) throw ::std::bad_alloc();
  return moved;
}
}  // namespace json_allocation
#define std json_allocation
#include <rapidjson/allocators.h>
#undef std

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
