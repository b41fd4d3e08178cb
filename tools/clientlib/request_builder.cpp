#include "tools/clientlib/request_builder.h"

#include <cstdio>
#include <random>

namespace client {

std::string NewRequestId() {
  std::random_device source;
  std::mt19937_64 generator((static_cast<uint64_t>(source()) << 32) ^ source());
  const uint64_t high = generator();
  const uint64_t low = generator();
  char id[kRequestIdSize + 1];
  std::snprintf(id, sizeof id, "{%08X-%04X-%04X-%04X-%012llX}", static_cast<unsigned>(high >> 32),
                static_cast<unsigned>((high >> 16) & 0xFFFF), static_cast<unsigned>(high & 0xFFFF),
                static_cast<unsigned>(low >> 48),
                static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
  return std::string(id, kRequestIdSize);
}

std::string CommandJson(const rapidjson::Value& call) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  writer.Key("root");
  writer.StartObject();
  writer.Key("NetFilterCtrl");
  writer.StartObject();
  writer.Key("Version");
  writer.Uint(2);
  writer.Key("Call");
  call.Accept(writer);
  writer.EndObject();
  writer.EndObject();
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::string RequestMessage(const std::string& requestId, const std::string& json) {
  std::string message = requestId;
  message.resize(kRequestIdSize, '\0');
  message += json;
  message.push_back('\0');
  return message;
}

}  // namespace client
