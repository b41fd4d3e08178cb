// The first byte chooses the reader: the state file as given, the state file
// with its magic and checksum made right (so that the field decoding is
// reached), or a packed set handed to the driver.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "standins/nfdrvctrlio/driver_state.h"
#include "standins/nfdrvctrlio/packed_rules.h"

namespace {

void DecodeAndRoundTrip(const simdriver::Bytes& bytes) {
  std::string problem;
  auto state = simdriver::DecodeState(bytes, &problem);
  if (!state) return;
  const simdriver::Bytes again = simdriver::EncodeState(*state);
  if (!simdriver::DecodeState(again, &problem)) std::abort();
}

void SplitAndJoin(const uint8_t* data, size_t size) {
  auto rules = simdriver::SplitPackedSet(data, size);
  simdriver::ReadsBackCleanly(data, size);
  if (!rules) return;
  const simdriver::Bytes joined = simdriver::JoinPackedRules(*rules, 0x1000);
  if (joined.size() != size) std::abort();
  auto again = simdriver::SplitPackedSet(joined.data(), joined.size());
  if (!again || again->size() != rules->size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0] % 3;
  ++data;
  --size;
  if (mode == 0) {
    DecodeAndRoundTrip(simdriver::Bytes(data, data + size));
  } else if (mode == 1) {
    simdriver::Bytes file = {'V', 'Y', 'K', 'S', 'D', 'R', 'V', '1'};
    file.insert(file.end(), data, data + size);
    const uint64_t checksum = simdriver::StateChecksum(file.data(), file.size());
    for (int i = 0; i < 8; ++i) file.push_back(static_cast<uint8_t>(checksum >> (8 * i)));
    DecodeAndRoundTrip(file);
  } else {
    SplitAndJoin(data, size);
  }
  return 0;
}
