// What the attributes ask the sensor for: whether anything is chosen at all,
// the frame kinds of the multi-source reader and the face tracker's features.
#include "object/jit_tz_orvane.h"
#include "object/max_jit_tz_orvane.h"
#include "object/max_open_steps.h"
#include "tracking/kinect2_face_tracking.h"

namespace {

bool wants_matrices(const t_jit_tz_orvane* j) {
  return j && (j->depthmap || j->colormap || j->irmap || j->playermap || j->pointcloud);
}

bool wants_bodies(const t_max_jit_tz_orvane* x) { return x->skeleton || x->skelcolor || x->skeldepth || x->bodyprop; }

}  // namespace

bool max_jit_tz_orvane_wants_output(const t_max_jit_tz_orvane* x) {
  return max_jit_tz_orvane_wants_frames(x) || x->speech || x->soundinfooutput || x->faces;
}

bool max_jit_tz_orvane_wants_frames(const t_max_jit_tz_orvane* x) {
  return wants_matrices(x->jitob) || wants_bodies(x);
}

DWORD max_jit_tz_orvane_frame_source_mask(const t_max_jit_tz_orvane* x) {
  const t_jit_tz_orvane* j = x->jitob;
  DWORD mask = 0;
  if (j) {
    if (j->colormap) mask |= FrameSourceTypes_Color;
    if (j->irmap == 1) mask |= FrameSourceTypes_Infrared;
    if (j->irmap == 2) mask |= FrameSourceTypes_LongExposureInfrared;
    // The point cloud and both alignments are computed from depth.
    if (j->depthmap || j->pointcloud || j->align) mask |= FrameSourceTypes_Depth;
    if (j->playermap || j->depthonlyplayers) mask |= FrameSourceTypes_BodyIndex;
  }
  if (wants_bodies(x)) mask |= FrameSourceTypes_Body;
  return mask;
}

DWORD max_jit_tz_orvane_face_features(const t_max_jit_tz_orvane* x) {
  DWORD features = kFaceFeaturesBasic;
  if (x->faceprop) features |= kFaceFeatureProperties;
  if (x->face3dmodel >= 3) features |= kFaceFeatureModel;
  if (x->face2dpoints == 3) features |= kFaceFeaturesHdPoints;
  if (x->face2dpoints == 2) features |= kFaceFeaturesBasicPoints;
  if (x->facecolors) features |= kFaceFeatureColors;
  if (x->facesuau) features |= kFaceFeatureUnits;
  return features;
}
