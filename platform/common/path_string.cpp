/*
 * Treats Windows-style paths purely as text, without consulting a file system. Removing the last
 * component and finding the file name both cut at the last separator, while appending joins two
 * pieces and then resolves the dot components of the whole result.
 */
#include "platform/common/path_string.h"

#include <vector>

namespace platform {

namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// Resolves "." and ".." the way PathCanonicalizeW does; a ".." never climbs
// above the drive root.
std::u16string Canonicalize(const std::u16string& path) {
  std::u16string root;
  size_t start = 0;
  if (path.size() >= 2 && path[1] == u':') {
    root = path.substr(0, 2);
    start = 2;
  }
  // Keeps "C:\a" apart from the drive-relative "C:a".
  bool absolute = start < path.size() && IsSeparator(path[start]);
  std::vector<std::u16string> parts;
  std::u16string part;
  // Runs one step past the end so that the last part is stored too.
  for (size_t i = start; i <= path.size(); ++i) {
    if (i == path.size() || IsSeparator(path[i])) {
      if (part == u"..") {
        // With nothing left to drop, ".." is ignored: "C:\a\..\..\b" gives "C:\b".
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != u".") {
        parts.push_back(part);
      }
      part.clear();
    } else {
      part.push_back(path[i]);
    }
  }
  std::u16string out = root;
  if (absolute) out += u'\\';
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += u'\\';
    out += parts[i];
  }
  // A relative path that cancels out, such as "a\..", becomes "\".
  if (out.empty()) out.push_back(u'\\');
  return out;
}

}  // namespace

std::u16string PathStringRemoveFileSpec(const std::u16string& path) {
  size_t pos = path.find_last_of(u"\\/");
  if (pos == std::u16string::npos) return path.size() >= 2 && path[1] == u':' ? path.substr(0, 2) : u"";
  // "C:\file" keeps its separator, since "C:" alone is not the root.
  if (pos == 2 && path[1] == u':') return path.substr(0, 3);
  if (pos == 0) return path.substr(0, 1);
  return path.substr(0, pos);
}

std::u16string PathStringAppend(const std::u16string& path, const std::u16string& more) {
  std::u16string tail = more;
  while (!tail.empty() && IsSeparator(tail.front())) tail.erase(tail.begin());
  std::u16string joined = path;
  if (!joined.empty() && !IsSeparator(joined.back()) && !tail.empty()) joined += u'\\';
  joined += tail;
  return Canonicalize(joined);
}

std::u16string PathStringFindFileName(const std::u16string& path) {
  // The colon counts here, so "C:file" yields "file".
  size_t pos = path.find_last_of(u"\\/:");
  return pos == std::u16string::npos ? path : path.substr(pos + 1);
}

}  // namespace platform
