// The body source's own reader, as the face worker opens it: paused or not,
// it hands out the newest body frame once.
#include <new>

#include "faults.h"
#include "objects.h"

namespace tzsensor {

namespace {

class BodyFrameReaderObject : public ComObject<IBodyFrameReader> {
 public:
  explicit BodyFrameReaderObject(KinectSensorObject* sensor) : ComObject("IBodyFrameReader"), sensor_(sensor) {
    sensor_->AddRef();
  }

  HRESULT STDMETHODCALLTYPE AcquireLatestFrame(IBodyFrame** bodyFrame) override {
    Gate gate = enter(this, "IBodyFrameReader::AcquireLatestFrame");
    if (bodyFrame) *bodyFrame = nullptr;
    if (!gate.proceed()) return gate.result();
    if (!bodyFrame) return E_POINTER;
    return E_PENDING;
  }
  HRESULT STDMETHODCALLTYPE get_IsPaused(BOOLEAN* isPaused) override {
    return answer(this, "IBodyFrameReader::get_IsPaused", isPaused, [this] { return paused_; });
  }
  HRESULT STDMETHODCALLTYPE put_IsPaused(BOOLEAN isPaused) override {
    Gate gate = enter(this, "IBodyFrameReader::put_IsPaused");
    if (!gate.proceed()) return gate.result();
    paused_ = isPaused ? TRUE : FALSE;
    return S_OK;
  }

 protected:
  void on_final_release() override { sensor_->Release(); }

 private:
  KinectSensorObject* sensor_;
  BOOLEAN paused_ = FALSE;
};

}  // namespace

IBodyFrameReader* make_body_reader(KinectSensorObject* sensor) {
  return new (std::nothrow) BodyFrameReaderObject(sensor);
}

}  // namespace tzsensor
