// What the basic and the high-definition face readers and frames share: a
// reader's pause flag, its frame clock and the newest frame's view of the
// bound person; a frame's tracking id and whether it is valid.
#pragma once

#include <cstdint>
#include <string>

#include "face_objects.h"
#include "face_view.h"
#include "runtime.h"

namespace tzface {

template <class Interface>
class FaceReaderBase : public ComObject<Interface> {
 public:
  HRESULT STDMETHODCALLTYPE get_IsPaused(BOOLEAN* paused) override {
    return answer(this, get_paused_.c_str(), paused, [this] { return paused_; });
  }
  HRESULT STDMETHODCALLTYPE put_IsPaused(BOOLEAN paused) override {
    Gate gate = enter(this, put_paused_.c_str());
    if (!gate.proceed()) return gate.result();
    paused_ = paused ? TRUE : FALSE;
    return S_OK;
  }

 protected:
  explicit FaceReaderBase(const char* interface_name)
      : ComObject<Interface>(interface_name),
        get_paused_(std::string(interface_name) + "::get_IsPaused"),
        put_paused_(std::string(interface_name) + "::put_IsPaused") {}

  // The newest frame for a source bound to `id`: false (no frame yet) while
  // paused, unbound or the sensor is not streaming, and until machine time
  // reaches a frame not handed out before.
  bool next_frame(uint64_t id, Sighting& sighting, FaceView& view) {
    uint64_t time = 0;
    if (paused_ || id == 0 || !sensor_streaming() || !clock_.next(time)) return false;
    sighting = sight(id, time);
    view = sighting.tracked ? view_face(sighting.truth) : FaceView{};
    return true;
  }

 private:
  std::string get_paused_, put_paused_;
  BOOLEAN paused_ = FALSE;
  FrameClock clock_;
};

template <class Interface>
class FaceFrameBase : public ComObject<Interface> {
 public:
  HRESULT STDMETHODCALLTYPE get_IsTrackingIdValid(BOOLEAN* valid) override {
    return answer(this, valid_call_.c_str(), valid, [this] { return BOOLEAN(valid_ ? TRUE : FALSE); });
  }
  HRESULT STDMETHODCALLTYPE get_TrackingId(UINT64* id) override {
    return answer(this, id_call_.c_str(), id, [this] { return UINT64(id_); });
  }

 protected:
  FaceFrameBase(const char* interface_name, uint64_t id, bool valid, const FaceView& view)
      : ComObject<Interface>(interface_name),
        view_(view),
        valid_call_(std::string(interface_name) + "::get_IsTrackingIdValid"),
        id_call_(std::string(interface_name) + "::get_TrackingId"),
        id_(id),
        valid_(valid) {}

  const FaceView view_;

 private:
  std::string valid_call_, id_call_;
  uint64_t id_;
  bool valid_;
};

}  // namespace tzface
