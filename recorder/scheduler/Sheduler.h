// The weekly plan of one camera: a list of intervals, each on one day of the
// week from a start to an end time and each carrying a job (off, view, view and
// record, view and record on motion), and the switch that says whether the
// camera follows it. Once a second the camera asks for the job of the current
// moment and lets JobActions tell it which of its operations to call.
//
// The plan keeps the items in the order they were inserted; Insert merges a
// new item into the items of its day so that the list stays what the user
// painted. The plan's section of the camera settings file is read and
// rewritten here, without the file's cross-process lock.
//
// Threads: only the user-interface thread uses a plan. TSheduler owns its
// list; it borrows the clock, which must outlive it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/Clock.h"
#include "common/DateTime.h"
#include "common/FormatSettings.h"

namespace norvista {

// Stored as its number; keep the values.
enum TJobType : std::int32_t {
  jtDisconnect = 0,      // camera off
  jtConnect = 1,         // view only
  jtRecord = 2,          // view and record
  jtAlarmRecord = 3,     // view and record on motion
  jtAlarmNoRecord = 4,   // kept and stored; the camera does nothing for it
  jtRecordAndAlarm = 5,  // kept and stored; the camera does nothing for it
};

// One interval of the plan.
struct TShedulerItem {
  static constexpr int kFirstDay = 1;  // Monday
  static constexpr int kLastDay = 7;   // Sunday
  // The default end, the last millisecond of the day.
  static constexpr TDateTime kDayEnd = (kMSecsPerDay - 1) / static_cast<double>(kMSecsPerDay);

  int day = kFirstDay;  // 1 = Monday ... 7 = Sunday
  TDateTime start = 0;  // time of day, zero date part; start <= end
  TDateTime end = kDayEnd;
  TJobType job = jtDisconnect;

  // "day start end job", the times in the long time format of `fs`, whole
  // seconds ("1 0:00:00 23:59:59 0").
  std::string Text(const TFormatSettings& fs = TFormatSettings::Regional()) const;
  // Reads the text form. A text without exactly four fields gives the default
  // item; each unreadable field falls back on its own (start 0:00:00, end
  // the last millisecond of the day, day and job to the nearest valid
  // value), and a start not before the end is swapped with it.
  static TShedulerItem FromText(std::string_view text, const TFormatSettings& fs = TFormatSettings::Regional());

  // Day of the week of `moment` is the item's day and its time of day lies
  // within start ... end, both ends included (to the millisecond).
  bool Contains(TDateTime moment) const;

  bool operator==(const TShedulerItem&) const = default;
};

// The ordered list of plan items; the grid control paints and edits it.
class TShedulerItems {
 public:
  int Count() const { return static_cast<int>(m_items.size()); }
  // 0 <= index < Count().
  const TShedulerItem& Item(int index) const { return m_items[static_cast<size_t>(index)]; }
  const std::vector<TShedulerItem>& Items() const { return m_items; }

  void Clear() { m_items.clear(); }
  // Makes an item and inserts it.
  void AddItem(int day, TJobType job, TDateTime start, TDateTime end);
  // Merges the item into the items of its day and appends it. Visiting those
  // items from the last to the first, the first rule that fits applies:
  // - the new item lies within an item: of the same job, the new item is
  //   dropped; of another job, that item is split around it (the part after
  //   it appended, then the new item) and the insertion ends;
  // - an item lies within the new one: it is removed;
  // - an item's end falls within the new one: of the same job, the new item
  //   starts at that item's start and the item goes; else the item ends
  //   where the new one starts;
  // - an item's start falls within the new one: of the same job, the new
  //   item ends at that item's end and the item goes; else the item starts
  //   where the new one ends.
  // Touching ends count as overlapping; items of zero length are kept.
  void Insert(TShedulerItem item);

  // The job of the first item that contains the moment, jtDisconnect when
  // none does.
  TJobType JobAt(TDateTime moment) const;

 private:
  std::vector<TShedulerItem> m_items;
};

// What the camera must do for the current job, in order.
enum class TJobAction {
  Connect,
  Disconnect,
  StartRecording,
  StopRecording,
  StartMotionDetection,
  StopMotionDetection,
};

// The camera state the actions depend on (the camera's properties).
struct TJobCameraState {
  bool isConnected = false;
  bool isConnecting = false;
  bool enableRecording = false;
  bool motionDetection = false;
};

// The camera's operations for a job, in the order they are to be called:
// off disconnects a connected (or connecting) camera and stops recording and
// motion detection; view connects an idle camera and stops both; record and
// record on motion connect an idle camera, start recording unless it is
// enabled, and stop or start motion detection as needed. The last two jobs
// ask for nothing.
std::vector<TJobAction> JobActions(TJobType job, const TJobCameraState& state);

class TSheduler {
 public:
  static constexpr std::string_view kSection = "Sheduler";
  static constexpr std::string_view kActiveKey = "Active";
  static constexpr std::string_view kJobKeyPrefix = "Job";
  // What a missing JobN key reads as.
  static constexpr std::string_view kDefaultItemText = "1 0:00:00 23:59:59 0";

  explicit TSheduler(const TClock& clock, TFormatSettings fs = TFormatSettings::Regional());
  TSheduler(const TSheduler&) = delete;
  TSheduler& operator=(const TSheduler&) = delete;

  // Off at construction; with the switch off the plan is kept but unused.
  bool Active() const { return m_active; }
  void SetActive(bool active) { m_active = active; }

  TShedulerItems& Items() { return m_items; }
  const TShedulerItems& Items() const { return m_items; }

  // The job of the clock's current moment.
  TJobType CurrentJob() const { return m_items.JobAt(m_clock.Now()); }

  // Empties the plan and reads the section of the settings file: the switch
  // (off when missing), then as many items as the section has keys other
  // than the switch, read from Job0, Job1, ... in turn (a missing one reads
  // as the whole of Monday off) and inserted. False when the file is
  // missing; the switch then keeps its value.
  bool LoadSection(const std::string& path);
  // Reads the whole file, replaces the section by a new one at the end of
  // the file (the switch, then Job0, Job1, ... in list order) and writes the
  // whole file back in one piece. False when the file exists but cannot be
  // read, or cannot be written; the file is then left as it was.
  bool SaveSection(const std::string& path) const;

 private:
  const TClock& m_clock;
  TFormatSettings m_fs;
  bool m_active = false;
  TShedulerItems m_items;
};

}  // namespace norvista
