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
  const std::string target = NativePath(path);
  const std::string temporary = target + ".tmp";
  {
    File file(std::fopen(temporary.c_str(), "wb"));
    if (!file) return false;
    // fflush hands the stdio buffer to the kernel and fsync takes it to the disk, in that order.
    // Both come before the rename, so the target name never refers to data still in flight.
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size() &&
                         std::fflush(file.get()) == 0 && fsync(fileno(file.get())) == 0;
    if (!written) {
      file.reset();
      std::remove(temporary.c_str());
      return false;
    }
  }
  return std::rename(temporary.c_str(), target.c_str()) == 0;
}

}  // namespace simdriver
