/*
 * Reads the rotation limits from key=value lines and shifts the numbered log files along. Settings
 * start at their defaults and change only when Apply accepts a value, so a bad line has no effect.
 * RotateLogFiles works by name alone; FileLogOutput closes its file before calling it and reopens
 * it afterwards.
 */
#include "standins/vykbase/log_rotation.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "standins/vykbase/host_files.h"

namespace {

bool ParseCount(const std::string& text, uint64_t* value) {
  // Eighteen digits stay below 10^18, which fits in 64 bits, so the sum below cannot overflow.
  if (text.empty() || text.size() > 18) return false;
  uint64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  *value = number;
  return true;
}

void Apply(const std::string& key, const std::string& value, LogRotation* rotation) {
  uint64_t number = 0;
  if (!ParseCount(value, &number)) return;
  // Values out of range are ignored, not clamped: 4095 leaves the limit as it was.
  if (key == "log_file_max_bytes" && number >= 4096) rotation->maxBytes = number;
  if (key == "log_file_keep" && number <= 9) rotation->keep = static_cast<unsigned>(number);
}

}  // namespace

LogRotation ReadLogRotation(const std::u16string& configDir) {
  LogRotation rotation;
  std::u16string path = configDir;
  if (!path.empty() && path.back() != u'\\' && path.back() != u'/') path += u'/';
  std::FILE* file = OpenForReading(path + u"dslog.dat");
  if (file == nullptr) return rotation;
  char line[256];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.empty()) break;  // the settings end at the first empty line
    const size_t equals = text.find('=');
    if (equals != std::string::npos)
      Apply(text.substr(0, equals), text.substr(equals + 1), &rotation);
  }
  std::fclose(file);
  return rotation;
}

std::u16string RotatedName(const std::u16string& path, unsigned k) {
  // Only one digit is formed, so k must not exceed 9; the limit on log_file_keep ensures this.
  return path + u"." + static_cast<char16_t>(u'0' + k);
}

void RotateLogFiles(const std::u16string& path, unsigned keep) {
  if (keep == 0) {
    RemoveFile(path);
    return;
  }
  RemoveFile(RotatedName(path, keep));
  // Going from the highest number down frees each name before it is needed. With keep 3, .2
  // becomes .3, then .1 becomes .2; the other direction would overwrite .2 with .1.
  for (unsigned k = keep; k > 1; --k) RenameFile(RotatedName(path, k - 1), RotatedName(path, k));
  RenameFile(path, RotatedName(path, 1));
}
