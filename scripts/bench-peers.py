#!/usr/bin/env python3
"""Side-by-side measurement of the recorder, Debian's `motion` and TurboJPEG.

The frames: besides the fake camera's own (which compress far better than a
real camera's), a set of 125 frames per size made once with ffmpeg
(`testsrc2` under temporal noise, JPEG quality scale 4) into a cache folder
below the build folder and reused while it is there; their bits per pixel are
printed. Fake cameras (bench program peer_cameras) serve that set looped as a
multipart stream at 25 frames a second on 127.0.0.1.

Cases, 8 cameras at every size, each run in turn against the same cameras:
Motion (detection only, no output), the headless recorder (bench program
peer_recorder) with exact motion analysis and recording, the same with the
cameras' fast motion analysis, and the decoding floors: TurboJPEG's whole BGR
decode and its 1/8-scale decode of the same frames (bench program
decode_floor). One camera runs of the first three give the memory each further
camera costs. Then recording alone (motion and live video off), the load of
64 cameras with fast analysis and 32 with exact analysis at 640x480, the
shutdown of 64 connected cameras, and the agreement of motion decisions
between whole and shrunk analysis. Every figure is the median of --runs runs.

Processor time (user + system) of a child is read from the run times of its
threads in /proc/<pid>/task/*/schedstat (the /proc/<pid>/stat ticks when
those are missing), peak memory from VmHWM.

Usage: bench-peers.py BUILD_DIR [--seconds S] [--runs N] [--quick] [...]
Everything goes to 127.0.0.1; every child is stopped by its own process id and
bounded in time. --quick is a short sanity run (1 run, short windows), not a
measurement.
"""
import argparse
import math
import os
import queue
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

FPS = 25
TICK = os.sysconf("SC_CLK_TCK")

# The frame sets: testsrc2 (moving patterns, a gradient, text) under temporal
# uniform noise, as a camera's sensor gives, at a quality scale a camera's
# default setting gives. Chosen so the sets land at 0.6..0.9 bits per pixel
# (640x480 about 0.86, 1280x720 0.71, 1920x1080 0.61 with ffmpeg 5.1).
SET_FRAMES = 125
SET_NOISE = 11
SET_QSCALE = 4
SIZES = ("640x480", "1280x720", "1920x1080")

# What the figures are held against.
TARGET_EXACT_RATIO = 1.15     # exact analysis + recording / whole decode
TARGET_FAST_RATIO = 1.3       # fast analysis + recording / 1/8 decode
TARGET_RECORDING_US = 30.0    # recording alone, per frame
TARGET_LAG_P99_MS = 50.0      # user-interface thread under load
TARGET_SHUTDOWN_S = 3.0       # 64 connected cameras


class Child:
    """A child process whose output lines are collected by a thread."""

    def __init__(self, args, name):
        self.name = name
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, bufsize=1)
        self.lines = queue.Queue()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))

    def wait_line(self, prefix, timeout=10.0):
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError(f"{self.name}: no '{prefix}' line within {timeout} s")
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            if line.startswith(prefix):
                return line

    def send(self, sig):
        if self.proc.poll() is None:
            os.kill(self.proc.pid, sig)

    def stop(self, sig=signal.SIGTERM, timeout=10.0):
        """Stops the child by its own pid; SIGKILL when it does not end in time."""
        self.send(sig)
        try:
            self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.kill(self.proc.pid, signal.SIGKILL)
            self.proc.wait()


def cpu_seconds(pid):
    """User + system time of a process: the sum of its threads' run times
    (nanoseconds, /proc/<pid>/task/*/schedstat), or the stat ticks."""
    total = 0
    try:
        for tid in os.listdir(f"/proc/{pid}/task"):
            try:
                with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                    total += int(f.read().split()[0])
            except (OSError, ValueError, IndexError):
                pass
        if total > 0:
            return total / 1e9
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICK
    except OSError:
        return 0.0


def stat_cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def peak_mb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024.0
    except OSError:
        pass
    return 0.0


def fields(line):
    out = {}
    for part in line.split():
        if "=" in part:
            k, v = part.split("=", 1)
            try:
                out[k] = float(v)
            except ValueError:
                pass
    return out


def ensure_motion():
    if subprocess.call(["sh", "-c", "command -v motion >/dev/null"]) == 0:
        return
    print("motion is missing: installing it with apt-get", flush=True)
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.check_call(sudo + ["apt-get", "install", "-y", "-q", "--no-install-recommends", "motion"], env=env)


def write_motion_config(folder, ports, width, height):
    """Motion: detection on, no pictures, no movies, no stream, no web control."""
    main = os.path.join(folder, "motion.conf")
    with open(main, "w") as f:
        f.write(f"""daemon off
setup_mode off
log_level 4
log_file {folder}/motion.log
pid_file {folder}/motion.pid
target_dir {folder}/out
webcontrol_port 0
webcontrol_localhost on
stream_port 0
stream_localhost on
""")
        for i, port in enumerate(ports):
            cam = os.path.join(folder, f"camera{i + 1}.conf")
            with open(cam, "w") as c:
                c.write(f"""camera_id {i + 1}
camera_name cam{i + 1}
netcam_url http://127.0.0.1:{port}/
width {width}
height {height}
framerate {FPS}
picture_output off
movie_output off
snapshot_interval 0
stream_port 0
threshold 1500
emulate_motion off
""")
            f.write(f"camera {cam}\n")
    return main


def sample(cams, subject_pid, recorder=None):
    cams.send(signal.SIGUSR1)
    sent = int(cams.wait_line("sent").split()[1])
    got = {}
    if recorder is not None:
        recorder.send(signal.SIGUSR1)
        got = fields(recorder.wait_line("stats"))
    return time.monotonic(), sent, cpu_seconds(subject_pid), stat_cpu_seconds(subject_pid), got


def frame_set(cache, size):
    """The folder of the size's frame set, made with ffmpeg when it is not in
    the cache yet; and its bits per pixel (mean JPEG bytes * 8 / pixels)."""
    width, height = (int(v) for v in size.split("x"))
    folder = os.path.join(cache, f"testsrc2-noise{SET_NOISE}-q{SET_QSCALE}-{SET_FRAMES}", size)
    done = os.path.join(folder, ".complete")
    if not os.path.exists(done):
        # Made beside the final folder and renamed, so a run stopped half way
        # leaves nothing that looks whole.
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(os.path.dirname(folder), exist_ok=True)
        making = tempfile.mkdtemp(prefix=f".{size}-", dir=os.path.dirname(folder))
        try:
            subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            f"testsrc2=size={size}:rate={FPS}", "-vf", f"noise=alls={SET_NOISE}:allf=t+u",
                            "-frames:v", str(SET_FRAMES), "-q:v", str(SET_QSCALE),
                            os.path.join(making, "%03d.jpg")], check=True, timeout=300)
            with open(os.path.join(making, ".complete"), "w"):
                pass
            os.rename(making, folder)
        finally:
            shutil.rmtree(making, ignore_errors=True)
    files = [os.path.join(folder, f) for f in sorted(os.listdir(folder)) if f.endswith(".jpg")]
    if len(files) != SET_FRAMES:
        raise RuntimeError(f"{folder}: {len(files)} frames, not {SET_FRAMES}")
    mean_bytes = sum(os.path.getsize(f) for f in files) / len(files)
    return folder, mean_bytes * 8 / (width * height)


def run_motion(cams, ports, width, height, seconds, warmup):
    with tempfile.TemporaryDirectory(prefix="norvista-motion-") as folder:
        conf = write_motion_config(folder, ports, width, height)
        motion = Child(["motion", "-n", "-c", conf], "motion")
        try:
            time.sleep(warmup)
            if motion.proc.poll() is not None:
                raise RuntimeError("motion ended early:\n" + "\n".join(list(motion.lines.queue)[-10:]))
            t0, s0, c0, k0, _ = sample(cams, motion.proc.pid)
            time.sleep(seconds)
            t1, s1, c1, k1, _ = sample(cams, motion.proc.pid)
            peak = peak_mb(motion.proc.pid)
        finally:
            # Motion takes seconds to close its cameras and nothing of that is
            # measured: a short grace, then SIGKILL to its own pid.
            motion.stop(timeout=1.5)
    sent = s1 - s0
    # Motion's reader takes every frame off the socket (the camera's pace
    # would drop otherwise); its detection runs at `framerate`.
    return dict(cpu=c1 - c0, stat_cpu=k1 - k0, frames=sent, sent=sent, peak=peak, wall=t1 - t0,
                paced=sent / (FPS * len(ports) * (t1 - t0)))


def run_recorder(build, cams, ports, seconds, warmup, flags=()):
    bound = int(seconds + warmup + 30)
    rec = Child([os.path.join(build, "bench", "peer_recorder"), *flags, str(bound), *map(str, ports)], "peer_recorder")
    try:
        rec.wait_line("started", timeout=30)
        time.sleep(warmup)
        if rec.proc.poll() is not None:
            raise RuntimeError("peer_recorder ended early:\n" + "\n".join(list(rec.lines.queue)[-10:]))
        t0, s0, c0, k0, r0 = sample(cams, rec.proc.pid, rec)
        time.sleep(seconds)
        t1, s1, c1, k1, r1 = sample(cams, rec.proc.pid, rec)
        peak = peak_mb(rec.proc.pid)
        # From the stop request to the recorder's own word that every camera
        # is down (its "shutdown_ms" is the same from the moment its event
        # loop took the request).
        stop_asked = time.monotonic()
        rec.send(signal.SIGTERM)
        rec.wait_line("stats", timeout=15)
        inside = fields(rec.wait_line("shutdown_ms", timeout=30))["shutdown_ms"]
        shutdown = time.monotonic() - stop_asked
    finally:
        rec.stop()
    frames = r1["frames"] - r0["frames"]
    return dict(cpu=c1 - c0, stat_cpu=k1 - k0, frames=frames, sent=s1 - s0, peak=peak, wall=t1 - t0,
                dropped=r1["dropped"] - r0["dropped"], recorded=r1["recorded"] - r0["recorded"],
                lag_p99=r1["lag_p99_ms"], lag_max=r1["lag_max_ms"], pending=r1["pending_max"],
                shutdown=shutdown, shutdown_inside=inside / 1000.0)


def floor_us(build, folder, denominator, seconds):
    out = subprocess.check_output([os.path.join(build, "bench", "decode_floor"), "--frames", folder, "0x0",
                                   str(denominator), str(seconds)], text=True, timeout=120)
    return fields(out)["cpu_ms/frame"] * 1000.0


def per_frame_us(r):
    return r["cpu"] * 1e6 / r["frames"] if r["frames"] > 0 else float("nan")


def start_cams(build, size, count, bound, frames):
    cams = Child([os.path.join(build, "bench", "peer_cameras"), "--frames", frames, size, str(FPS), str(count),
                  str(bound)], "peer_cameras")
    ports = [int(p) for p in cams.wait_line("ports", timeout=60).split()[1:]]
    return cams, ports


def with_cams(build, size, count, bound, frames, measure):
    """Runs `measure(cams, ports)` against fresh cameras and stops them."""
    cams, ports = start_cams(build, size, count, bound, frames)
    try:
        return measure(cams, ports)
    finally:
        cams.stop()


def median(values):
    values = [v for v in values if v is not None and not math.isnan(v)]
    return statistics.median(values) if values else float("nan")


def safely(name, measure):
    """One case's figures, or None (printed) when it failed, so one broken
    case does not throw away the rest of a long run."""
    try:
        return measure()
    except (RuntimeError, OSError, subprocess.SubprocessError, KeyError, ValueError) as e:
        print(f"# {name}: failed: {e}", flush=True)
        return None


def pick(results, key):
    return [r[key] if r is not None else float("nan") for r in results]


def agreement(build, folder, seconds=10):
    """Motion decisions of the whole picture against the shrunk decode, on clips
    made by ffmpeg: moving test pictures, the same advancing every 8th frame
    under sensor noise, a box that comes and goes over a noisy grey scene, and
    noise alone."""
    clips = []
    for size in ("640x480", "1280x720"):
        w, h = (int(v) for v in size.split("x"))
        box = f"{w // 6}x{h // 6}"
        graphs = {
            "moving": f"testsrc2=size={size}:rate={FPS}",
            "stepped": f"testsrc2=size={size}:rate={FPS},setpts=8*PTS,noise=alls=8:allf=t",
            "box": f"color=c=0x505050:size={size}:rate={FPS}[bg];color=c=0xa0a0a0:size={box}:rate={FPS}[fg];"
                   f"[bg][fg]overlay=x='if(lt(mod(t,4),1.5),mod(t,4)*{w // 2},-{w})':y={h // 3}:shortest=1,"
                   f"noise=alls=12:allf=t",
            "noise": f"color=c=0x606060:size={size}:rate={FPS},noise=alls=25:allf=t",
        }
        for name, graph in graphs.items():
            clip = os.path.join(folder, f"{name}-{size}.mjpeg")
            subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", graph, "-t", str(seconds),
                            "-q:v", "5", "-f", "mjpeg", clip], check=True, timeout=300)
            clips.append(clip)
    out = subprocess.run([os.path.join(build, "bench", "motion_agreement"), *clips], check=True, text=True,
                         capture_output=True, timeout=600).stdout
    return [line.replace(folder + "/", "") for line in out.splitlines()]


def measure_size(args, size, folder, bound):
    """One run of the cases of one size: Motion, exact and fast analysis with
    `args.cameras` cameras and with one camera, and the two decoding floors."""
    width, height = (int(v) for v in size.split("x"))
    out = {}

    def subjects(count, seconds, tag):
        def measure(cams, ports):
            got = {}
            got["motion"] = safely(f"{size} motion {tag}",
                                   lambda: run_motion(cams, ports, width, height, seconds, args.warmup))
            # Let the cameras see the previous reader go before the next comes.
            time.sleep(0.5)
            got["exact"] = safely(f"{size} exact {tag}",
                                  lambda: run_recorder(args.build, cams, ports, seconds, args.warmup))
            time.sleep(0.5)
            got["fast"] = safely(f"{size} fast {tag}",
                                 lambda: run_recorder(args.build, cams, ports, seconds, args.warmup, ["--fast-motion"]))
            return got

        return with_cams(args.build, size, count, bound, folder, measure)

    many = subjects(args.cameras, args.seconds, f"N={args.cameras}")
    # The one-camera runs only give the memory a further camera costs, so a
    # shorter window does.
    one = subjects(1, max(1.0, args.seconds / 2), "N=1")
    for name in ("motion", "exact", "fast"):
        out[name] = many[name]
        out[name + "1"] = one[name]
    out["full"] = safely(f"{size} whole decode floor", lambda: floor_us(args.build, folder, 1, args.floor_seconds))
    out["eighth"] = safely(f"{size} 1/8 decode floor", lambda: floor_us(args.build, folder, 8, args.floor_seconds))
    return out


def size_figures(runs, cameras):
    """Medians over the runs of one size's figures; a ratio is taken within
    each run (its case and its floor measured on the same machine state)."""
    f = {}
    for name in ("motion", "exact", "fast"):
        f[name + "_us"] = median([per_frame_us(r[name]) if r[name] else None for r in runs])
        f[name + "_dlv"] = median([r[name]["frames"] / max(1, r[name]["sent"]) if r[name] else None for r in runs])
        f[name + "_mb"] = median([r[name]["peak"] / cameras if r[name] else None for r in runs])
        f[name + "_mb_more"] = median([(r[name]["peak"] - r[name + "1"]["peak"]) / (cameras - 1)
                                       if r[name] and r[name + "1"] and cameras > 1 else None for r in runs])
    f["full_us"] = median([r["full"] for r in runs])
    f["eighth_us"] = median([r["eighth"] for r in runs])
    f["exact_ratio"] = median([per_frame_us(r["exact"]) / r["full"] if r["exact"] and r["full"] else None
                               for r in runs])
    f["fast_ratio"] = median([per_frame_us(r["fast"]) / r["eighth"] if r["fast"] and r["eighth"] else None
                              for r in runs])
    return f


def load_figures(runs):
    ok = [r for r in runs if r]
    f = {k: median(pick(ok, k)) for k in ("frames", "dropped", "recorded", "sent", "lag_p99", "lag_max", "pending",
                                          "shutdown", "shutdown_inside")}
    f["cpu_share"] = median([r["cpu"] / r["wall"] for r in ok])
    f["lag_max_worst"] = max(pick(ok, "lag_max"), default=float("nan"))
    f["shutdown_worst"] = max(pick(ok, "shutdown"), default=float("nan"))
    return f


def verdict(value, target, strict=False):
    if value is None or math.isnan(value):
        return "n/a"
    return "pass" if (value < target if strict else value <= target) else "miss"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("--seconds", type=float, default=5.0, help="measured window of each case")
    parser.add_argument("--warmup", type=float, default=2.5, help="time before a window (connecting, buffers)")
    parser.add_argument("--runs", type=int, default=3, help="runs of every case; figures are their medians")
    parser.add_argument("--sizes", default=",".join(SIZES))
    parser.add_argument("--cameras", type=int, default=8, help="cameras of the side-by-side cases")
    parser.add_argument("--load-fast", type=int, default=64, help="cameras of the load case with fast analysis (0: skip)")
    parser.add_argument("--load-exact", type=int, default=32, help="cameras of the load case with exact analysis (0: skip)")
    parser.add_argument("--floor-seconds", type=float, default=1.0, help="processor time of each decoding floor")
    parser.add_argument("--clip-seconds", type=float, default=10.0, help="length of the agreement clips (0: skip)")
    parser.add_argument("--frames-cache", help="folder of the frame sets (default BUILD/bench-frames)")
    parser.add_argument("--quick", action="store_true", help="a short sanity run: 1 run, short windows")
    args = parser.parse_args()
    if args.quick:
        args.runs, args.seconds, args.warmup, args.floor_seconds, args.clip_seconds = 1, 1.0, 1.5, 0.2, 2.0
    args.runs = max(1, args.runs)
    args.cameras = max(2, args.cameras)
    cache = args.frames_cache or os.path.join(args.build, "bench-frames")
    ensure_motion()
    sizes = [s for s in args.sizes.split(",") if s]
    bound = int(2 * (args.seconds + args.warmup) + 60)
    started = time.monotonic()

    print("Frame sets (testsrc2, temporal noise %d, JPEG quality scale %d, %d frames):" %
          (SET_NOISE, SET_QSCALE, SET_FRAMES))
    sets = {}
    for size in sizes + ([] if "640x480" in sizes else ["640x480"]):
        folder, bpp = frame_set(cache, size)
        sets[size] = folder
        print(f"  {size:>9}: {bpp:.3f} bits per pixel  ({folder})", flush=True)

    per_size = {size: [] for size in sizes}
    recording, load_fast, load_exact = [], [], []
    for run in range(args.runs):
        for size in sizes:
            r = measure_size(args, size, sets[size], bound)
            per_size[size].append(r)
            print(f"# run {run + 1} {size}: motion {per_frame_us(r['motion']) if r['motion'] else math.nan:.0f} us, "
                  f"exact {per_frame_us(r['exact']) if r['exact'] else math.nan:.0f}, "
                  f"fast {per_frame_us(r['fast']) if r['fast'] else math.nan:.0f}, "
                  f"whole decode {r['full'] or math.nan:.0f}, 1/8 decode {r['eighth'] or math.nan:.0f}", flush=True)
        # Recording alone: nothing is decoded.
        recording.append(safely("recording only", lambda: with_cams(
            args.build, "640x480", args.cameras, bound, sets["640x480"],
            lambda cams, ports: run_recorder(args.build, cams, ports, args.seconds, args.warmup, ["--no-motion"]))))
        # Many cameras on this machine's cores: connecting them all takes a
        # little longer before the window.
        if args.load_fast > 0:
            load_fast.append(safely("load fast", lambda: with_cams(
                args.build, "640x480", args.load_fast, bound, sets["640x480"],
                lambda cams, ports: run_recorder(args.build, cams, ports, args.seconds, args.warmup + 1.5,
                                                 ["--fast-motion"]))))
        if args.load_exact > 0:
            load_exact.append(safely("load exact", lambda: with_cams(
                args.build, "640x480", args.load_exact, bound, sets["640x480"],
                lambda cams, ports: run_recorder(args.build, cams, ports, args.seconds, args.warmup + 1.5))))
        print(f"# run {run + 1} done after {time.monotonic() - started:.0f} s", flush=True)

    n = args.cameras
    summary = []
    print()
    print(f"Processor time per delivered frame (us, user+system), {n} cameras, medians of {args.runs} run(s)")
    print(f"{'size':>9} | {'motion':>7} {'exact':>7} {'fast':>7} | {'whole dec':>9} {'1/8 dec':>7} | "
          f"{'exact/whole':>11} {'fast/(1/8)':>10} {'motion/exact':>12} | {'delivered/sent ex fa mo':>23}")
    figures = {}
    for size in sizes:
        f = size_figures(per_size[size], n)
        figures[size] = f
        print(f"{size:>9} | {f['motion_us']:>7.0f} {f['exact_us']:>7.0f} {f['fast_us']:>7.0f} | "
              f"{f['full_us']:>9.0f} {f['eighth_us']:>7.0f} | {f['exact_ratio']:>11.2f} {f['fast_ratio']:>10.2f} "
              f"{f['motion_us'] / f['exact_us']:>12.2f} | "
              f"{f['exact_dlv']:>7.3f} {f['fast_dlv']:>7.3f} {f['motion_dlv']:>7.3f}")
        summary.append((f"{n} cameras {size}", "exact analysis / whole decode", f["exact_ratio"],
                        f"<= {TARGET_EXACT_RATIO}", verdict(f["exact_ratio"], TARGET_EXACT_RATIO)))
        summary.append((f"{n} cameras {size}", "fast analysis / 1/8 decode", f["fast_ratio"],
                        f"<= {TARGET_FAST_RATIO}", verdict(f["fast_ratio"], TARGET_FAST_RATIO)))
    print("(exact, fast: the recorder with motion detection and recording on, live video off, exact or fast"
          " analysis; motion: Debian's motion, detection only, no output; whole dec, 1/8 dec: TurboJPEG's BGR"
          " decode of the same frames alone in one thread)")

    print()
    print(f"Peak memory (VmHWM) per camera, MB: total / {n}, and (total - one camera's total) / {n - 1}")
    print(f"{'size':>9} | {'motion':>15} {'exact':>15} {'fast':>15}")
    for size in sizes:
        f = figures[size]
        print(f"{size:>9} | " + " ".join(f"{f[k + '_mb']:>7.1f} {f[k + '_mb_more']:>7.1f}"
                                         for k in ("motion", "exact", "fast")))

    if args.clip_seconds > 0:
        print()
        print("Motion decisions, whole picture against the shrunk decode of the fast analysis (32 x 24 segments):")
        with tempfile.TemporaryDirectory(prefix="norvista-clips-") as folder:
            lines = safely("agreement", lambda: agreement(args.build, folder, args.clip_seconds)) or []
            for line in lines:
                print("  " + line)

    print()
    rec = [r for r in recording if r]
    rec_us = median([per_frame_us(r) for r in rec])
    print(f"Recording only ({n} cameras 640x480, motion and live video off): {rec_us:.1f} us/frame, delivered/sent "
          f"{median([r['frames'] / max(1, r['sent']) for r in rec]):.3f}, recorded/delivered "
          f"{median([r['recorded'] / max(1, r['frames']) for r in rec]):.3f}")
    summary.append((f"recording only, {n} cameras 640x480", "us per frame", rec_us, f"<= {TARGET_RECORDING_US:.0f}",
                    verdict(rec_us, TARGET_RECORDING_US)))

    for count, flag, runs in ((args.load_fast, "fast", load_fast), (args.load_exact, "exact", load_exact)):
        if count <= 0:
            continue
        f = load_figures(runs)
        print(f"Load: {count} cameras 640x480, {flag} analysis and recording, over {args.seconds:.0f} s: "
              f"sent {f['sent']:.0f}, delivered {f['frames']:.0f}, dropped by the frame pause {f['dropped']:.0f}, "
              f"recorded {f['recorded']:.0f}; processor {f['cpu_share'] * 100:.0f}% of one core; "
              f"user-interface timer (10 ms) late p99 {f['lag_p99']:.1f} ms, max {f['lag_max']:.1f} ms "
              f"(worst run {f['lag_max_worst']:.1f}); most notifications waiting {f['pending']:.0f}; "
              f"shutdown {f['shutdown']:.2f} s (inside the recorder {f['shutdown_inside']:.2f} s, "
              f"worst run {f['shutdown_worst']:.2f} s)")
        summary.append((f"load, {count} cameras 640x480 {flag}", "UI timer lateness p99 (ms)", f["lag_p99"],
                        f"<= {TARGET_LAG_P99_MS:.0f}", verdict(f["lag_p99"], TARGET_LAG_P99_MS)))
        if flag == "fast":
            summary.append((f"shutdown, {count} cameras connected", "stop request to end (s)", f["shutdown"],
                            f"< {TARGET_SHUTDOWN_S:.0f}", verdict(f["shutdown"], TARGET_SHUTDOWN_S, strict=True)))

    print()
    print(f"Summary (medians of {args.runs} run(s); {time.monotonic() - started:.0f} s in all)"
          + ("  -- QUICK SANITY RUN, NOT A MEASUREMENT" if args.quick else ""))
    width = max(len(c) for c, *_ in summary)
    fwidth = max(len(fig) for _, fig, *_ in summary)
    print(f"{'case':<{width}}  {'figure':<{fwidth}}  {'value':>8}  {'target':>8}  result")
    for case, figure, value, target, result in summary:
        print(f"{case:<{width}}  {figure:<{fwidth}}  {value:>8.2f}  {target:>8}  {result}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
