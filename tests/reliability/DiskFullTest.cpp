// A full disk end to end: the recorder keeps its scenes on a small tmpfs the
// test mounts under its own temporary folder (and always unmounts). Two
// cameras record until the scene remover deletes scenes for free space; then
// a ballast file leaves less free space than the cameras' limit, recording
// stops by the space rules, the remover deletes the oldest scenes, recording
// resumes, and every scene written on the way verifies, its frames complete
// and in the order the camera sent them.
//
// Mounting needs root (or the right to mount); the test is skipped where the
// system refuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/reliability/RecorderRig.h"
#include "tests/support/TempHome.h"
#include "tests/support/WaitFor.h"

namespace norvista::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kMiB = 1024 * 1024;
constexpr std::int64_t kVolumeMiB = 24;
constexpr std::int64_t kMinFree = 2 * kMiB;  // the cameras' free-space limit
constexpr const char* kLogFreedForSpace = " удалена. Причина удаления: На диске не осталось свободного места.";
constexpr const char* kLogNotFreed = " не удалена. Причина удаления: На диске не осталось свободного места.";

// A tmpfs mounted for the test's lifetime.
class TScratchVolume {
 public:
  TScratchVolume(const std::string& path, std::int64_t mib) : m_path(path) {
    std::filesystem::create_directories(path);
    const std::string options = "size=" + std::to_string(mib) + "m,mode=0700";
    if (::mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, options.c_str()) == 0) {
      m_mounted = true;
    } else {
      m_error = std::strerror(errno);
    }
  }
  ~TScratchVolume() {
    if (m_mounted && ::umount2(m_path.c_str(), 0) != 0) ::umount2(m_path.c_str(), MNT_DETACH);
  }
  TScratchVolume(const TScratchVolume&) = delete;
  TScratchVolume& operator=(const TScratchVolume&) = delete;

  bool Mounted() const { return m_mounted; }
  const std::string& Error() const { return m_error; }

 private:
  std::string m_path;
  bool m_mounted = false;
  std::string m_error;
};

std::int64_t FreeBytes(const std::string& path) {
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.f_bfree) * static_cast<std::int64_t>(st.f_frsize);
}

// Writes `bytes` into a new file; false when the volume refuses them.
bool WriteBallast(const std::string& path, std::int64_t bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string block(64 * 1024, 'b');
  bool ok = true;
  while (ok && bytes > 0) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(bytes, static_cast<std::int64_t>(block.size())));
    ok = ::write(fd, block.data(), n) == static_cast<ssize_t>(n);
    bytes -= static_cast<std::int64_t>(n);
  }
  ::close(fd);
  return ok;
}

// Frames the camera saw but did not write.
std::int64_t Unwritten(const TCamStats& stats) { return stats.frames - stats.dropped - stats.recorded; }

TEST(DiskFull, RecordingStopsByTheSpaceRulesAndResumesOnceTheRemoverMadeRoom) {
  TTempHome home;
  const std::string volume = home / "volume";
  TScratchVolume mounted(volume, kVolumeMiB);
  if (!mounted.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs for the full disk here: " << mounted.Error();

  const std::vector<std::string> names{"DiskA", "DiskB"};
  std::vector<std::unique_ptr<TFakeSlot>> slots;
  for (const std::string& name : names) {
    TFakeCameraConfig config = HealthyCamera(TFakeStreamMode::Multipart, 25);
    config.width = 320;
    config.height = 240;
    config.quality = 90;
    slots.push_back(std::make_unique<TFakeSlot>());
    ASSERT_TRUE(slots.back()->Start(config));
    TCamSetup setup(name, slots.back()->Port(), volume);
    setup.useMinDiskFreeSpace = true;
    setup.minDiskFreeSpace = kMinFree;
    setup.maxSceneSize = kMiB;
    WriteCamFile(home.Path(), setup);
  }
  TRecorder recorder(home.Path());
  ASSERT_TRUE(recorder.Start());
  auto stats = [&](const std::string& name) {
    TCamStats s;
    recorder.Stats(name, s);
    return s;
  };
  auto freedForSpace = [&](const std::string& name) {
    const std::string log = CameraLog(home.Path(), name);
    return CountOccurrences(log, kLogFreedForSpace) - CountOccurrences(log, kLogNotFreed);
  };

  // The volume fills until the remover deletes for free space (within
  // 10 MiB above the limit).
  ASSERT_TRUE(
      WaitFor([&] { return !recorder.Running() || (freedForSpace("DiskA") > 0 && freedForSpace("DiskB") > 0); }, 120s))
      << recorder.Output();
  ASSERT_TRUE(recorder.Running()) << recorder.Output();

  // A ballast the cameras know nothing of leaves them less than their limit:
  // recording stops, the removers delete the oldest scenes, recording
  // resumes.
  std::vector<TCamStats> before;
  for (const std::string& name : names) before.push_back(stats(name));
  const std::int64_t room = FreeBytes(volume);
  ASSERT_GT(room, kMinFree);
  ASSERT_TRUE(WriteBallast(volume + "/ballast", room - kMinFree / 2));
  ASSERT_LT(FreeBytes(volume), kMinFree);
  std::vector<bool> stopped(names.size(), false), resumed(names.size(), false);
  std::vector<std::int64_t> recordedWhenStopped(names.size(), 0);
  const bool both = WaitFor(
      [&] {
        if (!recorder.Running()) return true;
        bool all = true;
        for (std::size_t i = 0; i < names.size(); ++i) {
          const TCamStats now = stats(names[i]);
          if (!stopped[i] && Unwritten(now) >= Unwritten(before[i]) + 10) {
            stopped[i] = true;
            recordedWhenStopped[i] = now.recorded;
          }
          if (stopped[i] && now.recorded >= recordedWhenStopped[i] + 25) resumed[i] = true;
          all = all && resumed[i];
        }
        return all;
      },
      120s);
  ASSERT_TRUE(recorder.Running()) << recorder.Output();
  EXPECT_TRUE(both);
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_TRUE(stopped[i]) << names[i] << " did not stop recording on a full disk";
    EXPECT_TRUE(resumed[i]) << names[i] << " did not resume recording";
  }
  // The removers keep the volume above the limit while the ballast stays.
  ASSERT_TRUE(recorder.Stop()) << recorder.Output();

  for (std::size_t i = 0; i < names.size(); ++i) {
    const TSceneAudit audit = AuditScenes(volume + "/" + names[i], slots[i]->Camera().Frames());
    EXPECT_GE(audit.scenes, 1) << names[i];
    EXPECT_TRUE(audit.problems.empty()) << names[i] << ": " << audit.problems.front();
    for (std::size_t s = 0; s < audit.ids.size(); ++s) {
      EXPECT_EQ(CheckOrder(audit.ids[s], static_cast<int>(slots[i]->Camera().Frames().size())).outOfOrder, 0)
          << audit.dataFiles[s];
    }
    std::printf("%s: %d scenes, %lld frames kept, %d scenes deleted for free space\n", names[i].c_str(), audit.scenes,
                static_cast<long long>(audit.frames), freedForSpace(names[i]));
  }
}

}  // namespace
}  // namespace norvista::testing
