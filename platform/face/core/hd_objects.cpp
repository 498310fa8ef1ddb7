// The high-definition face source, its reader and frames, and the model
// builder with its face data. A builder counts the frames of a visible face
// its source delivers; once it has enough, its face data produce the
// person's own model.
#include <cmath>
#include <new>

#include "face_objects.h"
#include "face_reader.h"
#include "face_traits.h"
#include "face_view.h"
#include "model_internal.h"
#include "runtime.h"

namespace tzface {

namespace {

// Returned by a second BeginFaceDataCollection on the same builder.
constexpr HRESULT kHrIllegalMethodCall = static_cast<HRESULT>(0x8000000E);
// Collection completes only after this many frames with |yaw| at most kFrontalYaw degrees, besides
// the total of kCollectionFrames visible frames.
constexpr uint32_t kFrontalFrames = 10;
constexpr float kFrontalYaw = 10.0f;

// Holds only the tracking id. Each ProduceFaceModel builds a fresh model from traits_of(id), so
// every model from one id has the same scale, shape units and colours, and matches the face whose
// points view_face places.
class FaceModelDataObject : public ComObject<IFaceModelData> {
 public:
  explicit FaceModelDataObject(uint64_t id) : ComObject("IFaceModelData"), id_(id) {}

  HRESULT STDMETHODCALLTYPE ProduceFaceModel(IFaceModel** model) override {
    return hand_out(this, "IFaceModelData::ProduceFaceModel", model, [this] {
      const Traits t = traits_of(id_);
      return make_model(t.scale, t.shapeunits, t.hair, t.skin);
    });
  }

 private:
  uint64_t id_;
};

class HdSourceObject;

// Holds a reference on its source. The source keeps only a plain pointer back to its newest
// builder and feeds it frames through note_frame, which is how a builder sees frames at all.
class ModelBuilderObject : public ComObject<IFaceModelBuilder> {
 public:
  ModelBuilderObject(HdSourceObject* source, uint64_t id);

  HRESULT STDMETHODCALLTYPE BeginFaceDataCollection() override {
    Gate gate = enter(this, "IFaceModelBuilder::BeginFaceDataCollection");
    if (!gate.proceed()) return gate.result();
    // Counts are not reset by this refusal. A builder collects once.
    if (collecting_) return kHrIllegalMethodCall;
    collecting_ = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CollectionStatus(FaceModelBuilderCollectionStatus* status) override {
    return answer(this, "IFaceModelBuilder::get_CollectionStatus", status, [this] { return collection(); });
  }
  HRESULT STDMETHODCALLTYPE get_CaptureStatus(FaceModelBuilderCaptureStatus* status) override {
    return answer(this, "IFaceModelBuilder::get_CaptureStatus", status, [this] { return capture_; });
  }
  HRESULT STDMETHODCALLTYPE GetFaceData(IFaceModelData** data) override {
    Gate gate = enter(this, "IFaceModelBuilder::GetFaceData");
    // The out pointer is cleared before the gate is checked, so every failure path leaves it null.
    if (data) *data = nullptr;
    if (!gate.proceed()) return gate.result();
    if (!data) return E_POINTER;
    // E_PENDING until collection() reports Complete.
    if (collection() != FaceModelBuilderCollectionStatus_Complete) return E_PENDING;
    *data = new (std::nothrow) FaceModelDataObject(id_);
    return *data ? S_OK : E_OUTOFMEMORY;
  }

  // A frame of the builder's source: counted while collecting.
  void note_frame(bool visible, float yaw) {
    // Frames before BeginFaceDataCollection are ignored entirely.
    if (!collecting_) return;
    // A lost face changes only the capture status. Frames already counted are kept.
    if (!visible) {
      capture_ = FaceModelBuilderCaptureStatus_LostFaceTrack;
      return;
    }
    capture_ = FaceModelBuilderCaptureStatus_GoodFrameCapture;
    ++frames_;
    if (std::fabs(yaw) <= kFrontalYaw) ++frontal_;
  }

 protected:
  void on_final_release() override;

 private:
  // With 12 visible frames of which 4 are frontal, this gives MoreFramesNeeded |
  // FrontViewFramesNeeded. Once frontal_ reaches 10 but frames_ is still short, only
  // MoreFramesNeeded remains. Complete also requires collecting_.
  FaceModelBuilderCollectionStatus collection() const {
    if (collecting_ && frames_ >= tzsim::face::kCollectionFrames && frontal_ >= kFrontalFrames)
      return FaceModelBuilderCollectionStatus_Complete;
    FaceModelBuilderCollectionStatus s = FaceModelBuilderCollectionStatus_MoreFramesNeeded;
    if (frontal_ < kFrontalFrames) s |= FaceModelBuilderCollectionStatus_FrontViewFramesNeeded;
    return s;
  }

  HdSourceObject* source_;
  // Copied when the builder is opened, so a later put_TrackingId on the source does not change
  // which person's model the face data produce.
  uint64_t id_;
  bool collecting_ = false;
  uint32_t frames_ = 0;
  uint32_t frontal_ = 0;
  FaceModelBuilderCaptureStatus capture_ = FaceModelBuilderCaptureStatus_OtherViewsNeeded;
};

class HdFrameObject : public FaceFrameBase<IHighDefinitionFaceFrame> {
 public:
  HdFrameObject(uint64_t id, bool valid, const FaceView& view)
      : FaceFrameBase("IHighDefinitionFaceFrame", id, valid, view) {}

  HRESULT STDMETHODCALLTYPE GetAndRefreshFaceAlignmentResult(IFaceAlignment* alignment) override {
    Gate gate = enter(this, "IHighDefinitionFaceFrame::GetAndRefreshFaceAlignmentResult");
    if (!gate.proceed()) return gate.result();
    if (!alignment) return E_POINTER;
    // An alignment not made by this runtime has no state and is rejected.
    AlignmentState* state = alignment_state(alignment);
    if (!state) return E_INVALIDARG;
    // A frame without a face leaves the alignment as it was.
    if (!view_.visible) return S_OK;
    // Pivot, orientation and every animation unit are replaced together from one frame's view.
    state->pivot = view_.pivot;
    state->orientation = view_.rotation;
    for (uint32_t k = 0; k < FaceShapeAnimations_Count; ++k) state->animunits[k] = view_.animunits[k];
    return S_OK;
  }
};

class HdReaderObject : public FaceReaderBase<IHighDefinitionFaceFrameReader> {
 public:
  explicit HdReaderObject(HdSourceObject* source);

  HRESULT STDMETHODCALLTYPE AcquireLatestFrame(IHighDefinitionFaceFrame** frame) override;

 protected:
  void on_final_release() override;

 private:
  HdSourceObject* source_;
};

// Holds a reference on the sensor from construction until final release.
class HdSourceObject : public ComObject<IHighDefinitionFaceFrameSource> {
 public:
  explicit HdSourceObject(IKinectSensor* sensor) : ComObject("IHighDefinitionFaceFrameSource"), sensor_(sensor) {
    sensor_->AddRef();
  }

  HRESULT STDMETHODCALLTYPE OpenReader(IHighDefinitionFaceFrameReader** reader) override {
    return hand_out(this, "IHighDefinitionFaceFrameSource::OpenReader", reader,
                    [this]() -> IHighDefinitionFaceFrameReader* { return new (std::nothrow) HdReaderObject(this); });
  }
  HRESULT STDMETHODCALLTYPE get_TrackingId(UINT64* id) override {
    return answer(this, "IHighDefinitionFaceFrameSource::get_TrackingId", id, [this] { return UINT64(id_); });
  }
  HRESULT STDMETHODCALLTYPE put_TrackingId(UINT64 id) override {
    Gate gate = enter(this, "IHighDefinitionFaceFrameSource::put_TrackingId");
    if (!gate.proceed()) return gate.result();
    id_ = id;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_FaceModel(IFaceModel* model) override {
    Gate gate = enter(this, "IHighDefinitionFaceFrameSource::put_FaceModel");
    if (!gate.proceed()) return gate.result();
    if (!model) return E_POINTER;
    // The new model is AddRef'd before the old one is released. Putting the same model again
    // therefore never drops it to zero.
    model->AddRef();
    if (model_) model_->Release();
    model_ = model;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OpenModelBuilder(FaceModelBuilderAttributes attributes,
                                             IFaceModelBuilder** builder) override {
    Gate gate = enter(this, "IHighDefinitionFaceFrameSource::OpenModelBuilder");
    if (builder) *builder = nullptr;
    if (!gate.proceed()) return gate.result();
    if (!builder) return E_POINTER;
    // Attribute values above 3 are rejected before anything is made.
    if (attributes > 3) return E_INVALIDARG;
    auto* made = new (std::nothrow) ModelBuilderObject(this, id_);
    if (!made) return E_OUTOFMEMORY;
    // Replaces any earlier builder without a reference. The earlier builder stays usable but
    // receives no more frames.
    builder_ = made;
    *builder = made;
    return S_OK;
  }

  uint64_t id() const { return id_; }
  void note_frame(bool visible, float yaw) {
    if (builder_) builder_->note_frame(visible, yaw);
  }
  void forget_builder(ModelBuilderObject* builder) {
    // Only clears when the departing builder is the current one, so releasing an older builder
    // does not disconnect a newer one.
    if (builder_ == builder) builder_ = nullptr;
  }

 protected:
  void on_final_release() override {
    if (model_) model_->Release();
    sensor_->Release();
  }

 private:
  IKinectSensor* sensor_;
  uint64_t id_ = 0;
  IFaceModel* model_ = nullptr;
  ModelBuilderObject* builder_ = nullptr;  // the newest builder, no reference
};

ModelBuilderObject::ModelBuilderObject(HdSourceObject* source, uint64_t id)
    : ComObject("IFaceModelBuilder"), source_(source), id_(id) {
  // Keeps the source alive, so the forget_builder call in final release always has a live target.
  source_->AddRef();
}

void ModelBuilderObject::on_final_release() {
  source_->forget_builder(this);
  source_->Release();
}

HdReaderObject::HdReaderObject(HdSourceObject* source)
    : FaceReaderBase("IHighDefinitionFaceFrameReader"), source_(source) {
  source_->AddRef();
}

// Drops the reference taken in the constructor.
void HdReaderObject::on_final_release() { source_->Release(); }

HRESULT HdReaderObject::AcquireLatestFrame(IHighDefinitionFaceFrame** frame) {
  Gate gate = enter(this, "IHighDefinitionFaceFrameReader::AcquireLatestFrame");
  if (frame) *frame = nullptr;
  if (!gate.proceed()) return gate.result();
  if (!frame) return E_POINTER;
  // Read on each call, so a put_TrackingId takes effect from the next frame.
  const uint64_t id = source_->id();
  Sighting s;
  FaceView view;
  if (!next_frame(id, s, view)) return E_PENDING;
  // The builder is fed before the frame is allocated, so a frame counts toward collection even
  // when allocation then fails. The yaw comes from the scene even for an invisible face, but
  // note_frame ignores it then.
  source_->note_frame(view.visible, s.truth.yaw);
  *frame = new (std::nothrow) HdFrameObject(id, s.tracked, view);
  return *frame ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

IHighDefinitionFaceFrameSource* make_hd_source(IKinectSensor* sensor) {
  return new (std::nothrow) HdSourceObject(sensor);
}

}  // namespace tzface
