// The reference a patch author reads (docs/reference.md) against the object:
// its attribute table is what `attributes` prints for a new box, every
// attribute and message of the box is named in it, and what its prose says
// the object does in the places a new user tripped over, it does.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tzhost_run.h"

namespace {

const char* const kBegin = "<!-- attributes: begin (scripts/reference.sh writes this table) -->";
const char* const kEnd = "<!-- attributes: end -->";

std::string read_reference() {
  std::ifstream in(std::string(TZ_TEST_SOURCE_DIR) + "/../docs/reference.md");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The lines between the markers (the generated table).
std::vector<std::string> table_in(const std::string& doc) {
  std::vector<std::string> rows;
  std::istringstream in(doc);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line == kEnd) break;
    if (inside) rows.push_back(line);
    if (line == kBegin) inside = true;
  }
  return rows;
}

// The 32-bit build registers the host-float attributes as float32; the
// committed table is the 64-bit build's. Only the type cell (the fourth)
// changes: a symbol menu may offer "float64" as a value.
std::string as_built(std::string row) {
#if UINTPTR_MAX <= 0xFFFFFFFFu
  size_t start = 0;
  for (int bar = 0; bar < 4 && start != std::string::npos; ++bar) start = row.find('|', start + (bar ? 1 : 0));
  const size_t end = start == std::string::npos ? start : row.find('|', start + 1);
  const size_t at = end == std::string::npos ? end : row.find("float64", start);
  if (at != std::string::npos && at < end) row.replace(at, 7, "float32");
#endif
  return row;
}

TEST(ReferenceDocs, AttributeTableIsTheObjects) {
  const tztest::HostRun run = tztest::run_tzhost("new tz.orvane\nattributes 1\n");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<std::string> printed = run.starting_with("|");
  ASSERT_GT(printed.size(), 60u) << run.joined();

  const std::vector<std::string> committed = table_in(read_reference());
  ASSERT_FALSE(committed.empty()) << "docs/reference.md has no attribute table between its markers";
  std::string diff;
  for (size_t i = 0; i < printed.size() || i < committed.size(); ++i) {
    const std::string want = i < printed.size() ? printed[i] : "(no row)";
    const std::string have = i < committed.size() ? as_built(committed[i]) : "(no row)";
    if (want != have) diff += "\n  object: " + want + "\n  docs:   " + have;
  }
  EXPECT_TRUE(diff.empty()) << "docs/reference.md disagrees with the object; run scripts/reference.sh" << diff;
}

// Outside the generated table, the reference says what each attribute does
// and what each message answers: every name must appear there in backquotes.
TEST(ReferenceDocs, NamesEveryAttributeAndMessage) {
  const tztest::HostRun run = tztest::run_tzhost("new tz.orvane gldepth\nattributes 1\nmessages 1\n");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string doc = read_reference();
  std::string prose = doc;
  const size_t begin = doc.find(kBegin), end = doc.find(kEnd);
  ASSERT_NE(begin, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  prose.erase(begin, end - begin);

  std::vector<std::string> names;
  for (const std::string& row : run.starting_with("| `")) names.push_back(row.substr(3, row.find('`', 3) - 3));
  const std::vector<std::string> messages = run.starting_with("#1 messages:");
  ASSERT_EQ(messages.size(), 1u) << run.joined();
  std::istringstream words(messages[0].substr(std::string("#1 messages:").size()));
  for (std::string word; words >> word;) names.push_back(word);
  ASSERT_GT(names.size(), 70u) << run.joined();

  for (const std::string& name : names)
    EXPECT_NE(prose.find("`" + name + "`"), std::string::npos) << "docs/reference.md does not describe `" << name << "`";
}

// The reference's text with every run of blanks and line breaks made one
// space, so that a quoted sentence is found wherever its lines break.
std::string reference_flowed(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool blank = std::isspace(static_cast<unsigned char>(c)) != 0;
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  return out;
}

struct DocClaim {
  const char* name;
  const char* says;  // the reference's words (reflowed)
  const char* script;
  std::vector<std::string> lines;   // printed, in this order among the others
  const char* never;                // no printed line starts with this ("" for none)
};

TEST(ReferenceDocs, ProseSaysWhatTheObjectDoes) {
  const DocClaim claims[] = {
      {"anim: an unknown name empties it, keeps the placement, posts nothing",
       "A name that no node has then leaves `anim` empty and posts nothing; `position`, `quat` and `scale` keep what "
       "the old node gave.",
       "new animnode @name a\nnew tz.orvane\n2 anim a\n1 position 1 2 3\n1 parentpos 4 5 6\n2 getposition\n"
       "2 getparentpos\n2 anim nosuchnode\n2 getanim\n2 getposition\n2 getparentpos\n",
       {"#2 out5: position 1 2 3", "#2 out5: parentpos 4 5 6", "#2 out5: anim \"\"", "#2 out5: position 1 2 3",
        "#2 out5: parentpos 0 0 0"},
       "error:"},
      {"smoothing: another count refused silently",
       "Any other count of values is refused without a message and changes nothing",
       "new tz.orvane\n1 smoothing 0.1 0.2 0.3\n1 smoothing 0.1 0.2 0.3 0.04 0.05 0.6\n1 getsmoothing\n",
       {"#1 out5: smoothing 0.5 0.5 0.5 0.05 0.04"}, "error:"},
      {"smoothing: words read as 0",
       "`smoothing 0.1 x 0.3 0.04 0.05` gives 0.1 0 0.3 0.04 0.05",
       "new tz.orvane\n1 smoothing 0.1 x 0.3 0.04 0.05\n1 getsmoothing\n",
       {"#1 out5: smoothing 0.1 0 0.3 0.04 0.05"}, "error:"},
      {"facesuausmooth: the same rules",
       "(another count refused silently, words read as 0)",
       "new tz.orvane\n1 facesuausmooth 0.1 0.2\n1 getfacesuausmooth\n1 facesuausmooth 0.1 x 0.3 0.04 0.05\n"
       "1 getfacesuausmooth\n",
       {"#1 out5: facesuausmooth 0 0 0 0 0", "#1 out5: facesuausmooth 0.1 0 0.3 0.04 0.05"}, "error:"},
      {"floor and accel need a body output",
       "With none chosen, each `bang` sets `floor` to 0 0 0 0 0 0, `accel` to 0 0 0 0 and `elevation` to 0",
       "scene sensor 1 -10\nscene person 1 enter 0 2.5\nnew tz.orvane @depthmap 1 @flooronbang 1 @imageuntwist 1 "
       "@gravrot 1\n1 open\nwait 40\n1 bang\n1 getfloor\n1 getaccel\n1 getelevation\n",
       {"#1 out4: /floor 0 0 0 0 0 0", "#1 out4: /imageuntwist 0", "#1 out4: /gravrot 0 0 0 1",
        "#1 out5: floor 0 0 0 0 0 0", "#1 out5: accel 0 0 0 0", "#1 out5: elevation 0"},
       ""},
      {"orientation matrices go column by column",
       "A body turned 30 degrees about y sends `0.866025 0 -0.5 0 0 1 0 0 0.5 0 0.866025 0 0 0 0 1` for its waist.",
       "scene person 1 enter 0 2.5 30\nnew tz.orvane @skeleton 2 @orientformat 3\n1 open\nwait 40\n1 bang\n",
       {"#1 out4: /skel/1/waist 0 0.15 2.5 1 0.866025 0 -0.5 0 0 1 0 0 0.5 0 0.866025 0 0 0 0 1"}, ""},
      {"no face nearer than about 1.8 m, and nothing sent for it",
       "faces are found from about 1.8 m",
       "new tz.orvane @faces 1 @faceprop 1\n1 open\nscene person 1 enter 0 1.7\nwait 400\n1 bang\n",
       {"#1 out5: open 1"}, "#1 out4: /face/"},
      {"a face from 1.8 m; a Maybe property is 1 0.5",
       "`/face/1/mouthopen 1 0.5` is a Maybe",
       "new tz.orvane @faces 1 @faceprop 1\n1 open\nscene person 1 enter 0 1.9\nscene person 1 mouth 0.3\n"
       "wait 400\n1 bang\n",
       {"#1 out4: /face/1/bounds", "#1 out4: /face/1/mouthopen 1 0.5"}, ""},
      {"colorfocal is what the reported view implies",
       "1064.36 for the reported 84.1 x 53.8 degrees",
       "new tz.orvane @colormap 1\n1 open\n1 getcolorfov\n1 getcolorfocal\n",
       {"#1 out5: colorfov 84.1 53.8", "#1 out5: colorfocal 1064.36"}, ""},
  };
  const std::string doc = reference_flowed(read_reference());
  for (const DocClaim& claim : claims) {
    SCOPED_TRACE(claim.name);
    EXPECT_NE(doc.find(claim.says), std::string::npos) << "docs/reference.md no longer says: " << claim.says;
    const tztest::HostRun run = tztest::run_tzhost(claim.script);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    size_t at = 0;
    for (const std::string& want : claim.lines) {
      while (at < run.lines.size() && run.lines[at].compare(0, want.size(), want) != 0) ++at;
      EXPECT_LT(at, run.lines.size()) << "missing (in order): " << want << "\n" << run.joined();
      if (at < run.lines.size()) ++at;
    }
    if (*claim.never) {
      EXPECT_TRUE(run.starting_with(claim.never).empty()) << run.joined();
    }
  }
}

// The messages that take depth pixels read a negative x as its absolute
// value (column 300 for -300), not as a point left of the picture.
TEST(ReferenceDocs, NegativePixelXIsItsAbsoluteValue) {
  EXPECT_NE(reference_flowed(read_reference()).find("`pixeltoskel -300 100 2.5` answers as `pixeltoskel 300 100 2.5` does"),
            std::string::npos);
  const tztest::HostRun run = tztest::run_tzhost(
      "scene person 1 enter 0 2.5\nnew tz.orvane @skeleton 1\n1 open\nwait 40\n1 bang\n"
      "1 pixeltoskel -300 100 2.5 300 100 2.5\n1 depthtoskel -300 100 2.5 300 100 2.5\n"
      "1 depthtocolor -300 100 2.5 300 100 2.5\n");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  for (const char* message : {"pixeltoskel", "depthtoskel", "depthtocolor"}) {
    const std::vector<std::string> replies = run.starting_with(std::string("#1 out5: ") + message + " ");
    ASSERT_EQ(replies.size(), 1u) << message << "\n" << run.joined();
    std::istringstream words(replies[0].substr(std::string("#1 out5: ").size() + std::string(message).size()));
    std::vector<std::string> values;
    for (std::string w; words >> w;) values.push_back(w);
    const size_t half = values.size() / 2;
    ASSERT_TRUE(half == 2 || half == 3) << replies[0];
    EXPECT_EQ(std::vector<std::string>(values.begin(), values.begin() + half),
              std::vector<std::string>(values.begin() + half, values.end()))
        << replies[0];
    EXPECT_NE(values[0], "0") << "column 300 maps: " << replies[0];
  }
}

}  // namespace
