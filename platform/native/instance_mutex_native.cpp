// Native named mutexes: an in-process table with the Windows semantics that
// the service relies on (a name exists while a handle is open, ownership is
// per thread and counted, only the owner releases).
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/instance_mutex.h"
#include "platform/native/instance_mutex_fake.h"
#include "platform/platform.h"

namespace platform {

namespace {

constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorNotOwner = 288;

// The state behind one name, shared by its open handles. The owner has a meaning only while
// recursion is above 0, because a release lowers the count and leaves the thread id in place.
struct NamedMutexObject {
  uint32_t handles = 0;
  uint32_t recursion = 0;
  std::thread::id owner;
  bool heldElsewhere = false;  // another "process" has it open and owns it
};

// Carries the name rather than a pointer to the object, so each use looks the object up again
// under the table's lock.
struct OpenHandle {
  std::u16string name;
};

// The lock guards all the other fields. A failNextCreation of 0 means that no failure is pending.
struct MutexTable {
  std::mutex lock;
  std::map<std::u16string, NamedMutexObject> objects;
  uint32_t failNextCreation = 0;
  std::optional<WaitOutcome> nextWait;
};

MutexTable& Table() {
  static MutexTable* table = new MutexTable;  // never destroyed: used at exit
  return *table;
}

bool IsOwned(const NamedMutexObject& object) {
  return object.heldElsewhere || object.recursion > 0;
}

// The caller holds the table's lock and has made sure that no other thread owns the mutex.
void Acquire(NamedMutexObject& object) {
  object.owner = std::this_thread::get_id();
  ++object.recursion;
}

// Only kAbandoned changes ownership; the other outcomes leave it as it is.
WaitOutcome ForcedWait(NamedMutexObject& object, WaitOutcome outcome) {
  if (outcome == WaitOutcome::kAbandoned) {
    object.heldElsewhere = false;
    // Clearing the old owner's count first leaves the caller owning the mutex exactly once, so one
    // release frees it.
    object.recursion = 0;
    Acquire(object);
  }
  if (outcome == WaitOutcome::kFailed) SetLastError(kErrorInvalidHandle);
  return outcome;
}

}  // namespace

// Takes ownership of the handle and frees it on return, so it must be non-null and must not be
// used again.
void MutexHandleTraits::Close(Handle handle) {
  std::unique_ptr<OpenHandle> open(static_cast<OpenHandle*>(handle));
  MutexTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.objects.find(open->name);
  // Dropping the entry with the last handle also drops any ownership, so the next creation of that
  // name starts unowned.
  if (it != table.objects.end() && --it->second.handles == 0) table.objects.erase(it);
}

MutexCreation CreateSharedMutex(const char16_t* name) {
  MutexTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  MutexCreation creation;
  // A forced failure is used up here, before the lookup below could add an entry for the name.
  if (table.failNextCreation) {
    creation.error = table.failNextCreation;
    table.failNextCreation = 0;
    return creation;
  }
  // A new name gets an entry with 0 handles, which tells it from an existing one: the first
  // creation reports 0, a second one 183, and both get a handle.
  NamedMutexObject& object = table.objects[name];
  creation.error = object.handles > 0 ? kErrorAlreadyExists : 0;
  ++object.handles;
  creation.handle = MutexHandle(new OpenHandle{name});
  return creation;
}

// Never waits for an owner to let go: the timeout is ignored and a mutex owned by someone else
// reports kTimedOut at once.
WaitOutcome WaitForMutex(const MutexHandle& mutex, uint32_t) {
  MutexTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  auto* open = static_cast<OpenHandle*>(mutex.get());
  auto it = open ? table.objects.find(open->name) : table.objects.end();
  if (it == table.objects.end()) {
    SetLastError(kErrorInvalidHandle);
    return WaitOutcome::kFailed;
  }
  NamedMutexObject& object = it->second;
  // A forced outcome serves one wait. It is taken only after the handle was found, so a wait on an
  // empty handle leaves it pending.
  if (table.nextWait) {
    WaitOutcome outcome = *table.nextWait;
    table.nextWait.reset();
    return ForcedWait(object, outcome);
  }
  // The owning thread passes this test and raises its count instead, so two waits need two
  // releases.
  if (object.heldElsewhere ||
      (object.recursion > 0 && object.owner != std::this_thread::get_id())) {
    return WaitOutcome::kTimedOut;
  }
  Acquire(object);
  return WaitOutcome::kSignaled;
}

bool ReleaseNamedMutex(const MutexHandle& mutex) {
  MutexTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  auto* open = static_cast<OpenHandle*>(mutex.get());
  auto it = open ? table.objects.find(open->name) : table.objects.end();
  if (it == table.objects.end()) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  NamedMutexObject& object = it->second;
  // A count of 0 must be tested as well, since the last owner's id is still stored after its final
  // release.
  if (object.heldElsewhere || object.recursion == 0 || object.owner != std::this_thread::get_id()) {
    SetLastError(kErrorNotOwner);
    return false;
  }
  --object.recursion;
  return true;
}

namespace fake {

NamedMutexState NamedMutex(const std::u16string& name) {
  MutexTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.objects.find(name);
  if (it == table.objects.end()) return {};
  return {it->second.handles, IsOwned(it->second)};
}

void HoldNamedMutexElsewhere(const std::u16string& name, bool hold) {
  MutexTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.objects.find(name);
  if (hold) {
    NamedMutexObject& object = table.objects[name];
    // Counted once however often the hold is repeated, to match the single decrement when it ends.
    if (!object.heldElsewhere) ++object.handles;
    object.heldElsewhere = true;
  } else if (it != table.objects.end() && it->second.heldElsewhere) {
    it->second.heldElsewhere = false;
    if (--it->second.handles == 0) table.objects.erase(it);
  }
}

void FailNextMutexCreation(uint32_t error) {
  std::lock_guard<std::mutex> guard(Table().lock);
  Table().failNextCreation = error;
}

// An empty optional cancels an outcome that is still pending.
void SetNextMutexWait(std::optional<WaitOutcome> outcome) {
  std::lock_guard<std::mutex> guard(Table().lock);
  Table().nextWait = outcome;
}

}  // namespace fake

}  // namespace platform
