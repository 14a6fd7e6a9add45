#include "recorder/stream/HTTPInputThread.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/Base64.h"
#include "common/Codepage.h"

namespace norvista {

THTTPInputThread::THTTPInputThread(const TClock& clock)
    : m_clock(clock),
      m_parser(m_buffer, TStreamParser::TCallbacks{
                             [this](TBuffer& buffer, std::int32_t count) { return Receive(buffer, count); },
                             [this](const TNotification& n) { Post(n); }, [this] { return m_stop.stop_requested(); }}) {
}

THTTPInputThread::~THTTPInputThread() { Stop(); }

void THTTPInputThread::SetSettings(const THTTPInputSettings& settings) {
  TMutexLock lock(m_mutex);
  m_settings = settings;
}

THTTPInputSettings THTTPInputThread::Settings() const {
  TMutexLock lock(m_mutex);
  return m_settings;
}

#define NORVISTA_LIVE_SETTING(Name, Type, field) \
  void THTTPInputThread::Set##Name(Type value) { \
    TMutexLock lock(m_mutex);                    \
    m_live.field = value;                        \
  }                                              \
  Type THTTPInputThread::Name() const {          \
    TMutexLock lock(m_mutex);                    \
    return m_live.field;                         \
  }
NORVISTA_LIVE_SETTING(FramePause, int, framePause)
NORVISTA_LIVE_SETTING(DropFrames, bool, dropFrames)
NORVISTA_LIVE_SETTING(DecodeFrames, bool, decodeFrames)
NORVISTA_LIVE_SETTING(ScaleFrames, bool, scaleFrames)
NORVISTA_LIVE_SETTING(TargetWidth, int, targetWidth)
NORVISTA_LIVE_SETTING(TargetHeight, int, targetHeight)
NORVISTA_LIVE_SETTING(ShrinkWhileScaling, bool, shrinkWhileScaling)
NORVISTA_LIVE_SETTING(DecodeShrink, int, decodeShrink)
NORVISTA_LIVE_SETTING(NotifyWindow, TNotifier*, notifier)
#undef NORVISTA_LIVE_SETTING

THTTPInputThread::TLive THTTPInputThread::Live() const {
  TMutexLock lock(m_mutex);
  return m_live;
}

void THTTPInputThread::Start() {
  if (m_thread.joinable()) return;
  m_thread = std::jthread([this](std::stop_token stop) { Run(stop); });
}

void THTTPInputThread::RequestStop() {
  if (!m_thread.joinable()) return;
  {
    // Shut down rather than close: the thread may be inside a wait on this
    // socket, and only it closes the descriptor, so no other file can take
    // its number meanwhile.
    TMutexLock lock(m_mutex);
    if (m_socket >= 0) shutdown(m_socket, SHUT_RDWR);
  }
  m_thread.request_stop();
}

void THTTPInputThread::Stop() {
  if (!m_thread.joinable()) return;
  RequestStop();
  m_thread.join();
  m_thread = std::jthread();
}

void THTTPInputThread::Post(const TNotification& n) {
  if (m_sink != nullptr) {
    m_sink->Notify(n);
    return;
  }
  if (TNotifier* notifier = NotifyWindow()) notifier->Post(n);
}

bool THTTPInputThread::Send(const TNotification& n, std::stop_token stop) {
  TNotifier* notifier = NotifyWindow();
  return notifier != nullptr && notifier->Send(n, stop);
}

bool THTTPInputThread::Pause(std::int64_t ms, std::stop_token stop) { return m_clock.WaitMs(ms, stop); }

std::string THTTPInputThread::BuildRequest(const THTTPInputSettings& s) {
  const std::string hostPort = s.host + ":" + std::to_string(s.port);
  std::string r = s.useProxy ? "GET http://" + hostPort + s.path : "GET " + s.path;
  r += " HTTP/" + s.httpVersion + "\r\n";
  r += "Host: " + hostPort + "\r\n";
  r += "User-Agent: Mozilla/5.0\r\nAccept: */*\r\nConnection: close";
  if (s.basicAuthorization)
    r += "\r\nAuthorization: Basic " + Base64Encode(Utf8ToCp1251(s.userName + ":" + s.password));
  if (s.useProxy && s.proxyBasicAuthorization)
    r += "\r\nProxy-Authorization: Basic " + Base64Encode(Utf8ToCp1251(s.proxyUserName + ":" + s.proxyPassword));
  r += "\r\n\r\n";
  return Utf8ToCp1251(r);
}

bool THTTPInputThread::CheckFrame(const std::uint8_t* frame, std::int32_t length) {
  if (length < 4 || frame[0] != 0xFF || frame[1] != 0xD8) return false;
  // Positions counted from 1: search from the last byte down to the fourth.
  for (std::int32_t i = length - 1; i >= 3; --i) {
    if (frame[i] == 0xD9) return frame[i - 1] == 0xFF;
  }
  return false;
}

void THTTPInputThread::Run(std::stop_token stop) {
  m_stop = stop;
  // One step below normal priority, for this thread only.
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), getpriority(PRIO_PROCESS, 0) + 1);
  m_chunk.resize(kReadChunk);
  m_lastDelivery = m_clock.TickMs();
  while (!stop.stop_requested()) {
    try {
      Cycle(stop);
    } catch (...) {
      // A cycle that failed in an unforeseen way is followed by the next.
      Close();
      Pause(5, stop);
    }
  }
  // Every cycle closes before it ends, and its closing was announced then;
  // only a socket still held (which no path leaves) is closed here.
  bool held = false;
  {
    TMutexLock lock(m_mutex);
    held = m_socket >= 0;
  }
  if (held) Close();
}

void THTTPInputThread::Cycle(std::stop_token stop) {
  Prepare(stop);
  // Connect publishes the socket itself, so a stop reaches it while it is
  // still connecting.
  const int fd = Connect(stop);
  if (fd < 0) {
    // A camera that cannot be reached is not an error: try again later.
    Close();
    Pause(kReconnectPauseMs, stop);
    return;
  }
  const ssize_t sent = send(fd, m_request.data(), m_request.size(), MSG_NOSIGNAL);
  if (sent < 0 || static_cast<size_t>(sent) != m_request.size()) {
    PostError(TCamErrorCode::SendRequest, sent < 0 ? errno : 0);
    Close();
    Pause(kReconnectPauseMs, stop);
    Close();
    return;
  }
  const bool byMarkers = Settings().responseType != 1;
  while (!stop.stop_requested()) {
    const int length = byMarkers ? m_parser.NextFrameByMarkers() : m_parser.NextFrame();
    if (length <= 0) {
      Pause(5, stop);
      break;
    }
    const std::uint8_t* frame = m_buffer.Take(length);
    DeliverFrame(frame, length, stop);
  }
  Close();
}

void THTTPInputThread::DeliverFrame(const std::uint8_t* frame, std::int32_t length, std::stop_token stop) {
  const TLive live = Live();
  const std::int64_t elapsed = m_clock.TickMs() - m_lastDelivery;
  if (live.framePause > elapsed) {
    // Too early: neither checked nor decoded, and the pacing goes on from
    // the last delivered frame.
    if (live.dropFrames) {
      if (m_sink != nullptr) {
        m_sink->DropFrame(frame, length);
        return;
      }
      Send(TDropFrame{{frame, static_cast<std::size_t>(length)}}, stop);
    } else {
      Pause(live.framePause - elapsed, stop);
    }
    return;
  }
  if (!CheckFrame(frame, length)) {
    PostError(TCamErrorCode::BrokenJpeg);
    return;
  }
  TFrameInfo info;
  info.bytes = frame;
  info.length = length;
  const bool sized = m_decodeImage.JpegSize(frame, static_cast<std::size_t>(length), info.width, info.height);
  if (live.decodeFrames && sized) {
    const bool scale = live.scaleFrames && (info.width != live.targetWidth || info.height != live.targetHeight);
    // Shrinking while decoding costs a fraction of a full decode, but its
    // pixels are block averages, not samples of the frame: only a picture
    // that is merely shown may be made that way. The nearest-neighbour step
    // then finishes the way to the target size.
    const std::size_t size = static_cast<std::size_t>(length);
    const bool decoded =
        scale ? (live.shrinkWhileScaling ? m_decodeImage.Decode(frame, size, live.targetWidth, live.targetHeight)
                                         : m_decodeImage.Decode(frame, size))
              : m_decodeImage.DecodeShrunk(frame, size, live.decodeShrink);
    if (decoded) {
      info.image = &m_decodeImage;
      if (scale && (m_decodeImage.Width() != live.targetWidth || m_decodeImage.Height() != live.targetHeight) &&
          m_scaleImage.SetSize(live.targetWidth, live.targetHeight)) {
        m_decodeImage.ScaleInto(m_scaleImage);
        info.image = &m_scaleImage;
      }
    }
  }
  m_lastDelivery = m_clock.TickMs();
  if (m_sink != nullptr) {
    m_sink->NewFrame(info);
    return;
  }
  Send(TNewFrame{&info}, stop);
}

void THTTPInputThread::Prepare(std::stop_token stop) {
  // A stream that sent megabytes without a frame grew the buffer towards
  // kMaxBuffered; a new connection starts small again, so a camera does not
  // hold that memory for the rest of its life.
  if (m_buffer.Capacity() > 2 * kReadChunk) {
    m_buffer = TBuffer();
  } else {
    m_buffer.Clear();
  }
  const THTTPInputSettings s = Settings();
  m_request = BuildRequest(s);
  const std::string& host = s.useProxy ? s.proxyHost : s.host;
  const int port = s.useProxy ? s.proxyPort : s.port;
  // A stop while the name is looked up leaves the lookup behind: the cycle
  // then ends like one whose name did not resolve.
  m_address = m_lookup.Resolve(host, stop).value_or(INADDR_NONE);
  m_targetPort = static_cast<std::uint16_t>(port);
  Post(TStreamModeChanged{SINGLE_JPEG});
  m_parser.Reset();
}

int THTTPInputThread::Connect(std::stop_token stop) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  // The connecting socket is the reader's socket from here on: RequestStop
  // shuts it down, which ends the wait below at once. Only this thread closes
  // it, after taking it back under the lock, so a stop never reaches a
  // descriptor number that another file has taken meanwhile.
  {
    TMutexLock lock(m_mutex);
    m_socket = fd;
  }
  auto giveUp = [this, fd] {
    {
      TMutexLock lock(m_mutex);
      m_socket = -1;
    }
    close(fd);
    return -1;
  };
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = m_address;
  addr.sin_port = htons(m_targetPort);
  if (m_address == INADDR_NONE ||
      (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS)) {
    return giveUp();
  }
  // No time limit of its own: the attempt lasts until the system decides,
  // or until the reader is stopped. A socket whose connect did not complete
  // is never handed on: a blocking send on it would wait for the system's
  // own limit (about two minutes), holding whoever stops the reader.
  bool connected = false;
  while (!connected) {
    if (stop.stop_requested()) return giveUp();
    pollfd p{fd, POLLOUT, 0};
    const int n = poll(&p, 1, 50);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return giveUp();
    if (n == 0) continue;
    int error = 0;
    socklen_t len = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0 ||
        (p.revents & (POLLERR | POLLHUP)) != 0) {
      return giveUp();
    }
    connected = (p.revents & POLLOUT) != 0;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return giveUp();
  return fd;
}

void THTTPInputThread::Close() {
  Post(TStreamClosing{});
  int fd = -1;
  {
    TMutexLock lock(m_mutex);
    fd = m_socket;
    m_socket = -1;
  }
  if (fd < 0) return;
  shutdown(fd, SHUT_RDWR);
  close(fd);
  m_parser.Reset();
  Post(TStreamClosed{});
}

int THTTPInputThread::Receive(TBuffer& buffer, std::int32_t count) {
  int fd = -1;
  {
    TMutexLock lock(m_mutex);
    fd = m_socket;
  }
  // Each wait for bytes is bounded by the receive time-out, also between the
  // chunks of a known length, so a camera that stalls inside a frame cannot
  // hold the reader.
  auto waitReadable = [&]() -> bool {
    if (fd < 0) {
      PostError(TCamErrorCode::Select, EBADF);
      return false;
    }
    const std::int64_t deadline = m_clock.TickMs() + kReceiveTimeoutMs;
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      const std::int64_t left = std::max<std::int64_t>(0, deadline - m_clock.TickMs());
      const int n = poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left, 100)));
      if (n > 0) return true;
      if (n < 0 && errno != EINTR) {
        PostError(TCamErrorCode::Select, errno);
        return false;
      }
      if (m_stop.stop_requested()) return false;
      if (m_clock.TickMs() >= deadline) {
        PostError(TCamErrorCode::SelectTimeout, ETIMEDOUT);
        return false;
      }
    }
  };
  if (!waitReadable()) return -1;
  if (count <= 0) {
    int waiting = 0;
    if (ioctl(fd, FIONREAD, &waiting) != 0) {
      PostError(TCamErrorCode::Ioctl, errno);
      return -1;
    }
    if (waiting == 0) {
      // Readable with nothing to read: the camera closed.
      Close();
      return 0;
    }
    count = waiting;
  }
  std::int32_t appended = 0;
  while (appended < count) {
    if (appended > 0 && !waitReadable()) return -1;
    const std::int32_t want = std::min(kReadChunk, count - appended);
    const ssize_t n = recv(fd, m_chunk.data(), static_cast<size_t>(want), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      PostError(TCamErrorCode::Read, errno);
      return -1;
    }
    if (n == 0) {
      Close();
      return 0;
    }
    if (buffer.Count() >= kMaxBuffered) return -1;  // a stream without frames: start over
    buffer.Append(m_chunk.data(), static_cast<std::int32_t>(n));
    appended += static_cast<std::int32_t>(n);
  }
  return appended;
}

}  // namespace norvista
