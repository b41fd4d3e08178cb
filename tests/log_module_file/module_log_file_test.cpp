// The module log file that VykNfDrvCtrlSvc.dll prepares at load. Each test
// loads a private copy of the module, so that other test programs loading
// the module meanwhile do not share its file.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

fs::path ExeFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(path).parent_path();
}

std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ModuleLogFileTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = ExeFolder() / ("module_log_file_" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // Loads and unloads a copy of the module under the given file name.
  void LoadCopy(const std::wstring& name) {
    fs::path copy = folder_ / name;
    if (!fs::exists(copy)) fs::copy_file(ExeFolder() / "VykNfDrvCtrlSvc.dll", copy);
    HMODULE module = LoadLibraryW(copy.c_str());
    ASSERT_NE(module, nullptr) << GetLastError();
    FreeLibrary(module);
  }

  fs::path folder_;
};

TEST_F(ModuleLogFileTest, ANewFileHoldsOnlyTheByteOrderMark) {
  LoadCopy(L"VykNfDrvCtrlSvc.dll");
  fs::path file = folder_ / "logs" / "VykNfDrvCtrlSvc.dll.log";
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(Contents(file), std::string("\xFF\xFE"));
  LoadCopy(L"VykNfDrvCtrlSvc.dll");  // loading again adds nothing
  EXPECT_EQ(Contents(file), std::string("\xFF\xFE"));
}

TEST_F(ModuleLogFileTest, AnExistingFileKeepsItsContents) {
  fs::create_directories(folder_ / "logs");
  fs::path file = folder_ / "logs" / "VykNfDrvCtrlSvc.dll.log";
  std::ofstream(file, std::ios::binary) << "earlier";
  LoadCopy(L"VykNfDrvCtrlSvc.dll");
  EXPECT_EQ(Contents(file), "earlier");
}

TEST_F(ModuleLogFileTest, TheFileIsNamedAfterTheModuleFile) {
  LoadCopy(L"Renamed.dll");
  EXPECT_TRUE(fs::exists(folder_ / "logs" / "Renamed.dll.log"));
  EXPECT_FALSE(fs::exists(folder_ / "logs" / "VykNfDrvCtrlSvc.dll.log"));
}

}  // namespace
