// The machine's per-user folder, file attributes, locale name and network
// connection checks.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

#include "machine_fixture.h"
#include "tzsim/network.h"
#include "tzsim/user_files.h"

namespace {

using tzplatform::N;
using tzplatform::W;

// Each test is bracketed by reset_user_settings, so settings changed in one test do not carry into
// the next.
class UserFilesNetwork : public tzplatform::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    tzsim::reset_user_settings();
  }
  void TearDown() override { tzsim::reset_user_settings(); }

  // A file in the user's folder, by Windows path.
  std::string make_file(const std::string& name) {
    // The path is built with Windows separators. to_unix_path maps it to the host file, so
    // std::ofstream can write the 4 bytes "data", the size a later test checks.
    std::string path = tzsim::local_app_data_folder() + "\\" + name;
    std::ofstream(tzsim::to_unix_path(path)) << "data";
    return path;
  }
};

// A loopback socket that listens (and never accepts) while it lives.
class PortListener {
 public:
  // sin_port is left 0, so bind takes any free loopback port, and getsockname reads the chosen
  // port back. If any step fails, port_ stays 0, which the tests assert against.
  PortListener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 4) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port_ = ntohs(a.sin_port);
  }
  ~PortListener() { close(); }
  // fd_ is set to -1 after closing, so the destructor running after an explicit close does
  // nothing.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST_F(UserFilesNetwork, LocalAppDataFolder) {
  PWSTR path = nullptr;
  ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path), S_OK);
  EXPECT_EQ(N(path), tzsim::local_app_data_folder());
  CoTaskMemFree(path);

  // Flipping one bit of Data1 gives an id that is not the known folder. The failing call must also
  // reset path from the non-null 1 back to null.
  GUID other = FOLDERID_LocalAppData;
  other.Data1 ^= 1;
  path = reinterpret_cast<PWSTR>(1);
  EXPECT_TRUE(FAILED(SHGetKnownFolderPath(other, 0, nullptr, &path)));
  EXPECT_EQ(path, nullptr);

  // Once the folder is marked unavailable, even the right id fails and yields null.
  tzsim::set_local_app_data_available(false);
  EXPECT_TRUE(FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path)));
  EXPECT_EQ(path, nullptr);
}

TEST_F(UserFilesNetwork, ReadOnlyAttributeIsHonouredForEveryUser) {
  std::u16string file = W(make_file("ro.txt"));
  // A newly written plain file reports only the archive attribute.
  EXPECT_EQ(GetFileAttributesW(file.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));

  ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesW(file.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY));
  // Read-only blocks deleting (ERROR_ACCESS_DENIED) and opening for writing, while opening for
  // reading still works.
  EXPECT_FALSE(DeleteFileW(file.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(_wfopen(file.c_str(), u"wb"), nullptr);
  FILE* f = _wfopen(file.c_str(), u"rb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);

  // Clearing the attributes makes the file deletable again. A missing file then gives
  // ERROR_FILE_NOT_FOUND, while a missing parent folder gives ERROR_PATH_NOT_FOUND.
  ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(DeleteFileW(file.c_str()));
  EXPECT_EQ(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(DeleteFileW(file.c_str()));

  std::u16string deep = W(tzsim::local_app_data_folder() + "\\missing\\x.txt");
  EXPECT_EQ(GetFileAttributesW(deep.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  std::u16string folder = W(tzsim::local_app_data_folder());
  // A folder can neither be deleted with DeleteFileW nor opened as a file.
  EXPECT_FALSE(DeleteFileW(folder.c_str()));
  EXPECT_EQ(_wfopen(folder.c_str(), u"rb"), nullptr);
}

TEST_F(UserFilesNetwork, LastWriteTimeIn100NanosecondsSince1601) {
  std::string file = make_file("t.txt");
  // The time is set in Unix seconds.
  ASSERT_TRUE(tzsim::set_file_last_write_time(file, 1700000000));
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ASSERT_TRUE(GetFileAttributesExW(W(file).c_str(), GetFileExInfoStandard, &data));
  uint64_t ticks =
      (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
  // FILETIME ticks are (Unix seconds + 11644473600 seconds between the two epochs) × 10^7 ticks a
  // second. Here that is 13344473600 × 10^7.
  EXPECT_EQ(ticks, (1700000000ULL + 11644473600ULL) * 10000000ULL);
  EXPECT_EQ(data.nFileSizeLow, 4u);
  // Appending x names a file that does not exist, so the call fails.
  EXPECT_FALSE(GetFileAttributesExW(W(file + "x").c_str(), GetFileExInfoStandard, &data));
}

// Memory file systems keep any 64-bit time; one beyond a FILETIME's range
// reads as the last time it holds.
TEST_F(UserFilesNetwork, LastWriteTimeBeyondFiletimeRange) {
  char far_file[] = "/dev/shm/tztest-far-XXXXXX";
  int fd = mkstemp(far_file);
  if (fd < 0) GTEST_SKIP() << "no /dev/shm";
  ::close(fd);
  // 2^50 seconds times 10^7 ticks is about 1.1 × 10^22, far beyond a signed 64-bit tick count.
  const int64_t far = int64_t(1) << 50;
  struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(far), 0}};
  struct stat st;
  // kept requires that time_t can hold the value and that the file system stored it as given.
  // Otherwise the test is skipped.
  bool kept = static_cast<time_t>(far) == far && utimensat(AT_FDCWD, far_file, times, 0) == 0 &&
              stat(far_file, &st) == 0 && st.st_mtim.tv_sec == static_cast<time_t>(far);
  std::string link = tzsim::to_unix_path(tzsim::local_app_data_folder() + "\\far.txt");
  bool linked = kept && symlink(far_file, link.c_str()) == 0;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  bool read = linked && GetFileAttributesExW(W(tzsim::local_app_data_folder() + "\\far.txt").c_str(),
                                             GetFileExInfoStandard, &data);
  // The temporary file is removed before any skip or assertion, so it is never left in /dev/shm.
  unlink(far_file);
  if (!kept) GTEST_SKIP() << "this file system does not keep such a time";
  ASSERT_TRUE(read);
  // The time is clamped to the largest signed 64-bit tick count: high word 0x7FFFFFFF, low word
  // all ones.
  EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, 0x7FFFFFFFu);
  EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, 0xFFFFFFFFu);
}

// Anything that is neither a folder nor a plain file shows as a device, and
// opening it never waits.
TEST_F(UserFilesNetwork, PipesAndDevicesShowAsDevicesAndOpenWithoutWaiting) {
  const std::string pipe = tzsim::local_app_data_folder() + "\\pipe";
  ASSERT_EQ(mkfifo(tzsim::to_unix_path(pipe).c_str(), 0644), 0);
  const std::string zero = tzsim::local_app_data_folder() + "\\zero";
  ASSERT_EQ(symlink("/dev/zero", tzsim::to_unix_path(zero).c_str()), 0);
  const std::string plain = make_file("plain.txt");
  EXPECT_EQ(GetFileAttributesW(W(plain).c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
  // A FIFO and a symlink to /dev/zero each report the device attribute alone.
  for (const std::string& path : {pipe, zero}) {
    SCOPED_TRACE(path);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(W(path).c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_DEVICE));
  }
  // A pipe without a writer opens and reads nothing; without a reader it
  // does not open for writing.
  FILE* reading = _wfopen(W(pipe).c_str(), u"rb");
  ASSERT_NE(reading, nullptr);
  char c;
  EXPECT_EQ(std::fread(&c, 1, 1, reading), 0u);
  std::fclose(reading);
  // Opening for writing with no reader returns null rather than blocking.
  EXPECT_EQ(_wfopen(W(pipe).c_str(), u"wb"), nullptr);
  // DeleteFileW removes a pipe just as it removes a file.
  EXPECT_TRUE(DeleteFileW(W(pipe).c_str()));
}

TEST_F(UserFilesNetwork, SystemTimeFollowsTheMachineClock) {
  auto unix_seconds = [] {
    FILETIME t{};
    GetSystemTimeAsFileTime(&t);
    uint64_t ticks = (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    // This reverses the FILETIME formula: divide the ticks by 10^7, then subtract the epoch
    // offset.
    return static_cast<int64_t>(ticks / 10000000u) - 11644473600LL;
  };
  const int64_t real = static_cast<int64_t>(time(nullptr));
  // The machine clock is real time plus the milliseconds slept so far. Two seconds of slack cover
  // rounding and the gap between the two readings.
  EXPECT_LE(std::llabs(unix_seconds() - real - static_cast<int64_t>(tzsim::slept_milliseconds() / 1000)), 2);
  tzsim::set_system_time(1700000000);
  EXPECT_EQ(unix_seconds(), 1700000000);
  // Sleep adds 2.5 s to the fixed clock, and whole seconds show only +2.
  Sleep(2500);  // moves the clock on at once
  EXPECT_EQ(unix_seconds(), 1700000002);
  tzsim::clear_system_time();
  // After clearing, the clock follows real time again, which the check expects to be later than
  // the fixed value.
  EXPECT_GT(unix_seconds(), 1700000002);
}

TEST_F(UserFilesNetwork, CreateDirectoryOneLevelAtATime) {
  std::u16string a = W(tzsim::local_app_data_folder() + "\\A");
  std::u16string ab = W(tzsim::local_app_data_folder() + "\\A\\B");
  std::u16string xy = W(tzsim::local_app_data_folder() + "\\X\\Y");
  EXPECT_TRUE(CreateDirectoryW(a.c_str(), nullptr));
  // Creating the same folder twice fails with ERROR_ALREADY_EXISTS. X\Y fails with
  // ERROR_PATH_NOT_FOUND because X is never created, so no parents are made.
  EXPECT_FALSE(CreateDirectoryW(a.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_TRUE(CreateDirectoryW(ab.c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryW(xy.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // A folder reports only the directory attribute.
  EXPECT_EQ(GetFileAttributesW(ab.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
}

TEST_F(UserFilesNetwork, UserDefaultLocaleName) {
  WCHAR name[LOCALE_NAME_MAX_LENGTH];
  // The count includes the terminating null: "en-US" is 5 characters plus 1 = 6. A 5-character
  // buffer leaves no room for the null, so that call returns 0 with ERROR_INSUFFICIENT_BUFFER.
  EXPECT_EQ(GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH), 6);
  EXPECT_EQ(N(name), "en-US");
  EXPECT_EQ(GetUserDefaultLocaleName(name, 5), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  tzsim::set_user_locale("de-CH");
  EXPECT_EQ(GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH), 6);
  EXPECT_EQ(N(name), "de-CH");
  tzsim::set_user_locale("");
  // With an empty locale set, the call fails and returns 0.
  EXPECT_EQ(GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH), 0);
}

TEST_F(UserFilesNetwork, ConnectionChecksReallyConnect) {
  PortListener listener;
  ASSERT_NE(listener.port(), 0);
  const std::string port = std::to_string(listener.port());
  DWORD flags = 0;
  // The machine starts online.
  EXPECT_TRUE(InternetGetConnectedState(&flags, 0));

  struct Case {
    std::string url;
    bool ok;
    DWORD error;
  } cases[] = {
      {"https://127.0.0.1:" + port, true, 0},
      {"https://127.0.0.1:" + port + "/v1/motd?x=1", true, 0},
      {"HTTPS://user@localhost:" + port, true, 0},
      {"ftp://127.0.0.1:" + port, false, ERROR_INTERNET_UNRECOGNIZED_SCHEME},
      {"https://127.0.0.1:99999", false, ERROR_INTERNET_INVALID_URL},
      {"127.0.0.1", false, ERROR_INTERNET_INVALID_URL},
  };
  // The last error is cleared first, so the check reads only what this call set. The scheme is
  // matched case-insensitively, a user name and path/query are accepted, port 99999 is above 65535
  // and so invalid, and a URL with no scheme is invalid.
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(InternetCheckConnectionW(W(c.url).c_str(), FLAG_ICC_FORCE_CONNECTION, 0) != FALSE, c.ok) << c.url;
    if (!c.ok) {
      EXPECT_EQ(GetLastError(), c.error) << c.url;
    }
  }

  // Offline, both checks fail even though the listener is still up.
  tzsim::set_online(false);
  EXPECT_FALSE(InternetGetConnectedState(&flags, 0));
  EXPECT_FALSE(InternetCheckConnectionW(W("https://127.0.0.1:" + port).c_str(), FLAG_ICC_FORCE_CONNECTION, 0));
  tzsim::set_online(true);

  // With the listener closed, nothing accepts on the port, so the forced check really attempts a
  // connection and fails with ERROR_INTERNET_CANNOT_CONNECT.
  listener.close();
  EXPECT_FALSE(InternetCheckConnectionW(W("https://127.0.0.1:" + port).c_str(), FLAG_ICC_FORCE_CONNECTION, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_CANNOT_CONNECT));
}

}  // namespace
