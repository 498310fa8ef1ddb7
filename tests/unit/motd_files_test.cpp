// The per-user file helpers of the announcement cache, on a simulated
// machine.
#include <cpprest/json.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "motd/user_files.h"
#include "tz_windows.h"
#include "tzhost_run.h"
#include "tzsim/machine.h"
#include "tzsim/network.h"
#include "tzsim/user_files.h"

namespace {

// user_data_path gives UTF-16, so paths built in UTF-8 are converted before comparing.
std::u16string utf16_of(const std::string& utf8) { return utility::conversions::utf8_to_utf16(utf8); }

// Raw bytes of a file, bypassing read_json_file, to see exactly what was written.
std::string read_user_file_bytes(const std::string& unix_path) {
  std::ifstream in(unix_path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Writes the bytes as given, so invalid UTF-8 can be planted where read_json_file will find it.
void write_user_file_bytes(const std::string& unix_path, const std::string& bytes) {
  std::ofstream out(unix_path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// stat also succeeds for folders, so this checks as well that no folder was made.
bool user_file_exists(const std::string& unix_path) {
  struct stat st;
  return stat(unix_path.c_str(), &st) == 0;
}

// One line ending in a blank and a UTC time stamp, "YYYY-MM-DDTHH:MM:SSZ".
bool ends_with_utc_stamp(const std::string& what) {
  // Twenty-one characters: the blank followed by the 20-character stamp, where 'd' stands for any
  // digit.
  const std::string form = " dddd-dd-ddTdd:dd:ddZ";
  // The length check keeps the substr start from wrapping below zero; any CR or LF means more than
  // one line.
  if (what.size() < form.size() || what.find_first_of("\r\n") != std::string::npos) return false;
  const std::string end = what.substr(what.size() - form.size());
  for (size_t i = 0; i < form.size(); ++i) {
    const bool digit = end[i] >= '0' && end[i] <= '9';
    // Positions marked 'd' need a digit, and every other position needs that exact character.
    if (form[i] == 'd' ? !digit : end[i] != form[i]) return false;
  }
  return true;
}

class UserFiles : public ::testing::Test {
 protected:
  // A fresh machine in a temporary folder for each test, so files from one test never show up in
  // another.
  void SetUp() override {
    ASSERT_TRUE(tzsim::machine_open(dir_.path()));
    tzsim::reset_user_settings();
  }
  void TearDown() override { tzsim::reset_user_settings(); }

  std::string folder() const { return tzsim::local_app_data_folder() + "\\Velmarin\\tz.orvane"; }
  std::string unix_of(const std::string& windows_path) const { return tzsim::to_unix_path(windows_path); }

  tztest::TempDir dir_;
};

// Building the path creates no folder, and without local application data the path is empty.
TEST_F(UserFiles, PathIsInLocalAppDataAndCreatesNothing) {
  std::u16string path = user_data_path(u"motd.txt");
  EXPECT_EQ(path, utf16_of(tzsim::local_app_data_folder() + "\\Velmarin\\tz.orvane\\motd.txt"));
  EXPECT_FALSE(user_file_exists(unix_of(tzsim::local_app_data_folder() + "\\Velmarin")));

  tzsim::set_local_app_data_available(false);
  EXPECT_EQ(user_data_path(u"motd.txt"), u"");
}

// One write creates both nested folders; the text mixes characters of several UTF-8 lengths,
// including one that needs a surrogate pair in UTF-16.
TEST_F(UserFiles, FirstWriteCreatesBothFoldersAndRoundTripsNonAsciiText) {
  std::u16string path = user_data_path(u"motd.txt");
  web::json::value v = web::json::value::object();
  v["text"] = web::json::value::string("Grüße, 東京 😀");
  v["n"] = web::json::value::number(3);
  ASSERT_TRUE(write_json_file(path, v));

  // Members come out in an order other than the one they were set in, "n" before "text".
  std::string bytes = read_user_file_bytes(unix_of(folder() + "\\motd.txt"));
  EXPECT_EQ(bytes, "{\"n\":3,\"text\":\"Grüße, 東京 😀\"}");  // compact UTF-8, no byte-order mark
  // Parsing the read text gives back the same value.
  EXPECT_EQ(web::json::value::parse(read_json_file(path)), v);
}

// Each failure to open reads as empty text, with no error.
TEST_F(UserFiles, ReadMissingFileOrFolderGivesEmptyText) {
  EXPECT_EQ(read_json_file(user_data_path(u"motd.txt")), "");
  EXPECT_EQ(read_json_file(u""), "");
  EXPECT_EQ(read_json_file(utf16_of(tzsim::local_app_data_folder())), "");  // a folder does not open
}

// A leading byte-order mark is passed through, and reading stops before the first invalid
// sequence, keeping only the valid text ahead of it.
TEST_F(UserFiles, ReadKeepsByteOrderMarkAndStopsAtInvalidUtf8) {
  // Writing once creates the folder, so the raw writes below have somewhere to go.
  ASSERT_TRUE(write_json_file(user_data_path(u"a.txt"), web::json::value::object()));
  const std::string file = unix_of(folder() + "\\a.txt");
  struct Case {
    std::string bytes, text;
  } cases[] = {
      {"\xEF\xBB\xBF{}", "\xEF\xBB\xBF{}"},
      {"{\"a\":\"x\x80y\"}", "{\"a\":\"x"},
      {"ab\xC0\xAF", "ab"},                    // overlong
      {"ab\xED\xA0\x80z", "ab"},               // encoded surrogate
      {"ab\xF4\x90\x80\x80", "ab"},            // above U+10FFFF
      {"ab\xE2\x82", "ab"},                    // cut short at the end
      {"\xE2\x82\xAC ok", "\xE2\x82\xAC ok"},  // the euro sign is fine
      {"", ""},
  };
  for (const Case& c : cases) {
    write_user_file_bytes(file, c.bytes);
    EXPECT_EQ(read_json_file(user_data_path(u"a.txt")), c.text);
  }
}

// A read-only file cannot be written over: the write fails but removes the file, so the next write
// succeeds.
TEST_F(UserFiles, WriteOverReadOnlyFileDeletesItThenSucceeds) {
  std::u16string path = user_data_path(u"motd.txt");
  ASSERT_TRUE(write_json_file(path, web::json::value::number(1)));
  ASSERT_TRUE(tzsim::set_file_read_only(folder() + "\\motd.txt", true));

  EXPECT_FALSE(write_json_file(path, web::json::value::number(2)));
  EXPECT_FALSE(user_file_exists(unix_of(folder() + "\\motd.txt")));
  EXPECT_TRUE(write_json_file(path, web::json::value::number(3)));
  EXPECT_EQ(read_json_file(path), "3");
}

TEST_F(UserFiles, WriteWithoutAFolderThrowsStampedError) {
  // Neither the empty path nor a bare name has a folder part; each must throw runtime_error,
  // starting with "Unable to save " and ending in the stamp.
  const std::u16string cases[] = {u"", u"motd.txt"};
  for (const auto& path : cases) {
    try {
      write_json_file(path, web::json::value::number(1));
      ADD_FAILURE() << "no error for an empty folder part";
    } catch (const std::runtime_error& e) {
      std::string what = e.what();
      EXPECT_EQ(what.rfind("Unable to save ", 0), 0u) << what;
      EXPECT_TRUE(ends_with_utc_stamp(what)) << what;
    }
  }

  // A file where the folder should be.
  std::string velmarin = tzsim::local_app_data_folder() + "\\Velmarin";
  // A file with the inner folder's name blocks creating that folder, so the write throws.
  ASSERT_EQ(mkdir(unix_of(velmarin).c_str(), 0755), 0);
  write_user_file_bytes(unix_of(velmarin) + "/tz.orvane", "not a folder");
  EXPECT_THROW(write_json_file(user_data_path(u"motd.txt"), web::json::value::number(1)), std::runtime_error);
}

// With no file, force_delete_file reports false; with the file read-only, a plain DeleteFileW is
// denied, while force_delete_file clears the flag and deletes it.
TEST_F(UserFiles, ForceDeleteClearsReadOnlyAndReportsMissingFiles) {
  std::u16string path = user_data_path(u"motd.txt");
  EXPECT_FALSE(force_delete_file(path));
  ASSERT_TRUE(write_json_file(path, web::json::value::number(1)));
  ASSERT_TRUE(tzsim::set_file_read_only(folder() + "\\motd.txt", true));
  EXPECT_FALSE(DeleteFileW(path.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(force_delete_file(path));
  EXPECT_FALSE(user_file_exists(unix_of(folder() + "\\motd.txt")));
}

TEST(TimestampedError, EndsWithBlankAndUtcStamp) {
  std::string what = timestamped_error("Unable to load x reason").what();
  EXPECT_EQ(what.rfind("Unable to load x reason ", 0), 0u);
  // The message, one blank, then 20 characters, which is the length of the stamp.
  EXPECT_EQ(what.size(), std::string("Unable to load x reason ").size() + 20);
  EXPECT_TRUE(ends_with_utc_stamp(what)) << what;
}

}  // namespace
