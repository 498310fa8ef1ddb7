// The sensor's frame sources, their geometry, the body and audio sources,
// capabilities and the multi-source reader.
#include <functional>
#include <string>

#include "sensor_fixture.h"

namespace {

// SetUp opens the sensor and stops the test if that fails. TearDown closes and releases it, so
// each test starts from a fresh open sensor.
class SensorSources : public SensorTest {
 protected:
  void SetUp() override {
    SensorTest::SetUp();
    sensor_ = open_sensor();
    ASSERT_NE(sensor_, nullptr);
  }
  void TearDown() override {
    if (sensor_) sensor_->Close();
    release(sensor_);
    SensorTest::TearDown();
  }

  // The frame description of the named source, or null.
  IFrameDescription* description(const std::string& kind) {
    IFrameDescription* d = nullptr;
    // Fetches the description from a source that was obtained successfully, then drops the
    // source's reference, leaving the caller holding only the description.
    auto from = [&d](auto* source, HRESULT hr) {
      if (SUCCEEDED(hr) && source) {
        source->get_FrameDescription(&d);
        source->Release();
      }
    };
    if (kind == "depth") {
      IDepthFrameSource* s = nullptr;
      from(s, sensor_->get_DepthFrameSource(&s));
    } else if (kind == "color") {
      IColorFrameSource* s = nullptr;
      from(s, sensor_->get_ColorFrameSource(&s));
    } else if (kind == "infrared") {
      IInfraredFrameSource* s = nullptr;
      from(s, sensor_->get_InfraredFrameSource(&s));
    } else if (kind == "longexposureinfrared") {
      ILongExposureInfraredFrameSource* s = nullptr;
      from(s, sensor_->get_LongExposureInfraredFrameSource(&s));
    } else if (kind == "bodyindex") {
      IBodyIndexFrameSource* s = nullptr;
      from(s, sensor_->get_BodyIndexFrameSource(&s));
    }
    // Returns null for an unknown kind or when the source getter fails; any non-null result must
    // be released by the caller.
    return d;
  }

  IKinectSensor* sensor_ = nullptr;
};

TEST_F(SensorSources, FrameDescriptionsGiveTheSensorGeometry) {
  struct Case {
    const char* kind;
    int width, height;
    unsigned bytes;
    float h, v;
  } cases[] = {{"depth", 512, 424, 2, 70.6f, 60.0f},
               {"color", 1920, 1080, 2, 84.1f, 53.8f},
               {"infrared", 512, 424, 2, 70.6f, 60.0f},
               {"longexposureinfrared", 512, 424, 2, 70.6f, 60.0f},
               {"bodyindex", 512, 424, 1, 70.6f, 60.0f}};
  for (const Case& c : cases) {
    // Labels each failure with the kind, since all five cases run in one test.
    SCOPED_TRACE(c.kind);
    IFrameDescription* d = description(c.kind);
    ASSERT_NE(d, nullptr);
    int width = 0, height = 0;
    unsigned bytes = 0, length = 0;
    float h = 0, v = 0, diag = 0;
    EXPECT_EQ(d->get_Width(&width), S_OK);
    EXPECT_EQ(d->get_Height(&height), S_OK);
    EXPECT_EQ(d->get_BytesPerPixel(&bytes), S_OK);
    EXPECT_EQ(d->get_LengthInPixels(&length), S_OK);
    EXPECT_EQ(d->get_HorizontalFieldOfView(&h), S_OK);
    EXPECT_EQ(d->get_VerticalFieldOfView(&v), S_OK);
    EXPECT_EQ(d->get_DiagonalFieldOfView(&diag), S_OK);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(bytes, c.bytes);
    // The length in pixels must equal width × height. For depth this is 512 × 424 = 217088.
    EXPECT_EQ(length, unsigned(c.width * c.height));
    EXPECT_FLOAT_EQ(h, c.h);
    EXPECT_FLOAT_EQ(v, c.v);
    // The diagonal field of view must lie between the horizontal value and the sum of both. For
    // depth, this means it must be above 70.6 and below 130.6.
    EXPECT_GT(diag, h);
    EXPECT_LT(diag, h + v);
    d->Release();
  }
}

TEST_F(SensorSources, SetGeometryShowsInNewDescriptions) {
  // Starts from the current colour geometry, so only the width and the bytes per pixel change.
  tzsim::sensor::FrameGeometry g = tzsim::sensor::frame_geometry(tzsim::sensor::FrameKind::Color);
  g.width = 1280;
  g.bytes_per_pixel = 4;
  tzsim::sensor::set_frame_geometry(tzsim::sensor::FrameKind::Color, g);
  // The description is fetched after the change, so the new values must appear in it.
  IFrameDescription* d = description("color");
  ASSERT_NE(d, nullptr);
  int width = 0;
  unsigned bytes = 0;
  d->get_Width(&width);
  d->get_BytesPerPixel(&bytes);
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(bytes, 4u);
  d->Release();
}

TEST_F(SensorSources, BodyCountAudioSubFrameAndCapabilities) {
  IBodyFrameSource* body = nullptr;
  ASSERT_EQ(sensor_->get_BodyFrameSource(&body), S_OK);
  INT32 bodies = 0;
  EXPECT_EQ(body->get_BodyCount(&bodies), S_OK);
  EXPECT_EQ(bodies, 6);
  release(body);

  IAudioSource* audio = nullptr;
  ASSERT_EQ(sensor_->get_AudioSource(&audio), S_OK);
  UINT32 length = 0;
  EXPECT_EQ(audio->get_SubFrameLengthInBytes(&length), S_OK);
  EXPECT_GT(length, 0u);
  EXPECT_EQ(length % 4, 0u);  // whole float samples
  release(audio);

  KinectCapabilities caps = 0;
  EXPECT_EQ(sensor_->get_KinectCapabilities(&caps), S_OK);
  // By default all three capabilities are reported; set_capabilities replaces the whole set rather
  // than adding to it.
  EXPECT_EQ(caps, UINT32(KinectCapabilities_Vision | KinectCapabilities_Audio | KinectCapabilities_Face));
  tzsim::sensor::set_capabilities(KinectCapabilities_Vision);
  EXPECT_EQ(sensor_->get_KinectCapabilities(&caps), S_OK);
  EXPECT_EQ(caps, UINT32(KinectCapabilities_Vision));
}

TEST_F(SensorSources, ReaderRecordsItsMaskAndHasNoFrameYet) {
  // The value is -1 here, before any reader has been opened.
  EXPECT_EQ(tzsim::sensor::last_reader_mask(), -1);
  IMultiSourceFrameReader* reader = nullptr;
  const DWORD mask = FrameSourceTypes_Depth | FrameSourceTypes_LongExposureInfrared | FrameSourceTypes_Body;
  ASSERT_EQ(sensor_->OpenMultiSourceFrameReader(mask, &reader), S_OK);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(tzsim::sensor::last_reader_mask(), int64_t(mask));
  DWORD types = 0;
  EXPECT_EQ(reader->get_FrameSourceTypes(&types), S_OK);
  EXPECT_EQ(types, mask);
  // Preset to non-null so the test can see the reader clear it. With no frame produced yet,
  // AcquireLatestFrame returns E_PENDING.
  IMultiSourceFrame* frame = reinterpret_cast<IMultiSourceFrame*>(&types);
  EXPECT_EQ(reader->AcquireLatestFrame(&frame), E_PENDING);
  EXPECT_EQ(frame, nullptr);
  release(reader);

  IMultiSourceFrameReader* none = nullptr;
  // Both an empty mask and one made of the unknown bit 0x1000 are refused. Even so, the refused
  // mask is recorded as the last one requested.
  EXPECT_EQ(sensor_->OpenMultiSourceFrameReader(0, &none), E_INVALIDARG);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(sensor_->OpenMultiSourceFrameReader(0x1000, &none), E_INVALIDARG);
  EXPECT_EQ(tzsim::sensor::last_reader_mask(), 0x1000);
}

}  // namespace
