#include "faults.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tzsim/sensor.h"

namespace tzsensor {

namespace {

const std::vector<std::string>& known_calls() {
  static std::vector<std::string>* names = new std::vector<std::string>{
      "GetDefaultKinectSensor",
      "IKinectSensor::SubscribeIsAvailableChanged",
      "IKinectSensor::UnsubscribeIsAvailableChanged",
      "IKinectSensor::GetIsAvailableChangedEventData",
      "IKinectSensor::Open",
      "IKinectSensor::Close",
      "IKinectSensor::get_IsAvailable",
      "IKinectSensor::get_KinectCapabilities",
      "IKinectSensor::get_ColorFrameSource",
      "IKinectSensor::get_DepthFrameSource",
      "IKinectSensor::get_BodyFrameSource",
      "IKinectSensor::get_BodyIndexFrameSource",
      "IKinectSensor::get_InfraredFrameSource",
      "IKinectSensor::get_LongExposureInfraredFrameSource",
      "IKinectSensor::get_AudioSource",
      "IKinectSensor::OpenMultiSourceFrameReader",
      "IKinectSensor::get_CoordinateMapper",
      "IIsAvailableChangedEventArgs::get_IsAvailable",
      "ICoordinateMapper::SubscribeCoordinateMappingChanged",
      "ICoordinateMapper::UnsubscribeCoordinateMappingChanged",
      "ICoordinateMapper::GetDepthFrameToCameraSpaceTable",
      "ICoordinateMapper::GetDepthCameraIntrinsics",
      "IDepthFrameSource::get_FrameDescription",
      "IColorFrameSource::get_FrameDescription",
      "IInfraredFrameSource::get_FrameDescription",
      "ILongExposureInfraredFrameSource::get_FrameDescription",
      "IBodyIndexFrameSource::get_FrameDescription",
      "IFrameDescription::get_Width",
      "IFrameDescription::get_Height",
      "IFrameDescription::get_HorizontalFieldOfView",
      "IFrameDescription::get_VerticalFieldOfView",
      "IFrameDescription::get_DiagonalFieldOfView",
      "IFrameDescription::get_LengthInPixels",
      "IFrameDescription::get_BytesPerPixel",
      "IBodyFrameSource::get_BodyCount",
      "IBodyFrameSource::OpenReader",
      "IBodyFrameReader::AcquireLatestFrame",
      "IBodyFrameReader::get_IsPaused",
      "IBodyFrameReader::put_IsPaused",
      "IAudioSource::get_SubFrameLengthInBytes",
      "IMultiSourceFrameReader::AcquireLatestFrame",
      "IMultiSourceFrameReader::get_FrameSourceTypes",
  };
  static const bool with_audio = [] {
    names->insert(names->end(), audio_call_names().begin(), audio_call_names().end());
    return true;
  }();
  (void)with_audio;
  return *names;
}

struct Fault {
  Gate::Mode mode = Gate::Mode::Proceed;
  HRESULT hr = S_OK;
  int remaining = -1;  // negative: until cleared
};

struct FaultTable {
  std::mutex lock;
  std::map<std::string, Fault> faults;
  std::map<std::string, unsigned> counts;
};

FaultTable& faults() {
  static FaultTable* t = new FaultTable;
  return *t;
}

bool install(const std::string& call, Gate::Mode mode, HRESULT hr, int count) {
  if (count == 0 || !tzsim::sensor::is_call_name(call)) return false;
  FaultTable& t = faults();
  std::lock_guard<std::mutex> g(t.lock);
  t.faults[call] = Fault{mode, hr, count};
  return true;
}

}  // namespace

Gate enter(const LedgerEntry* self, const char* call) {
  FaultTable& t = faults();
  std::unique_lock<std::mutex> g(t.lock);
  ++t.counts[call];
  if (self && self->freed()) {
    g.unlock();
    report_problem(std::string(call) + " called on freed " + self->label());
    return Gate(Gate::Mode::Fail, E_UNEXPECTED);
  }
  auto it = t.faults.find(call);
  if (it == t.faults.end()) return Gate(Gate::Mode::Proceed, S_OK);
  Gate gate(it->second.mode, it->second.hr);
  if (it->second.remaining > 0 && --it->second.remaining == 0) t.faults.erase(it);
  return gate;
}

void reset_faults_and_counts() {
  FaultTable& t = faults();
  std::lock_guard<std::mutex> g(t.lock);
  t.faults.clear();
  t.counts.clear();
}

}  // namespace tzsensor

namespace tzsim {
namespace sensor {

using tzsensor::Gate;

bool set_fault(const std::string& call, int32_t hr, int count) {
  return tzsensor::install(call, Gate::Mode::Fail, hr, count);
}

bool set_null(const std::string& call, int count) {
  return tzsensor::install(call, Gate::Mode::Null, S_OK, count);
}

bool clear_fault(const std::string& call) {
  if (!is_call_name(call)) return false;
  auto& t = tzsensor::faults();
  std::lock_guard<std::mutex> g(t.lock);
  t.faults.erase(call);
  return true;
}

void clear_faults() {
  auto& t = tzsensor::faults();
  std::lock_guard<std::mutex> g(t.lock);
  t.faults.clear();
}

const std::vector<std::string>& call_names() { return tzsensor::known_calls(); }

bool is_call_name(const std::string& call) {
  for (const std::string& n : tzsensor::known_calls())
    if (n == call) return true;
  return false;
}

unsigned call_count(const std::string& call) {
  auto& t = tzsensor::faults();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.counts.find(call);
  return it == t.counts.end() ? 0 : it->second;
}

}  // namespace sensor
}  // namespace tzsim
