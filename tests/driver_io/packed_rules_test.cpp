/*
 * Checks how a packed rule set is split into its rules and joined again. Splitting must accept a
 * set only if a 16-byte header and whole rules fill it to the last byte. Joining must rewrite
 * whatever depends on a rule's place: the rules remaining, the address of the next rule and the
 * addresses of its arrays.
 */
#include "standins/nfdrvctrlio/packed_rules.h"

#include <gtest/gtest.h>

#include "tests/driver_io/packed_test_sets.h"

namespace simdriver {
namespace {

using testing::PackedSet;
using testing::ReadLe64;
using testing::RuleShape;

TEST(PackedRules, SplitAcceptsOnlySetsThatTileExactly) {
  const Bytes two = PackedSet({RuleShape{}, RuleShape{3, 2, 1, 4, 5, 7}});
  Bytes versionOne = two;
  versionOne[0] = 1;
  Bytes reservedSet = two;
  // Byte 9 lies in the part of the 16-byte set header that has to be zero.
  reservedSet[9] = 1;
  Bytes trailing = two;
  trailing.push_back(0);
  const Bytes truncated(two.begin(), two.end() - 1);
  // The set header and 135 bytes: one short of the 136-byte rule header, so the rule's size cannot
  // be worked out yet.
  const Bytes headerOnlyFragment(two.begin(), two.begin() + 16 + 135);

  struct Case {
    const char* name;
    Bytes bytes;
    // No value means the set is refused, which is not the same as 0, an accepted set without
    // rules.
    std::optional<size_t> rules;
  };
  const Case cases[] = {
      {"two rules", two, 2},
      {"empty set", PackedSet({}), 0},
      {"rule without log slots", PackedSet({RuleShape{0, 0, 0, 0, 0, 0}}), 1},
      {"15 bytes", Bytes(two.begin(), two.begin() + 15), std::nullopt},
      {"version 1", versionOne, std::nullopt},
      {"reserved header bytes", reservedSet, std::nullopt},
      {"one byte more", trailing, std::nullopt},
      {"one byte short", truncated, std::nullopt},
      {"part of a rule header", headerOnlyFragment, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto rules = SplitPackedSet(c.bytes.data(), c.bytes.size());
    ASSERT_EQ(rules.has_value(), c.rules.has_value());
    if (rules) {
      EXPECT_EQ(rules->size(), *c.rules);
    }
  }
  EXPECT_FALSE(SplitPackedSet(nullptr, 16));
}

TEST(PackedRules, JoinWritesRemainingNextAndAddressesForThePosition) {
  const RuleShape first{1, 1, 1, 1, 1, 128};
  const RuleShape second{};
  const Bytes given = PackedSet({first, second, second});
  auto rules = SplitPackedSet(given.data(), given.size());
  ASSERT_TRUE(rules);
  const uint64_t base = 0x10000;
  const Bytes set = JoinPackedRules(*rules, base);
  ASSERT_EQ(set.size(), 16 + testing::RuleSize(first) + 2 * testing::RuleSize(second));
  EXPECT_EQ(ReadLe64(set.data()), 2u);

  const size_t offsets[] = {16, 16 + testing::RuleSize(first),
                            16 + testing::RuleSize(first) + testing::RuleSize(second)};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const uint8_t* rule = set.data() + offsets[i];
    // The count includes the rule itself: 3, 2, 1.
    EXPECT_EQ(rule[16], 3 - i);
    // Each rule points to the start of the next one, counted from base; the last holds 0, which
    // ends the chain.
    EXPECT_EQ(ReadLe64(rule), i < 2 ? base + offsets[i + 1] : 0u);
    EXPECT_EQ(ReadLe64(rule + 24), base + offsets[i] + 136);  // MAC array
    // The marker PackedRule put behind the header shows that the array bytes moved along with
    // their rule.
    EXPECT_EQ(rule[136], 0xA5);
  }
  // The first rule's arrays follow each other: MAC 28, IP 8, port 16,
  // payload 24, domain 128, then the log area.
  const uint8_t* rule = set.data() + 16;
  // With one entry in each array the addresses show the entry sizes: MAC at 0x10098, IP 28 bytes
  // on at 0x100B4, and the log area at 0x10164.
  const uint64_t mac = base + 16 + 136;
  EXPECT_EQ(ReadLe64(rule + 40), mac + 28);
  EXPECT_EQ(ReadLe64(rule + 56), mac + 28 + 8);
  EXPECT_EQ(ReadLe64(rule + 72), mac + 28 + 8 + 16);
  EXPECT_EQ(ReadLe64(rule + 88), mac + 28 + 8 + 16 + 24);
  EXPECT_EQ(ReadLe64(rule + 104), mac + 28 + 8 + 16 + 24 + 128);
}

}  // namespace
}  // namespace simdriver
