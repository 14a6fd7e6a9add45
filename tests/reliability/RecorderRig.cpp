/*
 * Implements the reliability rig. It samples a process's descriptors, threads, resident memory and
 * CPU time from /proc, and keeps fake HTTP and RTSP cameras on a port chosen at the first start
 * and reused afterwards. It writes camera settings files, runs the recorder as a child, and parses
 * its statistics and error lines from its output file a piece at a time. It also audits recorded
 * scenes with the scene tool's verify, index rebuild and index read. Refresh keeps a byte offset
 * and an unfinished line between calls, so each printed line is parsed once; Start resets both for
 * the run's new output file.
 */
#include "tests/reliability/RecorderRig.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <unordered_map>

#include <gtest/gtest.h>

#include "common/Codepage.h"
#include "recorder/archive/VideoSceneFormat.h"
#include "recorder/camera/IPCam2.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempHome.h"
#include "tests/support/VideoClips.h"
#include "tests/support/WaitFor.h"
#include "tools/scene/SceneFormat.h"
#include "tools/scene/SceneTool.h"

namespace norvista::testing {

namespace fs = std::filesystem;

namespace {

// Parses the decimal number right after the first occurrence of key: NumberAfter("Cam: frames=42
// bad=0", " frames=") gives 42. A missing key gives -1; a key with no digits after it gives 0.
std::int64_t NumberAfter(const std::string& line, const std::string& key) {
  const std::size_t at = line.find(key);
  if (at == std::string::npos) return -1;
  return std::strtoll(line.c_str() + at + key.size(), nullptr, 10);
}

// The first port the system hands out to outgoing connections.
int EphemeralLow() {
  // Takes the first number of the kernel's local port range, falling back to 32768 when the file
  // can't be read or gives less than 2048.
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 32768;
  if (!(range >> low) || low < 2048) low = 32768;
  return low;
}

}  // namespace

// Counts entries of /proc/PID/fd, reads Threads and VmRSS from status, and adds utime and stime
// from stat. It returns false, leaving fds and cpuSeconds untouched, when the fd folder can't be
// listed, when either status field is missing or zero, or when the state is Z or X. A zombie is
// therefore not sampled as live.
bool SampleProcess(pid_t pid, TProcessSample& out) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::error_code ec;
  int fds = 0;
  // A listing error, as when the process is gone, ends the loop and the sample.
  for (fs::directory_iterator it(proc + "/fd", ec), end; !ec && it != end; it.increment(ec)) ++fds;
  if (ec) return false;
  std::ifstream status(proc + "/status");
  std::string line;
  bool threads = false, rss = false;
  while (std::getline(status, line)) {
    // atoi skips the whitespace after the label; a count of zero leaves the flag false.
    if (line.starts_with("Threads:")) threads = (out.threads = std::atoi(line.c_str() + 8)) > 0;
    if (line.starts_with("VmRSS:")) rss = (out.rssKiB = std::atoll(line.c_str() + 6)) > 0;
  }
  std::ifstream statFile(proc + "/stat");
  std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
  // Fields after the command (which may hold blanks and brackets): state is
  // field 3, utime 14, stime 15.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos || !threads || !rss) return false;
  // Skipping ")" and the blank after it makes the first token field 3, the state, whatever the
  // command name holds.
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  std::int64_t utime = 0, stime = 0;
  // n numbers the tokens from 3 and the loop stops after field 15. A stat line that runs out
  // sooner leaves utime or stime at 0.
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n == 3 && (field == "Z" || field == "X")) return false;
    if (n == 14) utime = std::atoll(field.c_str());
    if (n == 15) stime = std::atoll(field.c_str());
  }
  out.fds = fds;
  // Clock ticks to seconds: 250 user plus 50 system ticks at 100 ticks per second give 3.0.
  out.cpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  return true;
}

namespace {

// Starts a camera made by `make(port)` on `port`, or on a free port below
// the outgoing range when `port` is 0 (which it then holds).
template <typename TMake>
bool StartOnSlotPort(std::uint16_t& port, TMake make) {
  // A port already held is kept, so the settings files written with it stay right; the retries
  // cover a close still under way.
  if (port != 0) {
    // The port was ours a moment ago; a close still under way may hold it
    // for a short while.
    return WaitFor([&] { return make(port); }, std::chrono::seconds(10));
  }
  const int high = EphemeralLow();
  // Candidates lie in the 12000 ports below the outgoing range, never under 1024. With a range
  // starting at 32768 that is 20768 to 32767.
  const int low = std::max(1024, high - 12000);
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> pick(low, high - 1);
  // A port in use makes make fail, and another is drawn. After 200 failures the result is false
  // and port stays 0.
  for (int attempt = 0; attempt < 200; ++attempt) {
    const auto candidate = static_cast<std::uint16_t>(pick(random));
    if (make(candidate)) {
      port = candidate;
      return true;
    }
  }
  return false;
}

}  // namespace

// Stops the running camera first so the port is free. The lambda keeps a camera only when it
// started, so a failed start leaves the slot empty and Running() false.
bool TFakeSlot::Start(TFakeCameraConfig config) {
  Stop();
  return StartOnSlotPort(m_port, [&](std::uint16_t port) {
    config.port = port;
    auto camera = std::make_unique<TFakeCamera>(config);
    if (!camera->Start().ok()) return false;
    m_camera = std::move(camera);
    return true;
  });
}

// m_port is kept, so the next Start binds the same port.
void TFakeSlot::Stop() {
  if (m_camera) m_camera->Stop();
  m_camera.reset();
}

// Works as TFakeSlot::Start, for the RTSP camera.
bool TRtspSlot::Start(TFakeRtspConfig config) {
  Stop();
  return StartOnSlotPort(m_port, [&](std::uint16_t port) {
    config.port = port;
    auto camera = std::make_unique<TFakeRtspCamera>(config);
    if (!camera->Start().ok()) return false;
    m_camera = std::move(camera);
    return true;
  });
}

void TRtspSlot::Stop() {
  if (m_camera) m_camera->Stop();
  m_camera.reset();
}

// One stream at "/stream", the path WriteCamFile gives RTSP cameras, looping a 160 by 120 clip.
TFakeRtspConfig HealthyRtspCamera(TCodec codec, double fps) {
  TFakeRtspConfig config;
  TFakeRtspStream stream;
  stream.path = "/stream";
  stream.codec = codec;
  stream.clipPath = MakeVideoClip(codec, 160, 120, 40, 10, TClipContent::Fractal).path;
  config.streams.push_back(stream);
  config.fps = fps;
  return config;
}

// 200 frames of 160 by 120 at quality 60, sent in the given mode and rate.
TFakeCameraConfig HealthyCamera(TFakeStreamMode mode, double fps) {
  TFakeCameraConfig config;
  config.mode = mode;
  config.width = 160;
  config.height = 120;
  config.frameCount = 200;
  config.quality = 60;
  config.fps = fps;
  return config;
}

// Saves the settings to HOME/cfg/IPCams/NAME.cam. A failed save is reported as a test failure
// without stopping the test. One static clock serves every call.
void WriteCamFile(const std::string& home, const TCamSetup& setup) {
  TestApp();
  static TSystemClock clock;
  TIPCam2 cam(home, clock);
  cam.SetCamName(setup.name);
  cam.SetHost("127.0.0.1");
  cam.SetPort(setup.port);
  cam.SetPath(setup.rtsp ? "/stream" : "/");
  if (setup.rtsp) {
    cam.SetProtocol(TCamProtocol::RTSP);
    cam.SetRTSPTransport(setup.udp ? TRtspTransport::UDP : TRtspTransport::TCP);
  }
  // A zero time-out, like a zero maxSceneSize below, leaves the camera's default in place; a scene
  // size limit also switches its use on.
  if (setup.imageTimeOutMs > 0) cam.SetImageTimeOut(setup.imageTimeOutMs);
  cam.SetBasicAuthorization(false);
  cam.SetAutostart(true);
  cam.SetLogging(true);
  cam.SetMotionDetection(false);
  cam.SetCloseSceneIfTimeOut(true);
  if (!setup.recordDir.empty()) cam.SetRecordDir(setup.recordDir);
  cam.SetUseMinDiskFreeSpace(setup.useMinDiskFreeSpace);
  cam.SetMinDiskFreeSpace(setup.minDiskFreeSpace);
  cam.SetUseMaxCameraUsedDiskSpace(setup.useMaxCameraUsedDiskSpace);
  cam.SetMaxCameraUsedDiskSpace(setup.maxCameraUsedDiskSpace);
  if (setup.maxSceneSize > 0) {
    cam.SetUseMaxSceneSize(true);
    cam.SetMaxSceneSize(setup.maxSceneSize);
  }
  cam.SetEnableRecording(true);
  const TStatus saved = cam.SaveToFile(home + "/cfg/IPCams/" + setup.name + ".cam");
  if (!saved.ok()) ADD_FAILURE() << saved.Message();
}

TRecorder::TRecorder(std::string home) : m_home(std::move(home)) {}

TRecorder::~TRecorder() {
  if (m_child) m_child->Terminate();
}

// A running child is terminated first. Each start writes to a new numbered file (norvista-1.out,
// then norvista-2.out), so the read offset and partial line start over and the statistics are
// cleared; m_errors is not, so error codes gather over every run.
bool TRecorder::Start() {
  if (m_child) m_child->Terminate();
  m_outFile = m_home + "/norvista-" + std::to_string(++m_starts) + ".out";
  m_read = 0;
  m_partial.clear();
  m_stats.clear();
  m_child = std::make_unique<TChildProcess>(
      std::vector<std::string>{NORVISTA_APP, "--headless", "--home", m_home, "--stats", "1"}, m_outFile);
  return m_child->Started();
}

bool TRecorder::Running() const {
  if (!m_child || !m_child->Started()) return false;
  siginfo_t info{};
  // WNOWAIT looks at the child's state without reaping it; si_pid stays 0 while the child has not
  // ended. Once the child has been reaped, waitid fails and this gives false.
  return waitid(P_PID, static_cast<id_t>(m_child->Pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

void TRecorder::Kill() {
  if (!m_child || m_child->Exited()) return;
  // SIGKILL, then up to ten seconds for the child object to reap the process.
  kill(m_child->Pid(), SIGKILL);
  m_child->WaitExit(std::chrono::seconds(10));
}

bool TRecorder::Stop(std::chrono::milliseconds timeout) {
  // A process that is not running gives false without any signal.
  if (!Running()) return false;
  kill(m_child->Pid(), SIGTERM);
  siginfo_t info{};
  // The status is read without reaping, so the child object still owns the
  // process's end.
  const bool ended = WaitFor(
      [&] {
        // Cleared on each poll, so a value from an earlier poll is not taken as an exit.
        info.si_pid = 0;
        return waitid(P_PID, static_cast<id_t>(m_child->Pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == m_child->Pid();
      },
      timeout);
  if (!ended) {
    // No exit in time: the child is ended by its own object and the stop counts as failed.
    m_child->Terminate();
    return false;
  }
  m_child->WaitExit(std::chrono::seconds(5));
  // Only a normal exit with status 0 counts; a death by signal reports CLD_KILLED and gives false.
  return info.si_code == CLD_EXITED && info.si_status == 0;
}

// Reads the whole file each time, apart from Refresh's offset.
std::string TRecorder::Output() { return ReadWholeFile(m_outFile); }

// Reads only the bytes past m_read and appends them to the unfinished line, then parses each
// complete line. "Cam1: state=recording frames=120 dropped=0 ..." stores state "recording" and
// frames 120 under "Cam1", with -1 for any key the line lacks. "Cam1: error 115 ..." adds 115 to
// Cam1's codes.
void TRecorder::Refresh() {
  std::ifstream in(m_outFile, std::ios::binary);
  if (!in) return;
  in.seekg(static_cast<std::streamoff>(m_read));
  std::string fresh((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  m_read += fresh.size();
  m_partial += fresh;
  std::size_t start = 0;
  for (std::size_t end; (end = m_partial.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = m_partial.substr(start, end - start);
    if (const std::size_t at = line.find(": state="); at != std::string::npos) {
      TCamStats stats;
      const std::size_t state = at + 8;
      // With no blank after the state, find gives npos and the state runs to the line's end.
      stats.state = line.substr(state, line.find(' ', state) - state);
      stats.frames = NumberAfter(line, " frames=");
      stats.dropped = NumberAfter(line, " dropped=");
      stats.bad = NumberAfter(line, " bad=");
      stats.recorded = NumberAfter(line, " recorded=");
      stats.disk = NumberAfter(line, " disk=");
      // A later statistics line replaces the camera's earlier one.
      m_stats[line.substr(0, at)] = stats;
    } else if (const std::size_t err = line.find(": error "); err != std::string::npos) {
      // The offset 8 skips ": error " to the code.
      m_errors[line.substr(0, err)].push_back(std::atoi(line.c_str() + err + 8));
    }
  }
  // Parsed lines are dropped; a last line without its newline waits for the next call.
  m_partial.erase(0, start);
}

bool TRecorder::Stats(const std::string& cam, TCamStats& out) {
  Refresh();
  const auto it = m_stats.find(cam);
  if (it == m_stats.end()) return false;
  out = it->second;
  return true;
}

std::vector<int> TRecorder::ErrorCodes(const std::string& cam) {
  Refresh();
  // A camera never seen gets an empty list, which is returned.
  return m_errors[cam];
}

// Lists HOME/Log/CAM, sorts the files by path and joins them, converting each from CP1251 to
// UTF-8. A missing folder gives an empty string.
std::string CameraLog(const std::string& home, const std::string& cam) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(fs::path(home) / "Log" / cam, ec), end; !ec && it != end; it.increment(ec))
    files.push_back(it->path());
  std::sort(files.begin(), files.end());
  std::string text;
  for (const auto& file : files) text += Cp1251ToUtf8(ReadWholeFile(file.string()));
  return text;
}

int CountOccurrences(const std::string& text, const std::string& what) {
  int count = 0;
  // The search resumes after each match, so matches don't overlap: "aa" occurs twice in "aaaaa".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

TSceneAudit AuditScenes(const std::string& cameraFolder, const std::vector<std::string>& loop,
                        const std::string& after) {
  using scenetool::TScenePair;
  TSceneAudit audit;
  std::unordered_map<std::string, int> numbers;
  // Maps each loop picture to its position; a picture that occurs twice keeps its first position.
  for (std::size_t i = 0; i < loop.size(); ++i) numbers.emplace(loop[i], static_cast<int>(i));

  std::vector<TScenePair> scenes;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(cameraFolder, ec), end; !ec && it != end; it.increment(ec)) {
    TScenePair pair;
    if (it->path().extension() == ".dat" && it->path().string() > after &&
        scenetool::ScenePairFor(it->path().string(), pair))
      scenes.push_back(pair);
  }
  // Day folders and scene names both follow the time, so the path order is
  // the recording order.
  std::sort(scenes.begin(), scenes.end(),
            [](const TScenePair& a, const TScenePair& b) { return a.dataFile < b.dataFile; });

  for (const TScenePair& scene : scenes) {
    ++audit.scenes;
    audit.dataFiles.push_back(scene.dataFile);
    const scenetool::TVerifyReport report = scenetool::VerifyScene(scene);
    for (const std::string& problem : report.problems) audit.problems.push_back(scene.dataFile + ": " + problem);
    audit.frames += report.frames;
    const scenetool::TReindexReport rebuilt = scenetool::RebuildIndex(scene, TFormatSettings::Regional());
    if (!rebuilt.ok) audit.problems.push_back(scene.dataFile + ": " + rebuilt.error);
    // Frames the rebuilt index finds beyond the verified frame count are counted as unindexed, in
    // total and per scene.
    if (rebuilt.ok && static_cast<std::int64_t>(rebuilt.records.size()) > report.frames) {
      const std::int64_t unindexed = static_cast<std::int64_t>(rebuilt.records.size()) - report.frames;
      audit.unindexedFrames += unindexed;
      audit.mostUnindexedInAScene = std::max(audit.mostUnindexedInAScene, unindexed);
    }

    std::vector<scenetool::TIndexRecord> records;
    std::size_t partial = 0;
    std::string error;
    const std::string data = ReadWholeFile(scene.dataFile);
    // The entry is added before the index is read, so a scene whose index can't be read still has
    // an empty list and ids stays aligned with dataFiles.
    std::vector<int>& ids = audit.ids.emplace_back();
    if (!scenetool::ReadIndex(scene.indexFile, records, partial, error)) {
      audit.problems.push_back(scene.indexFile + ": " + error);
      continue;
    }
    // Where frames start, by the data file's own content: a whole frame the
    // kill left unindexed after the last record must not be read as part of it.
    std::vector<std::size_t> starts;
    if (rebuilt.ok) {
      for (const scenetool::TIndexRecord& record : rebuilt.records)
        starts.push_back(static_cast<std::size_t>(record.offset));
      if (rebuilt.incompleteTail) starts.push_back(static_cast<std::size_t>(rebuilt.tailOffset));
    }
    std::sort(starts.begin(), starts.end());
    const scenetool::TBytes bytes(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    for (std::size_t k = 0; k < records.size(); ++k) {
      const auto begin = static_cast<std::size_t>(records[k].offset);
      // A frame runs from its index offset to the next record's offset, or to the data's end. It
      // is cut at the first rebuilt start after it: records at 0 and 5000 with starts 0, 2000 and
      // 5000 give a frame of 0 to 2000.
      std::size_t end = k + 1 < records.size() ? static_cast<std::size_t>(records[k + 1].offset) : data.size();
      const auto next = std::upper_bound(starts.begin(), starts.end(), begin);
      if (next != starts.end()) end = std::min(end, *next);
      scenetool::TFrameHeader header;
      // An empty span, a header that can't be parsed, or a segment running past the span marks the
      // frame as not a loop picture.
      if (begin >= end || end > data.size() || !scenetool::ParseFrameHeader(bytes, begin, header) ||
          header.segmentEnd > end) {
        ids.push_back(-1);
        continue;
      }
      // The camera's picture: the stored frame without its comment segment
      // (and without the line break a stream without part lengths leaves).
      std::string picture = data.substr(begin, 2) + data.substr(header.segmentEnd, end - header.segmentEnd);
      const std::size_t marker = picture.rfind("\xFF\xD9");
      // Cutting after the last occurrence of the two-byte marker drops any bytes that follow it.
      if (marker != std::string::npos) picture.resize(marker + 2);
      // The picture's bytes must equal a loop picture's exactly for a match.
      const auto found = numbers.find(picture);
      ids.push_back(found == numbers.end() ? -1 : found->second);
    }
  }
  return audit;
}

TVideoAudit AuditVideoScenes(const std::string& cameraFolder, const std::string& after) {
  using scenetool::TScenePair;
  TVideoAudit audit;
  std::vector<TScenePair> scenes;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(cameraFolder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    TScenePair pair;
    // Only .h264 and .h265 data files whose path sorts after `after` and that have a scene pair
    // are audited.
    if ((path.extension() == ".h264" || path.extension() == ".h265") && path.string() > after &&
        scenetool::ScenePairFor(path.string(), pair))
      scenes.push_back(pair);
  }
  std::sort(scenes.begin(), scenes.end(),
            [](const TScenePair& a, const TScenePair& b) { return a.dataFile < b.dataFile; });
  for (const TScenePair& scene : scenes) {
    ++audit.scenes;
    audit.dataFiles.push_back(scene.dataFile);
    const scenetool::TVerifyReport report = scenetool::VerifyScene(scene);
    for (const std::string& problem : report.problems) audit.problems.push_back(scene.dataFile + ": " + problem);
    audit.frames += report.frames;
    std::vector<archive::TVideoIndexRecord> records;
    std::size_t partial = 0;
    std::string error;
    if (!archive::ReadVideoIndex(scene.indexFile, records, partial, error)) {
      audit.problems.push_back(scene.indexFile + ": " + error);
      continue;
    }
    // Keyframes are counted from the index records, not from the data.
    for (const archive::TVideoIndexRecord& record : records) audit.keyframes += record.Keyframe() ? 1 : 0;
    // What the data holds after the last index record, read by the data's
    // own record starts (each record opens with the recorder's SEI).
    const archive::TVideoReindexReport rebuilt = archive::RebuildVideoIndex(scene, TFormatSettings::Regional());
    if (!rebuilt.ok) {
      audit.problems.push_back(scene.dataFile + ": " + rebuilt.error);
      continue;
    }
    const std::int64_t indexedEnd =
        records.empty() ? 0 : records.back().offset + static_cast<std::int64_t>(records.back().size);
    std::int64_t unindexed = 0;
    // With the index ending at 9000 and rebuilt records at 9000 and 12000, two records are
    // unindexed; an incomplete tail past the end adds one more.
    for (const archive::TVideoIndexRecord& record : rebuilt.records) unindexed += record.offset >= indexedEnd ? 1 : 0;
    if (rebuilt.incompleteTail && rebuilt.tailOffset >= indexedEnd) ++unindexed;
    audit.mostUnindexedInAScene = std::max(audit.mostUnindexedInAScene, unindexed);
    // One unindexed record, the one being written at the end, is allowed; more is a problem.
    if (unindexed > 1) {
      audit.problems.push_back(scene.dataFile + ": " + std::to_string(unindexed) +
                               " records after the last index record, from offset " + std::to_string(indexedEnd));
    }
  }
  return audit;
}

// Each step is taken modulo the loop. With a loop of 200, ids 198, 199, 1 give steps 1 and 2, so
// one frame counts as skipped. A step of 0 (a repeat) or over 100 counts as out of order, and so
// does each -1.
TFrameOrder CheckOrder(const std::vector<int>& ids, int loopSize) {
  TFrameOrder order;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] < 0) {
      ++order.outOfOrder;
      continue;
    }
    // The first id, and one after a -1, has nothing to be compared with.
    if (i == 0 || ids[i - 1] < 0) continue;
    const int step = ((ids[i] - ids[i - 1]) % loopSize + loopSize) % loopSize;
    // A step of more than half the loop is taken as going back.
    if (step == 0 || step > loopSize / 2) {
      ++order.outOfOrder;
    } else {
      order.skipped += step - 1;
    }
  }
  return order;
}

}  // namespace norvista::testing
