/*
 * The signal handler writes the signal number as one byte into a non-blocking pipe. A notifier on
 * the read end calls Drain on the event loop, and Drain reads every pending byte, calling OnSignal
 * once per byte. If any setup step fails, the constructor stops there, leaving the notifier null
 * and Ok false.
 */
#include "recorder/app/SignalWatcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace norvista {
namespace {

// The write end for the handler; a handler can reach nothing else.
std::atomic<int> gSignalWriteFd{-1};

void OnTerminationSignal(int signal) {
  // write may change errno, and the interrupted code may be reading it, so errno is saved and put
  // back.
  const int savedErrno = errno;
  const int fd = gSignalWriteFd.load();
  if (fd >= 0) {
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
  }
  errno = savedErrno;
}

}  // namespace

TSignalWatcher::TSignalWatcher() {
  int fds[2];
  // With O_NONBLOCK, a full pipe makes the handler's write fail instead of hanging inside the
  // handler. It also makes Drain's read return -1 once the pipe is empty.
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  m_readFd = TUniqueFd(fds[0]);
  m_writeFd = TUniqueFd(fds[1]);
  // The descriptor is published before the handlers are installed, so a signal arriving right
  // after sigaction already has somewhere to write.
  gSignalWriteFd.store(m_writeFd.Get());

  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (sigaction(SIGINT, &action, &m_oldInt) != 0 || sigaction(SIGTERM, &action, &m_oldTerm) != 0) return;

  m_notifier = std::make_unique<QSocketNotifier>(m_readFd.Get(), QSocketNotifier::Read);
  // Using m_context as the receiver ties the connection to this watcher's lifetime.
  QObject::connect(m_notifier.get(), &QSocketNotifier::activated, &m_context, [this] { Drain(); });
}

TSignalWatcher::~TSignalWatcher() {
  sigaction(SIGINT, &m_oldInt, nullptr);
  sigaction(SIGTERM, &m_oldTerm, nullptr);
  // The handler's target is cleared before the notifier and pipe go, so a late signal writes
  // nothing.
  gSignalWriteFd.store(-1);
  m_notifier.reset();
}

void TSignalWatcher::Drain() {
  unsigned char bytes[16];
  for (;;) {
    const ssize_t n = read(m_readFd.Get(), bytes, sizeof bytes);
    // Zero or -1 (nothing left to read) ends the loop.
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i)
      if (OnSignal) OnSignal(bytes[i]);
  }
}

}  // namespace norvista
