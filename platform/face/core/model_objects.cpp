// The face alignment and the face model: a model is a scale, 94 shape
// units and two colour words over the one mesh; its vertices are posed by an
// alignment's pivot, orientation and animation units.
#include <cmath>
#include <cstring>
#include <new>

#include "face_mesh.h"
#include "face_objects.h"
#include "face_view.h"
#include "model_internal.h"
#include "runtime.h"

namespace tzface {

namespace {

// A null shapeunits leaves all shape units zero.
class FaceModelObject : public ComObject<IFaceModel> {
 public:
  FaceModelObject(float scale, const float* shapeunits, uint32_t hair, uint32_t skin)
      : ComObject("IFaceModel"), scale_(scale), hair_(hair), skin_(skin) {
    if (shapeunits) std::memcpy(shapeunits_, shapeunits, sizeof shapeunits_);
  }

  HRESULT STDMETHODCALLTYPE get_Scale(float* scale) override {
    return answer(this, "IFaceModel::get_Scale", scale, [this] { return scale_; });
  }
  HRESULT STDMETHODCALLTYPE GetFaceShapeDeformations(UINT capacity, float* units) override {
    Gate gate = enter(this, "IFaceModel::GetFaceShapeDeformations");
    // The output is zeroed before the gate is checked, so a failed call still leaves zeros. It is
    // zeroed only when capacity covers the whole array.
    if (units && capacity >= FaceShapeDeformations_Count) std::memset(units, 0, sizeof shapeunits_);
    if (!gate.proceed()) return gate.result();
    if (!units) return E_POINTER;
    if (capacity < FaceShapeDeformations_Count) return E_INVALIDARG;
    std::memcpy(units, shapeunits_, sizeof shapeunits_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HairColor(UINT32* colour) override {
    return answer(this, "IFaceModel::get_HairColor", colour, [this] { return hair_; });
  }
  HRESULT STDMETHODCALLTYPE get_SkinColor(UINT32* colour) override {
    return answer(this, "IFaceModel::get_SkinColor", colour, [this] { return skin_; });
  }
  // Each vertex is shaped, moved so the pivot offset sits at the origin, turned by the normalised
  // orientation, then placed at the alignment's pivot. With an identity orientation and the pivot
  // at (0, 0, 2), a vertex lying exactly at kPivotOffset lands at (0, 0, 2).
  HRESULT STDMETHODCALLTYPE CalculateVerticesForAlignment(IFaceAlignment* faceAlignment, UINT capacity,
                                                          CameraSpacePoint* vertices) override {
    Gate gate = enter(this, "IFaceModel::CalculateVerticesForAlignment");
    // Zeroing happens only when the buffer holds all kVertexCount vertices, so a short buffer is
    // never written.
    if (vertices && capacity >= tzsim::face::kVertexCount)
      std::memset(vertices, 0, sizeof(CameraSpacePoint) * tzsim::face::kVertexCount);
    if (!gate.proceed()) return gate.result();
    if (!vertices || !faceAlignment) return E_POINTER;
    const AlignmentState* pose = alignment_state(faceAlignment);
    if (!pose || capacity < tzsim::face::kVertexCount) return E_INVALIDARG;
    Vector4 q = pose->orientation;
    // Stored orientations are not normalised on put. For example, (0, 0, 0, 2) becomes (0, 0, 0,
    // 1) here, so a scaled quaternion still gives a pure rotation.
    const float norm = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // An orientation of all zeros means no rotation: the model's own frame.
    if (norm == 0.0f || !std::isfinite(norm)) q = Vector4{0, 0, 0, 1};
    else q = Vector4{q.x / norm, q.y / norm, q.z / norm, q.w / norm};
    for (uint32_t k = 0; k < tzsim::face::kVertexCount; ++k) {
      CameraSpacePoint v = shaped_vertex(k, scale_, shapeunits_, pose->animunits);
      v = CameraSpacePoint{v.X - kPivotOffset.X, v.Y - kPivotOffset.Y, v.Z - kPivotOffset.Z};
      v = rotate(q, v);
      vertices[k] = CameraSpacePoint{pose->pivot.X + v.X, pose->pivot.Y + v.Y, pose->pivot.Z + v.Z};
    }
    return S_OK;
  }

 private:
  float scale_;
  float shapeunits_[FaceShapeDeformations_Count] = {};
  uint32_t hair_;
  uint32_t skin_;
};

// The state is public so alignment_state can hand it to frames, which overwrite it in
// GetAndRefreshFaceAlignmentResult.
class FaceAlignmentObject : public ComObject<IFaceAlignment> {
 public:
  FaceAlignmentObject() : ComObject("IFaceAlignment") {}

  HRESULT STDMETHODCALLTYPE get_HeadPivotPoint(CameraSpacePoint* pivot) override {
    return answer(this, "IFaceAlignment::get_HeadPivotPoint", pivot, [this] { return state.pivot; });
  }
  HRESULT STDMETHODCALLTYPE get_FaceOrientation(Vector4* orientation) override {
    return answer(this, "IFaceAlignment::get_FaceOrientation", orientation, [this] { return state.orientation; });
  }
  HRESULT STDMETHODCALLTYPE GetAnimationUnits(UINT capacity, float* units) override {
    Gate gate = enter(this, "IFaceAlignment::GetAnimationUnits");
    // Zeroed before the gate is checked, so a failed call leaves zeros when capacity suffices.
    if (units && capacity >= FaceShapeAnimations_Count) std::memset(units, 0, sizeof state.animunits);
    if (!gate.proceed()) return gate.result();
    if (!units) return E_POINTER;
    if (capacity < FaceShapeAnimations_Count) return E_INVALIDARG;
    std::memcpy(units, state.animunits, sizeof state.animunits);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_HeadPivotPoint(CameraSpacePoint pivot) override {
    Gate gate = enter(this, "IFaceAlignment::put_HeadPivotPoint");
    if (!gate.proceed()) return gate.result();
    state.pivot = pivot;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_FaceOrientation(Vector4 orientation) override {
    Gate gate = enter(this, "IFaceAlignment::put_FaceOrientation");
    if (!gate.proceed()) return gate.result();
    // Kept as given. CalculateVerticesForAlignment normalises it when it is used.
    state.orientation = orientation;
    return S_OK;
  }

  AlignmentState state;
};

}  // namespace

const CameraSpacePoint kPivotOffset = {0.0f, -0.03f, 0.05f};

AlignmentState* alignment_state(IFaceAlignment* alignment) {
  // Frames and models use the null result to answer E_INVALIDARG for alignments made elsewhere.
  auto* ours = dynamic_cast<FaceAlignmentObject*>(alignment);
  return ours ? &ours->state : nullptr;
}

IFaceAlignment* make_alignment() { return new (std::nothrow) FaceAlignmentObject(); }

IFaceModel* make_model(float scale, const float* shapeunits, uint32_t haircolor, uint32_t skincolor) {
  return new (std::nothrow) FaceModelObject(scale, shapeunits, haircolor, skincolor);
}

}  // namespace tzface
