// Making a frame: the simulated sensor renders the scene of a new moment
// when a frame of it is first read. Each iteration moves machine time on
// one frame, takes the new multi-source frame and reads the buffers that a
// `bang` of bench/bang_bench.cpp reads (depth, infrared, body index:
// one pass of the depth camera), or those and the colour frame, then lets
// everything go. The room's part of each image is cached; a person standing
// in it is drawn every frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include <unistd.h>

#include "tz_kinect.h"
#include "tzsim/clock.h"
#include "tzsim/machine.h"
#include "tzsim/scene.h"

namespace {

template <typename T>
void release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// One frame kind: reference, frame, buffer; false when any step fails.
template <typename Reference, typename Frame, typename Element>
bool read_buffer(IMultiSourceFrame* multi, HRESULT (STDMETHODCALLTYPE IMultiSourceFrame::*get)(Reference**),
                 HRESULT (STDMETHODCALLTYPE Frame::*access)(UINT*, Element**)) {
  Reference* reference = nullptr;
  if (FAILED((multi->*get)(&reference)) || !reference) return false;
  Frame* frame = nullptr;
  const HRESULT hr = reference->AcquireFrame(&frame);
  release(reference);
  if (FAILED(hr) || !frame) return false;
  UINT size = 0;
  Element* data = nullptr;
  const bool ok = SUCCEEDED((frame->*access)(&size, &data)) && data && size > 0;
  benchmark::DoNotOptimize(data);
  release(frame);
  return ok;
}

void frame_making(benchmark::State& state, bool color) {
  if (!tzsim::machine_is_open()) {
    char root[] = "/tmp/tzbench-frames-XXXXXX";
    if (!mkdtemp(root) || !tzsim::machine_open(root)) {
      state.SkipWithError("no machine");
      return;
    }
  }
  tzsim::scene::enter(1, 0.0, 2.5);
  IKinectSensor* sensor = nullptr;
  IMultiSourceFrameReader* reader = nullptr;
  DWORD kinds = FrameSourceTypes_Depth | FrameSourceTypes_Infrared | FrameSourceTypes_BodyIndex;
  if (color) kinds |= FrameSourceTypes_Color;
  if (FAILED(GetDefaultKinectSensor(&sensor)) || !sensor || FAILED(sensor->Open()) ||
      FAILED(sensor->OpenMultiSourceFrameReader(kinds, &reader)) || !reader) {
    release(reader);
    if (sensor) sensor->Close();
    release(sensor);
    state.SkipWithError("the sensor did not open");
    return;
  }
  long failed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    tzsim::clock::advance(34);
    state.ResumeTiming();
    IMultiSourceFrame* multi = nullptr;
    if (FAILED(reader->AcquireLatestFrame(&multi)) || !multi) {
      ++failed;
      continue;
    }
    bool ok = read_buffer(multi, &IMultiSourceFrame::get_DepthFrameReference, &IDepthFrame::AccessUnderlyingBuffer);
    ok = ok && read_buffer(multi, &IMultiSourceFrame::get_InfraredFrameReference,
                           &IInfraredFrame::AccessUnderlyingBuffer);
    ok = ok && read_buffer(multi, &IMultiSourceFrame::get_BodyIndexFrameReference,
                           &IBodyIndexFrame::AccessUnderlyingBuffer);
    if (color)
      ok = ok && read_buffer(multi, &IMultiSourceFrame::get_ColorFrameReference,
                             &IColorFrame::AccessRawUnderlyingBuffer);
    release(multi);
    failed += !ok;
  }
  release(reader);
  sensor->Close();
  release(sensor);
  tzsim::scene::leave(1);
  if (failed) state.SkipWithError("a frame could not be read");
}

}  // namespace

BENCHMARK_CAPTURE(frame_making, depth_camera, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(frame_making, depth_camera_and_colour, true)->Unit(benchmark::kMicrosecond);
