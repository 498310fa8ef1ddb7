// The Jitter object every tz.orvane box owns: matrix-operator state, the
// Jitter attributes, the output buffers, the world-transform block and the
// body and coordinate-mapping handles of the open sensor side.
#pragma once

#include <cstdint>

#include "tz_jitter.h"
#include "tz_kinect.h"

struct t_max_jit_tz_orvane;
struct TransformBlock;
struct IBody;
class HoltDoubleExpFilterJoints;
struct IrGammaTables;

// Outputs in the order of the matrix outlets and of `outbuffers`.
enum OutputIndex { kOutputDepth = 0, kOutputColor, kOutputInfrared, kOutputPlayer, kOutputPointCloud, kOutputCount };

// Host float: double in the 64-bit build, float in the 32-bit build.
typedef t_atom_float t_host_float;

struct t_jit_tz_orvane {
  t_object ob;
  t_max_jit_tz_orvane* maxwrapper;
  void* outbuffers[kOutputCount];  // 16-byte aligned, managed by realloc_aligned_buffer
  char isopen;
  ICoordinateMapper* coordmapper;
  WAITABLE_HANDLE coordmapchanged;
  PointF* cameratable;  // 512 x 424, freed with the COM task allocator
  // The table's rays laid out for the point cloud (frames/ray_planes.h):
  // allocated at open, filled whenever the table loads; `rayplanesready`
  // says they match the table held now.
  float* rayplanes;
  bool rayplanesready;
  t_atom_long colormap;
  char colormapres;
  t_atom_long depthmap;
  char depthmapres;
  t_atom_long irmap;
  char irmapres;
  t_atom_long playermap;
  t_atom_long pointcloud;
  t_symbol* type;
  t_symbol* irtype;
  t_symbol* colortype;
  float floor[6];
  t_atom_long depthonlyplayers;
  int32_t distmeter;
  int32_t flipx;
  float accel[4];
  IBody** bodies;
  Joint* joints;  // bodycount x 25
  // bodycount x 25: the joint positions as the sensor gave them, before
  // smoothing; a smoothed joint that cannot be mapped goes out as this one.
  CameraSpacePoint* rawjoints;
  uint64_t* trackingids;
  HoltDoubleExpFilterJoints** jointfilters;
  int32_t rotatemethod;
  char align;
  ColorSpacePoint* colorpoints;  // 512 x 424, 16-byte aligned, while align is 1
  uint16_t* depthincolor;        // 480 x 270, while align is 1 and depthvis is not 0
  int32_t depthvis;
  DepthSpacePoint* depthpoints;  // 1920 x 1080, while align is 2
  float smoothing[5];
  int32_t bodycount;
  float depthfov[3];
  float colorfov[3];
  float depthfocal;
  float colorfocal;
  CameraIntrinsics depthintrinsics;
  double tilt;
  int32_t elevation;
  float irgamma;
  double irexponent;
  t_symbol* anim;
  TransformBlock* xform;
  t_host_float scale[3];
  t_host_float position[3];  // also the attribute `translate`
  t_host_float rotate[4];
  t_host_float quat[4];
  t_host_float rotatexyz[3];
  t_host_float parentscale[3];
  t_host_float parentpos[3];
  t_host_float parentquat[4];
  t_object* animnode;
  method updatenode;
  int32_t colorflipoffset;
  int32_t depthflipoffset;
  float mmtounit;
  float unittomm;
  float unittometer;
  IrGammaTables* irgammatables;  // while irexponent is not 0; see frames/depth_kernel.h
  // Per body slot: 1 once the frame step wrote camera-space joints that the
  // skeleton step has not yet turned into world space.
  char* jointsincamera;
};

static_assert(sizeof(CameraIntrinsics) == 7 * sizeof(float), "depthintrinsics is read as 7 float32");

// The registered Jitter class.
extern t_class* _jit_tz_orvane_class;

// Attribute names cached at class registration.
extern t_symbol* g_sym_colormapres;
extern t_symbol* g_sym_depthmapres;
extern t_symbol* g_sym_irmapres;
extern t_symbol* g_sym_colorfocal;
extern t_symbol* g_sym_depthfocal;
extern t_symbol* g_sym_depthintrinsics;
extern t_symbol* g_sym_translate;
extern t_symbol* g_sym_parentpos;
extern t_symbol* g_sym_parentscale;
extern t_symbol* g_sym_parentquat;
extern t_symbol* g_sym_worldtransform;

// Lifecycle (the class's constructor and destructor).
t_jit_tz_orvane* jit_tz_orvane_new(t_max_jit_tz_orvane* wrapper);
void jit_tz_orvane_free(t_jit_tz_orvane* x);

// Setter of every read-only attribute of both classes: changes nothing, -1.
t_max_err jit_tz_orvane_readonly_set(void* x, t_object* attr, long argc, t_atom* argv);

// Mirrors an attribute change of the attached animation object (`anim`).
void jit_tz_orvane_notify(t_jit_tz_orvane* x, t_symbol* s, t_symbol* msg, void* sender, void* data);

// Methods whose work comes with the frame step and the coordinate mapping.
t_jit_err jit_tz_orvane_matrix_calc(t_jit_tz_orvane* x, void* inputs, void* outputs);
void jit_tz_orvane_pixeltoskel(t_jit_tz_orvane* x, t_symbol* s, long argc, t_atom* argv);
void jit_tz_orvane_depthtocolor(t_jit_tz_orvane* x, t_symbol* s, long argc, t_atom* argv);
void jit_tz_orvane_skeltodepth(t_jit_tz_orvane* x, t_symbol* s, long argc, t_atom* argv);
void jit_tz_orvane_skeltocolor(t_jit_tz_orvane* x, t_symbol* s, long argc, t_atom* argv);

// The sensor side of an open wrapper: bodies, joints, joint filters, the
// coordinate mapper with its change subscription and the depth-to-camera
// table. False when a step fails, with nothing of it left held.
bool jit_tz_orvane_open(t_jit_tz_orvane* x);
// Releases the sensor side; nothing while it is not open.
void jit_tz_orvane_close(t_jit_tz_orvane* x);
// (Re)loads the depth-to-camera table and the depth intrinsics and derives
// `depthfocal` and `colorfocal` (the latter from `colorfov`).
HRESULT jit_tz_orvane_load_coordmap(t_jit_tz_orvane* x);
// The focal lengths in pixels as the coordinate-map load computes them.
float jit_tz_orvane_depth_focal(const CameraIntrinsics& intrinsics);
float jit_tz_orvane_color_focal(const float colorfov[3]);
