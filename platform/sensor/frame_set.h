// One moment of the sensor: the scene at a frame time and the images made
// from it, rendered when first asked for and shared by every frame object
// (of every reader) that belongs to that moment.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "tzsim/race.h"
#include <vector>

#include "render.h"
#include "tz_kinect.h"
#include "tzsim/scene.h"

namespace tzsensor {

// 30 frames per second of machine time: frame n is due at n x 1000 / 30 ms.
constexpr uint64_t kFramesPerSecond = 30;
inline uint64_t frame_index_at(uint64_t machine_ms) { return machine_ms * kFramesPerSecond / 1000; }
inline uint64_t frame_time_ms(uint64_t index) {
  return (index * 1000 + kFramesPerSecond - 1) / kFramesPerSecond;
}

class FrameSet {
 public:
  FrameSet(uint64_t index, std::shared_ptr<const tzsim::scene::Snapshot> scene, const CameraIntrinsics& intrinsics);
  ~FrameSet();
  FrameSet(const FrameSet&) = delete;
  FrameSet& operator=(const FrameSet&) = delete;

  uint64_t index() const { return index_; }
  // 100 ns ticks since the sensor started.
  INT64 relative_time() const { return INT64(index_ * 10000000 / kFramesPerSecond); }
  const tzsim::scene::Snapshot& scene() const { return *scene_; }
  const CameraIntrinsics& intrinsics() const { return intrinsics_; }
  const DepthImages& depth_images();
  const std::vector<BYTE>& color();

 private:
  const uint64_t index_;
  const std::shared_ptr<const tzsim::scene::Snapshot> scene_;
  const CameraIntrinsics intrinsics_;
  tzsim::race::RuntimeMutex lock_;
  bool depth_done_ = false, color_done_ = false;
  DepthImages depth_;
  std::vector<BYTE> color_;
};

// The frame set of frame `index`: the one made last when it is the same,
// else a new one of the scene at that frame's time.
std::shared_ptr<FrameSet> frame_set(uint64_t index);

// The raw buffers of the last frames handed out, by kind (for `sensor save`).
std::shared_ptr<FrameSet> last_frame_set();

// Drops the kept frame set, so that after a reset (which can move machine
// time back) a frame index is made afresh from the scene of that time.
void forget_last_frame_set();

}  // namespace tzsensor
