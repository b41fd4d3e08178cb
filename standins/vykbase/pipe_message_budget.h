// The pipe manager's budget for the bytes of large messages being read or
// served, all clients together, with a share per client process: one
// process's partial or unread messages can hold its share only, never the
// whole budget. Bytes of no known process (0) count against the whole only.
// A message larger than the share (where the share is less than the whole)
// can never be read.
//
// Bookkeeping only, no lock: its owner calls it under its own lock. The
// holders live in memory of `Allocator`, so that the pipe manager keeps them
// in its own heap. Portable.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct PipeBudgetHolder {
  unsigned long process = 0;
  size_t held = 0;
};

template <class Allocator = std::allocator<PipeBudgetHolder>>
class PipeMessageBudget {
 public:
  enum class Outcome {
    kTaken,
    kOverBudget,  // the whole budget is used up for now
    kOverShare,   // the process holds its share for now
    kNeverFits,   // more than the process's share, which is less than the whole
  };
  // A process's refusals are worth one report per this many milliseconds.
  static constexpr uint64_t kReportEveryMs = 10000;

  PipeMessageBudget(size_t bytes, size_t share)
      : bytes_(bytes), share_(std::min(share != 0 ? share : bytes, bytes)) {}

  Outcome Take(size_t bytes, unsigned long process) {
    if (bytes == 0) return Outcome::kTaken;
    // More than the whole waits as before, until its client's idle limit.
    if (bytes > bytes_ - used_) return Outcome::kOverBudget;
    if (process != 0 && bytes > share_) return Outcome::kNeverFits;
    if (process == 0) {
      used_ += bytes;
      return Outcome::kTaken;
    }
    auto found = Find(process);
    const size_t held = found != holders_.end() ? found->held : 0;
    if (bytes > share_ - held) return Outcome::kOverShare;
    if (found == holders_.end()) {
      holders_.push_back(PipeBudgetHolder{process, 0});  // may throw: nothing taken yet
      found = holders_.end() - 1;
    }
    found->held += bytes;
    used_ += bytes;
    return Outcome::kTaken;
  }

  void Give(size_t bytes, unsigned long process) {
    used_ -= std::min(used_, bytes);
    if (process == 0) return;
    const auto found = Find(process);
    if (found == holders_.end()) return;
    found->held -= std::min(found->held, bytes);
    if (found->held == 0) {
      *found = holders_.back();
      holders_.pop_back();
    }
  }

  // Whether a refusal of `process` at `nowMs` is to be reported: the first
  // of each process, then one per kReportEveryMs while the same process is
  // refused.
  bool Report(unsigned long process, uint64_t nowMs) {
    if (process == reported_ && nowMs < reportedAt_ + kReportEveryMs) return false;
    reported_ = process;
    reportedAt_ = nowMs;
    return true;
  }

  size_t bytes() const { return bytes_; }
  size_t share() const { return share_; }
  size_t used() const { return used_; }
  size_t heldBy(unsigned long process) const {
    const auto found = Find(process);
    return found != holders_.end() ? found->held : 0;
  }

 private:
  using Holders = std::vector<PipeBudgetHolder, Allocator>;
  typename Holders::iterator Find(unsigned long process) {
    return std::find_if(holders_.begin(), holders_.end(),
                        [process](const PipeBudgetHolder& h) { return h.process == process; });
  }
  typename Holders::const_iterator Find(unsigned long process) const {
    return std::find_if(holders_.begin(), holders_.end(),
                        [process](const PipeBudgetHolder& h) { return h.process == process; });
  }

  size_t bytes_;
  size_t share_;
  size_t used_ = 0;
  Holders holders_;
  unsigned long reported_ = 0;
  uint64_t reportedAt_ = 0;
};
