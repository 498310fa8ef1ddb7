#include "frame_set.h"

#include "device.h"

namespace tzsensor {

FrameSet::FrameSet(uint64_t index, std::shared_ptr<const tzsim::scene::Snapshot> scene,
                   const CameraIntrinsics& intrinsics)
    : index_(index), scene_(std::move(scene)), intrinsics_(intrinsics) {}

const DepthImages& FrameSet::depth_images() {
  std::lock_guard<std::mutex> g(lock_);
  if (!depth_done_) {
    render_depth(*scene_, intrinsics_, index_, depth_);
    depth_done_ = true;
  }
  return depth_;
}

const std::vector<BYTE>& FrameSet::color() {
  std::lock_guard<std::mutex> g(lock_);
  if (!color_done_) {
    render_color(*scene_, index_, color_);
    color_done_ = true;
  }
  return color_;
}

namespace {

std::mutex g_last_lock;
std::shared_ptr<FrameSet>& last() {
  static std::shared_ptr<FrameSet>* l = new std::shared_ptr<FrameSet>;
  return *l;
}

}  // namespace

std::shared_ptr<FrameSet> frame_set(uint64_t index) {
  std::lock_guard<std::mutex> g(g_last_lock);
  std::shared_ptr<FrameSet>& l = last();
  if (l && l->index() == index) return l;
  CameraIntrinsics intrinsics;
  {
    Device& d = device();
    std::lock_guard<std::mutex> dg(d.lock);
    intrinsics = d.intrinsics;
  }
  l = std::make_shared<FrameSet>(index, tzsim::scene::snapshot_at(frame_time_ms(index)), intrinsics);
  return l;
}

std::shared_ptr<FrameSet> last_frame_set() {
  std::lock_guard<std::mutex> g(g_last_lock);
  return last();
}

}  // namespace tzsensor
