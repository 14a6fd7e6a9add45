// Runs a stream reader the way a camera would: a notifier whose queue this
// (test) thread dispatches, and a record of every notification with what the
// frame notifications carried, copied while the reader waits.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "common/Notifier.h"
#include "recorder/image/CamImage.h"
#include "recorder/stream/HTTPInputThread.h"
#include "recorder/stream/StreamNotifications.h"
#include "tests/stream/NotifiedValue.h"

namespace norvista::testing {

struct TSeen {
  int msg = 0;
  int value = 0;  // NotifiedValue
  // For new frames: what the record said; for dropped ones the length.
  std::int32_t length = 0;
  int width = 0;
  int height = 0;
  int imageWidth = 0;
  int imageHeight = 0;
  bool jpegChecks = false;
};

class TReaderProbe {
 public:
  explicit TReaderProbe(const TClock& clock) : reader(clock) {
    notifier.SetHandler([this](const TNotification& n) { Handle(n); });
    reader.SetNotifyWindow(&notifier);
  }
  ~TReaderProbe() {
    reader.Stop();
    notifier.Close();
  }

  // Starts the reader on a peer at 127.0.0.1:port with the other settings.
  void StartOn(std::uint16_t port, THTTPInputSettings settings = {}) {
    settings.host = "127.0.0.1";
    settings.port = port;
    reader.SetSettings(settings);
    reader.Start();
  }

  // Dispatches until `done` holds over what was seen, or the deadline passes.
  bool PumpUntil(const std::function<bool(const std::vector<TSeen>&)>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      notifier.Dispatch();
      if (done(seen)) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  int Count(int msg, int value = -1) const {
    int n = 0;
    for (const auto& s : seen) n += s.msg == msg && (value == -1 || s.value == value) ? 1 : 0;
    return n;
  }
  int CountErrors(TCamErrorCode code) const { return Count(kWmError, ErrorNumber(code)); }
  std::vector<TSeen> Frames() const {
    std::vector<TSeen> frames;
    for (const auto& s : seen)
      if (s.msg == kWmNewFrame) frames.push_back(s);
    return frames;
  }

  // Called for every notification after it is recorded.
  std::function<void(const TSeen&)> onSeen;

  TNotifier notifier;
  THTTPInputThread reader;
  std::vector<TSeen> seen;

 private:
  void Handle(const TNotification& n) {
    TSeen s{n.Msg(), NotifiedValue(n)};
    if (const auto* frame = std::get_if<TNewFrame>(&n.payload)) {
      const TFrameInfo* info = frame->info;
      s.length = info->length;
      s.width = info->width;
      s.height = info->height;
      if (info->image != nullptr) {
        s.imageWidth = info->image->Width();
        s.imageHeight = info->image->Height();
      }
      s.jpegChecks = THTTPInputThread::CheckFrame(info->bytes, info->length);
    } else if (const auto* drop = std::get_if<TDropFrame>(&n.payload)) {
      s.length = static_cast<std::int32_t>(drop->jpeg.size());
      s.jpegChecks = drop->jpeg.data() != nullptr;
    }
    seen.push_back(s);
    if (onSeen) onSeen(s);
  }
};

}  // namespace norvista::testing
