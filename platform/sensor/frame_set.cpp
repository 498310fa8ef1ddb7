/*
 * Builds one FrameSet per frame index and renders its images lazily, each kind under the set's own
 * lock. The most recently made set is kept, so every reader asking for the same index shares it.
 * frame_set() copies the device's intrinsics and takes the scene at the frame's time; g_last_lock
 * is taken before the device lock. A global counter tracks live sets, and last_frame copies the
 * kept set's images out.
 */
#include "frame_set.h"

#include <atomic>

#include "device.h"

namespace tzsensor {

// Incremented in the constructor and decremented in the destructor, so it counts the sets that are
// alive.
std::atomic<size_t> g_live_frame_sets{0};

FrameSet::FrameSet(uint64_t index, std::shared_ptr<const tzsim::scene::Snapshot> scene,
                   const CameraIntrinsics& intrinsics)
    : index_(index), scene_(std::move(scene)), intrinsics_(intrinsics) {
  ++g_live_frame_sets;
}

FrameSet::~FrameSet() { --g_live_frame_sets; }

const DepthImages& FrameSet::depth_images() {
  std::lock_guard<tzsim::race::RuntimeMutex> g(lock_);
  // The first caller renders and later callers get the same images; the lock keeps two threads
  // from rendering at once.
  if (!depth_done_) {
    render_depth(scene_, intrinsics_, index_, depth_);
    depth_done_ = true;
  }
  return depth_;
}

const std::vector<BYTE>& FrameSet::color() {
  std::lock_guard<tzsim::race::RuntimeMutex> g(lock_);
  if (!color_done_) {
    render_color(scene_, index_, color_);
    color_done_ = true;
  }
  return color_;
}

namespace {

tzsim::race::RuntimeMutex g_last_lock;
std::shared_ptr<FrameSet>& last() {
  // Never deleted, so the kept pointer is not destroyed during static destruction.
  static std::shared_ptr<FrameSet>* l = new std::shared_ptr<FrameSet>;
  return *l;
}

}  // namespace

std::shared_ptr<FrameSet> frame_set(uint64_t index) {
  std::lock_guard<tzsim::race::RuntimeMutex> g(g_last_lock);
  std::shared_ptr<FrameSet>& l = last();
  // Example: machine times 100 ms and 120 ms both give index 3 (100 x 30 / 1000 = 3, 3600 / 1000 =
  // 3), so they share one set.
  if (l && l->index() == index) return l;
  CameraIntrinsics intrinsics;
  {
    Device& d = device();
    std::lock_guard<tzsim::race::RuntimeMutex> dg(d.lock);
    // The set keeps its own copy, so a later intrinsics change affects only sets made afterwards.
    intrinsics = d.intrinsics;
  }
  // The previous set lives on for as long as frame objects hold it. Frame 4 takes the scene at
  // (4000 + 29) / 30 = 134 ms.
  l = std::make_shared<FrameSet>(index, tzsim::scene::snapshot_at(frame_time_ms(index)), intrinsics);
  return l;
}

std::shared_ptr<FrameSet> last_frame_set() {
  std::lock_guard<tzsim::race::RuntimeMutex> g(g_last_lock);
  return last();
}

void forget_last_frame_set() {
  std::lock_guard<tzsim::race::RuntimeMutex> g(g_last_lock);
  last().reset();
}

}  // namespace tzsensor

namespace tzsim {
namespace sensor {

size_t live_frame_sets() { return tzsensor::g_live_frame_sets.load(); }

bool last_frame(FrameKind kind, RawFrame& out) {
  // Asking for a kind that was never handed out still renders it here.
  std::shared_ptr<tzsensor::FrameSet> set = tzsensor::last_frame_set();
  if (!set) return false;
  out = RawFrame();
  auto copy = [&out](const void* data, size_t bytes) {
    const auto* p = static_cast<const uint8_t*>(data);
    out.bytes.assign(p, p + bytes);
  };
  out.width = tzsensor::kDepthWidth;
  out.height = tzsensor::kDepthHeight;
  switch (kind) {
    case FrameKind::Color: {
      const auto& c = set->color();
      out.width = 1920;
      out.height = 1080;
      copy(c.data(), c.size());
      break;
    }
    case FrameKind::Depth: {
      const auto& d = set->depth_images().depth;
      // UINT16 pixels are copied as two bytes each.
      copy(d.data(), d.size() * 2);
      break;
    }
    case FrameKind::Infrared: {
      const auto& d = set->depth_images().infrared;
      copy(d.data(), d.size() * 2);
      break;
    }
    case FrameKind::LongExposureInfrared: {
      const auto& d = set->depth_images().long_infrared;
      copy(d.data(), d.size() * 2);
      break;
    }
    case FrameKind::BodyIndex: {
      const auto& d = set->depth_images().body_index;
      copy(d.data(), d.size());
      break;
    }
  }
  return true;
}

}  // namespace sensor
}  // namespace tzsim
