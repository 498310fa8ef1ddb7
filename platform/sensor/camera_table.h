// The depth-to-camera table: for each depth pixel the camera-space ray
// through it, as the factors X/Z and Y/Z, with the lens distortion removed.
#pragma once

#include <cstddef>

#include "tz_kinect.h"

namespace tzsensor {

// Fills `entries` table entries, row after row of 512 depth pixels. Camera
// space has X growing with the image column and Y pointing up (against the
// image row). Entries beyond the depth image, and every entry when the
// intrinsics have no usable focal length, are zero.
void compute_camera_table(const CameraIntrinsics& intrinsics, PointF* table, size_t entries);

}  // namespace tzsensor
