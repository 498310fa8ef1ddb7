// One poll of the face worker: refresh the worker's own bodies, read the
// newest basic and high-definition face frames of every slot into its
// records, and bind or unbind each slot's sources as bodies come and go.
// Runtime calls are made without the lock; the records are written in short
// locked sections so that a reader sees one poll's fields together.
#include <cstring>

#include "common/held.h"
#include "common/host_mutex_lock.h"
#include "tracking/holt_array_filter.h"
#include "tracking/kinect2_face_tracking.h"

namespace {

template <class T>
void release_poll(T*& object) {
  if (!object) return;
  object->Release();
  object = nullptr;
}

bool all_zero(const void* bytes, size_t size) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  for (size_t k = 0; k < size; ++k)
    if (p[k]) return false;
  return true;
}

// The face values of one basic frame, gathered before the record is written.
struct BasicFace {
  uint64_t trackingid = 0;
  RectI colorbox{};
  RectI irbox{};
  Vector4 rotation{};
  CameraSpacePoint headposition{};
  PointF colorpoints[kFacePointCount]{};
  PointF irpoints[kFacePointCount]{};
  DetectionResult properties[kFacePropertyCount]{};
};

bool read_result(IFaceFrameResult* result, uint32_t features, BasicFace& face) {
  if (FAILED(result->get_FaceBoundingBoxInColorSpace(&face.colorbox))) return false;
  if (FAILED(result->get_FaceBoundingBoxInInfraredSpace(&face.irbox))) return false;
  if (FAILED(result->get_FaceRotationQuaternion(&face.rotation))) return false;
  if (all_zero(&face.colorbox, sizeof face.colorbox) || all_zero(&face.irbox, sizeof face.irbox)) return false;
  if ((features & kFaceFeatureProperties) && FAILED(result->GetFaceProperties(kFacePropertyCount, face.properties)))
    return false;
  if (features & kFaceFeatureColorPoints) {
    if (FAILED(result->GetFacePointsInColorSpace(kFacePointCount, face.colorpoints))) return false;
    if (all_zero(face.colorpoints, sizeof face.colorpoints)) return false;
  }
  if (features & kFaceFeatureIrPoints) {
    if (FAILED(result->GetFacePointsInInfraredSpace(kFacePointCount, face.irpoints))) return false;
    if (all_zero(face.irpoints, sizeof face.irpoints)) return false;
  }
  return true;
}

bool head_position(IBody* body, CameraSpacePoint& position) {
  if (!body) return false;
  BOOLEAN tracked = FALSE;
  if (FAILED(body->get_IsTracked(&tracked)) || !tracked) return false;
  Joint joints[JointType_Count];
  if (FAILED(body->GetJoints(JointType_Count, joints))) return false;
  position = joints[JointType_Head].Position;
  return true;
}

// The body of a slot as the binding steps see it: false when its state
// could not be read (the step ends).
bool body_state(IBody* body, bool& tracked, uint64_t& id) {
  BOOLEAN isTracked = FALSE;
  if (FAILED(body->get_IsTracked(&isTracked))) return false;
  tracked = isTracked != FALSE;
  id = 0;
  if (tracked) {
    UINT64 trackingId = 0;
    if (FAILED(body->get_TrackingId(&trackingId)) || trackingId == 0) return false;
    id = trackingId;
  }
  return true;
}

}  // namespace

HRESULT Kinect2FaceTracking::ProcessFrames() {
  bool bodiesfresh = false;
  if (bodyreader) {
    IBodyFrame* frame = nullptr;
    if (SUCCEEDED(bodyreader->AcquireLatestFrame(&frame)) && frame) {
      bodiesfresh = SUCCEEDED(frame->GetAndRefreshBodyData(static_cast<UINT>(bodycount), bodies));
      frame->Release();
    }
  }
  if (bodycount < 1) return S_OK;
  const bool hd = (features & kFaceFeaturesHd) != 0;
  for (int32_t i = 0; i < bodycount; ++i) {
    ProcessBasic(i, bodiesfresh);
    if (hd) ProcessHd(i, bodiesfresh);
  }
  return S_OK;
}

void Kinect2FaceTracking::ProcessBasic(int32_t i, bool bodiesfresh) {
  bool facevalid = false;
  if (basicrecords[i].bound) {
    IFaceFrame* frame = nullptr;
    if (SUCCEEDED(facereaders[i]->AcquireLatestFrame(&frame)) && frame) {
      BasicFace face;
      BOOLEAN valid = FALSE;
      IFaceFrameResult* result = nullptr;
      bool found = SUCCEEDED(frame->get_IsTrackingIdValid(&valid)) && valid;
      facevalid = found;
      UINT64 id = 0;
      found = found && SUCCEEDED(frame->get_TrackingId(&id)) && id != 0;
      found = found && SUCCEEDED(frame->get_FaceFrameResult(&result)) && result;
      face.trackingid = id;
      found = found && read_result(result, features, face);
      found = found && head_position(bodies[i], face.headposition);
      {
        HostMutexLock lock(mutex);
        FaceBasicRecord& r = basicrecords[i];
        if (!found) {
          r.trackingid = 0;
        } else {
          r.trackingid = face.trackingid;
          r.colorbox = face.colorbox;
          r.irbox = face.irbox;
          r.rotation = face.rotation;
          r.headposition = face.headposition;
          if (features & kFaceFeatureColorPoints) std::memcpy(r.colorpoints, face.colorpoints, sizeof r.colorpoints);
          if (features & kFaceFeatureIrPoints) std::memcpy(r.irpoints, face.irpoints, sizeof r.irpoints);
          if (features & kFaceFeatureProperties) std::memcpy(r.properties, face.properties, sizeof r.properties);
        }
      }
      release_poll(result);
      frame->Release();
    }
  }
  BindBasic(i, bodiesfresh, facevalid);
}

void Kinect2FaceTracking::BindBasic(int32_t i, bool bodiesfresh, bool facevalid) {
  if (!bodiesfresh || !bodies[i]) return;
  const bool bound = basicrecords[i].bound != 0;
  bool tracked = false;
  uint64_t id = 0;
  if (!body_state(bodies[i], tracked, id)) return;
  if (!tracked) {
    if (bound && !facevalid) UnbindBasic(i);
    return;
  }
  if (bound) {
    if (id == basicboundids[i]) return;
    // Another person in the slot: let the old one go first.
    UnbindBasic(i);
  }
  basicboundids[i] = id;
  facereaders[i]->put_IsPaused(FALSE);
  facesources[i]->put_TrackingId(id);
  // `bang` copies whole records under the lock, this flag with them.
  HostMutexLock lock(mutex);
  basicrecords[i].bound = 1;
}

void Kinect2FaceTracking::UnbindBasic(int32_t i) {
  facesources[i]->put_TrackingId(0);
  facereaders[i]->put_IsPaused(TRUE);
  basicboundids[i] = 0;
  HostMutexLock lock(mutex);
  clear_face_basic_record(basicrecords[i]);
}

void Kinect2FaceTracking::ProcessHd(int32_t i, bool bodiesfresh) {
  bool hdvalid = false;
  if (hdrecords[i].bound) {
    IHighDefinitionFaceFrame* frame = nullptr;
    if (SUCCEEDED(hdreaders[i]->AcquireLatestFrame(&frame)) && frame) {
      BOOLEAN valid = FALSE;
      hdvalid = SUCCEEDED(frame->get_IsTrackingIdValid(&valid)) && valid;
      if (hdvalid) ReadHdFrame(i, frame);
      frame->Release();
    }
  }
  BindHd(i, bodiesfresh, hdvalid);
}

// One HD frame of a slot whose tracking id is valid: the face model (the
// slot's own, or one its builder has just produced), the pose and animation
// units, the HD points and the model's vertices, written to the slot's
// record. False when the frame ended before the record was written in full.
bool Kinect2FaceTracking::ReadHdFrame(int32_t i, IHighDefinitionFaceFrame* frame) {
  UINT64 id = 0;
  if (FAILED(frame->get_TrackingId(&id)) || id != basicrecords[i].trackingid) {
    HostMutexLock lock(mutex);
    hdrecords[i].trackingid = 0;
    return false;
  }
  IFaceAlignment* alignment = alignments[i];
  if (FAILED(frame->GetAndRefreshFaceAlignmentResult(alignment))) return false;

  // Model state.
  Held<IFaceModel> model;
  int32_t collection = 1;
  int32_t capture = 1;
  if (models[i]) {
    model.share(models[i]);
    collection = 0;
    capture = 0;
  } else if (modelbuilders[i]) {
    modelbuilders[i]->get_CaptureStatus(&capture);
    if (FAILED(modelbuilders[i]->get_CollectionStatus(&collection))) return false;
    if (collection == 0) {
      HRESULT produced = S_OK;
      {
        Held<IFaceModelData> data;
        if (FAILED(modelbuilders[i]->GetFaceData(data.out()))) return false;
        if (data) produced = data->ProduceFaceModel(model.out());
      }
      if (FAILED(produced)) return false;
      if (model) {
        model->AddRef();
        models[i] = model.get();
        const HRESULT put = hdsources[i]->put_FaceModel(model.get());
        release_poll(modelbuilders[i]);
        bool usable = SUCCEEDED(put);
        {
          HostMutexLock lock(mutex);
          FaceHdRecord& r = hdrecords[i];
          float scale = 0.0f;
          float units[kShapeUnitCount] = {};
          usable = usable && SUCCEEDED(model->get_Scale(&scale)) && scale != 0.0f;
          if (usable && (features & kFaceFeatureUnits))
            usable = SUCCEEDED(model->GetFaceShapeDeformations(kShapeUnitCount, units)) &&
                     !all_zero(units, sizeof units);
          if (usable) {
            r.scale = scale;
            basicrecords[i].scale = scale;
            if (features & kFaceFeatureUnits) std::memcpy(r.shapeunits, units, sizeof units);
            // A colour that cannot be read ends this frame; the model stays.
            if ((features & kFaceFeatureColors) &&
                (FAILED(model->get_HairColor(&r.haircolor)) || FAILED(model->get_SkinColor(&r.skincolor))))
              return false;
          }
        }
        if (!usable) {
          // A model without a scale or shape cannot be used: start over.
          DropModel(i);
          return false;
        }
      }
    }
  }

  // Pose and units.
  CameraSpacePoint pivot{};
  float units[kAnimationUnitCount] = {};
  Vector4 orientation{};
  const HRESULT pivotResult = alignment->get_HeadPivotPoint(&pivot);
  if (SUCCEEDED(pivotResult) && pivot.Z > 0.0f && pivot.X >= -8.0f && pivot.X <= 8.0f && pivot.Y >= -8.0f &&
      pivot.Y <= 8.0f && (features & kFaceFeatureUnits))
    alignment->GetAnimationUnits(kAnimationUnitCount, units);
  HRESULT step = alignment->get_FaceOrientation(&orientation);

  // Points and vertices, only with a model.
  uint8_t modelvalid = 0;
  ColorSpacePoint colorpoints[kHdFacePointCount] = {};
  DepthSpacePoint depthpoints[kHdFacePointCount] = {};
  if (model && SUCCEEDED(step)) {
    if (features & (kFaceFeatureHdColorPoints | kFaceFeatureHdDepthPoints)) {
      step = model->CalculateVerticesForAlignment(alignment, vertexcount, vertexscratch);
      for (uint32_t k = 0; SUCCEEDED(step) && k < kHdFacePointCount; ++k) {
        const CameraSpacePoint p = vertexscratch[kHdFacePointIndices[k]];
        step = mapper->MapCameraPointToColorSpace(p, &colorpoints[k]);
        if (SUCCEEDED(step)) step = mapper->MapCameraPointToDepthSpace(p, &depthpoints[k]);
      }
    }
    if (SUCCEEDED(step) && (features & kFaceFeatureModel)) {
      step = alignment->put_FaceOrientation(Vector4{0, 0, 0, 0});
      if (SUCCEEDED(step)) step = alignment->put_HeadPivotPoint(CameraSpacePoint{0, 0, 0});
      if (SUCCEEDED(step)) step = model->CalculateVerticesForAlignment(alignment, vertexcount, vertexscratch);
    }
    if (SUCCEEDED(step)) modelvalid = 1;
  }

  {
    HostMutexLock lock(mutex);
    FaceHdRecord& r = hdrecords[i];
    if (FAILED(step)) {
      r.trackingid = 0;
    } else {
      r.trackingid = id;
      r.modelvalid = modelvalid;
      r.headpivot = pivot;
      r.orientation = orientation;
      r.collectionstatus = collection;
      r.capturestatus = capture;
      if (features & kFaceFeatureUnits) {
        unitfilters[i]->Update(units);
        std::memcpy(r.animunits, units, sizeof units);
      }
      if (features & kFaceFeatureHdColorPoints) std::memcpy(r.colorpoints, colorpoints, sizeof colorpoints);
      if (features & kFaceFeatureHdDepthPoints) std::memcpy(r.depthpoints, depthpoints, sizeof depthpoints);
      if ((features & kFaceFeatureModel) && vertexcount != 0 && r.vertices && r.vertexcount == vertexcount)
        std::memcpy(r.vertices, vertexscratch, sizeof(CameraSpacePoint) * vertexcount);
    }
  }
  return SUCCEEDED(step);
}

void Kinect2FaceTracking::BindHd(int32_t i, bool bodiesfresh, bool hdvalid) {
  if (!bodiesfresh || !bodies[i]) return;
  const bool bound = hdrecords[i].bound != 0;
  bool tracked = false;
  uint64_t id = 0;
  if (!body_state(bodies[i], tracked, id)) return;
  if (!tracked) {
    if (bound && !hdvalid) UnbindHd(i);
    return;
  }
  if (bound) {
    if (id == hdboundids[i]) return;
    // Another person in the slot: drop the old one's model first.
    UnbindHd(i);
  }
  if (FAILED(hdreaders[i]->put_IsPaused(FALSE))) return;
  if (FAILED(hdsources[i]->put_TrackingId(id))) return;
  if (FAILED(unitfilters[i]->Reset())) return;
  release_poll(modelbuilders[i]);
  const FaceModelBuilderAttributes attributes =
      (features & kFaceFeatureColors)
          ? FaceModelBuilderAttributes_SkinColor | FaceModelBuilderAttributes_HairColor
          : FaceModelBuilderAttributes_None;
  if (FAILED(hdsources[i]->OpenModelBuilder(attributes, &modelbuilders[i])) || !modelbuilders[i]) return;
  if (FAILED(modelbuilders[i]->BeginFaceDataCollection())) return;
  hdboundids[i] = id;
  HostMutexLock lock(mutex);
  hdrecords[i].bound = 1;
}

void Kinect2FaceTracking::UnbindHd(int32_t i) {
  if (SUCCEEDED(hdsources[i]->put_TrackingId(0))) {
    hdsources[i]->put_FaceModel(defaultmodel);
    hdreaders[i]->put_IsPaused(TRUE);
  }
  // Also after a failed unbind: the builder and the model belong to the
  // person who left.
  release_poll(modelbuilders[i]);
  release_poll(models[i]);
  hdboundids[i] = 0;
  HostMutexLock lock(mutex);
  reset_face_hd_record(hdrecords[i]);
}

// A produced model that cannot be used: back to the default model, and the
// slot binds again with a new builder on the next poll.
void Kinect2FaceTracking::DropModel(int32_t i) {
  hdsources[i]->put_FaceModel(defaultmodel);
  release_poll(models[i]);
  hdboundids[i] = 0;
  HostMutexLock lock(mutex);
  hdrecords[i].bound = 0;
  hdrecords[i].trackingid = 0;
}
