// State and settings: thin translators between the request's JSON and one
// operation of the driver I/O object, which keeps every value itself.
#include <cstdint>

#include "handlers/handlers.h"
#include "handlers/response_document.h"
#include "json/json_member.h"

namespace handlers {

namespace {

// Ties a JSON member name to a field through a pointer to member, so that SetSuper and GetSuper
// share one table and cannot differ in names or order.
struct SuperMember {
  const char* name;
  uint32_t SuperAddressSet::*field;
};

// The members of SuperAddressSet, in the order of its fields.
constexpr SuperMember kSuperMembers[] = {
    {"uSuperIP", &SuperAddressSet::uSuperIP},   {"uPort", &SuperAddressSet::uPort},
    {"uSuperIP1", &SuperAddressSet::uSuperIP1}, {"uPort1", &SuperAddressSet::uPort1},
    {"uSuperIP2", &SuperAddressSet::uSuperIP2}, {"uPort2", &SuperAddressSet::uPort2},
    {"bSuperLan", &SuperAddressSet::bSuperLan}};

// Stops at the first member that is not accepted.
bool ReadSuperAddressSet(const rapidjson::Value& call, SuperAddressSet* set) {
  for (const SuperMember& member : kSuperMembers) {
    // The fields before the refused member are already filled: if "uPort1" fails, uSuperIP, uPort
    // and uSuperIP1 hold request values. The caller must drop the set on false.
    if (!ReadJsonU32(call, member.name, &(set->*member.field))) return false;
  }
  return true;
}

// A getter's answer: the document of the request's method with the members
// that `writeMembers` adds, handed to the answer. False when its block of
// *blockSize bytes could not be had.
template <class WriteMembers>
bool Answer(const Request& request, const WriteMembers& writeMembers, AnswerBlock* answer,
            size_t* blockSize) {
  ResponseDocument response(request.method->name);
  writeMembers(response.Writer());
  response.Close();
  *blockSize = response.BlockSize();
  char* block = response.CopyToBlock();
  if (block == nullptr) return false;
  answer->Take(block);
  return true;
}

// GetVersion, IsBwEnable and GetSuper answer a missing block alike.
Outcome NoBlock(size_t blockSize) {
  return {vyk::kE_INSUFFICIENT_BUFFER, FailureReason::kNoAnswerBlock,
          static_cast<uint32_t>(blockSize)};
}

}  // namespace

Outcome EnableBw(const Request& request, AnswerBlock*) {
  int32_t enable = 0;
  if (!ReadJsonI32(*request.call, "Enable", &enable)) return vyk::kE_INVALIDARG;
  return request.driver->EnableBw(enable);
}

Outcome SetDebugLevel(const Request& request, AnswerBlock*) {
  int32_t level = 0;
  request.stage = HandlerStage::kReadingCall;
  if (!ReadJsonI32(*request.call, "Level", &level)) {
    return {vyk::kE_INVALIDARG, FailureReason::kNoLevel};
  }
  request.stage = HandlerStage::kOther;
  return request.driver->SetDebugLevel(level);
}

Outcome SetSuper(const Request& request, AnswerBlock*) {
  SuperAddressSet set = {};
  request.stage = HandlerStage::kReadingCall;
  if (!ReadSuperAddressSet(*request.call, &set)) return vyk::kE_INVALIDARG;
  request.stage = HandlerStage::kOther;
  return request.driver->SetSuper(&set);
}

Outcome IsRunning(const Request& request, AnswerBlock* answer) {
  int32_t status = 0;
  const vyk::HResult hr = request.driver->QueryStatus(&status);
  if (hr != vyk::kS_OK && hr != vyk::kS_FALSE) return hr;
  request.stage = HandlerStage::kWritingAnswer;
  size_t blockSize = 0;
  auto members = [status](ResponseWriter& writer) {
    writer.Key("Running");
    writer.Int(status);
  };
  if (Answer(request, members, answer, &blockSize)) return vyk::kS_OK;
  return {vyk::kE_FAIL, FailureReason::kNoAnswerBlock, static_cast<uint32_t>(blockSize)};
}

Outcome GetVersion(const Request& request, AnswerBlock* answer) {
  uint64_t version = 0;
  const vyk::HResult hr = request.driver->GetVersion(&version);
  if (hr != vyk::kS_OK) return hr;
  request.stage = HandlerStage::kWritingAnswer;
  size_t blockSize = 0;
  auto members = [version](ResponseWriter& writer) {
    writer.Key("Ver");
    writer.Uint64(version);
  };
  return Answer(request, members, answer, &blockSize) ? vyk::kS_OK : NoBlock(blockSize);
}

Outcome IsBwEnable(const Request& request, AnswerBlock* answer) {
  int32_t status = 0;
  const vyk::HResult hr = request.driver->QueryStatus(&status);
  if (hr != vyk::kS_OK) return hr;
  request.stage = HandlerStage::kWritingAnswer;
  size_t blockSize = 0;
  auto members = [status](ResponseWriter& writer) {
    writer.Key("BwEnable");
    writer.Int(status);
  };
  return Answer(request, members, answer, &blockSize) ? vyk::kS_OK : NoBlock(blockSize);
}

Outcome GetSuper(const Request& request, AnswerBlock* answer) {
  SuperAddressSet set = {};
  const vyk::HResult hr = request.driver->GetSuper(&set);
  if (hr != vyk::kS_OK) return hr;
  request.stage = HandlerStage::kWritingAnswer;
  size_t blockSize = 0;
  auto members = [&set](ResponseWriter& writer) {
    for (const SuperMember& member : kSuperMembers) {
      writer.Key(member.name);
      writer.Uint(set.*member.field);
    }
  };
  return Answer(request, members, answer, &blockSize) ? vyk::kS_OK : NoBlock(blockSize);
}

}  // namespace handlers
