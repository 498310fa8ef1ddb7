// The multi-source frame, its frame references and the frames they
// acquire. Each holds the frame set of its moment, so a frame's buffer
// stays valid while the frame is held, whatever the reader does meanwhile.
#include <algorithm>
#include <new>

#include "frame_set.h"
#include "objects.h"
#include "runtime.h"

namespace tzsensor {

namespace {

using tzsim::sensor::FrameKind;

// Elements the frame's buffer reports: the kind's frame size as the frame
// description gives it, at most what was rendered.
UINT buffer_elements(FrameKind kind, size_t rendered, unsigned native_bytes_per_element) {
  // Looks up the kind's current frame geometry. Example: a 512 x 424 depth geometry over 217,088
  // rendered values reports 217,088; widened to 640 x 480 (307,200) it still reports the 217,088
  // that exist.
  tzsim::sensor::FrameGeometry g = tzsim::sensor::frame_geometry(kind);
  // A zero or negative dimension reports an empty buffer, so a negative int never reaches the
  // unsigned product below.
  if (g.width <= 0 || g.height <= 0) return 0;
  // Both sides are widened to 64 bits before multiplying, so a large geometry cannot overflow int.
  uint64_t want = uint64_t(g.width) * uint64_t(g.height);
  // Only colour counts bytes rather than pixels, because its buffer is BYTE elements. For example,
  // 1920 x 1080 at 2 bytes per pixel gives 4,147,200.
  if (kind == FrameKind::Color) want *= g.bytes_per_pixel;
  (void)native_bytes_per_element;
  // The smaller of the two keeps the reported count within the rendered vector.
  return UINT(std::min<uint64_t>(want, rendered));
}

// Base of every frame, reference and multi-source object. Each one holds the shared frame set, so
// that moment's images live as long as any of its objects does.
template <class Interface>
class FramePart : public ComObject<Interface> {
 public:
  // Takes over the caller's shared pointer by move, so no extra reference count is added.
  FramePart(const char* name, std::shared_ptr<FrameSet> frames) : ComObject<Interface>(name), frames_(std::move(frames)) {}

 protected:
  // The tombstone stays in the ledger without the frame set: its images go
  // once the last object of that moment is released. A late call is
  // refused by the gate before it could reach them.
  void on_final_release() override { frames_.reset(); }
  // The frame set's tick count is index x 10,000,000 / 30. Frame 3 gives 1,000,000 ticks (100 ms),
  // and every object of one moment reports the same value.
  HRESULT relative_time(const char* call, INT64* out) {
    return answer(this, call, out, [this] { return frames_->relative_time(); });
  }
  // Set for the object's whole life and reset only by on_final_release.
  std::shared_ptr<FrameSet> frames_;
};

// A buffer call: the pointer and element count of one of the frame set's
// images.
template <class Self, class Elem, class Get>
HRESULT access(Self* self, const char* call, UINT* capacity, Elem** buffer, Get get) {
  // The gate is entered before anything else, so the call is counted and any fault set on its name
  // applies.
  Gate gate = enter(self, call);
  // Outputs are cleared before the gate decides, so a faulted call still hands back a zero count
  // and a null buffer.
  if (capacity) *capacity = 0;
  if (buffer) *buffer = nullptr;
  // A faulted call with null output pointers returns the fault's result, not E_POINTER.
  if (!gate.proceed()) return gate.result();
  if (!capacity || !buffer) return E_POINTER;
  UINT elements = 0;
  // The getter renders the image on first use through the frame set and fills in the element
  // count. The pointer stays valid while this object holds the set.
  Elem* data = get(elements);
  *capacity = elements;
  *buffer = data;
  return S_OK;
}

// Depth, infrared, long-exposure infrared and body index are all rendered together by
// depth_images(), so acquiring any one of them renders all four.
class DepthFrameObject : public FramePart<IDepthFrame> {
 public:
  explicit DepthFrameObject(std::shared_ptr<FrameSet> f) : FramePart("IDepthFrame", std::move(f)) {}
  HRESULT STDMETHODCALLTYPE AccessUnderlyingBuffer(UINT* capacity, UINT16** buffer) override {
    return access(this, "IDepthFrame::AccessUnderlyingBuffer", capacity, buffer, [this](UINT& n) {
      // The cast turns the frame set's const vector into the non-const pointer the interface hands
      // out.
      auto& v = const_cast<std::vector<UINT16>&>(frames_->depth_images().depth);
      n = buffer_elements(FrameKind::Depth, v.size(), 2);
      return v.data();
    });
  }
  HRESULT STDMETHODCALLTYPE get_RelativeTime(INT64* t) override {
    return relative_time("IDepthFrame::get_RelativeTime", t);
  }
};

// Colour is rendered apart from the depth-side images, so a reader that asks only for colour never
// renders depth.
class ColorFrameObject : public FramePart<IColorFrame> {
 public:
  explicit ColorFrameObject(std::shared_ptr<FrameSet> f) : FramePart("IColorFrame", std::move(f)) {}
  HRESULT STDMETHODCALLTYPE AccessRawUnderlyingBuffer(UINT* capacity, BYTE** buffer) override {
    return access(this, "IColorFrame::AccessRawUnderlyingBuffer", capacity, buffer, [this](UINT& n) {
      auto& v = const_cast<std::vector<BYTE>&>(frames_->color());
      n = buffer_elements(FrameKind::Color, v.size(), 1);
      return v.data();
    });
  }
  HRESULT STDMETHODCALLTYPE get_RelativeTime(INT64* t) override {
    return relative_time("IColorFrame::get_RelativeTime", t);
  }
};

class InfraredFrameObject : public FramePart<IInfraredFrame> {
 public:
  explicit InfraredFrameObject(std::shared_ptr<FrameSet> f) : FramePart("IInfraredFrame", std::move(f)) {}
  HRESULT STDMETHODCALLTYPE AccessUnderlyingBuffer(UINT* capacity, UINT16** buffer) override {
    return access(this, "IInfraredFrame::AccessUnderlyingBuffer", capacity, buffer, [this](UINT& n) {
      // Same path as depth, over the infrared vector.
      auto& v = const_cast<std::vector<UINT16>&>(frames_->depth_images().infrared);
      n = buffer_elements(FrameKind::Infrared, v.size(), 2);
      return v.data();
    });
  }
  HRESULT STDMETHODCALLTYPE get_RelativeTime(INT64* t) override {
    return relative_time("IInfraredFrame::get_RelativeTime", t);
  }
};

class LongExposureInfraredFrameObject : public FramePart<ILongExposureInfraredFrame> {
 public:
  explicit LongExposureInfraredFrameObject(std::shared_ptr<FrameSet> f)
      : FramePart("ILongExposureInfraredFrame", std::move(f)) {}
  HRESULT STDMETHODCALLTYPE AccessUnderlyingBuffer(UINT* capacity, UINT16** buffer) override {
    return access(this, "ILongExposureInfraredFrame::AccessUnderlyingBuffer", capacity, buffer, [this](UINT& n) {
      // Same path as depth, over the long-exposure infrared vector.
      auto& v = const_cast<std::vector<UINT16>&>(frames_->depth_images().long_infrared);
      n = buffer_elements(FrameKind::LongExposureInfrared, v.size(), 2);
      return v.data();
    });
  }
  HRESULT STDMETHODCALLTYPE get_RelativeTime(INT64* t) override {
    return relative_time("ILongExposureInfraredFrame::get_RelativeTime", t);
  }
};

class BodyIndexFrameObject : public FramePart<IBodyIndexFrame> {
 public:
  explicit BodyIndexFrameObject(std::shared_ptr<FrameSet> f) : FramePart("IBodyIndexFrame", std::move(f)) {}
  HRESULT STDMETHODCALLTYPE AccessUnderlyingBuffer(UINT* capacity, BYTE** buffer) override {
    return access(this, "IBodyIndexFrame::AccessUnderlyingBuffer", capacity, buffer, [this](UINT& n) {
      // BYTE elements, one per pixel, from the same depth-side rendering.
      auto& v = const_cast<std::vector<BYTE>&>(frames_->depth_images().body_index);
      n = buffer_elements(FrameKind::BodyIndex, v.size(), 1);
      return v.data();
    });
  }
  HRESULT STDMETHODCALLTYPE get_RelativeTime(INT64* t) override {
    return relative_time("IBodyIndexFrame::get_RelativeTime", t);
  }
};

// A reference acquires a new frame object of its moment on every call.
template <class Interface, class Frame, class FrameObject>
class ReferenceObject : public FramePart<Interface> {
 public:
  // `call` is the call name that the gate and fault injection use for AcquireFrame. It is passed
  // in so that one template serves five interfaces.
  ReferenceObject(const char* name, const char* call, std::shared_ptr<FrameSet> f)
      : FramePart<Interface>(name, std::move(f)), call_(call) {}
  HRESULT STDMETHODCALLTYPE AcquireFrame(Frame** frame) override {
    // Each call makes a new frame object over the same frame set, so two acquisitions return
    // distinct objects that point at the same buffers. nothrow new gives null if allocation fails.
    return hand_out(this, call_, frame, [this]() -> Frame* { return new (std::nothrow) FrameObject(this->frames_); });
  }

 private:
  // Kept as a pointer, not a copy; the shown uses pass string literals.
  const char* call_;
};

using DepthReference = ReferenceObject<IDepthFrameReference, IDepthFrame, DepthFrameObject>;
using ColorReference = ReferenceObject<IColorFrameReference, IColorFrame, ColorFrameObject>;
using InfraredReference = ReferenceObject<IInfraredFrameReference, IInfraredFrame, InfraredFrameObject>;
using LongExposureReference = ReferenceObject<ILongExposureInfraredFrameReference, ILongExposureInfraredFrame,
                                              LongExposureInfraredFrameObject>;
using BodyIndexReference = ReferenceObject<IBodyIndexFrameReference, IBodyIndexFrame, BodyIndexFrameObject>;

// Body frames are built by make_body_frame from the frame set, not by the frame template, so this
// reference has its own class.
class BodyReference : public FramePart<IBodyFrameReference> {
 public:
  explicit BodyReference(std::shared_ptr<FrameSet> f) : FramePart("IBodyFrameReference", std::move(f)) {}
  HRESULT STDMETHODCALLTYPE AcquireFrame(IBodyFrame** frame) override {
    return hand_out(this, "IBodyFrameReference::AcquireFrame", frame,
                    [this]() -> IBodyFrame* { return make_body_frame(frames_); });
  }
};

// A reader's frame for one moment. Every reference it hands out, and every frame acquired from
// those references, shares its frame set.
class MultiSourceFrameObject : public FramePart<IMultiSourceFrame> {
 public:
  MultiSourceFrameObject(std::shared_ptr<FrameSet> f, DWORD types)
      : FramePart("IMultiSourceFrame", std::move(f)), types_(types) {}

  // Each call builds a new reference; nothing is cached on this object.
  HRESULT STDMETHODCALLTYPE get_DepthFrameReference(IDepthFrameReference** r) override {
    return reference(r, "IMultiSourceFrame::get_DepthFrameReference", FrameSourceTypes_Depth, [this] {
      return new (std::nothrow) DepthReference("IDepthFrameReference", "IDepthFrameReference::AcquireFrame", frames_);
    });
  }
  HRESULT STDMETHODCALLTYPE get_ColorFrameReference(IColorFrameReference** r) override {
    return reference(r, "IMultiSourceFrame::get_ColorFrameReference", FrameSourceTypes_Color, [this] {
      return new (std::nothrow) ColorReference("IColorFrameReference", "IColorFrameReference::AcquireFrame", frames_);
    });
  }
  HRESULT STDMETHODCALLTYPE get_InfraredFrameReference(IInfraredFrameReference** r) override {
    return reference(r, "IMultiSourceFrame::get_InfraredFrameReference", FrameSourceTypes_Infrared, [this] {
      return new (std::nothrow)
          InfraredReference("IInfraredFrameReference", "IInfraredFrameReference::AcquireFrame", frames_);
    });
  }
  HRESULT STDMETHODCALLTYPE get_LongExposureInfraredFrameReference(ILongExposureInfraredFrameReference** r) override {
    return reference(r, "IMultiSourceFrame::get_LongExposureInfraredFrameReference",
                     FrameSourceTypes_LongExposureInfrared, [this] {
                       return new (std::nothrow) LongExposureReference(
                           "ILongExposureInfraredFrameReference",
                           "ILongExposureInfraredFrameReference::AcquireFrame", frames_);
                     });
  }
  HRESULT STDMETHODCALLTYPE get_BodyIndexFrameReference(IBodyIndexFrameReference** r) override {
    return reference(r, "IMultiSourceFrame::get_BodyIndexFrameReference", FrameSourceTypes_BodyIndex, [this] {
      return new (std::nothrow)
          BodyIndexReference("IBodyIndexFrameReference", "IBodyIndexFrameReference::AcquireFrame", frames_);
    });
  }
  HRESULT STDMETHODCALLTYPE get_BodyFrameReference(IBodyFrameReference** r) override {
    return reference(r, "IMultiSourceFrame::get_BodyFrameReference", FrameSourceTypes_Body,
                     [this] { return new (std::nothrow) BodyReference(frames_); });
  }

 private:
  // A kind outside the reader's mask gives a null reference with S_OK.
  template <class Reference, class Make>
  HRESULT reference(Reference** out, const char* call, DWORD kind, Make make) {
    // Example: a mask of Depth | Color asking for infrared gives (types_ &
    // FrameSourceTypes_Infrared) == 0, so false is passed and make is not called for it.
    return hand_out_or_none(this, call, out, (types_ & kind) != 0, make);
  }
  // The reader's source mask, fixed at construction.
  DWORD types_;
};

}  // namespace

IMultiSourceFrame* make_multi_source_frame(std::shared_ptr<FrameSet> frames, DWORD frame_source_types) {
  // Returns null if allocation fails; the frame set is moved in, so it is shared rather than
  // copied.
  return new (std::nothrow) MultiSourceFrameObject(std::move(frames), frame_source_types);
}

}  // namespace tzsensor
