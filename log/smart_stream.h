// The wide output stream that every logger carries; nothing writes to it.
#pragma once

#include <ostream>
#include <sstream>
#include <string>

namespace Base {

class CSmartStream : public std::basic_ostream<wchar_t> {
 public:
  CSmartStream() : std::basic_ostream<wchar_t>(nullptr) { rdbuf(&buffer_); }
  virtual ~CSmartStream() = default;

 private:
  std::wstring text_;
  std::basic_stringbuf<wchar_t> buffer_;
};

}  // namespace Base
