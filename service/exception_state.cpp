#include "service/exception_state.h"

#include <cxxabi.h>

#include <new>

void MakeProcessExceptionState() {
  try {
    throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
    // Thrown only to have the unwinder set itself up.
  }
}

void MakeThreadExceptionState() {
  // Kept in a volatile: the call is declared const, and with its result
  // unused the compiler leaves it out.
  abi::__cxa_eh_globals* volatile globals = abi::__cxa_get_globals();
  static_cast<void>(globals);
}
