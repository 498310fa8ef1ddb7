// The coordinate mappings between the depth camera, camera space and the
// colour camera, as the mapper answers them. The frame mappings are the
// point mappings applied pixel by pixel, so the two always agree; an
// unmappable point is -infinity in both coordinates.
#pragma once

#include "tz_kinect.h"

namespace tzsensor {

CameraSpacePoint depth_point_to_camera(const CameraIntrinsics& ci, DepthSpacePoint p, UINT16 depth);
ColorSpacePoint depth_point_to_color(const CameraIntrinsics& ci, DepthSpacePoint p, UINT16 depth);
DepthSpacePoint camera_point_to_depth(const CameraIntrinsics& ci, CameraSpacePoint p);
ColorSpacePoint camera_point_to_color(CameraSpacePoint p);

// Whole frames of kDepthPixels depth values.
void depth_frame_to_camera(const CameraIntrinsics& ci, const UINT16* depth, CameraSpacePoint* out);
// Depth pixels hidden from the colour camera by something nearer (the
// occlusion shadow beside a near object) map to -infinity.
void depth_frame_to_color(const CameraIntrinsics& ci, const UINT16* depth, ColorSpacePoint* out);
// For each colour pixel, the depth-space point seen there: interpolated
// inside the depth pixels around it, -infinity where no depth pixel
// covers it (no depth, occlusion shadow, the edge of an object, outside the
// depth camera's view).
void color_frame_to_depth(const CameraIntrinsics& ci, const UINT16* depth, DepthSpacePoint* out);

}  // namespace tzsensor
