#include "log/logger.h"

#include <algorithm>
#include <memory>
#include <string>

#include "base_library/base_library_port.h"
#include "base_library/text_convert.h"
#include "log/logger_state.h"
#include "log/long_message_allowance.h"
#include "log/message_buffer.h"
#include "log/message_format.h"
#include "platform/platform.h"

namespace {

LoggerState& TraceState() {
  static LoggerState* state = new LoggerState;
  return *state;
}

LoggerState& ErrorState() {
  static LoggerState* state = new LoggerState;
  return *state;
}

// Made once; an exception while it is made leaves the accessor and the next
// call tries again.
CLogger& Instance(LoggerState& state) {
  std::call_once(state.created, [&state] {
    // Reading the settings calls into the base library.
    const platform::KeepLastError kept;
    auto logger = std::make_unique<CLogger>(state);
    logger->ReadLogConfig();
    state.instance = logger.release();
  });
  return *state.instance;
}

const std::string& PrefixName(LoggerState& state) {
  std::call_once(state.prefixNameMade, [&state] { state.prefixName = WideToUtf8(kModuleLogName); });
  return state.prefixName;
}

bool WriteToLogOutput(const char16_t* text, int32_t level, int32_t threshold) {
  ILogOutput* output = BoundBaseLibrary().LogOutput(threshold);
  return output && output->WriteLog(text, level) == 0;
}

// A message formatted once: on the stack when it is short, as nearly every
// message is, and copied from there into its buffer; a longer one is only
// counted there and formatted again into the buffer.
template <class CharT>
class FormattedMessage {
 public:
  FormattedMessage(const CharT* format, const FormatArg* args, size_t count)
      : format_(format),
        args_(args),
        count_(count),
        length_(WriteFormatted(short_, kShortLength, format, args, count)) {}

  // Without the terminator.
  size_t Length() const { return length_; }

  // The message and its terminator at `out`, which has room for them.
  void CopyTo(CharT* out) const {
    if (length_ < kShortLength) {
      std::copy(short_, short_ + length_ + 1, out);
    } else {
      WriteFormatted(out, length_ + 1, format_, args_, count_);
    }
  }

 private:
  static constexpr size_t kShortLength = 512;  // with the terminator

  const CharT* format_;
  const FormatArg* args_;
  size_t count_;
  CharT short_[kShortLength];
  size_t length_;
};

// The message goes behind the prefix, in one buffer of exactly the size
// that the message asks for.
template <class CharT>
const CharT* PutBehindPrefix(MessageBuffer& buffer, const std::basic_string<CharT>& prefix,
                             const FormattedMessage<CharT>& message) {
  CharT* data = buffer.Data<CharT>();
  if (!data) return nullptr;
  std::copy(prefix.begin(), prefix.end(), data);
  message.CopyTo(data + prefix.size());
  return data;
}

}  // namespace

CLogger::CLogger(LoggerState& state) : state_(&state) {}

// A write leaves the thread's last error as it was, so that a statement may
// log it after any other.
bool CLogger::WriteWArgs(int32_t level, const char16_t* format, const FormatArg* args,
                         size_t count) {
  if (level < threshold_) return true;
  const platform::KeepLastError kept;
  const FormattedMessage<char16_t> message(format, args, count);
  std::u16string prefix;
  if (state_->debugView) prefix = std::u16string(u"[") + kModuleLogName + u"]";
  const size_t units = prefix.size() + message.Length() + 1;
  const LongMessageHold hold(LongMessages(), units * sizeof(char16_t));
  MessageBuffer buffer(units, sizeof(char16_t));
  const char16_t* text = PutBehindPrefix(buffer, prefix, message);
  if (!text) return false;
  if (state_->debugView) {
    platform::DebugOutputW(text);
    return true;
  }
  return WriteToLogOutput(text, level, threshold_);
}

bool CLogger::WriteAArgs(int32_t level, const char* format, const FormatArg* args, size_t count) {
  if (level < threshold_) return true;
  const platform::KeepLastError kept;
  const FormattedMessage<char> message(format, args, count);
  std::string prefix;
  if (state_->debugView) prefix = "[" + PrefixName(*state_) + "]";
  const size_t units = prefix.size() + message.Length() + 1;
  // The message's bytes, and for the log output their UTF-16 form.
  const LongMessageHold hold(LongMessages(), units * (sizeof(char) + sizeof(char16_t)));
  MessageBuffer buffer(units, sizeof(char));
  const char* text = PutBehindPrefix(buffer, prefix, message);
  if (!text) return false;
  if (state_->debugView) {
    platform::DebugOutputA(text);
    return true;
  }
  return WriteToLogOutput(Utf8ToWide(text).c_str(), level, threshold_);
}

std::atomic<CLogger*> log_detail::traceLogger{nullptr};
std::atomic<CLogger*> log_detail::errorLogger{nullptr};

// The first statements of a level come here; an exception while the logger
// is made leaves the statement and the next one tries again.
CLogger& log_detail::MakeTraceLogger() {
  CLogger& logger = Instance(TraceState());
  traceLogger.store(&logger, std::memory_order_release);
  return logger;
}

CLogger& log_detail::MakeErrorLogger() {
  CLogger& logger = Instance(ErrorState());
  errorLogger.store(&logger, std::memory_order_release);
  return logger;
}
