// Setters of the face attributes of the Max class. Each answers 0 when the
// value is taken and -1 when it is refused; a refusal while the sensor is
// open, or of a value this build does not support, warns only with
// `verbose`.
#pragma once

#include "tz_max.h"
#include "tz_windows.h"

struct t_max_jit_tz_orvane;
class Kinect2FaceTracking;

t_max_err max_jit_tz_orvane_faces_set(t_max_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv);
t_max_err max_jit_tz_orvane_face2dpoints_set(t_max_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv);
t_max_err max_jit_tz_orvane_face3dmodel_set(t_max_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv);
t_max_err max_jit_tz_orvane_facesuau_set(t_max_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv);
// May change while open: the running face worker's unit filters take the
// new values at once, keeping their histories.
t_max_err max_jit_tz_orvane_facesuausmooth_set(t_max_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv);

// Gives the five smoothing values (smoothing, correction, prediction, jitter
// radius, maximum deviation radius) to every body slot's unit filter of a
// running face worker, under the worker's lock and then each filter's own.
// S_OK also when the worker has no unit filters (no high-definition
// feature): there is nothing to update, and the values stay stored for the
// next open. E_UNEXPECTED when the worker has no sensor (unusable).
HRESULT face_tracking_set_unit_smoothing(Kinect2FaceTracking* tracker, const float values[5]);
