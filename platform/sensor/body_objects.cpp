// The body frame and the bodies it fills. A body answers from the copy of
// its slot taken at its last refresh, so it keeps answering after the body
// frame is released; it belongs to whoever holds it, not to the frame.
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "tzsim/race.h"
#include <new>

#include "cameras.h"
#include "device.h"
#include "frame_set.h"
#include "objects.h"
#include "runtime.h"

namespace tzsensor {

namespace {

using tzsim::scene::BodyState;

class BodyObject;

// The runtime reports the floor clip plane as (0, 0, 0, 0) until it has
// found the floor: here, while the bottom row of the depth image does not
// meet the floor within tracking range (the sensor tilted up, or high and
// looking far). Unusable intrinsics leave the scene's plane as it is.
constexpr double kFloorReach = 4.5;  // metres along the camera's axis

Vector4 floor_as_found(const FrameSet& frames) {
  const Vector4 plane = frames.scene().floor;
  double tx = 0, ty = 0;
  const double column = frames.intrinsics().PrincipalPointX;
  if (!depth_pixel_to_ray(frames.intrinsics(), column, kDepthHeight - 1, tx, ty)) return plane;
  // The ray (tx, ty, 1) meets the plane where z * (n . ray) + w = 0.
  const double along = plane.x * tx + plane.y * ty + plane.z;
  const double z = along < 0 ? -plane.w / along : INFINITY;
  return z <= kFloorReach ? plane : Vector4{0, 0, 0, 0};
}

// The bodies alive, so that a refresh can tell ours from anything else a
// caller put into its array.
struct BodyRegistry {
  tzsim::race::RuntimeMutex lock;
  std::map<const IBody*, BodyObject*> live;
};

BodyRegistry& registry() {
  static BodyRegistry* r = new BodyRegistry;
  return *r;
}

class BodyObject : public ComObject<IBody> {
 public:
  explicit BodyObject(int slot) : ComObject("IBody") {
    set_fault_target(slot);
    std::lock_guard<tzsim::race::RuntimeMutex> g(registry().lock);
    registry().live[this] = this;
  }

  void refresh(const BodyState& state) {
    std::lock_guard<tzsim::race::RuntimeMutex> g(lock_);
    state_ = state;
  }

  HRESULT STDMETHODCALLTYPE GetJoints(UINT capacity, Joint* joints) override {
    Gate gate = enter(this, "IBody::GetJoints");
    if (joints && capacity > 0 && capacity <= JointType_Count) std::memset(joints, 0, capacity * sizeof(Joint));
    if (!gate.proceed()) return gate.result();
    if (!joints) return E_POINTER;
    if (capacity != JointType_Count) return E_INVALIDARG;
    decltype(state_.joints) copy;
    {
      std::lock_guard<tzsim::race::RuntimeMutex> g(lock_);
      std::memcpy(copy, state_.joints, sizeof copy);
    }
    std::memcpy(joints, copy, sizeof copy);  // the caller's buffer, seen
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetJointOrientations(UINT capacity, JointOrientation* orientations) override {
    Gate gate = enter(this, "IBody::GetJointOrientations");
    if (orientations && capacity > 0 && capacity <= JointType_Count)
      std::memset(orientations, 0, capacity * sizeof(JointOrientation));
    if (!gate.proceed()) return gate.result();
    if (!orientations) return E_POINTER;
    if (capacity != JointType_Count) return E_INVALIDARG;
    decltype(state_.orientations) copy;
    {
      std::lock_guard<tzsim::race::RuntimeMutex> g(lock_);
      std::memcpy(copy, state_.orientations, sizeof copy);
    }
    std::memcpy(orientations, copy, sizeof copy);  // the caller's buffer, seen
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRestricted(BOOLEAN* v) override {
    return get("IBody::get_IsRestricted", v, [](const BodyState& s) { return BOOLEAN(s.restricted ? TRUE : FALSE); });
  }
  HRESULT STDMETHODCALLTYPE get_IsTracked(BOOLEAN* v) override {
    return get("IBody::get_IsTracked", v, [](const BodyState& s) { return BOOLEAN(s.tracked ? TRUE : FALSE); });
  }
  HRESULT STDMETHODCALLTYPE get_TrackingId(UINT64* v) override {
    return get("IBody::get_TrackingId", v, [](const BodyState& s) { return s.tracking_id; });
  }
  HRESULT STDMETHODCALLTYPE get_ClippedEdges(DWORD* v) override {
    return get("IBody::get_ClippedEdges", v, [](const BodyState& s) { return s.clipped_edges; });
  }
  HRESULT STDMETHODCALLTYPE get_HandLeftState(HandState* v) override {
    return get("IBody::get_HandLeftState", v, [](const BodyState& s) { return s.hand_left; });
  }
  HRESULT STDMETHODCALLTYPE get_HandLeftConfidence(TrackingConfidence* v) override {
    return get("IBody::get_HandLeftConfidence", v, [](const BodyState& s) { return s.hand_left_confidence; });
  }
  HRESULT STDMETHODCALLTYPE get_HandRightState(HandState* v) override {
    return get("IBody::get_HandRightState", v, [](const BodyState& s) { return s.hand_right; });
  }
  HRESULT STDMETHODCALLTYPE get_HandRightConfidence(TrackingConfidence* v) override {
    return get("IBody::get_HandRightConfidence", v, [](const BodyState& s) { return s.hand_right_confidence; });
  }
  HRESULT STDMETHODCALLTYPE get_Lean(PointF* v) override {
    return get("IBody::get_Lean", v, [](const BodyState& s) { return s.lean; });
  }
  HRESULT STDMETHODCALLTYPE get_LeanTrackingState(TrackingState* v) override {
    return get("IBody::get_LeanTrackingState", v, [](const BodyState& s) { return s.lean_state; });
  }

 protected:
  void on_final_release() override {
    std::lock_guard<tzsim::race::RuntimeMutex> g(registry().lock);
    registry().live.erase(this);
  }

 private:
  template <class T, class Read>
  HRESULT get(const char* call, T* out, Read read) {
    return answer(this, call, out, [&] {
      std::lock_guard<tzsim::race::RuntimeMutex> g(lock_);
      return read(state_);
    });
  }

  tzsim::race::RuntimeMutex lock_;
  BodyState state_;
};

class BodyFrameObject : public ComObject<IBodyFrame> {
 public:
  explicit BodyFrameObject(std::shared_ptr<FrameSet> frames) : ComObject("IBodyFrame"), frames_(std::move(frames)) {}

  HRESULT STDMETHODCALLTYPE GetAndRefreshBodyData(UINT capacity, IBody** bodies) override {
    // The array is the caller's: a failure leaves it as it was.
    Gate gate = enter(this, "IBodyFrame::GetAndRefreshBodyData");
    if (!gate.proceed()) return gate.result();
    if (!bodies) return E_POINTER;
    if (capacity == 0 || capacity > UINT(tzsim::scene::kBodySlots)) return E_INVALIDARG;
    BodyObject* found[tzsim::scene::kBodySlots] = {};
    {
      std::lock_guard<tzsim::race::RuntimeMutex> g(registry().lock);
      for (UINT i = 0; i < capacity; ++i) {
        if (!bodies[i]) continue;
        auto it = registry().live.find(bodies[i]);
        if (it == registry().live.end()) return E_INVALIDARG;
        found[i] = it->second;
      }
    }
    const auto& scene = frames_->scene();
    for (UINT i = 0; i < capacity; ++i) {
      BodyObject* body = found[i];
      if (!body) {
        body = new (std::nothrow) BodyObject(int(i));
        if (!body) return E_OUTOFMEMORY;
        bodies[i] = body;
      }
      body->refresh(scene.bodies[i]);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_FloorClipPlane(Vector4* plane) override {
    return answer(this, "IBodyFrame::get_FloorClipPlane", plane, [this] { return floor_as_found(*frames_); });
  }
  HRESULT STDMETHODCALLTYPE get_RelativeTime(INT64* t) override {
    return answer(this, "IBodyFrame::get_RelativeTime", t, [this] { return frames_->relative_time(); });
  }

 protected:
  // As every frame: the tombstone keeps no frame set.
  void on_final_release() override { frames_.reset(); }

 private:
  std::shared_ptr<FrameSet> frames_;
};

}  // namespace

IBodyFrame* make_body_frame(std::shared_ptr<FrameSet> frames) {
  return new (std::nothrow) BodyFrameObject(std::move(frames));
}

}  // namespace tzsensor
