// Rendering of the scene into the sensor's images. The room (floor and back
// wall) depends only on the sensor pose and the calibration and is cached;
// each frame copies it and draws the people over it.
#pragma once

#include <cstdint>
#include <vector>

#include "tz_kinect.h"
#include "tzsim/scene.h"

namespace tzsensor {

// What the depth camera sees in one frame: every image of the depth camera
// comes from the same pass, so depth, infrared and body index agree.
struct DepthImages {
  std::vector<UINT16> depth;           // millimetres, 0 where nothing is measured
  std::vector<UINT16> infrared;
  std::vector<UINT16> long_infrared;
  std::vector<BYTE> body_index;        // slot 0..5, 255 for no body
};

void render_depth(const tzsim::scene::Snapshot& scene, const CameraIntrinsics& intrinsics, uint64_t frame,
                  DepthImages& out);

// The colour camera's raw YUY2 image (1920 x 1080, 2 bytes per pixel).
void render_color(const tzsim::scene::Snapshot& scene, uint64_t frame, std::vector<BYTE>& out);

// The per-pixel, per-frame noise: -1, 0 or 1, deterministic.
int pixel_noise(uint64_t frame, uint32_t pixel, uint32_t salt);

}  // namespace tzsensor
