#include "tools/client/device_names.h"

#include <cctype>

namespace toolkit {

std::string ReservedDeviceName(const std::string& path) {
  const size_t slash = path.find_last_of("\\/:");
  std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  // The extension, and the spaces and dots before it, do not count.
  name = name.substr(0, name.find('.'));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char* device : {"CON", "PRN", "AUX", "NUL"}) {
    if (name == device) return name;
  }
  const bool numbered = name.size() == 4 &&
                        (name.rfind("COM", 0) == 0 || name.rfind("LPT", 0) == 0) &&
                        name[3] >= '1' && name[3] <= '9';
  return numbered ? name : std::string();
}

std::string DeviceNameWords(const std::string& path, const std::string& device) {
  return path + " names the device " + device +
         " (Windows reserves CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9 in every folder, "
         "with any extension), not a file";
}

}  // namespace toolkit
