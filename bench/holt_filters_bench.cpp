// Cost of smoothing one body's joints per frame: six bodies at 30 frames a
// second must stay far below a frame's time.
#include <benchmark/benchmark.h>

#include <cmath>

#include "tracking/holt_joint_filter.h"

static void BM_JointFilterUpdate(benchmark::State& state) {
  auto* filter = new HoltDoubleExpFilterJoints();
  filter->Init(0.5f, 0.5f, 0.5f, 0.05f, 0.04f);
  Joint joints[JointType_Count];
  int frame = 0;
  for (auto _ : state) {
    for (int j = 0; j < JointType_Count; ++j) {
      joints[j].JointType = j;
      joints[j].TrackingState = TrackingState_Tracked;
      joints[j].Position = {std::sin(frame * 0.01f + j) * 0.3f, 0.1f * j, 2.0f};
    }
    filter->Update(joints);
    benchmark::DoNotOptimize(joints);
    ++frame;
  }
  filter->Release();
}
BENCHMARK(BM_JointFilterUpdate);
