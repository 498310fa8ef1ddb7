// Fault injection of the simulated sensor runtime: every named call can be
// made to fail or to answer null, for a number of calls or until turned off.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sensor_fixture.h"
#include "tzsim/clock.h"
#include "tzsim/audio.h"

namespace {

// Every injected fault uses this one fixed code, so a match in the expectations shows the injected
// answer came back.
constexpr HRESULT kInjected = static_cast<HRESULT>(0x80070015);  // "device not ready"

// One object of every kind the runtime hands out, so that every call can
// be made.
struct Objects {
  // Opened by the constructor, then closed and released last by the destructor, after everything
  // obtained from it has been released.
  IKinectSensor* sensor = nullptr;
  ICoordinateMapper* mapper = nullptr;
  IDepthFrameSource* depth = nullptr;
  IColorFrameSource* color = nullptr;
  IInfraredFrameSource* infrared = nullptr;
  ILongExposureInfraredFrameSource* long_exposure = nullptr;
  IBodyIndexFrameSource* body_index = nullptr;
  IBodyFrameSource* body = nullptr;
  IAudioSource* audio = nullptr;
  IFrameDescription* description = nullptr;
  // A depth-only reader used by the IMultiSourceFrameReader cases. all_reader, which covers every
  // frame kind, supplies the frame references.
  IMultiSourceFrameReader* reader = nullptr;
  IBodyFrameReader* body_reader = nullptr;
  IIsAvailableChangedEventArgs* args = nullptr;
  // The subscription whose event data fills args. It stays live for the whole test and is
  // unsubscribed in the destructor.
  WAITABLE_HANDLE available_handle = 0;
  // A frame of every kind, and the bodies of one body frame.
  IMultiSourceFrameReader* all_reader = nullptr;
  IMultiSourceFrame* frame = nullptr;
  IDepthFrameReference* depth_ref = nullptr;
  IColorFrameReference* color_ref = nullptr;
  IInfraredFrameReference* infrared_ref = nullptr;
  ILongExposureInfraredFrameReference* long_ref = nullptr;
  IBodyIndexFrameReference* index_ref = nullptr;
  IBodyFrameReference* body_ref = nullptr;
  IDepthFrame* depth_frame = nullptr;
  IColorFrame* color_frame = nullptr;
  IInfraredFrame* infrared_frame = nullptr;
  ILongExposureInfraredFrame* long_frame = nullptr;
  IBodyIndexFrame* index_frame = nullptr;
  IBodyFrame* body_frame = nullptr;
  // The IBody cases read slots 0 through 5, so GetAndRefreshBodyData in the constructor must fill
  // all six.
  IBody* bodies[6] = {};
  // Subscriptions whose unsubscribing was made to fail, undone at the end.
  std::vector<WAITABLE_HANDLE> left_available, left_mapping;

  // Builds every object before any fault is set, so each call here uses the runtime's normal
  // answers; none of their HRESULTs are checked. The sensor is opened before its sources and
  // readers are taken, and each reference is taken from the frame before its frame is acquired.
  Objects() {
    GetDefaultKinectSensor(&sensor);
    sensor->Open();
    sensor->get_CoordinateMapper(&mapper);
    sensor->get_DepthFrameSource(&depth);
    sensor->get_ColorFrameSource(&color);
    sensor->get_InfraredFrameSource(&infrared);
    sensor->get_LongExposureInfraredFrameSource(&long_exposure);
    sensor->get_BodyIndexFrameSource(&body_index);
    sensor->get_BodyFrameSource(&body);
    sensor->get_AudioSource(&audio);
    depth->get_FrameDescription(&description);
    sensor->OpenMultiSourceFrameReader(FrameSourceTypes_Depth, &reader);
    body->OpenReader(&body_reader);
    sensor->SubscribeIsAvailableChanged(&available_handle);
    sensor->GetIsAvailableChangedEventData(available_handle, &args);
    sensor->OpenMultiSourceFrameReader(FrameSourceTypes_Depth | FrameSourceTypes_Color | FrameSourceTypes_Infrared |
                                           FrameSourceTypes_LongExposureInfrared | FrameSourceTypes_BodyIndex |
                                           FrameSourceTypes_Body,
                                       &all_reader);
    // Advances the simulated clock before acquiring, so the acquire that follows gets a frame
    // rather than the no-new-frame answer.
    tzsim::clock::advance(34);
    all_reader->AcquireLatestFrame(&frame);
    frame->get_DepthFrameReference(&depth_ref);
    frame->get_ColorFrameReference(&color_ref);
    frame->get_InfraredFrameReference(&infrared_ref);
    frame->get_LongExposureInfraredFrameReference(&long_ref);
    frame->get_BodyIndexFrameReference(&index_ref);
    frame->get_BodyFrameReference(&body_ref);
    depth_ref->AcquireFrame(&depth_frame);
    color_ref->AcquireFrame(&color_frame);
    infrared_ref->AcquireFrame(&infrared_frame);
    long_ref->AcquireFrame(&long_frame);
    index_ref->AcquireFrame(&index_frame);
    body_ref->AcquireFrame(&body_frame);
    body_frame->GetAndRefreshBodyData(6, bodies);
  }
  // Undoes subscriptions first, including handles whose unsubscribe was made to fail. It then
  // releases objects in roughly the reverse order of getting them, and closes and releases the
  // sensor last.
  ~Objects() {
    sensor->UnsubscribeIsAvailableChanged(available_handle);
    for (WAITABLE_HANDLE h : left_available) sensor->UnsubscribeIsAvailableChanged(h);
    for (WAITABLE_HANDLE h : left_mapping) mapper->UnsubscribeCoordinateMappingChanged(h);
    for (IBody* b : bodies)
      if (b) b->Release();
    // Ordered from leaves to roots: frames, then references, the multi-source frame, readers,
    // sources and the mapper. A slot that stayed null is skipped.
    IUnknown* all[] = {body_frame, index_frame, long_frame, infrared_frame, color_frame, depth_frame,
                       body_ref,   index_ref,   long_ref,   infrared_ref,   color_ref,   depth_ref,
                       frame,      all_reader,  args,       body_reader, reader,         description, audio,
                       body,       body_index,  long_exposure, infrared,    color,       depth,
                       mapper};
    for (IUnknown* o : all)
      if (o) o->Release();
    sensor->Close();
    sensor->Release();
  }
};

// Takes the out-pointer's address: it is read only after the call ran.
template <class T>
HRESULT and_release(HRESULT hr, T** made) {
  // Releases whatever the call stored, whether the call succeeded or not, and skips a null pointer
  // such as a faulted call leaves. hr passes through unchanged, so the case answers with the
  // call's own result.
  if (*made) (*made)->Release();
  return hr;
}

// Makes the named call once; what it hands out is given back at once. A
// subscription made by the call is undone.
using Invoke = std::function<HRESULT(Objects&)>;

// One case per named call. Each case leaves the shared Objects usable for the next: handed-out
// objects are released, subscriptions undone, memory freed and a closed sensor reopened. The
// std::map runs the cases in name order against one Objects.
std::map<std::string, Invoke> invocations() {
  std::map<std::string, Invoke> m;
  // Obtains its own sensor pointer, so the shared sensor is untouched.
  m["GetDefaultKinectSensor"] = [](Objects&) {
    IKinectSensor* s = nullptr;
    return and_release(GetDefaultKinectSensor(&s), &s);
  };
  m["IKinectSensor::SubscribeIsAvailableChanged"] = [](Objects& o) {
    WAITABLE_HANDLE h = 0;
    HRESULT hr = o.sensor->SubscribeIsAvailableChanged(&h);
    // A faulted subscribe leaves h at 0, so there is nothing to undo.
    if (h) o.sensor->UnsubscribeIsAvailableChanged(h);
    return hr;
  };
  // Subscribing is a different name, so it is not faulted while this case runs. When the fault
  // makes the unsubscribe fail, the still-live handle is kept for the destructor.
  m["IKinectSensor::UnsubscribeIsAvailableChanged"] = [](Objects& o) {
    WAITABLE_HANDLE h = 0;
    o.sensor->SubscribeIsAvailableChanged(&h);
    HRESULT hr = o.sensor->UnsubscribeIsAvailableChanged(h);
    if (FAILED(hr)) o.left_available.push_back(h);
    return hr;
  };
  m["IKinectSensor::GetIsAvailableChangedEventData"] = [](Objects& o) {
    IIsAvailableChangedEventArgs* a = nullptr;
    return and_release(o.sensor->GetIsAvailableChangedEventData(o.available_handle, &a), &a);
  };
  // Runs on a sensor that is already open, and the unfaulted first call in the test loop must
  // still answer S_OK.
  m["IKinectSensor::Open"] = [](Objects& o) { return o.sensor->Open(); };
  m["IKinectSensor::Close"] = [](Objects& o) {
    HRESULT hr = o.sensor->Close();
    // Reopens so the cases after this one find the sensor open. Open is not the faulted name here.
    o.sensor->Open();
    return hr;
  };
  m["IKinectSensor::get_IsAvailable"] = [](Objects& o) {
    BOOLEAN b = 0;
    return o.sensor->get_IsAvailable(&b);
  };
  m["IKinectSensor::get_KinectCapabilities"] = [](Objects& o) {
    KinectCapabilities c = 0;
    return o.sensor->get_KinectCapabilities(&c);
  };
  m["IKinectSensor::get_ColorFrameSource"] = [](Objects& o) {
    IColorFrameSource* s = nullptr;
    return and_release(o.sensor->get_ColorFrameSource(&s), &s);
  };
  m["IKinectSensor::get_DepthFrameSource"] = [](Objects& o) {
    IDepthFrameSource* s = nullptr;
    return and_release(o.sensor->get_DepthFrameSource(&s), &s);
  };
  m["IKinectSensor::get_BodyFrameSource"] = [](Objects& o) {
    IBodyFrameSource* s = nullptr;
    return and_release(o.sensor->get_BodyFrameSource(&s), &s);
  };
  m["IKinectSensor::get_BodyIndexFrameSource"] = [](Objects& o) {
    IBodyIndexFrameSource* s = nullptr;
    return and_release(o.sensor->get_BodyIndexFrameSource(&s), &s);
  };
  m["IKinectSensor::get_InfraredFrameSource"] = [](Objects& o) {
    IInfraredFrameSource* s = nullptr;
    return and_release(o.sensor->get_InfraredFrameSource(&s), &s);
  };
  m["IKinectSensor::get_LongExposureInfraredFrameSource"] = [](Objects& o) {
    ILongExposureInfraredFrameSource* s = nullptr;
    return and_release(o.sensor->get_LongExposureInfraredFrameSource(&s), &s);
  };
  m["IKinectSensor::get_AudioSource"] = [](Objects& o) {
    IAudioSource* s = nullptr;
    return and_release(o.sensor->get_AudioSource(&s), &s);
  };
  // Opens a body-only reader separate from the shared depth reader, then releases it.
  m["IKinectSensor::OpenMultiSourceFrameReader"] = [](Objects& o) {
    IMultiSourceFrameReader* r = nullptr;
    return and_release(o.sensor->OpenMultiSourceFrameReader(FrameSourceTypes_Body, &r), &r);
  };
  m["IKinectSensor::get_CoordinateMapper"] = [](Objects& o) {
    ICoordinateMapper* c = nullptr;
    return and_release(o.sensor->get_CoordinateMapper(&c), &c);
  };
  m["IIsAvailableChangedEventArgs::get_IsAvailable"] = [](Objects& o) {
    BOOLEAN b = 0;
    return o.args->get_IsAvailable(&b);
  };
  m["ICoordinateMapper::SubscribeCoordinateMappingChanged"] = [](Objects& o) {
    WAITABLE_HANDLE h = 0;
    HRESULT hr = o.mapper->SubscribeCoordinateMappingChanged(&h);
    if (h) o.mapper->UnsubscribeCoordinateMappingChanged(h);
    return hr;
  };
  m["ICoordinateMapper::UnsubscribeCoordinateMappingChanged"] = [](Objects& o) {
    WAITABLE_HANDLE h = 0;
    o.mapper->SubscribeCoordinateMappingChanged(&h);
    HRESULT hr = o.mapper->UnsubscribeCoordinateMappingChanged(h);
    if (FAILED(hr)) o.left_mapping.push_back(h);
    return hr;
  };
  m["ICoordinateMapper::GetDepthFrameToCameraSpaceTable"] = [](Objects& o) {
    UINT32 n = 0;
    PointF* t = nullptr;
    HRESULT hr = o.mapper->GetDepthFrameToCameraSpaceTable(&n, &t);
    // CoTaskMemFree accepts null, so a faulted call that leaves t null needs no check.
    CoTaskMemFree(t);
    return hr;
  };
  m["ICoordinateMapper::GetDepthCameraIntrinsics"] = [](Objects& o) {
    CameraIntrinsics ci{};
    return o.mapper->GetDepthCameraIntrinsics(&ci);
  };
  m["IDepthFrameSource::get_FrameDescription"] = [](Objects& o) {
    IFrameDescription* d = nullptr;
    return and_release(o.depth->get_FrameDescription(&d), &d);
  };
  m["IColorFrameSource::get_FrameDescription"] = [](Objects& o) {
    IFrameDescription* d = nullptr;
    return and_release(o.color->get_FrameDescription(&d), &d);
  };
  m["IInfraredFrameSource::get_FrameDescription"] = [](Objects& o) {
    IFrameDescription* d = nullptr;
    return and_release(o.infrared->get_FrameDescription(&d), &d);
  };
  m["ILongExposureInfraredFrameSource::get_FrameDescription"] = [](Objects& o) {
    IFrameDescription* d = nullptr;
    return and_release(o.long_exposure->get_FrameDescription(&d), &d);
  };
  m["IBodyIndexFrameSource::get_FrameDescription"] = [](Objects& o) {
    IFrameDescription* d = nullptr;
    return and_release(o.body_index->get_FrameDescription(&d), &d);
  };
  m["IFrameDescription::get_Width"] = [](Objects& o) {
    int v = 0;
    return o.description->get_Width(&v);
  };
  m["IFrameDescription::get_Height"] = [](Objects& o) {
    int v = 0;
    return o.description->get_Height(&v);
  };
  m["IFrameDescription::get_HorizontalFieldOfView"] = [](Objects& o) {
    float v = 0;
    return o.description->get_HorizontalFieldOfView(&v);
  };
  m["IFrameDescription::get_VerticalFieldOfView"] = [](Objects& o) {
    float v = 0;
    return o.description->get_VerticalFieldOfView(&v);
  };
  m["IFrameDescription::get_DiagonalFieldOfView"] = [](Objects& o) {
    float v = 0;
    return o.description->get_DiagonalFieldOfView(&v);
  };
  m["IFrameDescription::get_LengthInPixels"] = [](Objects& o) {
    unsigned v = 0;
    return o.description->get_LengthInPixels(&v);
  };
  m["IFrameDescription::get_BytesPerPixel"] = [](Objects& o) {
    unsigned v = 0;
    return o.description->get_BytesPerPixel(&v);
  };
  m["IBodyFrameSource::get_BodyCount"] = [](Objects& o) {
    INT32 v = 0;
    return o.body->get_BodyCount(&v);
  };
  m["IBodyFrameSource::OpenReader"] = [](Objects& o) {
    IBodyFrameReader* r = nullptr;
    return and_release(o.body->OpenReader(&r), &r);
  };
  m["IBodyFrameReader::AcquireLatestFrame"] = [](Objects& o) {
    IBodyFrame* f = nullptr;
    HRESULT hr = o.body_reader->AcquireLatestFrame(&f);
    if (f) f->Release();
    // Mapping E_PENDING to S_OK keeps the unfaulted first call independent of how much simulated
    // time has passed, while kInjected still passes through.
    return hr == E_PENDING ? S_OK : hr;  // "none new" is a normal answer
  };
  m["IBodyFrameReader::get_IsPaused"] = [](Objects& o) {
    BOOLEAN v = FALSE;
    return o.body_reader->get_IsPaused(&v);
  };
  m["IBodyFrameReader::put_IsPaused"] = [](Objects& o) { return o.body_reader->put_IsPaused(FALSE); };
  m["IAudioSource::get_SubFrameLengthInBytes"] = [](Objects& o) {
    UINT32 v = 0;
    return o.audio->get_SubFrameLengthInBytes(&v);
  };
  m["IMultiSourceFrameReader::AcquireLatestFrame"] = [](Objects& o) {
    IMultiSourceFrame* f = nullptr;
    // The frame is released before hr is examined.
    HRESULT hr = and_release(o.reader->AcquireLatestFrame(&f), &f);
    return hr == E_PENDING ? S_OK : hr;  // "none new" is its normal answer within a frame period
  };
  m["IMultiSourceFrameReader::get_FrameSourceTypes"] = [](Objects& o) {
    DWORD v = 0;
    return o.reader->get_FrameSourceTypes(&v);
  };
  m["IMultiSourceFrame::get_DepthFrameReference"] = [](Objects& o) {
    IDepthFrameReference* r = nullptr;
    return and_release(o.frame->get_DepthFrameReference(&r), &r);
  };
  m["IMultiSourceFrame::get_ColorFrameReference"] = [](Objects& o) {
    IColorFrameReference* r = nullptr;
    return and_release(o.frame->get_ColorFrameReference(&r), &r);
  };
  m["IMultiSourceFrame::get_InfraredFrameReference"] = [](Objects& o) {
    IInfraredFrameReference* r = nullptr;
    return and_release(o.frame->get_InfraredFrameReference(&r), &r);
  };
  m["IMultiSourceFrame::get_LongExposureInfraredFrameReference"] = [](Objects& o) {
    ILongExposureInfraredFrameReference* r = nullptr;
    return and_release(o.frame->get_LongExposureInfraredFrameReference(&r), &r);
  };
  m["IMultiSourceFrame::get_BodyIndexFrameReference"] = [](Objects& o) {
    IBodyIndexFrameReference* r = nullptr;
    return and_release(o.frame->get_BodyIndexFrameReference(&r), &r);
  };
  m["IMultiSourceFrame::get_BodyFrameReference"] = [](Objects& o) {
    IBodyFrameReference* r = nullptr;
    return and_release(o.frame->get_BodyFrameReference(&r), &r);
  };
  m["IDepthFrameReference::AcquireFrame"] = [](Objects& o) {
    IDepthFrame* f = nullptr;
    return and_release(o.depth_ref->AcquireFrame(&f), &f);
  };
  m["IColorFrameReference::AcquireFrame"] = [](Objects& o) {
    IColorFrame* f = nullptr;
    return and_release(o.color_ref->AcquireFrame(&f), &f);
  };
  m["IInfraredFrameReference::AcquireFrame"] = [](Objects& o) {
    IInfraredFrame* f = nullptr;
    return and_release(o.infrared_ref->AcquireFrame(&f), &f);
  };
  m["ILongExposureInfraredFrameReference::AcquireFrame"] = [](Objects& o) {
    ILongExposureInfraredFrame* f = nullptr;
    return and_release(o.long_ref->AcquireFrame(&f), &f);
  };
  m["IBodyIndexFrameReference::AcquireFrame"] = [](Objects& o) {
    IBodyIndexFrame* f = nullptr;
    return and_release(o.index_ref->AcquireFrame(&f), &f);
  };
  m["IBodyFrameReference::AcquireFrame"] = [](Objects& o) {
    IBodyFrame* f = nullptr;
    return and_release(o.body_ref->AcquireFrame(&f), &f);
  };
  m["IDepthFrame::AccessUnderlyingBuffer"] = [](Objects& o) {
    UINT n = 0;
    UINT16* b = nullptr;
    return o.depth_frame->AccessUnderlyingBuffer(&n, &b);
  };
  m["IColorFrame::AccessRawUnderlyingBuffer"] = [](Objects& o) {
    UINT n = 0;
    BYTE* b = nullptr;
    return o.color_frame->AccessRawUnderlyingBuffer(&n, &b);
  };
  m["IInfraredFrame::AccessUnderlyingBuffer"] = [](Objects& o) {
    UINT n = 0;
    UINT16* b = nullptr;
    return o.infrared_frame->AccessUnderlyingBuffer(&n, &b);
  };
  m["ILongExposureInfraredFrame::AccessUnderlyingBuffer"] = [](Objects& o) {
    UINT n = 0;
    UINT16* b = nullptr;
    return o.long_frame->AccessUnderlyingBuffer(&n, &b);
  };
  m["IBodyIndexFrame::AccessUnderlyingBuffer"] = [](Objects& o) {
    UINT n = 0;
    BYTE* b = nullptr;
    return o.index_frame->AccessUnderlyingBuffer(&n, &b);
  };
  // Wraps a getter of the form (Objects&, INT64*) into an Invoke that supplies a local time slot.
  // The lambda is generic because each getter has its own lambda type.
  auto relative_time = [](auto get) {
    return [get](Objects& o) {
      INT64 t = 0;
      return get(o, &t);
    };
  };
  m["IDepthFrame::get_RelativeTime"] = relative_time([](Objects& o, INT64* t) { return o.depth_frame->get_RelativeTime(t); });
  m["IColorFrame::get_RelativeTime"] = relative_time([](Objects& o, INT64* t) { return o.color_frame->get_RelativeTime(t); });
  m["IInfraredFrame::get_RelativeTime"] =
      relative_time([](Objects& o, INT64* t) { return o.infrared_frame->get_RelativeTime(t); });
  m["ILongExposureInfraredFrame::get_RelativeTime"] =
      relative_time([](Objects& o, INT64* t) { return o.long_frame->get_RelativeTime(t); });
  m["IBodyIndexFrame::get_RelativeTime"] =
      relative_time([](Objects& o, INT64* t) { return o.index_frame->get_RelativeTime(t); });
  m["IBodyFrame::get_RelativeTime"] = relative_time([](Objects& o, INT64* t) { return o.body_frame->get_RelativeTime(t); });
  // Refreshes into o.bodies, the same slots the IBody cases read.
  m["IBodyFrame::GetAndRefreshBodyData"] = [](Objects& o) { return o.body_frame->GetAndRefreshBodyData(6, o.bodies); };
  m["IBodyFrame::get_FloorClipPlane"] = [](Objects& o) {
    Vector4 v{};
    return o.body_frame->get_FloorClipPlane(&v);
  };
  m["IBody::GetJoints"] = [](Objects& o) {
    Joint j[JointType_Count];
    return o.bodies[0]->GetJoints(JointType_Count, j);
  };
  m["IBody::GetJointOrientations"] = [](Objects& o) {
    JointOrientation j[JointType_Count];
    return o.bodies[0]->GetJointOrientations(JointType_Count, j);
  };
  // The IBody cases are spread over slots 0 to 5, so each refreshed body is called at least once.
  m["IBody::get_IsRestricted"] = [](Objects& o) {
    BOOLEAN v = 0;
    return o.bodies[1]->get_IsRestricted(&v);
  };
  m["IBody::get_IsTracked"] = [](Objects& o) {
    BOOLEAN v = 0;
    return o.bodies[2]->get_IsTracked(&v);
  };
  m["IBody::get_TrackingId"] = [](Objects& o) {
    UINT64 v = 0;
    return o.bodies[3]->get_TrackingId(&v);
  };
  m["IBody::get_ClippedEdges"] = [](Objects& o) {
    DWORD v = 0;
    return o.bodies[4]->get_ClippedEdges(&v);
  };
  m["IBody::get_HandLeftState"] = [](Objects& o) {
    HandState v = 0;
    return o.bodies[5]->get_HandLeftState(&v);
  };
  m["IBody::get_HandLeftConfidence"] = [](Objects& o) {
    TrackingConfidence v = 0;
    return o.bodies[0]->get_HandLeftConfidence(&v);
  };
  m["IBody::get_HandRightState"] = [](Objects& o) {
    HandState v = 0;
    return o.bodies[0]->get_HandRightState(&v);
  };
  m["IBody::get_HandRightConfidence"] = [](Objects& o) {
    TrackingConfidence v = 0;
    return o.bodies[0]->get_HandRightConfidence(&v);
  };
  m["IBody::get_Lean"] = [](Objects& o) {
    PointF v{};
    return o.bodies[0]->get_Lean(&v);
  };
  m["IBody::get_LeanTrackingState"] = [](Objects& o) {
    TrackingState v = 0;
    return o.bodies[0]->get_LeanTrackingState(&v);
  };
  m["ICoordinateMapper::MapCameraPointToDepthSpace"] = [](Objects& o) {
    DepthSpacePoint p{};
    // Only the HRESULT is checked; the mapped point is discarded.
    return o.mapper->MapCameraPointToDepthSpace(CameraSpacePoint{0, 0, 2}, &p);
  };
  m["ICoordinateMapper::MapCameraPointToColorSpace"] = [](Objects& o) {
    ColorSpacePoint p{};
    return o.mapper->MapCameraPointToColorSpace(CameraSpacePoint{0, 0, 2}, &p);
  };
  m["ICoordinateMapper::MapDepthPointToCameraSpace"] = [](Objects& o) {
    CameraSpacePoint p{};
    return o.mapper->MapDepthPointToCameraSpace(DepthSpacePoint{256, 212}, 2000, &p);
  };
  m["ICoordinateMapper::MapDepthPointToColorSpace"] = [](Objects& o) {
    ColorSpacePoint p{};
    return o.mapper->MapDepthPointToColorSpace(DepthSpacePoint{256, 212}, 2000, &p);
  };
  m["ICoordinateMapper::MapDepthFrameToColorSpace"] = [](Objects& o) {
    // The same count, 217088, is given for the depth input and the output, each backed by a vector
    // of that length.
    std::vector<UINT16> d(217088, 1500);
    std::vector<ColorSpacePoint> p(217088);
    return o.mapper->MapDepthFrameToColorSpace(217088, d.data(), 217088, p.data());
  };
  m["ICoordinateMapper::MapDepthFrameToCameraSpace"] = [](Objects& o) {
    std::vector<UINT16> d(217088, 1500);
    std::vector<CameraSpacePoint> p(217088);
    return o.mapper->MapDepthFrameToCameraSpace(217088, d.data(), 217088, p.data());
  };
  m["ICoordinateMapper::MapColorFrameToDepthSpace"] = [](Objects& o) {
    std::vector<UINT16> d(217088, 1500);
    // The output is sized to the color frame's 1920 × 1080 points, while the depth input keeps the
    // depth count.
    std::vector<DepthSpacePoint> p(1920 * 1080);
    return o.mapper->MapColorFrameToDepthSpace(217088, d.data(), 1920 * 1080, p.data());
  };
  return m;
}

// Adds nothing to SensorTest; it exists so the fault tests have their own fixture name.
class SensorFaults : public SensorTest {};

// Checks that the case table matches the runtime's named calls, leaving out the audio beam's
// calls. Each call then answers S_OK, then kInjected twice under a count of 2, then S_OK again as
// the count runs out.
TEST_F(SensorFaults, EveryNamedCallFailsForItsCountThenRecovers) {
  auto calls = invocations();
  std::set<std::string> named(tzsim::sensor::call_names().begin(), tzsim::sensor::call_names().end());
  // The audio beam's calls have their own table (audio_beam_test.cpp).
  for (const std::string& audio : tzsim::sensor::audio_call_names()) named.erase(audio);
  std::set<std::string> covered;
  for (auto& kv : calls) covered.insert(kv.first);
  // The sets must be equal, so a runtime call without a case fails, and so does a case whose name
  // the runtime no longer has.
  ASSERT_EQ(named, covered) << "every call name needs a case here";

  // Built after the table check and before any fault is set, so every object exists when the
  // faults begin.
  Objects objects;
  for (auto& kv : calls) {
    SCOPED_TRACE(kv.first);
    ASSERT_EQ(kv.second(objects), S_OK);
    ASSERT_TRUE(tzsim::sensor::set_fault(kv.first, kInjected, 2));
    EXPECT_EQ(kv.second(objects), kInjected);
    EXPECT_EQ(kv.second(objects), kInjected);
    EXPECT_EQ(kv.second(objects), S_OK);
  }
}

// Without a count, the fault holds for every call. The out pointer stays null each time, and
// call_count includes the five faulted calls. clear_fault then restores the normal answer.
TEST_F(SensorFaults, AFaultWithoutCountHoldsUntilTurnedOff) {
  IKinectSensor* sensor = nullptr;
  ASSERT_TRUE(tzsim::sensor::set_fault("GetDefaultKinectSensor", E_NOINTERFACE));
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(GetDefaultKinectSensor(&sensor), E_NOINTERFACE);
    EXPECT_EQ(sensor, nullptr);
  }
  EXPECT_EQ(tzsim::sensor::call_count("GetDefaultKinectSensor"), 5u);
  ASSERT_TRUE(tzsim::sensor::clear_fault("GetDefaultKinectSensor"));
  EXPECT_EQ(GetDefaultKinectSensor(&sensor), S_OK);
  release(sensor);
}

// A null answer returns S_OK with empty outputs, for one call under a count of 1. Each output is
// preset to a value the answer must overwrite: defaults, a count of 1, -1 or TRUE.
TEST_F(SensorFaults, NullAnswersSucceedWithEmptyOutputs) {
  IKinectSensor* sensor = nullptr;
  ASSERT_TRUE(tzsim::sensor::set_null("GetDefaultKinectSensor", 1));
  EXPECT_EQ(GetDefaultKinectSensor(&sensor), S_OK);
  EXPECT_EQ(sensor, nullptr);
  // The null answer used up its count of 1, so open_sensor gets a real sensor.
  sensor = open_sensor();

  ICoordinateMapper* mapper = nullptr;
  ASSERT_TRUE(tzsim::sensor::set_null("IKinectSensor::get_CoordinateMapper", 1));
  EXPECT_EQ(sensor->get_CoordinateMapper(&mapper), S_OK);
  EXPECT_EQ(mapper, nullptr);
  // The count of 1 is used up, so this second call hands out a real mapper.
  ASSERT_EQ(sensor->get_CoordinateMapper(&mapper), S_OK);

  CameraIntrinsics ci = tzsim::sensor::default_depth_intrinsics();
  ASSERT_TRUE(tzsim::sensor::set_null("ICoordinateMapper::GetDepthCameraIntrinsics", 1));
  EXPECT_EQ(mapper->GetDepthCameraIntrinsics(&ci), S_OK);
  EXPECT_EQ(ci.FocalLengthX, 0.0f);
  EXPECT_EQ(ci.PrincipalPointY, 0.0f);

  UINT32 entries = 1;
  // Presets table to a non-null address that must not be freed. The expectation below then shows
  // that the null answer overwrote it with nullptr.
  PointF* table = reinterpret_cast<PointF*>(&entries);
  ASSERT_TRUE(tzsim::sensor::set_null("ICoordinateMapper::GetDepthFrameToCameraSpaceTable", 1));
  EXPECT_EQ(mapper->GetDepthFrameToCameraSpaceTable(&entries, &table), S_OK);
  EXPECT_EQ(entries, 0u);
  EXPECT_EQ(table, nullptr);

  IBodyFrameSource* body = nullptr;
  ASSERT_EQ(sensor->get_BodyFrameSource(&body), S_OK);
  INT32 count = -1;
  ASSERT_TRUE(tzsim::sensor::set_null("IBodyFrameSource::get_BodyCount", 1));
  EXPECT_EQ(body->get_BodyCount(&count), S_OK);
  EXPECT_EQ(count, 0);

  BOOLEAN available = TRUE;
  ASSERT_TRUE(tzsim::sensor::set_null("IKinectSensor::get_IsAvailable", 1));
  EXPECT_EQ(sensor->get_IsAvailable(&available), S_OK);
  EXPECT_EQ(available, FALSE);
  // The second call is answered normally and reports the open sensor as available.
  EXPECT_EQ(sensor->get_IsAvailable(&available), S_OK);
  EXPECT_EQ(available, TRUE);

  // A call with nothing to answer succeeds without its effect.
  ASSERT_TRUE(tzsim::sensor::set_null("IKinectSensor::Close", 1));
  // The first Close leaves the sensor open; the second Close really closes it.
  EXPECT_EQ(sensor->Close(), S_OK);
  EXPECT_TRUE(tzsim::sensor::sensor_open());
  EXPECT_EQ(sensor->Close(), S_OK);
  EXPECT_FALSE(tzsim::sensor::sensor_open());

  release(body);
  release(mapper);
  release(sensor);
}

// Each refusal here returns false: a misspelled name, a name without its interface prefix, a count
// of 0 and clearing a name that is not set. None of them leaves a fault behind, so the sensor
// still opens.
TEST_F(SensorFaults, UnknownNamesAndZeroCountsAreRefused) {
  EXPECT_FALSE(tzsim::sensor::set_fault("IKinectSensor::Opem", E_FAIL));
  EXPECT_FALSE(tzsim::sensor::set_null("Open", 1));
  EXPECT_FALSE(tzsim::sensor::set_fault("IKinectSensor::Open", E_FAIL, 0));
  EXPECT_FALSE(tzsim::sensor::clear_fault("nothing"));
  IKinectSensor* sensor = open_sensor();
  EXPECT_TRUE(tzsim::sensor::sensor_open());
  sensor->Close();
  release(sensor);
}

TEST_F(SensorFaults, ResetClearsFaultsAndCounts) {
  ASSERT_TRUE(tzsim::sensor::set_fault("GetDefaultKinectSensor", E_FAIL));
  IKinectSensor* sensor = nullptr;
  EXPECT_EQ(GetDefaultKinectSensor(&sensor), E_FAIL);
  // After reset, the faulted call no longer counts: call_count reads 0, and the next call answers
  // S_OK.
  tzsim::sensor::reset();
  EXPECT_EQ(tzsim::sensor::call_count("GetDefaultKinectSensor"), 0u);
  EXPECT_EQ(GetDefaultKinectSensor(&sensor), S_OK);
  release(sensor);
}

}  // namespace
