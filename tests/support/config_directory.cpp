// The temporary directory that holds the fake's dslog.dat.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/common/utf_convert.h"
#include "platform/platform.h"
#include "tests/support/config_directory.h"

namespace test_support::detail {

namespace {

// A wchar_t has 16 bits on Windows, so the UTF-16 units are copied one by one; elsewhere the path
// is built from UTF-8. FromPath is the inverse.
std::filesystem::path ToPath(const std::u16string& directory) {
#ifdef _WIN32
  return std::filesystem::path(std::wstring(directory.begin(), directory.end()));
#else
  return std::filesystem::path(platform::EncodeUtf8(directory.data(), directory.size()));
#endif
}

std::u16string FromPath(const std::filesystem::path& path) {
#ifdef _WIN32
  std::wstring text = path.wstring();
  return std::u16string(text.begin(), text.end());
#else
  std::string text = path.string();
  return platform::DecodeUtf8(text.data(), text.size());
#endif
}

std::filesystem::path g_made;

// Runs at exit, where an exception would terminate the program, hence the overload that reports
// through an error code.
void RemoveMadeDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(g_made, ignored);
}

}  // namespace

std::u16string MakeConfigDirectory() {
  std::filesystem::path base = std::filesystem::temp_directory_path();
  const std::string name = "vyk_test_" + std::to_string(platform::CurrentProcessId());
  std::filesystem::path directory = base / name;
  // A directory left by an earlier process with the same id is not reused: if "vyk_test_42"
  // exists, "vyk_test_42_1" is tried, then "vyk_test_42_2".
  for (int attempt = 1; std::filesystem::exists(directory); ++attempt)
    directory = base / (name + "_" + std::to_string(attempt));
  std::filesystem::create_directories(directory);
  g_made = directory;
  std::atexit(RemoveMadeDirectory);
  return FromPath(directory);
}

void WriteConfigFile(const std::u16string& directory, const std::optional<std::string>& contents) {
  std::filesystem::path file = ToPath(directory) / "dslog.dat";
  std::error_code ignored;
  // Removing the old file first means that std::nullopt leaves none behind from an earlier call.
  std::filesystem::remove(file, ignored);
  if (!contents) return;
  // Binary mode keeps "\n" a single byte on Windows.
  std::ofstream out(file, std::ios::binary);
  out << *contents;
}

}  // namespace test_support::detail
