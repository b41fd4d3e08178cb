// The text converter of the base library: UTF-8 <-> UTF-16 through the
// conversion block. Portable, so native tests use the same object.
#pragma once

#include "abi/IBaseLibrary.h"
#include "abi/process_object.h"

class TextConverterObject : public ProcessObject<ITextConverter> {
 public:
  // Writes at most destinationSize units including the terminator and never
  // splits a character; result receives the units written without it.
  // E_INVALIDARG for a block it cannot take, 0x8007007A when the text was cut.
  vyk::HResult VYK_STDCALL Convert(uint32_t operation, TextConversionBlock* block) override;
};
