/*
 * Setters for the face attributes. Each checks its atoms, succeeds at once when the value equals
 * the stored one, and otherwise either refuses it (sensor open, unsupported value, missing face
 * runtime) or stores it. A stored change takes effect at the next open. The one exception is
 * @facesuausmooth, which takes five floats with no unchanged or open check and also pushes them to
 * a running face worker.
 */
#include "tracking/face_attributes.h"

#include "common/build_config.h"
#include "object/max_jit_tz_orvane.h"
#include "tracking/holt_common.h"

namespace {

// Values compare as the stored byte does.
signed char as_stored(const t_atom* argv) { return static_cast<signed char>(atom_getlong(argv) & 0xFF); }

// The stored char is cast to signed char before comparing, so an atom of 255 (kept as -1) matches
// a stored 255 whether plain char is signed or not.
bool unchanged(char current, signed char value) { return static_cast<signed char>(current) == value; }

// The shared refusal of a change while the sensor is open.
bool refused_while_open(t_max_jit_tz_orvane* x, const char* name) {
  // Any nonzero openstate refuses; the caller gets an error even when the warning is silent.
  if (x->openstate == 0) return false;
  if (x->verbose) object_warn(&x->ob, "Can't change @%s while Kinect is open", name);
  return true;
}

void warn_not_supported(t_max_jit_tz_orvane* x, const char* name) {
  if (x->verbose) object_warn(&x->ob, "@%s value not supported", name);
}

}  // namespace

t_max_err max_jit_tz_orvane_faces_set(t_max_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv) {
  // Only the first atom is read; extra atoms are ignored.
  if (argc < 1 || !argv) return MAX_ERR_GENERIC;
  const signed char v = as_stored(argv);
  // Re-sending the current value succeeds before the runtime and open checks, so it never errors.
  if (unchanged(x->faces, v)) return MAX_ERR_NONE;
  // This check comes before the open check and uses object_error, so without the face runtime
  // every change is reported, verbose or not.
  if (!g_faceDllAvailable) {
    object_error(&x->ob, "tz.orvane requires " TZ_FACE_FALLBACK_DLL
                         " 2.0.1410.19000 or greater + the matching NuiDatabase folder from that release");
    return MAX_ERR_GENERIC;
  }
  if (refused_while_open(x, "faces")) return MAX_ERR_GENERIC;
  x->faces = static_cast<char>(v);
  return MAX_ERR_NONE;
}

t_max_err max_jit_tz_orvane_face2dpoints_set(t_max_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv) {
  if (argc < 1 || !argv) return MAX_ERR_GENERIC;
  const signed char v = as_stored(argv);
  if (unchanged(x->face2dpoints, v)) return MAX_ERR_NONE;
  if (refused_while_open(x, "face2dpoints")) return MAX_ERR_GENERIC;
  // Only 1 is refused; every other byte value is stored as given.
  if (v == 1) {
    warn_not_supported(x, "face2dpoints");
    return MAX_ERR_GENERIC;
  }
  x->face2dpoints = static_cast<char>(v);
  return MAX_ERR_NONE;
}

t_max_err max_jit_tz_orvane_face3dmodel_set(t_max_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv) {
  if (argc < 1 || !argv) return MAX_ERR_GENERIC;
  const signed char v = as_stored(argv);
  if (unchanged(x->face3dmodel, v)) return MAX_ERR_NONE;
  if (refused_while_open(x, "face3dmodel")) return MAX_ERR_GENERIC;
  // Values other than these four are stored, but the model output acts only on 3, 4, 7 and 8, so
  // for example 0 sends no model.
  if (v == 1 || v == 2 || v == 5 || v == 6) {
    warn_not_supported(x, "face3dmodel");
    return MAX_ERR_GENERIC;
  }
  x->face3dmodel = static_cast<char>(v);
  return MAX_ERR_NONE;
}

t_max_err max_jit_tz_orvane_facesuau_set(t_max_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv) {
  if (argc < 1 || !argv) return MAX_ERR_GENERIC;
  const signed char v = as_stored(argv);
  if (unchanged(x->facesuau, v)) return MAX_ERR_NONE;
  if (refused_while_open(x, "facesuau")) return MAX_ERR_GENERIC;
  if (v == 1) {
    warn_not_supported(x, "facesuau");
    return MAX_ERR_GENERIC;
  }
  x->facesuau = static_cast<char>(v);
  return MAX_ERR_NONE;
}

t_max_err max_jit_tz_orvane_facesuausmooth_set(t_max_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv) {
  // Exactly five atoms are required: four or six is an error with no message.
  if (argc != 5 || !argv) return MAX_ERR_GENERIC;
  float values[5] = {};
  const t_max_err err = atom_getfloat_array(argc, argv, 5, values);
  if (err != MAX_ERR_NONE) return err;
  // As the joint `smoothing`: non-finite values are refused, finite ones
  // kept as given.
  if (!HoltParametersFinite(values)) {
    object_error(&x->ob, "@facesuausmooth needs five finite numbers");
    return MAX_ERR_GENERIC;
  }
  // The values are stored before the worker is updated, so they stay for the next open even if the
  // update below fails.
  for (int i = 0; i < 5; ++i) x->facesuausmooth[i] = values[i];
  // Not tracking: the values take effect at the next open.
  if (!x->facetracker) return MAX_ERR_NONE;
  if (FAILED(face_tracking_set_unit_smoothing(x->facetracker, x->facesuausmooth))) {
    if (x->verbose) object_warn(&x->ob, "@facesuausmooth failed to be set");
    return MAX_ERR_GENERIC;
  }
  return MAX_ERR_NONE;
}
