// A system for the watchdog's rules that only records what it was asked
// and did, in order, and answers as the test says.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "watchdog/core/WatchdogSystem.h"

namespace norvista::testing {

class TFakeSystem final : public TWatchdogSystem {
 public:
  bool processExists = true;
  bool windowResponding = true;
  bool rebootAccepted = false;
  std::vector<std::string> calls;

  bool ProcessExists(std::string_view name) override {
    calls.push_back("exists " + std::string(name));
    return processExists;
  }
  bool WindowResponding(std::string_view title) override {
    calls.push_back("window " + std::string(title));
    return windowResponding;
  }
  void KillProcesses(std::string_view name) override { calls.push_back("kill " + std::string(name)); }
  void StartProgram(const std::string& path) override { calls.push_back("start " + path); }
  bool RestartComputer() override {
    calls.push_back("reboot");
    return rebootAccepted;
  }
  // Only the actions, without the questions.
  std::vector<std::string> Actions() const {
    std::vector<std::string> out;
    for (const auto& c : calls)
      if (c.starts_with("kill") || c.starts_with("start") || c == "reboot") out.push_back(c);
    return out;
  }
};

}  // namespace norvista::testing
