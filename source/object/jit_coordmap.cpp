// The depth-to-camera table and the depth camera's calibration, loaded at
// open and again whenever the sensor changes its coordinate mapping, with
// the focal lengths derived from them.
#include <cmath>

#include "frames/float_narrowing.h"
#include "frames/ray_planes.h"
#include "object/jit_tz_orvane.h"
#include "object/max_jit_tz_orvane.h"

namespace {

// One entry per pixel of a 512x424 depth frame; a table of any other size makes the load fail.
constexpr UINT32 kCameraTableEntries = 512 * 424;
constexpr double kCoordColorWidth = 1920.0;
constexpr double kCoordColorHeight = 1080.0;
constexpr float kCoordDegreesToRadians = 0.017453292f;

void notify_coordmap_wrapper(t_jit_tz_orvane* x, t_symbol* name) {
  if (x->maxwrapper) notify_attr_modified(x->maxwrapper, name);
}

}  // namespace

// The two focal lengths are summed in float and halved in double; for example, 365 and 367 give
// 366.
float jit_tz_orvane_depth_focal(const CameraIntrinsics& intrinsics) {
  const float sum = intrinsics.FocalLengthX + intrinsics.FocalLengthY;
  return narrow_to_float(static_cast<double>(sum) / 2.0);
}

// Computes a pinhole focal length in pixels from each field of view and averages the two. For
// example, a 90-degree horizontal field gives 1920/(2·tan 45°) = 960 for the width term.
float jit_tz_orvane_color_focal(const float colorfov[3]) {
  const double h = static_cast<double>(colorfov[0] * kCoordDegreesToRadians);
  const double v = static_cast<double>(colorfov[1] * kCoordDegreesToRadians);
  const double sum = kCoordColorWidth / (2.0 * std::tan(h / 2.0)) + kCoordColorHeight / (2.0 * std::tan(v / 2.0));
  return narrow_to_float(sum) / 2.0f;
}

HRESULT jit_tz_orvane_load_coordmap(t_jit_tz_orvane* x) {
  if (!x || !x->coordmapper) return E_POINTER;
  // Cleared first, so a failed reload never leaves rays marked ready from an older table.
  x->rayplanesready = false;
  if (x->cameratable) {
    CoTaskMemFree(x->cameratable);
    x->cameratable = nullptr;
  }

  UINT32 entries = 0;
  HRESULT hr = x->coordmapper->GetDepthFrameToCameraSpaceTable(&entries, &x->cameratable);
  if (FAILED(hr)) return hr;
  // A table of the wrong size stays held; close frees it.
  if (!x->cameratable || entries != kCameraTableEntries) return E_FAIL;
  // Rays are prepared only when the buffer exists; without it, rayplanesready stays false.
  if (x->rayplanes) {
    prepare_ray_planes(x->cameratable, 512, 424, x->rayplanes);
    x->rayplanesready = true;
  }

  hr = x->coordmapper->GetDepthCameraIntrinsics(&x->depthintrinsics);
  if (FAILED(hr)) return hr;
  // A zero X focal length returns before any focal length is derived or any notice is sent.
  if (x->depthintrinsics.FocalLengthX == 0.0f) return E_NOINTERFACE;
  notify_coordmap_wrapper(x, g_sym_depthintrinsics);

  x->depthfocal = jit_tz_orvane_depth_focal(x->depthintrinsics);
  notify_coordmap_wrapper(x, g_sym_depthfocal);
  x->colorfocal = jit_tz_orvane_color_focal(x->colorfov);
  notify_coordmap_wrapper(x, g_sym_colorfocal);
  return S_OK;
}
