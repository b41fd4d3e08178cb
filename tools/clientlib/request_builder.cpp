/*
 * Makes the two parts of a request that SendCommand's callers and SendCommand itself need: a
 * random id that tells one exchange's frames from another's, and the compact JSON text of a call
 * in its envelope.
 */
#include "tools/clientlib/request_builder.h"

#include <cstdio>
#include <random>

#include "protocol/envelope.h"
#include "protocol/pipe_protocol.h"

namespace client {

std::string NewRequestId() {
  std::random_device source;
  std::mt19937_64 generator((static_cast<uint64_t>(source()) << 32) ^ source());
  const uint64_t high = generator();
  const uint64_t low = generator();
  char id[protocol::kRequestIdSize + 1];
  // high fills the first three groups (8, 4 and 4 digits), low the last two (4 and 12); with
  // braces and dashes that is 38.
  std::snprintf(id, sizeof id, "{%08X-%04X-%04X-%04X-%012llX}", static_cast<unsigned>(high >> 32),
                static_cast<unsigned>((high >> 16) & 0xFFFF), static_cast<unsigned>(high & 0xFFFF),
                static_cast<unsigned>(low >> 48),
                static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
  return std::string(id, protocol::kRequestIdSize);
}

std::string CommandJson(const rapidjson::Value& call) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  call.Accept(writer);
  return protocol::CommandEnvelope(std::string_view(buffer.GetString(), buffer.GetSize()));
}

}  // namespace client
