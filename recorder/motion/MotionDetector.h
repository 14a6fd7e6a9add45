// The motion detector of one camera: it lays a grid of segments over every
// analysed picture, compares each segment's mean brightness with the same
// segment in an earlier frame, and turns the share of changed segments into
// an intensity in percent. The intensity and the overall brightness, each
// checked against a band, decide between the motion and the no-motion
// notification; a hold-off after a motion notification silences both. It can
// also mark its work in the picture: the outline of each segment with motion
// and a white dot at each segment's bottom-left corner.
//
// The grid is laid from the bottom-left corner (memory row 0 of the picture),
// segments numbered row by row from the bottom, left to right. Two segment
// tables hold the mean colours of the compared frames and the mask flags;
// with AnalyzeEveryFrame above 1 the frames in between are written into the
// first table only, which gives the pairing of frames the camera relies on.
//
// Threads: one thread at a time. The camera analyses on its frame thread and
// changes settings from the user-interface thread, both under its stage
// lock; the notifications run inside Analyze.
//
// Owns its two segment tables, its column sums (room for the widest
// picture) and the sums a shrunk picture is gathered in, allocated once at
// construction, so analysing a frame allocates nothing. Borrows the clock, which must outlive it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/Clock.h"
#include "common/DateTime.h"
#include "recorder/image/CamImage.h"

namespace norvista {

class TMotionDetector;

// A notification: the detector and the intensity of the frame in percent.
using TMotionEvent = std::function<void(TMotionDetector& sender, double intensity)>;

class TMotionDetector {
 public:
  // Room for the largest grid, 255 x 255 segments.
  static constexpr int kTableSize = 65536;
  static constexpr int kMinCells = 2;
  static constexpr int kMaxCells = 255;
  static constexpr std::int32_t kMaxAfterMotionInterval = 600'000;
  static constexpr const char* kSection = "MotionDetector";

  explicit TMotionDetector(const TClock& clock);
  ~TMotionDetector();
  TMotionDetector(const TMotionDetector&) = delete;
  TMotionDetector& operator=(const TMotionDetector&) = delete;

  // Runs one analysis; true when motion was reported for this frame. A
  // missing or empty picture gives false and changes nothing. The picture
  // is drawn on when ShowGrid or ShowMotionInfo is set: the grid dots and
  // the red outlines go into the segments' own pixels, after they are
  // summed, so the next frame sees them only if it is the same picture.
  bool Analyze(TCamImage* image);
  // The same analysis of a frame of frameWidth x frameHeight pixels that was
  // decoded shrunk by 1/2, 1/4 or 1/8 (a DCT-scaled decode: every pixel of
  // the picture stands for the mean of a block of d x d frame pixels, the
  // last block column and row cut at the frame's edge). The grid, the segment
  // numbering, the mask and the intensity are the frame's own; each segment's
  // means are the block means weighted by the frame pixels each block shares
  // with the segment, which gives the frame's exact means wherever the blocks
  // are even. Nothing is drawn into the picture in this form. A picture that
  // is the frame's own size, or no such shrink of it, is analysed as it is.
  // A change between the forms resets, as a change of size does.
  bool Analyze(TCamImage* image, int frameWidth, int frameHeight);
  // The largest shrink (8, 4 or 2; 1 for none) at which a frame of width x
  // height with the current grid keeps at least two decoded pixels across
  // and down every full segment, so each block meets at most two segments
  // of a row or column.
  int ReducedScale(int width, int height) const;
  // The next frame only fills the tables. Tables, selector and mask stay.
  void Reset();

  // Settings. A setter given the current value or one outside the accepted
  // values leaves the setting as it is.
  // Segments across and down: 2..255. A change resets and reloads the mask.
  std::int32_t Columns() const { return m_columns; }
  void SetColumns(std::int32_t value);
  std::int32_t Rows() const { return m_rows; }
  void SetRows(std::int32_t value);
  // Percent of the brightness range a segment must change by: 0..100. A
  // change resets.
  double GlobalSensitivity() const { return m_globalSensitivity; }
  void SetGlobalSensitivity(double value);
  // Comparison period in frames; any value is kept, below 1 works as 1.
  std::int32_t AnalyzeEveryFrame() const { return m_analyzeEveryFrame; }
  void SetAnalyzeEveryFrame(std::int32_t value);
  bool ShowMotionInfo() const { return m_showMotionInfo; }
  void SetShowMotionInfo(bool value);
  bool ShowGrid() const { return m_showGrid; }
  void SetShowGrid(bool value);
  // Kept and written back only; it does not change the picture.
  bool ShowMask() const { return m_showMask; }
  void SetShowMask(bool value);
  // Lowest intensity that counts as motion: above 0.1, at most 100.
  double Threshold() const { return m_threshold; }
  void SetThreshold(double value);
  // Highest intensity that counts as motion: 0..100.
  double MaxIntensity() const { return m_maxIntensity; }
  void SetMaxIntensity(double value);
  // Band of overall brightness, in percent, in which motion is reported.
  double MinBrightness() const { return m_minBrightness; }
  void SetMinBrightness(double value);
  double MaxBrightness() const { return m_maxBrightness; }
  void SetMaxBrightness(double value);
  // Hold-off after a motion notification, milliseconds: 0..600000.
  std::int32_t AfterMotionInterval() const { return m_afterMotionInterval; }
  void SetAfterMotionInterval(std::int32_t value);
  // Path of the mask picture. Another name of an existing file takes it and
  // loads the mask from it; an empty name or a missing file is ignored.
  const std::string& Mask() const { return m_mask; }
  void SetMask(const std::string& value);

  // Results of the last analysis.
  double Intensity() const { return m_intensity; }
  // Microseconds the last analysis took, up to its notification.
  std::uint32_t ProcessingTime() const { return m_processingTime; }
  // When motion was last reported (the clock's local time); 0 before that.
  TDateTime LastMotionTime() const { return m_lastMotionTime; }

  // The section of the camera settings file. LoadSection reads only an
  // existing file and answers whether it did; each value goes through its
  // setter, and the first one that does not read as its kind ends the
  // reading (the later keys keep their values). SaveSection makes the
  // file's folder and writes every key; false when something failed.
  bool LoadSection(const std::string& path);
  bool SaveSection(const std::string& path) const;

  TMotionEvent OnMotion;
  TMotionEvent OnNoMotion;

 private:
  struct TSegment {
    std::uint8_t blue;
    std::uint8_t green;
    std::uint8_t red;
    // 1: excluded by the mask.
    std::uint8_t masked;
  };

  // The segment grid of a width x height picture.
  struct TGrid {
    int segmentWidth;
    int segmentHeight;
    int columns;
    int rows;
    int lastWidth;  // of the last column, which takes what is left
  };
  TGrid GridFor(int width, int height) const;
  // A new size or form of picture resets.
  void NoteInput(int width, int height, int scale);
  // The tables for this frame; flips the selector on an analysing frame.
  void ChooseTables(TSegment*& current, TSegment*& previous);
  // The analysis of a shrunk picture of a width x height frame.
  bool AnalyzeReduced(const TCamImage& image, int scale, int width, int height,
                      std::chrono::steady_clock::time_point start);
  // Sums a shrunk picture into m_segmentSums (blue, green, red of each
  // segment of the frame's grid, in segment order).
  void SumReduced(const TCamImage& image, int scale, int width, int height, int segmentWidth, int segmentHeight,
                  int columns, int rows);
  // Steps 7 on: counter, intensity, brightness, hold-off, notifications.
  bool Conclude(std::chrono::steady_clock::time_point start, int moving, int total, std::uint32_t brightnessSum);

  // Loads the mask picture into the mask flags of both tables; a file that
  // cannot be read keeps the old flags.
  void LoadMask();

  const TClock& m_clock;

  std::int32_t m_columns = 64;
  std::int32_t m_rows = 48;
  double m_globalSensitivity = 5;
  std::int32_t m_analyzeEveryFrame = 1;
  bool m_showMotionInfo = true;
  bool m_showGrid = false;
  bool m_showMask = false;
  double m_threshold = 1.5;
  double m_maxIntensity = 90;
  double m_minBrightness = 10;
  double m_maxBrightness = 80;
  std::int32_t m_afterMotionInterval = 0;
  std::string m_mask;

  // Tables A and B, zero at construction (no segment masked).
  std::unique_ptr<TSegment[]> m_tableA;
  std::unique_ptr<TSegment[]> m_tableB;
  // Set: the next analysing frame goes into B and is compared with A.
  bool m_selector = false;
  std::uint32_t m_frameCounter = 0;
  bool m_resetPending = true;
  int m_lastWidth = 0;
  int m_lastHeight = 0;

  double m_intensity = 0;
  std::uint32_t m_processingTime = 0;
  TDateTime m_lastMotionTime = 0;

  // Byte sums down the picture rows of one segment row, one per byte of a
  // picture row (blue, green, red of each pixel column).
  std::unique_ptr<std::uint32_t[]> m_columnSums;
  // The shrink of the last analysed picture (1: the frame's own size).
  int m_lastScale = 1;
  // Segment sums of a shrunk picture, three per segment, and the weighted
  // sums of one decoded row per segment column.
  std::unique_ptr<std::uint64_t[]> m_segmentSums;
  std::unique_ptr<std::uint32_t[]> m_rowSums;
  // Per decoded column of a shrunk picture: the offset of its segment
  // column's sums and the frame pixels it shares with that segment column
  // and with the next; kept for the size, shrink and grid it was made for.
  struct TBlockColumn {
    std::uint16_t offset;
    std::uint8_t here;
    std::uint8_t next;
  };
  std::unique_ptr<TBlockColumn[]> m_blockColumns;
  int m_blockWidth = 0;
  int m_blockScale = 0;
  int m_blockSegmentWidth = 0;
  int m_blockFrameWidth = 0;
};

}  // namespace norvista
