/*
 * Keeps one process-wide table of injected faults and per-call counts, which every gated runtime
 * method consults through enter. Each method passes its call name to enter. Enter counts the call
 * and refuses it with E_UNEXPECTED if the object is already freed. Otherwise it returns the gate
 * installed for that name (fail with an HRESULT, or hand out null), or a proceed gate when none is
 * installed. The tzsim::face functions install, clear and query the table by name, and only names
 * in the fixed list of known calls can get a fault. One mutex guards both maps.
 */
#include "faults.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tzsim/face.h"

namespace tzface {

namespace {

// Only these names can carry a fault, since install and clear_fault check them through
// is_call_name. The list is allocated once and never freed, so it stays usable while static
// objects are destroyed at exit.
const std::vector<std::string>& known_calls() {
  static const std::vector<std::string>* names = new std::vector<std::string>{
      "CreateFaceFrameSource",
      "CreateHighDefinitionFaceFrameSource",
      "CreateFaceAlignment",
      "CreateFaceModel",
      "GetFaceModelVertexCount",
      "GetFaceModelTriangleCount",
      "GetFaceModelTriangles",
      "IFaceFrameSource::OpenReader",
      "IFaceFrameSource::get_TrackingId",
      "IFaceFrameSource::put_TrackingId",
      "IFaceFrameSource::get_FaceFrameFeatures",
      "IFaceFrameReader::AcquireLatestFrame",
      "IFaceFrameReader::get_IsPaused",
      "IFaceFrameReader::put_IsPaused",
      "IFaceFrame::get_IsTrackingIdValid",
      "IFaceFrame::get_TrackingId",
      "IFaceFrame::get_FaceFrameResult",
      "IFaceFrameResult::get_FaceBoundingBoxInColorSpace",
      "IFaceFrameResult::get_FaceBoundingBoxInInfraredSpace",
      "IFaceFrameResult::get_FaceRotationQuaternion",
      "IFaceFrameResult::GetFaceProperties",
      "IFaceFrameResult::GetFacePointsInColorSpace",
      "IFaceFrameResult::GetFacePointsInInfraredSpace",
      "IHighDefinitionFaceFrameSource::OpenReader",
      "IHighDefinitionFaceFrameSource::get_TrackingId",
      "IHighDefinitionFaceFrameSource::put_TrackingId",
      "IHighDefinitionFaceFrameSource::put_FaceModel",
      "IHighDefinitionFaceFrameSource::OpenModelBuilder",
      "IHighDefinitionFaceFrameReader::AcquireLatestFrame",
      "IHighDefinitionFaceFrameReader::get_IsPaused",
      "IHighDefinitionFaceFrameReader::put_IsPaused",
      "IHighDefinitionFaceFrame::get_IsTrackingIdValid",
      "IHighDefinitionFaceFrame::get_TrackingId",
      "IHighDefinitionFaceFrame::GetAndRefreshFaceAlignmentResult",
      "IFaceModelBuilder::BeginFaceDataCollection",
      "IFaceModelBuilder::get_CollectionStatus",
      "IFaceModelBuilder::get_CaptureStatus",
      "IFaceModelBuilder::GetFaceData",
      "IFaceModelData::ProduceFaceModel",
      "IFaceModel::get_Scale",
      "IFaceModel::GetFaceShapeDeformations",
      "IFaceModel::get_HairColor",
      "IFaceModel::get_SkinColor",
      "IFaceModel::CalculateVerticesForAlignment",
      "IFaceAlignment::get_HeadPivotPoint",
      "IFaceAlignment::get_FaceOrientation",
      "IFaceAlignment::GetAnimationUnits",
      "IFaceAlignment::put_HeadPivotPoint",
      "IFaceAlignment::put_FaceOrientation",
  };
  return *names;
}

// A positive remaining is the number of calls still to be hit. When it reaches zero the fault is
// removed. A negative value keeps the fault until it is cleared.
struct Fault {
  Gate::Mode mode = Gate::Mode::Proceed;
  HRESULT hr = S_OK;
  int remaining = -1;  // negative: until cleared
};

// Counts are kept for every name passed to enter, known or not, and include refused calls.
struct FaultTable {
  std::mutex lock;
  std::map<std::string, Fault> faults;
  std::map<std::string, unsigned> counts;
};

FaultTable& faults() {
  static FaultTable* t = new FaultTable;
  return *t;
}

// A count of 0 and unknown names are refused. An existing fault for the same call is replaced, not
// merged. For example, a count of 2 fails the next two calls, then the entry is erased and the
// third call proceeds.
bool install(const std::string& call, Gate::Mode mode, HRESULT hr, int count) {
  if (count == 0 || !tzsim::face::is_call_name(call)) return false;
  FaultTable& t = faults();
  std::lock_guard<std::mutex> g(t.lock);
  t.faults[call] = Fault{mode, hr, count};
  return true;
}

}  // namespace

// The freed check comes before the fault lookup. A call on a freed object therefore fails even
// when a Null fault is installed, and it does not use up a counted fault.
Gate enter(const LedgerEntry* self, const char* call) {
  FaultTable& t = faults();
  std::unique_lock<std::mutex> g(t.lock);
  ++t.counts[call];
  if (self && self->freed()) {
    // The table's lock is dropped so that it is not held while the problem is printed and recorded
    // under the ledger's own lock.
    g.unlock();
    report_problem(std::string(call) + " called on freed " + self->label());
    return Gate(Gate::Mode::Fail, E_UNEXPECTED);
  }
  auto it = t.faults.find(call);
  if (it == t.faults.end()) return Gate(Gate::Mode::Proceed, S_OK);
  Gate gate(it->second.mode, it->second.hr);
  // remaining 1 becomes 0 and the entry is erased after this hit. A negative remaining is never
  // decremented.
  if (it->second.remaining > 0 && --it->second.remaining == 0) t.faults.erase(it);
  return gate;
}

// Clears both injected faults and counts, unlike clear_faults, which keeps the counts.
void reset_faults_and_counts() {
  FaultTable& t = faults();
  std::lock_guard<std::mutex> g(t.lock);
  t.faults.clear();
  t.counts.clear();
}

}  // namespace tzface

namespace tzsim {
namespace face {

using tzface::Gate;

bool set_fault(const std::string& call, int32_t hr, int count) {
  return tzface::install(call, Gate::Mode::Fail, hr, count);
}

bool set_null(const std::string& call, int count) {
  return tzface::install(call, Gate::Mode::Null, S_OK, count);
}

// Returns false only for unknown names. It returns true even when no fault was installed for the
// call.
bool clear_fault(const std::string& call) {
  if (!is_call_name(call)) return false;
  auto& t = tzface::faults();
  std::lock_guard<std::mutex> g(t.lock);
  t.faults.erase(call);
  return true;
}

void clear_faults() {
  auto& t = tzface::faults();
  std::lock_guard<std::mutex> g(t.lock);
  t.faults.clear();
}

const std::vector<std::string>& call_names() { return tzface::known_calls(); }

bool is_call_name(const std::string& call) {
  for (const std::string& n : tzface::known_calls())
    if (n == call) return true;
  return false;
}

// A call never entered reads 0 without adding a map entry.
unsigned call_count(const std::string& call) {
  auto& t = tzface::faults();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.counts.find(call);
  return it == t.counts.end() ? 0 : it->second;
}

}  // namespace face
}  // namespace tzsim
