#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "tracking/holt_array_filter.h"
#include "tracking/holt_joint_filter.h"

namespace {

using Body = std::array<Joint, JointType_Count>;
using FilterValues = std::array<float, HoltDoubleExpFilterArray::kValueCount>;

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Holds the creator's reference for the length of a test.
template <typename Filter>
class Owned {
 public:
  Owned() : filter_(new Filter()) {}
  ~Owned() { filter_->Release(); }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Filter* operator->() const { return filter_; }
  Filter* get() const { return filter_; }

 private:
  Filter* filter_;
};

// Every joint at (x, y, z), joint j lifted by 0.01 * j so the joints differ.
Body MakeBody(float x, float y, float z, TrackingState state = TrackingState_Tracked) {
  Body body{};
  for (int j = 0; j < JointType_Count; ++j)
    body[j] = Joint{j, CameraSpacePoint{x, y + 0.01f * static_cast<float>(j), z}, state};
  return body;
}

float Distance(CameraSpacePoint a, CameraSpacePoint b) {
  const double dx = a.X - b.X, dy = a.Y - b.Y, dz = a.Z - b.Z;
  return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}

// ---------------------------------------------------------------- joints

void InitDefaults(HoltDoubleExpFilterJoints* filter) {
  filter->Init(0.5f, 0.5f, 0.5f, 0.05f, 0.04f);
}

// A new history, whether emptied by Reset (parameters kept) or by a second
// Init (new parameters), smooths x = 1.0, 1.1, 1.2 to 1.0, 1.0625, 1.165625.
TEST(HoltJointFilter, WorkedExampleAfterEmptyingTheHistory) {
  for (bool by_reset : {true, false}) {
    SCOPED_TRACE(by_reset ? "Reset" : "second Init");
    Owned<HoltDoubleExpFilterJoints> filter;
    if (by_reset) {
      InitDefaults(filter.get());
    } else {
      filter->Init(0.1f, 0.2f, 0.9f, 0.01f, 0.3f);
    }
    for (float x : {3.0f, 3.4f, 2.9f}) {
      Body earlier = MakeBody(x, -0.2f, 1.5f);
      filter->Update(earlier.data());
    }
    if (by_reset) {
      filter->Reset();
    } else {
      InitDefaults(filter.get());
    }

    const float inputs[] = {1.0f, 1.1f, 1.2f};
    const float expected[] = {1.0f, 1.0625f, 1.165625f};
    for (int frame = 0; frame < 3; ++frame) {
      Body body = MakeBody(inputs[frame], 0.5f, 2.0f);
      const Body raw = body;
      filter->Update(body.data());
      for (int j = 0; j < JointType_Count; ++j) {
        if (j == JointType_FootLeft || j == JointType_FootRight) continue;
        SCOPED_TRACE(testing::Message() << "frame " << frame << " joint " << j);
        EXPECT_NEAR(body[j].Position.X, expected[frame], 1e-6);
        EXPECT_FLOAT_EQ(body[j].Position.Y, raw[j].Position.Y);
        EXPECT_FLOAT_EQ(body[j].Position.Z, raw[j].Position.Z);
        EXPECT_EQ(body[j].JointType, j);
        EXPECT_EQ(body[j].TrackingState, TrackingState_Tracked);
      }
    }
  }
}

TEST(HoltJointFilter, ConstantPositionPassesExactly) {
  for (TrackingState state : {TrackingState_Tracked, TrackingState_Inferred}) {
    SCOPED_TRACE(state);
    Owned<HoltDoubleExpFilterJoints> filter;
    InitDefaults(filter.get());
    for (int frame = 0; frame < 10; ++frame) {
      Body body = MakeBody(-0.731f, 0.4172f, 2.3091f, state);
      const Body raw = body;
      filter->Update(body.data());
      for (int j = 0; j < JointType_Count; ++j) {
        EXPECT_EQ(body[j].Position.X, raw[j].Position.X);
        EXPECT_EQ(body[j].Position.Y, raw[j].Position.Y);
        EXPECT_EQ(body[j].Position.Z, raw[j].Position.Z);
      }
    }
  }
}

// A joint at the origin or NotTracked passes unchanged whatever its history,
// and its next sample is averaged with it as a second sample.
TEST(HoltJointFilter, OriginAndNotTrackedPassUnchangedAndRestartTheHistory) {
  struct Case {
    const char* name;
    Joint restart;          // the joint as the sensor reports it
    CameraSpacePoint next;  // the following tracked sample
    float expected_next_x;  // y and z stay as given
  };
  const Case cases[] = {
      // f = 0.5, t = 0.25, p = 0.625, pulled to 0.04 from 1.0
      {"origin",
       Joint{JointType_SpineMid, {0.0f, 0.0f, 0.0f}, TrackingState_Tracked},
       {1.0f, 0.0f, 0.0f},
       0.96f},
      // f = 1.52, t = 0.01, p = 1.525
      {"NotTracked",
       Joint{JointType_SpineMid, {1.5f, 0.3f, 2.0f}, TrackingState_NotTracked},
       {1.54f, 0.3f, 2.0f},
       1.525f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Owned<HoltDoubleExpFilterJoints> filter;
    InitDefaults(filter.get());
    for (float x : {3.0f, 3.1f, 3.2f, 3.3f}) {
      Body moving = MakeBody(x, 1.0f, 1.0f);
      filter->Update(moving.data());
    }

    Body body = MakeBody(3.4f, 1.0f, 1.0f);
    body[JointType_SpineMid] = c.restart;
    filter->Update(body.data());
    EXPECT_EQ(body[JointType_SpineMid].Position.X, c.restart.Position.X);
    EXPECT_EQ(body[JointType_SpineMid].Position.Y, c.restart.Position.Y);
    EXPECT_EQ(body[JointType_SpineMid].Position.Z, c.restart.Position.Z);
    EXPECT_EQ(body[JointType_SpineMid].TrackingState, c.restart.TrackingState);

    body = MakeBody(3.5f, 1.0f, 1.0f);
    body[JointType_SpineMid].Position = c.next;
    filter->Update(body.data());
    EXPECT_NEAR(body[JointType_SpineMid].Position.X, c.expected_next_x, 1e-6);
    EXPECT_FLOAT_EQ(body[JointType_SpineMid].Position.Y, c.next.Y);
    EXPECT_FLOAT_EQ(body[JointType_SpineMid].Position.Z, c.next.Z);
  }
}

// Feet and every joint that is not Tracked use twice both radii (never four
// times). Two probes with the defaults:
//  - x = 1.0, 1.2: the second output is pulled to 0.04 from 1.2 (1.16), or
//    left at 1.125 within a doubled radius of 0.08;
//  - x = 1.0, 1.0, 1.07: the step of 0.07 is beyond a jitter radius of 0.05
//    (1.04375) but inside a doubled one of 0.1 (1.030625).
TEST(HoltJointFilter, FeetAndInferredJointsUseDoubledRadii) {
  struct Case {
    int joint;
    TrackingState state;
    bool doubled;
  };
  const Case cases[] = {
      {JointType_SpineMid, TrackingState_Tracked, false},
      {JointType_AnkleLeft, TrackingState_Tracked, false},
      {JointType_HipRight, TrackingState_Tracked, false},
      {JointType_FootLeft, TrackingState_Tracked, true},
      {JointType_FootRight, TrackingState_Tracked, true},
      {JointType_ElbowLeft, TrackingState_Inferred, true},
      {JointType_FootRight, TrackingState_Inferred, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "joint " << c.joint << " state " << c.state);
    auto run = [&](std::initializer_list<float> xs) {
      Owned<HoltDoubleExpFilterJoints> filter;
      InitDefaults(filter.get());
      float out = 0.0f;
      for (float x : xs) {
        Body body = MakeBody(x, 0.0f, 2.0f);
        body[c.joint].TrackingState = c.state;
        filter->Update(body.data());
        out = body[c.joint].Position.X;
      }
      return out;
    };
    EXPECT_NEAR(run({1.0f, 1.2f}), c.doubled ? 1.125f : 1.16f, 1e-6);
    EXPECT_NEAR(run({1.0f, 1.0f, 1.07f}), c.doubled ? 1.030625f : 1.04375f, 1e-6);
  }
}

// However the parameters and the input go, no output is further from its
// raw position than the deviation radius in force for that joint.
TEST(HoltJointFilter, OutputStaysWithinMaxDeviationOfRawInput) {
  struct Params {
    float smoothing, correction, prediction, jitter, deviation;
  };
  const Params sets[] = {
      {0.5f, 0.5f, 0.5f, 0.05f, 0.04f},
      {0.25f, 0.9f, 2.0f, 0.02f, 0.01f},
      {0.9f, 0.1f, 0.5f, 0.1f, 0.05f},
      {0.7f, 0.7f, 3.0f, 0.05f, 0.0f},
  };
  std::mt19937 rng(20240611u);
  std::uniform_real_distribution<float> step(-0.04f, 0.04f);
  std::uniform_real_distribution<float> jump(-0.5f, 0.5f);
  std::uniform_int_distribution<int> roll(0, 99);
  int at_the_limit = 0;  // outputs the clamp had to pull in

  for (const Params& p : sets) {
    SCOPED_TRACE(testing::Message()
                 << "prediction " << p.prediction << " deviation " << p.deviation);
    Owned<HoltDoubleExpFilterJoints> filter;
    filter->Init(p.smoothing, p.correction, p.prediction, p.jitter, p.deviation);
    Body walk = MakeBody(0.2f, 0.1f, 2.5f);
    for (int frame = 0; frame < 400; ++frame) {
      for (Joint& joint : walk) {
        const bool big = roll(rng) < 5;
        joint.Position.X += big ? jump(rng) : step(rng);
        joint.Position.Y += big ? jump(rng) : step(rng);
        joint.Position.Z += big ? jump(rng) : step(rng);
        const int state = roll(rng);
        joint.TrackingState = state < 80   ? TrackingState_Tracked
                              : state < 95 ? TrackingState_Inferred
                                           : TrackingState_NotTracked;
      }
      Body raw = walk;
      if (roll(rng) < 3) raw[roll(rng) % JointType_Count].Position = {0.0f, 0.0f, 0.0f};
      Body body = raw;
      filter->Update(body.data());
      for (int j = 0; j < JointType_Count; ++j) {
        const bool doubled = raw[j].TrackingState != TrackingState_Tracked ||
                             j == JointType_FootLeft || j == JointType_FootRight;
        const float limit = doubled ? 2.0f * p.deviation : p.deviation;
        const float off = Distance(body[j].Position, raw[j].Position);
        ASSERT_LE(off, limit + 1e-5f) << "frame " << frame << " joint " << j;
        if (limit > 0.0f && off > 0.999f * limit) ++at_the_limit;
      }
    }
  }
  EXPECT_GT(at_the_limit, 0) << "the walk never reached the deviation radius";
}

// A jitter radius of 0, below 0 or NaN works as 0.0001: the filters give the
// same outputs bit for bit. The input holds still and moves by less than
// 0.0001, so a radius kept at 0 (0/0), below 0 or NaN (no blending) differs.
TEST(HoltJointFilter, JitterRadiusIsFlooredAtOneTenthMillimetre) {
  const float xs[] = {1.0f, 1.0f, 1.0f, 1.00005f, 1.00005f, 1.00009f, 1.00002f, 1.0f, 1.0f};
  auto run = [&](float jitter) {
    Owned<HoltDoubleExpFilterJoints> filter;
    filter->Init(0.5f, 0.5f, 0.5f, jitter, 0.04f);
    std::vector<Body> outputs;
    for (float x : xs) {
      Body body = MakeBody(x, 0.3f, 1.8f);
      filter->Update(body.data());
      outputs.push_back(body);
    }
    return outputs;
  };
  auto same = [](const std::vector<Body>& a, const std::vector<Body>& b) {
    for (size_t frame = 0; frame < a.size(); ++frame)
      for (int j = 0; j < JointType_Count; ++j) {
        const CameraSpacePoint &pa = a[frame][j].Position, &pb = b[frame][j].Position;
        if (!(pa.X == pb.X && pa.Y == pb.Y && pa.Z == pb.Z)) return false;
      }
    return true;
  };

  const std::vector<Body> floor = run(0.0001f);
  ASSERT_FALSE(same(floor, run(0.001f))) << "the input does not tell radii apart";
  for (float jitter :
       {0.0f, -0.0f, -1.0f, 0.00005f, kNaN, -std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(jitter);
    EXPECT_TRUE(same(floor, run(jitter)));
  }
}

// A negative deviation radius is nonsense, but a joint that holds still must
// still come out where it is rather than as 0/0.
TEST(HoltJointFilter, NegativeDeviationRadiusKeepsStillJointsFinite) {
  Owned<HoltDoubleExpFilterJoints> filter;
  filter->Init(0.5f, 0.5f, 0.5f, 0.05f, -0.04f);
  for (int frame = 0; frame < 4; ++frame) {
    Body body = MakeBody(0.0f, 0.0f, 2.0f);  // joint 0 has x = 0: a 0 * inf term
    const Body raw = body;
    filter->Update(body.data());
    for (int j = 0; j < JointType_Count; ++j) {
      EXPECT_EQ(body[j].Position.X, raw[j].Position.X) << "frame " << frame << " joint " << j;
      EXPECT_EQ(body[j].Position.Y, raw[j].Position.Y) << "frame " << frame << " joint " << j;
    }
  }
}

TEST(HoltJointFilter, NullJointArrayDoesNothing) {
  Owned<HoltDoubleExpFilterJoints> filter;
  InitDefaults(filter.get());
  filter->Update(nullptr);
  Body body = MakeBody(1.0f, 1.0f, 1.0f);
  filter->Update(body.data());  // still a first sample
  EXPECT_EQ(body[0].Position.X, 1.0f);
}

// ---------------------------------------------------------------- array

// A filter with its mutex, ready for Init.
class HoltArrayFilter : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(filter->NewMutex(), S_OK); }
  HRESULT InitDefaults() { return filter->Init(0.5f, 0.5f, 0.5f, 0.05f, 0.04f); }
  // Runs one frame with every value set to v.
  float Step(float v) {
    FilterValues values;
    values.fill(v);
    filter->Update(values.data());
    return values[0];
  }
  Owned<HoltDoubleExpFilterArray> filter;
};

// Each value has its own history: a worked example, a constant, and a 0 that
// is a sample like any other (no restart, so it is pulled 0.04 towards 1.0).
TEST_F(HoltArrayFilter, SmoothsEachValueOnItsOwn) {
  ASSERT_EQ(InitDefaults(), S_OK);
  const float worked[] = {1.0f, 1.1f, 1.2f};
  const float worked_out[] = {1.0f, 1.0625f, 1.165625f};
  const float to_zero[] = {1.0f, 1.0f, 0.0f};
  const float to_zero_out[] = {1.0f, 1.0f, 0.04f};
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    FilterValues values;
    for (uint32_t i = 0; i < values.size(); ++i)
      values[i] = -2.5f + 0.3137f * static_cast<float>(i);
    values[3] = worked[frame];
    values[9] = to_zero[frame];
    const FilterValues raw = values;
    filter->Update(values.data());
    EXPECT_NEAR(values[3], worked_out[frame], 1e-6);
    EXPECT_NEAR(values[9], to_zero_out[frame], 1e-6);
    for (uint32_t i = 0; i < values.size(); ++i) {
      if (i == 3 || i == 9) continue;
      EXPECT_EQ(values[i], raw[i]) << "value " << i;
    }
  }
}

// Smoothing 0 switches the filter off: values pass bit for bit and the
// history does not advance.
TEST_F(HoltArrayFilter, ZeroSmoothingLeavesValuesExactly) {
  ASSERT_EQ(filter->Init(0.0f, 0.0f, 0.0f, 0.0f, 0.0f), S_OK);
  std::mt19937 rng(7u);
  std::uniform_real_distribution<float> any(-3.0f, 3.0f);
  for (int frame = 0; frame < 20; ++frame) {
    FilterValues values;
    for (float& v : values) v = any(rng);
    values[5] = 0.0f;
    values[6] = kNaN;
    const FilterValues raw = values;
    filter->Update(values.data());
    for (uint32_t i = 0; i < values.size(); ++i)
      EXPECT_EQ(std::memcmp(&values[i], &raw[i], sizeof(float)), 0) << "value " << i;
  }
  // Switched on again, the next value is a first sample.
  filter->SetParameters(0.5f, 0.5f, 0.5f, 0.05f, 0.04f);
  EXPECT_EQ(Step(1.0f), 1.0f);
  EXPECT_NEAR(Step(1.1f), 1.0625f, 1e-6);
}

TEST(HoltArrayFilterLifecycle, WithoutMutexNothingCanBeDone) {
  Owned<HoltDoubleExpFilterArray> filter;
  EXPECT_EQ(filter->Init(0.5f, 0.5f, 0.5f, 0.05f, 0.04f), E_UNEXPECTED);
  EXPECT_EQ(filter->Reset(), E_UNEXPECTED);
  filter->SetParameters(0.5f, 0.5f, 0.5f, 0.05f, 0.04f);
  FilterValues values;
  values.fill(0.25f);
  values[0] = 3.0f;
  filter->Update(values.data());
  EXPECT_EQ(values[0], 3.0f);
  EXPECT_EQ(values[1], 0.25f);
  // A mutex made afterwards makes the filter usable.
  ASSERT_EQ(filter->NewMutex(), S_OK);
  EXPECT_EQ(filter->Init(0.5f, 0.5f, 0.5f, 0.05f, 0.04f), S_OK);
}

TEST_F(HoltArrayFilter, NegativeDeviationRadiusKeepsStillValuesFinite) {
  ASSERT_EQ(filter->Init(0.5f, 0.5f, 0.5f, 0.05f, -0.04f), S_OK);
  for (int frame = 0; frame < 4; ++frame) EXPECT_EQ(Step(0.0f), 0.0f) << "frame " << frame;
}

TEST_F(HoltArrayFilter, WithoutHistoryResetFailsAndValuesPass) {
  EXPECT_EQ(filter->NewMutex(), S_OK);  // a second call keeps the one mutex
  EXPECT_EQ(filter->Reset(), E_UNEXPECTED);
  EXPECT_EQ(Step(1.0f), 1.0f);
  EXPECT_EQ(Step(1.5f), 1.5f);
  filter->Update(nullptr);
}

TEST_F(HoltArrayFilter, SecondInitIsRefusedAndKeepsTheFirstParameters) {
  ASSERT_EQ(InitDefaults(), S_OK);
  EXPECT_EQ(Step(1.0f), 1.0f);
  // Had smoothing 0 been taken, 1.1 would pass unchanged.
  EXPECT_EQ(filter->Init(0.0f, 0.0f, 0.0f, 0.0f, 0.0f), E_ACCESSDENIED);
  EXPECT_NEAR(Step(1.1f), 1.0625f, 1e-6);
  EXPECT_NEAR(Step(1.2f), 1.165625f, 1e-6);
}

TEST_F(HoltArrayFilter, ResetEmptiesTheHistoryAndKeepsTheParameters) {
  ASSERT_EQ(InitDefaults(), S_OK);
  for (float v : {3.0f, 3.4f, 2.9f}) Step(v);
  EXPECT_EQ(filter->Reset(), S_OK);
  EXPECT_EQ(Step(1.0f), 1.0f);
  EXPECT_NEAR(Step(1.1f), 1.0625f, 1e-6);
  EXPECT_NEAR(Step(1.2f), 1.165625f, 1e-6);
}

// New parameters go on from the current history: with prediction 0 and a
// deviation radius of 0.1 the third step of the worked example stops at
// f = 1.1375 instead of starting over at 1.2 or predicting to 1.165625.
TEST_F(HoltArrayFilter, SetParametersKeepsTheHistory) {
  ASSERT_EQ(InitDefaults(), S_OK);
  Step(1.0f);
  Step(1.1f);
  filter->SetParameters(0.5f, 0.5f, 0.0f, 0.05f, 0.1f);
  EXPECT_NEAR(Step(1.2f), 1.1375f, 1e-6);
}

// As for the joints, a jitter radius of 0, below 0 or NaN works as 0.0001,
// whether it comes with Init or with SetParameters.
TEST(HoltArrayFilterLifecycle, JitterRadiusIsFlooredAtOneTenThousandth) {
  const float vs[] = {1.0f, 1.0f, 1.0f, 1.00005f, 1.00005f, 1.00009f, 1.00002f, 1.0f, 1.0f};
  auto run = [&](float jitter, bool by_set) {
    Owned<HoltDoubleExpFilterArray> filter;
    EXPECT_EQ(filter->NewMutex(), S_OK);
    EXPECT_EQ(filter->Init(0.5f, 0.5f, 0.5f, by_set ? 0.3f : jitter, 0.04f), S_OK);
    if (by_set) filter->SetParameters(0.5f, 0.5f, 0.5f, jitter, 0.04f);
    std::vector<float> outputs;
    for (float v : vs) {
      FilterValues values;
      values.fill(v);
      filter->Update(values.data());
      outputs.push_back(values[0]);
    }
    return outputs;
  };
  const std::vector<float> floor = run(0.0001f, false);
  ASSERT_NE(floor, run(0.001f, false)) << "the input does not tell radii apart";
  for (bool by_set : {false, true})
    for (float jitter : {0.0f, -1.0f, kNaN}) {
      SCOPED_TRACE(testing::Message() << (by_set ? "SetParameters " : "Init ") << jitter);
      EXPECT_EQ(run(jitter, by_set), floor);
    }
}

}  // namespace

namespace {

// A history that is not finite (a non-finite sample, or an overflow under
// extreme parameters) restarts: the next finite
// sample comes out as it went in and the worked example follows.
TEST_F(HoltArrayFilter, AHistoryThatIsNotFiniteRestarts) {
  ASSERT_EQ(InitDefaults(), S_OK);
  for (float bad : {NAN, INFINITY, -INFINITY}) {
    SCOPED_TRACE(bad);
    ASSERT_EQ(filter->Reset(), S_OK);
    for (float v : {3.0f, 3.4f, bad}) Step(v);
    EXPECT_EQ(Step(1.0f), 1.0f);
    EXPECT_NEAR(Step(1.1f), 1.0625f, 1e-6);
    EXPECT_NEAR(Step(1.2f), 1.165625f, 1e-6);
  }
}

// Parameters beyond the filter's range, as the attribute lets through, may
// overflow the history; the output stays finite.
TEST_F(HoltArrayFilter, DivergingParametersGiveFiniteOutput) {
  ASSERT_EQ(filter->Init(1.5f, 0.5f, 1e30f, 0.05f, 0.04f), S_OK);
  for (int frame = 0; frame < 2000; ++frame) {
    const float v = frame % 2 ? 0.9f : 0.1f;
    const float out = Step(v);
    ASSERT_TRUE(std::isfinite(out)) << "frame " << frame;
  }
}

TEST(HoltJointFilter, AHistoryThatIsNotFiniteRestarts) {
  Owned<HoltDoubleExpFilterJoints> filter;
  InitDefaults(filter.get());
  for (float x : {3.0f, 3.4f, NAN}) {
    Body earlier = MakeBody(x, -0.2f, 1.5f);
    filter->Update(earlier.data());
  }
  const float inputs[] = {1.0f, 1.1f, 1.2f};
  const float expected[] = {1.0f, 1.0625f, 1.165625f};
  for (int frame = 0; frame < 3; ++frame) {
    Body body = MakeBody(inputs[frame], 0.5f, 2.0f);
    filter->Update(body.data());
    SCOPED_TRACE(frame);
    EXPECT_NEAR(body[JointType_SpineBase].Position.X, expected[frame], 1e-6);
    EXPECT_FLOAT_EQ(body[JointType_SpineBase].Position.Y, 0.5f);
  }
}

// A smoothed joint farther than 10 m from the sensor goes out as the raw
// joint: a prediction of 200 on a joint moving 0.1 m a frame overshoots, one
// of 20 stays within reach and is smoothed.
TEST(HoltJointFilter, ASmoothedJointBeyondTenMetresGoesOutRaw) {
  struct Case {
    float prediction;
    bool raw;
  };
  for (const Case c : {Case{200.0f, true}, Case{20.0f, false}}) {
    SCOPED_TRACE(c.prediction);
    Owned<HoltDoubleExpFilterJoints> filter;
    filter->Init(0.5f, 0.5f, c.prediction, 0.05f, 1e6f);
    for (float x : {0.0f, 0.1f, 0.2f, 0.3f, 0.4f}) {
      Body body = MakeBody(x, 0.0f, 2.0f);
      const Body raw = body;
      filter->Update(body.data());
      if (x < 0.4f) continue;
      const CameraSpacePoint out = body[JointType_SpineBase].Position;
      const CameraSpacePoint in = raw[JointType_SpineBase].Position;
      if (c.raw) {
        EXPECT_EQ(Distance(out, in), 0.0f);
      } else {
        EXPECT_GT(Distance(out, in), 0.5f);
        EXPECT_LE(Distance(out, CameraSpacePoint{0.0f, 0.0f, 0.0f}), kHoltMaxJointDistance);
      }
    }
  }
}

// Whatever finite parameters the attribute passes on, every output is a
// number within reach of the sensor, or the raw joint.
TEST(HoltJointFilter, ExtremeParametersGiveJointsWithinReach) {
  const float big = 3.4e38f;
  const float sets[][5] = {
      {0.5f, 0.5f, big, big, big},  {big, big, big, big, big},      {-big, -big, -big, -big, -big},
      {1.5f, -0.2f, -1.0f, -0.05f, -0.04f}, {2.0f, 2.0f, 2.0f, 0.05f, 1e10f}, {-1.0f, 3.0f, -1e20f, big, -big},
  };
  for (const auto& p : sets) {
    SCOPED_TRACE(testing::Message() << p[0] << " " << p[1] << " " << p[2] << " " << p[3] << " " << p[4]);
    Owned<HoltDoubleExpFilterJoints> filter;
    filter->Init(p[0], p[1], p[2], p[3], p[4]);
    for (int frame = 0; frame < 300; ++frame) {
      Body body = MakeBody(0.01f * static_cast<float>(frame), 0.1f, 2.0f + 0.003f * static_cast<float>(frame),
                           frame % 7 ? TrackingState_Tracked : TrackingState_Inferred);
      const Body raw = body;
      filter->Update(body.data());
      for (int j = 0; j < JointType_Count; ++j) {
        const CameraSpacePoint out = body[j].Position;
        ASSERT_TRUE(std::isfinite(out.X) && std::isfinite(out.Y) && std::isfinite(out.Z)) << "frame " << frame;
        ASSERT_TRUE(Distance(out, CameraSpacePoint{0.0f, 0.0f, 0.0f}) <= kHoltMaxJointDistance ||
                    Distance(out, raw[j].Position) == 0.0f)
            << "frame " << frame << " joint " << j;
      }
    }
  }
}

}  // namespace
