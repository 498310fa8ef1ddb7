// The Max wrapper object `tz.orvane`: its record, the process-wide values it
// owns, and the host-facing functions of the Max class.
#pragma once

#include <cstdint>

#include "tz_jitter.h"
#include "tz_kinect.h"
#include "tz_max.h"

struct t_jit_tz_orvane;
class Kinect2Collection;
class Kinect2Audio;
class Kinect2FaceTracking;
class SpeechMessages;
struct FaceBasicRecord;
struct FaceHdRecord;

// Fields after `obex` are zero when the host allocates the object; creation
// sets the defaults. Per-body-slot arrays are made by open and have one entry
// per body slot of the sensor (the Jitter object's `bodycount`).
struct t_max_jit_tz_orvane {
  t_object ob;
  void* obex;
  void* mop;
  t_jit_tz_orvane* jitob;
  t_symbol* idkinect;
  IKinectSensor* sensor;
  bool sensornotavailable;
  char verbose;
  int32_t openstate;  // 0 closed, 1 open without the Jitter side, 2 with it
  char skeleton;
  char skelcolor;
  char skeldepth;
  char bodyprop;
  char faces;
  char faceprop;
  char facecolors;
  char flooronbang;
  void* messageoutlet;
  bool gldepth;
  char hardware;
  char speech;
  char soundinfooutput;
  IMultiSourceFrameReader* framereader;
  char unique;
  char skeletonformat;  // 0 OSC, 1 route
  float posconfidence;
  char orientformat;
  char gravrot;
  char imageuntwist;
  float soundinfo[3];  // energy, angle in degrees, angle confidence
  uint64_t* soundbodyids;
  Kinect2Audio* audio;
  Kinect2FaceTracking* facetracker;
  FaceBasicRecord* facebasic;
  FaceHdRecord* facehd;
  void** facematrices;
  t_symbol** facematrixnames;
  void** facematrixdata;
  void* indicesmatrix;
  t_symbol* indicesname;
  void* indicesdata;
  t_atom* atoms;
  char face2dpoints;
  char facesuau;
  float facesuausmooth[5];  // smoothing, correction, prediction, jitter radius, max deviation radius
  char face3dmodel;
  uint32_t facevertexcount;
  uint32_t facetrianglecount;
  uint32_t* facetriangles;  // owned by the face object
  uint64_t* faceindicesid;
  int32_t* faceindicesflip;  // -1: indices never sent for the slot
  uint64_t* facescratch;
  t_symbol* speechlocale;
  char speechadapt;
  int32_t silenceprecise;  // milliseconds; 0 keeps the recogniser's own value
  int32_t silencevague;
  t_symbol* grammarfile;
  char speechconf;
  Kinect2Collection* collection;  // this object holds one reference
  WAITABLE_HANDLE isavailablechanged;
  t_systhread_mutex boxlock;  // see object/box_lock.h
  SpeechMessages* speechmessages;  // speech messages on their way to the main thread, while open
};

extern t_class* max_jit_tz_orvane_class;
// Set by any creation that found a usable face runtime; never cleared.
extern bool g_faceDllAvailable;
// The shared sensor holder; null while no object exists.
extern Kinect2Collection* g_sensorCollection;

// Creation and destruction.
void* max_jit_tz_orvane_new(t_symbol* s, long argc, t_atom* argv);
void max_jit_tz_orvane_free(t_max_jit_tz_orvane* x);

// Points the process's DLL search at the external's folder, or at a folder
// derived from the box's top patcher, and probes the face runtime.
void max_jit_tz_orvane_set_dll_directory(t_max_jit_tz_orvane* x);
void max_jit_tz_orvane_probe_face_runtime();

// Attribute setters and getters (0 accepted, -1 refused).
t_max_err max_jit_tz_orvane_attr_set(t_max_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv);
t_max_err max_jit_tz_orvane_idkinect_set(t_max_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv);
// Stored atomically: the speech worker reads them while the box is open.
t_max_err max_jit_tz_orvane_skeletonformat_set(t_max_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv);
t_max_err max_jit_tz_orvane_speechconf_set(t_max_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv);
t_max_err max_jit_tz_orvane_facedll_get(t_max_jit_tz_orvane* x, t_object* attr, long* argc, t_atom** argv);
t_max_err max_jit_tz_orvane_kinectdll_get(t_max_jit_tz_orvane* x, t_object* attr, long* argc, t_atom** argv);
t_max_err max_jit_tz_orvane_speechdll_get(t_max_jit_tz_orvane* x, t_object* attr, long* argc, t_atom** argv);
t_max_err max_jit_tz_orvane_version_get(t_max_jit_tz_orvane* x, t_object* attr, long* argc, t_atom** argv);

// Methods.
void max_jit_tz_orvane_getusbidlist(t_max_jit_tz_orvane* x);
void max_jit_tz_orvane_assist(t_max_jit_tz_orvane* x, void* box, long direction, long index, char* text);
void max_jit_tz_orvane_open(t_max_jit_tz_orvane* x, t_symbol* s, long argc, t_atom* argv);
void max_jit_tz_orvane_close(t_max_jit_tz_orvane* x);
void max_jit_tz_orvane_release(t_max_jit_tz_orvane* x);
// True when the acquired sensor supports the chosen outputs and delivers
// the frame geometry the matrices are built for; records the fields of view
// and the body count.
bool max_jit_tz_orvane_check_sensor(t_max_jit_tz_orvane* x);
// Posts the console error for a failed result; 0 posts nothing.
void max_jit_tz_orvane_post_hresult(t_max_jit_tz_orvane* x, HRESULT hr);
// Closes the Jitter side of an open object (bodies, filters, mapper).
void jit_tz_orvane_close(t_jit_tz_orvane* x);
void max_jit_tz_orvane_bang(t_max_jit_tz_orvane* x);
void max_jit_tz_orvane_outputmatrix(t_max_jit_tz_orvane* x);
// Parts of `bang`'s sequence: the skeleton messages (given the frame step's
// result) and the face messages.
void max_jit_tz_orvane_output_skeletons(t_max_jit_tz_orvane* x, t_jit_err err);
void max_jit_tz_orvane_output_faces(t_max_jit_tz_orvane* x);
// Under the audio object's lock: `soundinfo` := energy, beam angle in
// degrees and its confidence; the correlated body ids into `soundbodyids`,
// at most one per body slot. Returns how many ids were copied. Called by
// `bang` only while `audio` is set.
int32_t max_jit_tz_orvane_copy_sound(t_max_jit_tz_orvane* x);

// A Jitter matrix of that shape, registered under a fresh name, with its
// data pointer. S_OK, or E_NOINTERFACE / E_FAIL / E_POINTER with nothing
// left registered or allocated. The caller unregisters and frees it.
HRESULT new_registered_matrix(t_jit_matrix_info* info, void** matrix, t_symbol** name, void** data);

// Sends the object's clients "attr_modified" for its attribute `name`:
// object_notify's result, or MAX_ERR_INVALID_PTR when there is no such
// attribute (or no object or name).
t_max_err notify_attr_modified(void* x, t_symbol* name);
