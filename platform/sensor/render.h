// Rendering of the scene into the sensor's images. The room (floor and back
// wall) depends only on the sensor pose and the calibration and is cached;
// the people are drawn over a copy of it when they have moved.
#pragma once

#include <cstdint>
#include <memory>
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

// The images are made from the scene before noise, kept while the room,
// the calibration and the people stay as they are (a person standing still
// costs nothing more), with each frame's noise added.
void render_depth(const std::shared_ptr<const tzsim::scene::Snapshot>& scene, const CameraIntrinsics& intrinsics,
                  uint64_t frame, DepthImages& out);

// The colour camera's raw YUY2 image (1920 x 1080, 2 bytes per pixel).
void render_color(const std::shared_ptr<const tzsim::scene::Snapshot>& scene, uint64_t frame,
                  std::vector<BYTE>& out);

// The per-pixel noise of one image of a frame: -1, 0 or 1 for each of at
// least a colour image's pixels, deterministic. One fixed random run read
// from an offset that each frame and image choose, so a frame costs no
// hashing per pixel.
const int8_t* noise_run(uint64_t frame, uint32_t salt);

}  // namespace tzsensor
