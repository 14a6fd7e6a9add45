// Runs a scene remover with a record of every pass's used space and every
// deletion report, each report marked with the pass that made it. The pass's
// used space reaches the probe on the remover's thread, between the walk and
// the rules; the reports the previous pass queued are taken there too, so
// they are told apart by pass exactly. The notifier only receives the wakes:
// nobody needs to dispatch it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/Notifier.h"
#include "recorder/recording/SceneRemover.h"
#include "tests/support/WaitFor.h"

namespace norvista::testing {

struct TReportSeen {
  std::string path;
  int reason = 0;
  int deleted = 0;
  int pass = 0;  // 1 for the first pass
};

class TRemoverProbe {
 public:
  explicit TRemoverProbe(const TClock& clock, TSceneRemover::TFreeSpaceSource freeSpace = {})
      : remover(clock, std::move(freeSpace)) {
    remover.SetNotifyWindow(&notifier);
    remover.SetUsedSpaceSink([this](std::uint64_t total) { UsedSpace(total); });
    remover.SetActive(true);
  }
  ~TRemoverProbe() {
    remover.Stop();
    notifier.Close();
  }

  // Waits until `passes` passes have measured their used space, or the
  // deadline passes. Everything pass `passes - 1` did is then recorded.
  bool PumpPasses(std::size_t passes, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return WaitFor([&] { return Passes() >= passes; }, timeout);
  }

  std::size_t Passes() const {
    std::lock_guard lock(m_mutex);
    return totals.size();
  }

  std::vector<TReportSeen> ReportsOfPass(int pass) const {
    std::lock_guard lock(m_mutex);
    std::vector<TReportSeen> out;
    for (const auto& r : reports)
      if (r.pass == pass) out.push_back(r);
    return out;
  }

  // Called on the remover's thread with each pass's used space: the walk of
  // this pass is done (empty folders gone), its rules have not run yet.
  // Settings changed here apply to this pass's rules.
  std::function<void(int pass, std::uint64_t total)> onPass;

  TNotifier notifier;
  TSceneRemover remover;
  // Read directly once the remover has stopped; while it runs, through the
  // calls above.
  std::vector<std::uint64_t> totals;
  std::vector<TReportSeen> reports;

 private:
  void UsedSpace(std::uint64_t total) {
    int pass = 0;
    {
      std::lock_guard lock(m_mutex);
      for (TSceneDeletionReport& r : remover.TakeReports())
        reports.push_back({std::move(r.path), r.reason, r.deleted, static_cast<int>(totals.size())});
      totals.push_back(total);
      pass = static_cast<int>(totals.size());
    }
    if (onPass) onPass(pass, total);
  }

  mutable std::mutex m_mutex;
};

}  // namespace norvista::testing
