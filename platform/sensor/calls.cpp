// The sensor runtime's call names, its ledger and fault table, and their
// control surface.
#include <string>
#include <vector>

#include "runtime.h"
#include "tzcom/control_surface.h"
#include "tzsim/sensor.h"

namespace tzsensor {

namespace {

// Every call name of the sensor runtime, with the audio beam's calls after the sensor's own. The
// runtime below is given this function itself, not the list.
const std::vector<std::string>& known_calls() {
  // Made with new and never deleted, so the vector is never destroyed during static destruction
  // and its reference stays valid for any caller then.
  static std::vector<std::string>* names = new std::vector<std::string>{
      "GetDefaultKinectSensor",
      "IKinectSensor::SubscribeIsAvailableChanged",
      "IKinectSensor::UnsubscribeIsAvailableChanged",
      "IKinectSensor::GetIsAvailableChangedEventData",
      "IKinectSensor::Open",
      "IKinectSensor::Close",
      "IKinectSensor::get_IsAvailable",
      "IKinectSensor::get_KinectCapabilities",
      "IKinectSensor::get_ColorFrameSource",
      "IKinectSensor::get_DepthFrameSource",
      "IKinectSensor::get_BodyFrameSource",
      "IKinectSensor::get_BodyIndexFrameSource",
      "IKinectSensor::get_InfraredFrameSource",
      "IKinectSensor::get_LongExposureInfraredFrameSource",
      "IKinectSensor::get_AudioSource",
      "IKinectSensor::OpenMultiSourceFrameReader",
      "IKinectSensor::get_CoordinateMapper",
      "IIsAvailableChangedEventArgs::get_IsAvailable",
      "ICoordinateMapper::SubscribeCoordinateMappingChanged",
      "ICoordinateMapper::UnsubscribeCoordinateMappingChanged",
      "ICoordinateMapper::GetDepthFrameToCameraSpaceTable",
      "ICoordinateMapper::GetDepthCameraIntrinsics",
      "IDepthFrameSource::get_FrameDescription",
      "IColorFrameSource::get_FrameDescription",
      "IInfraredFrameSource::get_FrameDescription",
      "ILongExposureInfraredFrameSource::get_FrameDescription",
      "IBodyIndexFrameSource::get_FrameDescription",
      "IFrameDescription::get_Width",
      "IFrameDescription::get_Height",
      "IFrameDescription::get_HorizontalFieldOfView",
      "IFrameDescription::get_VerticalFieldOfView",
      "IFrameDescription::get_DiagonalFieldOfView",
      "IFrameDescription::get_LengthInPixels",
      "IFrameDescription::get_BytesPerPixel",
      "IBodyFrameSource::get_BodyCount",
      "IBodyFrameSource::OpenReader",
      "IBodyFrameReader::AcquireLatestFrame",
      "IBodyFrameReader::get_IsPaused",
      "IBodyFrameReader::put_IsPaused",
      "IAudioSource::get_SubFrameLengthInBytes",
      "IMultiSourceFrameReader::AcquireLatestFrame",
      "IMultiSourceFrameReader::get_FrameSourceTypes",
      "IMultiSourceFrame::get_DepthFrameReference",
      "IMultiSourceFrame::get_ColorFrameReference",
      "IMultiSourceFrame::get_InfraredFrameReference",
      "IMultiSourceFrame::get_LongExposureInfraredFrameReference",
      "IMultiSourceFrame::get_BodyIndexFrameReference",
      "IMultiSourceFrame::get_BodyFrameReference",
      "IDepthFrameReference::AcquireFrame",
      "IColorFrameReference::AcquireFrame",
      "IInfraredFrameReference::AcquireFrame",
      "ILongExposureInfraredFrameReference::AcquireFrame",
      "IBodyIndexFrameReference::AcquireFrame",
      "IBodyFrameReference::AcquireFrame",
      "IDepthFrame::AccessUnderlyingBuffer",
      "IDepthFrame::get_RelativeTime",
      "IColorFrame::AccessRawUnderlyingBuffer",
      "IColorFrame::get_RelativeTime",
      "IInfraredFrame::AccessUnderlyingBuffer",
      "IInfraredFrame::get_RelativeTime",
      "ILongExposureInfraredFrame::AccessUnderlyingBuffer",
      "ILongExposureInfraredFrame::get_RelativeTime",
      "IBodyIndexFrame::AccessUnderlyingBuffer",
      "IBodyIndexFrame::get_RelativeTime",
      "IBodyFrame::GetAndRefreshBodyData",
      "IBodyFrame::get_FloorClipPlane",
      "IBodyFrame::get_RelativeTime",
      "IBody::GetJoints",
      "IBody::GetJointOrientations",
      "IBody::get_IsRestricted",
      "IBody::get_IsTracked",
      "IBody::get_TrackingId",
      "IBody::get_ClippedEdges",
      "IBody::get_HandLeftState",
      "IBody::get_HandLeftConfidence",
      "IBody::get_HandRightState",
      "IBody::get_HandRightConfidence",
      "IBody::get_Lean",
      "IBody::get_LeanTrackingState",
      "ICoordinateMapper::MapCameraPointToDepthSpace",
      "ICoordinateMapper::MapCameraPointToColorSpace",
      "ICoordinateMapper::MapDepthPointToCameraSpace",
      "ICoordinateMapper::MapDepthPointToColorSpace",
      "ICoordinateMapper::MapDepthFrameToColorSpace",
      "ICoordinateMapper::MapDepthFrameToCameraSpace",
      "ICoordinateMapper::MapColorFrameToDepthSpace",
  };
  // A function-local static initializer runs exactly once, even when several threads make the
  // first call together, so the audio names are appended only once and every later call sees the
  // full list.
  static const bool with_audio = [] {
    names->insert(names->end(), audio_call_names().begin(), audio_call_names().end());
    return true;
  }();
  (void)with_audio;
  // Every call returns the same vector, so references handed out earlier stay valid.
  return *names;
}

}  // namespace

// The one runtime of the process, made on first use and never deleted, like the name list.
tzcom::Runtime& runtime() {
  static tzcom::Runtime* r = new tzcom::Runtime("sensor runtime", known_calls);
  return *r;
}

}  // namespace tzsensor

namespace tzsim {
namespace sensor {

using tzsensor::runtime;

// Forwards unchanged to the runtime and returns its answer; the runtime decides which names,
// counts and targets it accepts.
bool set_fault(const std::string& call, int32_t hr, int count, int target, unsigned skip) {
  return runtime().set_fault(call, hr, count, target, skip);
}
// Same as set_fault, but asks the runtime for a null answer instead of a failure HRESULT.
bool set_null(const std::string& call, int count, int target, unsigned skip) {
  return runtime().set_null(call, count, target, skip);
}
// Both macros are given the runtime accessor, so they reach the same runtime as the functions
// above.
TZCOM_CONTROL_SURFACE(runtime)
TZCOM_LEDGER_RECORDS(runtime)

}  // namespace sensor
}  // namespace tzsim
