// Closing an open box gives everything back once, Jitter side first, then
// the frame reader, the availability subscription and last the sensor; a
// failed open leaves every handle empty.
#include <string>
#include <vector>

#include "open_fixture.h"

namespace {

namespace sim = tzsim::sensor;

// Stands in front of a runtime interface and notes, when the box gives it
// up, what was still held at that moment.
struct Witness {
  // Set by open_watched before the spies can fire; note reads box->jitob, so a spy released while
  // this is still null would dereference null.
  t_max_jit_tz_orvane* box = nullptr;
  std::vector<std::string> events;

  // Builds one event line: the label, then a word for each handle still non-null or non-zero at
  // that moment, always in the order filters, table, mapper, availability, sensor, open. For
  // example "mapper released: availability sensor open" means the filters, table and mapper
  // pointers were already cleared when the mapper's last reference went.
  void note(const std::string& event) {
    const t_jit_tz_orvane* j = box->jitob;
    events.push_back(event + (j->jointfilters ? " filters" : "") + (j->cameratable ? " table" : "") +
                     (j->coordmapper ? " mapper" : "") + (box->isavailablechanged ? " availability" : "") +
                     (box->sensor ? " sensor" : "") + (sim::sensor_open() ? " open" : ""));
  }
};

// Sits in the box's mapper slot and forwards every call to the wrapped mapper. It records two
// moments: the mapping unsubscribe and the drop of its own last reference.
class MapperSpy : public ICoordinateMapper {
 public:
  MapperSpy(ICoordinateMapper* real, Witness& witness) : real_(real), witness_(witness) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    // Hands out the wrapped mapper's interface, so references taken through QueryInterface are
    // counted on that object and not on this spy.
    return real_->QueryInterface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // Only the release that brings the count to zero is recorded. Earlier releases just return the
    // remaining count.
    if (--refs_ > 0) return refs_;
    // Notes before releasing the wrapped mapper, so the line shows what the box held when it let
    // go, not after the simulator has dropped the reference.
    witness_.note("mapper released:");
    real_->Release();
    delete this;
    return 0;
  }
  HRESULT STDMETHODCALLTYPE SubscribeCoordinateMappingChanged(WAITABLE_HANDLE* handle) override {
    return real_->SubscribeCoordinateMappingChanged(handle);
  }
  HRESULT STDMETHODCALLTYPE UnsubscribeCoordinateMappingChanged(WAITABLE_HANDLE handle) override {
    // Recorded before forwarding, so the table and mapper words show what was still held at the
    // moment of unsubscribing.
    witness_.note("mapping unsubscribed:");
    return real_->UnsubscribeCoordinateMappingChanged(handle);
  }
  HRESULT STDMETHODCALLTYPE GetDepthFrameToCameraSpaceTable(UINT32* count, PointF** table) override {
    return real_->GetDepthFrameToCameraSpaceTable(count, table);
  }
  HRESULT STDMETHODCALLTYPE GetDepthCameraIntrinsics(CameraIntrinsics* intrinsics) override {
    return real_->GetDepthCameraIntrinsics(intrinsics);
  }
  HRESULT STDMETHODCALLTYPE MapCameraPointToDepthSpace(CameraSpacePoint c, DepthSpacePoint* d) override {
    return real_->MapCameraPointToDepthSpace(c, d);
  }
  HRESULT STDMETHODCALLTYPE MapCameraPointToColorSpace(CameraSpacePoint c, ColorSpacePoint* p) override {
    return real_->MapCameraPointToColorSpace(c, p);
  }
  HRESULT STDMETHODCALLTYPE MapDepthPointToCameraSpace(DepthSpacePoint d, UINT16 z, CameraSpacePoint* c) override {
    return real_->MapDepthPointToCameraSpace(d, z, c);
  }
  HRESULT STDMETHODCALLTYPE MapDepthPointToColorSpace(DepthSpacePoint d, UINT16 z, ColorSpacePoint* p) override {
    return real_->MapDepthPointToColorSpace(d, z, p);
  }
  HRESULT STDMETHODCALLTYPE MapDepthFrameToColorSpace(UINT n, const UINT16* z, UINT m, ColorSpacePoint* p) override {
    return real_->MapDepthFrameToColorSpace(n, z, m, p);
  }
  HRESULT STDMETHODCALLTYPE MapDepthFrameToCameraSpace(UINT n, const UINT16* z, UINT m, CameraSpacePoint* c) override {
    return real_->MapDepthFrameToCameraSpace(n, z, m, c);
  }
  HRESULT STDMETHODCALLTYPE MapColorFrameToDepthSpace(UINT n, const UINT16* z, UINT m, DepthSpacePoint* d) override {
    return real_->MapColorFrameToDepthSpace(n, z, m, d);
  }

 private:
  // A private destructor leaves Release as the only way to destroy a spy, matching the
  // reference-counted lifetime the box expects.
  virtual ~MapperSpy() = default;
  ICoordinateMapper* real_;
  Witness& witness_;
  // Starts at one because the spy takes over the single reference the box held on the wrapped
  // object. Its own release to zero gives that reference back.
  ULONG refs_ = 1;
};

// Does for the frame reader what MapperSpy does for the mapper: it forwards every call and records
// only the final release.
class ReaderSpy : public IMultiSourceFrameReader {
 public:
  ReaderSpy(IMultiSourceFrameReader* real, Witness& witness) : real_(real), witness_(witness) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return real_->QueryInterface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    if (--refs_ > 0) return refs_;
    witness_.note("reader released:");
    real_->Release();
    delete this;
    return 0;
  }
  HRESULT STDMETHODCALLTYPE AcquireLatestFrame(IMultiSourceFrame** frame) override {
    return real_->AcquireLatestFrame(frame);
  }
  HRESULT STDMETHODCALLTYPE get_FrameSourceTypes(DWORD* types) override { return real_->get_FrameSourceTypes(types); }

 private:
  virtual ~ReaderSpy() = default;
  IMultiSourceFrameReader* real_;
  Witness& witness_;
  ULONG refs_ = 1;
};

class OpenCloseOrder : public OpenFixture {
 protected:
  // Opens the box and puts the witness's spies in front of its mapper and
  // frame reader.
  void open_watched(t_max_jit_tz_orvane* x, Witness& witness) {
    // The spies go in only after open returns. Releases made during open are therefore never
    // recorded; only those made by close or free are.
    open(x);
    // The later tests treat openstate 2 as fully open; a failed open here would leave nothing
    // worth wrapping.
    ASSERT_EQ(x->openstate, 2);
    witness.box = x;
    // Replacing the pointer hands the box's one reference to the spy. When the box releases what
    // it thinks is its mapper, the spy's Release runs.
    x->jitob->coordmapper = new MapperSpy(x->jitob->coordmapper, witness);
    x->framereader = new ReaderSpy(x->framereader, witness);
  }

  // Before each release, what was still held: the Jitter side goes first
  // (filters, then the mapping subscription, table and mapper), then the
  // frame reader; the availability subscription and the sensor last.
  const std::vector<std::string> kReleaseOrder = {
      "mapping unsubscribed: table mapper availability sensor open",
      "mapper released: availability sensor open",
      "reader released: availability sensor open",
  };
};

TEST_F(OpenCloseOrder, CloseGivesBackEverythingInOrder) {
  t_max_jit_tz_orvane* x = make_box();
  ASSERT_NE(x, nullptr);
  // Counted after the box exists but before open, so a matching count after close means close
  // freed every host block that open allocated.
  const size_t blocks = tzhost_api::live_host_block_count();
  Witness witness;
  open_watched(x, witness);
  // Cleared so that only what close sends out of the outlet is compared.
  answers.clear();
  max_jit_tz_orvane_close(x);
  EXPECT_EQ(witness.events, kReleaseOrder);
  EXPECT_EQ(answers, std::vector<std::string>{"close 1"});
  EXPECT_EQ(x->openstate, 0);
  EXPECT_EQ(x->jitob->isopen, 0);
  EXPECT_FALSE(sim::sensor_open());
  EXPECT_EQ(sim::open_subscriptions(), 0u);
  EXPECT_EQ(sim::outstanding_references(), 0);
  // Exactly one sensor close: close neither skips it nor repeats it.
  EXPECT_EQ(sim::call_count("IKinectSensor::Close"), 1u);
  EXPECT_EQ(tzhost_api::live_host_block_count(), blocks);
}

TEST_F(OpenCloseOrder, FreeOfAnOpenBoxClosesItFirst) {
  t_max_jit_tz_orvane* x = make_box();
  ASSERT_NE(x, nullptr);
  Witness witness;
  open_watched(x, witness);
  answers.clear();
  // free_box also removes the box from the fixture's list, so TearDown will not free it a second
  // time.
  free_box(x);
  EXPECT_EQ(witness.events, kReleaseOrder);
  EXPECT_EQ(answers, std::vector<std::string>{"close 1"});
  EXPECT_FALSE(sim::sensor_open());
  EXPECT_EQ(sim::outstanding_references(), 0);
  EXPECT_EQ(sim::call_count("IKinectSensor::Close"), 1u);
}

TEST_F(OpenCloseOrder, SharedSensorClosesAfterItsLastUser) {
  t_max_jit_tz_orvane* first = make_box();
  t_max_jit_tz_orvane* second = make_box();
  ASSERT_TRUE(first && second);
  Witness firstWitness, secondWitness;
  open_watched(first, firstWitness);
  open_watched(second, secondWitness);
  // Opening the second box reuses the already opened sensor instead of calling Open again.
  EXPECT_EQ(sim::call_count("IKinectSensor::Open"), 1u) << "the second box shares the opened sensor";
  EXPECT_EQ(first->sensor, second->sensor);

  max_jit_tz_orvane_close(first);
  // Only the number of events is compared for the first box. Its sensor stays open here because
  // the second box still holds it.
  EXPECT_EQ(firstWitness.events.size(), kReleaseOrder.size());
  EXPECT_TRUE(sim::sensor_open()) << "the second box still uses it";
  EXPECT_EQ(sim::call_count("IKinectSensor::Close"), 0u);
  // The first box's own subscriptions are gone; the two left belong to the second box.
  EXPECT_EQ(sim::open_subscriptions(), 2u) << "the second box's mapping and availability subscriptions";

  free_box(second);
  // The last user of the shared sensor releases in the same order as a lone box does.
  EXPECT_EQ(secondWitness.events, kReleaseOrder);
  EXPECT_FALSE(sim::sensor_open());
  EXPECT_EQ(sim::call_count("IKinectSensor::Close"), 1u);
  EXPECT_EQ(sim::outstanding_references(), 0);

  // The closed first box opens again on a fresh sensor.
  open(first);
  EXPECT_EQ(first->openstate, 2);
  // A second Open call shows the reopened box did not keep any reference to the sensor that was
  // closed.
  EXPECT_EQ(sim::call_count("IKinectSensor::Open"), 2u);
}

// Every handle and buffer an open can make, wrapper and Jitter side.
void expect_nothing_held(const t_max_jit_tz_orvane* x) {
  // Checks every pointer and flag an open can set on both the wrapper and the Jitter object. A
  // failed or refused open must leave all of them in their never-opened state.
  const t_jit_tz_orvane* j = x->jitob;
  EXPECT_EQ(x->openstate, 0);
  EXPECT_EQ(x->sensor, nullptr);
  EXPECT_EQ(x->framereader, nullptr);
  EXPECT_EQ(x->isavailablechanged, 0);
  EXPECT_EQ(x->audio, nullptr);
  EXPECT_EQ(x->soundbodyids, nullptr);
  EXPECT_EQ(x->facetracker, nullptr);
  EXPECT_EQ(x->facebasic, nullptr);
  EXPECT_EQ(x->facehd, nullptr);
  EXPECT_EQ(x->facematrices, nullptr);
  EXPECT_EQ(x->facematrixnames, nullptr);
  EXPECT_EQ(x->facematrixdata, nullptr);
  EXPECT_EQ(x->indicesmatrix, nullptr);
  EXPECT_EQ(x->indicesname, nullptr);
  EXPECT_EQ(x->indicesdata, nullptr);
  EXPECT_EQ(x->atoms, nullptr);
  EXPECT_EQ(x->faceindicesid, nullptr);
  EXPECT_EQ(x->faceindicesflip, nullptr);
  EXPECT_EQ(x->facescratch, nullptr);
  EXPECT_EQ(j->isopen, 0);
  EXPECT_EQ(j->bodies, nullptr);
  EXPECT_EQ(j->joints, nullptr);
  EXPECT_EQ(j->jointfilters, nullptr);
  EXPECT_EQ(j->trackingids, nullptr);
  EXPECT_EQ(j->coordmapper, nullptr);
  EXPECT_EQ(j->coordmapchanged, 0);
  EXPECT_EQ(j->cameratable, nullptr);
}

// One failure case: a label for the trace, a setup that causes the failure, and the exact console
// lines the open must post.
struct FailedOpen {
  const char* label;
  void (*prepare)(t_max_jit_tz_orvane* x);
  std::vector<std::string> console;
};

// The text posted for E_ABORT, which is in the message table. Several different failure points
// report through it.
const std::string kAborted = "error: tz.orvane: Operation aborted. hr=0x80004004";

// Each row fails open at a different point, from the argument check before anything is made up to
// the last subscription. Every row must still unwind to nothing held.
const FailedOpen kFailedOpens[] = {
    // The setters never let these two meet; the open still refuses them.
    {"UYVY as float32",
     [](t_max_jit_tz_orvane* x) {
       // The expected message names this colormap value UYVY.
       x->jitob->colormap = 3;
       x->jitob->colortype = _jit_sym_float32;
     },
     {"error: tz_orvane: colormap=UYVY requires colortype=char", kAborted}},
    {"filters made, table missing",
     [](t_max_jit_tz_orvane*) { sim::set_null("ICoordinateMapper::GetDepthFrameToCameraSpaceTable"); },
     {kAborted}},
    {"table of the wrong size", [](t_max_jit_tz_orvane*) { sim::set_camera_table_entries(512 * 423); }, {kAborted}},
    {"Jitter side open, audio failing",
     [](t_max_jit_tz_orvane* x) {
       x->soundinfooutput = 1;
       // E_NOTIMPL has no text of its own, so it is posted as the internal-error text with the
       // code in eight digits.
       sim::set_fault("IAudioSource::OpenReader", E_NOTIMPL);
     },
     {"error: tz.orvane: Unable to initialize audio", "error: tz.orvane: Internal error with hr=0x80004001"}},
    {"availability subscription",
     [](t_max_jit_tz_orvane*) { sim::set_fault("IKinectSensor::SubscribeIsAvailableChanged", E_OUTOFMEMORY); },
     {"error: tz.orvane: Internal error with hr=0x8007000e"}},
};

TEST_F(OpenCloseOrder, FailedOpenLeavesEveryHandleEmpty) {
  for (const FailedOpen& c : kFailedOpens) {
    SCOPED_TRACE(c.label);
    // Resets the simulator per case, so faults and null returns set by one row do not carry into
    // the next.
    sim::reset();
    t_max_jit_tz_orvane* x = make_box();
    ASSERT_NE(x, nullptr);
    // Counted after make_box and before prepare, so only blocks the open allocated and failed to
    // free would change the count.
    const size_t blocks = tzhost_api::live_host_block_count();
    c.prepare(x);
    console.clear();
    answers.clear();
    // A non-zero last error adds an errorcode suffix to internal-error texts. Clearing it keeps
    // the expected console lines exact.
    SetLastError(0);
    open(x);
    EXPECT_EQ(console, c.console);
    // The outlet reports the failed open as "open 0".
    EXPECT_EQ(answers, std::vector<std::string>{"open 0"});
    expect_nothing_held(x);
    EXPECT_EQ(tzhost_api::live_host_block_count(), blocks);
    EXPECT_EQ(sim::outstanding_references(), 0);
    EXPECT_EQ(sim::open_subscriptions(), 0u);
    free_box(x);
  }
}

TEST_F(OpenCloseOrder, NoSensorIdsMeansNoKinectChosen) {
  t_max_jit_tz_orvane* x = make_box();
  ASSERT_NE(x, nullptr);
  // A holder that cannot list ids is as good as none.
  Kinect2Collection* holder = x->collection;
  // A null collection is the holder that cannot list ids; the real one is kept so it can be put
  // back.
  x->collection = nullptr;
  console.clear();
  answers.clear();
  open(x);
  // Restored before any check, so the box later freed by TearDown has its own collection again.
  x->collection = holder;
  EXPECT_EQ(console,
            (std::vector<std::string>{"error: tz.orvane: No Kinect chosen for output",
                                      "error: tz.orvane: One or more internal arguments are invalid. hr=0x80070057"}));
  EXPECT_EQ(answers, std::vector<std::string>{"open 0"});
  EXPECT_EQ(x->idkinect, _sym_nothing);
  // The open stops before it ever asks for the default sensor.
  EXPECT_EQ(sim::call_count("GetDefaultKinectSensor"), 0u);
  expect_nothing_held(x);
}

}  // namespace
