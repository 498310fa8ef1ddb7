// The face runtime (Kinect20.Face.dll): basic and high-definition face
// sources, their readers, frames and results, the face-model builder, the
// face model and the alignment. The external reaches its free functions
// through the delay-load glue; platform/face holds the simulation.
#pragma once

#include "kinect/sensor.h"
#include "kinect/types.h"
#include "win/com.h"

// Gives the face runtime's free functions default visibility, so the shared library exports them
// even when it is built with hidden visibility.
#define KINECT_FACE_API __attribute__((visibility("default")))

// A face box in whole pixels. The getter that fills it decides the space: colour or infrared.
struct RectI {
  INT32 Left;
  INT32 Top;
  INT32 Right;
  INT32 Bottom;
};

// These bits are ORed together into a FaceFrameFeatures value. CreateFaceFrameSource takes that
// value, and get_FaceFrameFeatures reads it back. For example, BoundingBoxInColorSpace |
// PointsInColorSpace | Happy = 0x4 | 0x8 | 0x20 = 0x2C.
enum _FaceFrameFeatures {
  FaceFrameFeatures_None = 0,
  FaceFrameFeatures_BoundingBoxInInfraredSpace = 0x1,
  FaceFrameFeatures_PointsInInfraredSpace = 0x2,
  FaceFrameFeatures_BoundingBoxInColorSpace = 0x4,
  FaceFrameFeatures_PointsInColorSpace = 0x8,
  FaceFrameFeatures_RotationOrientation = 0x10,
  FaceFrameFeatures_Happy = 0x20,
  FaceFrameFeatures_RightEyeClosed = 0x40,
  FaceFrameFeatures_LeftEyeClosed = 0x80,
  FaceFrameFeatures_MouthOpen = 0x100,
  FaceFrameFeatures_MouthMoved = 0x200,
  FaceFrameFeatures_LookingAway = 0x400,
  FaceFrameFeatures_Glasses = 0x800,
  FaceFrameFeatures_FaceEngagement = 0x1000
};
// A plain DWORD rather than the enum type, so that ORed combinations can be stored.
typedef DWORD FaceFrameFeatures;

// The order of the eight face properties.
enum _FaceProperty {
  // These are indices into the array that GetFaceProperties fills, and they do not follow the
  // feature bits. Happy is index 0 with bit 0x20, while Engaged is index 1 with bit 0x1000.
  FaceProperty_Happy = 0,
  FaceProperty_Engaged = 1,
  FaceProperty_WearingGlasses = 2,
  FaceProperty_LeftEyeClosed = 3,
  FaceProperty_RightEyeClosed = 4,
  FaceProperty_MouthOpen = 5,
  FaceProperty_MouthMoved = 6,
  FaceProperty_LookingAway = 7,
  // The capacity to pass to GetFaceProperties, which is one DetectionResult per property.
  FaceProperty_Count = 8
};

// Each entry of the GetFaceProperties array holds one of these four values.
enum _DetectionResult {
  DetectionResult_Unknown = 0,
  DetectionResult_No = 1,
  DetectionResult_Maybe = 2,
  DetectionResult_Yes = 3
};
typedef INT32 DetectionResult;

// The order of the five basic face points.
enum _FacePointType {
  // Indices into the PointF arrays filled by GetFacePointsInColorSpace and
  // GetFacePointsInInfraredSpace.
  FacePointType_EyeLeft = 0,
  FacePointType_EyeRight = 1,
  FacePointType_Nose = 2,
  FacePointType_MouthCornerLeft = 3,
  FacePointType_MouthCornerRight = 4,
  // The capacity for either face-point getter.
  FacePointType_Count = 5
};

// Bits for OpenModelBuilder's enabledAttributes. The value 0x3 enables both skin and hair colour,
// and the model reports them through get_SkinColor and get_HairColor.
enum _FaceModelBuilderAttributes {
  FaceModelBuilderAttributes_None = 0,
  FaceModelBuilderAttributes_SkinColor = 0x1,
  FaceModelBuilderAttributes_HairColor = 0x2
};
typedef DWORD FaceModelBuilderAttributes;

// A bit set; 0 once every view has been collected.
enum _FaceModelBuilderCollectionStatus {
  // Test single bits with & rather than ==, because several can be set at once. For example, 0x5
  // means MoreFramesNeeded together with LeftViewsNeeded.
  FaceModelBuilderCollectionStatus_Complete = 0,
  FaceModelBuilderCollectionStatus_MoreFramesNeeded = 0x1,
  FaceModelBuilderCollectionStatus_FrontViewFramesNeeded = 0x2,
  FaceModelBuilderCollectionStatus_LeftViewsNeeded = 0x4,
  FaceModelBuilderCollectionStatus_RightViewsNeeded = 0x8,
  FaceModelBuilderCollectionStatus_TiltedUpViewsNeeded = 0x10
};
typedef INT32 FaceModelBuilderCollectionStatus;

// Unlike the collection status, this is one value from 0 to 6 and not a bit set, so compare it
// with ==.
enum _FaceModelBuilderCaptureStatus {
  FaceModelBuilderCaptureStatus_GoodFrameCapture = 0,
  FaceModelBuilderCaptureStatus_OtherViewsNeeded = 1,
  FaceModelBuilderCaptureStatus_LostFaceTrack = 2,
  FaceModelBuilderCaptureStatus_FaceTooFar = 3,
  FaceModelBuilderCaptureStatus_FaceTooNear = 4,
  FaceModelBuilderCaptureStatus_MovingTooFast = 5,
  FaceModelBuilderCaptureStatus_SystemError = 6
};
typedef INT32 FaceModelBuilderCaptureStatus;

// The number of floats that GetAnimationUnits fills. The enum below names an index for each of
// them, from 0 to 16.
constexpr UINT32 FaceShapeAnimations_Count = 17;
// The number of floats for GetFaceShapeDeformations and for the array given to CreateFaceModel.
constexpr UINT32 FaceShapeDeformations_Count = 94;

// Animation units used by the simulation by name.
enum _FaceShapeAnimations {
  FaceShapeAnimations_JawOpen = 0,
  FaceShapeAnimations_LipPucker = 1,
  FaceShapeAnimations_JawSlideRight = 2,
  FaceShapeAnimations_LipStretcherRight = 3,
  FaceShapeAnimations_LipStretcherLeft = 4,
  FaceShapeAnimations_LipCornerPullerLeft = 5,
  FaceShapeAnimations_LipCornerPullerRight = 6,
  FaceShapeAnimations_LipCornerDepressorLeft = 7,
  FaceShapeAnimations_LipCornerDepressorRight = 8,
  FaceShapeAnimations_LeftcheekPuff = 9,
  FaceShapeAnimations_RightcheekPuff = 10,
  FaceShapeAnimations_LefteyeClosed = 11,
  FaceShapeAnimations_RighteyeClosed = 12,
  FaceShapeAnimations_RighteyebrowLowerer = 13,
  FaceShapeAnimations_LefteyebrowLowerer = 14,
  FaceShapeAnimations_LowerlipDepressorLeft = 15,
  FaceShapeAnimations_LowerlipDepressorRight = 16
};

struct IFaceModel;
struct IFaceModelBuilder;

// The getters that take a capacity write into a caller-owned array of that many entries:
// FaceProperty_Count properties or FacePointType_Count points.
struct IFaceFrameResult : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_FaceBoundingBoxInColorSpace(RectI* faceBox) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_FaceBoundingBoxInInfraredSpace(RectI* faceBox) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_FaceRotationQuaternion(Vector4* faceRotationQuaternion) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFaceProperties(UINT capacity, DetectionResult* faceProperties) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFacePointsInColorSpace(UINT capacity, PointF* facePoints) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFacePointsInInfraredSpace(UINT capacity, PointF* facePoints) = 0;
};

struct IFaceFrame : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsTrackingIdValid(BOOLEAN* isTrackingIdValid) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TrackingId(UINT64* trackingId) = 0;
  // Null with S_OK when the frame found no face.
  virtual HRESULT STDMETHODCALLTYPE get_FaceFrameResult(IFaceFrameResult** faceFrameResult) = 0;
};

// Pausing is read and set through get_IsPaused and put_IsPaused.
struct IFaceFrameReader : public IUnknown {
  // The newest frame since the last call; E_PENDING when there is none.
  virtual HRESULT STDMETHODCALLTYPE AcquireLatestFrame(IFaceFrame** faceFrame) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsPaused(BOOLEAN* isPaused) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsPaused(BOOLEAN isPaused) = 0;
};

// The tracking id is a UINT64, the same type that IBody::get_TrackingId gives. put_TrackingId
// changes which id the source follows after it has been created.
struct IFaceFrameSource : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OpenReader(IFaceFrameReader** reader) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TrackingId(UINT64* trackingId) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TrackingId(UINT64 trackingId) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_FaceFrameFeatures(FaceFrameFeatures* faceFrameFeatures) = 0;
};

// The pose and expression of one high-definition frame.
struct IFaceAlignment : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_HeadPivotPoint(CameraSpacePoint* headPivot) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_FaceOrientation(Vector4* faceOrientation) = 0;
  // Fills up to capacity floats, indexed by the FaceShapeAnimations values;
  // FaceShapeAnimations_Count is 17.
  virtual HRESULT STDMETHODCALLTYPE GetAnimationUnits(UINT capacity, float* animationUnits) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_HeadPivotPoint(CameraSpacePoint headPivot) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_FaceOrientation(Vector4 faceOrientation) = 0;
};

// A model comes either from CreateFaceModel or from IFaceModelData::ProduceFaceModel. The
// high-definition source uses it once it has been handed over through put_FaceModel.
struct IFaceModel : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Scale(float* scale) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFaceShapeDeformations(UINT capacity, float* faceShapeDeformations) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_HairColor(UINT32* hairColor) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_SkinColor(UINT32* skinColor) = 0;
  // The model's vertices posed by the alignment, in camera space (metres).
  virtual HRESULT STDMETHODCALLTYPE CalculateVerticesForAlignment(IFaceAlignment* faceAlignment, UINT capacity,
                                                                  CameraSpacePoint* vertices) = 0;
};

// Obtained from IFaceModelBuilder::GetFaceData once the collection status is Complete. It turns
// the collected data into a model.
struct IFaceModelData : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE ProduceFaceModel(IFaceModel** faceModel) = 0;
};

// Call BeginFaceDataCollection, then poll get_CollectionStatus until it reads 0. get_CaptureStatus
// tells why the current frame was not used. Only then does GetFaceData succeed.
struct IFaceModelBuilder : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE BeginFaceDataCollection() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CollectionStatus(FaceModelBuilderCollectionStatus* collectionStatus) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CaptureStatus(FaceModelBuilderCaptureStatus* captureStatus) = 0;
  // E_PENDING until the collection is complete.
  virtual HRESULT STDMETHODCALLTYPE GetFaceData(IFaceModelData** faceModelData) = 0;
};

struct IHighDefinitionFaceFrame : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsTrackingIdValid(BOOLEAN* isTrackingIdValid) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TrackingId(UINT64* trackingId) = 0;
  // Writes into the caller's existing alignment instead of returning a new object. The caller must
  // create one first with CreateFaceAlignment.
  virtual HRESULT STDMETHODCALLTYPE GetAndRefreshFaceAlignmentResult(IFaceAlignment* faceAlignment) = 0;
};

struct IHighDefinitionFaceFrameReader : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AcquireLatestFrame(IHighDefinitionFaceFrame** faceFrame) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsPaused(BOOLEAN* isPaused) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsPaused(BOOLEAN isPaused) = 0;
};

struct IHighDefinitionFaceFrameSource : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OpenReader(IHighDefinitionFaceFrameReader** reader) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TrackingId(UINT64* trackingId) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TrackingId(UINT64 trackingId) = 0;
  // The model the source aligns its frames with.
  virtual HRESULT STDMETHODCALLTYPE put_FaceModel(IFaceModel* faceModel) = 0;
  // The returned builder collects views of the face this source tracks. enabledAttributes selects
  // the optional colour attributes.
  virtual HRESULT STDMETHODCALLTYPE OpenModelBuilder(FaceModelBuilderAttributes enabledAttributes,
                                                     IFaceModelBuilder** faceModelBuilder) = 0;
};

extern "C" {
// initialFaceFrameFeatures chooses which parts of IFaceFrameResult will be computed;
// initialTrackingId chooses the body to follow.
KINECT_FACE_API HRESULT WINAPI CreateFaceFrameSource(IKinectSensor* sensor, UINT64 initialTrackingId,
                                                     FaceFrameFeatures initialFaceFrameFeatures,
                                                     IFaceFrameSource** faceFrameSource);
KINECT_FACE_API HRESULT WINAPI CreateHighDefinitionFaceFrameSource(IKinectSensor* sensor,
                                                                   IHighDefinitionFaceFrameSource** source);
KINECT_FACE_API HRESULT WINAPI CreateFaceAlignment(IFaceAlignment** faceAlignment);
// capacity counts the floats in faceShapeDeformations, which is FaceShapeDeformations_Count for a
// full set.
KINECT_FACE_API HRESULT WINAPI CreateFaceModel(float scale, UINT capacity, float* faceShapeDeformations,
                                               IFaceModel** faceModel);
// The number of CameraSpacePoints needed as the capacity of CalculateVerticesForAlignment.
KINECT_FACE_API HRESULT WINAPI GetFaceModelVertexCount(UINT32* vertexCount);
// Multiply by three for the capacity of GetFaceModelTriangles. For example, N triangles need 3N
// UINT32 indices.
KINECT_FACE_API HRESULT WINAPI GetFaceModelTriangleCount(UINT32* triangleCount);
// Three vertex indices per triangle; capacity counts indices.
KINECT_FACE_API HRESULT WINAPI GetFaceModelTriangles(UINT capacity, UINT32* triangleVertices);
}
