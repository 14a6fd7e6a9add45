/*
 * Keeps one xcb connection and remakes it through Connect whenever it has failed; each public call
 * starts there, and the atoms it interns belong to that connection. FindWindow walks each root's
 * children topmost first. It descends through window-manager frames to the client carrying
 * WM_STATE and compares titles read by Title. Ping sends _NET_WM_PING to the window, then waits on
 * the connection's file descriptor for the matching answer or the window's destruction. Meanwhile
 * it raises the root window's event mask and lowers it again afterwards.
 */
#include "watchdog/core/X11Windows.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace norvista {

namespace {

// xcb hands out replies allocated with malloc, and the caller must free them; TReply ties that
// free to scope so early returns do not leak.
template <typename T>
using TReply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
TReply<T> Reply(T* reply) {
  return TReply<T>(reply, &std::free);
}

// Windows looked at in one search, frames included: a bound for a desktop
// gone wild, far above what a real one holds.
constexpr int kMaxVisited = 20'000;
// Frames of window managers nest a few levels deep at most.
constexpr int kMaxFrameDepth = 4;
// Longest title read, in 32-bit units.
constexpr std::uint32_t kMaxTitleLongs = 4096;

// Each Latin-1 byte is its own code point, so bytes from 0x80 up become two UTF-8 bytes: 0xE9
// gives 0xC3 0xA9.
std::string Latin1ToUtf8(std::string_view text) {
  std::string out;
  for (const unsigned char c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string PropertyBytes(const xcb_get_property_reply_t* reply) {
  // Only 8-bit properties are taken as text. No reply, an absent property (type NONE) or a 16- or
  // 32-bit format gives an empty string; with format 8 the value length counts bytes.
  if (reply == nullptr || reply->type == XCB_ATOM_NONE || reply->format != 8) return {};
  return std::string(static_cast<const char*>(xcb_get_property_value(reply)),
                     static_cast<std::size_t>(xcb_get_property_value_length(reply)));
}

}  // namespace

TX11Windows::TX11Windows(std::string display) : m_display(std::move(display)) {}

TX11Windows::~TX11Windows() { Disconnect(); }

void TX11Windows::Disconnect() {
  if (m_connection != nullptr) xcb_disconnect(m_connection);
  m_connection = nullptr;
}

bool TX11Windows::Connect() {
  // A healthy connection is reused; one that has seen an error is replaced.
  if (m_connection != nullptr && xcb_connection_has_error(m_connection) == 0) return true;
  // The X server went away (or was never there): try afresh.
  Disconnect();
  m_connection = xcb_connect(m_display.empty() ? nullptr : m_display.c_str(), nullptr);
  // xcb_connect returns a connection object even when it fails, so the failure is read from it and
  // the object is still released through Disconnect.
  if (xcb_connection_has_error(m_connection) != 0) {
    Disconnect();
    return false;
  }
  const char* names[] = {"UTF8_STRING", "_NET_WM_NAME", "WM_PROTOCOLS", "_NET_WM_PING", "WM_STATE"};
  std::uint32_t* atoms[] = {&m_utf8String, &m_netWmName, &m_wmProtocols, &m_netWmPing, &m_wmState};
  xcb_intern_atom_cookie_t cookies[std::size(names)];
  // All five requests are sent before any reply is awaited, so interning costs one round trip;
  // names and atoms must stay in the same order.
  for (std::size_t i = 0; i < std::size(names); ++i)
    cookies[i] = xcb_intern_atom(m_connection, 0, static_cast<std::uint16_t>(std::strlen(names[i])), names[i]);
  bool ok = true;
  for (std::size_t i = 0; i < std::size(names); ++i) {
    const auto reply = Reply(xcb_intern_atom_reply(m_connection, cookies[i], nullptr));
    // Any missing reply drops the connection, so no half-set atoms are used.
    if (!reply) ok = false;
    *atoms[i] = reply ? reply->atom : std::uint32_t{XCB_ATOM_NONE};
  }
  if (!ok) Disconnect();
  return ok;
}

std::string TX11Windows::Title(std::uint32_t window) {
  if (!Connect()) return {};
  // Both title properties are requested before either reply is read, each up to kMaxTitleLongs
  // 32-bit units (16384 bytes).
  const auto netName =
      xcb_get_property(m_connection, 0, window, m_netWmName, XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxTitleLongs);
  const auto wmName =
      xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxTitleLongs);
  const auto net = Reply(xcb_get_property_reply(m_connection, netName, nullptr));
  const auto wm = Reply(xcb_get_property_reply(m_connection, wmName, nullptr));
  // _NET_WM_NAME wins whenever it is set; WM_NAME is read only when it is absent.
  if (net && net->type != XCB_ATOM_NONE) return PropertyBytes(net.get());
  if (!wm || wm->type == XCB_ATOM_NONE) return {};
  const std::string bytes = PropertyBytes(wm.get());
  // WM_NAME of type STRING is Latin-1; UTF8_STRING (and the ASCII part of
  // compound text) compares as it is.
  return wm->type == XCB_ATOM_STRING ? Latin1ToUtf8(bytes) : bytes;
}

std::uint32_t TX11Windows::FindWindow(std::string_view title) {
  // Untitled windows are many and none of them is a program's main window.
  if (title.empty() || !Connect()) return 0;
  // One count spans all screens and frame searches; past kMaxVisited the whole search ends with 0.
  int visited = 0;

  // The children of a window, topmost first.
  const auto children = [&](xcb_window_t parent) {
    std::vector<xcb_window_t> list;
    const auto tree = Reply(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, parent), nullptr));
    if (!tree) return list;
    const xcb_window_t* first = xcb_query_tree_children(tree.get());
    list.assign(first, first + xcb_query_tree_children_length(tree.get()));
    // query_tree lists children bottom to top in stacking order; reversed, the first match is the
    // topmost window.
    std::reverse(list.begin(), list.end());
    return list;
  };
  const auto hasWmState = [&](xcb_window_t window) {
    // Asking for zero bytes still tells whether the property exists, since its type is NONE when
    // it does not.
    const auto reply = Reply(xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, m_wmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
    return reply && reply->type != XCB_ATOM_NONE;
  };
  // The client window inside a frame: the first one below it with WM_STATE.
  const auto findClient = [&](auto& self, xcb_window_t frame, int depth) -> xcb_window_t {
    // depth counts the frame levels still allowed; starting from kMaxFrameDepth, a client up to
    // four levels below the frame is found.
    if (depth == 0) return 0;
    const std::vector<xcb_window_t> below = children(frame);
    // A whole level is checked before descending, so a client directly inside the frame wins over
    // a deeper one.
    for (const xcb_window_t child : below) {
      if (++visited > kMaxVisited) return 0;
      if (hasWmState(child)) return child;
    }
    for (const xcb_window_t child : below)
      if (const xcb_window_t client = self(self, child, depth - 1)) return client;
    return 0;
  };

  const xcb_setup_t* setup = xcb_get_setup(m_connection);
  for (auto screens = xcb_setup_roots_iterator(setup); screens.rem > 0; xcb_screen_next(&screens)) {
    for (const xcb_window_t child : children(screens.data->root)) {
      if (++visited > kMaxVisited) return 0;
      // A root child is matched by its own title first, which covers windows without a frame.
      if (Title(child) == title) return child;
      // A root child with WM_STATE is itself the client, so there is no frame to look into.
      if (hasWmState(child)) continue;
      const xcb_window_t client = findClient(findClient, child, kMaxFrameDepth);
      if (client != 0 && Title(client) == title) return client;
    }
  }
  return 0;
}

TX11Windows::TPing TX11Windows::Ping(std::uint32_t window, int timeoutMs) {
  if (window == 0 || !Connect()) return TPing::Gone;

  // WM_PROTOCOLS is read as a list of up to 64 atoms, and the geometry is needed only for the
  // window's root. A failed request for either gives Gone.
  const auto protocols = Reply(xcb_get_property_reply(
      m_connection, xcb_get_property(m_connection, 0, window, m_wmProtocols, XCB_ATOM_ATOM, 0, 64), nullptr));
  const auto geometry = Reply(xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
  if (!protocols || !geometry) return TPing::Gone;
  const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(protocols.get()));
  // The value length is in bytes, so with 32-bit items it is divided by 4. Any other format counts
  // as no protocols and gives NotSupported.
  const int count = protocols->format == 32 ? xcb_get_property_value_length(protocols.get()) / 4 : 0;
  if (std::find(atoms, atoms + count, m_netWmPing) == atoms + count) return TPing::NotSupported;
  const xcb_window_t root = geometry->root;

  // Whatever came in since the last ping is stale.
  while (xcb_generic_event_t* old = xcb_poll_for_event(m_connection)) std::free(old);

  // The answer is sent to the root window for those who listen to its
  // children's changes.
  const std::uint32_t listen = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(m_connection, root, XCB_CW_EVENT_MASK, &listen);

  // The serial skips 0 when it wraps, so after 4294967295 the next stamp is 1. A late answer to an
  // earlier ping carries an older stamp and does not count.
  if (++m_pingSerial == 0) m_pingSerial = 1;
  const std::uint32_t stamp = m_pingSerial;
  xcb_client_message_event_t ping{};
  ping.response_type = XCB_CLIENT_MESSAGE;
  ping.format = 32;
  ping.window = window;
  ping.type = m_wmProtocols;
  ping.data.data32[0] = m_netWmPing;
  ping.data.data32[1] = stamp;
  ping.data.data32[2] = window;
  // With an empty event mask the message goes to the client that created the window; the flush
  // puts it on the wire before the wait starts.
  xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ping));
  xcb_flush(m_connection);

  TPing result = TPing::NoAnswer;
  // A negative timeout counts as 0: events already in are looked at once, then the wait ends.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  bool waiting = true;
  while (waiting) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
      // The top bit marks events delivered through SendEvent, as the answer is, and is cleared
      // before the type is compared.
      const std::uint8_t type = event->response_type & 0x7F;
      if (type == XCB_CLIENT_MESSAGE) {
        const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
        // All four fields must match: the protocol, the ping atom, this ping's stamp and this
        // window.
        if (message->type == m_wmProtocols && message->format == 32 && message->data.data32[0] == m_netWmPing &&
            message->data.data32[1] == stamp && message->data.data32[2] == window) {
          result = TPing::Answered;
          waiting = false;
        }
      } else if (type == XCB_DESTROY_NOTIFY &&
                 reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window == window) {
        result = TPing::Gone;
        waiting = false;
      }
      std::free(event);
      if (!waiting) break;
    }
    // A broken connection ends the wait with the result as it stands.
    if (!waiting || xcb_connection_has_error(m_connection) != 0) break;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd p{xcb_get_file_descriptor(m_connection), POLLIN, 0};
    // The time left is recomputed each round, so an interrupted poll just loops; any other poll
    // failure ends the wait.
    if (poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) break;
  }

  const std::uint32_t quiet = XCB_EVENT_MASK_NO_EVENT;
  // The root's mask is put back after every ping, so structure events do not pile up on the
  // connection between pings.
  xcb_change_window_attributes(m_connection, root, XCB_CW_EVENT_MASK, &quiet);
  xcb_flush(m_connection);
  return result;
}

}  // namespace norvista
