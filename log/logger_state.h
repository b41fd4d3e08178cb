// The process-wide state that each of the two loggers keeps beside its
// CLogger object (trace and error have one set each).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "base_library/base_library_port.h"
#include "log/logger.h"

struct LoggerState {
  std::once_flag created;
  CLogger* instance = nullptr;  // never destroyed

  // Written while the logger is created, before it is published, and read
  // without a lock afterwards.
  std::mutex configLock;
  bool configRead = false;
  int32_t rememberedLevel = LOG_LEVEL_DEFAULT;
  bool debugView = false;

  // UTF-8 module log name for the configuration key, made when the
  // configuration file is first opened (under configLock).
  bool keyNameMade = false;
  std::string keyName;

  // The same name for the debug-view prefix of UTF-8 messages.
  std::once_flag prefixNameMade;
  std::string prefixName;
};
