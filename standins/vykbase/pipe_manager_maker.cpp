#include "object_makers.h"
#include "safe_pipe_manager.h"

ISmartUnknown* MakeSafePipeManager() { return NewSafePipeManager(); }
