// Every sample of vykctl in the README, run in the README's order from the
// repository's root against VykHost.exe with a fresh simulated driver: the
// README cannot drift from what the client prints.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <iterator>

#include "tests/rule_commands_wine/host_process.h"
#include "tests/readme_samples/readme_samples.h"

namespace {

using readme_samples::Sample;

// Widens byte by byte, which is right only for ASCII text.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::wstring Backslashed(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return Wide(path);
}

std::string ReadReadme() {
  // Binary mode keeps any carriage returns; ExtractSamples strips them from the line ends.
  std::ifstream file(VYK_README, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(ReadmeSamples, SamplesAreFoundWithTheirOutput) {
  const std::vector<Sample> samples = readme_samples::ExtractSamples(
      "text\n```console\n$ vykctl pid\nservice process id: 4242\n```\n"
      "    $ vykctl not in a block\n   ```console\n   $ vykctl a b\n   one\n     two\n   ```\n");
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_EQ(samples[0].line, 3);
  EXPECT_EQ(samples[0].arguments, "pid");
  EXPECT_EQ(samples[0].expected, "service process id: 4242\n");
  EXPECT_EQ(samples[1].expected, "one\n  two\n");
  EXPECT_EQ(readme_samples::AsShown("process id: 77 {0123ABCD-0000-1111-2222-333344445555} L", "L"),
            std::string("process id: 4242 ") + readme_samples::kShownRequestId + " " +
                readme_samples::kShownLogPath);
}

TEST(ReadmeSamples, EverySampleIsWhatTheClientPrints) {
  const std::vector<Sample> samples = readme_samples::ExtractSamples(ReadReadme());
  // With no samples the loop below would pass without running anything.
  ASSERT_GE(samples.size(), 5u) << "the README lost its samples";
  const std::wstring work = Backslashed(VYK_WINE_WORK_DIR);
  // Both files are deleted before the host starts, so neither state nor log lines from an earlier
  // run can reach the output.
  DeleteFileW((work + L"\\VykNfDrvCtrlIO.state").c_str());
  DeleteFileW((work + L"\\host.log").c_str());
  HostProcess host(work);
  ASSERT_TRUE(host.WaitUntilServing(20000));
  // The samples name the example files from the repository's root.
  ASSERT_TRUE(SetCurrentDirectoryW(Backslashed(VYK_SOURCE_DIR).c_str()));
  // Cuts each wide character to one byte, so the work directory's path must be ASCII for AsShown
  // to find it.
  std::string logPath(work.begin(), work.end());
  logPath += "\\host.log";
  // All samples share one host, so what one command changes is still there for the next.
  for (const Sample& sample : samples) {
    SCOPED_TRACE("README.md line " + std::to_string(sample.line) + ": vykctl " + sample.arguments);
    const ClientRun run = RunClient(Wide(sample.arguments));
    EXPECT_EQ(readme_samples::AsShown(run.output, logPath), sample.expected);
  }
}

}  // namespace
