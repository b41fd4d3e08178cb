/*
 * Turns a DriverState into one flat run of bytes and back. EncodeState appends the fields in a
 * fixed order through a ByteWriter and closes with a checksum. DecodeState checks magic and
 * checksum first, then reads the fields in that same order through a ByteReader, whose failure
 * flag stays set once raised, so one test at the end covers all the field reads. A change to the
 * order or width of a field has to be made on both sides.
 */
#include "standins/nfdrvctrlio/driver_state.h"

#include <cstring>

namespace simdriver {

namespace {

constexpr char kMagic[8] = {'V', 'Y', 'K', 'S', 'D', 'R', 'V', '1'};
constexpr size_t kChecksumSize = 8;

class ByteWriter {
 public:
  explicit ByteWriter(Bytes* out) : out_(out) {}
  void Uint(uint64_t value, size_t size) {
    // Lowest byte first, whatever the machine's own order: Uint(0x0102, 2) appends 02, then 01.
    for (size_t i = 0; i < size; ++i) out_->push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  void Blob(const uint8_t* data, size_t size) {
    Uint(size, 4);
    out_->insert(out_->end(), data, data + size);
  }
  void Text(const std::u16string& text) {
    Uint(text.size(), 4);
    for (char16_t c : text) Uint(c, 2);
  }

 private:
  Bytes* out_;
};

// Every read checks the remaining length first; a short or oversized field
// marks the whole reader failed instead of reading past the end.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool ok() const { return ok_; }
  bool AtEnd() const { return position_ == size_; }

  uint64_t Uint(size_t size) {
    if (!Take(size)) return 0;
    uint64_t value = 0;
    // Take has already moved position_ past the field, so its bytes begin at position_ - size.
    for (size_t i = 0; i < size; ++i) value |= uint64_t{data_[position_ - size + i]} << (8 * i);
    return value;
  }
  Bytes Blob() {
    const size_t size = static_cast<size_t>(Uint(4));
    if (!Take(size)) return {};
    return Bytes(data_ + position_ - size, data_ + position_);
  }
  std::u16string Text() {
    const size_t length = static_cast<size_t>(Uint(4));
    // Halving what is left, instead of doubling the length, cannot overflow: with 5 bytes left, 2
    // characters pass and 3 fail. A huge length is refused before the loop builds anything.
    if (length > (size_ - position_) / 2) ok_ = false;
    std::u16string text;
    for (size_t i = 0; ok_ && i < length; ++i) text.push_back(static_cast<char16_t>(Uint(2)));
    return text;
  }

 private:
  bool Take(size_t size) {
    // position_ never exceeds size_, so this subtraction cannot wrap, whereas position_ + size
    // could.
    if (!ok_ || size > size_ - position_) {
      ok_ = false;
      return false;
    }
    position_ += size;
    return true;
  }

  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
  bool ok_ = true;
};

void WriteSuper(ByteWriter& out, const SuperAddressSet& super) {
  for (uint32_t value : {super.uSuperIP, super.uPort, super.uSuperIP1, super.uPort1,
                         super.uSuperIP2, super.uPort2, super.bSuperLan})
    out.Uint(value, 4);
}

SuperAddressSet ReadSuper(ByteReader& in) {
  SuperAddressSet super;
  for (uint32_t* field : {&super.uSuperIP, &super.uPort, &super.uSuperIP1, &super.uPort1,
                          &super.uSuperIP2, &super.uPort2, &super.bSuperLan})
    *field = static_cast<uint32_t>(in.Uint(4));
  return super;
}

}  // namespace

uint64_t StateChecksum(const uint8_t* data, size_t size) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < size; ++i) {
    hash ^= data[i];
    hash *= 0x100000001b3ull;
  }
  return hash;
}

Bytes EncodeState(const DriverState& state) {
  Bytes bytes(kMagic, kMagic + sizeof(kMagic));
  ByteWriter out(&bytes);
  out.Uint(state.installed ? 1 : 0, 1);
  out.Uint(state.version, 8);
  out.Uint(static_cast<uint32_t>(state.bwSwitch), 4);
  out.Uint(static_cast<uint32_t>(state.debugLevel), 4);
  WriteSuper(out, state.super);
  out.Uint(state.ruleSets.size(), 4);
  for (const auto& [module, packed] : state.ruleSets) {
    out.Text(module);
    out.Blob(packed.data(), packed.size());
  }
  out.Uint(state.cachedRules.size(), 4);
  for (const auto& [key, rules] : state.cachedRules) {
    out.Text(key.first);
    out.Uint(key.second, 4);
    out.Uint(rules.size(), 4);
    for (const Bytes& rule : rules) out.Blob(rule.data(), rule.size());
  }
  // The checksum is computed before Uint appends its first byte, so it covers magic and fields but
  // not itself. A default state comes to 69 bytes in all.
  out.Uint(StateChecksum(bytes.data(), bytes.size()), kChecksumSize);
  return bytes;
}

std::optional<DriverState> DecodeState(const Bytes& bytes, std::string* problem) {
  // The size is tested first, so that memcmp has its 8 bytes and bodySize below cannot wrap.
  if (bytes.size() < sizeof(kMagic) + kChecksumSize ||
      std::memcmp(bytes.data(), kMagic, sizeof(kMagic)) != 0) {
    *problem = "not a state file of this driver";
    return std::nullopt;
  }
  const size_t bodySize = bytes.size() - kChecksumSize;
  ByteReader checksum(bytes.data() + bodySize, kChecksumSize);
  if (checksum.Uint(kChecksumSize) != StateChecksum(bytes.data(), bodySize)) {
    *problem = "checksum mismatch";
    return std::nullopt;
  }
  ByteReader in(bytes.data() + sizeof(kMagic), bodySize - sizeof(kMagic));
  DriverState state;
  state.installed = in.Uint(1) != 0;
  state.version = in.Uint(8);
  state.bwSwitch = static_cast<int32_t>(in.Uint(4));
  state.debugLevel = static_cast<int32_t>(in.Uint(4));
  state.super = ReadSuper(in);
  // A failed read clears ok(), which ends the loop even if the count claimed billions of entries.
  for (uint64_t n = in.Uint(4); in.ok() && n > 0; --n) {
    // Read in a statement of its own: an assignment evaluates its right side first and would take
    // the blob before the name.
    std::u16string module = in.Text();
    state.ruleSets[module] = in.Blob();
  }
  for (uint64_t n = in.Uint(4); in.ok() && n > 0; --n) {
    std::u16string module = in.Text();
    const auto ruleType = static_cast<uint32_t>(in.Uint(4));
    auto& rules = state.cachedRules[{module, ruleType}];
    for (uint64_t count = in.Uint(4); in.ok() && count > 0; --count) rules.push_back(in.Blob());
  }
  // Leftover bytes are refused like missing ones, even under a matching checksum.
  if (!in.ok() || !in.AtEnd()) {
    *problem = "truncated or malformed fields";
    return std::nullopt;
  }
  return state;
}

}  // namespace simdriver
