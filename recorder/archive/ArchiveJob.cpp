#include "recorder/archive/ArchiveJob.h"

#include <utility>

namespace norvista::archive {

TArchiveJob::~TArchiveJob() {
  Cancel();
  Join();
}

void TArchiveJob::Join() {
  if (m_thread.joinable()) m_thread.join();
}

void TArchiveJob::Start(TWork work, std::function<void()> changed) {
  Cancel();
  Join();
  m_cancel = false;
  m_finished = false;
  m_done = 0;
  m_total = 0;
  m_started = true;
  m_thread = std::thread([this, work = std::move(work), changed = std::move(changed)] {
    // The progress is reported to the owner when it moved by a
    // hundredth, so a long walk does not flood the owner's queue.
    std::int64_t reported = -1;
    const TProgress progress = [&](std::int64_t done, std::int64_t total) {
      m_done = done;
      m_total = total;
      const std::int64_t step = total > 100 ? total / 100 : 1;
      if (changed && (reported < 0 || done - reported >= step || done < reported)) {
        reported = done;
        changed();
      }
      return !m_cancel.load();
    };
    try {
      work(progress);
    } catch (...) {
      // No exception leaves the thread; the work's result says what happened.
    }
    m_finished = true;
    if (changed) {
      try {
        changed();
      } catch (...) {
      }
    }
  });
}

}  // namespace norvista::archive
