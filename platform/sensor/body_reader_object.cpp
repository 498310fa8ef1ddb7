// The body source's own reader, as the face worker opens it: while not
// paused, it hands out each new body frame once, on the multi-source
// reader's machine-time schedule (30 per second).
#include <mutex>

#include "tzsim/race.h"
#include <new>

#include "frame_set.h"
#include "objects.h"
#include "runtime.h"
#include "tzsim/clock.h"

namespace tzsensor {

namespace {

class BodyFrameReaderObject : public ComObject<IBodyFrameReader> {
 public:
  explicit BodyFrameReaderObject(KinectSensorObject* sensor)
      : ComObject("IBodyFrameReader"), sensor_(sensor), last_index_(frame_index_at(tzsim::clock::now_ms())) {
    // The reader keeps its own reference on the sensor for its whole life; on_final_release gives
    // it back.
    sensor_->AddRef();
  }

  HRESULT STDMETHODCALLTYPE AcquireLatestFrame(IBodyFrame** bodyFrame) override {
    Gate gate = enter(this, "IBodyFrameReader::AcquireLatestFrame");
    // The output is cleared before the gate is checked, so a failing or null-answer gate still
    // leaves the caller with a null frame.
    if (bodyFrame) *bodyFrame = nullptr;
    if (!gate.proceed()) return gate.result();
    if (!bodyFrame) return E_POINTER;
    {
      Device& d = device();
      std::lock_guard<tzsim::race::RuntimeMutex> g(d.lock);
      // E_PENDING while the device is unplugged or not open, checked under the device lock.
      if (!sensor_available_locked(d)) return E_PENDING;
    }
    uint64_t index = frame_index_at(tzsim::clock::now_ms());
    {
      std::lock_guard<tzsim::race::RuntimeMutex> g(lock_);
      // Each index is handed out at most once. For example, two calls during index 100 give frame
      // 100 and then E_PENDING. The index is recorded before the frame is made, so if making it
      // fails that index is still used up.
      if (paused_ || index <= last_index_) return E_PENDING;
      last_index_ = index;
    }
    IBodyFrame* frame = make_body_frame(frame_set(index));
    if (!frame) return E_OUTOFMEMORY;
    *bodyFrame = frame;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsPaused(BOOLEAN* isPaused) override {
    return answer(this, "IBodyFrameReader::get_IsPaused", isPaused, [this] {
      std::lock_guard<tzsim::race::RuntimeMutex> g(lock_);
      return paused_;
    });
  }
  HRESULT STDMETHODCALLTYPE put_IsPaused(BOOLEAN isPaused) override {
    Gate gate = enter(this, "IBodyFrameReader::put_IsPaused");
    if (!gate.proceed()) return gate.result();
    std::lock_guard<tzsim::race::RuntimeMutex> g(lock_);
    paused_ = isPaused ? TRUE : FALSE;
    return S_OK;
  }

 protected:
  void on_final_release() override { sensor_->Release(); }

 private:
  KinectSensorObject* sensor_;
  tzsim::race::RuntimeMutex lock_;
  BOOLEAN paused_ = FALSE;
  uint64_t last_index_;
};

}  // namespace

IBodyFrameReader* make_body_reader(KinectSensorObject* sensor) {
  return new (std::nothrow) BodyFrameReaderObject(sensor);
}

}  // namespace tzsensor
