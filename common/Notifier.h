// Carries numbered notifications from a worker thread (stream reader, scene
// remover) to the object that owns it on the user-interface thread.
//
// Two kinds, as the camera expects them:
// - posted: queued, and the worker goes on at once;
// - sent: queued, and the worker waits until the owner has handled it, so the
//   owner may read the bytes the notification points at. The wait also ends
//   when the worker is told to stop (its stop token): a notification still in
//   the queue is then abandoned and the owner drops it unread, since the bytes
//   may be gone by the time it would get to it. One that the owner is already
//   handling is waited for, so its bytes stay valid to the end; the owner must
//   therefore not join the worker from inside a handler of that worker's sent
//   notification (defer such a stop with a posted one or a timer).
//
// Each number has a payload type of its own (below), held in the
// notification's variant; the owner visits it. What a payload may point at
// follows from how its number travels: the sent ones (new frame, dropped
// frame) borrow the worker's bytes, valid while the owner handles them and
// never after; every posted one holds its values itself, since it may be
// handled after the worker has gone on or ended.
//
// Threads: Post and Send from any thread; Dispatch, Close and the handler on
// the owner's thread. SetHandler/SetWake before workers start (SetWake may
// also be called later, it is guarded). The notifier must outlive its
// workers: the owner joins them before it goes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <variant>

#include "common/ThreadAnnotations.h"

namespace norvista {

// Base of the notification numbers (the camera's are kNotifyBase + 100 ...).
inline constexpr int kNotifyBase = 1024;

// The numbers. Logs and tests show them; the payload types carry them.
// The stream reader's:
inline constexpr int kWmNewFrame = kNotifyBase + 100;      // 1124, sent
inline constexpr int kWmDropFrame = kNotifyBase + 101;     // 1125, sent
inline constexpr int kWmError = kNotifyBase + 102;         // 1126
inline constexpr int kWmReserved1127 = kNotifyBase + 103;  // nobody sends it
inline constexpr int kWmClosed = kNotifyBase + 104;        // 1128
inline constexpr int kWmReserved1129 = kNotifyBase + 105;  // "connecting"; nobody sends it
inline constexpr int kWmClosing = kNotifyBase + 106;       // 1130
inline constexpr int kWmStreamMode = kNotifyBase + 107;    // 1131
// The scene remover's: its deletion reports wait in its own queue.
inline constexpr int kWmSceneDeleted = kNotifyBase + 121;  // 1145
// The camera's own frame stage: its frame records wait in the stage's queue.
inline constexpr int kWmFrameRecords = kNotifyBase + 140;  // 1164

// Defined with the stream reader (recorder/stream/StreamNotifications.h).
struct TFrameInfo;
enum class TCamErrorCode : int;
enum TModes : int;

// 1124, sent: a checked frame. The record, its bytes and its picture belong
// to the reader and are valid only while the owner handles the notification;
// whoever keeps anything copies it. Never null.
struct TNewFrame {
  static constexpr int kMsg = kWmNewFrame;
  const TFrameInfo* info = nullptr;
};

// 1125, sent: a frame dropped for coming too early, neither checked nor
// decoded. The bytes are the reader's, valid only while the owner handles
// the notification.
struct TDropFrame {
  static constexpr int kMsg = kWmDropFrame;
  std::span<const std::uint8_t> jpeg;
};

// 1126, posted: a camera error (100 ... 114), with the system's error number
// where the failing call gave one (else 0).
struct TStreamError {
  static constexpr int kMsg = kWmError;
  TCamErrorCode code{};
  int systemError = 0;
};

// 1128, posted: the reader closed its connection.
struct TStreamClosed {
  static constexpr int kMsg = kWmClosed;
};

// 1129, posted: the camera is connecting. Nothing sends it; the camera still
// answers it.
struct TStreamConnecting {
  static constexpr int kMsg = kWmReserved1129;
};

// 1130, posted: the reader is closing its connection.
struct TStreamClosing {
  static constexpr int kMsg = kWmClosing;
};

// 1131, posted: the response's stream mode.
struct TStreamModeChanged {
  static constexpr int kMsg = kWmStreamMode;
  TModes mode{};
};

// 1145, posted: the scene remover's report queue is no longer empty; the
// reports themselves are owned by that queue.
struct TScenesDeleted {
  static constexpr int kMsg = kWmSceneDeleted;
};

// 1164, posted: the frame stage's record queue is no longer empty.
struct TFrameRecordsQueued {
  static constexpr int kMsg = kWmFrameRecords;
};

using TNotificationPayload = std::variant<TNewFrame, TDropFrame, TStreamError, TStreamClosed, TStreamConnecting,
                                          TStreamClosing, TStreamModeChanged, TScenesDeleted, TFrameRecordsQueued>;

// Visits a notification's payload with one lambda per kind:
// std::visit(TOverloaded{[](const TNewFrame&) {...}, ...}, n.payload).
template <class... TFns>
struct TOverloaded : TFns... {
  using TFns::operator()...;
};

// One of the payload types above.
template <class T>
concept NotificationKind = std::is_constructible_v<TNotificationPayload, T>;

struct TNotification {
  // From its payload, so a worker writes Post(TStreamClosing{}).
  template <NotificationKind TPayload>
  TNotification(TPayload&& p) : payload(std::forward<TPayload>(p)) {}

  // The number of the payload's kind (kWmNewFrame ...).
  int Msg() const {
    return std::visit([](const auto& p) { return std::decay_t<decltype(p)>::kMsg; }, payload);
  }

  TNotificationPayload payload;
};

class TNotifier {
 public:
  using Handler = std::function<void(const TNotification&)>;
  // Asks the owner's thread to call Dispatch() soon. Called with the
  // notifier's lock held: it must only post, never call back in.
  using Wake = std::function<void()>;

  TNotifier() = default;
  TNotifier(const TNotifier&) = delete;
  TNotifier& operator=(const TNotifier&) = delete;

  void SetHandler(Handler handler);
  void SetWake(Wake wake);

  // Queues and returns. Dropped after Close().
  void Post(const TNotification& n);
  // Queues and waits until handled (true) or until `stop` is requested or the
  // notifier is closed while it is still queued (false: never handled).
  bool Send(const TNotification& n, std::stop_token stop);

  // Handles everything queued so far, in order. Owner's thread.
  void Dispatch();
  // Ends the notifier: queued notifications are dropped (their senders get
  // false), later ones are refused. Owner's thread.
  void Close();

  // Number of notifications waiting (for tests and statistics).
  std::size_t Pending() const;

 private:
  enum class TState { Queued, Handling, Handled, Abandoned };
  struct TEntry {
    explicit TEntry(const TNotification& notification) : n(notification) {}
    TNotification n;
    bool sent = false;
    TState state = TState::Queued;
  };

  void EnqueueLocked(std::shared_ptr<TEntry> entry) REQUIRES(m_mutex);

  mutable TMutex m_mutex;
  std::condition_variable_any m_changed;
  std::deque<std::shared_ptr<TEntry>> m_queue GUARDED_BY(m_mutex);
  Handler m_handler GUARDED_BY(m_mutex);
  Wake m_wake GUARDED_BY(m_mutex);
  bool m_closed GUARDED_BY(m_mutex) = false;
};

}  // namespace norvista
