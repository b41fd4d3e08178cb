// The size limit of the stand-in's log file: rotation and its settings in
// "dslog.dat".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "standins/vykbase/file_log_output.h"
#include "standins/vykbase/log_rotation.h"

namespace {

std::u16string U16(const std::filesystem::path& path) {
  const std::u16string text = path.u16string();
  return text;
}

// Removes what an aborted run left behind, so that the checks for existing and absent files see
// this run only.
std::filesystem::path FreshFolder(const char* name) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

// Binary mode keeps a carriage return in the line, where the checks on line ends would notice it.
// A last line without a newline is returned too.
std::vector<std::string> Lines(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A number below 26^3 as three letters, and back.
std::string Letters(int number) {
  std::string letters(3, 'a');
  for (int i = 2; i >= 0; --i, number /= 26) letters[i] = static_cast<char>('a' + number % 26);
  return letters;
}
int FromLetters(const std::string& letters) {
  int number = 0;
  for (char c : letters) number = number * 26 + (c - 'a');
  return number;
}

TEST(LogRotation, TheFileRotatesAtItsLimitKeepingTheGivenNumberOfOldFilesOfWholeLines) {
  const std::filesystem::path folder = FreshFolder("vyk_log_rotation");
  const std::filesystem::path file = folder / "host.log";
  constexpr int kMessages = 400;
  {
    FileLogOutput output(U16(file), LogRotation{4096, 2});
    output.SetModuleName(u"module.test", 0);
    for (int i = 0; i < kMessages; ++i) {
      const std::string text = "message " + Letters(i) + " " + std::string(60, 'x');
      const std::u16string wide(text.begin(), text.end());
      // Failure lines of texts of their own, numbered in letters: alike ones
      // would be folded, and trace lines are bounded in bytes (log_folding.h).
      ASSERT_EQ(output.WriteLog(wide.c_str(), 35), vyk::kS_OK);
    }
  }
  std::filesystem::path expectedFiles[] = {file, folder / "host.log.1", folder / "host.log.2"};
  for (const auto& kept : expectedFiles) {
    ASSERT_TRUE(std::filesystem::exists(kept)) << kept;
    EXPECT_LE(std::filesystem::file_size(kept), 4096u) << kept;
    // An old file was filled to its limit, not rotated early.
    if (kept != file) {
      EXPECT_GT(std::filesystem::file_size(kept), 4096u - 200) << kept;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "host.log.3"));
  // The newest lines are in the file itself, whole and in order, and each
  // old file continues where the next older one ended.
  int expected = -1;
  for (int k = 2; k >= 0; --k) {
    for (const std::string& line : Lines(expectedFiles[k])) {
      const size_t at = line.find("] message ");
      ASSERT_NE(at, std::string::npos) << line;
      const int number = FromLetters(line.substr(at + 10, 3));
      if (expected >= 0) {
        EXPECT_EQ(number, expected) << line;
      }
      expected = number + 1;
      EXPECT_EQ(line.substr(line.size() - 60), std::string(60, 'x'));
    }
  }
  EXPECT_EQ(expected, kMessages);
  std::filesystem::remove_all(folder);
}

TEST(LogRotation, AFileLeftPastTheLimitByAnEarlierRunIsRotatedAtTheFirstLine) {
  const std::filesystem::path folder = FreshFolder("vyk_log_rotation_left");
  const std::filesystem::path file = folder / "host.log";
  // The temporary stream closes at the end of the statement, so all 10001 bytes are on disk before
  // the output opens the file.
  std::ofstream(file, std::ios::binary) << std::string(10000, 'o') << "\n";
  {
    FileLogOutput output(U16(file), LogRotation{4096, 1});
    ASSERT_EQ(output.WriteLog(u"first of this run", 35), vyk::kS_OK);
  }
  // The old file is moved whole, not cut down to the limit.
  EXPECT_EQ(std::filesystem::file_size(folder / "host.log.1"), 10001u);
  ASSERT_EQ(Lines(file).size(), 1u);
  EXPECT_NE(Lines(file)[0].find("first of this run"), std::string::npos);
  std::filesystem::remove_all(folder);
}

// The text of one "dslog.dat" and the limits that must be read from it.
struct SettingCase {
  const char* lines;
  uint64_t maxBytes;
  unsigned keep;
};

// An absent or refused value gives the default, 16 MiB or 3 files, and each key is judged alone:
// "log_file_keep=0" changes only the count. "12k" is refused as a whole, not read as 12.
TEST(LogRotation, SettingsAreReadFromDslogDatUpToTheFirstEmptyLine) {
  const SettingCase cases[] = {
      {"", 16u * 1024 * 1024, 3},
      {"log_file_max_bytes=100000\nlog_file_keep=5\n", 100000, 5},
      {"log_level=25\r\nlog_file_max_bytes=65536\r\n", 65536, 3},
      {"log_file_keep=0\n", 16u * 1024 * 1024, 0},
      {"log_file_max_bytes=100\n", 16u * 1024 * 1024, 3},  // below the least limit
      {"log_file_keep=10\n", 16u * 1024 * 1024, 3},        // above the most files
      {"log_file_max_bytes=12k\nlog_file_keep=-1\n", 16u * 1024 * 1024, 3},
      {"log_level=20\n\nlog_file_max_bytes=65536\n", 16u * 1024 * 1024, 3},
  };
  const std::filesystem::path folder = FreshFolder("vyk_log_rotation_settings");
  for (const SettingCase& c : cases) {
    // Opening truncates the file, so no setting of the previous case remains.
    std::ofstream(folder / "dslog.dat", std::ios::binary) << c.lines;
    const LogRotation rotation = ReadLogRotation(U16(folder));
    EXPECT_EQ(rotation.maxBytes, c.maxBytes) << c.lines;
    EXPECT_EQ(rotation.keep, c.keep) << c.lines;
  }
  std::filesystem::remove(folder / "dslog.dat");
  // A missing file gives the same default size as an empty one.
  EXPECT_EQ(ReadLogRotation(U16(folder)).maxBytes, 16u * 1024 * 1024);
  std::filesystem::remove_all(folder);
}

}  // namespace
