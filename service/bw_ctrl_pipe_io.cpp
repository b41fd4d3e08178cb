// Placeholder until the pipe session callback lands: requests are dropped.
#include "bw_ctrl_pipe_io.h"

void VYK_STDCALL BwCtrlPipeIO::OnClientConnected(ISafePipeSession*) {}
void VYK_STDCALL BwCtrlPipeIO::OnClientRequest(ISafePipeSession*, uint32_t, const void*,
                                               uint32_t) {}
void VYK_STDCALL BwCtrlPipeIO::OnClientDisconnected(ISafePipeSession*, int32_t) {}
