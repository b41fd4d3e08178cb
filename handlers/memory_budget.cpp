/*
 * Counts bytes against a shared limit; nothing is allocated here. A BudgetGrant draws on what its
 * AnswerScope has covered, or else on the process-wide MemoryBudget, and its destructor returns
 * the bytes to where they came from unless KeepUntilAnswered has run. A MemoryBudget changes its
 * counts under its mutex, but a scope's covered_ and kept_ have no lock, so grants of one scope
 * must not run concurrently.
 */
#include "handlers/memory_budget.h"

#include <chrono>

#include "log/logger.h"

namespace handlers {

bool MemoryBudget::FitsLocked(size_t bytes, uint32_t client) const {
  // used_ never passes bytes_, so this subtraction cannot wrap.
  if (bytes_ - used_ < bytes) return false;
  if (client == 0) return true;
  const auto found = held_.find(client);
  if (found == held_.end()) return true;  // alone, a process may pass its share
  // A lone grant may have left the client above its share, say at 244 of 192 MiB; the first test
  // then refuses before the unsigned subtraction could wrap.
  return found->second <= share_ && share_ - found->second >= bytes;
}

bool MemoryBudget::Take(size_t bytes, uint32_t client, bool* notWaited) {
  if (notWaited != nullptr) *notWaited = false;
  if (bytes > bytes_) return false;
  std::unique_lock<std::mutex> guard(lock_);
  if (!FitsLocked(bytes, client)) {
    size_t& waiting = waiting_[client];
    // An entry created just above is 0, below any nonzero bound, so this refusal never leaves an
    // empty entry behind.
    if (client != 0 && waitersPerClient_ != 0 && waiting >= waitersPerClient_) {
      if (notWaited != nullptr) *notWaited = true;
      return false;
    }
    ++waiting;
    // The lock is released while waiting. The condition is tested once more at the deadline, so
    // room freed by then still counts.
    const bool fits = givenBack_.wait_for(guard, std::chrono::milliseconds(waitMs_),
                                          [&] { return FitsLocked(bytes, client); });
    // Found again: the map may have changed while this waited.
    const auto found = waiting_.find(client);
    if (--found->second == 0) waiting_.erase(found);
    if (!fits) return false;
  }
  // An entry of zero bytes would end the client's right to pass its share, since FitsLocked goes
  // by the entry's presence.
  if (client != 0 && bytes != 0) held_[client] += bytes;
  used_ += bytes;
  return true;
}

void MemoryBudget::Give(size_t bytes, uint32_t client) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (client != 0) {
      const auto found = held_.find(client);
      if (found != held_.end()) {
        found->second -= bytes < found->second ? bytes : found->second;
        if (found->second == 0) held_.erase(found);
      }
    }
    used_ -= bytes < used_ ? bytes : used_;
  }
  // Waiters differ in size and client, so waking just one might pick one that still does not fit.
  givenBack_.notify_all();
}

size_t MemoryBudget::inUse() const {
  std::lock_guard<std::mutex> guard(lock_);
  return used_;
}

size_t MemoryBudget::heldBy(uint32_t client) const {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = held_.find(client);
  return found != held_.end() ? found->second : 0;
}

size_t MemoryBudget::waitingFor(uint32_t client) const {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = waiting_.find(client);
  return found != waiting_.end() ? found->second : 0;
}

MemoryBudget& LargeBufferBudget() {
  static MemoryBudget budget(size_t{768} * 1024 * 1024, 10000, size_t{192} * 1024 * 1024, 8);
  return budget;
}

BudgetGrant::BudgetGrant(AnswerScope* scope, size_t bytes)
    : scope_(scope), bytes_(bytes), granted_(false) {
  // A grant is never split between the two sources: with 4 MiB covered, a grant of 3 leaves 1, and
  // a further 2 MiB comes wholly from the budget.
  if (scope_ != nullptr && scope_->covered_ >= bytes) {
    scope_->covered_ -= bytes;
    granted_ = fromScope_ = true;
    return;
  }
  if (scope_ != nullptr) client_ = scope_->client_;
  bool notWaited = false;
  granted_ = LargeBufferBudget().Take(bytes, client_, &notWaited);
  if (!granted_) {
    const MemoryBudget& budget = LargeBufferBudget();
    if (notWaited) {
      LOG_ERROR(
          u"%u memory budget of %u MiB for large buffers exhausted: %u bytes not waited for, "
          u"%u requests of the client process wait already\n",
          VYK_LINE, static_cast<uint32_t>(budget.bytes() >> 20), static_cast<uint32_t>(bytes),
          static_cast<uint32_t>(budget.waitersPerClient()));
    } else {
      LOG_ERROR(
          u"%u memory budget of %u MiB for large buffers exhausted: %u bytes not had within %u "
          u"ms\n",
          VYK_LINE, static_cast<uint32_t>(budget.bytes() >> 20), static_cast<uint32_t>(bytes),
          budget.waitMs());
    }
    // Whose request it was, and what its process held of its share.
    LOG_ERROR(u"%u memory refused to client process %u: it holds %u bytes of its %u MiB share\n",
              VYK_LINE, client_, static_cast<uint32_t>(budget.heldBy(client_)),
              static_cast<uint32_t>(budget.share() >> 20));
  }
}

// A grant taken from the request's own goes back to it: the scope outlives
// every grant of its handler.
BudgetGrant::~BudgetGrant() {
  if (!granted_) return;
  if (fromScope_) {
    scope_->covered_ += bytes_;
  } else {
    LargeBufferBudget().Give(bytes_, client_);
  }
}

void BudgetGrant::KeepUntilAnswered() {
  if (!granted_ || scope_ == nullptr) return;
  // Taken from the request's grant, the bytes stay taken with it.
  if (!fromScope_) scope_->kept_ += bytes_;
  // The destructor now returns nothing, and the grant tests false from here on.
  granted_ = false;
}

AnswerScope::AnswerScope(size_t requestBytes, uint32_t clientProcess) : client_(clientProcess) {
  if (requestBytes >= kLargeRequest) {
    // Through this scope for its client; nothing is covered yet, so the
    // bytes come from the budget.
    request_.emplace(this, requestBytes * kLargeRequestFactor);
    admitted_ = static_cast<bool>(*request_);
    if (admitted_) covered_ = requestBytes * kLargeRequestFactor;
  }
}

AnswerScope::~AnswerScope() {
  // kept_ counts only bytes that came from the budget directly; the request's own grant goes back
  // afterwards, when request_ is destroyed.
  if (kept_ != 0) LargeBufferBudget().Give(kept_, client_);
}

}  // namespace handlers
