/*
 * Keeps the sensor runtime's fault table, a failure or null answer set for each call name and
 * target, along with a count of every call made. enter counts the call, refuses calls on freed
 * objects, and then picks the fault aimed at the caller's target, or else the one for all targets.
 * A fault lets its skip calls through first, then takes effect until its count runs out. The
 * tzsim::sensor functions install and clear faults and read counts. Faults are accepted only for
 * names in the known call list, which includes the audio calls.
 */
#include "faults.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tzsim/sensor.h"

namespace tzsensor {

namespace {

// Never freed. is_call_name scans it from start to end on each install and clear_fault.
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
      "IMultiSourceFrame::get_DepthFrameReference",
      "IMultiSourceFrame::get_ColorFrameReference",
      "IMultiSourceFrame::get_InfraredFrameReference",
      "IMultiSourceFrame::get_LongExposureInfraredFrameReference",
      "IMultiSourceFrame::get_BodyIndexFrameReference",
      "IMultiSourceFrame::get_BodyFrameReference",
      "IDepthFrameReference::AcquireFrame",
      "IColorFrameReference::AcquireFrame",
      "IInfraredFrameReference::AcquireFrame",
      "ILongExposureInfraredFrameReference::AcquireFrame",
      "IBodyIndexFrameReference::AcquireFrame",
      "IBodyFrameReference::AcquireFrame",
      "IDepthFrame::AccessUnderlyingBuffer",
      "IDepthFrame::get_RelativeTime",
      "IColorFrame::AccessRawUnderlyingBuffer",
      "IColorFrame::get_RelativeTime",
      "IInfraredFrame::AccessUnderlyingBuffer",
      "IInfraredFrame::get_RelativeTime",
      "ILongExposureInfraredFrame::AccessUnderlyingBuffer",
      "ILongExposureInfraredFrame::get_RelativeTime",
      "IBodyIndexFrame::AccessUnderlyingBuffer",
      "IBodyIndexFrame::get_RelativeTime",
      "IBodyFrame::GetAndRefreshBodyData",
      "IBodyFrame::get_FloorClipPlane",
      "IBodyFrame::get_RelativeTime",
      "IBody::GetJoints",
      "IBody::GetJointOrientations",
      "IBody::get_IsRestricted",
      "IBody::get_IsTracked",
      "IBody::get_TrackingId",
      "IBody::get_ClippedEdges",
      "IBody::get_HandLeftState",
      "IBody::get_HandLeftConfidence",
      "IBody::get_HandRightState",
      "IBody::get_HandRightConfidence",
      "IBody::get_Lean",
      "IBody::get_LeanTrackingState",
      "ICoordinateMapper::MapCameraPointToDepthSpace",
      "ICoordinateMapper::MapCameraPointToColorSpace",
      "ICoordinateMapper::MapDepthPointToCameraSpace",
      "ICoordinateMapper::MapDepthPointToColorSpace",
      "ICoordinateMapper::MapDepthFrameToColorSpace",
      "ICoordinateMapper::MapDepthFrameToCameraSpace",
      "ICoordinateMapper::MapColorFrameToDepthSpace",
  };
  // A function-local static initializer runs exactly once, so the audio names are appended a
  // single time, after the sensor's own.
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
  unsigned skip = 0;   // matching calls still to let through first
};

// A fault is set for a call name and a target: one object's number (a
// body's slot), or -1 for every object.
using FaultKey = std::pair<std::string, int>;

// One mutex guards both maps. Counts are kept per call name only, whatever the target.
struct FaultTable {
  std::mutex lock;
  std::map<FaultKey, Fault> faults;
  std::map<std::string, unsigned> counts;
};

FaultTable& faults() {
  static FaultTable* t = new FaultTable;
  return *t;
}

bool install(const std::string& call, Gate::Mode mode, HRESULT hr, int count, int target, unsigned skip) {
  // A zero count would never fire, a target below -1 names nothing, and unknown names are refused;
  // a negative count lasts until cleared. A new fault replaces any fault set earlier for the same
  // call and target, including what was left of its skip.
  if (count == 0 || target < -1 || !tzsim::sensor::is_call_name(call)) return false;
  FaultTable& t = faults();
  std::lock_guard<std::mutex> g(t.lock);
  t.faults[FaultKey(call, target)] = Fault{mode, hr, count, skip};
  return true;
}

}  // namespace

Gate enter(const LedgerEntry* self, const char* call) {
  FaultTable& t = faults();
  std::unique_lock<std::mutex> g(t.lock);
  // Counted before the freed check and before any fault, so refused, skipped and failed calls all
  // count.
  ++t.counts[call];
  if (self && self->freed()) {
    // The table lock is released before the problem is reported.
    g.unlock();
    report_problem(std::string(call) + " called on freed " + self->label());
    return Gate(Gate::Mode::Fail, E_UNEXPECTED);
  }
  // A fault aimed at this object comes before one for every object.
  auto it = t.faults.end();
  // With no object, or one whose target is -1, only faults for every object apply.
  int target = self ? self->fault_target() : -1;
  if (target >= 0) it = t.faults.find(FaultKey(call, target));
  if (it == t.faults.end()) it = t.faults.find(FaultKey(call, -1));
  if (it == t.faults.end()) return Gate(Gate::Mode::Proceed, S_OK);
  // Each matching call uses up one skip. For example, skip 2 with count 1: calls one and two
  // proceed, call three gets the fault and the entry is erased, and call four proceeds.
  if (it->second.skip > 0) {
    --it->second.skip;
    return Gate(Gate::Mode::Proceed, S_OK);
  }
  // The gate is built before the erase below, which would make the iterator invalid.
  Gate gate(it->second.mode, it->second.hr);
  // A negative remaining is never decremented, so such a fault stays until cleared.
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

bool set_fault(const std::string& call, int32_t hr, int count, int target, unsigned skip) {
  // Fail mode: once past the gate, the call returns hr.
  return tzsensor::install(call, Gate::Mode::Fail, hr, count, target, skip);
}

bool set_null(const std::string& call, int count, int target, unsigned skip) {
  // Null mode with S_OK, so the call reports success with cleared outputs.
  return tzsensor::install(call, Gate::Mode::Null, S_OK, count, target, skip);
}

bool clear_fault(const std::string& call) {
  // A known name with no faults still returns true; faults for every target of that name are
  // removed.
  if (!is_call_name(call)) return false;
  auto& t = tzsensor::faults();
  std::lock_guard<std::mutex> g(t.lock);
  for (auto it = t.faults.begin(); it != t.faults.end();) {
    if (it->first.first == call) it = t.faults.erase(it);
    else ++it;
  }
  return true;
}

void clear_faults() {
  auto& t = tzsensor::faults();
  std::lock_guard<std::mutex> g(t.lock);
  // Call counts are kept, unlike reset_faults_and_counts.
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
  // Uses find, so asking about a call never made gives 0 without adding an entry.
  return it == t.counts.end() ? 0 : it->second;
}

}  // namespace sensor
}  // namespace tzsim
