// The stand-in's text converter, log output and path provider.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/common/utf_convert.h"
#include "platform/platform.h"
#include "standins/vykbase/file_log_output.h"
#include "standins/vykbase/path_provider_object.h"
#include "standins/vykbase/text_converter_object.h"

namespace {

// No expected text holds this unit, so a slot that still has it was not written.
constexpr char16_t kCanary = 0x7777;

// destinationSize counts UTF-16 units including the terminator: "abc" fits in 4, while "abcd" is
// cut to three units and reported as an insufficient buffer.
struct WideCase {
  std::string source;
  uint32_t destinationSize;
  std::u16string expected;
  vyk::HResult result;
};

TEST(TextConverterObject, Utf8ToUtf16StaysInsideTheDestination) {
  // The emoji needs two units, so with "a" and the terminator it would take 4; given 3, the
  // converter drops the whole pair and keeps "a".
  const std::vector<WideCase> cases = {
      {"abc", 10, u"abc", vyk::kS_OK},
      {"abc", 4, u"abc", vyk::kS_OK},
      {"abcd", 4, u"abc", vyk::kE_INSUFFICIENT_BUFFER},
      {"中文", 3, u"中文", vyk::kS_OK},
      {"a\xF0\x9F\x98\x80", 3, u"a", vyk::kE_INSUFFICIENT_BUFFER},  // never half a pair
      {"x", 1, u"", vyk::kE_INSUFFICIENT_BUFFER},
      // Each invalid lead byte is a replacement of its own; a surrogate
      // written as UTF-8 is one replacement, never a lone surrogate.
      {"\xC0\x80\xC1\xBF", 10, u"\uFFFD\uFFFD\uFFFD\uFFFD", vyk::kS_OK},
      {"a\xED\xA0\x80", 10, u"a\uFFFD", vyk::kS_OK},
  };
  TextConverterObject converter;
  for (const WideCase& c : cases) {
    // Four canary units follow the size told to the converter, so an overrun lands in memory the
    // test owns and can inspect.
    std::vector<char16_t> destination(c.destinationSize + 4, kCanary);
    // The block borrows both buffers, which must outlive the call. The source length leaves out
    // the terminator, so the converter has to add its own.
    TextConversionBlock block{kCodePageUtf8,     static_cast<uint32_t>(c.source.size()),
                              c.destinationSize, 0,
                              c.source.data(),   destination.data()};
    EXPECT_EQ(converter.Convert(kConvertCodePageToWide, &block), c.result) << c.source;
    // Reading from the bare pointer stops at the first zero unit, so this checks the terminator as
    // well: without one, canaries would join the text.
    EXPECT_EQ(std::u16string(destination.data()), c.expected) << c.source;
    // The count written back leaves out the terminator and is also set when the text was cut:
    // "abcd" into 4 units gives 3.
    EXPECT_EQ(block.result, c.expected.size());
    for (size_t i = c.destinationSize; i < destination.size(); ++i)
      EXPECT_EQ(destination[i], kCanary) << c.source << " wrote past the destination";
  }
}

TEST(TextConverterObject, Utf16ToUtf8NeverSplitsACharacter) {
  TextConverterObject converter;
  const std::u16string source = u"a中b";
  // The text takes 1 + 3 + 1 bytes and a terminator, so 6 is the first size that holds it whole.
  for (uint32_t size = 1; size <= 6; ++size) {
    std::vector<char> destination(size + 4, 'Z');
    TextConversionBlock block{kCodePageUtf8, static_cast<uint32_t>(source.size()),
                              size,          0,
                              source.data(), destination.data()};
    converter.Convert(kConvertWideToCodePage, &block);
    std::string text(destination.data());
    std::string full =
        "a\xE4\xB8\xAD"
        "b";
    // One byte goes to the terminator. Size 1 leaves nothing, sizes 2 to 4 hold "a" because the
    // three-byte character does not fit yet, size 5 gives 4 bytes and size 6 all 5.
    EXPECT_EQ(text, full.substr(0, size <= 1 ? 0 : size <= 4 ? 1 : size - 1)) << size;
    EXPECT_EQ(destination[size], 'Z');
  }
}

TEST(TextConverterObject, RefusesBlocksItCannotTake) {
  TextConverterObject converter;
  char16_t destination[4];
  TextConversionBlock wrongPage{1252, 1, 4, 0, "a", destination};
  TextConversionBlock noRoom{kCodePageUtf8, 1, 0, 0, "a", destination};
  TextConversionBlock noDestination{kCodePageUtf8, 1, 4, 0, "a", nullptr};
  // The three blocks above each differ from this one in a single field. Here the block is
  // acceptable, so the refusal further down must come from the unknown operation code.
  TextConversionBlock good{kCodePageUtf8, 1, 4, 0, "a", destination};
  EXPECT_EQ(converter.Convert(kConvertCodePageToWide, &wrongPage), vyk::kE_INVALIDARG);
  EXPECT_EQ(converter.Convert(kConvertCodePageToWide, &noRoom), vyk::kE_INVALIDARG);
  EXPECT_EQ(converter.Convert(kConvertCodePageToWide, &noDestination), vyk::kE_INVALIDARG);
  EXPECT_EQ(converter.Convert(0x12345, &good), vyk::kE_INVALIDARG);
  EXPECT_EQ(converter.Convert(kConvertCodePageToWide, nullptr), vyk::kE_INVALIDARG);
}

// The narrow form of the path is taken as UTF-8, which holds for plain ASCII paths.
std::u16string ToU16(const std::filesystem::path& path) {
  std::string text = path.string();
  return platform::DecodeUtf8(text.data(), text.size());
}

TEST(FileLogOutput, MessagesOfManyThreadsBecomeWholeLines) {
  std::filesystem::path file = std::filesystem::temp_directory_path() / "vyk_file_log_output.log";
  // A file left by an earlier run would otherwise mix its lines with those counted below.
  std::filesystem::remove(file);
  constexpr int kThreads = 8;
  constexpr int kPerThread = 200;
  {
    FileLogOutput output(ToU16(file));
    output.SetModuleName(u"module.test", 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // The thread number is captured by value because the loop goes on changing it; output is
      // shared by reference and outlives the threads, which are joined before its block ends.
      threads.emplace_back([&output, t] {
        // Padding differs by thread (0, 53, 106, 159, 212, 265, 18 and 71 units), so pieces of two
        // lines mixed together would not match the rebuilt text.
        std::u16string padding(t * 53 % 300, u'p');
        for (int i = 0; i < kPerThread; ++i) {
          std::string text = "thread " + std::to_string(t) + " message " + std::to_string(i) + " ";
          // The message brings its own line break, which must not produce a blank line: the module
          // search below would fail on one.
          std::u16string wide = platform::DecodeUtf8(text.data(), text.size()) + padding + u" 完\n";
          EXPECT_EQ(output.WriteLog(wide.c_str(), 35), vyk::kS_OK);
        }
      });
    }
    for (auto& thread : threads) thread.join();
    // Written after the joins, so it is the file's last line. Its inner break must appear as a
    // backslash and an n, keeping one message on one line.
    EXPECT_EQ(output.WriteLog(u"two\nlines\n", 25), vyk::kS_OK);
  }
  std::ifstream in(file, std::ios::binary);
  std::set<std::string> seen;
  std::string line;
  std::string last;
  while (std::getline(in, line)) {
    last = line;
    size_t module = line.find(" [module.test] ");
    ASSERT_NE(module, std::string::npos) << line;
    // 15 is the length of " [module.test] " with both blanks.
    std::string body = line.substr(module + 15);
    if (body.rfind("thread ", 0) != 0) continue;
    int t = -1, i = -1;
    // The two numbers read back are enough to rebuild the whole expected body, padding included.
    ASSERT_EQ(std::sscanf(body.c_str(), "thread %d message %d", &t, &i), 2) << line;
    EXPECT_EQ(line.substr(module - 3, 3), " 35");
    EXPECT_EQ(body, "thread " + std::to_string(t) + " message " + std::to_string(i) + " " +
                        std::string(t * 53 % 300, 'p') + " 完");
    seen.insert(body);
  }
  // 8 threads times 200 messages make 1600 distinct bodies; a lost one lowers the count.
  EXPECT_EQ(seen.size(), size_t{kThreads} * kPerThread);
  EXPECT_NE(last.find(" 25 [module.test] two\\nlines"), std::string::npos) << last;
  in.close();
  std::filesystem::remove(file);
}

TEST(PathProviderObject, NamesOnlyTheLogConfigDirectory) {
  PathProviderObject provider(u"C:\\config");
  EXPECT_EQ(std::u16string(provider.GetPath(kPathIdLogConfigDirectory, 0)), u"C:\\config");
  // An unknown id gives an empty string, not a null pointer, from which the string could not be
  // built.
  EXPECT_EQ(std::u16string(provider.GetPath(0x200008, 0)), u"");
}

}  // namespace

TEST(FileLogOutput, LinesWrittenWhileARequestRunsCarryItsId) {
  // A name of this process's own: the heap-checked run of this program may run beside it.
  std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("vyk_file_log_tags_" + std::to_string(platform::CurrentProcessId()) + ".log");
  std::filesystem::remove(file);
  const std::string id = "{5F3A0C2E-8B41-4D67-A9E2-1C7B3D905F18}";
  // The request starts with the 38-character id; a zero byte and the JSON follow it.
  const std::string message = id + std::string(1, '\0') + "{\"root\":{}}";
  const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
  {
    FileLogOutput output(ToU16(file));
    output.SetModuleName(u"m", 0);
    output.WriteLog(u"before", 35);
    {
      // The id applies from here to the end of this inner block, so "after" is written without it.
      const ScopedLogRequest request(bytes, message.size());
      output.WriteLog(u"inside", 35);
      // Another thread serves no request meanwhile: its line carries none.
      std::thread([&output] { output.WriteLog(u"beside", 35); }).join();
    }
    output.WriteLog(u"after", 35);
    // One digit fewer moves the closing brace a place forward and puts an x where it belongs, so
    // the length suffices but the form is wrong.
    const std::string notAnId = "{5F3A0C2E-8B41-4D67-A9E2-1C7B3D905F1}x" + std::string(8, 'y');
    const ScopedLogRequest other(reinterpret_cast<const unsigned char*>(notAnId.data()),
                                 notAnId.size());
    output.WriteLog(u"no id", 35);
    // These bytes begin with a valid id, but the length given stops one byte short of it.
    const ScopedLogRequest shortMessage(bytes, ScopedLogRequest::kIdSize - 1);
    output.WriteLog(u"too short", 35);
  }
  std::ifstream in(file, std::ios::binary);
  std::map<std::string, std::string> tagOf;  // message -> the words between time and level
  for (std::string line; std::getline(in, line);) {
    const size_t module = line.find(" 35 [m] ");
    ASSERT_NE(module, std::string::npos) << line;
    const size_t thread = line.find(" T");
    ASSERT_EQ(thread, 23u) << line;  // after "YYYY-MM-DD HH:MM:SS.mmm"
    // The slice starts at the T of the thread word and ends before the level, so a request id, if
    // there is one, follows the first blank.
    tagOf[line.substr(module + 8)] = line.substr(thread + 1, module - thread - 1);
  }
  // Six different messages were logged, so a missing or merged line shows up as a missing key.
  ASSERT_EQ(tagOf.size(), 6u);
  EXPECT_EQ(tagOf["inside"].substr(tagOf["inside"].find(' ') + 1), id);
  for (const char* untagged : {"before", "beside", "after", "no id", "too short"}) {
    EXPECT_EQ(tagOf[untagged].find(' '), std::string::npos) << untagged << ": " << tagOf[untagged];
    EXPECT_EQ(tagOf[untagged][0], 'T') << untagged;
  }
  EXPECT_NE(tagOf["beside"], tagOf["before"]);  // another thread
  // Windows does not delete a file that is still open without shared delete access, so the stream
  // is closed first.
  in.close();
  std::filesystem::remove(file);
}

// A full disk: every line written meanwhile is refused at once and none of it
// reaches the file, not even later in front of another line; once writing
// works again, so does logging.
TEST(FileLogOutput, ADiskFullDropsItsLinesAndLoggingResumesAfterIt) {
  std::filesystem::path file = std::filesystem::temp_directory_path() / "vyk_file_log_full.log";
  std::filesystem::remove(file);
  {
    FileLogOutput output(ToU16(file));
    output.SetModuleName(u"m", 0);
    EXPECT_EQ(output.WriteLog(u"before", 35), vyk::kS_OK);
    // The switch is static and thus outlasts this output. The checks up to its reset are EXPECTs,
    // which do not leave the test early with it still set.
    FileLogOutput::SetDiskFull(true);
    for (const char16_t* text : {u"lost 1", u"lost 2", u"lost 3"}) {
      EXPECT_EQ(output.WriteLog(text, 35), vyk::kE_FAIL);
    }
    FileLogOutput::SetDiskFull(false);
    EXPECT_EQ(output.WriteLog(u"after", 35), vyk::kS_OK);
    // A second line shows that logging goes on after the first success.
    EXPECT_EQ(output.WriteLog(u"and on", 35), vyk::kS_OK);
  }
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> messages;
  for (std::string line; std::getline(in, line);) {
    const size_t module = line.find(" 35 [m] ");
    ASSERT_NE(module, std::string::npos) << line;
    messages.push_back(line.substr(module + 8));
  }
  // Comparing the complete list in order also catches a refused text glued to the front of a later
  // line.
  EXPECT_EQ(messages, (std::vector<std::string>{"before", "after", "and on"}));
}
