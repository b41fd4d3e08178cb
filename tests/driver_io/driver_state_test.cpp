/*
 * Checks the byte form in which the simulated driver's state is saved. A sample state must come
 * back unchanged from EncodeState and DecodeState, and a shortened or altered copy must be refused
 * with a stated problem.
 */
#include "standins/nfdrvctrlio/driver_state.h"

#include <gtest/gtest.h>

namespace simdriver {
namespace {

// Values that a careless encoding would lose: a version with eight different bytes, a negative
// switch, a module name outside ASCII, an empty rule set, and cached rules keyed by module and
// rule type.
DriverState SampleState() {
  DriverState state;
  state.installed = true;
  state.version = 0xFEDCBA9876543210ull;
  state.bwSwitch = -1;
  state.debugLevel = 7;
  state.super = {1, 2, 3, 4, 5, 6, 0xFFFFFFFFu};
  state.ruleSets[u"fw.module"] = Bytes{2, 0, 0, 0, 0, 0, 0, 0, 9, 9};
  state.ruleSets[u"\u6a21.module"] = Bytes{};
  state.cachedRules[{u"arp.module", 3}] = {Bytes{1, 2}, Bytes{3}};
  return state;
}

void ExpectSameState(const DriverState& a, const DriverState& b) {
  EXPECT_EQ(a.installed, b.installed);
  EXPECT_EQ(a.version, b.version);
  EXPECT_EQ(a.bwSwitch, b.bwSwitch);
  EXPECT_EQ(a.debugLevel, b.debugLevel);
  EXPECT_EQ(std::memcmp(&a.super, &b.super, sizeof(a.super)), 0);
  EXPECT_EQ(a.ruleSets, b.ruleSets);
  EXPECT_EQ(a.cachedRules, b.cachedRules);
}

TEST(DriverState, EncodedStateDecodesToTheSame) {
  std::string problem;
  auto decoded = DecodeState(EncodeState(SampleState()), &problem);
  ASSERT_TRUE(decoded) << problem;
  ExpectSameState(*decoded, SampleState());
}

// Every damage must be noticed: a cut at any length, any flipped byte.
TEST(DriverState, DamagedBytesAreRefused) {
  const Bytes good = EncodeState(SampleState());
  // Starts at no bytes at all and stops one short of the full length, which would be valid.
  for (size_t length = 0; length < good.size(); ++length) {
    std::string problem;
    EXPECT_FALSE(DecodeState(Bytes(good.begin(), good.begin() + length), &problem)) << length;
    EXPECT_FALSE(problem.empty());
  }
  for (size_t i = 0; i < good.size(); ++i) {
    Bytes damaged = good;
    // Flips a single bit, at each position in turn.
    damaged[i] ^= 0x40;
    std::string problem;
    EXPECT_FALSE(DecodeState(damaged, &problem)) << i;
  }
}

}  // namespace
}  // namespace simdriver
