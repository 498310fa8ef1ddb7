// The reference a patch author reads (docs/reference.md) against the object:
// its attribute table is what `attributes` prints for a new box, and every
// attribute and message of the box is named in it.
#include <gtest/gtest.h>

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

}  // namespace
