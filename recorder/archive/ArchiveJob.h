// A long archive operation (an export, a search in the titles) on a thread
// of its own, so that the window that started it never waits for the disk.
//
// The work gets a progress callback that records how far it is and answers
// false once the job is cancelled; `changed` is called on the job's thread
// when the progress moved and once when the work has ended, for the owner to
// take to its own thread. What the work writes belongs to the job's thread
// until Finished() holds and Join() returned.
//
// Owned by one thread (a window); the destructor cancels the work and joins
// its thread. Owns the thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "recorder/archive/Archive.h"

namespace norvista::archive {

class TArchiveJob {
 public:
  using TWork = std::function<void(const TProgress& progress)>;

  TArchiveJob() = default;
  ~TArchiveJob();
  TArchiveJob(const TArchiveJob&) = delete;
  TArchiveJob& operator=(const TArchiveJob&) = delete;

  // Starts `work` on a new thread; an earlier job's thread is joined first.
  void Start(TWork work, std::function<void()> changed = {});
  // Asks the work to stop at its next progress report.
  void Cancel() { m_cancel = true; }
  bool CancelRequested() const { return m_cancel; }
  // Started and not yet ended.
  bool Running() const { return m_started && !m_finished; }
  bool Finished() const { return m_finished; }
  // Waits for the thread to end.
  void Join();

  std::int64_t Done() const { return m_done; }
  std::int64_t Total() const { return m_total; }

 private:
  std::thread m_thread;
  std::atomic<bool> m_cancel{false};
  std::atomic<bool> m_started{false};
  std::atomic<bool> m_finished{false};
  std::atomic<std::int64_t> m_done{0};
  std::atomic<std::int64_t> m_total{0};
};

}  // namespace norvista::archive
