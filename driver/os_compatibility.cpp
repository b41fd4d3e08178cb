// Placeholder until the gate lands.
#include "os_compatibility.h"

bool CheckOsCompatibility() { return true; }
