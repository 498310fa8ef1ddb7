// The frame step (`matrix_calc`): takes the newest multi-source frame, keeps
// the frames the chosen outputs need, updates floor and gravity, smooths the
// joints of the tracked bodies, reloads the coordinate map after a change,
// computes the alignment maps and runs the kernels into the outputs. It
// runs on the thread that delivers `bang`, under the box's lock, and
// allocates nothing.
#include <cmath>
#include <cstring>

#include "common/symbols.h"
#include "frames/alignment_maps.h"
#include "frames/floor_gravity.h"
#include "frames/kernel_context.h"
#include "frames/output_matrices.h"
#include "frames/world_transform.h"
#include "object/jit_tz_orvane.h"
#include "object/max_jit_tz_orvane.h"
#include "tz_windows.h"
#include "tracking/holt_joint_filter.h"

namespace {

constexpr UINT kDepthElements = kDepthWidth * kDepthHeight;          // 217,088
constexpr UINT kColorElements = kColorWidth * kColorHeight;          // 2,073,600
constexpr UINT kColorFrameBytes = kColorElements * 2;                // YUY2: 4,147,200

// The frames of one step, released when the step ends, in the order body,
// body index, long-exposure infrared, infrared, colour, depth.
struct HeldFrames {
  IDepthFrame* depth = nullptr;
  IColorFrame* color = nullptr;
  IInfraredFrame* infrared = nullptr;
  ILongExposureInfraredFrame* longinfrared = nullptr;
  IBodyIndexFrame* bodyindex = nullptr;
  IBodyFrame* body = nullptr;
  const uint16_t* depthdata = nullptr;
  const uint8_t* colordata = nullptr;
  const uint16_t* irdata = nullptr;
  const uint8_t* bodyindexdata = nullptr;
  Vector4 floorplane{0.0f, 0.0f, 0.0f, 0.0f};

  HeldFrames() = default;
  HeldFrames(const HeldFrames&) = delete;
  HeldFrames& operator=(const HeldFrames&) = delete;
  ~HeldFrames() {
    release(body);
    release(bodyindex);
    release(longinfrared);
    release(infrared);
    release(color);
    release(depth);
  }

  template <typename T>
  static void release(T*& frame) {
    if (frame) frame->Release();
    frame = nullptr;
  }
};

// A reference from the multi-source frame, and the frame it gives. S_OK
// with a null frame when the kind has no reference this time.
template <typename Reference, typename Frame>
HRESULT acquire(IMultiSourceFrame* multi, HRESULT (STDMETHODCALLTYPE IMultiSourceFrame::*get)(Reference**),
                Frame** frame) {
  Reference* reference = nullptr;
  HRESULT hr = (multi->*get)(&reference);
  if (FAILED(hr)) return hr;
  if (!reference) return S_OK;
  hr = reference->AcquireFrame(frame);
  reference->Release();
  if (FAILED(hr) || !*frame) {
    *frame = nullptr;  // a failing call hands out nothing to release
    return E_POINTER;
  }
  return S_OK;
}

// A frame buffer shorter than its frame counts as a failed access.
template <typename Frame, typename T>
HRESULT access(Frame* frame, UINT elements, const T** data) {
  UINT capacity = 0;
  T* buffer = nullptr;
  HRESULT hr = frame->AccessUnderlyingBuffer(&capacity, &buffer);
  if (FAILED(hr)) return hr;
  if (!buffer || capacity < elements) return E_FAIL;
  *data = buffer;
  return S_OK;
}

bool wants_body_frame(const t_max_jit_tz_orvane* w) {
  return w && (w->skeleton || w->skelcolor || w->skeldepth || w->bodyprop);
}

bool wants_joints(const t_max_jit_tz_orvane* w) { return w && (w->skeleton || w->skelcolor || w->skeldepth); }

// Every frame the chosen outputs need, held in `f`: depth, colour, infrared,
// long-exposure infrared, body index, then bodies (which also refreshes the
// floor plane and the box's body slots). The first failure ends it.
HRESULT take_frames(t_jit_tz_orvane* x, IMultiSourceFrame* multi, HeldFrames& f) {
  HRESULT hr = S_OK;
  if (x->depthmap || x->pointcloud || x->align != 0) {
    hr = acquire(multi, &IMultiSourceFrame::get_DepthFrameReference, &f.depth);
    if (SUCCEEDED(hr) && f.depth) hr = access(f.depth, kDepthElements, &f.depthdata);
    if (FAILED(hr)) return hr;
  }
  if (x->colormap) {
    hr = acquire(multi, &IMultiSourceFrame::get_ColorFrameReference, &f.color);
    if (SUCCEEDED(hr) && f.color) {
      UINT capacity = 0;
      BYTE* buffer = nullptr;
      hr = f.color->AccessRawUnderlyingBuffer(&capacity, &buffer);
      if (SUCCEEDED(hr) && (!buffer || capacity < kColorFrameBytes)) hr = E_FAIL;
      if (SUCCEEDED(hr)) f.colordata = buffer;
    }
    if (FAILED(hr)) return hr;
  }
  if (x->irmap == 1) {
    hr = acquire(multi, &IMultiSourceFrame::get_InfraredFrameReference, &f.infrared);
    if (SUCCEEDED(hr) && f.infrared) hr = access(f.infrared, kDepthElements, &f.irdata);
    if (FAILED(hr)) return hr;
  }
  if (x->irmap == 2) {
    hr = acquire(multi, &IMultiSourceFrame::get_LongExposureInfraredFrameReference, &f.longinfrared);
    if (SUCCEEDED(hr) && f.longinfrared) hr = access(f.longinfrared, kDepthElements, &f.irdata);
    if (FAILED(hr)) return hr;
  }
  if (x->playermap || x->depthonlyplayers) {
    hr = acquire(multi, &IMultiSourceFrame::get_BodyIndexFrameReference, &f.bodyindex);
    if (SUCCEEDED(hr) && f.bodyindex) hr = access(f.bodyindex, kDepthElements, &f.bodyindexdata);
    if (FAILED(hr)) return hr;
  }
  if (wants_body_frame(x->maxwrapper)) {
    hr = acquire(multi, &IMultiSourceFrame::get_BodyFrameReference, &f.body);
    if (SUCCEEDED(hr) && f.body) {
      hr = f.body->get_FloorClipPlane(&f.floorplane);
      if (SUCCEEDED(hr)) {
        const UINT slots = x->bodies && x->bodycount > 0 ? static_cast<UINT>(x->bodycount) : 0;
        hr = x->bodies ? f.body->GetAndRefreshBodyData(slots, x->bodies) : E_POINTER;
      }
    }
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// From the last slot to the first, the joints of each tracked body, smoothed
// in place. The last call made decides the result. A slot's joints change
// only when GetJoints succeeds: a failed call may leave its output cleared or
// half-written, so it reads into a local array first and the slot keeps its
// previous joints (and its camera-space flag) otherwise.
HRESULT smooth_joints(t_jit_tz_orvane* x) {
  if (!x->bodies || !x->joints || !x->jointfilters) return S_OK;
  HRESULT last = S_OK;
  for (int32_t i = x->bodycount - 1; i >= 0; --i) {
    IBody* body = x->bodies[i];
    if (!body) continue;
    BOOLEAN tracked = FALSE;
    last = body->get_IsTracked(&tracked);
    if (FAILED(last) || !tracked) continue;
    Joint fresh[JointType_Count];
    last = body->GetJoints(JointType_Count, fresh);
    if (FAILED(last)) continue;
    Joint* joints = x->joints + static_cast<size_t>(i) * JointType_Count;
    std::memcpy(joints, fresh, sizeof fresh);
    if (x->rawjoints) {
      CameraSpacePoint* raw = x->rawjoints + static_cast<size_t>(i) * JointType_Count;
      for (int k = 0; k < JointType_Count; ++k) raw[k] = fresh[k].Position;
    }
    if (x->jointfilters[i]) x->jointfilters[i]->Update(joints);
    if (x->jointsincamera) x->jointsincamera[i] = 1;
  }
  return last;
}

// The alignment maps (depth to colour or colour to depth); none can be made
// without a depth frame.
bool map_alignment(t_jit_tz_orvane* x, const uint16_t* depth) {
  if (!x->colorpoints && !x->depthpoints) return true;
  if (!depth || !x->coordmapper) return false;
  if (x->colorpoints) {
    if (FAILED(x->coordmapper->MapDepthFrameToColorSpace(kDepthElements, depth, kDepthElements, x->colorpoints)))
      return false;
    if (x->depthincolor) fill_depth_in_color(x->depthincolor, depth, x->colorpoints);
    return true;
  }
  return SUCCEEDED(x->coordmapper->MapColorFrameToDepthSpace(kDepthElements, depth, kColorElements, x->depthpoints));
}

t_jit_err as_error(void* result) { return static_cast<t_jit_err>(reinterpret_cast<t_ptr_int>(result)); }

// An output's matrix as the current settings make it: its type, planes and
// packed size, and data when it is enabled.
bool output_agrees(const t_jit_tz_orvane* x, int index, const t_jit_matrix_info& info, const char* data) {
  const OutputShape shape = output_shape(x, index);
  if (!shape.enabled) return true;
  t_jit_matrix_info want;
  output_matrix_info(shape, &want);
  return data && info.type == want.type && info.planecount == want.planecount && info.dimcount == 2 &&
         info.dim[0] == want.dim[0] && info.dim[1] == want.dim[1] && info.dimstride[0] == want.dimstride[0] &&
         info.dimstride[1] == want.dimstride[1];
}

using StepPlainFn = void (*)(void);
template <typename F>
method step_method(F fn) {
  return reinterpret_cast<method>(reinterpret_cast<StepPlainFn>(fn));
}

}  // namespace

t_jit_err jit_tz_orvane_matrix_calc(t_jit_tz_orvane* x, void* inputs, void* outputs) {
  if (!x) return JIT_ERR_INVALID_PTR;
  if (!x->isopen) return JIT_ERR_INVALID_OBJECT;

  const int count = x->pointcloud ? kOutputCount : kOutputCount - 1;
  void* matrices[kOutputCount] = {};
  for (int i = 0; i < count; ++i) {
    matrices[i] = outputs ? jit_object_method(outputs, _jit_sym_getindex, static_cast<long>(i)) : nullptr;
    if (!matrices[i]) return JIT_ERR_INVALID_OUTPUT;
  }

  t_max_jit_tz_orvane* wrapper = x->maxwrapper;
  IMultiSourceFrameReader* reader = wrapper ? wrapper->framereader : nullptr;
  if (!reader) return JIT_ERR_DATA_UNAVAILABLE;
  IMultiSourceFrame* multi = nullptr;
  if (FAILED(reader->AcquireLatestFrame(&multi)) || !multi) return JIT_ERR_DATA_UNAVAILABLE;

  HeldFrames frames;
  const HRESULT taken = take_frames(x, multi, frames);
  multi->Release();
  if (FAILED(taken)) return JIT_ERR_DATA_UNAVAILABLE;

  // Floor and gravity: with a body output chosen they come only from a body
  // frame held now, with a finite plane whose normal is not all zero (the
  // runtime reports (0, 0, 0, 0) until it has found the floor); otherwise
  // the old values stay.
  const Vector4& plane = frames.floorplane;
  const bool planeUsable = std::isfinite(plane.x) && std::isfinite(plane.y) && std::isfinite(plane.z) &&
                           std::isfinite(plane.w) && (plane.x != 0.0f || plane.y != 0.0f || plane.z != 0.0f);
  if (!wants_body_frame(wrapper) || (frames.body && planeUsable))
    jit_tz_orvane_update_floor(x, plane.x, plane.y, plane.z, plane.w);
  if (wrapper) {
    notify_attr_modified(wrapper, g_sym_accel);
    notify_attr_modified(wrapper, g_sym_elevation);
    notify_attr_modified(wrapper, g_sym_floor);
  }

  if (wants_joints(wrapper) && FAILED(smooth_joints(x))) return JIT_ERR_DATA_UNAVAILABLE;

  if (x->coordmapchanged &&
      WaitForSingleObject(reinterpret_cast<HANDLE>(x->coordmapchanged), 0) == WAIT_OBJECT_0) {
    const HRESULT hr = jit_tz_orvane_load_coordmap(x);
    if (FAILED(hr))
      object_error(reinterpret_cast<t_object*>(wrapper), "Internal error coord map reload failed hr=0x%lx",
                   static_cast<unsigned long>(static_cast<uint32_t>(hr)));
    ResetEvent(reinterpret_cast<HANDLE>(x->coordmapchanged));
    if (FAILED(hr)) return JIT_ERR_INVALID_INPUT;
  }

  if (!map_alignment(x, frames.depthdata)) return JIT_ERR_DATA_UNAVAILABLE;

  // Every output is locked while its info and data are read and the kernels
  // write it; the first failed query stops the queries.
  t_jit_matrix_info infos[kOutputCount];
  char* data[kOutputCount] = {};
  t_ptr_int locks[kOutputCount] = {};
  for (int i = 0; i < kOutputCount; ++i) jit_matrix_info_default(&infos[i]);
  t_jit_err err = JIT_ERR_NONE;
  for (int i = 0; i < count; ++i) {
    locks[i] = reinterpret_cast<t_ptr_int>(jit_object_method(matrices[i], _jit_sym_lock, 1L));
    if (err == JIT_ERR_NONE) err = as_error(jit_object_method(matrices[i], _jit_sym_getinfo, &infos[i]));
    if (err == JIT_ERR_NONE) err = as_error(jit_object_method(matrices[i], _jit_sym_getdata, &data[i]));
  }
  bool shapesAgree = err == JIT_ERR_NONE;
  for (int i = 0; i < count && shapesAgree; ++i) shapesAgree = output_agrees(x, i, infos[i], data[i]);

  if (shapesAgree) {
    KernelContext context;
    std::memcpy(context.cloudmatrix, x->xform->cloudmatrix, sizeof context.cloudmatrix);
    context.colorframe = frames.colordata;
    context.bodyindexframe = frames.bodyindexdata;
    context.depthframe = frames.depthdata;
    context.irframe = frames.irdata;
    context.colormap = x->colormap;
    context.depthmap = x->depthmap;
    context.playermap = x->playermap;
    context.pointcloud = x->pointcloud;
    context.flipx = x->flipx;
    context.distmeter = x->distmeter;
    context.depthonlyplayers = x->depthonlyplayers;
    context.colorpoints = x->colorpoints;
    context.depthincolor = x->depthincolor;
    context.depthvis = x->depthvis;
    context.depthpoints = x->depthpoints;
    context.cameratable = x->cameratable;
    context.rayplanes = x->rayplanesready ? x->rayplanes : nullptr;
    context.irexponent = x->irexponent;
    context.irgammatables = x->irgammatables;

    if (x->depthmap || x->irmap || x->playermap || x->pointcloud) {
      t_jit_matrix_info& d = infos[kOutputDepth];
      jit_parallel_ndim_simplecalc4(step_method(jit_tz_orvane_calc_depth_ndim), &context, d.dimcount, d.dim,
                                    d.planecount, &infos[kOutputDepth], data[kOutputDepth],
                                    &infos[kOutputInfrared], data[kOutputInfrared], &infos[kOutputPlayer],
                                    data[kOutputPlayer], &infos[kOutputPointCloud], data[kOutputPointCloud], 0, 0, 0,
                                    0);
    }
    if (frames.colordata) {
      t_jit_matrix_info& c = infos[kOutputColor];
      jit_parallel_ndim_simplecalc1(step_method(jit_tz_orvane_calc_color_ndim), &context, c.dimcount, c.dim,
                                    c.planecount, &infos[kOutputColor], data[kOutputColor], 0);
    }
  }

  for (int i = 0; i < count; ++i) jit_object_method(matrices[i], _jit_sym_lock, static_cast<long>(locks[i]));
  if (err == JIT_ERR_NONE && !shapesAgree) err = JIT_ERR_GENERIC;
  return err;
}
