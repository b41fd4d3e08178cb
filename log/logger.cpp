#include "log/logger.h"

#include <algorithm>
#include <memory>
#include <string>

#include "base_library/base_library_port.h"
#include "base_library/text_convert.h"
#include "log/logger_state.h"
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

  // The message's first `length` characters (at most Length()) and a
  // terminator at `out`, which has room for them.
  void CopyTo(CharT* out, size_t length) const {
    if (length_ < kShortLength) {
      // A short message is never cut: length is at most length_ here.
      const size_t copied = std::min(length, kShortLength - 1);
      std::copy(short_, short_ + copied, out);
      out[copied] = CharT();
    } else {
      WriteFormatted(out, length + 1, format_, args_, count_);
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

// A message below the failure level (a request's or an answer's text at
// trace level, up to the message size bound) keeps its first this many
// characters: formatting them whole on every worker at once would take
// gigabytes that no budget counts, and the log output's allowance for
// trace lines would not write such a line anyway.
constexpr size_t kMaxTraceLength = 64 * 1024;
constexpr size_t kCutNoteRoom = 64;  // "... (N more characters not logged)\n"

size_t CutBefore(const char* text, size_t at) {
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}
size_t CutBefore(const char16_t* text, size_t at) {
  return at > 0 && text[at - 1] >= 0xD800 && text[at - 1] <= 0xDBFF ? at - 1 : at;
}

// The characters that a message of `level` keeps: all, or what a cut trace
// message keeps (the buffer then has room for the cut's note).
template <class CharT>
size_t KeptLength(int32_t level, const FormattedMessage<CharT>& message) {
  return level < LOG_LEVEL_ERROR && message.Length() > kMaxTraceLength
             ? kMaxTraceLength + 3 + kCutNoteRoom
             : message.Length();
}

// The message goes behind the prefix, in one buffer of exactly the size
// that the message asks for (a cut one: of its room).
template <class CharT>
const CharT* PutBehindPrefix(MessageBuffer& buffer, const std::basic_string<CharT>& prefix,
                             const FormattedMessage<CharT>& message, size_t kept) {
  CharT* data = buffer.Data<CharT>();
  if (!data) return nullptr;
  std::copy(prefix.begin(), prefix.end(), data);
  CharT* text = data + prefix.size();
  if (kept == message.Length()) {
    message.CopyTo(text, kept);
    return data;
  }
  // Three characters past the cut tell where a character begins.
  message.CopyTo(text, kMaxTraceLength + 3);
  const size_t at = CutBefore(text, kMaxTraceLength);
  const std::string note =
      "... (" + std::to_string(message.Length() - at) + " more characters not logged)\n";
  std::copy(note.begin(), note.end(), text + at);
  text[at + note.size()] = CharT();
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
  const size_t length = KeptLength(level, message);
  MessageBuffer buffer(prefix.size() + length + 1, sizeof(char16_t));
  const char16_t* text = PutBehindPrefix(buffer, prefix, message, length);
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
  const size_t length = KeptLength(level, message);
  MessageBuffer buffer(prefix.size() + length + 1, sizeof(char));
  const char* text = PutBehindPrefix(buffer, prefix, message, length);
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
