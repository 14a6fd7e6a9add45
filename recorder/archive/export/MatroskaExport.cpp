/*
 * Exports a time range of one camera's frames into a Matroska file through libavformat. JpegShape
 * reads the first usable frame to learn the video stream's size and sampling. TMatroskaWriter owns
 * the output context with one MJPEG stream and one SubRip stream, both timed in milliseconds.
 * ExportMatroska walks the frames with ForEachFrame and holds each JPEG back until the next
 * frame's time gives its duration. It groups equal caption text into cues, writes the last frame
 * and cue after the walk, then renames the temporary file onto the chosen name.
 */
#include "recorder/archive/export/MatroskaExport.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

namespace norvista::archive {

namespace {

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

struct TJpegShape {
  int width = 0;
  int height = 0;
  AVPixelFormat format = AV_PIX_FMT_NONE;
};

// Size and sampling from the frame's start-of-frame segment.
std::optional<TJpegShape> JpegShape(const std::string& jpeg) {
  // Starts at offset 2, past the start-of-image marker; each step needs the 0xFF, the marker byte
  // and the two-byte big-endian length.
  const auto* p = reinterpret_cast<const std::uint8_t*>(jpeg.data());
  std::size_t at = 2;
  while (at + 4 <= jpeg.size()) {
    if (p[at] != 0xFF) return std::nullopt;
    const std::uint8_t marker = p[at + 1];
    // A run of 0xFF fill bytes is skipped one byte at a time until a real marker appears.
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    const std::size_t length = (static_cast<std::size_t>(p[at + 2]) << 8) | p[at + 3];
    // Start-of-frame markers are 0xC0 to 0xCF, except 0xC4, 0xC8 and 0xCC, which are other JPEG
    // segments.
    const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    // After the length come precision, then height and width (two bytes each), then the component
    // count, which must all lie inside the data.
    if (sof && at + 4 + 6 <= jpeg.size()) {
      TJpegShape shape;
      shape.height = (p[at + 5] << 8) | p[at + 6];
      shape.width = (p[at + 7] << 8) | p[at + 8];
      const int components = p[at + 9];
      if (components == 1) {
        shape.format = AV_PIX_FMT_GRAY8;
      } else if (components == 3 && at + 4 + 6 + 3 <= jpeg.size()) {
        // The first component's sampling byte holds horizontal and vertical factors; 0x22 (2 by 2)
        // means 4:2:0 and 0x21 means 4:2:2. Any other value or component count leaves
        // AV_PIX_FMT_NONE but still returns the size.
        const int sampling = p[at + 11];
        shape.format = sampling == 0x22   ? AV_PIX_FMT_YUVJ420P
                       : sampling == 0x21 ? AV_PIX_FMT_YUVJ422P
                       : sampling == 0x11 ? AV_PIX_FMT_YUVJ444P
                                          : AV_PIX_FMT_NONE;
      }
      return shape;
    }
    // Reaching start-of-scan before any frame header means entropy-coded data follows, so no shape
    // can be found.
    if (marker == 0xDA) return std::nullopt;
    // The length counts its own two bytes, so the next marker is 2 + length past this one.
    at += 2 + length;
  }
  return std::nullopt;
}

std::string JoinLines(const TFrameMetadata& metadata) {
  std::string text;
  for (const auto& line : metadata.captionLines) {
    if (!text.empty()) text += "\n";
    text += line;
  }
  // Lines of blanks only show nothing.
  return text.find_first_not_of(" \t\n") == std::string::npos ? std::string() : text;
}

// One Matroska file being written; removes its file unless Finish succeeded.
class TMatroskaWriter {
 public:
  // Runs on every exit of ExportMatroska. When the file was opened but Finish never succeeded, the
  // partial temporary file is deleted.
  ~TMatroskaWriter() {
    if (m_ctx != nullptr) {
      if (m_ctx->pb != nullptr) avio_closep(&m_ctx->pb);
      avformat_free_context(m_ctx);
    }
    av_packet_free(&m_packet);
    if (m_opened && !m_finished) ::unlink(m_path.c_str());
  }

  bool Begin(const std::string& path, const TJpegShape& shape, const std::string& title, TDateTime firstTime,
             std::string& error) {
    m_path = path;
    // Both streams get a millisecond time base; avformat_write_header may change it, so Write
    // rescales each packet.
    int rc = avformat_alloc_output_context2(&m_ctx, nullptr, "matroska", path.c_str());
    if (rc < 0 || m_ctx == nullptr) {
      error = "Matroska output: " + AvError(rc);
      return false;
    }
    m_packet = av_packet_alloc();
    m_video = avformat_new_stream(m_ctx, nullptr);
    m_text = avformat_new_stream(m_ctx, nullptr);
    if (m_packet == nullptr || m_video == nullptr || m_text == nullptr) {
      error = "out of memory";
      return false;
    }
    m_video->time_base = AVRational{1, 1000};
    m_video->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    m_video->codecpar->codec_id = AV_CODEC_ID_MJPEG;
    m_video->codecpar->width = shape.width;
    m_video->codecpar->height = shape.height;
    m_video->codecpar->format = shape.format;
    m_text->time_base = AVRational{1, 1000};
    m_text->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
    m_text->codecpar->codec_id = AV_CODEC_ID_SUBRIP;

    long nanoseconds = 0;
    // The first frame's local time becomes Unix seconds plus nanoseconds and is printed as UTC
    // with microseconds, e.g. 12:00:00.123456Z.
    const std::time_t seconds = UnixFromLocalDateTime(firstTime, &nanoseconds);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%06ldZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, nanoseconds / 1000);
    av_dict_set(&m_ctx->metadata, "creation_time", stamp, 0);
    av_dict_set(&m_ctx->metadata, "title", title.c_str(), 0);

    rc = avio_open(&m_ctx->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) {
      error = path + ": " + AvError(rc);
      return false;
    }
    // Set right after the file exists, so any later failure, including one in the header, makes
    // the destructor remove it.
    m_opened = true;
    rc = avformat_write_header(m_ctx, nullptr);
    if (rc < 0) {
      error = path + ": " + AvError(rc);
      return false;
    }
    return true;
  }

  bool Write(bool video, const std::string& bytes, std::int64_t pts, std::int64_t duration, std::string& error) {
    AVStream* stream = video ? m_video : m_text;
    // The single packet is reused; unref drops the previous packet's buffer before a new one is
    // allocated.
    av_packet_unref(m_packet);
    int rc = av_new_packet(m_packet, static_cast<int>(bytes.size()));
    if (rc < 0) {
      error = AvError(rc);
      return false;
    }
    std::memcpy(m_packet->data, bytes.data(), bytes.size());
    m_packet->stream_index = stream->index;
    m_packet->pts = pts;
    m_packet->dts = pts;
    m_packet->duration = duration;
    m_packet->time_base = AVRational{1, 1000};
    // Each JPEG decodes on its own, so every video packet is a keyframe, and dts equals pts
    // because nothing is reordered.
    if (video) m_packet->flags |= AV_PKT_FLAG_KEY;
    av_packet_rescale_ts(m_packet, AVRational{1, 1000}, stream->time_base);
    rc = av_interleaved_write_frame(m_ctx, m_packet);
    if (rc < 0) {
      error = m_path + ": " + AvError(rc);
      return false;
    }
    return true;
  }

  bool Finish(std::string& error) {
    int rc = av_write_trailer(m_ctx);
    // A failure to close the file counts as a failure too, so m_finished is only set once every
    // byte is out.
    if (rc >= 0) rc = avio_closep(&m_ctx->pb);
    if (rc < 0) {
      error = m_path + ": " + AvError(rc);
      return false;
    }
    m_finished = true;
    return true;
  }

 private:
  std::string m_path;
  AVFormatContext* m_ctx = nullptr;
  AVStream* m_video = nullptr;
  AVStream* m_text = nullptr;
  AVPacket* m_packet = nullptr;
  bool m_opened = false;
  bool m_finished = false;
};

}  // namespace

TExportResult ExportMatroska(TCameraArchive& archive, TDateTime from, TDateTime to, const std::string& outFile,
                             const TProgress& progress) {
  TExportResult result;
  const std::string temp = TemporaryNameBeside(outFile);
  std::optional<TMatroskaWriter> writer;
  std::int64_t firstMs = 0;
  // The frame before is written when the next one shows how long it lasts.
  std::string pendingJpeg;
  std::int64_t pendingPts = -1;
  // Used for the last frame when the range holds a single frame. Otherwise the last frame lasts as
  // long as the gap before it.
  std::int64_t lastDuration = 40;
  // The caption cue being shown.
  std::string cueText;
  std::int64_t cueStart = 0;
  bool failed = false;

  const auto closeCue = [&](std::int64_t end) {
    if (cueText.empty()) return true;
    // A cue lasts at least 1 ms, even when it ends on the frame where it began.
    if (!writer->Write(false, cueText, cueStart, std::max<std::int64_t>(1, end - cueStart), result.error)) return false;
    ++result.cues;
    cueText.clear();
    return true;
  };

  const bool whole = archive.ForEachFrame(
      from, to,
      [&](TFramePos pos, TDateTime t) {
        TArchiveFrame frame;
        std::string ignored;
        if (!archive.ReadFrame(pos, frame, ignored)) return true;  // an unreadable frame is left out
        const std::string jpeg = frame.CameraJpeg();
        // The writer is created at the first frame whose JPEG header parses. Earlier frames are
        // dropped and are not counted.
        if (!writer) {
          const auto shape = JpegShape(jpeg);
          if (!shape) return true;
          writer.emplace();
          if (!writer->Begin(temp, *shape, archive.Source().camName, t, result.error)) {
            failed = true;
            return false;
          }
          firstMs = DateTimeToMSecs(t);
        }
        // Timestamps never go back (a clock set back while recording):
        // such a frame keeps the time of the one before. Frames of the same
        // millisecond keep their common time.
        std::int64_t pts = DateTimeToMSecs(t) - firstMs;
        // Example: pending at 100 ms and this frame at 80 ms becomes 100, so the frame before is
        // written with duration 0.
        if (pts < pendingPts) pts = pendingPts;
        if (pendingPts >= 0) {
          lastDuration = pts - pendingPts;
          if (!writer->Write(true, pendingJpeg, pendingPts, lastDuration, result.error)) {
            failed = true;
            return false;
          }
        }
        const std::string text = JoinLines(frame.metadata);
        // A cue is cut when the lines change or it reaches kMaxCueMs. With unchanged lines at 1
        // fps this gives cues 0–5000, 5000–10000 and so on.
        if (!cueText.empty() && (text != cueText || pts - cueStart >= kMaxCueMs)) {
          if (!closeCue(pts)) {
            failed = true;
            return false;
          }
        }
        // A cue is only opened for non-empty text, so frames without captions leave no cue.
        if (cueText.empty() && !text.empty()) {
          cueText = text;
          cueStart = pts;
        }
        pendingJpeg = jpeg;
        pendingPts = pts;
        ++result.frames;
        return true;
      },
      progress);

  // Checked before cancellation because a failed write also makes ForEachFrame stop early.
  if (failed) {
    result.status = TExportStatus::Failed;
    return result;
  }
  if (!whole) {
    result.status = TExportStatus::Cancelled;
    return result;
  }
  if (!writer) {
    result.status = TExportStatus::NoFrames;
    return result;
  }
  // The held-back frame gets the previous frame's duration, and the open cue ends where that frame
  // ends.
  if (!writer->Write(true, pendingJpeg, pendingPts, lastDuration, result.error) ||
      !closeCue(pendingPts + lastDuration) || !writer->Finish(result.error)) {
    result.status = TExportStatus::Failed;
    return result;
  }
  // On success m_finished is set, so the writer's destructor leaves the file alone and the rename
  // moves it into place.
  if (std::rename(temp.c_str(), outFile.c_str()) != 0) {
    result.error = outFile + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    result.status = TExportStatus::Failed;
    return result;
  }
  result.status = TExportStatus::Done;
  return result;
}

}  // namespace norvista::archive
