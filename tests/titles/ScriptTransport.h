// A transport the titles client tests drive by hand: what the client sends
// is collected, what the "server" says is handed in, and connects, closes and
// timer ticks happen when the test says so. No socket is involved.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "recorder/titles/TitlesTransport.h"

namespace norvista::testing {

// What the test sees and steers; shared with the transport the client owns.
struct TScriptState {
  TTitlesTransportSink* sink = nullptr;
  // Open().
  std::vector<std::pair<std::string, int>> opens;
  int openError = 0;
  bool openAtOnce = false;
  // ConnectError() after a connect.
  int connectError = 0;
  // Receive().
  std::string incoming;
  bool peerClosed = false;
  int receiveError = 0;
  // Send(): bytes the socket still takes before it would block, or the
  // error.
  std::string sent;
  std::size_t sendBudget = static_cast<std::size_t>(-1);
  int sendError = 0;
  // Close() and the rest.
  int closes = 0;
  bool open = false;
  bool writeWanted = false;
  bool timerRunning = false;
  int timerInterval = 0;
};

class TScriptTransport final : public TTitlesTransport {
 public:
  explicit TScriptTransport(std::shared_ptr<TScriptState> state) : m_state(std::move(state)) {}

  void SetSink(TTitlesTransportSink* sink) override { m_state->sink = sink; }
  int Open(const std::string& host, int port, bool& atOnce) override {
    m_state->opens.emplace_back(host, port);
    atOnce = m_state->openAtOnce;
    if (m_state->openError != 0) return m_state->openError;
    m_state->open = true;
    return 0;
  }
  int ConnectError() override { return m_state->connectError; }
  TIoResult Receive(std::string& buffer) override {
    if (m_state->receiveError != 0) return {TIoStatus::Failed, 0, m_state->receiveError};
    if (m_state->incoming.empty())
      return m_state->peerClosed ? TIoResult{TIoStatus::Closed, 0, 0} : TIoResult{TIoStatus::WouldBlock, 0, 0};
    const std::size_t n = m_state->incoming.size();
    buffer += m_state->incoming;
    m_state->incoming.clear();
    return {TIoStatus::Done, n, 0};
  }
  TIoResult Send(std::string_view bytes) override {
    if (m_state->sendError != 0) return {TIoStatus::Failed, 0, m_state->sendError};
    const std::size_t n = std::min(bytes.size(), m_state->sendBudget);
    if (n == 0) return {TIoStatus::WouldBlock, 0, 0};
    if (m_state->sendBudget != static_cast<std::size_t>(-1)) m_state->sendBudget -= n;
    m_state->sent.append(bytes.substr(0, n));
    return {TIoStatus::Done, n, 0};
  }
  void Close() override {
    ++m_state->closes;
    m_state->open = false;
  }
  bool IsOpen() const override { return m_state->open; }
  void SetWriteWanted(bool on) override { m_state->writeWanted = on; }
  void StartTimer(int intervalMs) override {
    m_state->timerRunning = true;
    m_state->timerInterval = intervalMs;
  }
  void StopTimer() override { m_state->timerRunning = false; }

 private:
  std::shared_ptr<TScriptState> m_state;
};

}  // namespace norvista::testing
