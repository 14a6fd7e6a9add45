// The per-file lock: its name, re-entry, exclusion of threads and of
// processes, and what happens when the lock file cannot be had.
#include "common/IniLock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>

#include "common/IniFileEx.h"
#include "tests/support/TempHome.h"

extern char** environ;

namespace norvista {
namespace {

using testing::TTempHome;

TEST(IniLock, NameFoldsCaseAndDoubledSeparators) {
  EXPECT_EQ(TIniLock::LockName("/Home//User/cfg/IPCams/КАМЕРА 1.cam"),
            "ini file lock mutex_home_user_cfg_ipcams_камера 1.cam");
  EXPECT_EQ(TIniLock::LockName("/a///b/C:D*E?F<G>H|I\"J"), TIniLock::LockName("/A/B/c:d*e?f<g>h|i\"j"));
  EXPECT_EQ(TIniLock::LockName("/a/b"), "ini file lock mutex_a_b");
  // A path too long for one file name still gives one that fits, and differs
  // from its neighbour's.
  const std::string deep = "/" + std::string(400, 'x');
  EXPECT_LE(TIniLock::LockName(deep).size(), 200u);
  EXPECT_NE(TIniLock::LockName(deep + "1"), TIniLock::LockName(deep + "2"));
}

TEST(IniLock, TheHoldingThreadReentersOtherThreadsWait) {
  TTempHome home;
  TIniLock a(home / "cam.cam", home / "locks");
  TIniLock b(home / "CAM.cam", home / "locks");  // same file, another spelling
  ASSERT_TRUE(a.HasLockFile());
  a.Lock();
  b.Lock();  // same thread: counted, no deadlock
  std::atomic<bool> otherGotIt{false};
  std::thread other([&] {
    TIniLock c(home / "cam.cam", home / "locks");
    TIniLockGuard guard(c);
    otherGotIt = true;
  });
  b.Unlock();
  EXPECT_FALSE(otherGotIt.load());  // still held once
  a.Unlock();
  other.join();
  EXPECT_TRUE(otherGotIt.load());
}

// Read-modify-write of one file from many writers at once loses keys unless
// the writers exclude one another.
TEST(IniLock, ThreadsAndProcessesWritingOneFileLoseNothing) {
  TTempHome home;
  const std::string file = home / "shared.cam";
  const std::string locks = home / "locks";
  constexpr int kPerWriter = 60;

  std::vector<pid_t> children;
  for (const char* prefix : {"p1_", "p2_"}) {
    const std::string count = std::to_string(kPerWriter);
    const char* args[] = {NORVISTA_INI_WRITER_CHILD, file.c_str(), locks.c_str(), prefix, count.c_str(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, args[0], nullptr, nullptr, const_cast<char**>(args), environ), 0);
    children.push_back(pid);
  }
  std::vector<std::thread> threads;
  for (const char* prefix : {"t1_", "t2_"}) {
    threads.emplace_back([&, prefix = std::string(prefix)] {
      for (int i = 0; i < kPerWriter; ++i) {
        TIniFileExOptions o;
        o.lockFolder = locks;
        TIniFileEx ini(file, o);
        EXPECT_TRUE(ini.WriteString("Shared", prefix + std::to_string(i), std::to_string(i)));
      }
    });
  }
  for (auto& t : threads) t.join();
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  TIniFileExOptions o;
  o.lockFolder = locks;
  TIniFileEx ini(file, o);
  EXPECT_EQ(ini.ReadSection("Shared").size(), 4u * kPerWriter);
  for (const char* prefix : {"p1_", "p2_", "t1_", "t2_"})
    EXPECT_EQ(ini.ReadString("Shared", std::string(prefix) + std::to_string(kPerWriter - 1), ""),
              std::to_string(kPerWriter - 1));
}

TEST(IniLock, WithoutAUsableLockFolderTheFileIsUsedWithoutTheLock) {
  TTempHome home;
  home.WriteFile("not-a-folder", "x");
  ASSERT_EQ(mkdir((home / "elsewhere").c_str(), 0777), 0);
  ASSERT_EQ(symlink((home / "elsewhere").c_str(), (home / "linked-locks").c_str()), 0);
  for (const std::string& folder : {home / "not-a-folder/locks", home / "linked-locks"}) {
    TIniFileExOptions o;
    o.lockFolder = folder;
    TIniFileEx ini(home / "cam.cam", o);
    EXPECT_FALSE(ini.HasLockFile()) << folder;
    ASSERT_TRUE(ini.WriteInteger("S", "K", 5)) << folder;
    EXPECT_EQ(ini.ReadInteger("S", "K", 0), 5) << folder;
  }
  EXPECT_EQ(home.ReadFile("not-a-folder"), "x");
  EXPECT_TRUE(std::filesystem::is_empty(home / "elsewhere"));  // a linked folder is never followed
}

TEST(IniLock, APlantedLinkOrPipeCannotRedirectOrHangTheLockFile) {
  TTempHome home;
  const std::string locks = home / "locks";
  ASSERT_EQ(mkdir(locks.c_str(), 01777), 0);
  home.WriteFile("victim", "keep me");
  const std::string linkName = locks + "/" + TIniLock::LockName(home / "a.cam");
  ASSERT_EQ(symlink((home / "victim").c_str(), linkName.c_str()), 0);
  const std::string pipeName = locks + "/" + TIniLock::LockName(home / "b.cam");
  ASSERT_EQ(mkfifo(pipeName.c_str(), 0666), 0);

  TIniLock a(home / "a.cam", locks);
  TIniLock b(home / "b.cam", locks);
  EXPECT_FALSE(a.HasLockFile());
  EXPECT_FALSE(b.HasLockFile());
  a.Lock();  // still excludes threads of this process
  a.Unlock();
  EXPECT_EQ(home.ReadFile("victim"), "keep me");
}

// Turns fs.protected_regular on for one test and back to what it was.
class TProtectedRegular {
 public:
  static constexpr const char* kPath = "/proc/sys/fs/protected_regular";
  TProtectedRegular() : m_old(Read()) {
    if (!m_old.empty()) m_on = Write("1") && Read() == "1";
  }
  ~TProtectedRegular() {
    if (m_on) Write(m_old);
  }
  TProtectedRegular(const TProtectedRegular&) = delete;
  TProtectedRegular& operator=(const TProtectedRegular&) = delete;
  bool On() const { return m_on; }

 private:
  static std::string Read() {
    std::string text = testing::ReadWholeFile(kPath);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  static bool Write(const std::string& value) {
    const int fd = open(kPath, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = write(fd, value.data(), value.size()) == static_cast<ssize_t>(value.size());
    close(fd);
    return ok;
  }

  std::string m_old;
  bool m_on = false;
};

// Users share the lock folder: a lock file another user made is opened as it
// is, also where the kernel refuses to create over another user's file in a
// sticky folder.
TEST(IniLock, AnotherUsersLockFileIsUsedWhereProtectedRegularIsOn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to set fs.protected_regular and to give a file to another user";
  TTempHome home;
  const std::string locks = home / "locks";
  ASSERT_EQ(mkdir(locks.c_str(), 01777), 0);
  ASSERT_EQ(chmod(locks.c_str(), 01777), 0);
  const std::string lockFile = locks + "/" + TIniLock::LockName(home / "cam.cam");
  home.WriteFile("locks/" + TIniLock::LockName(home / "cam.cam"), "");
  ASSERT_EQ(chown(lockFile.c_str(), 65534, 65534), 0);  // nobody's
  TProtectedRegular setting;
  if (!setting.On()) GTEST_SKIP() << "cannot turn fs.protected_regular on here";
  // The setting is in force: creating over the file is refused.
  const int created = open(lockFile.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
  EXPECT_EQ(created, -1);
  EXPECT_EQ(errno, EACCES);
  if (created >= 0) close(created);

  TIniLock lock(home / "cam.cam", locks);
  ASSERT_TRUE(lock.HasLockFile());
  lock.Lock();
  // Held on that very file: another open of it cannot take it.
  const int other = open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  close(other);
  lock.Unlock();
}

}  // namespace
}  // namespace norvista
