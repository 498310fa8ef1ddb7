// `open` and `read`: turns a configured object into a running one, step by
// step, and answers on dumpout; a failed step posts what went wrong and
// everything done so far is undone.
#include "common/symbols.h"
#include "frames/kinect2_collection.h"
#include "object/jit_tz_orvane.h"
#include "object/max_jit_tz_orvane.h"
#include "object/max_open_steps.h"
#include "object/startup.h"

namespace {

t_object* max_as_object(t_max_jit_tz_orvane* x) { return reinterpret_cast<t_object*>(x); }

bool is_empty(t_symbol* s) { return !s || s == _sym_nothing; }

// An empty sensor id becomes the first id the holder lists.
HRESULT choose_sensor_id(t_max_jit_tz_orvane* x) {
  if (!is_empty(x->idkinect)) return S_OK;
  int32_t count = 0;
  t_atom* ids = nullptr;
  if (x->collection && SUCCEEDED(x->collection->GetSensorIds(&count, &ids))) {
    if (ids && count > 0) {
      x->idkinect = atom_getsym(ids);
      notify_attr_modified(x, g_sym_idkinect);
    }
    sysmem_freeptr(ids);
  }
  if (is_empty(x->idkinect)) {
    object_error(max_as_object(x), "No Kinect chosen for output");
    return E_INVALIDARG;
  }
  return S_OK;
}

HRESULT open_frame_reader(t_max_jit_tz_orvane* x) {
  HRESULT hr = x->sensor->OpenMultiSourceFrameReader(max_jit_tz_orvane_frame_source_mask(x), &x->framereader);
  if (FAILED(hr)) return hr;
  if (!x->framereader) return E_POINTER;
  if (!jit_tz_orvane_open(x->jitob)) return E_ABORT;
  return hr;
}

// Steps after the refusals, up to the availability subscription. Returns
// the first result that is not a success, or a success.
HRESULT open_steps(t_max_jit_tz_orvane* x) {
  HRESULT hr = choose_sensor_id(x);
  if (FAILED(hr)) return hr;

  if (!x->collection) return E_UNEXPECTED;
  hr = x->collection->AcquireSensor(x->idkinect, &x->sensor, &x->sensornotavailable);
  if (FAILED(hr)) return hr;

  if (!max_jit_tz_orvane_check_sensor(x)) {
    jit_error_code(x, JIT_ERR_HW_UNAVAILABLE);
    return E_NOTIMPL;
  }
  if (max_jit_tz_orvane_wants_frames(x)) {
    hr = open_frame_reader(x);
    if (FAILED(hr)) return hr;
  }
  if (x->speech || x->soundinfooutput) {
    hr = max_jit_tz_orvane_open_audio(x);
    if (FAILED(hr)) return hr;
  }
  if (x->faces) {
    hr = max_jit_tz_orvane_open_faces(x);
    if (FAILED(hr)) return hr;
  }

  WAITABLE_HANDLE available = 0;
  hr = x->sensor->SubscribeIsAvailableChanged(&available);
  if (FAILED(hr)) return hr;
  // A zero handle is kept: there is then nothing to poll.
  x->isavailablechanged = available;
  return hr;
}

HRESULT open_object(t_max_jit_tz_orvane* x) {
  if (g_disabled) {
    object_error(max_as_object(x), "tz.orvane has been disabled due to previously reported problems.");
    return E_ACCESSDENIED;
  }
  if (x->openstate != 0) {
    if (x->verbose) object_warn(max_as_object(x), "Already open and initialized.");
    return S_OK;
  }
  if (!max_jit_tz_orvane_wants_output(x)) {
    object_error(max_as_object(x), "No data streams chosen for output.");
    return E_INVALIDARG;
  }
  return open_steps(x);
}

void answer_open(t_max_jit_tz_orvane* x, t_symbol* s, bool opened) {
  t_atom reply[2];
  if (s == _sym_open) {
    atom_setlong(&reply[0], opened ? 1 : 0);
    max_jit_obex_dumpout(x, _sym_open, 1, reply);
  } else {
    atom_setsym(&reply[0], gensym("emulate.xml"));
    atom_setlong(&reply[1], opened ? 1 : 0);
    max_jit_obex_dumpout(x, _sym_read, 2, reply);
  }
}

}  // namespace

void max_jit_tz_orvane_open(t_max_jit_tz_orvane* x, t_symbol* s, long argc, t_atom* argv) {
  if (!x || !x->jitob) return;
  const HRESULT hr = open_object(x);
  // Already initialised counts as success: the steps after it are not run.
  if (SUCCEEDED(hr) || hr == kHrAlreadyInitialized) {
    x->openstate = x->jitob->isopen ? 2 : 1;
    answer_open(x, s, true);
    return;
  }
  jit_tz_orvane_close(x->jitob);
  max_jit_tz_orvane_release(x);
  max_jit_tz_orvane_post_hresult(x, hr);
  answer_open(x, s, false);
}
