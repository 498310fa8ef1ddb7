// `bang` and `outputmatrix`: run the frame step, decide from its result
// whether to go on, send the last frame's data again or close, then send
// floor, skeletons, untwist, gravity, sound, faces and last the matrices.
#include <cmath>

#include "common/symbols.h"
#include "frames/rotation_math.h"
#include "frames/world_transform.h"
#include "object/box_lock.h"
#include "object/jit_tz_orvane.h"
#include "object/max_jit_tz_orvane.h"
#include "tz_windows.h"

namespace {

constexpr float kRadiansToDegreesFloat = 57.29578f;
// Enough for every body slot of the sensor (six) matched by every
// correlated id; more matches than this are not sent.
constexpr long kMaxSoundBodyAtoms = 64;

// The selectors of the messages bang sends itself, by `skeletonformat`:
// OSC first, then route.
enum Message { kFloor, kImageUntwist, kGravRot, kSoundInfo, kSoundBodies, kMessageCount };
const char* const kSelectorTexts[kMessageCount][2] = {
    {"/floor", "floor"},
    {"/imageuntwist", "imageuntwist"},
    {"/gravrot", "gravrot"},
    {"/soundinfo", "soundinfo"},
    {"/soundbodies", "soundbodies"},
};

struct Selectors {
  t_symbol* s[kMessageCount][2];
  Selectors() {
    for (int m = 0; m < kMessageCount; ++m)
      for (int f = 0; f < 2; ++f) s[m][f] = gensym(kSelectorTexts[m][f]);
  }
};

t_symbol* selector(const t_max_jit_tz_orvane* x, Message m) {
  static const Selectors table;
  return table.s[m][x->skeletonformat == 1 ? 1 : 0];
}

void send(t_max_jit_tz_orvane* x, Message m, long argc, t_atom* argv) {
  if (x->messageoutlet) outlet_anything(x->messageoutlet, selector(x, m), argc, argv);
}

bool is_internal_error(t_jit_err err) {
  return err == JIT_ERR_INVALID_INPUT || err == JIT_ERR_INVALID_OBJECT || err == JIT_ERR_INVALID_OUTPUT ||
         err == JIT_ERR_INVALID_PTR;
}

// The sensor, available at open, has signalled a change and now says it is
// gone.
bool sensor_lost(t_max_jit_tz_orvane* x) {
  if (x->sensornotavailable || !x->isavailablechanged || !x->sensor) return false;
  if (WaitForSingleObject(reinterpret_cast<HANDLE>(x->isavailablechanged), 0) != WAIT_OBJECT_0) return false;
  BOOLEAN available = TRUE;
  return SUCCEEDED(x->sensor->get_IsAvailable(&available)) && !available;
}

void send_frame_messages(t_max_jit_tz_orvane* x, t_jit_err err) {
  t_jit_tz_orvane* j = x->jitob;
  t_atom atoms[6];
  if (x->flooronbang) {
    for (int i = 0; i < 6; ++i) atom_setfloat(&atoms[i], j->floor[i]);
    send(x, kFloor, 6, atoms);
  }
  if (x->skeleton || x->skelcolor || x->skeldepth || x->bodyprop) max_jit_tz_orvane_output_skeletons(x, err);
  if (x->imageuntwist) {
    const float angle = -std::atan2(j->accel[0], -j->accel[1]) * kRadiansToDegreesFloat;
    atom_setfloat(&atoms[0], angle);
    send(x, kImageUntwist, 1, atoms);
  }
  if (x->gravrot && j->xform) {
    atom_setfloat(&atoms[0], static_cast<double>(j->xform->gravityangle) * kRadiansToDegrees);
    for (int i = 0; i < 3; ++i) atom_setfloat(&atoms[1 + i], j->xform->gravityaxis[i]);
    send(x, kGravRot, 4, atoms);
  }
}

void send_sound(t_max_jit_tz_orvane* x) {
  const int32_t copied = max_jit_tz_orvane_copy_sound(x);
  notify_attr_modified(x, g_sym_soundinfo);
  if (x->soundinfooutput != 2) return;
  t_atom info[3];
  for (int i = 0; i < 3; ++i) atom_setfloat(&info[i], x->soundinfo[i]);
  send(x, kSoundInfo, 3, info);
  if (copied == 0 || !(x->skeleton || x->skelcolor || x->skeldepth)) return;
  t_atom bodies[kMaxSoundBodyAtoms];
  long count = 0;
  const t_jit_tz_orvane* j = x->jitob;
  if (x->soundbodyids && j->trackingids) {
    for (int32_t k = 0; k < copied; ++k)
      for (int32_t slot = 0; slot < j->bodycount && count < kMaxSoundBodyAtoms; ++slot)
        if (j->trackingids[slot] == x->soundbodyids[k]) atom_setlong(&bodies[count++], slot + 1);
  }
  send(x, kSoundBodies, count, bodies);
}

// The matrices, right to left, each only while its output is chosen.
void send_matrices(t_max_jit_tz_orvane* x) {
  const t_jit_tz_orvane* j = x->jitob;
  if (!j || !x->mop) return;
  const t_atom_long chosen[kOutputCount] = {j->depthmap, j->colormap, j->irmap, j->playermap,
                                            x->gldepth ? j->pointcloud : 0};
  for (long index = kOutputCount; index >= 1; --index) {
    if (!chosen[index - 1]) continue;
    void* io = jit_object_method(x->mop, _jit_sym_getoutput, index);
    void* outlet = io ? max_jit_mop_io_getoutlet(io) : nullptr;
    if (!outlet) continue;
    t_atom name;
    atom_setsym(&name, object_attr_getsym(io, _jit_sym_matrixname));
    outlet_anything(outlet, _jit_sym_jit_matrix, 1, &name);
  }
}

}  // namespace

void max_jit_tz_orvane_bang(t_max_jit_tz_orvane* x) {
  if (!x || !x->jitob) return;
  // Busy with open, close or a setting on the main thread: as if closed.
  BoxTryLock lock(x);
  if (!lock.owns()) return;
  if (x->openstate == 0) {
    if (x->verbose) object_warn(&x->ob, "Kinect has not been successfully opened and initialized");
    return;
  }

  t_jit_err err = JIT_ERR_INVALID_OBJECT;
  bool frameMessages = false;
  if (x->openstate == 2) {
    void* outputs = x->mop ? jit_object_method(x->mop, _jit_sym_getoutputlist) : nullptr;
    void* inputs = x->mop ? jit_object_method(x->mop, _jit_sym_getinputlist) : nullptr;
    err = static_cast<t_jit_err>(
        reinterpret_cast<t_ptr_int>(jit_object_method(x->jitob, _jit_sym_matrix_calc, inputs, outputs)));
    frameMessages = err == JIT_ERR_NONE;
    if (err != JIT_ERR_NONE) {
      if (x->verbose) jit_error_code(x, err);
      if (is_internal_error(err)) {
        // Shown as a signed integer: "INOB" is 1229868866.
        object_error(&x->ob, "Internal error matrix_calc returned err=%ld", static_cast<long>(err));
        max_jit_tz_orvane_close(x);
        return;
      }
      if (err == JIT_ERR_HW_UNAVAILABLE || (err == JIT_ERR_DATA_UNAVAILABLE && sensor_lost(x))) {
        jit_error_code(x, JIT_ERR_HW_UNAVAILABLE);
        max_jit_tz_orvane_close(x);
        return;
      }
      frameMessages = err == JIT_ERR_DATA_UNAVAILABLE && !x->unique;
    }
  }

  if (frameMessages) send_frame_messages(x, err);
  if (x->soundinfooutput && x->audio) send_sound(x);
  if (x->faces) max_jit_tz_orvane_output_faces(x);
  if (frameMessages) send_matrices(x);
}

void max_jit_tz_orvane_outputmatrix(t_max_jit_tz_orvane* x) {
  if (!x) return;
  BoxLock lock(x);
  send_matrices(x);
}
