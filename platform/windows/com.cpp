// COM initialisation per thread, and the base interface's identifier.
#include "tzsim/call_faults.h"
#include "win_internal.h"

extern "C" const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

// Each thread's apartment: how many initialisations are open, and its kind.
thread_local int t_com_inits = 0;
thread_local DWORD t_com_model = 0;

}  // namespace

namespace tzsim {

int com_init_count() { return t_com_inits; }

}  // namespace tzsim

extern "C" {

HRESULT CoInitializeEx(void* reserved, DWORD coinit) {
  uint32_t code = 0;
  if (tzsim::take_call_fault("CoInitializeEx", code)) return static_cast<HRESULT>(code);
  const DWORD model = coinit & COINIT_APARTMENTTHREADED;
  if (t_com_inits > 0) {
    if (model != t_com_model) return RPC_E_CHANGED_MODE;
    ++t_com_inits;
    return S_FALSE;
  }
  t_com_model = model;
  t_com_inits = 1;
  return S_OK;
}

void CoUninitialize(void) {
  if (t_com_inits > 0) --t_com_inits;
}

}  // extern "C"
