// The basic face source, its reader, frames and results.
#include <cstring>
#include <new>

#include "face_objects.h"
#include "face_reader.h"
#include "face_view.h"
#include "runtime.h"

namespace tzface {

namespace {

// Wraps a copy of one frame's view together with the features the source asked for; each getter
// hands out a view field only when its feature flag is set, and otherwise a zeroed value, so an
// unasked feature reads as all zeros instead of as stale data.
class FaceResultObject : public ComObject<IFaceFrameResult> {
 public:
  FaceResultObject(const FaceView& view, DWORD features) : ComObject("IFaceFrameResult"), view_(view), features_(features) {}

  HRESULT STDMETHODCALLTYPE get_FaceBoundingBoxInColorSpace(RectI* faceBox) override {
    // A bounding box that was not asked for comes back as an all-zero RectI.
    return answer(this, "IFaceFrameResult::get_FaceBoundingBoxInColorSpace", faceBox,
                  [this] { return wants(FaceFrameFeatures_BoundingBoxInColorSpace) ? view_.colorbox : RectI{}; });
  }
  HRESULT STDMETHODCALLTYPE get_FaceBoundingBoxInInfraredSpace(RectI* faceBox) override {
    return answer(this, "IFaceFrameResult::get_FaceBoundingBoxInInfraredSpace", faceBox,
                  [this] { return wants(FaceFrameFeatures_BoundingBoxInInfraredSpace) ? view_.irbox : RectI{}; });
  }
  HRESULT STDMETHODCALLTYPE get_FaceRotationQuaternion(Vector4* rotation) override {
    return answer(this, "IFaceFrameResult::get_FaceRotationQuaternion", rotation,
                  [this] { return wants(FaceFrameFeatures_RotationOrientation) ? view_.rotation : Vector4{}; });
  }
  HRESULT STDMETHODCALLTYPE GetFaceProperties(UINT capacity, DetectionResult* properties) override {
    // For example, property 0 is reported only when bit 0x20 is set and property 2 only when bit
    // 0x80 is set; every other property reads DetectionResult_Unknown.
    return fill(this, "IFaceFrameResult::GetFaceProperties", capacity, properties, FaceProperty_Count, [&] {
      // Each property reports only when its flag (32 << property) was asked for.
      for (UINT k = 0; k < FaceProperty_Count; ++k)
        properties[k] = (features_ & (32u << k)) ? view_.properties[k] : DetectionResult_Unknown;
    });
  }
  HRESULT STDMETHODCALLTYPE GetFacePointsInColorSpace(UINT capacity, PointF* points) override {
    return fill(this, "IFaceFrameResult::GetFacePointsInColorSpace", capacity, points, FacePointType_Count, [&] {
      // Copies all of view_.colorpoints, which fits because fill has already refused any capacity
      // below FacePointType_Count; when the feature was not asked for, the points stay as fill's
      // memset left them, all zeros.
      if (wants(FaceFrameFeatures_PointsInColorSpace)) std::memcpy(points, view_.colorpoints, sizeof view_.colorpoints);
    });
  }
  HRESULT STDMETHODCALLTYPE GetFacePointsInInfraredSpace(UINT capacity, PointF* points) override {
    return fill(this, "IFaceFrameResult::GetFacePointsInInfraredSpace", capacity, points, FacePointType_Count, [&] {
      if (wants(FaceFrameFeatures_PointsInInfraredSpace)) std::memcpy(points, view_.irpoints, sizeof view_.irpoints);
    });
  }

 private:
  bool wants(DWORD flag) const { return (features_ & flag) != 0; }

  // An array answer: cleared first; too small a capacity is refused.
  template <class T, class Fill>
  static HRESULT fill(const LedgerEntry* self, const char* call, UINT capacity, T* out, UINT count, Fill work) {
    // The buffer is cleared before the gate is checked, so even a refused call leaves zeros behind
    // whenever the pointer is non-null and large enough. Only `count` entries are cleared and
    // written, even when `capacity` is larger. A gate refusal is returned ahead of E_POINTER and
    // E_INVALIDARG.
    Gate gate = enter(self, call);
    if (out && capacity >= count) std::memset(out, 0, sizeof(T) * count);
    if (!gate.proceed()) return gate.result();
    if (!out) return E_POINTER;
    if (capacity < count) return E_INVALIDARG;
    work();
    return S_OK;
  }

  FaceView view_;
  DWORD features_;
};

class FaceFrameObject : public FaceFrameBase<IFaceFrame> {
 public:
  FaceFrameObject(uint64_t id, bool valid, const FaceView& view, DWORD features)
      : FaceFrameBase("IFaceFrame", id, valid, view), features_(features) {}

  HRESULT STDMETHODCALLTYPE get_FaceFrameResult(IFaceFrameResult** result) override {
    Gate gate = enter(this, "IFaceFrame::get_FaceFrameResult");
    // Nulled before the gate, so the caller never sees a leftover pointer, whatever the call
    // returns.
    if (result) *result = nullptr;
    if (!gate.proceed()) return gate.result();
    if (!result) return E_POINTER;
    // A face that is not visible gives S_OK with a null result, not an error.
    if (!view_.visible) return S_OK;
    *result = new (std::nothrow) FaceResultObject(view_, features_);
    return *result ? S_OK : E_OUTOFMEMORY;
  }

 private:
  DWORD features_;
};

class FaceSourceObject;

// Holds a reference on its source from construction until its final release, so the source
// outlives every reader opened on it.
class FaceReaderObject : public FaceReaderBase<IFaceFrameReader> {
 public:
  explicit FaceReaderObject(FaceSourceObject* source);

  HRESULT STDMETHODCALLTYPE AcquireLatestFrame(IFaceFrame** frame) override;

 protected:
  void on_final_release() override;

 private:
  FaceSourceObject* source_;
};

class FaceSourceObject : public ComObject<IFaceFrameSource> {
 public:
  // `sensor` must not be null, because it is AddRef'd here; that reference is dropped in
  // on_final_release.
  FaceSourceObject(IKinectSensor* sensor, uint64_t id, DWORD features)
      : ComObject("IFaceFrameSource"), sensor_(sensor), id_(id), features_(features) {
    sensor_->AddRef();
  }

  HRESULT STDMETHODCALLTYPE OpenReader(IFaceFrameReader** reader) override {
    return hand_out(this, "IFaceFrameSource::OpenReader", reader,
                    [this]() -> IFaceFrameReader* { return new (std::nothrow) FaceReaderObject(this); });
  }
  HRESULT STDMETHODCALLTYPE get_TrackingId(UINT64* id) override {
    return answer(this, "IFaceFrameSource::get_TrackingId", id, [this] { return UINT64(id_); });
  }
  HRESULT STDMETHODCALLTYPE put_TrackingId(UINT64 id) override {
    Gate gate = enter(this, "IFaceFrameSource::put_TrackingId");
    if (!gate.proceed()) return gate.result();
    // The new id takes effect at the next AcquireLatestFrame, because the reader reads id() on
    // every call.
    id_ = id;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_FaceFrameFeatures(FaceFrameFeatures* features) override {
    return answer(this, "IFaceFrameSource::get_FaceFrameFeatures", features, [this] { return features_; });
  }

  uint64_t id() const { return id_; }
  DWORD features() const { return features_; }

 protected:
  void on_final_release() override { sensor_->Release(); }

 private:
  IKinectSensor* sensor_;
  uint64_t id_;
  DWORD features_;
};

FaceReaderObject::FaceReaderObject(FaceSourceObject* source) : FaceReaderBase("IFaceFrameReader"), source_(source) {
  source_->AddRef();
}

void FaceReaderObject::on_final_release() { source_->Release(); }

HRESULT FaceReaderObject::AcquireLatestFrame(IFaceFrame** frame) {
  Gate gate = enter(this, "IFaceFrameReader::AcquireLatestFrame");
  if (frame) *frame = nullptr;
  if (!gate.proceed()) return gate.result();
  if (!frame) return E_POINTER;
  const uint64_t id = source_->id();
  Sighting s;
  FaceView view;
  // E_PENDING means no new frame is ready yet; *frame stays null.
  if (!next_frame(id, s, view)) return E_PENDING;
  *frame = new (std::nothrow) FaceFrameObject(id, s.tracked, view, source_->features());
  return *frame ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

IFaceFrameSource* make_face_source(IKinectSensor* sensor, uint64_t id, DWORD features) {
  // Returns null when out of memory.
  return new (std::nothrow) FaceSourceObject(sensor, id, features);
}

// Produces at most one frame per thirtieth of a second. It returns false until the frame index
// passes the last one handed out.
bool FrameClock::next(uint64_t& frame_time_ms) {
  const int64_t index = static_cast<int64_t>(machine_now_ms() * 30 / 1000);
  if (index <= last_) return false;
  last_ = index;
  // The time of the body frame of the same index.
  frame_time_ms = (static_cast<uint64_t>(index) * 1000 + 29) / 30;
  return true;
}

Sighting sight(uint64_t id, uint64_t time_ms) {
  Sighting s;
  // find_tracked fills s.truth and reports whether the id was tracked at that time.
  s.tracked = find_tracked(id, time_ms, s.truth);
  return s;
}

}  // namespace tzface
