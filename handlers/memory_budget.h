// The bytes that the large buffers of the rule commands (the read buffer, a
// packed set, the room for an answer of many megabytes) may hold at once,
// all requests together, so that many clients reading or setting the
// largest rule sets at the same time cannot exhaust a 32-bit process. A
// request whose buffer does not fit waits a bounded time for others to give
// theirs back, and is then refused: the handler answers as it answers a
// buffer that cannot be allocated, after logging why.
//
// Each client process may hold only a share of it, so that one process's
// requests (answers it never reads, say) cannot take it all from the
// others. A process that holds nothing may take more than its share at
// once: a single valid request whose grant is larger than a share (a set
// near the largest comes to about 61 MiB, four times that is more) is
// served alone rather than never. Bytes of no known client count against
// the whole budget only.
// Only so many requests of one process wait at once; beyond them its
// requests are refused at once, so that its waits cannot occupy the pipe
// manager's threads that the other clients need.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace handlers {

class MemoryBudget {
 public:
  MemoryBudget(size_t bytes, uint32_t waitMs, size_t share = 0, size_t waitersPerClient = 0)
      : bytes_(bytes),
        waitMs_(waitMs),
        share_(share != 0 ? share : bytes),
        waitersPerClient_(waitersPerClient) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // Takes `bytes`, waiting up to the bound for them; false when they could
  // not be had (more than the whole budget is never had; more than a share
  // only while the process holds nothing). *notWaited (when
  // given) tells a refusal without a wait: the client had as many requests
  // waiting as it may.
  bool Take(size_t bytes, uint32_t client = 0, bool* notWaited = nullptr);
  void Give(size_t bytes, uint32_t client = 0);

  size_t bytes() const { return bytes_; }
  uint32_t waitMs() const { return waitMs_; }
  size_t share() const { return share_; }
  size_t waitersPerClient() const { return waitersPerClient_; }
  size_t inUse() const;
  size_t heldBy(uint32_t client) const;
  size_t waitingFor(uint32_t client) const;  // its requests waiting now

 private:
  bool FitsLocked(size_t bytes, uint32_t client) const;

  const size_t bytes_;
  const uint32_t waitMs_;
  const size_t share_;
  const size_t waitersPerClient_;  // 0: no bound
  mutable std::mutex lock_;
  std::condition_variable givenBack_;
  size_t used_ = 0;                               // under lock_
  std::unordered_map<uint32_t, size_t> held_;     // under lock_: by client, none at 0
  std::unordered_map<uint32_t, size_t> waiting_;  // under lock_: by client, none at 0
};

// The process-wide budget: 768 MiB, a wait of at most 10 s, a share of
// 192 MiB per client process, 8 requests of one process waiting at once.
MemoryBudget& LargeBufferBudget();

class AnswerScope;

// Bytes taken for as long as it lives, from the room that the request's
// answer scope (when given) holds, else from the large-buffer budget, with
// the refusal logged (level 35) when they cannot be had.
class BudgetGrant {
 public:
  BudgetGrant(AnswerScope* scope, size_t bytes);
  ~BudgetGrant();
  BudgetGrant(const BudgetGrant&) = delete;
  BudgetGrant& operator=(const BudgetGrant&) = delete;
  explicit operator bool() const { return granted_; }

  // Hands the bytes to the answer scope, if there is one: they are given
  // back once the answer has gone out, not when the grant ends. Without a
  // scope nothing changes.
  void KeepUntilAnswered();

 private:
  AnswerScope* scope_;
  size_t bytes_;
  uint32_t client_ = 0;  // the scope's
  bool granted_;
  bool fromScope_ = false;  // taken from the request's own grant
};

// Around one request, handed to its handler in the request: the bytes that
// grants hand over with KeepUntilAnswered are given back when it ends, after the last
// frame of the answer was sent, so that answers of many megabytes waiting
// to be sent count against the budget too.
//
// A request message of kLargeRequest bytes or more first takes
// kLargeRequestFactor times its size, for its parsed document, its rule set
// and its packed form; the grants of its handler come out of that. When that
// cannot be had, the request is not admitted: it is answered as every method
// answers a failure, with the process id alone. The grants of a request
// count against the share of `clientProcess` (0: not known).
class AnswerScope {
 public:
  // As large as the first bytes of a message that the pipe manager reads
  // without its own budget: what neither counts stays small per request.
  static constexpr size_t kLargeRequest = 64 * 1024;
  static constexpr size_t kLargeRequestFactor = 4;

  explicit AnswerScope(size_t requestBytes = 0, uint32_t clientProcess = 0);
  ~AnswerScope();
  AnswerScope(const AnswerScope&) = delete;
  AnswerScope& operator=(const AnswerScope&) = delete;
  bool admitted() const { return admitted_; }

 private:
  friend class BudgetGrant;
  std::optional<BudgetGrant> request_;
  bool admitted_ = true;
  size_t covered_ = 0;  // of the request's grant, not yet handed to a grant
  size_t kept_ = 0;
  uint32_t client_ = 0;
};

}  // namespace handlers
