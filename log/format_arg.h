// One argument of a printf-style log message. Arguments are captured by type
// so that a message formats identically in the Windows and the native build
// (the Microsoft conventions: "%s" takes a string of the format's own width,
// "%I64u" a 64-bit value, "%p" a pointer as upper-case hex digits).
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

class FormatArg {
 public:
  enum class Kind : uint8_t { kNone, kInteger, kPointer, kWideText, kByteText, kFloat };

  FormatArg() = default;

  template <class T, std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>, int> = 0>
  FormatArg(T value)  // NOLINT: implicit by design
      : kind_(Kind::kInteger),
        signed_(std::is_signed_v<T>),
        integer_(static_cast<uint64_t>(static_cast<int64_t>(value))) {
    if constexpr (!std::is_signed_v<T>) integer_ = static_cast<uint64_t>(value);
  }
  FormatArg(double value) : kind_(Kind::kFloat), float_(value) {}  // NOLINT
  FormatArg(const char16_t* text) : kind_(Kind::kWideText), pointer_(text) {}  // NOLINT
  FormatArg(const char* text) : kind_(Kind::kByteText), pointer_(text) {}  // NOLINT
  FormatArg(const std::u16string& text) : FormatArg(text.c_str()) {}  // NOLINT
  FormatArg(const std::string& text) : FormatArg(text.c_str()) {}  // NOLINT
  template <class T, std::enable_if_t<!std::is_same_v<std::remove_cv_t<T>, char> &&
                                          !std::is_same_v<std::remove_cv_t<T>, char16_t>,
                                      int> = 0>
  FormatArg(T* pointer) : kind_(Kind::kPointer), pointer_(pointer) {}  // NOLINT
  FormatArg(std::nullptr_t) : kind_(Kind::kPointer), pointer_(nullptr) {}  // NOLINT

  Kind kind() const { return kind_; }
  bool isSigned() const { return signed_; }
  uint64_t integer() const { return integer_; }  // sign-extended when signed
  double floating() const { return float_; }
  const void* pointer() const { return pointer_; }

 private:
  Kind kind_ = Kind::kNone;
  bool signed_ = false;
  uint64_t integer_ = 0;
  double float_ = 0;
  const void* pointer_ = nullptr;
};
