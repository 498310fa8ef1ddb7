// What `bang` does with each result of the frame step when the host or the
// sensor refuses: the host's output list and matrix calls faulted one at a
// time, frame buffers shorter than their frames, and a body whose joints
// cannot be read for one frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tzhost_run.h"

namespace {

const char* const kResultsBox =
    "new tz.orvane gldepth @depthmap 1 @irmap 1 @playermap 1 @pointcloud 1 @flooronbang 1 @gravrot 1 "
    "@skeleton 1 @verbose 1\n";

// One box's traffic between two `ledger` lines: its posts and what went out
// of its outlets.
struct Segment {
  std::vector<std::string> lines;
  std::string ledger;  // the `ledger` line that closed it
};

std::vector<Segment> segments(const tztest::HostRun& run) {
  std::vector<Segment> out(1);
  for (const std::string& line : run.lines) {
    if (line.rfind("ledger:", 0) == 0) {
      out.back().ledger = line;
      out.emplace_back();
    } else if (line.rfind("error", 0) == 0 || line.rfind("warning", 0) == 0 || line.rfind("#", 0) == 0) {
      out.back().lines.push_back(line);
    }
  }
  out.pop_back();  // what follows the last ledger line
  return out;
}

std::vector<std::string> errors(const Segment& s) {
  std::vector<std::string> e;
  for (const std::string& line : s.lines)
    if (line.rfind("error", 0) == 0) e.push_back(line);
  return e;
}

// Frame messages and matrices (every outlet but dumpout).
size_t frame_traffic(const Segment& s, const std::string& box) {
  size_t n = 0;
  for (const std::string& line : s.lines)
    n += line.rfind("#" + box + " out", 0) == 0 && line.rfind("#" + box + " out6", 0) != 0;
  return n;
}

size_t matrices(const Segment& s) {
  size_t n = 0;
  for (const std::string& line : s.lines) n += line.find(": jit_matrix ") != std::string::npos;
  return n;
}

bool closed(const Segment& s, const std::string& box) {
  for (const std::string& line : s.lines)
    if (line == "#" + box + " out6: close 1") return true;
  return false;
}

// The result table through the host's faults. Internal errors ("INVO" and
// the rest) close the box and show the code as a signed integer; an output
// whose info does not match the settings, or that has no data, is "EROR";
// any other code sends no frame messages and no matrices; with `verbose`
// the result is posted before anything else.
TEST(BangResults, HostFaultsGiveThePartsResults) {
  // Outputs in list order: depth, colour (off here), infrared, player,
  // point cloud; `skip N` aims a matrix fault at output N.
  struct Case {
    const char* fault;
    std::vector<std::string> posts;  // with verbose, in order
    bool close;
    bool frame;  // the whole sequence goes out
  };
  const std::string internal = "error: tz.orvane: Internal error matrix_calc returned err=";
  const Case cases[] = {
      // No output list, or an output missing from it: "INVO".
      {"jit_mop::getoutputlist null 1",
       {"error: tz.orvane: invalid output", internal + "1229870671"},
       true,
       false},
      {"jit_list::getindex null 1", {"error: tz.orvane: invalid output", internal + "1229870671"}, true, false},
      {"jit_list::getindex null 1 skip 4",
       {"error: tz.orvane: invalid output", internal + "1229870671"},
       true,
       false},
      // A matrix query answering an internal code closes as well.
      {"jit_matrix::getinfo INVO 1", {"error: tz.orvane: invalid output", internal + "1229870671"}, true, false},
      {"jit_matrix::getdata INVP 1 skip 2",
       {"error: tz.orvane: invalid pointer", internal + "1229870672"},
       true,
       false},
      // Other codes: posted with verbose, nothing of the frame goes out.
      {"jit_matrix::getinfo MSTP 1", {"error: tz.orvane: type mismatch"}, false, false},
      {"jit_matrix::getdata OMEM 1 skip 3", {"error: tz.orvane: out of memory"}, false, false},
      {"jit_matrix::getinfo 0x80004005 1", {"error: tz.orvane: unknown error code 0x80004005"}, false, false},
      // Success without the info filled in, or without data: "EROR".
      {"jit_matrix::getinfo null 1 skip 2", {"error: tz.orvane: generic error"}, false, false},
      {"jit_matrix::getdata null 1 skip 4", {"error: tz.orvane: generic error"}, false, false},
      // The lock answers a state it did not have: the step goes on.
      {"jit_matrix::lock 1 1", {}, false, true},
  };
  std::string script = "scene person 1 enter 0 2.5\n";
  const size_t count = sizeof cases / sizeof cases[0];
  for (size_t i = 0; i < count; ++i) {
    const std::string box = std::to_string(i + 1);
    script += kResultsBox + box + " open\nwait 40\n" + box + " bang\nledger\n";
    script += std::string("fault ") + cases[i].fault + "\nwait 40\n" + box + " bang\nledger\nfault off\n";
    script += "wait 40\n" + box + " bang\nledger\nfree " + box + "\n";
  }
  tztest::HostRun run = tztest::run_tzhost(script);
  ASSERT_EQ(run.exit_code, 0) << run.joined();
  EXPECT_TRUE(run.starting_with("ledger: problem").empty()) << run.joined();
  const std::vector<Segment> seg = segments(run);
  ASSERT_EQ(seg.size(), 3 * count) << run.joined();
  for (size_t i = 0; i < count; ++i) {
    const Case& k = cases[i];
    SCOPED_TRACE(k.fault);
    const std::string box = std::to_string(i + 1);
    const Segment& before = seg[3 * i];
    const Segment& faulted = seg[3 * i + 1];
    const Segment& after = seg[3 * i + 2];
    ASSERT_TRUE(errors(before).empty()) << run.joined();
    ASSERT_EQ(matrices(before), 4u) << run.joined();

    EXPECT_EQ(errors(faulted), k.posts) << run.joined();
    if (!k.posts.empty()) {
      ASSERT_FALSE(faulted.lines.empty());
      EXPECT_EQ(faulted.lines[0], k.posts[0]);  // before anything goes out
    }
    EXPECT_EQ(closed(faulted, box), k.close) << run.joined();
    if (k.frame) {
      EXPECT_GT(frame_traffic(faulted, box), matrices(faulted)) << run.joined();
      EXPECT_EQ(matrices(faulted), 4u);
    } else {
      EXPECT_EQ(frame_traffic(faulted, box), 0u) << run.joined();
    }
    if (k.close) {
      // Closed with everything given back; the next bang only warns.
      EXPECT_EQ(faulted.ledger, "ledger: 0 outstanding");
      EXPECT_EQ(after.lines, (std::vector<std::string>{"warning: tz.orvane: Kinect has not been successfully "
                                                       "opened and initialized"}))
          << run.joined();
    } else {
      // Every frame taken was given back, and the next frame goes out whole.
      EXPECT_EQ(faulted.ledger, before.ledger);
      EXPECT_EQ(after.ledger, before.ledger);
      EXPECT_TRUE(errors(after).empty()) << run.joined();
      EXPECT_EQ(matrices(after), 4u) << run.joined();
    }
  }
}

// A frame buffer shorter than its frame (the sensor's frame size changed
// after open) is a failed frame access: "data unavailable", every frame
// given back, and without `unique` the last frame's matrices go out again.
TEST(BangResults, ShortFrameBufferIsDataUnavailable) {
  struct Case {
    const char* setup;     // attributes of the box
    const char* shorter;   // the geometry while the fault lasts
    const char* restored;  // and afterwards
  };
  const Case cases[] = {
      {"", "depth 512 423 2", "depth 512 424 2"},
      {"", "depth 511 424 2", "depth 512 424 2"},
      {" @colormap 1", "color 1920 1080 1", "color 1920 1080 2"},
      {" @colormap 1", "color 1920 1079 2", "color 1920 1080 2"},
      {"", "infrared 512 423 2", "infrared 512 424 2"},
      {" @irmap 2", "longexposureinfrared 512 423 2", "longexposureinfrared 512 424 2"},
      {"", "bodyindex 512 423 1", "bodyindex 512 424 1"},
  };
  std::string script = "scene person 1 enter 0 2.5\n";
  const size_t count = sizeof cases / sizeof cases[0];
  for (size_t i = 0; i < count; ++i) {
    const std::string box = std::to_string(i + 1);
    script += std::string(kResultsBox).substr(0, std::string(kResultsBox).size() - 1) + cases[i].setup + "\n";
    script += box + " open\nwait 40\n" + box + " bang\nledger\n";
    script += std::string("sensor geometry ") + cases[i].shorter + "\nwait 40\n" + box + " bang\nledger\n";
    script += std::string("sensor geometry ") + cases[i].restored + "\nwait 40\n" + box + " bang\nledger\n";
    script += "free " + box + "\n";
  }
  tztest::HostRun run = tztest::run_tzhost(script);
  ASSERT_EQ(run.exit_code, 0) << run.joined();
  EXPECT_TRUE(run.starting_with("ledger: problem").empty()) << run.joined();
  const std::vector<Segment> seg = segments(run);
  ASSERT_EQ(seg.size(), 3 * count) << run.joined();
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(cases[i].shorter);
    const std::string box = std::to_string(i + 1);
    const Segment& before = seg[3 * i];
    const Segment& faulted = seg[3 * i + 1];
    const Segment& after = seg[3 * i + 2];
    ASSERT_TRUE(errors(before).empty()) << run.joined();
    EXPECT_EQ(faulted.lines.at(0), "error: tz.orvane: data unavailable") << run.joined();
    EXPECT_EQ(errors(faulted).size(), 1u) << run.joined();
    EXPECT_FALSE(closed(faulted, box));
    EXPECT_EQ(matrices(faulted), matrices(before)) << run.joined();
    EXPECT_EQ(faulted.ledger, before.ledger);
    EXPECT_TRUE(errors(after).empty()) << run.joined();
    EXPECT_EQ(matrices(after), matrices(before));
    EXPECT_EQ(after.ledger, before.ledger);
  }
}

// A body whose joints cannot be read for one frame keeps the joints it had:
// the skeleton messages of that slot repeat the previous frame's, not
// zeros, and the next frame moves on. The failing slot is not the last one
// read (slot 0), so the step itself succeeds.
TEST(BangResults, FailedJointReadKeepsThePreviousJoints) {
  const std::string script =
      "scene noise 0\nscene person 1 slot 2\nscene person 1 enter 0 2.5\nnew tz.orvane @skeleton 1\n"
      "1 open\nwait 40\nscene person 1 path 1000 0.5 2.0\n1 bang\nwait 34\n1 bang\nledger\n"
      "fault IBody::GetJoints 0x80004005 1 slot 2\nwait 34\n1 bang\nledger\nwait 34\n1 bang\nledger\n";
  tztest::HostRun run = tztest::run_tzhost(script);
  ASSERT_EQ(run.exit_code, 0) << run.joined();
  const std::vector<Segment> seg = segments(run);
  ASSERT_EQ(seg.size(), 3u) << run.joined();
  auto slot_lines = [](const Segment& s) {
    std::vector<std::string> lines;
    for (const std::string& line : s.lines)
      if (line.rfind("#1 out4: /skel/3/", 0) == 0 || line.rfind("#1 out4: /user/3 ", 0) == 0) lines.push_back(line);
    return lines;
  };
  // The last bang of the first segment is the frame before the fault.
  std::vector<std::string> previous = slot_lines(seg[0]);
  ASSERT_EQ(previous.size() % 2, 0u) << run.joined();
  previous.erase(previous.begin(), previous.begin() + static_cast<long>(previous.size() / 2));
  ASSERT_GT(previous.size(), 20u) << run.joined();
  EXPECT_TRUE(errors(seg[1]).empty()) << run.joined();
  EXPECT_EQ(slot_lines(seg[1]), previous) << run.joined();
  const std::vector<std::string> next = slot_lines(seg[2]);
  EXPECT_EQ(next.size(), previous.size()) << run.joined();
  EXPECT_NE(next, previous) << run.joined();
}

}  // namespace
