// The service started inside the test program as the host starts it (the
// base library stand-ins and the module from the program's folder), so that
// the test reaches the simulated driver's controls while clients talk to
// the service over the real pipe.
#pragma once

#include <string>

#include "abi/IBwCtrlService.h"
#include "standins/nfdrvctrlio/simulated_driver_control.h"

namespace wine_test {

class InProcessService {
 public:
  InProcessService();  // loads and starts; see started()
  bool started() const { return started_; }
  vyk::HResult Stop() { return service_ ? service_->Stop() : vyk::kE_FAIL; }

  // A control export of the driver library that the service loaded.
  template <class Func>
  Func* Control(const char* name) const {
    return reinterpret_cast<Func*>(Export(name));
  }

 private:
  void* Export(const char* name) const;

  IBwCtrlService* service_ = nullptr;
  bool started_ = false;
};

}  // namespace wine_test
