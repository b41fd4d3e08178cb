// Placeholder until the driver controller lands.
#include "nf_drv_ctrl.h"

INfDrvCtrl* GetNfDrvCtrl() { return nullptr; }
