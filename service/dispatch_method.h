// Calling the handler of a request's method.
#pragma once

#include "abi/VykTypes.h"
#include "service/command_json.h"
#include "service/response_text.h"

// Calls the handler of the request's row with the request, the driver I/O
// object in it, and hands the block it answered with to the response.
// E_NOTIMPL for a method not in the table; E_FAIL for an "Install" within
// two hours of the last one let through, when a driver call finds no driver
// I/O object (logged with the row's own message where it has one), or when
// the handler throws.
vyk::HResult DispatchMethod(CommandRequest& command, ResponseText& response);
