// The two cameras of the sensor as the frames and the mapper use them: the
// depth camera (its intrinsics and radial distortion, shared with the
// depth-to-camera table) and the colour camera beside it.
#pragma once

#include "tz_kinect.h"

namespace tzsensor {

constexpr int kColorWidth = 1920;
constexpr int kColorHeight = 1080;
constexpr uint32_t kColorPixels = uint32_t(kColorWidth) * kColorHeight;

// The colour camera: a pinhole without distortion, its axes those of the
// depth camera, its centre kColorOffsetX metres along camera X.
constexpr double kColorFocal = 1081.37;
constexpr double kColorCenterX = 959.5;
constexpr double kColorCenterY = 539.5;
constexpr double kColorOffsetX = 0.052;

// A depth pixel position of a camera-space point (distortion applied);
// false behind the camera or for unusable intrinsics.
bool camera_to_depth_pixel(const CameraIntrinsics& ci, double x, double y, double z, double& column, double& row);
// The undistorted ray factors (X/Z, Y/Z) of a depth pixel position; false
// when the intrinsics are unusable.
bool depth_pixel_to_ray(const CameraIntrinsics& ci, double column, double row, double& tx, double& ty);
// The colour pixel position of a camera-space point; false behind the
// colour camera.
bool camera_to_color_pixel(double x, double y, double z, double& column, double& row);

}  // namespace tzsensor
