// The pieces `open` is made of, besides the handler itself: what the
// attributes ask the sensor for, the audio and face steps, and the face-model
// buffers, with the releases that undo them.
#pragma once

#include <cstdint>

#include "common/hresults.h"
#include "tz_windows.h"

struct t_max_jit_tz_orvane;

// Already-initialised result: a step that gives it ends open with success.
constexpr HRESULT kHrAlreadyInitialized = static_cast<HRESULT>(0x800704DF);
// The face runtime could not read its database.
constexpr HRESULT kHrFaceDatabase = static_cast<HRESULT>(0x83010001);

// Any matrix, body, sound, speech or face output is chosen.
bool max_jit_tz_orvane_wants_output(const t_max_jit_tz_orvane* x);
// A matrix or body output is chosen: open needs the frame reader and the
// Jitter side.
bool max_jit_tz_orvane_wants_frames(const t_max_jit_tz_orvane* x);
// The frame kinds (FrameSourceTypes bits) the frame reader is opened with.
DWORD max_jit_tz_orvane_frame_source_mask(const t_max_jit_tz_orvane* x);
// The feature word the face tracker is started with.
DWORD max_jit_tz_orvane_face_features(const t_max_jit_tz_orvane* x);

// The audio beam and speech step: the audio object in `audio`, the
// speaking-body ids, and the recogniser when `speech` is on. Posts its own
// messages; returns the step's result.
HRESULT max_jit_tz_orvane_open_audio(t_max_jit_tz_orvane* x);
// The face step: the face object in `facetracker`, its record copies, the
// face-model buffers and the message atoms. Posts its own messages; returns
// the step's result.
HRESULT max_jit_tz_orvane_open_faces(t_max_jit_tz_orvane* x);

// The face-model part of the face step, from `facevertexcount`,
// `facetrianglecount`, `face3dmodel` and the body count: the matrices of
// `face3dmodel` 7 and 8 and the per-slot index bookkeeping. Whatever it made
// before a failure stays in the fields for the release.
HRESULT max_jit_tz_orvane_open_face_model(t_max_jit_tz_orvane* x);
// The atom buffer of the face messages, large enough for the face model.
HRESULT max_jit_tz_orvane_open_face_atoms(t_max_jit_tz_orvane* x);

// Releases of what the audio and face steps made that only their own
// objects know how to give back; each clears what it released.
void max_jit_tz_orvane_release_audio(t_max_jit_tz_orvane* x);
void max_jit_tz_orvane_release_facetracker(t_max_jit_tz_orvane* x);
void max_jit_tz_orvane_free_face_vertices(t_max_jit_tz_orvane* x);
