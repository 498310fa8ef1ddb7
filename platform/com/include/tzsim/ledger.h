// One object's record in a simulated runtime's reference ledger, as tests
// and tzhost read it.
#pragma once

#include <cstdint>
#include <string>

namespace tzsim {

struct LedgerObject {
  uint64_t id = 0;             // in creation order, from 1
  std::string interface_name;  // "IKinectSensor", "ICoordinateMapper", ...
  uint32_t references = 0;     // current count; 0 once freed
  uint64_t add_refs = 0;       // AddRef calls, the creation's reference not included
  uint64_t releases = 0;       // Release calls that counted
  bool freed = false;
};

}  // namespace tzsim
