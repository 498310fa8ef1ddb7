// The sensor object and GetDefaultKinectSensor. There is one sensor object
// at a time: asking again while it lives gives the same object.
#include <new>

#include "tzsim/race.h"
#include "objects.h"
#include "runtime.h"

namespace tzsensor {

namespace {

// Carries the availability read when GetIsAvailableChangedEventData made it. Later changes to the
// device do not alter what an existing args object reports.
class IsAvailableChangedEventArgsObject : public ComObject<IIsAvailableChangedEventArgs> {
 public:
  explicit IsAvailableChangedEventArgsObject(bool available)
      : ComObject("IIsAvailableChangedEventArgs"), available_(available) {}

  // Returns the value captured at construction, not the device's current availability; for a live
  // answer, use IKinectSensor::get_IsAvailable.
  HRESULT STDMETHODCALLTYPE get_IsAvailable(BOOLEAN* isAvailable) override {
    return answer(this, "IIsAvailableChangedEventArgs::get_IsAvailable", isAvailable,
                  [this] { return BOOLEAN(available_ ? TRUE : FALSE); });
  }

 private:
  bool available_;
};

}  // namespace

KinectSensorObject::KinectSensorObject() : ComObject("IKinectSensor") {}

// The device lock is held while d.sensor is compared with this. GetDefaultKinectSensor may already
// have replaced a sensor whose count reached zero, and this check keeps a stale sensor from
// clearing or closing the device that a newer one now owns. Subscriptions are dropped after the
// lock is released.
void KinectSensorObject::on_final_release() {
  {
    Device& d = device();
    std::lock_guard<tzsim::race::RuntimeMutex> g(d.lock);
    // A sensor let go while open is closed with it.
    if (d.sensor == this) {
      d.sensor = nullptr;
      set_device_open_locked(d, false);
    }
  }
  drop_subscriptions(this);
}

HRESULT KinectSensorObject::SubscribeIsAvailableChanged(WAITABLE_HANDLE* waitableHandle) {
  Gate gate = enter(this, "IKinectSensor::SubscribeIsAvailableChanged");
  // The handle is zeroed before the gate is consulted, so even a refused call leaves it at 0.
  // Because the null check comes after the gate, a refusal from the gate wins over E_POINTER.
  if (waitableHandle) *waitableHandle = 0;
  if (!gate.proceed()) return gate.result();
  if (!waitableHandle) return E_POINTER;
  return subscribe(this, EventKind::IsAvailableChanged, waitableHandle);
}

HRESULT KinectSensorObject::UnsubscribeIsAvailableChanged(WAITABLE_HANDLE waitableHandle) {
  Gate gate = enter(this, "IKinectSensor::UnsubscribeIsAvailableChanged");
  if (!gate.proceed()) return gate.result();
  return unsubscribe(this, EventKind::IsAvailableChanged, waitableHandle);
}

HRESULT KinectSensorObject::GetIsAvailableChangedEventData(WAITABLE_HANDLE waitableHandle,
                                                           IIsAvailableChangedEventArgs** eventData) {
  Gate gate = enter(this, "IKinectSensor::GetIsAvailableChangedEventData");
  if (eventData) *eventData = nullptr;
  if (!gate.proceed()) return gate.result();
  if (!eventData) return E_POINTER;
  // Only a handle subscribed on this sensor for this event kind is accepted. Any other handle
  // gives E_INVALIDARG before anything is allocated.
  if (!is_subscribed(this, EventKind::IsAvailableChanged, waitableHandle)) return E_INVALIDARG;
  bool available;
  {
    Device& d = device();
    std::lock_guard<tzsim::race::RuntimeMutex> g(d.lock);
    // Availability is read under the device lock, and the lock is released before allocating, so
    // no allocation happens while it is held.
    available = sensor_available_locked(d);
  }
  // A failed allocation becomes E_OUTOFMEMORY with *eventData left null, rather than throwing.
  auto* args = new (std::nothrow) IsAvailableChangedEventArgsObject(available);
  if (!args) return E_OUTOFMEMORY;
  *eventData = args;
  return S_OK;
}

HRESULT KinectSensorObject::Open() {
  Gate gate = enter(this, "IKinectSensor::Open");
  if (!gate.proceed()) return gate.result();
  // Once the gate lets it through, the call returns S_OK whatever the device's state, so opening
  // twice is not an error.
  set_device_open(true);
  return S_OK;
}

HRESULT KinectSensorObject::Close() {
  Gate gate = enter(this, "IKinectSensor::Close");
  if (!gate.proceed()) return gate.result();
  // Like Open, this always succeeds past the gate, even on a device that is already closed.
  set_device_open(false);
  return S_OK;
}

HRESULT KinectSensorObject::get_IsAvailable(BOOLEAN* isAvailable) {
  return answer(this, "IKinectSensor::get_IsAvailable", isAvailable, [] {
    Device& d = device();
    std::lock_guard<tzsim::race::RuntimeMutex> g(d.lock);
    // Computed fresh under the device lock on every call.
    return BOOLEAN(sensor_available_locked(d) ? TRUE : FALSE);
  });
}

HRESULT KinectSensorObject::get_KinectCapabilities(KinectCapabilities* capabilities) {
  return answer(this, "IKinectSensor::get_KinectCapabilities", capabilities, [] {
    Device& d = device();
    std::lock_guard<tzsim::race::RuntimeMutex> g(d.lock);
    // The capabilities are copied while the lock is held, so the caller never sees a half-updated
    // value.
    return KinectCapabilities(d.capabilities);
  });
}

// Each call builds a new source object through make_color_source; sources are not cached, unlike
// the coordinate mapper. The other source getters below follow the same pattern.
HRESULT KinectSensorObject::get_ColorFrameSource(IColorFrameSource** colorFrameSource) {
  return hand_out(this, "IKinectSensor::get_ColorFrameSource", colorFrameSource,
                  [this] { return make_color_source(this); });
}

HRESULT KinectSensorObject::get_DepthFrameSource(IDepthFrameSource** depthFrameSource) {
  return hand_out(this, "IKinectSensor::get_DepthFrameSource", depthFrameSource,
                  [this] { return make_depth_source(this); });
}

HRESULT KinectSensorObject::get_BodyFrameSource(IBodyFrameSource** bodyFrameSource) {
  return hand_out(this, "IKinectSensor::get_BodyFrameSource", bodyFrameSource,
                  [this] { return make_body_source(this); });
}

HRESULT KinectSensorObject::get_BodyIndexFrameSource(IBodyIndexFrameSource** bodyIndexFrameSource) {
  return hand_out(this, "IKinectSensor::get_BodyIndexFrameSource", bodyIndexFrameSource,
                  [this] { return make_body_index_source(this); });
}

HRESULT KinectSensorObject::get_InfraredFrameSource(IInfraredFrameSource** infraredFrameSource) {
  return hand_out(this, "IKinectSensor::get_InfraredFrameSource", infraredFrameSource,
                  [this] { return make_infrared_source(this); });
}

HRESULT KinectSensorObject::get_LongExposureInfraredFrameSource(
    ILongExposureInfraredFrameSource** longExposureInfraredFrameSource) {
  return hand_out(this, "IKinectSensor::get_LongExposureInfraredFrameSource", longExposureInfraredFrameSource,
                  [this] { return make_long_exposure_infrared_source(this); });
}

HRESULT KinectSensorObject::get_AudioSource(IAudioSource** audioSource) {
  return hand_out(this, "IKinectSensor::get_AudioSource", audioSource, [this] { return make_audio_source(this); });
}

HRESULT KinectSensorObject::OpenMultiSourceFrameReader(DWORD enabledFrameSourceTypes,
                                                       IMultiSourceFrameReader** multiSourceFrameReader) {
  Gate gate = enter(this, "IKinectSensor::OpenMultiSourceFrameReader");
  if (multiSourceFrameReader) *multiSourceFrameReader = nullptr;
  {
    // The mask is recorded whatever the call does with it, so that a test
    // sees what was asked for.
    Device& d = device();
    std::lock_guard<tzsim::race::RuntimeMutex> g(d.lock);
    d.last_reader_mask = enabledFrameSourceTypes;
  }
  if (!gate.proceed()) return gate.result();
  if (!multiSourceFrameReader) return E_POINTER;
  const DWORD known = FrameSourceTypes_Color | FrameSourceTypes_Infrared | FrameSourceTypes_LongExposureInfrared |
                      FrameSourceTypes_Depth | FrameSourceTypes_BodyIndex | FrameSourceTypes_Body;
  // A mask of 0, or one with any bit outside the six known frame types, is E_INVALIDARG. For
  // example, Color | Depth passes, while Color plus an unknown bit is refused even though the mask
  // was already recorded.
  if (enabledFrameSourceTypes == 0 || (enabledFrameSourceTypes & ~known) != 0) return E_INVALIDARG;
  // The reader keeps the mask exactly as validated; it comes back from get_FrameSourceTypes.
  IMultiSourceFrameReader* reader = make_multi_source_reader(this, enabledFrameSourceTypes);
  if (!reader) return E_OUTOFMEMORY;
  *multiSourceFrameReader = reader;
  return S_OK;
}

HRESULT KinectSensorObject::get_CoordinateMapper(ICoordinateMapper** coordinateMapper) {
  return hand_out(this, "IKinectSensor::get_CoordinateMapper", coordinateMapper,
                  [this]() -> ICoordinateMapper* {
                    Device& d = device();
                    std::lock_guard<tzsim::race::RuntimeMutex> g(d.lock);
                    // The cached mapper is reused only if try_add_ref succeeds, that is, if it has
                    // not reached final release. Otherwise a new one replaces it. A failed
                    // allocation stores null, so the next call tries again.
                    if (mapper && mapper->try_add_ref()) return mapper;
                    mapper = new (std::nothrow) CoordinateMapperObject(this);
                    return mapper;
                  });
}

}  // namespace tzsensor

using tzsensor::Device;
using tzsensor::device;

// Keeps one sensor at a time under the device lock. A live sensor gets another reference, while
// one whose count already fell to zero is replaced rather than revived. This is why
// on_final_release checks d.sensor == this.
extern "C" KINECT_RUNTIME_API HRESULT WINAPI GetDefaultKinectSensor(IKinectSensor** defaultKinectSensor) {
  return tzsensor::hand_out(tzsensor::runtime(), "GetDefaultKinectSensor", defaultKinectSensor, []() -> IKinectSensor* {
    Device& d = device();
    std::lock_guard<tzsim::race::RuntimeMutex> g(d.lock);
    if (d.sensor && d.sensor->try_add_ref()) return d.sensor;
    d.sensor = new (std::nothrow) tzsensor::KinectSensorObject;
    return d.sensor;
  });
}
