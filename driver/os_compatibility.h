// The OS compatibility gate that guards installation of the driver.
#pragma once

// True when the running Windows build may receive the driver.
bool CheckOsCompatibility();
