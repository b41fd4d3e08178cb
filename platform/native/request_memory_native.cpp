#include <cstdint>
#include <cstdlib>
#include <new>

#include "platform/request_memory.h"

namespace platform {

namespace {

// Every block is linked into the memory's list, so that the end frees what
// is still there.
struct alignas(2 * sizeof(void*)) Link {
  Link* previous;
  Link* next;
};

struct List {
  Link head{&head, &head};
};

List* ListOf(void* place) { return static_cast<List*>(place); }
Link* LinkOf(void* block) { return static_cast<Link*>(block) - 1; }

void Attach(List* list, Link* link) {
  link->previous = &list->head;
  link->next = list->head.next;
  list->head.next->previous = link;
  list->head.next = link;
}

void Detach(Link* link) {
  link->previous->next = link->next;
  link->next->previous = link->previous;
}

bool TooLarge(size_t size) { return size > SIZE_MAX - sizeof(Link); }

}  // namespace

RequestMemory::~RequestMemory() {
  List* list = ListOf(place_);
  if (list == nullptr) return;
  for (Link* link = list->head.next; link != &list->head;) {
    Link* next = link->next;
    std::free(link);
    link = next;
  }
  delete list;
}

void* RequestMemory::Allocate(size_t size) {
  if (TooLarge(size)) return nullptr;
  if (place_ == nullptr) place_ = new (std::nothrow) List;
  if (place_ == nullptr) return nullptr;
  Link* link = static_cast<Link*>(std::malloc(sizeof(Link) + (size != 0 ? size : 1)));
  if (link == nullptr) return nullptr;
  Attach(ListOf(place_), link);
  ++blocks_;
  return link + 1;
}

void* RequestMemory::Reallocate(void* block, size_t size) {
  if (block == nullptr) return Allocate(size);
  if (TooLarge(size)) return nullptr;
  Link* link = LinkOf(block);
  Detach(link);
  Link* moved = static_cast<Link*>(std::realloc(link, sizeof(Link) + (size != 0 ? size : 1)));
  // Unchanged on failure: the old block goes back into the list.
  Attach(ListOf(place_), moved != nullptr ? moved : link);
  return moved != nullptr ? moved + 1 : nullptr;
}

void RequestMemory::Release(void* block) {
  if (block == nullptr) return;
  Link* link = LinkOf(block);
  Detach(link);
  std::free(link);
  --blocks_;
}

}  // namespace platform
