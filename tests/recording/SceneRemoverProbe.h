// Runs a scene remover the way a camera would: a notifier whose queue this
// (test) thread dispatches, and a record of every pass's used space and every
// deletion report, copied while the remover waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/Notifier.h"
#include "recorder/recording/SceneRemover.h"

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
    notifier.SetHandler([this](const TNotification& n) { Handle(n); });
    remover.SetNotifyWindow(&notifier);
    remover.SetActive(true);
  }
  ~TRemoverProbe() {
    remover.Stop();
    notifier.Close();
  }

  // Dispatches until `passes` passes have reported their used space, or the
  // deadline passes. Everything pass `passes - 1` did is then recorded.
  bool PumpPasses(std::size_t passes, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      notifier.Dispatch();
      if (totals.size() >= passes) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  std::vector<TReportSeen> ReportsOfPass(int pass) const {
    std::vector<TReportSeen> out;
    for (const auto& r : reports)
      if (r.pass == pass) out.push_back(r);
    return out;
  }

  // Called inside each pass's used-space notification, while the remover
  // waits: the walk of this pass is done (empty folders gone), its rules have
  // not run yet. Settings changed here apply to this pass's rules.
  std::function<void(int pass, std::uint64_t total)> onPass;

  TNotifier notifier;
  TSceneRemover remover;
  std::vector<std::uint64_t> totals;
  std::vector<TReportSeen> reports;

 private:
  void Handle(const TNotification& n) {
    if (n.msg == kWmUsedSpace) {
      totals.push_back(*reinterpret_cast<const std::uint64_t*>(n.wParam));
      if (onPass) onPass(static_cast<int>(totals.size()), totals.back());
    } else if (n.msg == kWmSceneDeleted) {
      const auto* report = reinterpret_cast<const TSceneDeletionReport*>(n.wParam);
      reports.push_back({report->path, report->reason, report->deleted, static_cast<int>(totals.size())});
    }
  }
};

}  // namespace norvista::testing
