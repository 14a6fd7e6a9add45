#!/usr/bin/python3
"""Side-by-side measurement of RTSP cameras: the recorder, ffmpeg, Debian's
`motion` and libavcodec's decode of the same H.264 frames.

The cameras: a clip made once with ffmpeg (`testsrc2` under temporal noise,
libx264 at a camera's bit rate, a keyframe every 2 s, no B-frames, an access
unit delimiter on every frame and the parameter sets on every keyframe) into
a cache folder below the build folder, served looped at 25 frames a second by
GStreamer's RTSP server on 127.0.0.1 (scripts/bench-rtsp-server.py), one
mount point per camera. The server only packs the file's bytes; it never
encodes, so the two cores stay with the programs measured.

Rows, --cameras cameras of 1280x720 at 2 Mbit/s, each a median of --runs runs:
ffmpeg's stream copy into segments (one process per camera, summed: the
recording-only reference), the recorder (bench program peer_recorder --rtsp)
recording only and with exact motion detection and recording, Motion with
detection only and with passthrough recording, and the floors of bench
program video_decode_floor: libavcodec's decode alone and decode plus the
conversion to a whole BGR picture, per frame of the same file. Then memory:
the recorder with motion detection on, a threshold no picture reaches and a
10 s pre-alarm time, --mem-cameras cameras and one camera of 1920x1080 at
4 Mbit/s; what each further camera adds to the peak resident size, against
the bytes the pre-alarm buffer must hold (10 s and one group at the clip's
bit rate).

Processor time and peak memory are read from /proc as scripts/bench-peers.py
reads them. Every child is stopped by its own process id and bounded in time;
all traffic stays on 127.0.0.1.

Usage: bench-peers-rtsp.py BUILD_DIR [--seconds S] [--runs N] [--quick] [...]
Options of scripts/bench-peers.py that this script does not have are
ignored, so `make bench-peers` can hand both the same PEERS_ARGS.
"""
import argparse
import importlib.util
import math
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("bench_peers", os.path.join(HERE, "bench-peers.py"))
peers = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(peers)
Child, cpu_seconds, peak_mb, fields, median, safely, verdict = (
    peers.Child, peers.cpu_seconds, peers.peak_mb, peers.fields, peers.median, peers.safely, peers.verdict)

FPS = 25
GOP = 50                 # a keyframe every 2 s
CLIP_FRAMES = 250        # 10 s, five whole groups, looped
NOISE = 11
SPEED_CLIP = ("1280x720", 2000)     # size, kbit/s
MEMORY_CLIP = ("1920x1080", 4000)
READY_S = 15.0           # longest wait for a reader's first frames
PRE_ALARM_MS = 10000
SHORT_PRE_ALARM_MS = 1000  # the least the recorder takes
# A detector threshold (percent of segments) that the noisy, moving picture
# never reaches: no scene starts and the pre-alarm buffer stays full.
QUIET_THRESHOLD = 100

TARGET_COPY_RATIO = 1.0      # recorder recording only / ffmpeg stream copy
TARGET_DECODE_RATIO = 1.2    # recorder exact motion / libavcodec floor
TARGET_MEMORY_RATIO = 1.5    # per-camera peak growth / pre-alarm bytes


def clip(cache, size, kbps):
    """The H.264 clip of a size and rate, made once (beside and renamed, so a
    stopped run leaves nothing that looks whole); and its bit rate."""
    name = f"h264-testsrc2-noise{NOISE}-{size}-{kbps}k-g{GOP}-{CLIP_FRAMES}.h264"
    path = os.path.join(cache, name)
    if not os.path.exists(path):
        os.makedirs(cache, exist_ok=True)
        fd, making = tempfile.mkstemp(prefix=".h264-", suffix=".h264", dir=cache)
        os.close(fd)
        try:
            # A camera's encoder: constant rate, fixed group, no B-frames
            # (the recorder decodes without frame delay, as cameras stream).
            subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            f"testsrc2=size={size}:rate={FPS}", "-vf", f"noise=alls={NOISE}:allf=t+u",
                            "-frames:v", str(CLIP_FRAMES), "-c:v", "libx264", "-preset", "veryfast",
                            "-profile:v", "main", "-pix_fmt", "yuv420p", "-bf", "0", "-g", str(GOP),
                            "-keyint_min", str(GOP), "-sc_threshold", "0", "-b:v", f"{kbps}k",
                            "-maxrate", f"{kbps}k", "-bufsize", f"{kbps}k",
                            "-x264-params", "aud=1:repeat-headers=1", "-f", "h264", making],
                           check=True, timeout=600)
            os.rename(making, path)
        finally:
            if os.path.exists(making):
                os.unlink(making)
    bits_per_second = os.path.getsize(path) * 8 / (CLIP_FRAMES / FPS)
    return path, bits_per_second


def start_server(path, count, bound):
    server = Child(["/usr/bin/python3", os.path.join(HERE, "bench-rtsp-server.py"), path, str(FPS), str(count),
                    str(bound)], "bench-rtsp-server")
    port = int(server.wait_line("port", timeout=30).split()[1])
    return server, [f"rtsp://127.0.0.1:{port}/cam{i + 1}" for i in range(count)]


def sent_count(server):
    server.send(signal.SIGUSR1)
    return int(server.wait_line("sent").split()[1])


def folder_bytes(folder):
    total = 0
    for root, _dirs, files in os.walk(folder):
        for name in files:
            try:
                total += os.path.getsize(os.path.join(root, name))
            except OSError:
                pass
    return total


def measure_children(server, children, seconds, warmup, recorder=None, ready=None, written=None):
    """Processor time of `children` (summed), access units the server handed
    out and, for the recorder, its own counts, over one window. The window
    begins `warmup` seconds after `ready()` first holds (polled, at most
    READY_S): starting a reader (probing the stream, waiting for a keyframe)
    costs far more than a frame and is not what is measured. `written()`
    gives the bytes the children have written so far."""
    deadline = time.monotonic() + READY_S
    while ready is not None and not ready():
        if time.monotonic() > deadline:
            print(f"# {children[0].name}: not receiving after {READY_S:.0f} s; measuring anyway", flush=True)
            break
        time.sleep(0.2)
    time.sleep(warmup)
    for c in children:
        if c.proc.poll() is not None:
            raise RuntimeError(f"{c.name} ended early:\n" + "\n".join(list(c.lines.queue)[-10:]))

    def take():
        got = {}
        if recorder is not None:
            recorder.send(signal.SIGUSR1)
            got = fields(recorder.wait_line("stats"))
        return time.monotonic(), sent_count(server), sum(cpu_seconds(c.proc.pid) for c in children), got

    t0, s0, c0, r0 = take()
    w0 = written() if written else 0
    time.sleep(seconds)
    t1, s1, c1, r1 = take()
    w1 = written() if written else 0
    out = dict(cpu=c1 - c0, sent=s1 - s0, wall=t1 - t0, peak=sum(peak_mb(c.proc.pid) for c in children),
               written=(w1 - w0) if written else None)
    out["frames"] = r1["frames"] - r0["frames"] if recorder is not None else out["sent"]
    if recorder is not None:
        out["recorded"] = r1["recorded"] - r0["recorded"]
        out["recorded_total"] = r1["recorded"]
    return out


def run_ffmpeg(server, urls, seconds, warmup, bound):
    with tempfile.TemporaryDirectory(prefix="norvista-ffcopy-") as folder:
        children = []
        try:
            for i, url in enumerate(urls):
                children.append(Child(["ffmpeg", "-nostdin", "-loglevel", "error", "-rtsp_transport", "tcp",
                                       "-i", url, "-t", str(bound), "-c", "copy", "-f", "segment",
                                       "-segment_time", "60", "-segment_format", "matroska",
                                       "-reset_timestamps", "1", os.path.join(folder, f"cam{i + 1}-%03d.mkv")],
                                      f"ffmpeg cam{i + 1}"))
            # A camera's first segment exists once its stream was probed.
            def ready():
                return all(os.path.exists(os.path.join(folder, f"cam{i + 1}-000.mkv")) for i in range(len(urls)))

            return measure_children(server, children, seconds, warmup, ready=ready,
                                    written=lambda: folder_bytes(folder))
        finally:
            for c in children:
                c.stop(timeout=5)


def write_motion_config(folder, urls, width, height, passthrough):
    """Motion on RTSP cameras over TCP: detection on; no pictures, no stream,
    no web control; with `passthrough` a movie of every camera's packets
    without re-encoding (Motion picks MP4 for it), kept going by emulated
    motion so it records all the time, as the recorder's recording rows do.
    Notices are logged (a line per connection and per event, none per
    frame): they tell when every camera is running."""
    main = os.path.join(folder, "motion.conf")
    with open(main, "w") as f:
        f.write(f"""daemon off
setup_mode off
log_level 6
log_file {folder}/motion.log
pid_file {folder}/motion.pid
target_dir {folder}/out
webcontrol_port 0
webcontrol_localhost on
stream_port 0
stream_localhost on
""")
        for i, url in enumerate(urls):
            cam = os.path.join(folder, f"camera{i + 1}.conf")
            movie = ("movie_output on\nmovie_passthrough on\nmovie_max_time 60\nemulate_motion on\n"
                     f"movie_filename cam{i + 1}-%v-%Y%m%d%H%M%S\n"
                     if passthrough else "movie_output off\nemulate_motion off\n")
            with open(cam, "w") as c:
                c.write(f"""camera_id {i + 1}
camera_name cam{i + 1}
netcam_url {url}
netcam_params rtsp_transport=tcp
width {width}
height {height}
framerate {FPS}
picture_output off
snapshot_interval 0
stream_port 0
threshold 1500
{movie}""")
            f.write(f"camera {cam}\n")
    return main


def run_motion(server, urls, width, height, seconds, warmup, passthrough):
    with tempfile.TemporaryDirectory(prefix="norvista-motion-") as folder:
        conf = write_motion_config(folder, urls, width, height, passthrough)
        motion = Child(["motion", "-n", "-c", conf], "motion")
        try:
            def ready():
                try:
                    with open(os.path.join(folder, "motion.log"), errors="replace") as f:
                        log = f.read()
                except OSError:
                    return False
                return (log.count(") connected") >= len(urls)
                        and (not passthrough or log.count("Writing movie to file") >= len(urls)))

            return measure_children(server, [motion], seconds, warmup, ready=ready,
                                    written=lambda: folder_bytes(os.path.join(folder, "out")))
        finally:
            # Motion takes seconds to close its cameras and nothing of that is
            # measured: a short grace, then SIGKILL to its own pid.
            motion.stop(timeout=1.5)


def run_recorder(build, server, urls, seconds, warmup, flags=()):
    bound = int(seconds + warmup + 30)
    rec = Child([os.path.join(build, "bench", "peer_recorder"), *flags, "--rtsp", str(bound), *urls], "peer_recorder")
    try:
        home = rec.wait_line("started", timeout=30).split("home=", 1)[1]

        def ready():
            rec.send(signal.SIGUSR1)
            return fields(rec.wait_line("stats"))["frames"] > 0

        return measure_children(server, [rec], seconds, warmup, recorder=rec, ready=ready,
                                written=lambda: folder_bytes(home))
    finally:
        rec.stop()


def floor_us(build, path, floor, seconds):
    out = subprocess.check_output([os.path.join(build, "bench", "video_decode_floor"), path, "h264", floor,
                                   str(seconds)], text=True, timeout=120)
    return fields(out)["cpu_ms/frame"] * 1000.0


def with_server(path, count, bound, measure):
    server, urls = start_server(path, count, bound)
    try:
        return measure(server, urls)
    finally:
        server.stop(timeout=3)


def per_frame_us(r):
    return r["cpu"] * 1e6 / r["frames"] if r and r["frames"] > 0 else float("nan")


def speed_run(args, path, width, height, bound):
    """One run of the speed rows. Each row gets a server of its own, so no
    row meets what the previous reader left behind in the server."""
    rows = {
        "ffmpeg": lambda server, urls: run_ffmpeg(server, urls, args.seconds, args.warmup, bound),
        "rec_copy": lambda server, urls: run_recorder(args.build, server, urls, args.seconds, args.warmup,
                                                      ["--no-motion"]),
        "rec_exact": lambda server, urls: run_recorder(args.build, server, urls, args.seconds, args.warmup),
        "motion": lambda server, urls: run_motion(server, urls, width, height, args.seconds, args.warmup, False),
        "motion_pass": lambda server, urls: run_motion(server, urls, width, height, args.seconds, args.warmup, True),
    }
    got = {}
    for key, measure in rows.items():
        got[key] = safely(key, lambda: with_server(path, args.cameras, bound, measure))
    got["decode"] = safely("decode floor", lambda: floor_us(args.build, path, "decode", args.floor_seconds))
    got["bgr"] = safely("decode + BGR floor", lambda: floor_us(args.build, path, "bgr", args.floor_seconds))
    return got


def memory_run(args, path, bound):
    """Peak resident size of the recorder with `count` cameras holding a full
    pre-alarm buffer each, for mem_cameras cameras and for one; and of
    mem_cameras cameras with the shortest pre-alarm time (key "short"), which
    tells the buffer's share from the rest of a camera's memory."""
    out = {}
    for key, count, pre_alarm_ms in ((args.mem_cameras, args.mem_cameras, args.pre_alarm_ms),
                                     (1, 1, args.pre_alarm_ms), ("short", args.mem_cameras, SHORT_PRE_ALARM_MS)):
        flags = ["--pre-alarm", str(pre_alarm_ms), "--threshold", str(QUIET_THRESHOLD)]
        # The buffer fills over the pre-alarm time; the window ends after it.
        seconds = pre_alarm_ms / 1000.0 + GOP / FPS + 1.0
        out[key] = safely(f"memory {count} camera(s) {pre_alarm_ms} ms", lambda: with_server(
            path, count, bound, lambda server, urls: run_recorder(args.build, server, urls, seconds, args.warmup, flags)))
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("--seconds", type=float, default=5.0, help="measured window of each row")
    parser.add_argument("--warmup", type=float, default=3.0, help="time before a window (connecting, first keyframe)")
    parser.add_argument("--runs", type=int, default=3, help="runs of every row; figures are their medians")
    parser.add_argument("--cameras", type=int, default=8, help="cameras of the speed rows")
    parser.add_argument("--mem-cameras", type=int, default=4, help="cameras of the memory row (0: skip)")
    parser.add_argument("--pre-alarm-ms", type=int, default=PRE_ALARM_MS, help="pre-alarm time of the memory row")
    parser.add_argument("--floor-seconds", type=float, default=2.0, help="processor time of each decoding floor")
    parser.add_argument("--frames-cache", help="folder of the clips (default BUILD/bench-frames)")
    parser.add_argument("--quick", action="store_true", help="a short sanity run: 1 run, short windows")
    args, ignored = parser.parse_known_args()
    if ignored:
        print(f"# options for scripts/bench-peers.py only, ignored here: {' '.join(ignored)}")
    if args.quick:
        args.runs, args.seconds, args.warmup, args.floor_seconds, args.pre_alarm_ms = 1, 1.5, 2.0, 0.3, 2000
    args.runs = max(1, args.runs)
    args.cameras = max(1, args.cameras)
    args.pre_alarm_ms = min(60000, max(1000, args.pre_alarm_ms))
    cache = args.frames_cache or os.path.join(args.build, "bench-frames")
    peers.ensure_motion()
    for tool in ("ffmpeg",):
        if shutil.which(tool) is None:
            raise SystemExit(f"{tool} is missing")
    started = time.monotonic()
    bound = int(2 * (args.seconds + args.warmup) + args.pre_alarm_ms / 1000.0 + 60)

    size, kbps = SPEED_CLIP
    width, height = (int(v) for v in size.split("x"))
    path, rate = clip(cache, size, kbps)
    print(f"RTSP cameras: H.264 {size}, {FPS} fps, a keyframe every {GOP} frames, {rate / 1e6:.2f} Mbit/s "
          f"({path})", flush=True)
    mem_path, mem_rate = None, 0.0
    if args.mem_cameras > 0:
        mem_path, mem_rate = clip(cache, *MEMORY_CLIP)
        print(f"Memory clip: H.264 {MEMORY_CLIP[0]}, {mem_rate / 1e6:.2f} Mbit/s ({mem_path})", flush=True)
    with open("/proc/loadavg") as f:
        print(f"Load average before: {' '.join(f.read().split()[:3])} on {os.cpu_count()} cores", flush=True)

    runs, memory = [], []
    for run in range(args.runs):
        r = speed_run(args, path, width, height, bound)
        runs.append(r)
        print(f"# run {run + 1}: ffmpeg copy {per_frame_us(r['ffmpeg']):.0f} us, recorder copy "
              f"{per_frame_us(r['rec_copy']):.0f}, recorder exact {per_frame_us(r['rec_exact']):.0f}, motion "
              f"{per_frame_us(r['motion']):.0f}, motion passthrough {per_frame_us(r['motion_pass']):.0f}, decode "
              f"{r['decode'] or math.nan:.0f}, decode+BGR {r['bgr'] or math.nan:.0f}", flush=True)
        if mem_path:
            m = memory_run(args, mem_path, bound)
            memory.append(m)
            print(f"# run {run + 1}: memory (cameras or short pre-alarm: peak) " + ", ".join(
                f"{n}: {m[n]['peak']:.1f} MB (frames {m[n]['frames']:.0f}, recorded {m[n]['recorded_total']:.0f})"
                if m[n] else f"{n} camera(s) failed" for n in m), flush=True)

    def row(key):
        return median([per_frame_us(r[key]) if r[key] else None for r in runs])

    def fps(key):
        return median([r[key]["frames"] / r[key]["wall"] / n if r[key] else None for r in runs])

    def ratio(key, floor):
        return median([per_frame_us(r[key]) / r[floor] if r[key] and r[floor] else None for r in runs])

    n = args.cameras
    print()
    print(f"Processor time per delivered frame (us, user+system), {n} RTSP cameras H.264 {size} "
          f"{rate / 1e6:.1f} Mbit/s, medians of {args.runs} run(s); frames a second each camera got (a reader "
          f"that falls behind {FPS} slows its camera down), and what the program wrote over the window (a "
          f"muxer that writes whole clusters shows less)")
    rows = (("ffmpeg -c copy -f segment (one per camera, summed)", "ffmpeg"),
            ("recorder, recording only", "rec_copy"),
            ("recorder, exact motion detection + recording", "rec_exact"),
            ("motion, detection only", "motion"),
            ("motion, detection + passthrough recording", "motion_pass"))
    for label, key in rows:
        wrote = median([r[key]["written"] * 8 / r[key]["wall"] / n / 1e6 if r[key] and r[key]["written"] is not None
                        else None for r in runs])
        print(f"  {label:<52} {row(key):>8.0f}   {fps(key):5.1f} fps a camera"
              + (f"   written {wrote:.2f} Mbit/s a camera" if not math.isnan(wrote) else ""))
    decode = median([r["decode"] for r in runs])
    bgr = median([r["bgr"] for r in runs])
    print(f"  {'libavcodec decode alone (one thread)':<52} {decode:>8.0f}")
    print(f"  {'libavcodec decode + whole BGR picture':<52} {bgr:>8.0f}")
    copy_ratio = median([per_frame_us(r["rec_copy"]) / per_frame_us(r["ffmpeg"])
                         if r["rec_copy"] and r["ffmpeg"] else None for r in runs])
    exact_decode, exact_bgr = ratio("rec_exact", "decode"), ratio("rec_exact", "bgr")
    print(f"  recorder recording only / ffmpeg copy: {copy_ratio:.2f}; recorder exact / decode alone: "
          f"{exact_decode:.2f}, / decode + BGR: {exact_bgr:.2f}; motion / recorder exact: "
          f"{row('motion') / row('rec_exact'):.2f}")
    if all(not r["rec_copy"] or r["rec_copy"]["frames"] <= 0 for r in runs):
        print("  (the recorder delivered no frames: it does not read RTSP cameras in this build)")

    summary = [
        (f"{n} RTSP cameras {size}", "recorder recording only / ffmpeg copy", copy_ratio,
         f"<= {TARGET_COPY_RATIO}", verdict(copy_ratio, TARGET_COPY_RATIO)),
        (f"{n} RTSP cameras {size}", "recorder exact / decode alone", exact_decode,
         f"<= {TARGET_DECODE_RATIO}", verdict(exact_decode, TARGET_DECODE_RATIO)),
        (f"{n} RTSP cameras {size}", "recorder exact / decode + BGR", exact_bgr,
         f"<= {TARGET_DECODE_RATIO}", verdict(exact_bgr, TARGET_DECODE_RATIO)),
    ]

    if memory:
        m = args.mem_cameras
        buffer_mb = (args.pre_alarm_ms / 1000.0 + GOP / FPS) * mem_rate / 8 / (1024 * 1024)
        # A run whose cameras got no frames, or where a scene began, did not
        # hold full buffers: it says nothing about them.
        def full(r):
            return r and r["frames"] > 0 and r["recorded_total"] == 0

        more = median([(r[m]["peak"] - r[1]["peak"]) / (m - 1) if full(r[m]) and full(r[1]) and m > 1 else None
                       for r in memory])
        total = median([r[m]["peak"] / m if full(r[m]) else None for r in memory])
        # What the longer pre-alarm time adds per camera, against the bytes
        # of that much more stream: the buffer's own overhead.
        extra_mb = (args.pre_alarm_ms - SHORT_PRE_ALARM_MS) / 1000.0 * mem_rate / 8 / (1024 * 1024)
        added = median([(r[m]["peak"] - r["short"]["peak"]) / m if full(r[m]) and full(r["short"]) else None
                        for r in memory])
        scenes = max([r[c]["recorded_total"] for r in memory for c in r if r[c]], default=float("nan"))
        print()
        print(f"Memory, H.264 {MEMORY_CLIP[0]} {mem_rate / 1e6:.1f} Mbit/s, motion on (threshold no picture "
              f"reaches), pre-alarm {args.pre_alarm_ms / 1000:.0f} s: peak resident per further camera "
              f"{more:.1f} MB (total / {m}: {total:.1f} MB); the buffer holds {buffer_mb:.1f} MB "
              f"({args.pre_alarm_ms / 1000:.0f} s + one {GOP / FPS:.0f} s group); ratio {more / buffer_mb:.2f}; "
              f"frames recorded (should be 0) {scenes:.0f}")
        print(f"  of which the buffer: {args.pre_alarm_ms / 1000:.0f} s against {SHORT_PRE_ALARM_MS / 1000:.0f} s of "
              f"pre-alarm adds {added:.1f} MB a camera for {extra_mb:.1f} MB more stream (ratio "
              f"{added / extra_mb if extra_mb > 0 else math.nan:.2f}); the rest of a camera "
              f"(reader, decoder, pictures, detector) about {more - added:.1f} MB")
        summary.append((f"memory, {m} cameras {MEMORY_CLIP[0]}", "per camera / pre-alarm bytes", more / buffer_mb,
                        f"<= {TARGET_MEMORY_RATIO}", verdict(more / buffer_mb, TARGET_MEMORY_RATIO)))

    with open("/proc/loadavg") as f:
        print(f"Load average after: {' '.join(f.read().split()[:3])}")
    print()
    print(f"Summary, RTSP cameras (medians of {args.runs} run(s); {time.monotonic() - started:.0f} s in all)"
          + ("  -- QUICK SANITY RUN, NOT A MEASUREMENT" if args.quick else ""))
    width = max(len(c) for c, *_ in summary)
    fwidth = max(len(fig) for _, fig, *_ in summary)
    print(f"{'case':<{width}}  {'figure':<{fwidth}}  {'value':>8}  {'target':>8}  result")
    for case, figure, value, target, result in summary:
        print(f"{case:<{width}}  {figure:<{fwidth}}  {value:>8.2f}  {target:>8}  {result}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
