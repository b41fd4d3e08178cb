// The host's part in the service's log: one line when it starts and one when
// it stops, the lines that the service wrote while it started (shown on the
// console when Start fails), and the path of the log, published for vykctl.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class HostLog {
 public:
  explicit HostLog(std::u16string path);
  ~HostLog();
  HostLog(const HostLog&) = delete;
  HostLog& operator=(const HostLog&) = delete;

  // Appends "VykHost <text>" as a line of the log, in the log's own format.
  void WriteLine(const std::string& text);

  // Remembers where the log ends now; LinesSinceMark gives what came after.
  void Mark();
  std::string LinesSinceMark() const;

  // Makes the log's full path readable by name from other processes
  // (host_names.h); false when the block cannot be made.
  bool PublishPath(uint32_t processId);

 private:
  std::u16string path_;
  uint64_t mark_ = 0;
  void* block_ = nullptr;  // the named memory block, held while the host runs
};
