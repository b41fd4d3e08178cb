// A pipe session that records the frames sent to it and can be told to fail
// from a given frame on.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "abi/ISafePipe.h"

class FakeSession : public ISafePipeSession {
 public:
  explicit FakeSession(size_t failFromFrame = SIZE_MAX) : failFromFrame_(failFromFrame) {}

  uint32_t VYK_STDCALL AddRef() override { return 2; }
  uint32_t VYK_STDCALL Release() override { return 1; }
  vyk::HResult VYK_STDCALL QueryInterface(const vyk::Guid*, void**) override {
    return vyk::kE_NOINTERFACE;
  }
  bool VYK_STDCALL Send(uint32_t code, const void* data, uint32_t size) override {
    ++attempts;
    if (attempts > failFromFrame_) return false;
    codes.push_back(code);
    frames.emplace_back(static_cast<const char*>(data), size);
    return true;
  }

  size_t attempts = 0;
  std::vector<uint32_t> codes;
  std::vector<std::string> frames;

 private:
  size_t failFromFrame_;
};

// One frame taken apart, given the length of the request id it starts with.
struct ParsedFrame {
  std::string id;
  unsigned long total = 0;
  unsigned long offset = 0;
  unsigned long chunkLength = 0;
  std::string chunk;
};

inline ParsedFrame ParseFrame(const std::string& frame, size_t idLength) {
  ParsedFrame parsed;
  parsed.id = frame.substr(0, idLength);
  parsed.total = std::stoul(frame.substr(idLength, 10));
  parsed.offset = std::stoul(frame.substr(idLength + 10, 10));
  parsed.chunkLength = std::stoul(frame.substr(idLength + 20, 10));
  parsed.chunk = frame.substr(idLength + 30);
  return parsed;
}
