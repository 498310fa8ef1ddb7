// Test doubles of the runtime's body and point mappings for the skeleton and
// coordinate tests: a body whose answers a test sets and whose calls fail on
// demand, and a mapper of two pinhole cameras (depth, and colour 52 mm to its
// side) that forwards the subscription calls to the real mapper it replaces.
#pragma once

#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "tz_kinect.h"

namespace fakes {

// Depth and colour cameras: focal lengths and principal points in pixels.
constexpr float kDepthF = 365.0f;
// The depth principal point is the centre of the 512×424 grid that fill_table walks.
constexpr float kDepthCx = 256.0f;
constexpr float kDepthCy = 212.0f;
// Only to_color uses the colour camera's values.
constexpr float kColorF = 1060.0f;
constexpr float kColorCx = 960.0f;
constexpr float kColorCy = 540.0f;
constexpr float kColorOffsetX = -0.052f;  // metres, colour camera from depth camera

// Each getter answers from the public field of the same meaning unless its name is in `fail`; a
// failed call writes nothing. The reference count starts at 1, and the private destructor means
// only Release deletes the object.
class FakeBody final : public IBody {
 public:
  FakeBody() {
    for (int k = 0; k < JointType_Count; ++k) {
      // Joint k sits at (0.01k, 0.02k, 2.0) and is tracked, so joint 3 is at (0.03, 0.06, 2.0);
      // every orientation is the identity quaternion with w last.
      joints[k] = {k, {0.01f * k, 0.02f * k, 2.0f}, TrackingState_Tracked};
      orientations[k] = {k, {0.0f, 0.0f, 0.0f, 1.0f}};
    }
  }

  // Calls named here fail with their result.
  std::map<std::string, HRESULT> fail;
  BOOLEAN tracked = 1;
  UINT64 id = 72057594037927936ull + 11;
  Joint joints[JointType_Count];
  JointOrientation orientations[JointType_Count];
  BOOLEAN restricted = 0;
  DWORD edges = 0;
  HandState left = HandState_Open;
  TrackingConfidence leftConfidence = TrackingConfidence_High;
  HandState right = HandState_Closed;
  TrackingConfidence rightConfidence = TrackingConfidence_Low;
  PointF lean = {0.25f, -0.125f};
  TrackingState leanState = TrackingState_Tracked;

  // Always refuses and clears the output when one is given.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
    if (ppv) *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  // Deletes itself when the count reaches zero; a Release past that point touches freed memory.
  ULONG STDMETHODCALLTYPE Release() override {
    if (--refs_ > 0) return refs_;
    delete this;
    return 0;
  }

  // Copies min(capacity, JointType_Count) joints, so a smaller buffer gets a prefix; a failing
  // call copies none.
  HRESULT STDMETHODCALLTYPE GetJoints(UINT capacity, Joint* out) override {
    return answer("GetJoints", [&] {
      for (UINT k = 0; k < capacity && k < JointType_Count; ++k) out[k] = joints[k];
    });
  }
  HRESULT STDMETHODCALLTYPE GetJointOrientations(UINT capacity, JointOrientation* out) override {
    return answer("GetJointOrientations", [&] {
      for (UINT k = 0; k < capacity && k < JointType_Count; ++k) out[k] = orientations[k];
    });
  }
  HRESULT STDMETHODCALLTYPE get_IsRestricted(BOOLEAN* v) override { return set("get_IsRestricted", v, restricted); }
  HRESULT STDMETHODCALLTYPE get_IsTracked(BOOLEAN* v) override { return set("get_IsTracked", v, tracked); }
  HRESULT STDMETHODCALLTYPE get_TrackingId(UINT64* v) override { return set("get_TrackingId", v, id); }
  HRESULT STDMETHODCALLTYPE get_ClippedEdges(DWORD* v) override { return set("get_ClippedEdges", v, edges); }
  HRESULT STDMETHODCALLTYPE get_HandLeftState(HandState* v) override { return set("get_HandLeftState", v, left); }
  HRESULT STDMETHODCALLTYPE get_HandLeftConfidence(TrackingConfidence* v) override {
    return set("get_HandLeftConfidence", v, leftConfidence);
  }
  HRESULT STDMETHODCALLTYPE get_HandRightState(HandState* v) override { return set("get_HandRightState", v, right); }
  HRESULT STDMETHODCALLTYPE get_HandRightConfidence(TrackingConfidence* v) override {
    return set("get_HandRightConfidence", v, rightConfidence);
  }
  HRESULT STDMETHODCALLTYPE get_Lean(PointF* v) override { return set("get_Lean", v, lean); }
  HRESULT STDMETHODCALLTYPE get_LeanTrackingState(TrackingState* v) override {
    return set("get_LeanTrackingState", v, leanState);
  }

 private:
  ~FakeBody() = default;

  template <typename F>
  HRESULT answer(const char* name, F fill) {
    auto it = fail.find(name);
    if (it != fail.end()) return it->second;
    fill();
    return S_OK;
  }
  template <typename T>
  HRESULT set(const char* name, T* out, const T& value) {
    return answer(name, [&] { *out = value; });
  }

  ULONG refs_ = 1;
};

// Pinhole cameras without distortion; camera Y points up, image rows down.
class PinholeMapper final : public ICoordinateMapper {
 public:
  // Owns one reference to `real`, given up when this mapper's own count reaches zero.
  explicit PinholeMapper(ICoordinateMapper* real) : real_(real) {}

  // Only the depth-to-camera map, the camera-to-colour map and the depth-to-colour map consult
  // this; the other calls ignore it.
  std::map<std::string, HRESULT> fail;
  // Counts every point-map call, failing ones included, so a test can see how often a path mapped
  // points.
  long calls = 0;

  // The depth-to-camera table of the same depth camera.
  static void fill_table(PointF* table) {
    // Row-major over 512 columns, so i = v×512 + u; each entry is X/Z and Y/Z at unit depth, and
    // entry 0 is (-256/365, 212/365). The caller must supply 512×424 entries.
    for (int i = 0; i < 512 * 424; ++i) {
      const float u = static_cast<float>(i % 512);
      const float v = static_cast<float>(i / 512);
      table[i] = {(u - kDepthCx) / kDepthF, (kDepthCy - v) / kDepthF};
    }
  }
  static DepthSpacePoint to_depth(CameraSpacePoint c) {
    // Any Z that is not above zero, NaN included, maps to (-inf, -inf). For example, (0.1, 0, 2)
    // maps to (274.25, 212).
    if (!(c.Z > 0.0f)) return {-kInf, -kInf};
    return {kDepthCx + kDepthF * c.X / c.Z, kDepthCy - kDepthF * c.Y / c.Z};
  }
  static ColorSpacePoint to_color(CameraSpacePoint c) {
    if (!(c.Z > 0.0f)) return {-kInf, -kInf};
    return {kColorCx + kColorF * (c.X + kColorOffsetX) / c.Z, kColorCy - kColorF * c.Y / c.Z};
  }
  static CameraSpacePoint from_depth(DepthSpacePoint d, UINT16 millimetres) {
    // This inverts to_depth at the given depth in millimetres: (256, 212) at 2000 gives (0, 0, 2).
    const float z = millimetres / 1000.0f;
    return {(d.X - kDepthCx) / kDepthF * z, (kDepthCy - d.Y) / kDepthF * z, z};
  }

  // The answer comes from the real mapper, so any interface returned is the real one, not this
  // fake.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override { return real_->QueryInterface(riid, ppv); }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    if (--refs_ > 0) return refs_;
    real_->Release();
    delete this;
    return 0;
  }
  // Subscriptions, the table and the intrinsics all come from the real mapper; only the point maps
  // are faked.
  HRESULT STDMETHODCALLTYPE SubscribeCoordinateMappingChanged(WAITABLE_HANDLE* handle) override {
    return real_->SubscribeCoordinateMappingChanged(handle);
  }
  HRESULT STDMETHODCALLTYPE UnsubscribeCoordinateMappingChanged(WAITABLE_HANDLE handle) override {
    return real_->UnsubscribeCoordinateMappingChanged(handle);
  }
  HRESULT STDMETHODCALLTYPE GetDepthFrameToCameraSpaceTable(UINT32* count, PointF** table) override {
    return real_->GetDepthFrameToCameraSpaceTable(count, table);
  }
  HRESULT STDMETHODCALLTYPE GetDepthCameraIntrinsics(CameraIntrinsics* intrinsics) override {
    return real_->GetDepthCameraIntrinsics(intrinsics);
  }
  HRESULT STDMETHODCALLTYPE MapCameraPointToDepthSpace(CameraSpacePoint c, DepthSpacePoint* d) override {
    ++calls;
    if (failing("MapCameraPointToDepthSpace")) return fail["MapCameraPointToDepthSpace"];
    *d = to_depth(c);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MapCameraPointToColorSpace(CameraSpacePoint c, ColorSpacePoint* p) override {
    ++calls;
    if (failing("MapCameraPointToColorSpace")) return fail["MapCameraPointToColorSpace"];
    *p = to_color(c);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MapDepthPointToCameraSpace(DepthSpacePoint d, UINT16 depth, CameraSpacePoint* c) override {
    ++calls;
    *c = from_depth(d, depth);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MapDepthPointToColorSpace(DepthSpacePoint d, UINT16 depth, ColorSpacePoint* p) override {
    ++calls;
    // The depth is recorded before the failure check, so a failing call still shows what it was
    // asked; depth 0 maps to (-inf, -inf).
    lastDepth = depth;
    if (failing("MapDepthPointToColorSpace")) return fail["MapDepthPointToColorSpace"];
    *p = depth == 0 ? ColorSpacePoint{-kInf, -kInf} : to_color(from_depth(d, depth));
    return S_OK;
  }
  // The whole-frame mappings are not provided by this fake.
  HRESULT STDMETHODCALLTYPE MapDepthFrameToColorSpace(UINT, const UINT16*, UINT, ColorSpacePoint*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE MapDepthFrameToCameraSpace(UINT, const UINT16*, UINT, CameraSpacePoint*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE MapColorFrameToDepthSpace(UINT, const UINT16*, UINT, DepthSpacePoint*) override {
    return E_NOTIMPL;
  }

  UINT16 lastDepth = 0;

 private:
  static constexpr float kInf = std::numeric_limits<float>::infinity();
  ~PinholeMapper() = default;
  bool failing(const std::string& name) const { return fail.count(name) != 0; }

  ICoordinateMapper* real_;
  ULONG refs_ = 1;
};

}  // namespace fakes
