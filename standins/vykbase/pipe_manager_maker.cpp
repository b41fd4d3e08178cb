/*
 * Forwards the maker call to the function that creates the pipe manager.
 */
#include "standins/vykbase/object_makers.h"
#include "standins/vykbase/safe_pipe_manager.h"

ISmartUnknown* MakeSafePipeManager() { return NewSafePipeManager(); }
