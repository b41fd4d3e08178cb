// The state file's storage on POSIX systems (native builds).
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/platform.h"
#include "standins/nfdrvctrlio/state_file.h"

namespace simdriver {

namespace {

// unique_ptr runs its deleter only for a non-null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string NativePath(const std::u16string& path) {
  return platform::Utf16ToUtf8(path.data(), path.size());
}

// The bytes in two halves: a test may stop the write between them (a short
// write), with the first half on its way to the disk.
bool WriteAll(std::FILE* file, const Bytes& bytes) {
  using detail::StateWriteFails;
  if (StateWriteFails(StateWriteStep::kWrite)) return false;
  const size_t half = bytes.size() / 2;
  if (std::fwrite(bytes.data(), 1, half, file) != half || std::fflush(file) != 0) return false;
  if (StateWriteFails(StateWriteStep::kShortWrite)) return false;
  const size_t rest = bytes.size() - half;
  return std::fwrite(bytes.data() + half, 1, rest, file) == rest;
}

bool Flush(std::FILE* file) {
  if (detail::StateWriteFails(StateWriteStep::kFlush)) return false;
  return std::fflush(file) == 0 && fsync(fileno(file)) == 0;
}

}  // namespace

ReadOutcome ReadWholeFile(const std::u16string& path, Bytes* bytes) {
  File file(std::fopen(NativePath(path).c_str(), "rb"));
  // ENOENT also covers a missing folder in the path, which therefore counts as a missing file.
  if (!file) return errno == ENOENT ? ReadOutcome::kMissing : ReadOutcome::kFailed;
  bytes->clear();
  uint8_t chunk[65536];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof(chunk), file.get())) > 0)
    bytes->insert(bytes->end(), chunk, chunk + n);
  // fread returns 0 both at the end and on an error; only ferror tells them apart. After kFailed
  // here, bytes may hold part of the file.
  return std::ferror(file.get()) ? ReadOutcome::kFailed : ReadOutcome::kRead;
}

bool ReplaceFileAtomically(const std::u16string& path, const Bytes& bytes) {
  using detail::StateWriteFails;
  const std::string target = NativePath(path);
  const std::string temporary = target + ".tmp";
  {
    if (StateWriteFails(StateWriteStep::kCreate)) return false;
    File file(std::fopen(temporary.c_str(), "wb"));
    if (!file) return false;
    if (!WriteAll(file.get(), bytes) || !Flush(file.get())) {
      file.reset();
      std::remove(temporary.c_str());
      return false;
    }
  }
  if (StateWriteFails(StateWriteStep::kReplace) ||
      std::rename(temporary.c_str(), target.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  StateWriteFails(StateWriteStep::kReplaced);
  return true;
}

}  // namespace simdriver
