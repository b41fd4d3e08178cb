// What the buffers of long messages hold at once, all threads together.
//
// A message is written whole whatever its length, and at trace level a
// request's or an answer's text is one message: formatted on every worker at
// once, such messages would take memory that no budget of the service
// counts. A long message therefore takes its bytes from this allowance
// before its buffers are made, and waits while others hold too much of it;
// one larger than the whole allowance waits until no other long message is
// being written, and then goes alone.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

class LongMessageAllowance {
 public:
  // Messages whose buffers take fewer bytes are not counted.
  static constexpr size_t kLongBytes = 64 * 1024;

  explicit LongMessageAllowance(size_t bytes) : bytes_(bytes) {}
  LongMessageAllowance(const LongMessageAllowance&) = delete;
  LongMessageAllowance& operator=(const LongMessageAllowance&) = delete;

  // Takes `bytes` (waiting as said above); false when nothing was taken,
  // for a message that is not long or when the lock could not be had: the
  // message is then written without waiting.
  bool Take(size_t bytes);
  void Give(size_t bytes);

  size_t Held() const;  // for the tests

 private:
  const size_t bytes_;
  mutable std::mutex lock_;
  std::condition_variable givenBack_;
  size_t held_ = 0;  // under lock_
};

// The process's allowance: 64 MiB.
LongMessageAllowance& LongMessages();

// Holds a message's bytes of the allowance for as long as it lives.
class LongMessageHold {
 public:
  LongMessageHold(LongMessageAllowance& allowance, size_t bytes)
      : allowance_(allowance), bytes_(allowance.Take(bytes) ? bytes : 0) {}
  ~LongMessageHold() {
    if (bytes_ != 0) allowance_.Give(bytes_);
  }
  LongMessageHold(const LongMessageHold&) = delete;
  LongMessageHold& operator=(const LongMessageHold&) = delete;

 private:
  LongMessageAllowance& allowance_;
  const size_t bytes_;
};
