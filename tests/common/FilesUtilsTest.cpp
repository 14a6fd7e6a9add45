/*
 * Checks the Linux file and process helpers against real files made inside a TTempHome folder,
 * with paths joined by its / operator. Small local helpers wrap stat, lstat, mkdir, symlink and
 * the immutable-flag ioctl. Each test builds a tree, calls one helper and inspects the result with
 * plain system calls. The cases cover creating folders, deleting trees with links and read-only
 * entries, file sizes and dates, free space, mount points, name handling, size text, setting flags
 * and finding running programs by name. Tests that need an immutable flag or /bin/cat skip when it
 * is not there.
 */
#include "common/FilesUtils.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "common/DateTime.h"
#include "common/FormatSettings.h"
#include "tests/support/TempHome.h"

namespace norvista {
namespace {

using testing::TTempHome;

// stat follows links. Exists uses lstat instead, so a dangling link counts as present and a link
// that was left behind is still seen.
bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// An ASSERT inside a void helper only leaves the helper, so the calling test carries on after a
// failure here.
void MakeFolder(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path; }

void MakeLink(const std::string& target, const std::string& link) {
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
}

// Sets or clears the immutable flag; false when the file system has no such
// flag.
bool SetImmutable(const std::string& path, bool on) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  // A failing open or either ioctl gives false, which covers missing permission as well as a
  // missing flag. Reading the flags first keeps the other flags unchanged when only the immutable
  // bit is set or cleared.
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  close(fd);
  return ok;
}

TEST(ForceFoldersTest, CreatesEveryMissingFolderBelowAnExistingOne) {
  // Only "a" exists beforehand. The trailing slash must not change the result.
  for (const char* tail : {"a/b/c", "a/b/c/"}) {
    TTempHome home;
    MakeFolder(home / "a");
    EXPECT_TRUE(ForceFolders(home / tail)) << tail;
    EXPECT_TRUE(IsFolder(home / "a/b")) << tail;
    EXPECT_TRUE(IsFolder(home / "a/b/c")) << tail;
    // Existing folders are fine on a second call.
    EXPECT_TRUE(ForceFolders(home / tail)) << tail;
  }
}

TEST(ForceFoldersTest, FailsOnEmptyRootAndFilesInTheWay) {
  EXPECT_FALSE(ForceFolders(""));
  EXPECT_FALSE(ForceFolders("/"));

  TTempHome home;
  home.WriteFile("a/file", "x");
  // A file at the path, or anywhere along it, makes the call fail, and nothing is created below
  // the file.
  EXPECT_FALSE(ForceFolders(home / "a/file"));
  EXPECT_FALSE(ForceFolders(home / "a/file/b"));
  EXPECT_FALSE(Exists(home / "a/file/b"));
}

TEST(DeleteTreeTest, DeletesNestedFoldersWithReadOnlyEntries) {
  TTempHome home;
  home.WriteFile("root/plain.dat", "1");
  home.WriteFile("root/sub/deeper/readonly.dat", "2");
  home.WriteFile("root/sub/readonly-folder/inner.dat", "3");
  ASSERT_EQ(chmod((home / "root/sub/deeper/readonly.dat").c_str(), 0444), 0);
  // A 0555 folder has no write bit, so its entries cannot be unlinked while it keeps that mode.
  ASSERT_EQ(chmod((home / "root/sub/readonly-folder").c_str(), 0555), 0);

  EXPECT_TRUE(DeleteTree(home / "root/"));
  EXPECT_FALSE(Exists(home / "root"));
}

TEST(DeleteTreeTest, RemovesLinksWithoutFollowingThem) {
  TTempHome home;
  home.WriteFile("outside/keep.dat", "keep");
  home.WriteFile("outside/deep/keep.dat", "keep");
  const std::string keptFile = home / "outside/keep.dat";
  ASSERT_EQ(chmod(keptFile.c_str(), 0444), 0);
  home.WriteFile("root/file.dat", "x");
  // One link points to a folder, one to a read-only file and one to nothing. Deleting them must
  // leave the targets as they were.
  MakeLink(home / "outside", home / "root/folder-link");
  MakeLink(keptFile, home / "root/file-link");
  MakeLink(home / "nowhere", home / "root/dangling-link");

  EXPECT_TRUE(DeleteTree(home / "root"));
  EXPECT_FALSE(Exists(home / "root"));
  EXPECT_EQ(home.ReadFile("outside/keep.dat"), "keep");
  EXPECT_EQ(home.ReadFile("outside/deep/keep.dat"), "keep");
  struct stat st {};
  ASSERT_EQ(stat(keptFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u) << "the target of a link must keep its mode";
}

TEST(DeleteTreeTest, AFolderGivenAsALinkGoesAsALink) {
  for (const char* suffix : {"", "/"}) {
    TTempHome home;
    home.WriteFile("outside/keep.dat", "keep");
    MakeLink(home / "outside", home / "link");

    // A trailing slash normally makes the system resolve the link to its folder. The link itself
    // must still be removed and the target's contents kept.
    EXPECT_TRUE(DeleteTree(home / "link" + suffix)) << suffix;
    EXPECT_FALSE(Exists(home / "link")) << suffix;
    EXPECT_EQ(home.ReadFile("outside/keep.dat"), "keep") << suffix;
  }
}

TEST(DeleteTreeTest, MissingOrEmptyPathIsDoneAlready) {
  TTempHome home;
  EXPECT_TRUE(DeleteTree(""));
  EXPECT_TRUE(DeleteTree(home / "missing"));
  EXPECT_TRUE(DeleteTree(home / "missing/below/"));
  // Empty and missing paths count as success and leave the home folder in place.
  EXPECT_TRUE(IsFolder(home.Path()));
}

TEST(DeleteTreeTest, AnEntryThatCannotGoKeepsTheFolder) {
  TTempHome home;
  home.WriteFile("root/stuck.dat", "stuck");
  home.WriteFile("root/sub/other.dat", "x");
  const std::string stuck = home / "root/stuck.dat";
  if (!SetImmutable(stuck, true)) GTEST_SKIP() << "the file system has no immutable flag";

  const bool deleted = DeleteTree(home / "root");
  // The flag is cleared before any check, so a failing check cannot leave a file that TTempHome is
  // unable to remove.
  const bool cleared = SetImmutable(stuck, false);
  ASSERT_TRUE(cleared);
  EXPECT_FALSE(deleted);
  EXPECT_TRUE(IsFolder(home / "root"));
  EXPECT_EQ(home.ReadFile("root/stuck.dat"), "stuck");
}

TEST(FileSize64Test, SizesOfFilesAndNothingElse) {
  TTempHome home;
  home.WriteFile("small.dat", std::string(12345, 'x'));
  EXPECT_EQ(FileSize64(home / "small.dat"), 12345u);
  home.WriteFile("empty.dat", "");
  EXPECT_EQ(FileSize64(home / "empty.dat"), 0u);
  EXPECT_EQ(FileSize64(home / "missing.dat"), 0u);
  // A missing file and a folder both give 0.
  EXPECT_EQ(FileSize64(home.Path()), 0u);

  // Sizes beyond 4 GiB (a sparse file takes no room).
  const std::string big = home / "big.dat";
  const int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  // 5 GiB + 7 is 5,368,709,127 bytes, well past any 32-bit count.
  constexpr std::uint64_t kBig = (5ull << 30) + 7;
  const bool sized = ftruncate(fd, static_cast<off_t>(kBig)) == 0;
  close(fd);
  ASSERT_TRUE(sized);
  EXPECT_EQ(FileSize64(big), kBig);
}

TEST(FileCreationDateTest, NewFileIsDatedNowOnTheTwoSecondGrid) {
  TTempHome home;
  const TDateTime before = LocalDateTimeFromUnix(std::time(nullptr));
  home.WriteFile("new.dat", "x");
  const TDateTime after = LocalDateTimeFromUnix(std::time(nullptr));

  const TDateTime created = FileCreationDate(home / "new.dat");
  const std::int64_t ms = DateTimeToMSecs(created);
  // Whole multiples of 2000 ms. The before and after readings bracket the creation time.
  EXPECT_EQ(ms % 2000, 0) << "not on the 2-second grid";
  // Rounding down may take up to two seconds off.
  EXPECT_GE(ms, DateTimeToMSecs(before) - 2000);
  EXPECT_LE(ms, DateTimeToMSecs(after));
}

TEST(FileCreationDateTest, ReadOnlyAndMissingFilesGiveZero) {
  TTempHome home;
  home.WriteFile("ro.dat", "x");
  ASSERT_EQ(chmod((home / "ro.dat").c_str(), 0444), 0);
  EXPECT_EQ(FileCreationDate(home / "ro.dat"), 0.0);
  // Any write bit makes it writable again.
  ASSERT_EQ(chmod((home / "ro.dat").c_str(), 0464), 0);
  EXPECT_NE(FileCreationDate(home / "ro.dat"), 0.0);
  EXPECT_EQ(FileCreationDate(home / "missing.dat"), 0.0);
}

TEST(DiskFreeSpaceTest, MeasuresExistingAndNotYetExistingPaths) {
  TTempHome home;
  EXPECT_GT(DiskFreeSpace(home.Path()), 0u);
  // A path whose folders do not exist yet still gives a positive figure. The empty path gives 0.
  EXPECT_GT(DiskFreeSpace(home / "not/made/yet/"), 0u);
  EXPECT_EQ(DiskFreeSpace(""), 0u);
}

TEST(DrivePartTest, GivesTheMountPointOfTheVolume) {
  // procfs is mounted at /proc, so any path below it reports that mount.
  EXPECT_EQ(DrivePart("/proc/self/status"), "/proc");
  EXPECT_EQ(DrivePart("/"), "/");
  EXPECT_EQ(DrivePart(""), "");

  TTempHome home;
  char resolved[PATH_MAX];
  // realpath resolves links in the home path. rfind(mount, 0) == 0 checks that the resolved path
  // starts with the mount point.
  ASSERT_NE(realpath(home.Path().c_str(), resolved), nullptr);
  const std::string mount = DrivePart(home.Path());
  ASSERT_FALSE(mount.empty());
  EXPECT_EQ(std::string(resolved).rfind(mount, 0), 0u) << mount << " does not hold " << resolved;
  EXPECT_EQ(DrivePart(home / "not/made/yet"), mount);
}

TEST(NameWithoutExtTest, DropsFolderAndLastExtension) {
  const struct {
    const char* path;
    const char* name;
  } kCases[] = {
      {"/home/rec/storage/Cam 1/2024-05-06/12-30-15.dat", "12-30-15"},
      {"12-30-15.idx", "12-30-15"},
      {"/a/noext", "noext"},
      {"/a.b/noext", "noext"},
      {"archive.tar.gz", "archive.tar"},
      {"/a/", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(NameWithoutExt(c.path), c.name) << c.path;
}

TEST(SafeFileNameTest, ReplacesTheTenCharacters) {
  EXPECT_EQ(SafeFileName("cam 1.2/3"), "cam 1_2_3");
  // Each of the ten characters becomes '_', while Cyrillic and other characters pass unchanged.
  EXPECT_EQ(SafeFileName("\"\\/:*?<>|."), "__________");
  EXPECT_EQ(SafeFileName("Камера №1 (вход)"), "Камера №1 (вход)");
}

TEST(SizeTextTest, PicksTheUnitByThreshold) {
  const TFormatSettings fs = TFormatSettings::Regional();
  const struct {
    std::int64_t bytes;
    const char* text;
  } kCases[] = {
      {0, "0 Байт"},
      {-5, "-5 Байт"},
      {-2000000, "-2000000 Байт"},
      {512, "512 Байт"},
      {513, "0,5 Кбайт"},
      {1000, "0,98 Кбайт"},
      {1536, "1,5 Кбайт"},
      {524288, "512 Кбайт"},
      {524289, "0,5 МБайт"},
      {1048576, "1 МБайт"},
      {536870912, "512 МБайт"},
      {536870913, "0,5 ГБайт"},
      {549755813888, "512 ГБайт"},
      {549755813889, "0,5 ТБайт"},
      {3298534883328, "3 ТБайт"},
  };
  for (const auto& c : kCases) EXPECT_EQ(SizeText(c.bytes, fs), c.text) << c.bytes;
}

TEST(SizeTextTest, UsesTheDecimalSeparatorOfTheSettings) {
  EXPECT_EQ(SizeText(1536, TFormatSettings::Fixed()), "1.5 Кбайт");
}

TEST(SettingsBoolTest, OnlyExactlyOneIsOn) {
  // Only 1 reads as on, so 2 and -1 are off.
  EXPECT_TRUE(SettingToBool(1));
  for (int value : {0, 2, -1}) EXPECT_FALSE(SettingToBool(value)) << value;
  EXPECT_TRUE(SettingToBool(BoolToSetting(true)));
  EXPECT_FALSE(SettingToBool(BoolToSetting(false)));
}

TEST(IsProcessRunningTest, FindsThisProgramByNameInAnyCase) {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  const std::string path(self, static_cast<std::size_t>(length));
  // The test's own executable name is taken from /proc/self/exe. Matching ignores case and any
  // folder part of the argument.
  const std::string name = path.substr(path.rfind('/') + 1);
  std::string upper = name;
  std::string lower = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  EXPECT_TRUE(IsProcessRunning(name));
  EXPECT_TRUE(IsProcessRunning(upper));
  EXPECT_TRUE(IsProcessRunning(lower));
  EXPECT_TRUE(IsProcessRunning("/some/other/folder/" + name));
  EXPECT_FALSE(IsProcessRunning(name + "-not-running"));
  EXPECT_FALSE(IsProcessRunning("norvista-no-such-program-4711"));
  EXPECT_FALSE(IsProcessRunning(""));
}

TEST(IsProcessRunningTest, FindsAProgramWhoseFileIsGone) {
  TTempHome home;
  const std::string program = testing::ReadWholeFile("/bin/cat");
  if (program.empty()) GTEST_SKIP() << "no /bin/cat to run";
  // A copy of /bin/cat runs under a mixed-case name and is deleted once exec has happened. The
  // lower-case lookup must still find it.
  home.WriteFile("NorvistaProbe", program);
  const std::string copy = home / "NorvistaProbe";
  ASSERT_EQ(chmod(copy.c_str(), 0755), 0);

  // The copy reads its input until the test closes it; the second pipe closes
  // when the exec has happened.
  int input[2];
  int started[2];
  ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(started, O_CLOEXEC), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // dup2 does not carry O_CLOEXEC over, so stdin stays open across exec while the original pipe
    // ends close.
    dup2(input[0], STDIN_FILENO);
    execl(copy.c_str(), copy.c_str(), static_cast<char*>(nullptr));
    const char failed = 1;
    (void)!write(started[1], &failed, 1);
    _exit(127);
  }
  // The parent closes its own copies of these ends; otherwise read would never see end of file and
  // cat would never see the input end.
  close(input[0]);
  close(started[1]);
  char failed = 0;
  // Both ends of started close on a successful exec, so read returns 0. A failed exec writes one
  // byte first.
  const bool execFailed = read(started[0], &failed, 1) == 1;
  close(started[0]);
  unlink(copy.c_str());

  const bool found = !execFailed && IsProcessRunning("norvistaprobe");
  // Closing the input lets cat reach end of file and exit 0. waitpid comes before the assertions
  // so no child is left running.
  close(input[1]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_FALSE(execFailed);
  EXPECT_TRUE(found);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace norvista
