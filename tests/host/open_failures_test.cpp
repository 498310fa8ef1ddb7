// `open` failing at each of its steps: the step's own message where it has
// one, then the result's text, the answer 0, nothing left held in the sensor
// runtime or the host, and a later open that succeeds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tzhost_run.h"

namespace {

const std::string kHardwareUnavailable = "error: tz.orvane: hardware unavailable";
// The internal-error text may carry the thread's last system error.
const std::string kNotImplemented = "error: tz.orvane: Internal error with hr=0x80004001";
const std::string kAborted = "error: tz.orvane: Operation aborted. hr=0x80004004";
const std::string kUnspecified = "error: tz.orvane: Unspecified failure. hr=0x80004005";
const std::string kInvalidArgument = "error: tz.orvane: One or more internal arguments are invalid. hr=0x80070057";
const std::string kSpeechFails =
    "error: tz.orvane: Unable to start speech recognition. Ensure you have installed the Speech v11 Runtime and "
    "needed Kinect language pack(s).";
// A failed capability or frame-source check posts these two lines in this order.
const std::vector<std::string> kCheckFails = {kHardwareUnavailable, kNotImplemented};

struct FailureCase {
  const char* step;
  const char* attributes;  // of the box, besides @depthmap 1
  // When true, script_for creates and opens a second box before the faults are set.
  bool keeper;             // another box holds the sensor: the first acquisition's own calls are past
  const char* setup;       // faults and sensor changes just before the open
  // The console lines expected from the failed open, in the order posted, compared with
  // same_message.
  std::vector<std::string> messages;
  const char* recover;  // a message the box needs, besides a healthy runtime, to open
};

const FailureCase kFailureCases[] = {
    {"sensor id", "@idkinect foo", false, "", {kInvalidArgument}, "idkinect defaultkinectid"},
    {"acquire", "", false, "fault GetDefaultKinectSensor 0x80004005\n", {kUnspecified}, ""},
    {"acquire, no sensor",
     "",
     false,
     "fault GetDefaultKinectSensor null\n",
     {"error: tz.orvane: A requested interface was unavailable. hr=0x80004002"},
     ""},
    {"acquire, open refused",
     "",
     false,
     "fault IKinectSensor::Open 0x80070005\n",
     {"error: tz.orvane: General access denied error. hr=0x80070005"},
     ""},
    {"acquire, intrinsics never arrive",
     "",
     false,
     "sensor intrinsics 0 0 0 0 0 0 0\n",
     {"error: tz.orvane: Hardware is unavailable, not connected or has failed"},
     ""},
    {"acquire, availability unreadable",
     "",
     false,
     "fault IKinectSensor::get_IsAvailable 0x8000000E\n",
     {"error: tz.orvane: A method was called at an unexpected time. hr=0x8000000e"},
     ""},
    {"capabilities unreadable", "", false, "fault IKinectSensor::get_KinectCapabilities 0x80004005\n", kCheckFails, ""},
    {"no vision", "", false, "sensor capabilities 6\n", kCheckFails, ""},
    {"no audio", "@soundinfooutput 1", false, "sensor capabilities 5\n", kCheckFails, "soundinfooutput 0"},
    {"no face", "@faces 1", false, "sensor capabilities 3\n", kCheckFails, "faces 0"},
    {"depth source", "", false, "fault IKinectSensor::get_DepthFrameSource 0x80004005\n", kCheckFails, ""},
    {"depth description", "", false, "fault IDepthFrameSource::get_FrameDescription null\n", kCheckFails, ""},
    {"depth size", "", false, "sensor geometry depth 640 480 2\n", kCheckFails, ""},
    {"depth pixel bytes", "", false, "sensor geometry depth 512 424 4\n", kCheckFails, ""},
    {"depth width unreadable", "", false, "fault IFrameDescription::get_Width 0x80004005 1\n", kCheckFails, ""},
    {"depth field of view", "", false, "fault IFrameDescription::get_DiagonalFieldOfView 0x80004005 1\n", kCheckFails,
     ""},
    {"colour source", "", false, "fault IKinectSensor::get_ColorFrameSource 0x80004005\n", kCheckFails, ""},
    {"colour description", "", false, "fault IColorFrameSource::get_FrameDescription null\n", kCheckFails, ""},
    {"colour size", "", false, "sensor geometry color 1280 720 2\n", kCheckFails, ""},
    {"infrared source", "", false, "fault IKinectSensor::get_InfraredFrameSource 0x80004005\n", kCheckFails, ""},
    {"infrared description", "", false, "fault IInfraredFrameSource::get_FrameDescription 0x80004005\n", kCheckFails,
     ""},
    {"infrared pixel bytes", "", false, "sensor geometry infrared 512 424 1\n", kCheckFails, ""},
    {"long-exposure source", "", false, "fault IKinectSensor::get_LongExposureInfraredFrameSource 0x80004005\n",
     kCheckFails, ""},
    {"long-exposure description", "", false, "fault ILongExposureInfraredFrameSource::get_FrameDescription null\n",
     kCheckFails, ""},
    {"long-exposure size", "", false, "sensor geometry longexposureinfrared 512 423 2\n", kCheckFails, ""},
    {"body-index source", "", false, "fault IKinectSensor::get_BodyIndexFrameSource 0x80004005\n", kCheckFails, ""},
    {"body-index description", "", false, "fault IBodyIndexFrameSource::get_FrameDescription null\n", kCheckFails, ""},
    {"body-index pixel bytes", "", false, "sensor geometry bodyindex 512 424 2\n", kCheckFails, ""},
    {"body source", "", false, "fault IKinectSensor::get_BodyFrameSource 0x80004005\n", kCheckFails, ""},
    {"body count unreadable", "", false, "fault IBodyFrameSource::get_BodyCount 0x80004005\n", kCheckFails, ""},
    {"no bodies", "", false, "fault IBodyFrameSource::get_BodyCount null\n", kCheckFails, ""},
    {"audio source", "", false, "fault IKinectSensor::get_AudioSource 0x80004005\n", kCheckFails, ""},
    {"audio sub-frame", "", false, "fault IAudioSource::get_SubFrameLengthInBytes null\n", kCheckFails, ""},
    {"frame reader", "", false, "fault IKinectSensor::OpenMultiSourceFrameReader 0x80070057\n", {kInvalidArgument}, ""},
    {"null frame reader",
     "",
     false,
     "fault IKinectSensor::OpenMultiSourceFrameReader null\n",
     {"error: tz.orvane: Internal error with hr=0x80004003"},
     ""},
    {"player filter without alignment",
     "@depthonlyplayers 2",
     false,
     "",
     {"error: tz_orvane: Filter of colormap by player indices requires alignment", kAborted},
     "align 1"},
    {"mapper", "", true, "fault IKinectSensor::get_CoordinateMapper 0x80004005\n", {kAborted}, ""},
    {"null mapper", "", true, "fault IKinectSensor::get_CoordinateMapper null\n", {kAborted}, ""},
    {"mapping subscription",
     "",
     false,
     "fault ICoordinateMapper::SubscribeCoordinateMappingChanged 0x80004005\n",
     {kAborted},
     ""},
    {"zero mapping handle",
     "",
     false,
     "fault ICoordinateMapper::SubscribeCoordinateMappingChanged null\n",
     {kAborted},
     ""},
    {"camera table",
     "",
     false,
     "fault ICoordinateMapper::GetDepthFrameToCameraSpaceTable 0x80004005\n",
     {kAborted},
     ""},
    {"null camera table", "", false, "fault ICoordinateMapper::GetDepthFrameToCameraSpaceTable null\n", {kAborted}, ""},
    {"camera table size", "", false, "sensor tablesize 217087\n", {kAborted}, ""},
    {"intrinsics", "", true, "fault ICoordinateMapper::GetDepthCameraIntrinsics 0x80004005\n", {kAborted}, ""},
    {"intrinsics fx 0", "", true, "sensor intrinsics 0 365 254 205 0 0 0\n", {kAborted}, ""},
    {"audio", "@soundinfooutput 1", false, "fault IAudioSource::get_AudioBeams 0x80004001\n",
     {"error: tz.orvane: Unable to initialize audio", kNotImplemented}, ""},
    {"audio stream", "@soundinfooutput 2", true, "fault IAudioBeam::OpenInputStream 0x80004005\n",
     {"error: tz.orvane: Unable to initialize audio", kUnspecified}, ""},
    {"speech, no grammar file", "@speech 2", false, "", {kSpeechFails, kUnspecified},
     "speech 0"},
    {"faces, no face database",
     "@faces 1",
     false,
     "face fault CreateFaceFrameSource 0x83010001 1\n",
     {"error: tz.orvane: Unable to start face tracking. The NuiDatabase folder may be missing or incorrect version.",
      "error: tz.orvane: Internal error with hr=0x83010001"},
     ""},
    {"faces with the keeper, no triangles",
     "@faces 1 @face3dmodel 8",
     true,
     "face fault GetFaceModelTriangles 0x80004005 1\n",
     {kUnspecified},
     ""},
    {"availability subscription",
     "",
     false,
     "fault IKinectSensor::SubscribeIsAvailableChanged 0x80004005\n",
     {kUnspecified},
     ""},
};

// Exact equality, or for an internal-error text only, the actual line may continue with "
// errorcode=" and anything after it; for example, expected "…hr=0x80004001" also accepts
// "…hr=0x80004001 errorcode=5".
bool same_message(const std::string& actual, const std::string& expected) {
  if (actual == expected) return true;
  const std::string withCode = expected + " errorcode=";
  return expected.find("Internal error") != std::string::npos && actual.compare(0, withCode.size(), withCode) == 0;
}

// One case, with box `a` failing to open and `a` + 1 holding the sensor when
// the case wants a keeper. Every case starts from a healthy runtime and
// ends with every box freed.
std::string script_for(const FailureCase& c, int a) {
  // The keeper's number is only used when the case wants one; the test assumes the host numbers
  // boxes in creation order, so the second `new` here is box a + 1.
  const std::string box = std::to_string(a), keeper = std::to_string(a + 1);
  // Clearing faults and resetting the sensor first means nothing left by the previous case's setup
  // leaks into this one.
  std::string script = "fault off\nsensor reset\n";
  script += std::string("new tz.orvane @depthmap 1 ") + c.attributes + "\n";
  // The keeper opens before the case's faults are set, so its acquisition succeeds and the failing
  // box meets a sensor that is already open.
  if (c.keeper) script += "new tz.orvane @depthmap 1\n" + keeper + " open\n";
  script += c.setup;
  // This ledger/host/sensor triple is read back as the "before" snapshot, and the identical triple
  // after the open as the "after" one.
  script += "ledger\nhost\nsensor show\n";
  script += box + " open\n";
  script += "ledger\nhost\nsensor show\n";
  script += "fault off\nsensor reset\n";
  // `recover` is applied only when non-empty, for cases whose attributes alone would make the
  // second open fail again.
  if (*c.recover) script += box + " " + c.recover + "\n";
  script += box + " open\n" + box + " close\nfree " + box + "\n";
  if (c.keeper) script += "free " + keeper + "\n";
  // No `host` line is printed here, so the checking loop reads this snapshot with withHost false.
  script += "ledger\nsensor show\n";
  return script;
}

// Walks the output of the whole run, case after case.
class Reader {
 public:
  // Only a reference is kept: the lines must outlive the Reader, which `run` does for the whole
  // test.
  explicit Reader(const std::vector<std::string>& lines) : lines_(lines) {}

  // The next line that starts with `prefix`; the lines passed over go to
  // `skipped`. Empty at the end.
  std::string next(const std::string& prefix, std::vector<std::string>* skipped = nullptr) {
    // `at_` persists between calls, so each search resumes after the previous match; a prefix
    // never found consumes everything, and every later call then returns empty.
    for (; at_ < lines_.size(); ++at_) {
      // rfind at position 0 is a prefix test; the matched line is consumed, so the next search
      // starts after it.
      if (lines_[at_].rfind(prefix, 0) == 0) return lines_[at_++];
      if (skipped) skipped->push_back(lines_[at_]);
    }
    return std::string();
  }

 private:
  const std::vector<std::string>& lines_;
  size_t at_ = 0;
};

// The runtime, the host and the sensor as the script prints them.
struct Snapshot {
  std::string ledger, host, open, subscriptions;

  // The reads must follow the script's print order: ledger, then host, then the two lines of
  // `sensor show`.
  static Snapshot read(Reader& r, bool withHost) {
    Snapshot s;
    s.ledger = r.next("ledger: ");
    if (withHost) s.host = r.next("host: ");
    s.open = r.next("sensor: open ");
    s.subscriptions = r.next("sensor: subscriptions ");
    return s;
  }
};

// Only lines beginning "error" or "warning" count as messages the open posted; other output
// between snapshots is ignored.
bool is_console(const std::string& line) { return line.rfind("error", 0) == 0 || line.rfind("warning", 0) == 0; }

// All cases run in one tzhost, one after the other.
TEST(OpenFailures, EachStepPostsReleasesAndLetsTheNextOpenSucceed) {
  std::string script;
  std::vector<int> boxes;
  int next = 1;
  // Boxes are numbered in array order, so the array order is also the order the cases run in
  // within the single host.
  for (const FailureCase& c : kFailureCases) {
    boxes.push_back(next);
    script += script_for(c, next);
    // A keeper case uses two numbers, the failing box and a + 1, matching script_for.
    next += c.keeper ? 2 : 1;
  }
  const tztest::HostRun run = tztest::run_tzhost(script);
  // All cases share one run, so a failed host stops the whole test rather than each case.
  ASSERT_EQ(run.exit_code, 0) << run.err << run.joined();
  // A "ledger: problem" line anywhere in the run fails the test, whichever case printed it.
  EXPECT_TRUE(run.starting_with("ledger: problem").empty()) << run.joined();

  Reader r(run.lines);
  for (size_t k = 0; k < sizeof kFailureCases / sizeof kFailureCases[0]; ++k) {
    const FailureCase& c = kFailureCases[k];
    // The box's replies carry this prefix; the open's answer is searched for with it.
    const std::string box = "#" + std::to_string(boxes[k]) + " out5: ";
    SCOPED_TRACE(c.step);

    const Snapshot before = Snapshot::read(r, true);
    std::vector<std::string> passed;
    // `passed` collects every line between the "before" snapshot and the answer, which is where
    // the open's console messages appear.
    const std::string answer = r.next(box + "open", &passed);
    // A failed open answers 0.
    ASSERT_EQ(answer, box + "open 0") << run.joined();
    std::vector<std::string> posted;
    for (const std::string& line : passed)
      if (is_console(line)) posted.push_back(line);
    // Both the count and the order of posted messages must match; for the alignment case, for
    // example, the filter message comes before the aborted one.
    ASSERT_EQ(posted.size(), c.messages.size()) << run.joined();
    for (size_t m = 0; m < posted.size(); ++m) EXPECT_TRUE(same_message(posted[m], c.messages[m])) << posted[m];

    // Nothing of the failed open is held: the runtime's references, its
    // subscriptions and the host's objects, memory and names are as before.
    const Snapshot after = Snapshot::read(r, true);
    EXPECT_EQ(after.ledger, before.ledger);
    EXPECT_EQ(after.host, before.host);
    EXPECT_EQ(after.open, before.open);
    EXPECT_EQ(after.subscriptions, before.subscriptions);
    // With a keeper the sensor stays open once, for the keeper, both before and after the failed
    // open.
    EXPECT_EQ(before.open, c.keeper ? "sensor: open 1" : "sensor: open 0");
    if (!c.keeper) {
      // Without a keeper nothing else holds runtime references, so the ledger must be empty before
      // the open.
      EXPECT_EQ(before.ledger, "ledger: 0 outstanding");
    }

    // The next open, on a healthy runtime, succeeds and is given back whole.
    passed.clear();
    // Lines printed by the `recover` message and the successful open land in `passed`; none may be
    // an error or warning.
    EXPECT_EQ(r.next(box + "open", &passed), box + "open 1") << run.joined();
    for (const std::string& line : passed) EXPECT_FALSE(is_console(line)) << line;
    // After both boxes are freed, keeper cases included, no references, open count or
    // subscriptions may remain.
    const Snapshot end = Snapshot::read(r, false);
    EXPECT_EQ(end.ledger, "ledger: 0 outstanding");
    EXPECT_EQ(end.open, "sensor: open 0");
    EXPECT_EQ(end.subscriptions, "sensor: subscriptions 0");
  }
}

}  // namespace
