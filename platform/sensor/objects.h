// The runtime's object classes, as the files that make them know them.
#pragma once

#include <memory>

#include "device.h"
#include "runtime.h"

namespace tzsensor {

// Declared ahead so the sensor can keep a plain pointer to its mapper.
class CoordinateMapperObject;

// Each SensorChild adds a reference to the sensor when it is built, so the sensor cannot reach its
// final release while any such child lives.
class KinectSensorObject : public ComObject<IKinectSensor> {
 public:
  KinectSensorObject();

  // Subscribe writes a WAITABLE_HANDLE through its pointer, and the other two calls take that
  // handle.
  HRESULT STDMETHODCALLTYPE SubscribeIsAvailableChanged(WAITABLE_HANDLE* waitableHandle) override;
  HRESULT STDMETHODCALLTYPE UnsubscribeIsAvailableChanged(WAITABLE_HANDLE waitableHandle) override;
  HRESULT STDMETHODCALLTYPE GetIsAvailableChangedEventData(WAITABLE_HANDLE waitableHandle,
                                                           IIsAvailableChangedEventArgs** eventData) override;
  HRESULT STDMETHODCALLTYPE Open() override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE get_IsAvailable(BOOLEAN* isAvailable) override;
  HRESULT STDMETHODCALLTYPE get_KinectCapabilities(KinectCapabilities* capabilities) override;
  // Each source getter hands back its interface through one out-pointer; by COM convention, the
  // caller owns the reference it receives.
  HRESULT STDMETHODCALLTYPE get_ColorFrameSource(IColorFrameSource** colorFrameSource) override;
  HRESULT STDMETHODCALLTYPE get_DepthFrameSource(IDepthFrameSource** depthFrameSource) override;
  HRESULT STDMETHODCALLTYPE get_BodyFrameSource(IBodyFrameSource** bodyFrameSource) override;
  HRESULT STDMETHODCALLTYPE get_BodyIndexFrameSource(IBodyIndexFrameSource** bodyIndexFrameSource) override;
  HRESULT STDMETHODCALLTYPE get_InfraredFrameSource(IInfraredFrameSource** infraredFrameSource) override;
  HRESULT STDMETHODCALLTYPE get_LongExposureInfraredFrameSource(
      ILongExposureInfraredFrameSource** longExposureInfraredFrameSource) override;
  HRESULT STDMETHODCALLTYPE get_AudioSource(IAudioSource** audioSource) override;
  // Takes the same DWORD of source-type flags that make_multi_source_reader takes.
  HRESULT STDMETHODCALLTYPE OpenMultiSourceFrameReader(DWORD enabledFrameSourceTypes,
                                                       IMultiSourceFrameReader** multiSourceFrameReader) override;
  HRESULT STDMETHODCALLTYPE get_CoordinateMapper(ICoordinateMapper** coordinateMapper) override;

  // The mapper while one exists (no reference; under the device lock).
  CoordinateMapperObject* mapper = nullptr;

 protected:
  // Overrides ComObject's last-release hook, the same hook SensorChild uses to give back its
  // sensor reference.
  void on_final_release() override;
};

// The part every object made by the sensor shares: a reference on the
// sensor, held as long as the object lives.
template <class Interface>
class SensorChild : public ComObject<Interface> {
 public:
  // sensor must not be null, because AddRef is called on it at once. That reference is what keeps
  // the sensor alive while the child lives.
  SensorChild(const char* interface_name, KinectSensorObject* sensor)
      : ComObject<Interface>(interface_name), sensor_(sensor) {
    sensor_->AddRef();
  }

 protected:
  // Gives back the constructor's reference once. A subclass that overrides this hook without
  // calling it leaves the sensor's count raised for good.
  void on_final_release() override { sensor_->Release(); }
  // Adds no reference; the pointer stays good only while this child holds its own.
  KinectSensorObject* sensor() const { return sensor_; }

 private:
  // Set only by the constructor; it is private, so subclasses reach it through sensor().
  KinectSensorObject* sensor_;
};

// Objects made by the sensor hold a reference on it, as long as they live.
class CoordinateMapperObject : public ComObject<ICoordinateMapper> {
 public:
  // Explicit, so a sensor pointer never turns into a mapper by accident. Rather than deriving from
  // SensorChild, it keeps its own sensor_.
  explicit CoordinateMapperObject(KinectSensorObject* sensor);

  // Same handle pattern as the sensor's availability event.
  HRESULT STDMETHODCALLTYPE SubscribeCoordinateMappingChanged(WAITABLE_HANDLE* waitableHandle) override;
  HRESULT STDMETHODCALLTYPE UnsubscribeCoordinateMappingChanged(WAITABLE_HANDLE waitableHandle) override;
  // Both the entry count and the table pointer come back through out-pointers.
  HRESULT STDMETHODCALLTYPE GetDepthFrameToCameraSpaceTable(UINT32* tableEntryCount, PointF** tableEntries) override;
  HRESULT STDMETHODCALLTYPE GetDepthCameraIntrinsics(CameraIntrinsics* cameraIntrinsics) override;
  HRESULT STDMETHODCALLTYPE MapCameraPointToDepthSpace(CameraSpacePoint cameraPoint,
                                                       DepthSpacePoint* depthPoint) override;
  HRESULT STDMETHODCALLTYPE MapCameraPointToColorSpace(CameraSpacePoint cameraPoint,
                                                       ColorSpacePoint* colorPoint) override;
  // The UINT16 depth here plays the role it has in mapping.cpp's functions: millimetres, with 0
  // for no reading.
  HRESULT STDMETHODCALLTYPE MapDepthPointToCameraSpace(DepthSpacePoint depthPoint, UINT16 depth,
                                                       CameraSpacePoint* cameraPoint) override;
  HRESULT STDMETHODCALLTYPE MapDepthPointToColorSpace(DepthSpacePoint depthPoint, UINT16 depth,
                                                      ColorSpacePoint* colorPoint) override;
  // Each array is sized by its own count, one for the input depth data and one for the output
  // points.
  HRESULT STDMETHODCALLTYPE MapDepthFrameToColorSpace(UINT depthPointCount, const UINT16* depthFrameData,
                                                      UINT colorPointCount,
                                                      ColorSpacePoint* colorSpacePoints) override;
  HRESULT STDMETHODCALLTYPE MapDepthFrameToCameraSpace(UINT depthPointCount, const UINT16* depthFrameData,
                                                       UINT cameraPointCount,
                                                       CameraSpacePoint* cameraSpacePoints) override;
  HRESULT STDMETHODCALLTYPE MapColorFrameToDepthSpace(UINT depthDataPointCount, const UINT16* depthFrameData,
                                                      UINT depthPointCount,
                                                      DepthSpacePoint* depthSpacePoints) override;

 protected:
  void on_final_release() override;

 private:
  // Private, so subclasses cannot reach it, unlike SensorChild's sensor().
  KinectSensorObject* sensor_;
};

// Makers of the sensor's other objects; each returns the new object with
// one reference for the caller, or null when out of memory.
IColorFrameSource* make_color_source(KinectSensorObject* sensor);
IDepthFrameSource* make_depth_source(KinectSensorObject* sensor);
IInfraredFrameSource* make_infrared_source(KinectSensorObject* sensor);
ILongExposureInfraredFrameSource* make_long_exposure_infrared_source(KinectSensorObject* sensor);
IBodyIndexFrameSource* make_body_index_source(KinectSensorObject* sensor);
IBodyFrameSource* make_body_source(KinectSensorObject* sensor);
IAudioSource* make_audio_source(KinectSensorObject* sensor);
IBodyFrameReader* make_body_reader(KinectSensorObject* sensor);
IMultiSourceFrameReader* make_multi_source_reader(KinectSensorObject* sensor, DWORD frame_source_types);

// Only declared here; a frame that keeps its shared_ptr keeps the whole FrameSet alive.
class FrameSet;
// The DWORD carries the same source-type flags as the multi-source reader.
IMultiSourceFrame* make_multi_source_frame(std::shared_ptr<FrameSet> frames, DWORD frame_source_types);
IBodyFrame* make_body_frame(std::shared_ptr<FrameSet> frames);

}  // namespace tzsensor
