/*
 * Keeps a camera's weekly plan. Items are printed to and parsed from their four-field text form,
 * then merged into the items of their day by Insert. Contains and JobAt find the job for a moment,
 * and JobActions turns that job and the camera's state into operations. TSheduler ties the list to
 * the settings file: LoadSection fills it through Insert, SaveSection writes it back in list
 * order, and CurrentJob asks the list about the clock's moment.
 */
#include "recorder/scheduler/Sheduler.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "common/Codepage.h"
#include "common/DateTimeFormat.h"
#include "common/IniDocument.h"
#include "common/IniFile.h"
#include "common/TextUtils.h"

namespace norvista {

namespace {

// Times are compared to the millisecond, so that a time painted on the grid
// and the same time read from text meet exactly.
std::int64_t Ms(TDateTime time) { return DateTimeToMSecs(time); }

// Splits at every single blank, so two blanks in a row give an empty field: "1  0:00:00 23:59:59
// 0" yields five fields, which FromText rejects.
std::vector<std::string_view> SplitAtBlanks(std::string_view text) {
  std::vector<std::string_view> fields;
  for (;;) {
    const size_t blank = text.find(' ');
    fields.push_back(text.substr(0, blank));
    if (blank == std::string_view::npos) return fields;
    text.remove_prefix(blank + 1);
  }
}

// -1 lies below every valid day and job, so the clamps in FromText turn an unreadable number into
// Monday or jtDisconnect.
std::int32_t IntOrMinusOne(std::string_view text) {
  std::int32_t value = -1;
  return TryStrToInt(text, value) ? value : -1;
}

}  // namespace

std::string TShedulerItem::Text(const TFormatSettings& fs) const {
  // The job is written as its enum number and the times without milliseconds, so the default end
  // kDayEnd is written as 23:59:59 and reads back 999 ms earlier.
  return IntToStr(day) + ' ' + TimeToStr(start, fs) + ' ' + TimeToStr(end, fs) + ' ' + IntToStr(job);
}

TShedulerItem TShedulerItem::FromText(std::string_view text, const TFormatSettings& fs) {
  TShedulerItem item;
  const std::vector<std::string_view> fields = SplitAtBlanks(Trim(text));
  if (fields.size() != 4) return item;

  const std::int32_t day = IntOrMinusOne(fields[0]);
  // Clamps into 1 ... 7: 0 or -1 becomes Monday, 9 becomes Sunday.
  item.day = day < kFirstDay ? kFirstDay : (day > kLastDay ? kLastDay : day);

  TDateTime start = 0;
  TDateTime end = kDayEnd;
  if (!TryStrToTime(fields[1], fs, start)) start = 0;
  if (!TryStrToTime(fields[2], fs, end)) end = kDayEnd;
  // 18:00 to 8:00 becomes 8:00 to 18:00; equal times stay as they are, giving an item of zero
  // length.
  if (start >= end) std::swap(start, end);
  item.start = start;
  item.end = end;

  const std::int32_t job = IntOrMinusOne(fields[3]);
  // A job of 9 becomes jtRecordAndAlarm, an unreadable one jtDisconnect.
  item.job =
      static_cast<TJobType>(job < jtDisconnect ? jtDisconnect : (job > jtRecordAndAlarm ? jtRecordAndAlarm : job));
  return item;
}

bool TShedulerItem::Contains(TDateTime moment) const {
  const std::int64_t ms = DateTimeToMSecs(moment);
  std::int64_t date = ms / kMSecsPerDay;
  // Integer division truncates toward zero, so a negative count is moved one day down to keep
  // timeOfDay in 0 ... kMSecsPerDay - 1: ms = -1 gives date -1 and time of day kMSecsPerDay - 1.
  if (ms % kMSecsPerDay < 0) --date;
  const std::int64_t timeOfDay = ms - date * kMSecsPerDay;
  // DayOfWeek counts from Sunday; the plan counts from Monday.
  const int isoDay = (DayOfWeek(static_cast<TDateTime>(date)) + 5) % 7 + 1;
  // Sunday (DayOfWeek 1) maps to (1 + 5) % 7 + 1 = 7, Monday (2) to 1.
  return isoDay == day && Ms(start) <= timeOfDay && timeOfDay <= Ms(end);
}

void TShedulerItems::AddItem(int day, TJobType job, TDateTime start, TDateTime end) {
  // The aggregate order is day, start, end, job, unlike the parameter order.
  Insert(TShedulerItem{day, start, end, job});
}

void TShedulerItems::Insert(TShedulerItem item) {
  // Walks from the back, so erasing index i leaves the indices still to visit, all below i,
  // unchanged; s and e are read anew each turn because a same-job merge widens the item for the
  // items visited after it.
  for (size_t i = m_items.size(); i-- > 0;) {
    TShedulerItem& old = m_items[i];
    if (old.day != item.day) continue;
    const std::int64_t s = Ms(item.start);
    const std::int64_t e = Ms(item.end);
    const std::int64_t oldStart = Ms(old.start);
    const std::int64_t oldEnd = Ms(old.end);
    const bool sameJob = old.job == item.job;

    if (oldStart <= s && s <= oldEnd && oldStart <= e && e <= oldEnd) {
      if (sameJob) return;
      // Example: old Monday 8:00-18:00 record, new 12:00-13:00 off: old becomes 8:00-12:00,
      // 13:00-18:00 is appended, then the new item.
      const TShedulerItem rest{old.day, item.end, old.end, old.job};
      old.end = item.start;
      m_items.push_back(rest);  // `old` is not used past this point
      m_items.push_back(std::move(item));
      return;
    }
    const bool startWithin = s <= oldStart && oldStart <= e;
    // Touching ends count: a new 18:00-20:00 meets an old 8:00-18:00 through endWithin, so the
    // same job merges into 8:00-20:00, while another job leaves the old one ending at 18:00.
    const bool endWithin = s <= oldEnd && oldEnd <= e;
    if (startWithin && endWithin) {
      m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(i));
    } else if (endWithin) {
      if (sameJob) {
        item.start = old.start;
        m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        old.end = item.start;
      }
    } else if (startWithin) {
      if (sameJob) {
        item.end = old.end;
        m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        old.start = item.end;
      }
    }
  }
  m_items.push_back(std::move(item));
}

TJobType TShedulerItems::JobAt(TDateTime moment) const {
  // The first match wins, so where two items share an end millisecond, the one earlier in the list
  // decides.
  for (const TShedulerItem& item : m_items)
    if (item.Contains(moment)) return item.job;
  return jtDisconnect;
}

std::vector<TJobAction> JobActions(TJobType job, const TJobCameraState& state) {
  const bool online = state.isConnected || state.isConnecting;
  std::vector<TJobAction> actions;
  // A camera that already fits the job gets an empty list; jtAlarmRecord on a connected camera
  // with recording enabled and motion detection off gives just StartMotionDetection.
  switch (job) {
    case jtDisconnect:
      if (online) actions = {TJobAction::Disconnect, TJobAction::StopRecording, TJobAction::StopMotionDetection};
      break;
    case jtConnect:
      if (!online) actions = {TJobAction::Connect, TJobAction::StopRecording, TJobAction::StopMotionDetection};
      break;
    case jtRecord:
    case jtAlarmRecord:
      if (!online) actions.push_back(TJobAction::Connect);
      if (!state.enableRecording) actions.push_back(TJobAction::StartRecording);
      if (job == jtRecord && state.motionDetection) actions.push_back(TJobAction::StopMotionDetection);
      if (job == jtAlarmRecord && !state.motionDetection) actions.push_back(TJobAction::StartMotionDetection);
      break;
    case jtAlarmNoRecord:
    case jtRecordAndAlarm:
      break;
  }
  return actions;
}

TSheduler::TSheduler(const TClock& clock, TFormatSettings fs) : m_clock(clock), m_fs(std::move(fs)) {}

bool TSheduler::LoadSection(const std::string& path) {
  // Emptied first, so a missing file leaves an empty plan.
  m_items.Clear();
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  const TIniFile ini(path, m_fs);
  m_active = ini.ReadBool(kSection, kActiveKey, false);
  // Only the number of keys counts; the items are read from Job0, Job1, ...
  // whatever the keys are called.
  int count = 0;
  // Compared in lower case, so any spelling of Active is left out: Active, Job0 and Job1 give
  // count 2.
  for (const std::string& key : ini.ReadSection(kSection))
    if (LowerCase(key) != "active") ++count;
  for (int i = 0; i < count; ++i) {
    const std::string text = ini.ReadString(kSection, std::string(kJobKeyPrefix) + IntToStr(i), kDefaultItemText);
    // Overlapping saved items are merged here, so Count() afterwards can be lower than count.
    m_items.Insert(TShedulerItem::FromText(text, m_fs));
  }
  return true;
}

bool TSheduler::SaveSection(const std::string& path) const {
  TIniDocument doc;
  // Never replace a file that could not be read.
  if (!TIniDocument::Load(path, doc)) return false;
  // Erased and written anew, the section comes after all the others.
  doc.EraseSection(kSection);
  doc.SetValue(kSection, kActiveKey, m_active ? "1" : "0");
  // Keys run from Job0 without gaps, the names LoadSection reads in turn; each text is stored in
  // code page 1251.
  for (int i = 0; i < m_items.Count(); ++i)
    doc.SetValue(kSection, std::string(kJobKeyPrefix) + IntToStr(i), Utf8ToCp1251(m_items.Item(i).Text(m_fs)));
  return doc.Save(path);
}

}  // namespace norvista
