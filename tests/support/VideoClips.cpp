/*
 * Makes H.264 and H.265 test clips by running ffmpeg once for each set of parameters, and keeps
 * them for the rest of the process. MakeVideoClip locks a process-wide cache and looks up the
 * parameter tuple. On a miss it makes the temporary folder if there is none yet, then calls Make,
 * which runs ffmpeg into that folder, reads the file back and cuts it into frames with
 * SplitAccessUnits. Failures go into the clip's error text instead of being thrown. A failed clip
 * is cached like a good one, so the same parameters later return the same error without running
 * ffmpeg again.
 */
#include "tests/support/VideoClips.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "recorder/media/AnnexB.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempHome.h"

namespace norvista::testing {

namespace {

using TKey = std::tuple<TCodec, int, int, int, int, TClipContent>;

// One lock guards both the folder and the map. The folder is only made when the first clip is
// asked for, so a process that never asks for one makes no temporary folder.
struct TClipCache {
  std::mutex lock;
  std::unique_ptr<TTempHome> folder;
  // Nodes of a map stay where they are: the references handed out remain
  // valid while more clips are added.
  std::map<TKey, TVideoClip> clips;
};

// A function-local static is built on the first call and destroyed at process exit, and that is
// when TTempHome removes the folder and every clip in it.
TClipCache& Cache() {
  static TClipCache cache;
  return cache;
}

// Cuts the stream at each access unit delimiter.
void SplitAccessUnits(TCodec codec, const std::string& bytes, TVideoClip& clip) {
  // Each frame runs from one delimiter's start code up to the next delimiter's, and the last one
  // runs to the end of the stream. Delimiters at offsets 0, 800 and 1300 in 2000 bytes give frames
  // [0,800), [800,1300) and [1300,2000). Bytes before the first delimiter go into no frame, and a
  // stream without delimiters adds no frames.
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const int aud = codec == TCodec::H264 ? media::kH264Aud : media::kH265Aud;
  std::vector<std::size_t> starts;
  for (const media::TNalUnit& nal : media::SplitNalUnits(data, bytes.size())) {
    if (media::NalType(codec, nal) == aud) starts.push_back(nal.startCodeOffset);
  }
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : bytes.size();
    TClipFrame frame;
    frame.bytes.assign(data + starts[i], data + end);
    frame.keyframe = media::InspectAccessUnit(codec, frame.bytes.data(), frame.bytes.size()).keyframe;
    clip.frames.push_back(std::move(frame));
  }
}

// Every key field is in the file name, so different parameter sets never share a file in the one
// folder. For example, H264 at 320x240 with 50 frames, gop 25 and the test pattern gives
// "h264-320x240-50-25-pattern.h264".
TVideoClip Make(const std::string& folder, TCodec codec, int width, int height, int frames, int gop,
                TClipContent content) {
  TVideoClip clip;
  const bool h264 = codec == TCodec::H264;
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string name = std::string(h264 ? "h264-" : "h265-") + size + "-" + std::to_string(frames) + "-" +
                           std::to_string(gop) + (content == TClipContent::Fractal ? "-fractal" : "-pattern");
  clip.path = folder + "/" + name + (h264 ? ".h264" : ".h265");
  const std::string source = (content == TClipContent::Fractal ? "mandelbrot=size=" : "testsrc2=size=") + size +
                             ":rate=25,noise=alls=24:allf=t+u,format=yuv420p";
  // A keyframe exactly every `gop` frames, and (x265) the parameter sets
  // repeated before each one, as cameras send them.
  const std::string params = "keyint=" + std::to_string(gop) + ":min-keyint=" + std::to_string(gop) + ":scenecut=0";
  std::vector<std::string> args = {"ffmpeg",       "-nostdin",
                                   "-hide_banner", "-loglevel",
                                   "error",        "-y",
                                   "-f",           "lavfi",
                                   "-i",           source,
                                   "-frames:v",    std::to_string(frames),
                                   "-c:v",         h264 ? "libx264" : "libx265",
                                   "-bf",          "0",
                                   "-pix_fmt",     "yuv420p"};
  // The metadata bitstream filter inserts the access unit delimiters that SplitAccessUnits cuts
  // at, and the raw h264/hevc output format writes an Annex-B file.
  if (h264) {
    args.insert(args.end(), {"-x264-params", params, "-bsf:v", "h264_metadata=aud=insert", "-f", "h264"});
  } else {
    args.insert(args.end(), {"-x265-params", params + ":bframes=0:repeat-headers=1:log-level=error", "-bsf:v",
                             "hevc_metadata=aud=insert", "-f", "hevc"});
  }
  args.push_back(clip.path);
  const std::string log = clip.path + ".log";
  // ffmpeg's messages go to a log file next to the clip, and that log is quoted in error when
  // something goes wrong. The 120-second wait puts a limit on an encoder that hangs.
  TChildProcess ffmpeg(args, log);
  if (!ffmpeg.Started() || !ffmpeg.WaitExit(std::chrono::seconds(120))) {
    clip.error = "ffmpeg did not run to its end: " + ReadWholeFile(log);
    return clip;
  }
  const std::string bytes = ReadWholeFile(clip.path);
  SplitAccessUnits(codec, bytes, clip);
  // A frame count other than the one asked for means delimiters or frames are missing. The frames
  // that were found stay in the clip next to the error.
  if (static_cast<int>(clip.frames.size()) != frames) {
    clip.error = "ffmpeg made " + std::to_string(clip.frames.size()) + " access units, not " + std::to_string(frames) +
                 ": " + ReadWholeFile(log);
  }
  return clip;
}

}  // namespace

bool VideoClipsAvailable() { return TChildProcess::Available("ffmpeg"); }

const TVideoClip& MakeVideoClip(TCodec codec, int width, int height, int frames, int gopFrames, TClipContent content) {
  TClipCache& cache = Cache();
  // The lock is held for the whole ffmpeg run, so callers on other threads wait even when they
  // want other clips. This also means a key is never made twice.
  std::lock_guard<std::mutex> hold(cache.lock);
  const TKey key{codec, width, height, frames, gopFrames, content};
  auto found = cache.clips.find(key);
  if (found != cache.clips.end()) return found->second;
  if (!cache.folder) cache.folder = std::make_unique<TTempHome>();
  // The reference points into a map node that is never erased while the cache lives.
  return cache.clips.emplace(key, Make(cache.folder->Path(), codec, width, height, frames, gopFrames, content))
      .first->second;
}

}  // namespace norvista::testing
