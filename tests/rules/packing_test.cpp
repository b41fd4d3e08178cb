// The packed form byte for byte, against images written by hand here.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "rules/rule_packing.h"
#include "tests/rules/logged_messages.h"
#include "tests/support/byte_image.h"
#include "tests/support/packed_image.h"

namespace {

// Compares the bytes that SerializeFilterRule produces with images built from literal offsets.
// Pack runs the packer on a buffer filled with a known byte and keeps result, byte count and bytes
// together; PutScalarHeader and PutEmptyArrayAddresses build the expected image. The packed form
// holds addresses into the buffer it was written to, so an expected image can be finished only
// after Pack has returned. The later tests cover cut text and sizes, refused buffers and sets, and
// the changes that packing makes to the caller's rules.
constexpr size_t kSetHeader = 16;
constexpr size_t kRuleHeader = 136;
// A packed rule carries room for 128 logs of 616 bytes, 78848 in all, however few it has.
constexpr size_t kLogArea = 128 * 616;
constexpr size_t kEmptyRule = kRuleHeader + kLogArea;  // 78984
// Pre-fills the buffer, so padding that the packer fails to clear differs from the zeros expected.
constexpr uint8_t kUnwritten = 0xCC;

// The widest fields have a different value in each byte, so a wrong byte order or width shows.
// Tests pass another action to get a rule that validation refuses.
std::unique_ptr<FilterRule> ScalarRule(uint16_t action = 1) {
  auto rule = std::make_unique<FilterRule>();
  rule->action = action;
  rule->direction = 2;
  rule->ethernet = 0x0800;
  rule->protocol = 6;
  rule->liFlow = 0x1122334455667788ull;
  rule->mid = 4;
  rule->id = 0xA1B2C3D4;
  rule->priority = 0x01020304;
  rule->perSeconds = 9;
  rule->cntInTime = 10;
  rule->dnsPort = 5353;
  return rule;
}

// The header bytes of ScalarRule's rule at `at`, arrays as the counts place them.
void PutScalarHeader(ByteImage* image, size_t at, uint8_t remaining) {
  // The eight bytes at the start are left zero for the next rule's address, which the caller sets
  // where a rule follows. The Action is fixed at 1, so this fits ScalarRule only with its default
  // argument.
  image->U16(at + 8, 1).U8(at + 10, 2).U16(at + 12, 0x0800).U16(at + 14, 6);
  // The byte at 16 counts this rule and those after it, so it is 1 in the last rule.
  image->U8(at + 16, remaining).U8(at + 97, 128);
  image->U64(at + 112, 0x1122334455667788ull).U8(at + 120, 4).U32(at + 124, 0xA1B2C3D4);
  image->U32(at + 128, 0x01020304).U8(at + 132, 9).U8(at + 133, 10).U16(at + 134, 5353);
}

void PutEmptyArrayAddresses(ByteImage* image, size_t at, const uint8_t* base) {
  const uint64_t arrays = StoredAddress(base + at + kRuleHeader);
  // These are the address fields of macs, ips, ports, payloads, domains and logs. Without entries
  // the first five lists take no room, so all six addresses name the byte after the 136-byte
  // header.
  for (size_t field : {24, 40, 56, 72, 88, 104}) image->U64(at + field, arrays);
}

struct Packed {
  vyk::HResult result;
  uint32_t byteCount;
  std::vector<uint8_t> bytes;
};

Packed Pack(FilterRuleSet* set, size_t bufferSize) {
  // The byte count starts with a value no test expects, so a count left unset is noticed.
  Packed packed{0, 0xDEADBEEF, std::vector<uint8_t>(bufferSize, kUnwritten)};
  packed.result = SerializeFilterRule(set, packed.bytes.data(),
                                      static_cast<uint32_t>(bufferSize), &packed.byteCount);
  // Moving a vector keeps its storage, so the addresses written into the bytes still match
  // packed.bytes.data() in the test.
  return packed;
}

TEST(Packing, EmptySetIsTheSixteenByteHeader) {
  FilterRuleSet set;
  const Packed packed = Pack(&set, 16);
  EXPECT_EQ(packed.result, vyk::kS_OK);
  EXPECT_EQ(packed.byteCount, 16u);
  const std::vector<uint8_t> expected = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(packed.bytes, expected);
  EXPECT_EQ(GetPackedSize(&set), 16u);
}

TEST(Packing, OneRuleWithoutEntries) {
  FilterRuleSet set;
  set.rules.push_back(ScalarRule());
  ASSERT_EQ(GetPackedSize(&set), 79000u);
  ClearLog();
  Packed packed = Pack(&set, 79000);
  EXPECT_TRUE(Logged(kErrorLevel, "<===SerializeFilterRule 79000\n"));
  ASSERT_EQ(packed.result, vyk::kS_OK);
  EXPECT_EQ(packed.byteCount, 79000u);
  ByteImage expected(79000);
  expected.U64(0, 2);
  PutScalarHeader(&expected, kSetHeader, 1);
  PutEmptyArrayAddresses(&expected, kSetHeader, packed.bytes.data());
  // The whole buffer is compared, so padding and unused log slots must be zero as well.
  EXPECT_EQ(packed.bytes, expected.bytes());
}

TEST(Packing, ThreeRulesChainAndCountDown) {
  FilterRuleSet set;
  for (int i = 0; i < 3; ++i) set.rules.push_back(ScalarRule());
  const size_t size = kSetHeader + 3 * kEmptyRule;
  ASSERT_EQ(GetPackedSize(&set), size);
  Packed packed = Pack(&set, size);
  ASSERT_EQ(packed.result, vyk::kS_OK);
  ByteImage expected(size);
  expected.U64(0, 2);
  const uint8_t* base = packed.bytes.data();
  for (size_t i = 0; i < 3; ++i) {
    const size_t at = kSetHeader + i * kEmptyRule;
    PutScalarHeader(&expected, at, static_cast<uint8_t>(3 - i));
    PutEmptyArrayAddresses(&expected, at, base);
    // Rule 0 names the byte at 16 + 78984 = 79000 as its successor; the last rule keeps a zero
    // address.
    if (i < 2) expected.U64(at, StoredAddress(base + at + kEmptyRule));
  }
  EXPECT_EQ(packed.bytes, expected.bytes());
}

// The image builder of the other tests writes what these literal offsets
// say: fields, array addresses, the next rule's address, and the entries.
TEST(Packing, TheTestImageBuilderWritesTheLiteralOffsets) {
  const size_t size = kSetHeader + 2 * kEmptyRule;
  std::vector<uint8_t> memory(size);
  const uint8_t* base = memory.data();
  ByteImage literal(size);
  literal.U64(0, 2);
  for (size_t i = 0; i < 2; ++i) {
    const size_t at = kSetHeader + i * kEmptyRule;
    PutScalarHeader(&literal, at, static_cast<uint8_t>(2 - i));
    PutEmptyArrayAddresses(&literal, at, base);
  }
  literal.U64(kSetHeader, StoredAddress(base + kSetHeader + kEmptyRule));

  packed_image::Rule rule{1, 2,          0x0800,     6, 2,  0,   0, 0, 0, 0, 0x1122334455667788ull,
                          4, 0xA1B2C3D4, 0x01020304, 9, 10, 5353};
  ByteImage built(size);
  packed_image::PutSetHeader(&built);
  // The last argument tells whether the rule ends the chain: false stores the next rule's address,
  // true leaves it zero.
  packed_image::PutRule(&built, kSetHeader, rule, StoredAddress(base), false);
  rule.remaining = 1;
  packed_image::PutRule(&built, kSetHeader + kEmptyRule, rule, StoredAddress(base), true);
  EXPECT_EQ(built.bytes(), literal.bytes());

  // One entry of each list, at the offsets written out in the next test.
  ByteImage literalEntries(28 + 8 + 16 + 24 + 128 + 616);
  // Within a MAC entry the type is at 0, the source at 1, the destination at 7, the address at 16
  // and the IP at 24; bytes 13 to 15 are padding.
  literalEntries.U8(0, 200).U8(1, 0x01).U8(7, 0xA1).U8(16, 0xF1).U32(24, 0xC0A8010A);
  literalEntries.U32(28, 0x0A000001).U32(32, 0x0A0000FF);
  literalEntries.U32(36, 80).U32(40, 443).U32(44, 65536).U32(48, 65536);
  // -4 becomes 0xFFFC in two bytes and -1 becomes 0xFF in one. The 1 at 58 is the Size, which the
  // builder takes from the length of the pattern.
  literalEntries.U16(52, 0xFFFC).U16(54, 300).U8(56, 0xFF).U8(57, 2).U8(58, 1).U8(59, 0x47);
  literalEntries.U8(76, 'b');
  literalEntries.U64(204 + 72, 0x0102030405060708ull).U32(204 + 80, 4242);
  ByteImage builtEntries(literalEntries.size());
  packed_image::PutMac(&builtEntries, 0, 200, {0x01}, {0xA1}, {0xF1}, 0xC0A8010A);
  packed_image::PutIpRange(&builtEntries, 28, 0x0A000001, 0x0A0000FF);
  packed_image::PutPorts(&builtEntries, 36, 80, 443, 65536, 65536);
  packed_image::PutPayload(&builtEntries, 52, -4, 300, -1, 2, {0x47});
  packed_image::PutDomain(&builtEntries, 76, "b");
  packed_image::PutLogTimeAndPid(&builtEntries, 204, 0x0102030405060708ull, 4242);
  EXPECT_EQ(builtEntries.bytes(), literalEntries.bytes());
  EXPECT_EQ(rule.Size(), kEmptyRule);
}

TEST(Packing, EveryEntryTypeLandsAtItsOffsets) {
  FilterRuleSet set;
  auto rule = ScalarRule();
  MacEntry mac{};
  mac.type = 200;
  const uint8_t source[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  const uint8_t destination[6] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
  const uint8_t address[6] = {0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6};
  std::memcpy(mac.sourceMac, source, 6);
  std::memcpy(mac.destinationMac, destination, 6);
  std::memcpy(mac.macAddress, address, 6);
  mac.ip = 0xC0A8010A;
  rule->macs.push_back(mac);
  rule->ips.push_back({0x0A000001, 0x0A0000FF});
  rule->ports.push_back({80, 443, 65536, 65536});
  PayloadEntry payload{};
  payload.offset = -4;
  payload.depth = 300;
  payload.ctrl = -1;
  payload.calc = 2;
  payload.size = 3;
  const uint8_t pattern[16] = {0x47, 0x45, 0x54, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
                               0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  std::memcpy(payload.pattern, pattern, 16);  // bytes past Size must not reach the driver
  rule->payloads.push_back(payload);
  rule->domains.push_back(u"b\u00fccher.example");
  LogEntry log{};
  log.ethernet = 0x0806;
  SetArpSourceIp(&log, 0x01020304);
  log.time = 0x0102030405060708ull;
  log.pid = 4242;
  log.path[0] = u'C';
  log.path[1] = u':';
  rule->logs.push_back(log);
  rule->logs.push_back(log);
  set.rules.push_back(std::move(rule));

  // The arrays follow the header without gaps, in the order of these names, at 152, 180, 188, 204,
  // 228 and 356. With the log area the whole set takes 79204 bytes.
  const size_t macAt = kSetHeader + kRuleHeader, ipAt = macAt + 28, portAt = ipAt + 8;
  const size_t payloadAt = portAt + 16, domainAt = payloadAt + 24, logAt = domainAt + 128;
  const size_t size = logAt + kLogArea;
  ASSERT_EQ(GetPackedSize(&set), size);
  Packed packed = Pack(&set, size);
  ASSERT_EQ(packed.result, vyk::kS_OK);
  const uint8_t* base = packed.bytes.data();

  ByteImage expected(size);
  expected.U64(0, 2);
  PutScalarHeader(&expected, kSetHeader, 1);
  const size_t h = kSetHeader;
  // Each list has a count byte and an address field; the MAC count sits at 17 beside the
  // remaining-rules byte, the others at 32, 48, 64, 80 and 96.
  expected.U8(h + 17, 1).U64(h + 24, StoredAddress(base + macAt));
  expected.U8(h + 32, 1).U64(h + 40, StoredAddress(base + ipAt));
  expected.U8(h + 48, 1).U64(h + 56, StoredAddress(base + portAt));
  expected.U8(h + 64, 1).U64(h + 72, StoredAddress(base + payloadAt));
  expected.U8(h + 80, 1).U64(h + 88, StoredAddress(base + domainAt));
  expected.U8(h + 96, 2).U64(h + 104, StoredAddress(base + logAt));
  expected.U8(macAt, 200).Raw(macAt + 1, {1, 2, 3, 4, 5, 6});
  expected.Raw(macAt + 7, {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6});
  expected.Raw(macAt + 16, {0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6}).U32(macAt + 24, 0xC0A8010A);
  expected.U32(ipAt, 0x0A000001).U32(ipAt + 4, 0x0A0000FF);
  expected.U32(portAt, 80).U32(portAt + 4, 443).U32(portAt + 8, 65536).U32(portAt + 12, 65536);
  expected.U16(payloadAt, 0xFFFC).U16(payloadAt + 2, 300).U8(payloadAt + 4, 0xFF);
  // Size is 3, so only three pattern bytes appear and the 13 after them are zero, though the entry
  // held 0xEE there.
  expected.U8(payloadAt + 5, 2).U8(payloadAt + 6, 3).Raw(payloadAt + 7, {0x47, 0x45, 0x54});
  expected.Raw(domainAt, {'b', 0xC3, 0xBC, 'c', 'h', 'e', 'r', '.', 'e', 'x', 'a', 'm', 'p', 'l',
                          'e'});
  for (size_t slot : {logAt, logAt + 616}) {
    // The ARP source address lies at 46, which is not a multiple of four; the path starts at 84 in
    // units of two bytes.
    expected.U16(slot, 0x0806).U32(slot + 46, 0x01020304).U64(slot + 72, 0x0102030405060708ull);
    expected.U32(slot + 80, 4242).U16(slot + 84, 'C').U16(slot + 86, ':');
  }
  EXPECT_EQ(packed.bytes, expected.bytes());
}

struct DomainCase {
  const char* name;
  DomainName domain;
  std::vector<uint8_t> slot;  // the first bytes; the rest of the 128 are zero
};

class DomainSlotTest : public ::testing::TestWithParam<DomainCase> {};

TEST_P(DomainSlotTest, LongDomainsAreCutAt127Bytes) {
  FilterRuleSet set;
  auto rule = ScalarRule();
  rule->domains.push_back(GetParam().domain);
  set.rules.push_back(std::move(rule));
  const size_t size = kSetHeader + kEmptyRule + 128;
  Packed packed = Pack(&set, size);
  ASSERT_EQ(packed.result, vyk::kS_OK);
  std::vector<uint8_t> expected = GetParam().slot;
  expected.resize(128, 0);
  const uint8_t* slot = packed.bytes.data() + kSetHeader + kRuleHeader;
  EXPECT_EQ(std::vector<uint8_t>(slot, slot + 128), expected);
}

std::vector<uint8_t> Repeat(std::vector<uint8_t> unit, size_t times) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < times; ++i) out.insert(out.end(), unit.begin(), unit.end());
  return out;
}

std::vector<uint8_t> Append(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Packing, DomainSlotTest,
    ::testing::Values(
        DomainCase{"ascii128", DomainName(128, u'a'), Repeat({'a'}, 127)},
        DomainCase{"ascii127", DomainName(127, u'z'), Repeat({'z'}, 127)},
        // 128 units of U+00E9 are 256 UTF-8 bytes: 63 whole characters and
        // the lead byte of the 64th fit before the NUL.
        DomainCase{"twoByte128", DomainName(128, u'\u00e9'),
                   Append(Repeat({0xC3, 0xA9}, 63), {0xC3})},
        DomainCase{"empty", u"", {}}),
    [](const ::testing::TestParamInfo<DomainCase>& info) { return info.param.name; });

TEST(Packing, PayloadSizeAboveSixteenIsPackedAsSixteen) {
  FilterRuleSet set;
  auto rule = ScalarRule();
  PayloadEntry payload{};
  payload.size = 20;
  for (uint8_t i = 0; i < 16; ++i) payload.pattern[i] = static_cast<uint8_t>(0x80 + i);
  rule->payloads.push_back(payload);
  set.rules.push_back(std::move(rule));
  const size_t size = kSetHeader + kEmptyRule + 24;
  Packed packed = Pack(&set, size);
  ASSERT_EQ(packed.result, vyk::kS_OK);
  ByteImage expected(24);
  // Size at 6 now says 16 and the pattern fills 7 to 22, which leaves byte 23 of the 24 as
  // padding.
  expected.U8(6, 16);
  for (uint8_t i = 0; i < 16; ++i) expected.U8(7 + i, 0x80 + i);
  const uint8_t* at = packed.bytes.data() + kSetHeader + kRuleHeader;
  EXPECT_EQ(std::vector<uint8_t>(at, at + 24), expected.bytes());
}

TEST(Packing, BufferOneByteShortIsRefusedUntouched) {
  FilterRuleSet set;
  set.rules.push_back(ScalarRule());
  ClearLog();
  Packed packed = Pack(&set, 78999);
  EXPECT_EQ(LoggedCount(), 0u);
  EXPECT_EQ(packed.result, vyk::kE_INSUFFICIENT_BUFFER);
  // The count reports the size needed, so the caller can try again with 79000 bytes.
  EXPECT_EQ(packed.byteCount, 79000u);
  EXPECT_EQ(packed.bytes, std::vector<uint8_t>(78999, kUnwritten));

  uint32_t byteCount = 0;
  // No buffer at all gives the same answer, which makes this call a way to ask for the size.
  EXPECT_EQ(SerializeFilterRule(&set, nullptr, 0, &byteCount), vyk::kE_INSUFFICIENT_BUFFER);
  EXPECT_EQ(byteCount, 79000u);
}

TEST(Packing, InvalidRuleIsLeftOutButStaysInTheCallersSet) {
  FilterRuleSet set;
  set.rules.push_back(ScalarRule(4));
  set.rules.push_back(ScalarRule(1));
  // This size is worked out without validation and counts both rules, 157984 bytes; after packing,
  // byteCount is 79000 for the one that was left.
  EXPECT_EQ(GetPackedSize(&set), 16u + 2 * kEmptyRule);
  ClearLog();
  Packed packed = Pack(&set, 16 + 2 * kEmptyRule);
  EXPECT_TRUE(Logged(kErrorLevel, "invalid action 4 of rule\n"));
  EXPECT_EQ(packed.result, vyk::kS_FALSE);
  EXPECT_EQ(packed.byteCount, 79000u);
  EXPECT_EQ(packed.bytes[kSetHeader + 8], 1);   // the second rule's Action
  EXPECT_EQ(packed.bytes[kSetHeader + 16], 1);  // and it is the only one
  ASSERT_EQ(set.rules.size(), 2u);
  EXPECT_EQ(set.rules[0]->action, 4);
}

TEST(Packing, PortNormalisationIsWrittenBackIntoTheRule) {
  FilterRuleSet set;
  auto rule = ScalarRule();
  rule->ports.push_back({1000, 70000, 65536, 65536});
  set.rules.push_back(std::move(rule));
  Packed packed = Pack(&set, 16 + kEmptyRule + 16);
  ASSERT_EQ(packed.result, vyk::kS_OK);
  // 70000 is lowered to 65536 before packing, and the caller's set shows the new value too.
  EXPECT_EQ(set.rules[0]->ports[0].localHigh, 65536u);
  ByteImage expected(16);
  expected.U32(0, 1000).U32(4, 65536).U32(8, 65536).U32(12, 65536);
  const uint8_t* at = packed.bytes.data() + kSetHeader + kRuleHeader;
  EXPECT_EQ(std::vector<uint8_t>(at, at + 16), expected.bytes());
}

TEST(Packing, RefusedSetsLeaveTheByteCountAlone) {
  FilterRuleSet set;
  set.version = 1;
  uint32_t byteCount = 12345;
  std::vector<uint8_t> buffer(16);
  EXPECT_EQ(SerializeFilterRule(&set, buffer.data(), 16, &byteCount), vyk::kE_FAIL);
  EXPECT_EQ(byteCount, 12345u);
  EXPECT_EQ(SerializeFilterRule(nullptr, buffer.data(), 16, &byteCount), vyk::kE_INVALIDARG);
  EXPECT_EQ(GetPackedSize(nullptr), 0u);
}

TEST(Packing, SizesBeyondThirtyTwoBitsNeverFit) {
  // 54400 empty rules need more than 4 GiB; the count must not wrap into a
  // size that a small buffer would seem to satisfy.
  FilterRuleSet set;
  // 54400 * 78984 + 16 = 4296729616, which cut to 32 bits would be 1762320.
  for (int i = 0; i < 54400; ++i) set.rules.push_back(ScalarRule());
  EXPECT_EQ(GetPackedSize(&set), 0xFFFFFFFFu);
  std::vector<uint8_t> buffer(16);
  uint32_t byteCount = 0;
  // The buffer size given equals the capped count, so comparing those two numbers alone would let
  // the write go ahead; the true size has to decide.
  EXPECT_EQ(SerializeFilterRule(&set, buffer.data(), 0xFFFFFFFFu, &byteCount),
            vyk::kE_INSUFFICIENT_BUFFER);
  EXPECT_EQ(byteCount, 0xFFFFFFFFu);
}

}  // namespace
