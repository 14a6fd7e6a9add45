#include "recorder/motion/MotionDetector.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "common/DateTimeFormat.h"
#include "common/FilesUtils.h"
#include "common/FormatSettings.h"
#include "common/IniFile.h"
#include "common/TextUtils.h"

namespace norvista {
namespace {

bool IsFile(const std::string& path) {
  if (path.empty()) return false;
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// The brightness change, in steps of 0..255, that a sensitivity in percent
// stands for: rounded to the nearest step, halves to the even one.
int SensitivitySteps(double sensitivity) {
  const double steps = sensitivity * 2.56;
  double whole = std::floor(steps);
  const double fraction = steps - whole;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0)) whole += 1;
  return static_cast<int>(whole);
}

inline int Brightness(int blue, int green, int red) { return (77 * red + 150 * green + 29 * blue) >> 8; }

// The column sums of a band: its first row copied, the others added.
void CopyRow(std::uint32_t* __restrict sums, const std::uint8_t* __restrict row, int n) {
  for (int i = 0; i < n; ++i) sums[i] = row[i];
}
void AddRow(std::uint32_t* __restrict sums, const std::uint8_t* __restrict row, int n) {
  for (int i = 0; i < n; ++i) sums[i] += row[i];
}

// Divides segment sums by their pixel count. Sums below 2^32 (all but those
// of very large segments) take a multiplication by a 64-bit reciprocal, exact
// for every 32-bit dividend, instead of a division: three of these per
// segment would otherwise cost as much as summing a small segment.
class TMeanDivider {
 public:
  explicit TMeanDivider(std::uint64_t count)
      : m_count(count),
        m_reciprocal(count > 1 ? UINT64_MAX / count + 1 : 0),
        m_fast(count > 1 && count * 255 <= UINT32_MAX) {}

  std::uint8_t operator()(std::uint64_t sum) const {
    if (m_fast) return static_cast<std::uint8_t>((static_cast<unsigned __int128>(m_reciprocal) * sum) >> 64);
    return static_cast<std::uint8_t>(sum / m_count);
  }

 private:
  std::uint64_t m_count;
  std::uint64_t m_reciprocal;
  bool m_fast;
};

inline int CeilDiv(int a, int b) { return (a + b - 1) / b; }

// Red pixels: sixteen of them as a pattern for long lines, and the 4-byte
// word of one red pixel followed by the blue byte of the next, which is red
// too inside a line (after its last pixel a 3-byte store is used instead).
constexpr std::array<std::uint8_t, 48> kRedPattern = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255,
                                                      0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255,
                                                      0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255};

inline void PaintPixel(std::uint8_t* p) { std::memcpy(p, kRedPattern.data(), 3); }

void PaintLine(std::uint8_t* p, int pixels) {
  for (; pixels > 16; pixels -= 16, p += 48) std::memcpy(p, kRedPattern.data(), 48);
  for (; pixels > 1; --pixels, p += 3) std::memcpy(p, kRedPattern.data(), 4);
  PaintPixel(p);
}

// The outlines of the segments with motion in one segment row (memory rows
// y0..y1-1; `moved` lists their columns in ascending order), painted row by
// row: the whole width of each on the band's bottom and top rows, neighbours
// joined into one line, and its leftmost and rightmost pixel in between.
void DrawOutlines(TCamImage& image, const std::uint8_t* moved, int movedCount, int columns, int segmentWidth,
                  int lastWidth, int y0, int y1) {
  const auto runOf = [&](int column) { return column + 1 < columns ? segmentWidth : lastWidth; };
  for (const int y : {y0, y1 - 1}) {
    std::uint8_t* row = image.Row(y);
    for (int i = 0; i < movedCount;) {
      const int first = moved[i];
      int last = first;
      for (++i; i < movedCount && moved[i] == last + 1; ++i) last = moved[i];
      PaintLine(row + 3 * first * segmentWidth, (last - first) * segmentWidth + runOf(last));
    }
  }
  for (int y = y0 + 1; y < y1 - 1; ++y) {
    std::uint8_t* row = image.Row(y);
    for (int i = 0; i < movedCount; ++i) {
      std::uint8_t* p = row + 3 * moved[i] * segmentWidth;
      PaintPixel(p);
      PaintPixel(p + 3 * (runOf(moved[i]) - 1));
    }
  }
}

}  // namespace

TMotionDetector::TMotionDetector(const TClock& clock)
    : m_clock(clock),
      m_tableA(new TSegment[kTableSize]()),
      m_tableB(new TSegment[kTableSize]()),
      m_columnSums(new std::uint32_t[3 * TCamImage::kMaxSide]),
      m_segmentSums(new std::uint64_t[3 * kTableSize]),
      m_rowSums(new std::uint32_t[3 * kMaxCells]),
      m_blockColumns(new TBlockColumn[TCamImage::kMaxSide / 2 + 1]) {}

TMotionDetector::~TMotionDetector() = default;

void TMotionDetector::Reset() {
  m_frameCounter = 0;
  m_resetPending = true;
}

void TMotionDetector::NoteInput(int width, int height, int scale) {
  if (width != m_lastWidth || height != m_lastHeight || scale != m_lastScale) {
    Reset();
    m_lastWidth = width;
    m_lastHeight = height;
    m_lastScale = scale;
  }
}

void TMotionDetector::ChooseTables(TSegment*& current, TSegment*& previous) {
  // On an analysing frame the tables take turns; the frames in between go
  // into A and are compared with themselves.
  const std::uint32_t period = m_analyzeEveryFrame < 1 ? 1u : static_cast<std::uint32_t>(m_analyzeEveryFrame);
  previous = m_tableA.get();
  current = m_tableA.get();
  if (m_frameCounter % period == 0) {
    if (m_selector)
      current = m_tableB.get();
    else
      previous = m_tableB.get();
    m_selector = !m_selector;
  }
}

TMotionDetector::TGrid TMotionDetector::GridFor(int width, int height) const {
  // The grid from the bottom-left corner; the last column and row take what
  // is left.
  TGrid grid;
  grid.segmentWidth = CeilDiv(width, m_columns);
  grid.segmentHeight = CeilDiv(height, m_rows);
  grid.columns = CeilDiv(width, grid.segmentWidth);
  grid.rows = CeilDiv(height, grid.segmentHeight);
  grid.lastWidth = width - (grid.columns - 1) * grid.segmentWidth;
  return grid;
}

int TMotionDetector::ReducedScale(int width, int height) const {
  if (width <= 0 || height <= 0) return 1;
  const int segmentWidth = CeilDiv(width, m_columns);
  const int segmentHeight = CeilDiv(height, m_rows);
  for (const int scale : {8, 4, 2})
    if (segmentWidth >= 2 * scale && segmentHeight >= 2 * scale) return scale;
  return 1;
}

bool TMotionDetector::Analyze(TCamImage* image, int frameWidth, int frameHeight) {
  const auto start = std::chrono::steady_clock::now();
  if (image == nullptr || image->Width() <= 0 || image->Height() <= 0) return false;
  if (frameWidth > 0 && frameHeight > 0 && (image->Width() != frameWidth || image->Height() != frameHeight)) {
    for (const int scale : {2, 4, 8}) {
      if (image->Width() == CeilDiv(frameWidth, scale) && image->Height() == CeilDiv(frameHeight, scale) &&
          CeilDiv(frameWidth, m_columns) >= scale && CeilDiv(frameHeight, m_rows) >= scale)
        return AnalyzeReduced(*image, scale, frameWidth, frameHeight, start);
    }
  }
  return Analyze(image);
}

bool TMotionDetector::AnalyzeReduced(const TCamImage& image, int scale, int width, int height,
                                     std::chrono::steady_clock::time_point start) {
  NoteInput(width, height, scale);
  const auto [segmentWidth, segmentHeight, columns, rows, lastWidth] = GridFor(width, height);
  const int threshold = SensitivitySteps(m_globalSensitivity);
  TSegment* previous = nullptr;
  TSegment* current = nullptr;
  ChooseTables(current, previous);
  const bool compare = !m_resetPending;

  SumReduced(image, scale, width, height, segmentWidth, segmentHeight, columns, rows);
  std::uint32_t brightnessSum = 0;
  int moving = 0;
  int k = 0;
  const std::uint64_t* sum = m_segmentSums.get();
  for (int row = 0; row < rows; ++row) {
    const std::uint64_t bandHeight = static_cast<std::uint64_t>(std::min(segmentHeight, height - row * segmentHeight));
    const TMeanDivider fullMean(bandHeight * static_cast<std::uint64_t>(segmentWidth));
    const TMeanDivider lastMean(bandHeight * static_cast<std::uint64_t>(lastWidth));
    for (int column = 0; column < columns; ++column, ++k, sum += 3) {
      const TMeanDivider& mean = column + 1 < columns ? fullMean : lastMean;
      TSegment& segment = current[k];
      segment.blue = mean(sum[0]);
      segment.green = mean(sum[1]);
      segment.red = mean(sum[2]);
      const int y = Brightness(segment.blue, segment.green, segment.red);
      brightnessSum += static_cast<std::uint32_t>(y);
      if (!compare) continue;
      const TSegment& before = previous[k];
      const int yp = Brightness(before.blue, before.green, before.red);
      if (std::abs(y - yp) >= threshold && segment.masked == 0) ++moving;
    }
  }
  return Conclude(start, moving, columns * rows, brightnessSum);
}

void TMotionDetector::SumReduced(const TCamImage& image, int scale, int width, int height, int segmentWidth,
                                 int segmentHeight, int columns, int rows) {
  // A decoded pixel stands for the frame pixels of its block: columns
  // [x * scale, x * scale + scale) and picture rows (from the top) likewise,
  // both cut at the frame's edge. A block meets at most two segments in each
  // direction (segments are at least the block's size), and adds its value
  // once for every frame pixel it shares with each.
  std::fill_n(m_segmentSums.get(), 3 * static_cast<std::size_t>(columns) * rows, 0);
  std::uint32_t* rowSums = m_rowSums.get();
  const int reducedWidth = image.Width();
  const int reducedHeight = image.Height();
  // Where each decoded column goes: its segment column and the frame pixels
  // it shares with it and with the next one. The same for every row, and
  // for every frame of the same size and grid.
  TBlockColumn* blocks = m_blockColumns.get();
  if (reducedWidth != m_blockWidth || scale != m_blockScale || segmentWidth != m_blockSegmentWidth ||
      width != m_blockFrameWidth) {
    for (int x = 0; x < reducedWidth; ++x) {
      const int x0 = x * scale;
      const int x1 = std::min(x0 + scale, width);
      const int c = x0 / segmentWidth;
      const int split = std::min((c + 1) * segmentWidth, x1);
      blocks[x] = {static_cast<std::uint16_t>(3 * c), static_cast<std::uint8_t>(split - x0),
                   static_cast<std::uint8_t>(x1 - split)};
    }
    m_blockWidth = reducedWidth;
    m_blockScale = scale;
    m_blockSegmentWidth = segmentWidth;
    m_blockFrameWidth = width;
  }
  for (int r = 0; r < reducedHeight; ++r) {
    // Memory row r is picture row reducedHeight - 1 - r from the top; its
    // frame rows, counted in memory rows from the bottom, are [y0, y1).
    const int top = (reducedHeight - 1 - r) * scale;
    const int y1 = height - top;
    const int y0 = std::max(0, y1 - scale);
    std::fill_n(rowSums, 3 * static_cast<std::size_t>(columns), 0);
    const std::uint8_t* p = image.Row(r);
    for (int x = 0; x < reducedWidth; ++x, p += 3) {
      const TBlockColumn block = blocks[x];
      std::uint32_t* sum = rowSums + block.offset;
      sum[0] += block.here * p[0];
      sum[1] += block.here * p[1];
      sum[2] += block.here * p[2];
      if (block.next != 0) {
        sum[3] += block.next * p[0];
        sum[4] += block.next * p[1];
        sum[5] += block.next * p[2];
      }
    }
    const int band = y0 / segmentHeight;
    const int split = std::min((band + 1) * segmentHeight, y1);
    const auto addRow = [&](int segmentRow, std::uint64_t weight) {
      std::uint64_t* dst = m_segmentSums.get() + 3 * static_cast<std::size_t>(segmentRow) * columns;
      for (int i = 0; i < 3 * columns; ++i) dst[i] += weight * rowSums[i];
    };
    addRow(band, static_cast<std::uint64_t>(split - y0));
    if (split < y1 && band + 1 < rows) addRow(band + 1, static_cast<std::uint64_t>(y1 - split));
  }
}

bool TMotionDetector::Analyze(TCamImage* image) {
  const auto start = std::chrono::steady_clock::now();
  if (image == nullptr || image->Width() <= 0 || image->Height() <= 0) return false;
  const int width = image->Width();
  const int height = image->Height();
  NoteInput(width, height, 1);

  const auto [segmentWidth, segmentHeight, columns, rows, lastWidth] = GridFor(width, height);
  const int threshold = SensitivitySteps(m_globalSensitivity);

  TSegment* previous = nullptr;
  TSegment* current = nullptr;
  ChooseTables(current, previous);
  const bool compare = !m_resetPending;

  std::uint32_t brightnessSum = 0;
  int moving = 0;
  int k = 0;
  for (int row = 0; row < rows; ++row) {
    const int y0 = row * segmentHeight;
    const int y1 = std::min(y0 + segmentHeight, height);
    // One pass over the band's pixels: each picture row is added byte by
    // byte to the column sums (a loop the compiler turns into vector code),
    // then the column sums are added up per segment.
    std::uint32_t* columnSums = m_columnSums.get();
    const int rowBytes = 3 * width;
    CopyRow(columnSums, image->Row(y0), rowBytes);
    for (int y = y0 + 1; y < y1; ++y) AddRow(columnSums, image->Row(y), rowBytes);

    const std::uint64_t bandHeight = static_cast<std::uint64_t>(y1 - y0);
    const TMeanDivider fullMean(bandHeight * static_cast<std::uint64_t>(segmentWidth));
    const TMeanDivider lastMean(bandHeight * static_cast<std::uint64_t>(lastWidth));
    const std::uint32_t* sum = columnSums;
    // The outlines are drawn once the whole segment row is summed; they stay
    // inside their own segments.
    std::array<std::uint8_t, kMaxCells> moved;
    int movedCount = 0;
    for (int column = 0; column < columns; ++column, ++k) {
      const int x0 = column * segmentWidth;
      const int runWidth = column + 1 < columns ? segmentWidth : lastWidth;
      std::uint64_t blue = 0;
      std::uint64_t green = 0;
      std::uint64_t red = 0;
      for (const std::uint32_t* end = sum + 3 * runWidth; sum != end; sum += 3) {
        blue += sum[0];
        green += sum[1];
        red += sum[2];
      }
      const TMeanDivider& mean = column + 1 < columns ? fullMean : lastMean;
      TSegment& segment = current[k];
      segment.blue = mean(blue);
      segment.green = mean(green);
      segment.red = mean(red);
      const int y = Brightness(segment.blue, segment.green, segment.red);
      brightnessSum += static_cast<std::uint32_t>(y);
      if (m_showGrid) {
        std::uint8_t* dot = image->Row(y0) + 3 * x0;
        dot[0] = dot[1] = dot[2] = 255;
      }
      if (!compare) continue;
      const TSegment& before = previous[k];
      const int yp = Brightness(before.blue, before.green, before.red);
      if (std::abs(y - yp) >= threshold && segment.masked == 0) {
        ++moving;
        moved[movedCount++] = static_cast<std::uint8_t>(column);
      }
    }
    if (m_showMotionInfo && movedCount > 0)
      DrawOutlines(*image, moved.data(), movedCount, columns, segmentWidth, lastWidth, y0, y1);
  }

  return Conclude(start, moving, columns * rows, brightnessSum);
}

bool TMotionDetector::Conclude(std::chrono::steady_clock::time_point start, int moving, int total,
                               std::uint32_t brightnessSum) {
  ++m_frameCounter;
  m_resetPending = false;

  const std::uint32_t meanBrightness = brightnessSum / static_cast<std::uint32_t>(total);
  const double intensity = static_cast<double>(moving) / total * 100;
  const double brightness = static_cast<double>(meanBrightness) / 256 * 100;
  m_intensity = intensity;
  m_processingTime = static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());

  const TDateTime now = m_clock.Now();
  if (MilliSecondsBetween(now, m_lastMotionTime) < m_afterMotionInterval) return false;

  if (m_threshold <= intensity && intensity <= m_maxIntensity && m_minBrightness <= brightness &&
      brightness <= m_maxBrightness) {
    m_lastMotionTime = now;
    if (OnMotion) OnMotion(*this, intensity);
    return true;
  }
  if (OnNoMotion) OnNoMotion(*this, intensity);
  return false;
}

void TMotionDetector::SetColumns(std::int32_t value) {
  if (value == m_columns || value < kMinCells || value > kMaxCells) return;
  m_columns = value;
  Reset();
  LoadMask();
}

void TMotionDetector::SetRows(std::int32_t value) {
  if (value == m_rows || value < kMinCells || value > kMaxCells) return;
  m_rows = value;
  Reset();
  LoadMask();
}

void TMotionDetector::SetGlobalSensitivity(double value) {
  // Written so that NaN is refused too.
  if (value == m_globalSensitivity || !(value >= 0 && value <= 100)) return;
  m_globalSensitivity = value;
  Reset();
}

void TMotionDetector::SetAnalyzeEveryFrame(std::int32_t value) { m_analyzeEveryFrame = value; }

void TMotionDetector::SetShowMotionInfo(bool value) { m_showMotionInfo = value; }

void TMotionDetector::SetShowGrid(bool value) { m_showGrid = value; }

void TMotionDetector::SetShowMask(bool value) { m_showMask = value; }

void TMotionDetector::SetThreshold(double value) {
  if (value == m_threshold || !(value > 0.1 && value <= 100)) return;
  m_threshold = value;
}

void TMotionDetector::SetMaxIntensity(double value) {
  if (value == m_maxIntensity || !(value >= 0 && value <= 100)) return;
  m_maxIntensity = value;
}

void TMotionDetector::SetMinBrightness(double value) {
  if (value == m_minBrightness || !(value >= 0 && value <= 100)) return;
  m_minBrightness = value;
}

void TMotionDetector::SetMaxBrightness(double value) {
  if (value == m_maxBrightness || !(value >= 0 && value <= 100)) return;
  m_maxBrightness = value;
}

void TMotionDetector::SetAfterMotionInterval(std::int32_t value) {
  if (value == m_afterMotionInterval || value < 0 || value > kMaxAfterMotionInterval) return;
  m_afterMotionInterval = value;
}

void TMotionDetector::SetMask(const std::string& value) {
  if (value == m_mask || !IsFile(value)) return;
  m_mask = value;
  LoadMask();
}

void TMotionDetector::LoadMask() {
  if (!IsFile(m_mask)) return;
  TCamImage picture;
  if (!picture.LoadBitmapFile(m_mask) || picture.Width() <= 0 || picture.Height() <= 0) return;
  const int width = picture.Width();
  const int height = picture.Height();
  const int segmentWidth = CeilDiv(width, m_columns);
  const int segmentHeight = CeilDiv(height, m_rows);
  // Segment k of the mask is segment k of the frames; records past the
  // mask's own grid keep their flags.
  int k = 0;
  for (int y0 = 0; y0 < height; y0 += segmentHeight) {
    const std::uint8_t* row = picture.Row(y0);
    for (int x0 = 0; x0 < width; x0 += segmentWidth, ++k) {
      const std::uint8_t* p = row + 3 * x0;
      const std::uint8_t masked = (p[0] | p[1] | p[2]) == 0 ? 1 : 0;
      m_tableA[k].masked = masked;
      m_tableB[k].masked = masked;
    }
  }
}

bool TMotionDetector::LoadSection(const std::string& path) {
  if (!IsFile(path)) return false;
  try {
    const TFormatSettings fs = TFormatSettings::Regional();
    const TIniFile ini(path, fs);
    // Each reader answers false when the text is not of its kind, which ends
    // the reading there.
    const auto readInt = [&](std::string_view key, std::string_view def, void (TMotionDetector::*set)(std::int32_t)) {
      std::int32_t value = 0;
      if (!TryStrToInt(ini.ReadString(kSection, key, def), value)) return false;
      (this->*set)(value);
      return true;
    };
    const auto readFloat = [&](std::string_view key, std::string_view def, void (TMotionDetector::*set)(double)) {
      double value = 0;
      if (!TryStrToFloat(ini.ReadString(kSection, key, def), fs, value)) return false;
      (this->*set)(value);
      return true;
    };
    const auto readSwitch = [&](std::string_view key, std::string_view def, void (TMotionDetector::*set)(bool)) {
      std::int32_t value = 0;
      if (!TryStrToInt(ini.ReadString(kSection, key, def), value)) return false;
      (this->*set)(value != 0);
      return true;
    };
    readInt("Columns", "32", &TMotionDetector::SetColumns) && readInt("Rows", "24", &TMotionDetector::SetRows) &&
        readFloat("GlobalSensitivity", "4", &TMotionDetector::SetGlobalSensitivity) &&
        readInt("AnalyzeEveryFrame", "1", &TMotionDetector::SetAnalyzeEveryFrame) &&
        readSwitch("ShowMotionInfo", "1", &TMotionDetector::SetShowMotionInfo) &&
        readSwitch("ShowGrid", "0", &TMotionDetector::SetShowGrid) &&
        readSwitch("ShowMask", "0", &TMotionDetector::SetShowMask) &&
        readFloat("Threshold", "1,5", &TMotionDetector::SetThreshold) &&
        readFloat("MinBrightness", "10", &TMotionDetector::SetMinBrightness) &&
        readFloat("MaxBrightness", "80", &TMotionDetector::SetMaxBrightness) &&
        readFloat("MaxIntensity", "90", &TMotionDetector::SetMaxIntensity) &&
        readInt("AfterMotionInterval", "0", &TMotionDetector::SetAfterMotionInterval) &&
        (SetMask(ini.ReadString(kSection, "Mask", "")), true);
  } catch (...) {
    // The values read so far stay applied.
  }
  return true;
}

bool TMotionDetector::SaveSection(const std::string& path) const {
  try {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    if (!folder.empty() && !ForceFolders(folder)) return false;
    const TFormatSettings fs = TFormatSettings::Regional();
    TIniFile ini(path, fs);
    const auto write = [&](std::string_view key, std::string_view value) {
      return ini.WriteString(kSection, key, value);
    };
    const auto number = [&](double value) { return FloatToStr(value, fs); };
    const auto on = [](bool value) { return std::string_view(value ? "1" : "0"); };
    return write("Columns", IntToStr(m_columns)) && write("Rows", IntToStr(m_rows)) &&
           write("GlobalSensitivity", number(m_globalSensitivity)) &&
           write("AnalyzeEveryFrame", IntToStr(m_analyzeEveryFrame)) && write("ShowMotionInfo", on(m_showMotionInfo)) &&
           write("ShowGrid", on(m_showGrid)) && write("ShowMask", on(m_showMask)) &&
           write("Threshold", number(m_threshold)) && write("MinBrightness", number(m_minBrightness)) &&
           write("MaxBrightness", number(m_maxBrightness)) && write("MaxIntensity", number(m_maxIntensity)) &&
           write("AfterMotionInterval", IntToStr(m_afterMotionInterval)) && write("Mask", m_mask);
  } catch (...) {
    return false;
  }
}

}  // namespace norvista
