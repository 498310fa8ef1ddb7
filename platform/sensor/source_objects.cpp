// Frame sources with their frame descriptions, the body source and the
// multi-source reader (the audio source has its own file). Each holds a reference on the sensor
// that made it.
#include <new>

#include "tzsim/race.h"
#include "frame_set.h"
#include "objects.h"
#include "runtime.h"
#include "tzsim/clock.h"

namespace tzsensor {

namespace {

using tzsim::sensor::FrameGeometry;
using tzsim::sensor::FrameKind;

// A description keeps the geometry the device had when it was made.
class FrameDescriptionObject : public ComObject<IFrameDescription> {
 public:
  // The geometry is copied at construction, so a description keeps reporting the values it was
  // made with.
  explicit FrameDescriptionObject(const FrameGeometry& g) : ComObject("IFrameDescription"), g_(g) {}

  HRESULT STDMETHODCALLTYPE get_Width(int* width) override {
    return answer(this, "IFrameDescription::get_Width", width, [this] { return g_.width; });
  }
  HRESULT STDMETHODCALLTYPE get_Height(int* height) override {
    return answer(this, "IFrameDescription::get_Height", height, [this] { return g_.height; });
  }
  HRESULT STDMETHODCALLTYPE get_HorizontalFieldOfView(float* fov) override {
    return answer(this, "IFrameDescription::get_HorizontalFieldOfView", fov, [this] { return g_.horizontal_fov; });
  }
  HRESULT STDMETHODCALLTYPE get_VerticalFieldOfView(float* fov) override {
    return answer(this, "IFrameDescription::get_VerticalFieldOfView", fov, [this] { return g_.vertical_fov; });
  }
  HRESULT STDMETHODCALLTYPE get_DiagonalFieldOfView(float* fov) override {
    return answer(this, "IFrameDescription::get_DiagonalFieldOfView", fov, [this] { return g_.diagonal_fov; });
  }
  HRESULT STDMETHODCALLTYPE get_LengthInPixels(unsigned int* length) override {
    return answer(this, "IFrameDescription::get_LengthInPixels", length, [this] {
      // Returns 0 when either dimension is not positive; otherwise width times height. For
      // example, 4 x 3 gives 12, and width -1 with height 3 gives 0 instead of a wrapped unsigned
      // product.
      if (g_.width <= 0 || g_.height <= 0) return 0u;
      return static_cast<unsigned>(g_.width) * static_cast<unsigned>(g_.height);
    });
  }
  HRESULT STDMETHODCALLTYPE get_BytesPerPixel(unsigned int* bytes) override {
    return answer(this, "IFrameDescription::get_BytesPerPixel", bytes, [this] { return g_.bytes_per_pixel; });
  }

 private:
  FrameGeometry g_;
};

// One class serves all five image source interfaces. The instances differ only in the interface
// name, the name logged for get_FrameDescription, and the FrameKind whose geometry they describe.
template <class Interface>
class FrameSourceObject : public SensorChild<Interface> {
 public:
  FrameSourceObject(const char* interface_name, const char* description_call, FrameKind kind,
                    KinectSensorObject* sensor)
      : SensorChild<Interface>(interface_name, sensor), description_call_(description_call), kind_(kind) {}

  HRESULT STDMETHODCALLTYPE get_FrameDescription(IFrameDescription** frameDescription) override {
    // Each call makes a fresh description from the geometry frame_geometry returns at that moment.
    return hand_out(this, description_call_, frameDescription, [this]() -> IFrameDescription* {
      return new (std::nothrow) FrameDescriptionObject(tzsim::sensor::frame_geometry(kind_));
    });
  }

 private:
  const char* description_call_;
  FrameKind kind_;
};

class BodyFrameSourceObject : public SensorChild<IBodyFrameSource> {
 public:
  explicit BodyFrameSourceObject(KinectSensorObject* sensor) : SensorChild("IBodyFrameSource", sensor) {}

  HRESULT STDMETHODCALLTYPE get_BodyCount(INT32* bodyCount) override {
    // Always kBodyCount, whether or not the sensor is open or available.
    return answer(this, "IBodyFrameSource::get_BodyCount", bodyCount, [] { return kBodyCount; });
  }
  HRESULT STDMETHODCALLTYPE OpenReader(IBodyFrameReader** reader) override {
    // The reader is made for the owning sensor (sensor()), not for this source.
    return hand_out(this, "IBodyFrameSource::OpenReader", reader, [this] { return make_body_reader(sensor()); });
  }
};

// Frames arrive at 30 per second of machine time while the sensor is
// plugged in and open; the reader hands out each new one once.
class MultiSourceFrameReaderObject : public SensorChild<IMultiSourceFrameReader> {
 public:
  // last_index_ starts at the frame index current at construction. So a reader never receives a
  // frame older than itself, and the first AcquireLatestFrame returns E_PENDING until the clock
  // reaches the next index.
  MultiSourceFrameReaderObject(KinectSensorObject* sensor, DWORD types)
      : SensorChild("IMultiSourceFrameReader", sensor),
        types_(types),
        last_index_(frame_index_at(tzsim::clock::now_ms())) {}

  HRESULT STDMETHODCALLTYPE AcquireLatestFrame(IMultiSourceFrame** multiSourceFrame) override {
    Gate gate = enter(this, "IMultiSourceFrameReader::AcquireLatestFrame");
    if (multiSourceFrame) *multiSourceFrame = nullptr;
    if (!gate.proceed()) return gate.result();
    if (!multiSourceFrame) return E_POINTER;
    {
      Device& d = device();
      std::lock_guard<tzsim::race::RuntimeMutex> g(d.lock);
      // The device lock is released before the reader's own lock_ is taken, so this method never
      // holds both at once.
      if (!sensor_available_locked(d)) return E_PENDING;
    }
    uint64_t index = frame_index_at(tzsim::clock::now_ms());
    {
      std::lock_guard<tzsim::race::RuntimeMutex> g(lock_);
      // Comparing and storing under lock_ means two concurrent callers cannot both get the same
      // index. For example, with last_index_ 10, index 10 gives E_PENDING, while index 12 returns
      // frame 12 and frame 11 is never handed out.
      if (index <= last_index_) return E_PENDING;
      last_index_ = index;
    }
    // The frame is built outside lock_. If allocation fails, last_index_ has already advanced, so
    // that index is skipped rather than retried.
    IMultiSourceFrame* frame = make_multi_source_frame(frame_set(index), types_);
    if (!frame) return E_OUTOFMEMORY;
    *multiSourceFrame = frame;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_FrameSourceTypes(DWORD* types) override {
    return answer(this, "IMultiSourceFrameReader::get_FrameSourceTypes", types, [this] { return types_; });
  }

 private:
  // Fixed at creation; OpenMultiSourceFrameReader rejects zero and unknown bits before
  // constructing the reader.
  DWORD types_;
  tzsim::race::RuntimeMutex lock_;
  uint64_t last_index_;
};

}  // namespace

// Like every make_ function here, this returns null when allocation fails; the caller turns that
// into its own error.
IColorFrameSource* make_color_source(KinectSensorObject* sensor) {
  return new (std::nothrow) FrameSourceObject<IColorFrameSource>(
      "IColorFrameSource", "IColorFrameSource::get_FrameDescription", FrameKind::Color, sensor);
}

IDepthFrameSource* make_depth_source(KinectSensorObject* sensor) {
  return new (std::nothrow) FrameSourceObject<IDepthFrameSource>(
      "IDepthFrameSource", "IDepthFrameSource::get_FrameDescription", FrameKind::Depth, sensor);
}

IInfraredFrameSource* make_infrared_source(KinectSensorObject* sensor) {
  return new (std::nothrow) FrameSourceObject<IInfraredFrameSource>(
      "IInfraredFrameSource", "IInfraredFrameSource::get_FrameDescription", FrameKind::Infrared, sensor);
}

ILongExposureInfraredFrameSource* make_long_exposure_infrared_source(KinectSensorObject* sensor) {
  return new (std::nothrow) FrameSourceObject<ILongExposureInfraredFrameSource>(
      "ILongExposureInfraredFrameSource", "ILongExposureInfraredFrameSource::get_FrameDescription",
      FrameKind::LongExposureInfrared, sensor);
}

IBodyIndexFrameSource* make_body_index_source(KinectSensorObject* sensor) {
  return new (std::nothrow) FrameSourceObject<IBodyIndexFrameSource>(
      "IBodyIndexFrameSource", "IBodyIndexFrameSource::get_FrameDescription", FrameKind::BodyIndex, sensor);
}

// The body source has no frame description; it only reports the body count and opens body readers.
IBodyFrameSource* make_body_source(KinectSensorObject* sensor) {
  return new (std::nothrow) BodyFrameSourceObject(sensor);
}

IMultiSourceFrameReader* make_multi_source_reader(KinectSensorObject* sensor, DWORD frame_source_types) {
  return new (std::nothrow) MultiSourceFrameReaderObject(sensor, frame_source_types);
}

}  // namespace tzsensor
