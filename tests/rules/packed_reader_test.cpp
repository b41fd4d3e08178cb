// Reading packed rule sets back: hand-made images, truncated and lying ones.
#include <gtest/gtest.h>

#include <cstring>

#include "rules/packed_rule_reader.h"
#include "rules/rule_packing.h"
#include "tests/rules/logged_messages.h"
#include "tests/rules_support/largest_rules.h"
#include "tests/rules_support/rule_compare.h"
#include "tests/support/packed_image.h"

namespace {

using packed_image::kEmptyRule;
using packed_image::kLogSlot;
using packed_image::kRuleHeader;
using packed_image::kSetHeader;

// A packed rule header at `at`: Action 1, Direction 1, the given
// remaining-rules byte and ID, log capacity 128, no entries.
void PutRule(ByteImage* image, size_t at, uint8_t remaining, uint32_t id) {
  // The five zeros are the entry counts; after them come liFlow 77, mid 2, the ID, and 5 to 8 for
  // priority, perSeconds, cntInTime and dnsPort.
  const packed_image::Rule rule{1, 1, 0x0800, 17, remaining, 0, 0, 0, 0, 0, 77, 2, id, 5, 6, 7, 8};
  packed_image::PutRuleFields(image, at, rule);
}

// Lays rules without entries one after the other, 78984 bytes each, with IDs from 100 up. The
// remaining byte falls by one from rule to rule, whatever the true number is: a claim of 3 over
// two rules gives 3 and 2.
ByteImage SetOfRules(size_t rules, uint8_t remaining, size_t byteCount) {
  ByteImage image(byteCount, 0xEE);
  packed_image::PutSetHeader(&image);
  // The image starts as 0xEE, so the second half of the 16-byte set header is cleared here.
  image.U64(8, 0);
  for (size_t i = 0; i < rules; ++i) {
    const size_t at = kSetHeader + i * kEmptyRule;
    // The last rule may be cut short by byteCount, so the zeroing ends at whichever comes first.
    std::fill(image.data() + at, image.data() + std::min(at + kEmptyRule, byteCount), 0);
    PutRule(&image, at, static_cast<uint8_t>(remaining - i), static_cast<uint32_t>(100 + i));
  }
  return image;
}

// The bytes as the driver's buffer would hold them: exactly `count` bytes on
// the heap, so that reading one byte further is caught by the sanitizer.
vyk::HResult Read(const std::vector<uint8_t>& bytes, size_t count, FilterRuleSet* set) {
  std::vector<uint8_t> exact(bytes.begin(), bytes.begin() + count);
  return DeserializeFilterRule(exact.data(), exact.size(), set);
}

TEST(PackedReader, RefusesUnusableArguments) {
  FilterRuleSet set;
  const uint8_t byte = 0;
  EXPECT_EQ(DeserializeFilterRule(nullptr, 16, &set), vyk::kE_INVALIDARG);
  EXPECT_EQ(DeserializeFilterRule(&byte, 0, &set), vyk::kE_INVALIDARG);
  EXPECT_EQ(DeserializeFilterRule(&byte, 1, nullptr), vyk::kE_INVALIDARG);
  EXPECT_EQ(Read(std::vector<uint8_t>(15, 0), 15, &set), vyk::kE_INVALIDARG);
}

TEST(PackedReader, SixteenBytesAreAnEmptySetWhateverFollows) {
  // The image does hold a rule behind the header, but the first Read hands over 16 bytes only.
  const ByteImage image = SetOfRules(1, 1, kSetHeader + kEmptyRule);
  FilterRuleSet set;
  set.version = 9;
  ClearLog();
  EXPECT_EQ(Read(image.bytes(), 16, &set), vyk::kS_OK);
  EXPECT_TRUE(Logged(kTraceLevel, "DeserializeFilterRule\n"));
  EXPECT_TRUE(set.rules.empty());
  EXPECT_EQ(set.version, 2u);
  // A header that is one byte short is no rule either.
  EXPECT_EQ(Read(image.bytes(), kSetHeader + kRuleHeader - 1, &set), vyk::kS_OK);
  EXPECT_TRUE(set.rules.empty());
}

TEST(PackedReader, ReadsTheScalarFieldsOfEachRule) {
  const ByteImage image = SetOfRules(2, 2, kSetHeader + 2 * kEmptyRule);
  FilterRuleSet set;
  ASSERT_EQ(Read(image.bytes(), image.size(), &set), vyk::kS_OK);
  ASSERT_EQ(set.rules.size(), 2u);
  // The second rule is the one checked, so the reader must also have stepped over the first rule's
  // 136 header bytes and 128 log slots.
  const FilterRule& rule = *set.rules[1];
  EXPECT_EQ(rule.action, 1);
  EXPECT_EQ(rule.direction, 1);
  EXPECT_EQ(rule.ethernet, 0x0800);
  EXPECT_EQ(rule.protocol, 17);
  EXPECT_EQ(rule.liFlow, 77u);
  EXPECT_EQ(rule.mid, 2);
  EXPECT_EQ(rule.id, 101u);
  EXPECT_EQ(rule.priority, 5u);
  EXPECT_EQ(rule.perSeconds, 6);
  EXPECT_EQ(rule.cntInTime, 7);
  EXPECT_EQ(rule.dnsPort, 8);
}

// Sets three limits against each other: what the first rule claims, how many rules the image
// holds, and how many bytes are given. The lowest one decides rulesRead.
struct TruncationCase {
  const char* name;
  uint8_t remaining;   // what the first rule claims
  size_t rulesInImage;
  size_t byteCount;
  size_t rulesRead;
};

class PackedTruncationTest : public ::testing::TestWithParam<TruncationCase> {};

TEST_P(PackedTruncationTest, KeepsOnlyTheRulesThatFit) {
  const TruncationCase& c = GetParam();
  const ByteImage image = SetOfRules(c.rulesInImage, c.remaining, c.byteCount);
  FilterRuleSet set;
  // Running out of bytes is no error: the result is kS_OK and the rules read so far are kept.
  EXPECT_EQ(Read(image.bytes(), c.byteCount, &set), vyk::kS_OK);
  EXPECT_EQ(set.rules.size(), c.rulesRead);
}

// claimsThreeLastCut gives 16 + 3 * 78984 - 1 = 236967 bytes, so the third rule lacks the last
// byte of its log area and is dropped whole. onlyAHeader has a complete header, but its log
// capacity of 128 asks for slots that are not there. claimsOneHoldsTwo ends after one rule
// although a second follows.
INSTANTIATE_TEST_SUITE_P(
    PackedReader, PackedTruncationTest,
    ::testing::Values(
        TruncationCase{"claimsThreeHoldsTwo", 3, 2, kSetHeader + 2 * kEmptyRule, 2},
        TruncationCase{"claimsThreeLastCut", 3, 3, kSetHeader + 3 * kEmptyRule - 1, 2},
        TruncationCase{"claims255HoldsOne", 255, 1, kSetHeader + kEmptyRule, 1},
        TruncationCase{"claimsOneHoldsTwo", 1, 2, kSetHeader + 2 * kEmptyRule, 1},
        TruncationCase{"claimsNone", 0, 1, kSetHeader + kEmptyRule, 0},
        TruncationCase{"onlyAHeader", 1, 1, kSetHeader + kRuleHeader, 0}),
    [](const ::testing::TestParamInfo<TruncationCase>& info) { return info.param.name; });

struct LyingCountCase {
  const char* name;
  size_t countOffset;
  uint8_t count;
};

class PackedLyingCountTest : public ::testing::TestWithParam<LyingCountCase> {};

TEST_P(PackedLyingCountTest, ArraysPastTheEndEndReading) {
  ByteImage image = SetOfRules(2, 2, kSetHeader + 2 * kEmptyRule);
  // The second rule's count points past the bytes given; the first is read.
  image.U8(kSetHeader + kEmptyRule + GetParam().countOffset, GetParam().count);
  FilterRuleSet set;
  EXPECT_EQ(Read(image.bytes(), image.size(), &set), vyk::kS_OK);
  ASSERT_EQ(set.rules.size(), 1u);
  EXPECT_EQ(set.rules[0]->id, 100u);
}

// Each count gets a value that makes the rule longer than the bytes left: one MAC entry adds 28
// bytes, 255 IP ranges add 2040, and a log capacity of 129 adds one slot of 616.
INSTANTIATE_TEST_SUITE_P(
    PackedReader, PackedLyingCountTest,
    ::testing::Values(LyingCountCase{"macs", packed_image::at::kMacCount, 1},
                      LyingCountCase{"ips", packed_image::at::kIpCount, 255},
                      LyingCountCase{"ports", packed_image::at::kPortCount, 1},
                      LyingCountCase{"payloads", packed_image::at::kPayloadCount, 1},
                      LyingCountCase{"domains", packed_image::at::kDomainCount, 1},
                      LyingCountCase{"logCapacity", packed_image::at::kLogCapacity, 129}),
    [](const ::testing::TestParamInfo<LyingCountCase>& info) {
      return std::string(info.param.name);
    });

// One rule with no entries and a log area of `capacity` slots.
ByteImage RuleWithLogs(uint8_t capacity, uint8_t logCount, std::vector<size_t> filledSlots) {
  // The log area follows the capacity and not the count: two slots give 16 + 136 + 2 * 616 = 1384
  // bytes.
  ByteImage image(kSetHeader + kRuleHeader + capacity * kLogSlot);
  packed_image::PutSetHeader(&image);
  PutRule(&image, kSetHeader, 1, 1);
  // PutRule has written a log capacity of 128 and no logs, so both bytes must be set after it.
  image.U8(kSetHeader + packed_image::at::kLogCount, logCount);
  image.U8(kSetHeader + packed_image::at::kLogCapacity, capacity);
  for (size_t slot : filledSlots) {
    const size_t at = kSetHeader + kRuleHeader + slot * kLogSlot;
    // The pid names the slot, and the time starts at 1000 so that slot 0 holds one too; a time of
    // zero marks an empty slot.
    packed_image::PutLogTimeAndPid(&image, at, 1000 + slot, static_cast<uint32_t>(slot));
  }
  return image;
}

struct LogCase {
  const char* name;
  uint8_t capacity;
  uint8_t logCount;
  std::vector<size_t> filledSlots;
  std::vector<uint32_t> pidsRead;
};

class PackedLogTest : public ::testing::TestWithParam<LogCase> {};

TEST_P(PackedLogTest, ReadsUsedSlotsThatHoldATime) {
  const LogCase& c = GetParam();
  const ByteImage image = RuleWithLogs(c.capacity, c.logCount, c.filledSlots);
  FilterRuleSet set;
  ASSERT_EQ(Read(image.bytes(), image.size(), &set), vyk::kS_OK);
  ASSERT_EQ(set.rules.size(), 1u);
  std::vector<uint32_t> pids;
  for (const LogEntry& log : set.rules[0]->logs) pids.push_back(log.pid);
  EXPECT_EQ(pids, c.pidsRead);
}

std::vector<size_t> AllSlots(size_t n) {
  std::vector<size_t> slots(n);
  for (size_t i = 0; i < n; ++i) slots[i] = i;
  return slots;
}

std::vector<uint32_t> AllPids(size_t n) {
  std::vector<uint32_t> pids(n);
  for (size_t i = 0; i < n; ++i) pids[i] = static_cast<uint32_t>(i);
  return pids;
}

// In threeUsedOneEmpty the count of 3 covers slots 0 to 2; slot 1 has no time and is skipped, and
// slot 3 is filled but lies past the count. countAboveCapacity claims 5 logs in two slots and gets
// two.
INSTANTIATE_TEST_SUITE_P(
    PackedReader, PackedLogTest,
    ::testing::Values(
        LogCase{"threeUsedOneEmpty", 128, 3, {0, 2, 3}, {0, 2}},
        LogCase{"noneUsed", 128, 0, {0, 1}, {}},
        // A full area holds an entry in every slot: all 128 are read back.
        LogCase{"fullArea", 128, 128, AllSlots(128), AllPids(128)},
        LogCase{"countAboveCapacity", 2, 5, {0, 1}, {0, 1}},
        LogCase{"noCapacity", 0, 3, {}, {}}),
    [](const ::testing::TestParamInfo<LogCase>& info) { return info.param.name; });

TEST(PackedReader, DomainWithoutNulIsRead128Bytes) {
  ByteImage image(kSetHeader + kEmptyRule + 2 * 128);
  packed_image::PutSetHeader(&image);
  PutRule(&image, kSetHeader, 1, 1);
  image.U8(kSetHeader + packed_image::at::kDomainCount, 2);
  const size_t slot = kSetHeader + kRuleHeader;
  std::memset(image.data() + slot, 'q', 128);
  image.Raw(slot + 128, {'a', '.', 'b', 0, 'x', 'y'});
  FilterRuleSet set;
  ASSERT_EQ(Read(image.bytes(), image.size(), &set), vyk::kS_OK);
  ASSERT_EQ(set.rules.size(), 1u);
  ASSERT_EQ(set.rules[0]->domains.size(), 2u);
  EXPECT_EQ(set.rules[0]->domains[0], DomainName(128, u'q'));
  EXPECT_EQ(set.rules[0]->domains[1], u"a.b");
}

// The verdicts that the reader hands out are validation's, one a rule read
// and one for the driver's ARP rule, in set order.
TEST(PackedReader, VerdictsNameEveryRuleReadAndTheArpRule) {
  ByteImage image = SetOfRules(2, 2, kSetHeader + 2 * kEmptyRule);
  image.U16(kSetHeader + kEmptyRule + packed_image::at::kAction, 4);
  FilterRuleSet set;
  std::vector<RuleVerdict> verdicts;
  EXPECT_EQ(DeserializeFilterRule(image.data(), image.size(), &set, &verdicts), vyk::kS_FALSE);
  ASSERT_EQ(verdicts.size(), 3u);
  EXPECT_TRUE(verdicts[0].Passed());
  EXPECT_EQ(verdicts[1].check, RuleCheck::kAction);
  EXPECT_EQ(verdicts[1].values[0], 4u);
  EXPECT_EQ(RuleVerdictText(verdicts[2]), "invalid action 16 of rule");
}

TEST(PackedReader, InvalidRulesAreDroppedAndTheArpRuleNeverReachesTheCaller) {
  for (uint16_t dropped : {4, 7}) {
    ByteImage image = SetOfRules(3, 3, kSetHeader + 3 * kEmptyRule);
    // Only the middle rule is made invalid, so the survivors must be 100 and 102 in their old
    // order.
    image.U16(kSetHeader + kEmptyRule + packed_image::at::kAction, dropped);
    FilterRuleSet set;
    ClearLog();
    EXPECT_EQ(Read(image.bytes(), image.size(), &set), vyk::kS_FALSE) << dropped;
    EXPECT_TRUE(Logged(kErrorLevel, "invalid action " + std::to_string(dropped) + " of rule\n"));
    // The driver's private ARP rule beside an Action 4 rule is dropped too.
    EXPECT_EQ(Logged(kErrorLevel, "invalid action 16 of rule\n"), dropped == 4);
    // Two rules and no third: the ARP rule is absent also with action 7, where no refusal of it is
    // logged.
    ASSERT_EQ(set.rules.size(), 2u);
    EXPECT_EQ(set.rules[0]->id, 100u);
    EXPECT_EQ(set.rules[1]->id, 102u);
  }
}

TEST(PackedReader, ReadsWhatThePackerWrote) {
  FilterRuleSet original = MakeSampleRuleSet(3, 5);
  original.rules[1]->domains[0] = DomainName(127, u'w');
  std::vector<uint8_t> buffer(GetPackedSize(&original));
  uint32_t byteCount = 0;
  ASSERT_EQ(SerializeFilterRule(&original, buffer.data(), static_cast<uint32_t>(buffer.size()),
                                &byteCount),
            vyk::kS_OK);
  // From an odd address too: the driver's buffer promises no alignment.
  std::vector<uint8_t> shifted(byteCount + 1);
  std::memcpy(shifted.data() + 1, buffer.data(), byteCount);
  FilterRuleSet read;
  ASSERT_EQ(DeserializeFilterRule(shifted.data() + 1, byteCount, &read), vyk::kS_OK);
  EXPECT_EQ(RuleSetDifference(original, read), "");
}

TEST(PackedReader, LargestSetFitsTheReadBuffer) {
  FilterRuleSet original = MakeLargestRuleSet();
  const uint32_t size = GetPackedSize(&original);
  // The size is a literal, so a change to an entry's packed size or to the largest set is noticed
  // here.
  EXPECT_EQ(size, 13452304u);
  std::vector<uint8_t> buffer(size);
  uint32_t byteCount = 0;
  ASSERT_EQ(SerializeFilterRule(&original, buffer.data(), size, &byteCount), vyk::kS_OK);
  EXPECT_EQ(byteCount, size);
  FilterRuleSet read;
  ASSERT_EQ(DeserializeFilterRule(buffer.data(), byteCount, &read), vyk::kS_OK);
  EXPECT_EQ(RuleSetDifference(original, read), "");
}

struct ModuleCase {
  const char16_t* name;
  int32_t number;
};

TEST(ModuleId, MissingNameLogsTheLine) {
  ClearLog();
  EXPECT_EQ(GetModuleId(nullptr), -1);
  ASSERT_EQ(test_support::LoggedMessages().size(), 1u);
  const test_support::LoggedMessage message = test_support::LoggedMessages()[0];
  EXPECT_EQ(message.level, kErrorLevel);
  // The first character that is not a digit must be the last one, so the text is a bare number and
  // the line break: for 123 and a break it is index 3 of size 4.
  EXPECT_EQ(message.text.find_first_not_of("0123456789"), message.text.size() - 1) << message.text;
  EXPECT_EQ(message.text.back(), '\n');
}

// The match is on the whole name: other case, a trailing space or a missing ending gives -1.
// Custom modules 1, 7 and 16 get 240, 246 and 255, which is 239 plus the number; 17 would give
// 256, more than a rule's eight-bit mid can hold, and 0 is refused as well.
TEST(ModuleId, LooksUpExactNames) {
  const ModuleCase cases[] = {
      {u"super.module", 5},      {u"netoutmgr.module", 7},  {u"edr.module", 6},
      {u"fw.module", 1},         {u"arp.module", 2},        {u"nd.module", 3},
      {u"ips.module", 4},        {u"1.custom.module", 240}, {u"7.custom.module", 246},
      {u"16.custom.module", 255}, {u"17.custom.module", -1}, {u"0.custom.module", -1},
      {u"FW.module", -1},        {u"fw.module ", -1},       {u"fw", -1},
      {u"", -1},                 {nullptr, -1},
  };
  for (const ModuleCase& c : cases) {
    EXPECT_EQ(GetModuleId(c.name), c.number)
        << (c.name ? std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name))
                   : "(null)");
  }
}

}  // namespace
