#!/usr/bin/python3
"""RTSP cameras for the side-by-side measurement: GStreamer's RTSP server on
127.0.0.1 serving one pre-encoded H.264 file, looped, at its frame rate, on
mount points /cam1 .. /camN.

The file is an Annex-B stream whose access units each begin with an access
unit delimiter and whose keyframes carry their SPS and PPS (x264's aud=1 and
repeat-headers=1). It is read once and cut into access units here; every
client gets a pipeline of its own (appsrc ! h264parse ! rtph264pay) fed those
access units with rising time stamps, so the server only packs bytes and
never encodes: the measured programs keep the machine's cores.

Prints "port P" once listening. On SIGUSR1 prints "sent N": access units
handed to all the pipelines so far. A client that reads slower than the
frame rate is not dropped data but slows its own pipeline down, so N counts
what the clients received (give or take the few units in flight). Ends on SIGTERM or SIGINT, or by itself
after the given seconds.

Usage: bench-rtsp-server.py FILE FPS CAMERAS SECONDS
"""
import signal
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402

AUD = b"\x00\x00\x00\x01\x09"


def access_units(path):
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(AUD):
        raise SystemExit(f"{path}: the stream must begin with an access unit delimiter")
    # A four-byte start code cannot occur inside a NAL unit (emulation
    # prevention), so each one followed by the delimiter's type begins a unit.
    return [AUD + part for part in data.split(AUD)[1:]]


class Feeder:
    """Feeds one client's pipeline the looped access units."""

    def __init__(self, server, appsrc):
        self.server = server
        self.index = 0
        appsrc.connect("need-data", self.need_data)

    def need_data(self, appsrc, _length):
        units = self.server.units
        buf = Gst.Buffer.new_wrapped(units[self.index % len(units)])
        buf.pts = buf.dts = self.index * self.server.duration
        buf.duration = self.server.duration
        self.index += 1
        self.server.sent += 1
        appsrc.emit("push-buffer", buf)


class Server:
    def __init__(self, path, fps, cameras):
        self.units = access_units(path)
        self.duration = Gst.SECOND // fps
        self.sent = 0
        self.feeders = []
        self.rtsp = GstRtspServer.RTSPServer()
        self.rtsp.set_address("127.0.0.1")
        self.rtsp.set_service("0")
        # A reader that falls behind slows its own camera down instead of
        # losing packets in the server: every access unit handed out is then
        # one the reader got, and the count below is the reader's frames.
        self.rtsp.connect("client-connected", lambda _s, client: client.set_property("drop-backlog", False))
        mounts = self.rtsp.get_mount_points()
        caps = f"video/x-h264,stream-format=byte-stream,alignment=au,framerate={fps}/1"
        for i in range(cameras):
            factory = GstRtspServer.RTSPMediaFactory()
            factory.set_launch(f'( appsrc name=src is-live=false format=time caps="{caps}" '
                               "! h264parse ! rtph264pay name=pay0 pt=96 config-interval=-1 )")
            factory.set_shared(False)
            factory.connect("media-configure", self.configure)
            mounts.add_factory(f"/cam{i + 1}", factory)

    def configure(self, _factory, media):
        appsrc = media.get_element().get_by_name("src")
        feeder = Feeder(self, appsrc)
        self.feeders.append(feeder)
        # A client that goes leaves its feeder behind otherwise.
        media.connect("unprepared", lambda _m: self.feeders.remove(feeder) if feeder in self.feeders else None)


def main():
    if len(sys.argv) != 5:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    path, fps, cameras, seconds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
    if not (0 < fps <= 120 and 0 < cameras <= 256 and 0 < seconds <= 7200):
        print("bench-rtsp-server: FPS 1..120, CAMERAS 1..256, SECONDS up to 7200", file=sys.stderr)
        return 2
    Gst.init(None)
    server = Server(path, fps, cameras)
    loop = GLib.MainLoop()
    if server.rtsp.attach(None) == 0:
        print("bench-rtsp-server: cannot listen", file=sys.stderr)
        return 1
    print(f"port {server.rtsp.get_bound_port()}", flush=True)

    def report():
        print(f"sent {server.sent}", flush=True)
        return GLib.SOURCE_CONTINUE

    def stop():
        loop.quit()
        return GLib.SOURCE_REMOVE

    GLib.unix_signal_add(GLib.PRIORITY_HIGH, signal.SIGUSR1, report)
    GLib.unix_signal_add(GLib.PRIORITY_HIGH, signal.SIGTERM, stop)
    GLib.unix_signal_add(GLib.PRIORITY_HIGH, signal.SIGINT, stop)
    GLib.timeout_add(int(seconds * 1000), stop)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
