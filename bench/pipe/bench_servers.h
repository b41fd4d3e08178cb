// The three servers that the pipe benchmark asks, each a process of its own,
// running until this object goes.
#pragma once

#include <memory>
#include <string>

#include "bench/pipe/child_process.h"

struct BenchServers {
  std::wstring rawName;      // raw_pipe::Serve
  std::wstring managerName;  // ServeManagerEcho
  std::unique_ptr<ChildProcess> raw;
  std::unique_ptr<ChildProcess> manager;
  std::unique_ptr<ChildProcess> host;  // VykHost.exe with the service

  // Starts them and waits until each answers; false (with a note on stderr)
  // when one does not.
  bool Start(const std::wstring& program);
  void Stop();
};
