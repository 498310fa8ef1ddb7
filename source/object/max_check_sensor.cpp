// Whether the acquired sensor can deliver what the attributes ask for, with
// the frame geometry the matrices are built for; records the fields of view
// and the body count on the way.
#include "common/held.h"
#include "common/symbols.h"
#include "object/jit_tz_orvane.h"
#include "object/max_jit_tz_orvane.h"
#include "object/max_open_steps.h"

namespace {

struct Geometry {
  unsigned bytesPerPixel;
  int width;
  int height;
};

constexpr Geometry kDepthGeometry = {2, 512, 424};
constexpr Geometry kColorGeometry = {2, 1920, 1080};
constexpr Geometry kBodyIndexGeometry = {1, 512, 424};

bool matches(IFrameDescription* d, const Geometry& g) {
  unsigned bytes = 0;
  int width = 0, height = 0;
  return SUCCEEDED(d->get_BytesPerPixel(&bytes)) && bytes == g.bytesPerPixel && SUCCEEDED(d->get_Width(&width)) &&
         width == g.width && SUCCEEDED(d->get_Height(&height)) && height == g.height;
}

bool read_fov(IFrameDescription* d, float (&fov)[3]) {
  return SUCCEEDED(d->get_HorizontalFieldOfView(&fov[0])) && SUCCEEDED(d->get_VerticalFieldOfView(&fov[1])) &&
         SUCCEEDED(d->get_DiagonalFieldOfView(&fov[2]));
}

// The frame source of `Source` from the sensor, its description checked
// against `g`; with `fov`, the fields of view are read into it.
template <typename Source>
bool check_source(IKinectSensor* sensor, HRESULT (STDMETHODCALLTYPE IKinectSensor::*get)(Source**), const Geometry& g,
                  float (*fov)[3]) {
  Held<Source> source;
  if (FAILED((sensor->*get)(source.out())) || !source) return false;
  Held<IFrameDescription> description;
  if (FAILED(source->get_FrameDescription(description.out())) || !description) return false;
  if (!matches(description.get(), g)) return false;
  return !fov || read_fov(description.get(), *fov);
}

bool capabilities_suffice(const t_max_jit_tz_orvane* x, IKinectSensor* sensor) {
  KinectCapabilities caps = KinectCapabilities_None;
  if (FAILED(sensor->get_KinectCapabilities(&caps))) return false;
  if (max_jit_tz_orvane_wants_frames(x) && !(caps & KinectCapabilities_Vision)) return false;
  if ((x->speech || x->soundinfooutput) && !(caps & KinectCapabilities_Audio)) return false;
  if (x->faces && !(caps & KinectCapabilities_Face)) return false;
  return true;
}

bool read_body_count(IKinectSensor* sensor, t_jit_tz_orvane* j) {
  j->bodycount = 0;
  Held<IBodyFrameSource> source;
  if (FAILED(sensor->get_BodyFrameSource(source.out())) || !source) return false;
  INT32 count = 0;
  HRESULT hr = source->get_BodyCount(&count);
  j->bodycount = count;
  return SUCCEEDED(hr) && count >= 1;
}

bool audio_delivers(IKinectSensor* sensor) {
  Held<IAudioSource> source;
  if (FAILED(sensor->get_AudioSource(source.out())) || !source) return false;
  UINT32 length = 0;
  return SUCCEEDED(source->get_SubFrameLengthInBytes(&length)) && length > 0;
}

}  // namespace

bool max_jit_tz_orvane_check_sensor(t_max_jit_tz_orvane* x) {
  IKinectSensor* sensor = x->sensor;
  t_jit_tz_orvane* j = x->jitob;
  if (!sensor || !j) return false;
  if (!capabilities_suffice(x, sensor)) return false;

  // Every source is checked whatever is chosen: the sensor must be the one
  // the outputs are built for.
  if (!check_source(sensor, &IKinectSensor::get_DepthFrameSource, kDepthGeometry, &j->depthfov)) return false;
  notify_attr_modified(x, g_sym_depthfov);
  if (!check_source(sensor, &IKinectSensor::get_ColorFrameSource, kColorGeometry, &j->colorfov)) return false;
  notify_attr_modified(x, g_sym_colorfov);
  if (!check_source(sensor, &IKinectSensor::get_InfraredFrameSource, kDepthGeometry, nullptr)) return false;
  if (!check_source(sensor, &IKinectSensor::get_LongExposureInfraredFrameSource, kDepthGeometry, nullptr)) return false;
  if (!check_source(sensor, &IKinectSensor::get_BodyIndexFrameSource, kBodyIndexGeometry, nullptr)) return false;
  if (!read_body_count(sensor, j)) return false;
  return audio_delivers(sensor);
}
