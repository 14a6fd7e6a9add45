/*
 * Turns a camera's state into the strings and icon slots that the camera list and the statistics
 * panel show, reading only the camera's getters and the format settings. Fixed tables give the
 * eight initial column captions and the nineteen statistics fields with their groups, labels and
 * tooltips, indexed by the header's column and field enums. LoadedRowTexts builds a row once per
 * camera, and RefreshRowTexts later rewrites columns 2 to 7. The icon slot functions choose by
 * state with the same precedence as the matching text functions.
 */
#include "recorder/app/CameraTexts.h"

#include "common/DateTimeFormat.h"
#include "common/FilesUtils.h"

namespace norvista {
namespace {

// Shown in the three current-connection fields that need a live connection.
constexpr const char* kNoLink = "Нет связи";

constexpr std::array<const char*, kCamColumnCount> kColumnCaptions = {
    "Камера", "Хост:порт", "Соединение", "FPS", "Тип", "Запись", "Детектор движения", "На диске"};

constexpr std::array<TStatFieldInfo, kStatFieldCount> kStatFields = {{
    {TStatGroup::Totals, "Имя камеры:", "Имя камеры"},
    {TStatGroup::Totals, "Время работы:", "Время работы камеры\nс момента ее создания"},
    {TStatGroup::Totals, "Весь трафик:", "Весь трафик, полученный камерой\nс момента ее создания"},
    {TStatGroup::Totals, "Всего кадров:", "Количество полученных с момента\nсоздания камеры кадров"},
    {TStatGroup::Totals, "Отброшено кадров:", "Количество отброшенных (лишних) кадров\nс момента создания камеры"},
    {TStatGroup::Totals, "Повреждено кадров:", "Количество поврежденных кадров\nполученных с момента создания камеры"},
    {TStatGroup::Totals, "Записано кадров:", "Общее количество записанных на диск кадров\nс момента создания камеры"},
    {TStatGroup::Totals, "Переподключений:", "Количество повторных подключений\nк камере из за потери связи"},
    {TStatGroup::Totals, "На диске:", "Общее занимаемое сценами\nкамеры место на диске"},
    {TStatGroup::Current, "Время работы:", "Время работы камеры\nс момента последнего соединения"},
    {TStatGroup::Current, "Режим:", "Формат принимаемых данных (JPEG / MotionJPEG)"},
    {TStatGroup::Current, "Разрешение:", "Разрешение"},
    {TStatGroup::Current, "Fps:", "Текущая частота кадров"},
    {TStatGroup::Current, "Скорость:", "Текущая скорость потока данных с камеры"},
    {TStatGroup::Current, "Трафик:", "Трафик, полученный с камеры\nс момента последнего соединения"},
    {TStatGroup::Current, "Получено кадров:", "Количество полученных с камеры кадров\nс момента последнего соединения"},
    {TStatGroup::Current, "Отброшено кадров:", "Количество отброшенных (лишних)\nкадров с момента соединения"},
    {TStatGroup::Current, "Повреждено кадров:", "Количество поврежденных\nкадров с момента соединения"},
    {TStatGroup::Current, "Записано кадров:", "Количество записанных на диск\nкадров с момента соединения"},
}};

}  // namespace

const char* InitialColumnCaption(int column) {
  // Out-of-range columns give an empty caption instead of throwing.
  return column >= 0 && column < kCamColumnCount ? kColumnCaptions[static_cast<std::size_t>(column)] : "";
}

std::string HostPortText(const TIPCam2& camera) { return camera.Host() + ":" + std::to_string(camera.Port()); }

TCamRowTexts LoadedRowTexts(const TIPCam2& camera) {
  // Columns 2 to 7 keep these texts until the statistics timer's first RefreshRowTexts.
  return {camera.CamName(), HostPortText(camera), "Отключено", "0", "-", "Нет", "", ""};
}

TCamRowTexts ProvisionalRowTexts() { return {"Новая камера", "192.168.0.20:80", "", "", "", "", "", ""}; }

std::string ConnectionText(const TIPCam2& camera) {
  // Connected wins over connecting, the same order as CameraIconSlot and ConnectionIconSlot use.
  if (camera.IsConnected()) return "Подключено";
  if (camera.IsConnecting()) return "Подключение...";
  return "Отключено";
}

// Always asks CamModeText with the HTTP protocol, so only the mode number decides the text.
std::string ModeText(int mode) { return CamModeText(static_cast<TModes>(mode), TCamProtocol::HTTP); }

std::string ModeText(const TIPCam2& camera) { return CamModeText(camera.Mode(), camera.Protocol()); }

std::string RecordingText(const TIPCam2& camera) {
  // Precedence is recording, then pre-recording, then enabled but waiting. RecordingIconSlot
  // checks in the same order.
  if (camera.Recording()) return "Запись";
  if (camera.PreRecording()) return "Предзапись";
  if (camera.EnableRecording()) return "Ожидание";
  return "Отключена";
}

std::string MotionText(const TIPCam2& camera) {
  // With detection off, the motion flag is not consulted at all.
  if (!camera.MotionDetection()) return "Выключен";
  if (camera.Motion()) return "Движение!";
  return "Нет движения";
}

void RefreshRowTexts(const TIPCam2& camera, TCamRowTexts& row, const TFormatSettings& fs) {
  row[kColConnection] = ConnectionText(camera);
  row[kColFps] = FpsText(camera.Fps(), fs);
  const std::string mode = ModeText(camera);
  // An empty mode text leaves the previous type text in place, e.g. the "-" of LoadedRowTexts
  // stays until a mode is known.
  if (!mode.empty()) row[kColType] = mode;
  row[kColRecording] = RecordingText(camera);
  row[kColMotion] = MotionText(camera);
  row[kColDisk] = SizeText(camera.UsedDiskSpace(), fs);
}

// Each state function returns slots from its own range: 0-2 here, 4-6 for the connection, 8, 10,
// 11 and 12 for recording, and 13-15 for motion. Slots 3, 7 and 9 are returned by none of these
// functions.
int CameraIconSlot(const TIPCam2& camera) {
  if (camera.IsConnected()) return 2;
  if (camera.IsConnecting()) return 1;
  return 0;
}

int ConnectionIconSlot(const TIPCam2& camera) {
  if (camera.IsConnected()) return 6;
  if (camera.IsConnecting()) return 5;
  return 4;
}

int RecordingIconSlot(const TIPCam2& camera) {
  if (camera.Recording()) return 10;
  if (camera.PreRecording()) return 11;
  if (camera.EnableRecording()) return 8;
  return 12;
}

int MotionIconSlot(const TIPCam2& camera) {
  if (!camera.MotionDetection()) return 15;
  if (camera.Motion()) return 13;
  return 14;
}

int CellIconSlot(const TIPCam2& camera, int column) {
  // Columns 1, 3, 4 and 7 fall to -1, the same value the model gives for rows without a camera.
  switch (column) {
    case kColCamera:
      return CameraIconSlot(camera);
    case kColConnection:
      return ConnectionIconSlot(camera);
    case kColRecording:
      return RecordingIconSlot(camera);
    case kColMotion:
      return MotionIconSlot(camera);
    default:
      return -1;
  }
}

std::string CountText(std::int64_t value) { return std::to_string(value); }

std::string FpsText(double value, const TFormatSettings& fs) { return FloatToStr(value, fs); }

std::string DurationText(TDateTime start, TDateTime now) {
  // Each unit is the whole count of that unit minus the larger units already taken. For example,
  // 90061 seconds gives d=1, h=25-24=1, m=1501-1440-60=1 and s=90061-86400-3600-60=1. The result
  // ends with a trailing space.
  const std::int64_t d = DaysBetween(start, now);
  const std::int64_t h = HoursBetween(start, now) - 24 * d;
  const std::int64_t m = MinutesBetween(start, now) - 1440 * d - 60 * h;
  const std::int64_t s = SecondsBetween(start, now) - 86400 * d - 3600 * h - 60 * m;
  return std::to_string(d) + " дн. " + std::to_string(h) + " ч. " + std::to_string(m) + " м. " + std::to_string(s) +
         " с. ";
}

std::string ListHeaderText(int rowCount) { return "Список камер (" + std::to_string(rowCount) + ")"; }
std::string CameraColumnCaption(int rowCount) { return "Камера (" + std::to_string(rowCount) + ")"; }
std::string FpsColumnCaption(double fpsSum, const TFormatSettings& fs) { return "FPS (" + FpsText(fpsSum, fs) + ")"; }
std::string DiskColumnCaption(std::int64_t bytesSum, const TFormatSettings& fs) {
  return "На диске (" + SizeText(bytesSum, fs) + ")";
}

// at() throws std::out_of_range for a field outside 0 to 18.
const TStatFieldInfo& StatFieldInfo(int field) { return kStatFields.at(static_cast<std::size_t>(field)); }

const char* StatGroupCaption(TStatGroup group) {
  return group == TStatGroup::Totals ? "Статистика общая по выбранной камере"
                                     : "Текущее соединение с выбранной камерой";
}

TStatValues StatisticsValues(const TIPCam2* camera, TDateTime now, const TFormatSettings& fs) {
  TStatValues v;
  // Without a camera, all nineteen strings stay empty.
  if (camera == nullptr) return v;
  const TIPCam2& c = *camera;
  v[kStatName] = c.CamName();
  v[kStatTotalWorkTime] = DurationText(c.StartTime(), now);
  v[kStatTotalTraffic] = SizeText(c.TrafCount(), fs);
  v[kStatTotalFrames] = CountText(c.FramesCount());
  v[kStatTotalDropped] = CountText(c.DropFramesCount());
  v[kStatTotalDamaged] = CountText(c.BadFramesCount());
  // Recorded frames are shown out of received minus dropped frames, e.g. 900 recorded, 1000
  // received and 50 dropped reads "900 из 950".
  v[kStatTotalRecorded] = CountText(c.RecordFramesCount()) + " из " + CountText(c.FramesCount() - c.DropFramesCount());
  v[kStatReconnections] = CountText(c.ReconnectCount());
  v[kStatTotalDisk] = SizeText(c.UsedDiskSpace(), fs);
  // Work time, mode and resolution of the current connection need a live connection. The other
  // current fields are filled from the camera's counters either way.
  if (c.IsConnected()) {
    v[kStatCurWorkTime] = DurationText(c.LastConnectionTime(), now);
    v[kStatCurMode] = ModeText(c);
    v[kStatCurResolution] = std::to_string(c.OriginalImageWidth()) + "x" + std::to_string(c.OriginalImageHeight());
  } else {
    v[kStatCurWorkTime] = kNoLink;
    v[kStatCurMode] = kNoLink;
    v[kStatCurResolution] = kNoLink;
  }
  // The fps and the speed both get a per-second unit appended.
  v[kStatCurFps] = FpsText(c.Fps(), fs) + " кадр/сек";
  v[kStatCurSpeed] = SizeText(c.ConnectionSpeed(), fs) + "/сек";
  v[kStatCurTraffic] = SizeText(c.ConnectionTrafCount(), fs);
  v[kStatCurFrames] = CountText(c.ConnectionFrameCount());
  v[kStatCurDropped] = CountText(c.ConnectionDropFramesCount());
  v[kStatCurDamaged] = CountText(c.ConnectionBadFramesCount());
  v[kStatCurRecorded] = CountText(c.RecordConnectionFramesCount()) + " из " +
                        CountText(c.ConnectionFrameCount() - c.ConnectionDropFramesCount());
  return v;
}

}  // namespace norvista
