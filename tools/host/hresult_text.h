#pragma once

#include <string>

#include "abi/VykTypes.h"

// "0x8007007A (insufficient buffer)": the value in hex and what it means.
std::string DescribeHResult(vyk::HResult hr);
