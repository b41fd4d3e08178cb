// Failure lines that come again and again folded into counts: which lines are
// alike, how many are written whole, when a count is written, and a flood in
// the log output that leaves the failure before it in a small rotated log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/common/utf_convert.h"
#include "standins/vykbase/file_log_output.h"
#include "standins/vykbase/log_folding.h"
#include "standins/vykbase/log_request.h"
#include "standins/vykbase/log_rotation.h"

namespace {

constexpr uint32_t kWhole = LogLineFolding::kWholeLines;

std::string Id(unsigned n) {
  char id[40];
  std::snprintf(id, sizeof id, "{%08X-0000-4000-8000-%012X}", n, n * 7919u);
  return id;
}

std::string DispatchLine(unsigned n) { return "72 dispatch command " + Id(n) + " error"; }

TEST(FoldKey, MasksRequestIdsAndWordsWithDigitsOnly) {
  struct Case {
    std::string a, b;
    bool alike;
  };
  const std::vector<Case> cases = {
      {DispatchLine(1), DispatchLine(0xABCDEF), true},
      {"72 dispatch command {flood           -0000000000000003783} error",
       "72 dispatch command {flood           -0000000000000003784} error", true},
      {"memory budget of 768 MiB exhausted: 90426344 bytes",
       "memory budget of 768 MiB "
       "exhausted: 11 bytes",
       true},
      {"write response(<5 bytes>:5) to client 0x0A1BFF0C error",
       "write response(<7 bytes>:7) to client 0x0C00FFEE error", true},
      {"72 dispatch command {short} error", "72 dispatch command {other} error", false},
      {"45 get filter rules from json error", "45 adjust filter rules error", false},
      {"收到客户端新连接", "收到客户端断开连接", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FoldKey(c.a) == FoldKey(c.b), c.alike) << c.a << " / " << c.b;
  }
}

// Lines of one text, one per `stepMs` from `fromMs`: how many were written.
uint32_t Flood(LogLineFolding* folding, uint32_t lines, uint64_t fromMs, uint64_t stepMs,
               std::vector<FoldedCount>* due, unsigned firstId = 0) {
  uint32_t whole = 0;
  for (uint32_t i = 0; i < lines; ++i) {
    const uint64_t now = fromMs + i * stepMs;
    whole += folding->Admit(35, DispatchLine(firstId + i), now, "t" + std::to_string(now), due);
  }
  return whole;
}

TEST(LogLineFolding, AFloodWritesItsFirstLinesWholeAndCountsTheRestToTheEnd) {
  LogLineFolding folding;
  std::vector<FoldedCount> due;
  EXPECT_EQ(Flood(&folding, 5000, 1000, 1, &due), kWhole);
  EXPECT_TRUE(due.empty()) << "no count is due within a minute";
  // Other texts and trace lines are not held back by the flood.
  EXPECT_TRUE(folding.Admit(35, "45 adjust filter rules error", 6000, "t", &due));
  for (int i = 0; i < 1000; ++i) EXPECT_TRUE(folding.Admit(25, DispatchLine(i), 6000, "t", &due));
  const std::vector<FoldedCount> counts = folding.TakeAll();
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts[0].level, 35);
  EXPECT_EQ(counts[0].lines, 5000u - kWhole);
  EXPECT_EQ(counts[0].firstTime, "t" + std::to_string(1000 + kWhole));
  EXPECT_EQ(counts[0].lastTime, "t5999");
  EXPECT_EQ(counts[0].lastText, DispatchLine(4999));
  EXPECT_EQ(FoldedCountText(counts[0]),
            std::to_string(5000 - kWhole) + " more lines like \"" + DispatchLine(4999) +
                "\" (other request ids or numbers) were not written, from t" +
                std::to_string(1000 + kWhole) + " to t5999");
  EXPECT_TRUE(folding.TakeAll().empty()) << "a count is written once";
}

TEST(LogLineFolding, ACountIsDueAMinuteAfterItsFirstLineAndWholeLinesComeBackSlowly) {
  LogLineFolding folding;
  std::vector<FoldedCount> due;
  // 100 lines a second for two minutes and a half.
  const uint32_t lines = 100 * 150;
  uint32_t whole = 0;
  std::vector<uint64_t> dueAt;
  for (uint32_t i = 0; i < lines; ++i) {
    const size_t before = due.size();
    whole += folding.Admit(35, DispatchLine(i), i * 10ull, "t", &due);
    if (due.size() != before) dueAt.push_back(i * 10ull);
  }
  // The burst, then one every kRefillMs.
  EXPECT_NEAR(whole, kWhole + 150000 / LogLineFolding::kRefillMs, 1.0);
  ASSERT_EQ(dueAt.size(), 2u);
  EXPECT_NEAR(static_cast<double>(dueAt[1] - dueAt[0]), 60000.0, 10.0);
  uint64_t counted = 0;
  for (const FoldedCount& count : due) counted += count.lines;
  for (const FoldedCount& count : folding.TakeAll()) counted += count.lines;
  EXPECT_EQ(counted + whole, lines) << "every line written or counted";

  // A text quiet long enough has its whole burst again.
  due.clear();
  EXPECT_EQ(Flood(&folding, kWhole + 10, 150000 + kWhole * LogLineFolding::kRefillMs, 0, &due),
            kWhole);
}

TEST(LogLineFolding, HoldsAFixedNumberOfTextsAndCountsOneThatGivesWay) {
  LogLineFolding folding;
  std::vector<FoldedCount> due;
  Flood(&folding, kWhole + 3, 0, 0, &due);  // 3 counted
  // Many other texts, each once: the flooded one is the last to give way.
  for (size_t t = 0; t < 3 * LogLineFolding::kTexts; ++t) {
    EXPECT_TRUE(folding.Admit(
        35, "text " + std::string(t % 26 + 1, 'a') + std::string(t / 26 + 1, 'b'), 10, "t", &due));
  }
  EXPECT_TRUE(due.empty());
  // Only texts with counts are left to give way.
  LogLineFolding full;
  for (size_t t = 0; t < LogLineFolding::kTexts; ++t) {
    const std::string text = "text " + std::string(t + 1, 'x');
    for (uint32_t i = 0; i <= kWhole; ++i) full.Admit(35, text, 100 + t, "t", &due);
  }
  EXPECT_TRUE(due.empty());
  EXPECT_TRUE(full.Admit(35, "a new text", 200, "t", &due));
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0].lastText, "text x") << "the least recently used";
  EXPECT_EQ(due[0].lines, 1u);
  EXPECT_EQ(full.TakeAll().size(), LogLineFolding::kTexts - 1);
}

std::u16string U16(const std::filesystem::path& path) {
  const std::string text = path.string();
  return platform::DecodeUtf8(text.data(), text.size());
}

std::u16string Wide(const std::string& text) {
  return platform::DecodeUtf8(text.data(), text.size());
}

// Lines below the folded levels share one byte allowance: a burst, then a
// steady rate; what goes beyond is counted in one line of its own, due a
// minute after the first counted line, with the highest level counted.
TEST(LogLineFolding, LinesBelowTheFoldedLevelsTakeABurstAndASteadyRateOfBytes) {
  LogLineFolding folding;
  folding.SetLowerLevelAllowance(100 * 1000, 86400u * 1000);  // 1000 bytes a second
  std::vector<FoldedCount> due;
  const std::string trace(936, 't');  // 1000 bytes with what a line adds
  uint32_t whole = 0;
  for (int i = 0; i < 150; ++i) whole += folding.Admit(25, trace, 1000, "t0", &due);
  EXPECT_EQ(whole, 100u);
  // Failure lines are never held back by the allowance.
  EXPECT_TRUE(folding.Admit(35, "45 adjust filter rules error", 1000, "t0", &due));
  EXPECT_TRUE(folding.Admit(30, trace, 2000, "t1", &due)) << "a second brings one line back";
  EXPECT_FALSE(folding.Admit(30, trace, 2000, "t1", &due));
  EXPECT_TRUE(due.empty());
  EXPECT_TRUE(folding.Admit(25, "short", 61000, "t60", &due));  // refilled meanwhile
  ASSERT_EQ(due.size(), 1u);
  EXPECT_TRUE(due[0].lowerLevel);
  EXPECT_EQ(due[0].level, 30);
  EXPECT_EQ(due[0].lines, 51u);
  EXPECT_EQ(due[0].bytes, 51u * 1000);
  EXPECT_EQ(FoldedCountText(due[0]),
            "51 lines of level 30 and below (51000 bytes) beyond the log's allowance for them "
            "were not written, from t0 to t1");
  EXPECT_TRUE(folding.TakeAll().empty());
}

// The allowance of a rotated log lets lines below the failure level take at
// most half of it a day, so that a failure line before a flood of trace
// lines is still there a day later.
TEST(FileLogOutput, AFloodOfTraceLinesLeavesTheFailureBeforeItInTheRotatedLog) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vyk_log_trace";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / "host.log";
  LogRotation rotation;
  rotation.maxBytes = 64 * 1024;
  rotation.keep = 1;
  constexpr unsigned kFlood = 20000;  // some 5 MB of trace lines
  {
    FileLogOutput output(U16(file), rotation);
    output.SetModuleName(u"m", 0);
    EXPECT_EQ(output.WriteLog(u"45 adjust filter rules error", 35), vyk::kS_OK);
    for (unsigned i = 1; i <= kFlood; ++i) {
      const std::string line = "73 command:" + Id(i) + std::string(200, 'c');
      EXPECT_EQ(output.WriteLog(Wide(line).c_str(), 25), vyk::kS_OK);
    }
  }
  std::vector<std::string> lines;
  for (const std::filesystem::path& part : {folder / "host.log.1", file}) {
    std::ifstream in(part, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find(" 35 [m] 45 adjust filter rules error"), std::string::npos) << lines[0];
  EXPECT_NE(lines.back().find(" 25 [m] "), std::string::npos) << lines.back();
  EXPECT_NE(lines.back().find(" lines of level 25 and below ("), std::string::npos) << lines.back();
  const uint64_t counted = std::stoull(lines.back().substr(lines.back().find(" 25 [m] ") + 8));
  EXPECT_EQ(lines.size() - 2 + counted, kFlood);
  std::filesystem::remove_all(folder);
}

// The rotation keeps about 230 lines of the flood; it sends 20000.
TEST(FileLogOutput, AFailureBeforeAFloodOfFailingRequestsStaysInTheRotatedLog) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vyk_log_folding";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / "host.log";
  LogRotation rotation;
  rotation.maxBytes = 16 * 1024;
  rotation.keep = 1;
  constexpr unsigned kFlood = 20000;
  {
    FileLogOutput output(U16(file), rotation);
    output.SetModuleName(u"m", 0);
    const std::string earlier = Id(0xEA);
    const ScopedLogRequest request(reinterpret_cast<const unsigned char*>(earlier.data()),
                                   earlier.size());
    EXPECT_EQ(output.WriteLog(u"45 adjust filter rules error", 35), vyk::kS_OK);
    for (unsigned i = 1; i <= kFlood; ++i) {
      const std::string id = Id(i);
      const ScopedLogRequest flooding(reinterpret_cast<const unsigned char*>(id.data()), id.size());
      EXPECT_EQ(output.WriteLog(Wide(DispatchLine(i) + "\n").c_str(), 35), vyk::kS_OK);
    }
  }
  std::vector<std::string> lines;
  for (const std::filesystem::path& part : {folder / "host.log.1", file}) {
    std::ifstream in(part, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  ASSERT_GE(lines.size(), kWhole + 2u);
  EXPECT_NE(lines[0].find(" " + Id(0xEA) + " 35 [m] 45 adjust filter rules error"),
            std::string::npos)
      << lines[0];
  for (unsigned i = 1; i <= kWhole; ++i) {
    EXPECT_NE(lines[i].find(" " + Id(i) + " 35 [m] " + DispatchLine(i)), std::string::npos)
        << lines[i];
  }
  // Every line of the flood is written or counted (how many whole depends on
  // how long the flood took); the last count, written as the output ends,
  // carries no request's id.
  size_t whole = 0;
  uint64_t counted = 0;
  const std::string countWords = " more lines like \"72 dispatch command {";
  for (size_t i = 1; i < lines.size(); ++i) {
    const size_t module = lines[i].find(" 35 [m] ");
    ASSERT_NE(module, std::string::npos) << lines[i];
    if (lines[i].find(countWords) == std::string::npos) {
      EXPECT_NE(lines[i].find(" dispatch command {"), std::string::npos) << lines[i];
      ++whole;
    } else {
      EXPECT_EQ(lines[i].substr(0, module).find('{'), std::string::npos) << lines[i];
      counted += std::stoull(lines[i].substr(module + 8));
    }
  }
  EXPECT_NE(lines.back().find(countWords), std::string::npos) << lines.back();
  EXPECT_EQ(whole + counted, kFlood);
  EXPECT_LT(whole, kWhole + 100u);
  std::filesystem::remove_all(folder);
}

}  // namespace
