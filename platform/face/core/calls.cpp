// The face runtime's call names, its ledger and fault table, and their
// control surface.
#include <string>
#include <vector>

#include "runtime.h"
#include "tzcom/control_surface.h"
#include "tzsim/face.h"

namespace tzface {

namespace {

// Each call name the runtime knows, spelt exactly as the objects pass it to enter, answer and
// fill, for example "IFaceFrameResult::GetFaceProperties". The list is built on the first call and
// never freed, so it outlives static destruction.
const std::vector<std::string>& known_calls() {
  static const std::vector<std::string>* names = new std::vector<std::string>{
      "CreateFaceFrameSource",
      "CreateHighDefinitionFaceFrameSource",
      "CreateFaceAlignment",
      "CreateFaceModel",
      "GetFaceModelVertexCount",
      "GetFaceModelTriangleCount",
      "GetFaceModelTriangles",
      "IFaceFrameSource::OpenReader",
      "IFaceFrameSource::get_TrackingId",
      "IFaceFrameSource::put_TrackingId",
      "IFaceFrameSource::get_FaceFrameFeatures",
      "IFaceFrameReader::AcquireLatestFrame",
      "IFaceFrameReader::get_IsPaused",
      "IFaceFrameReader::put_IsPaused",
      "IFaceFrame::get_IsTrackingIdValid",
      "IFaceFrame::get_TrackingId",
      "IFaceFrame::get_FaceFrameResult",
      "IFaceFrameResult::get_FaceBoundingBoxInColorSpace",
      "IFaceFrameResult::get_FaceBoundingBoxInInfraredSpace",
      "IFaceFrameResult::get_FaceRotationQuaternion",
      "IFaceFrameResult::GetFaceProperties",
      "IFaceFrameResult::GetFacePointsInColorSpace",
      "IFaceFrameResult::GetFacePointsInInfraredSpace",
      "IHighDefinitionFaceFrameSource::OpenReader",
      "IHighDefinitionFaceFrameSource::get_TrackingId",
      "IHighDefinitionFaceFrameSource::put_TrackingId",
      "IHighDefinitionFaceFrameSource::put_FaceModel",
      "IHighDefinitionFaceFrameSource::OpenModelBuilder",
      "IHighDefinitionFaceFrameReader::AcquireLatestFrame",
      "IHighDefinitionFaceFrameReader::get_IsPaused",
      "IHighDefinitionFaceFrameReader::put_IsPaused",
      "IHighDefinitionFaceFrame::get_IsTrackingIdValid",
      "IHighDefinitionFaceFrame::get_TrackingId",
      "IHighDefinitionFaceFrame::GetAndRefreshFaceAlignmentResult",
      "IFaceModelBuilder::BeginFaceDataCollection",
      "IFaceModelBuilder::get_CollectionStatus",
      "IFaceModelBuilder::get_CaptureStatus",
      "IFaceModelBuilder::GetFaceData",
      "IFaceModelData::ProduceFaceModel",
      "IFaceModel::get_Scale",
      "IFaceModel::GetFaceShapeDeformations",
      "IFaceModel::get_HairColor",
      "IFaceModel::get_SkinColor",
      "IFaceModel::CalculateVerticesForAlignment",
      "IFaceAlignment::get_HeadPivotPoint",
      "IFaceAlignment::get_FaceOrientation",
      "IFaceAlignment::GetAnimationUnits",
      "IFaceAlignment::put_HeadPivotPoint",
      "IFaceAlignment::put_FaceOrientation",
  };
  return *names;
}

}  // namespace

tzcom::Runtime& runtime() {
  // The one runtime for this library, made on first use and never destroyed, so calls made during
  // process exit still find it. It receives the function known_calls rather than the list itself.
  static tzcom::Runtime* r = new tzcom::Runtime("face runtime", known_calls);
  return *r;
}

}  // namespace tzface

namespace tzsim {
namespace face {

using tzface::runtime;

// Both setters forward to the runtime by call name and return what it returns; set_fault passes
// the HRESULT through unchanged.
bool set_fault(const std::string& call, int32_t hr, int count) { return runtime().set_fault(call, hr, count); }
bool set_null(const std::string& call, int count) { return runtime().set_null(call, count); }
// The control surface and ledger records are both generated over the same runtime() as the
// setters, so every one of them acts on the one shared runtime.
TZCOM_CONTROL_SURFACE(runtime)
TZCOM_LEDGER_RECORDS(runtime)

}  // namespace face
}  // namespace tzsim
