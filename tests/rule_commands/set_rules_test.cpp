// "SetFilterRulesEx": what reaches the simulated driver for each "Remove",
// the packed bytes of the example files against images written by hand, and
// the failure table.
#include <cstring>
#include <functional>

#include "tests/rule_commands/rule_command_fixture.h"
#include "tests/support/packed_image.h"

namespace {

using packed_image::kLogArea;
using packed_image::kRuleHeader;
using packed_image::kSetHeader;
using packed_image::PutDomain;
using packed_image::PutMac;
using packed_image::PutPayload;
using packed_image::PutPorts;
using packed_image::PutRule;
// The scalar fields and counts of one packed rule header.
using RuleHeader = packed_image::Rule;

// One above the largest port, 65535, so it can't be confused with a real one. The images use it
// for the side of a port entry that has no range.
constexpr uint32_t kNoPort = 65536;
// The packed sizes of the two rules of fw_rules.json.
constexpr size_t kFirstFirewallRule = kRuleHeader + 2 * 8 + 2 * 16 + kLogArea;
// One address range of 8 bytes and one port entry of 16, where the first rule has two of each.
// Both rules end with the log area.
constexpr size_t kSecondFirewallRule = kRuleHeader + 8 + 16 + kLogArea;
constexpr vyk::HResult kE_ACCESSDENIED = static_cast<vyk::HResult>(0x80070005u);

// The packed set contains absolute addresses of its own arrays, so the expected bytes depend on
// where the packer's buffer was. `base` is that address.
ByteImage FirewallImage(uint64_t base) {
  const RuleHeader first{1, 3, 0x0800, 6, 2, 0, 2, 2, 0, 0, 4096, 1, 101, 10, 0, 0, 53};
  const RuleHeader second{2, 2, 0x0800, 17, 1, 0, 1, 1, 0, 0, 0, 1, 102, 20, 5, 100, 53};
  ByteImage image(kSetHeader + first.Size() + second.Size());
  packed_image::PutSetHeader(&image);
  size_t at = PutRule(&image, kSetHeader, first, base, false);
  // Each address range is a first and a last address of 4 bytes. Two ranges take 16 bytes, which
  // is why the port entries follow at 16 and 32.
  image.U32(at, 0x0A000001).U32(at + 4, 0x0A0000FF);
  image.U32(at + 8, 0xC0A8010A).U32(at + 12, 0xC0A80114);
  PutPorts(&image, at + 16, kNoPort, kNoPort, 80, 443);
  PutPorts(&image, at + 32, 1024, 2048, kNoPort, kNoPort);
  at = PutRule(&image, kSetHeader + first.Size(), second, base, true);
  // With a single address range the port entry moves up to offset 8.
  image.U32(at, 0xAC100000).U32(at + 4, 0xAC1FFFFF);
  PutPorts(&image, at + 8, 53, 53, 0, 65535);
  return image;
}

ByteImage ArpImage(uint64_t base) {
  const RuleHeader rule{1, 3, 0x0806, 0x0800, 1, 2, 0, 0, 0, 0, 0, 2, 201, 1, 0, 0, 53};
  ByteImage image(kSetHeader + rule.Size());
  packed_image::PutSetHeader(&image);
  const size_t at = PutRule(&image, kSetHeader, rule, base, true);
  const std::vector<uint8_t> first = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  const std::vector<uint8_t> second = {0x02, 0x42, 0xAC, 0x11, 0x00, 0x02};
  PutMac(&image, at, 1, first, std::vector<uint8_t>(6, 0xFF), first, 0xC0A80101);
  // A MAC entry takes 28 bytes, so the second one starts there.
  PutMac(&image, at + 28, 2, second, first, second, 0xC0A80102);
  return image;
}

ByteImage IpsImage(uint64_t base) {
  const RuleHeader rule{32, 1, 0x0800, 6, 1, 0, 0, 1, 2, 2, 0, 4, 401, 50, 0, 3, 53};
  ByteImage image(kSetHeader + rule.Size());
  packed_image::PutSetHeader(&image);
  const size_t at = PutRule(&image, kSetHeader, rule, base, true);
  PutPorts(&image, at, kNoPort, kNoPort, 80, 80);
  // The offsets add up from the entry sizes: 16 for the port entry, then two payload entries of 24
  // bytes at 16 and 40, then two domain entries of 128 bytes at 64 and 192.
  PutPayload(&image, at + 16, 0, 64, 0, 0, {0x47, 0x45, 0x54, 0x20});
  PutPayload(&image, at + 40, -4, -1, 1, -2, {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x01});
  PutDomain(&image, at + 64, "malware.example");
  PutDomain(&image, at + 192, "tracker.example.net");
  return image;
}

// The address the packer gave the set, taken from the first rule's MAC
// array address (which follows its header directly).
uint64_t PackedBase(const simdriver::Bytes& bytes) {
  // Too few bytes give a base of 0, so the comparison with the expected image fails instead of the
  // read running past the end.
  if (bytes.size() < kSetHeader + kRuleHeader) return 0;
  uint64_t address = 0;
  // The address is copied out because a byte vector promises no alignment for a 64-bit read at
  // this offset.
  std::memcpy(&address, bytes.data() + kSetHeader + packed_image::at::kMacArray, 8);
  // The array lies one set header and one rule header behind the start of the set, so taking off
  // both leads back to the start.
  return address - kSetHeader - kRuleHeader;
}

simdriver::Bytes StoredSet(const std::u16string& module) {
  // The snapshot is kept in a local variable because the iterator points into it; `find` and `end`
  // on two separate snapshots could not be compared.
  const simdriver::DriverState state = Driver().Snapshot();
  auto it = state.ruleSets.find(module);
  return it == state.ruleSets.end() ? simdriver::Bytes{} : it->second;
}

// Tells an absent entry from one with empty contents, which StoredSet would both return as no
// bytes.
bool HasStoredSet(const std::u16string& module) {
  return Driver().Snapshot().ruleSets.count(module) != 0;
}

std::string SetMembers(const std::string& module, const std::string& rest) {
  // The comma is left out when `rest` is empty, so the module name can stand alone.
  return R"("ModuleID":")" + module + "\"" + (rest.empty() ? "" : "," + rest);
}

TEST_F(RuleCommands, ExampleFilesReachTheDriverPackedByteForByte) {
  struct Case {
    const char* file;
    const char* module;
    std::u16string wideModule;
    std::function<ByteImage(uint64_t)> image;
  };
  // The module name is given twice: as JSON text for the request and as UTF-16 for the key under
  // which the driver stores the set.
  const Case cases[] = {{"fw_rules.json", "fw.module", u"fw.module", &FirewallImage},
                        {"arp_rules.json", "arp.module", u"arp.module", &ArpImage},
                        {"ips_rules.json", "ips.module", u"ips.module", &IpsImage}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    HeapWatch heap;
    const Answer answer =
        Dispatch("SetFilterRulesEx", SetMembers(c.module, ExampleMembers(c.file)));
    EXPECT_EQ(answer.result, vyk::kS_OK);
    EXPECT_EQ(answer.text, "");
    const simdriver::Bytes stored = StoredSet(c.wideModule);
    // The base is read from the stored bytes themselves, so this proves that all addresses in the
    // set agree with one base, not which base it was.
    const ByteImage expected = c.image(PackedBase(stored));
    EXPECT_EQ(stored, expected.bytes());
    // One packed buffer of exactly the set's size, freed before returning.
    const std::vector<HeapEvent> events = heap.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, "alloc");
    EXPECT_EQ(events[0].size, expected.size());
    EXPECT_EQ(events[1].kind, "free");
  }
}

TEST_F(RuleCommands, RemoveDecidesWhatReachesTheDriver) {
  enum class Stored { kNothing, kEmptySet, kExampleRules };
  struct Case {
    const char* remove;  // JSON value; null: member absent
    const char* rules;   // the members after "ModuleID"
    Stored stored;
  };
  const std::string example = ExampleMembers("fw_rules.json");
  const char* malformed = R"("Version":"two","Rules":{"x":1})";
  // The malformed members show that "Version" and "Rules" are not parsed once "Remove" is a
  // nonzero 32-bit integer: 1 deletes the entry, and 2, -1 and the lowest value store an empty
  // set. Zero, an absent member, other JSON types, 1.0 and 4294967295, which is beyond the signed
  // range, all leave the normal path in place.
  const Case cases[] = {
      {"1", malformed, Stored::kNothing},
      {"2", malformed, Stored::kEmptySet},
      {"-1", malformed, Stored::kEmptySet},
      {"-2147483648", malformed, Stored::kEmptySet},
      {"0", example.c_str(), Stored::kExampleRules},
      {nullptr, example.c_str(), Stored::kExampleRules},
      {"null", example.c_str(), Stored::kExampleRules},
      {"true", example.c_str(), Stored::kExampleRules},
      {"1.5", example.c_str(), Stored::kExampleRules},
      {"1.0", example.c_str(), Stored::kExampleRules},
      {"4294967295", example.c_str(), Stored::kExampleRules},
      {"\"1\"", example.c_str(), Stored::kExampleRules},
  };
  // A set header alone: 16 bytes with no rule after them.
  const simdriver::Bytes emptySet = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remove ? c.remove : "absent");
    Driver().Reset();
    // Something stored beforehand, so that a removal shows.
    ASSERT_EQ(
        Dispatch("SetFilterRulesEx", SetMembers("fw.module", ExampleMembers("ips_rules.json")))
            .result,
        vyk::kS_OK);
    std::string members = c.rules;
    // "Remove" goes in front of the other members; for an absent one nothing is added, which is a
    // different request from an explicit null.
    if (c.remove) members = std::string(R"("Remove":)") + c.remove + "," + members;

    const Answer answer = Dispatch("SetFilterRulesEx", SetMembers("fw.module", members));

    EXPECT_EQ(answer.result, vyk::kS_OK);
    // One call stored the IPS rules and one came from the request under test, so a removal reaches
    // the driver through the same operation.
    EXPECT_EQ(Driver().CallCount("SetFilterRules"), 2u);
    switch (c.stored) {
      case Stored::kNothing:
        // The entry itself must be gone; a set without rules would still count as stored.
        EXPECT_FALSE(HasStoredSet(u"fw.module"));
        break;
      case Stored::kEmptySet:
        EXPECT_EQ(StoredSet(u"fw.module"), emptySet);
        break;
      case Stored::kExampleRules: {
        // The earlier IPS rules must have been replaced completely, since the whole stored set is
        // compared.
        const simdriver::Bytes stored = StoredSet(u"fw.module");
        EXPECT_EQ(stored, FirewallImage(PackedBase(stored)).bytes());
        break;
      }
    }
  }
}

TEST_F(RuleCommands, RuleWithInvalidActionIsDroppedOnTheWayIn) {
  std::string members = ExampleMembers("fw_rules.json");
  // The first match belongs to the first rule. The search relies on the spacing in the file, and
  // the assertion below catches a change to it.
  const size_t action = members.find("\"Action\": 1");
  ASSERT_NE(action, std::string::npos);
  // The text searched for is 11 characters long, and its replacement has the same length.
  members.replace(action, 11, "\"Action\": 7");
  HeapWatch heap;

  const Answer answer = Dispatch("SetFilterRulesEx", SetMembers("fw.module", members));

  EXPECT_EQ(answer.result, vyk::kS_OK);
  const std::vector<LogLine> messages = TakeRecordedLines();
  EXPECT_TRUE(WasLogged(messages, 35, "invalid action 7 of rule\n"));
  // Only the second rule arrives, packed as the set's only rule.
  const simdriver::Bytes stored = StoredSet(u"fw.module");
  // The exact size shows that the dropped rule leaves no gap, and it has to be asserted before the
  // bytes below are indexed.
  ASSERT_EQ(stored.size(), kSetHeader + kSecondFirewallRule);
  EXPECT_EQ(stored[kSetHeader + 8], 2);      // Action of the second rule
  EXPECT_EQ(stored[kSetHeader + 16], 1);     // rules remaining
  EXPECT_EQ(stored[kSetHeader + 124], 102);  // its ID
  // The buffer was sized for both rules: validation runs while packing.
  const std::vector<HeapEvent> events = heap.Events();
  ASSERT_FALSE(events.empty());
  // The allocation is larger than the stored set by exactly the first rule, so buffer size and
  // packed size must not be taken for the same number.
  EXPECT_EQ(events[0].size, kSetHeader + kFirstFirewallRule + kSecondFirewallRule);
}

TEST_F(RuleCommands, NamesOutsideTheModuleTableAreWrittenButNotRead) {
  // Writing and adjusting pass any such name on to the driver, while reading needs the module's
  // number to pick out its rules and so refuses a name it can't look up.
  const std::string members = SetMembers("x.module", ExampleMembers("fw_rules.json"));
  EXPECT_EQ(Dispatch("SetFilterRulesEx", members).result, vyk::kS_OK);
  EXPECT_TRUE(HasStoredSet(u"x.module"));
  EXPECT_EQ(Dispatch("AdjustFilterRules", members + R"(,"Flags":0,"RuleType":3)").result,
            vyk::kS_OK);
  // Cached rules are kept under module name and rule type together, so the type has to match the
  // one sent above.
  EXPECT_EQ(Driver().Snapshot().cachedRules.count({u"x.module", 3}), 1u);
  // The two writing requests may have logged something, which would upset the exact count of
  // messages below.
  TakeRecordedLines();

  const Answer read = Dispatch("GetFilterRulesEx", R"("ModuleID":"x.module")");
  EXPECT_EQ(read.result, vyk::kE_INVALIDARG);
  EXPECT_EQ(read.text, "");
  const Answer cached = Dispatch("GetFilterCachedRules", R"("ModuleID":"x.module","RuleType":3)");
  EXPECT_EQ(cached.result, vyk::kE_INVALIDARG);
  EXPECT_EQ(cached.text, "");
  const std::vector<LogLine> messages = TakeRecordedLines();
  EXPECT_TRUE(WasLogged(messages, 25, "%u get module id error\n"));
  EXPECT_EQ(messages.size(), 1u);  // GetFilterRulesEx refuses without a message
  // Both reads are refused before the driver is asked for any bytes.
  EXPECT_EQ(Driver().CallCount("GetFilterRules") + Driver().CallCount("GetCachedFilterRules"), 0u);
}

TEST_F(RuleCommands, SetFailures) {
  struct Case {
    const char* name;
    std::string members;
    std::function<void()> arrange;
    vyk::HResult result;
    int32_t level;
    std::string message;
  };
  const std::string example = ExampleMembers("fw_rules.json");
  // The last two rows fail with the same driver result but log different texts: the code appears
  // when rules are set and is left out when they are removed. A version of 3 gets through parsing
  // and fails in packing, hence E_FAIL and not an invalid argument.
  const Case cases[] = {
      {"ModuleID missing", example, [] {}, vyk::kE_INVALIDARG, 25,
       "%u parse field ModuleID is error\n"},
      {"ModuleID a number", R"("ModuleID":1,)" + example, [] {}, vyk::kE_INVALIDARG, 25,
       "%u parse field ModuleID is error\n"},
      {"Rules missing", SetMembers("fw.module", R"("Version":2)"), [] {}, vyk::kE_INVALIDARG, 35,
       "%u parse filter rules from json is error\n"},
      {"Version 3 fails packing", SetMembers("fw.module", R"("Version":3,"Rules":[])"), [] {},
       vyk::kE_FAIL, 35, "%u error：0x80004005\n"},
      {"driver refuses", SetMembers("fw.module", example),
       [] { Driver().FailOperation("SetFilterRules", kE_ACCESSDENIED, 1); }, kE_ACCESSDENIED, 35,
       "%u error：0x80070005\n"},
      {"driver refuses removal", SetMembers("fw.module", R"("Remove":1)"),
       [] { Driver().FailOperation("SetFilterRules", kE_ACCESSDENIED, 1); }, kE_ACCESSDENIED, 35,
       "%u error\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Driver().Reset();
    // The failure is arranged after the reset, so that it is still in place when the request
    // arrives.
    c.arrange();
    TakeRecordedLines();
    const Answer answer = Dispatch("SetFilterRulesEx", c.members);
    EXPECT_EQ(answer.result, c.result);
    EXPECT_EQ(answer.text, "");
    EXPECT_TRUE(WasLogged(TakeRecordedLines(), c.level, c.message));
    // Whatever the step that failed, the driver must be left without a set under this name.
    EXPECT_FALSE(HasStoredSet(u"fw.module"));
  }
}

TEST_F(RuleCommands, UnallocatedPackedBufferGivesInsufficientBuffer) {
  // The watch lives to the end of the test, so both requests below meet the failing allocator.
  HeapWatch heap(/*failRuleBuffers=*/true);
  const Answer set =
      Dispatch("SetFilterRulesEx", SetMembers("fw.module", ExampleMembers("fw_rules.json")));
  EXPECT_EQ(set.result, vyk::kE_INSUFFICIENT_BUFFER);
  // The code in the text is the returned result in hexadecimal.
  EXPECT_TRUE(WasLogged(TakeRecordedLines(), 35, "%u error：0x8007007a\n"));
  const Answer adjust =
      Dispatch("AdjustFilterRules", SetMembers("fw.module", ExampleMembers("fw_rules.json")) +
                                        R"(,"Flags":0,"RuleType":1)");
  EXPECT_EQ(adjust.result, vyk::kE_INSUFFICIENT_BUFFER);
  // Taking the lines above also emptied the record, so this count belongs to the adjustment alone.
  // It is one here, against two when the driver refuses.
  EXPECT_EQ(TimesLogged(TakeRecordedLines(), 35, "%u adjust filter rules error\n"), 1u);
  // Packing comes before the driver call, so without a buffer neither operation reaches the
  // driver.
  EXPECT_EQ(Driver().CallCount("SetFilterRules") + Driver().CallCount("AdjustFilterRules"), 0u);
}

}  // namespace
