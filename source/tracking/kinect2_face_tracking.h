// The face-tracking worker: one per open Max object with `faces` on. Its
// thread polls the face runtime every 28 ms and keeps one basic and one
// high-definition face record per body slot, which the face messages copy
// under `mutex`.
#pragma once

#include <cstdint>

#include "common/hresults.h"
#include "common/refcounted.h"
#include "kinect/face.h"
#include "tracking/face_records.h"
#include "tz_kinect.h"
#include "tz_max.h"

class HoltDoubleExpFilterArray;

// Feature word bits. The low five are the face runtime's own and go to it
// as they are; the others choose what the worker reads besides.
constexpr uint32_t kFaceFeatureIrBox = FaceFrameFeatures_BoundingBoxInInfraredSpace;
constexpr uint32_t kFaceFeatureIrPoints = FaceFrameFeatures_PointsInInfraredSpace;
constexpr uint32_t kFaceFeatureColorBox = FaceFrameFeatures_BoundingBoxInColorSpace;
constexpr uint32_t kFaceFeatureColorPoints = FaceFrameFeatures_PointsInColorSpace;
constexpr uint32_t kFaceFeatureRotation = FaceFrameFeatures_RotationOrientation;
constexpr uint32_t kFaceFeatureProperties = 32;
constexpr uint32_t kFaceFeatureUnits = 64;
constexpr uint32_t kFaceFeatureColors = 128;
constexpr uint32_t kFaceFeatureHdColorPoints = 256;
constexpr uint32_t kFaceFeatureHdDepthPoints = 512;
constexpr uint32_t kFaceFeatureModel = 1024;
constexpr uint32_t kFaceFeaturesRuntime =
    kFaceFeatureIrBox | kFaceFeatureIrPoints | kFaceFeatureColorBox | kFaceFeatureColorPoints | kFaceFeatureRotation;
// Both boxes and the rotation: every face word has them.
constexpr uint32_t kFaceFeaturesBasic = kFaceFeatureIrBox | kFaceFeatureColorBox | kFaceFeatureRotation;
constexpr uint32_t kFaceFeaturesBasicPoints = kFaceFeatureIrPoints | kFaceFeatureColorPoints;
constexpr uint32_t kFaceFeaturesHdPoints = kFaceFeatureHdColorPoints | kFaceFeatureHdDepthPoints;
constexpr uint32_t kFaceFeaturesGeometry = kFaceFeaturesHdPoints | kFaceFeatureModel;
constexpr uint32_t kFaceFeaturesHd = kFaceFeatureUnits | kFaceFeatureColors | kFaceFeaturesGeometry;
constexpr uint32_t kFaceFeaturesAll = kFaceFeaturesRuntime | kFaceFeatureProperties | kFaceFeaturesHd;
static_assert(kFaceFeaturesRuntime < kFaceFeatureProperties, "the runtime's bits are the low ones");
// The eight property flags of the face runtime together.
constexpr DWORD kFaceRuntimePropertyFeatures =
    FaceFrameFeatures_Happy | FaceFrameFeatures_RightEyeClosed | FaceFrameFeatures_LeftEyeClosed |
    FaceFrameFeatures_MouthOpen | FaceFrameFeatures_MouthMoved | FaceFrameFeatures_LookingAway |
    FaceFrameFeatures_Glasses | FaceFrameFeatures_FaceEngagement;

constexpr HRESULT kHrBounds = static_cast<HRESULT>(0x8000000B);

// Objects that count themselves as users of the delay-loaded face runtime,
// guarded by g_faceDllMutex; the runtime is unloaded when it returns to 0.
extern uint32_t g_faceDllUsers;

class Kinect2FaceTracking : public RefCounted {
 public:
  // Count 1, every field empty, then a new host mutex (null if the host
  // could not make one: the object cannot be used then).
  Kinect2FaceTracking();

  // Starts tracking on an opened sensor with a feature word; `smoothing`
  // gives the animation-unit filters' five parameters (null: zeros). On
  // success the worker runs. Called once.
  HRESULT Init(IKinectSensor* sensor, uint32_t features, const float* smoothing);
  // One poll of the worker; always S_OK.
  HRESULT ProcessFrames();

  static void* ThreadProc(Kinect2FaceTracking* object);

  // What readers use: `mutex`, `bodycount`, the records (under `mutex`),
  // `sensor` (null: unusable), the model counts and triangles (fixed after
  // Init), `unitfilters` (parameters changed under `mutex`).
  t_systhread_mutex mutex = nullptr;
  uint8_t counteduser = 0;
  HANDLE stopevent = nullptr;
  t_systhread thread = nullptr;
  IKinectSensor* sensor = nullptr;
  IBodyFrameReader* bodyreader = nullptr;
  IFaceFrameSource** facesources = nullptr;
  IFaceFrameReader** facereaders = nullptr;
  int32_t bodycount = 0;
  IBody** bodies = nullptr;
  uint32_t features = 0;
  FaceBasicRecord* basicrecords = nullptr;
  IHighDefinitionFaceFrameSource** hdsources = nullptr;
  IHighDefinitionFaceFrameReader** hdreaders = nullptr;
  IFaceModelBuilder** modelbuilders = nullptr;
  IFaceModel** models = nullptr;
  IFaceModel* defaultmodel = nullptr;
  IFaceAlignment** alignments = nullptr;
  FaceHdRecord* hdrecords = nullptr;
  HoltDoubleExpFilterArray** unitfilters = nullptr;
  uint32_t vertexcount = 0;
  CameraSpacePoint* vertexscratch = nullptr;
  uint32_t trianglecount = 0;
  uint32_t* triangles = nullptr;
  ICoordinateMapper* mapper = nullptr;
  // The tracking id each slot's basic and HD sources are bound to, so that a
  // new person in a slot is noticed even while its frames keep coming.
  uint64_t* basicboundids = nullptr;
  uint64_t* hdboundids = nullptr;

 private:
  ~Kinect2FaceTracking() override;

  HRESULT InitHd(uint32_t featureWord, const float* smoothing);
  HRESULT CheckModel(uint32_t featureWord) const;
  void ProcessBasic(int32_t i, bool bodiesfresh);
  void ProcessHd(int32_t i, bool bodiesfresh);
  bool ReadHdFrame(int32_t i, IHighDefinitionFaceFrame* frame);
  void BindBasic(int32_t i, bool bodiesfresh, bool facevalid);
  void UnbindBasic(int32_t i);
  void BindHd(int32_t i, bool bodiesfresh, bool hdvalid);
  void UnbindHd(int32_t i);
  void DropModel(int32_t i);
};

// Gives the five smoothing values to every body slot's unit filter of a
// running face worker; see tracking/face_attributes.h.
HRESULT face_tracking_set_unit_smoothing(Kinect2FaceTracking* tracker, const float values[5]);
