#!/usr/bin/python3
"""A live RTSP camera on 127.0.0.1 for tests: GStreamer's RTSP server
streaming videotestsrc as H.264 or H.265 (or only a tone, for a session
without video).

Prints "PORT <n>" once it listens (port 0 picks a free one). SIGUSR1 stalls
the stream (no more packets, the session stays open); SIGTERM ends it.
"""
import argparse
import signal
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--codec", choices=["h264", "h265", "audio"], default="h264")
    p.add_argument("--gop", type=int, default=10, help="frames from keyframe to keyframe")
    p.add_argument("--transport", choices=["tcp", "udp", "any"], default="any")
    p.add_argument("--user", default="")
    p.add_argument("--password", default="")
    p.add_argument("--width", type=int, default=320)
    p.add_argument("--height", type=int, default=180)
    p.add_argument("--fps", type=int, default=25)
    p.add_argument("--path", default="/cam")
    p.add_argument("--inband", type=int, default=1,
                   help="0: parameter sets only in the session description")
    a = p.parse_args()

    Gst.init(None)
    caps = "video/x-raw,width=%d,height=%d,framerate=%d/1" % (a.width, a.height, a.fps)
    if a.codec == "h264":
        options = "" if a.inband else " option-string=repeat-headers=0"
        enc = ("x264enc tune=zerolatency speed-preset=ultrafast bitrate=300 key-int-max=%d%s "
               "! h264parse ! rtph264pay name=pay0 pt=96 config-interval=%d" % (a.gop, options, -1 if a.inband else 0))
    else:
        options = "" if a.inband else ":repeat-headers=0"
        enc = ("x265enc tune=zerolatency speed-preset=ultrafast bitrate=300 key-int-max=%d "
               "option-string=\"repeat-headers=%d%s\" ! h265parse ! rtph265pay name=pay0 pt=96 config-interval=%d"
               % (a.gop, 1 if a.inband else 0, "", -1 if a.inband else 0))
    launch = "( videotestsrc is-live=true pattern=ball ! %s ! valve name=gate drop=false ! %s )" % (caps, enc)
    if a.codec == "audio":
        # A session without video at all.
        launch = ("( audiotestsrc is-live=true ! audio/x-raw,rate=8000,channels=1 ! valve name=gate drop=false "
                  "! audioconvert ! rtpL16pay name=pay0 pt=96 )")

    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service(str(a.port))
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch(launch)
    factory.set_shared(True)
    if a.transport == "tcp":
        factory.set_protocols(GstRtsp.RTSPLowerTrans.TCP)
    elif a.transport == "udp":
        factory.set_protocols(GstRtsp.RTSPLowerTrans.UDP)
    gates = []
    factory.connect("media-configure", lambda f, media: gates.append(media.get_element().get_by_name("gate")))

    if a.user:
        auth = GstRtspServer.RTSPAuth()
        auth.set_supported_methods(GstRtsp.RTSPAuthMethod.DIGEST)
        token = GstRtspServer.RTSPToken()
        token.set_string(GstRtspServer.RTSP_TOKEN_MEDIA_FACTORY_ROLE, "camera")
        auth.add_digest(a.user, a.password, token)
        server.set_auth(auth)
        permissions = GstRtspServer.RTSPPermissions()
        permissions.add_permission_for_role("camera", GstRtspServer.RTSP_PERM_MEDIA_FACTORY_ACCESS, True)
        permissions.add_permission_for_role("camera", GstRtspServer.RTSP_PERM_MEDIA_FACTORY_CONSTRUCT, True)
        factory.set_permissions(permissions)

    server.get_mount_points().add_factory(a.path, factory)
    if server.attach(None) == 0:
        print("ATTACH FAILED", flush=True)
        return 1
    print("PORT %d" % server.get_bound_port(), flush=True)

    loop = GLib.MainLoop()

    def stall():
        for gate in gates:
            gate.set_property("drop", True)
        print("STALLED", flush=True)
        return True

    def end():
        loop.quit()
        return False

    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, stall)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, end)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGINT, end)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
