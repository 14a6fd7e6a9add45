#!/usr/bin/env python3
"""Side-by-side measurement of the recorder and Debian's `motion`.

For each picture size and camera count, one set of fake cameras (bench program
peer_cameras, multipart, 25 fps, moving square) serves first Motion and then
the headless recorder (bench program peer_recorder), one after the other, each
for a bounded time after a warm-up. Both run as child processes; their
processor time (user + system) is read from /proc/<pid>/stat and, finer, from
the run times in /proc/<pid>/task/*/schedstat; their peak memory from VmHWM.
A third row is the decoding floor: TurboJPEG's own 1/8-scale decode of the
same frames (bench program decode_floor), measured in the same run.

Extra cases: recording only (motion and live video off), and 64 cameras at
640x480 with the user-interface thread's lateness and queue and the time the
shutdown takes.

Usage: bench-peers.py BUILD_DIR [--seconds S] [--quick]
Everything goes to 127.0.0.1; every child is stopped by its own process id.
"""
import argparse
import os
import queue
import signal
import subprocess
import sys
import tempfile
import threading
import time

FPS = 25
TICK = os.sysconf("SC_CLK_TCK")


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
            motion.stop()
    sent = s1 - s0
    # Motion's reader takes every frame off the socket (the camera's pace
    # would drop otherwise); its detection runs at `framerate`.
    return dict(cpu=c1 - c0, stat_cpu=k1 - k0, frames=sent, sent=sent, peak=peak, wall=t1 - t0,
                paced=sent / (FPS * len(ports) * (t1 - t0)))


def run_recorder(build, cams, ports, seconds, warmup, flags=()):
    bound = int(seconds + warmup + 30)
    rec = Child([os.path.join(build, "bench", "peer_recorder"), *flags, str(bound), *map(str, ports)], "peer_recorder")
    try:
        time.sleep(warmup)
        if rec.proc.poll() is not None:
            raise RuntimeError("peer_recorder ended early:\n" + "\n".join(list(rec.lines.queue)[-10:]))
        t0, s0, c0, k0, r0 = sample(cams, rec.proc.pid, rec)
        time.sleep(seconds)
        t1, s1, c1, k1, r1 = sample(cams, rec.proc.pid, rec)
        peak = peak_mb(rec.proc.pid)
        rec.send(signal.SIGTERM)
        rec.wait_line("stats", timeout=15)
        shutdown = fields(rec.wait_line("shutdown_ms", timeout=30))["shutdown_ms"]
    finally:
        rec.stop()
    frames = r1["frames"] - r0["frames"]
    return dict(cpu=c1 - c0, stat_cpu=k1 - k0, frames=frames, sent=s1 - s0, peak=peak, wall=t1 - t0,
                dropped=r1["dropped"] - r0["dropped"], recorded=r1["recorded"] - r0["recorded"],
                lag=r1["lag_max_ms"], pending=r1["pending_max"], shutdown=shutdown)


def floor_ms(build, size):
    out = subprocess.check_output([os.path.join(build, "bench", "decode_floor"), size, "8", "1"], text=True)
    return fields(out)["cpu_ms/frame"]


def per_frame_ms(r):
    return r["cpu"] * 1000.0 / r["frames"] if r["frames"] > 0 else float("nan")


def start_cams(build, size, count, bound):
    cams = Child([os.path.join(build, "bench", "peer_cameras"), size, str(FPS), str(count), str(bound)], "peer_cameras")
    ports = [int(p) for p in cams.wait_line("ports").split()[1:]]
    return cams, ports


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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--seconds", type=float, default=5.0)
    parser.add_argument("--warmup", type=float, default=2.5)
    parser.add_argument("--counts", default="1,8,32")
    parser.add_argument("--sizes", default="640x480,1280x720")
    parser.add_argument("--big", type=int, default=64, help="cameras of the load case (0: skip)")
    args = parser.parse_args()
    ensure_motion()
    counts = [int(c) for c in args.counts.split(",") if c]
    sizes = [s for s in args.sizes.split(",") if s]
    bound = int(2 * (args.seconds + args.warmup) + 60)

    rows = []
    for size in sizes:
        width, height = (int(v) for v in size.split("x"))
        for n in counts:
            cams, ports = start_cams(args.build, size, n, bound)
            try:
                motion = run_motion(cams, ports, width, height, args.seconds, args.warmup)
                time.sleep(0.5)
                rec = run_recorder(args.build, cams, ports, args.seconds, args.warmup)
            finally:
                cams.stop()
            floor = floor_ms(args.build, size)
            rows.append((size, n, rec, motion, floor))
            print(f"# {size} N={n}: recorder {per_frame_ms(rec):.3f} ms/frame, motion {per_frame_ms(motion):.3f}, "
                  f"floor {floor:.3f}", flush=True)

    print()
    print("Processor time per delivered frame (user+system from /proc), frames delivered/sent per camera, peak memory")
    print(f"{'size':>9} {'N':>3} | {'recorder ms':>11} {'motion ms':>9} {'floor ms':>8} | {'rec/motion':>10} "
          f"{'rec/floor':>9} | {'rec dlv/sent':>12} {'motion pace':>11} | {'rec MB':>7} {'motion MB':>9}")
    for size, n, rec, motion, floor in rows:
        r, m = per_frame_ms(rec), per_frame_ms(motion)
        print(f"{size:>9} {n:>3} | {r:>11.3f} {m:>9.3f} {floor:>8.3f} | {r / m:>10.2f} {r / floor:>9.2f} | "
              f"{rec['frames'] / max(1, rec['sent']):>12.3f} {motion['paced']:>11.3f} | "
              f"{rec['peak']:>7.1f} {motion['peak']:>9.1f}")
    print("(recorder: motion detection and recording on, live video off; motion: detection on, no output;"
          " floor: TurboJPEG 1/8-scale decode of the same frames)")

    print()
    print("Motion decisions, whole picture against the shrunk decode the recorder analyses (32 x 24 segments):")
    with tempfile.TemporaryDirectory(prefix="norvista-clips-") as folder:
        for line in agreement(args.build, folder):
            print("  " + line)

    # Recording only: nothing decoded.
    cams, ports = start_cams(args.build, "640x480", 8, bound)
    try:
        rec = run_recorder(args.build, cams, ports, args.seconds, args.warmup, ["--no-motion"])
    finally:
        cams.stop()
    print()
    print(f"recording only (8 cameras 640x480, motion and live video off): {per_frame_ms(rec) * 1000:.1f} us/frame, "
          f"delivered/sent {rec['frames'] / max(1, rec['sent']):.3f}")

    if args.big > 0:
        cams, ports = start_cams(args.build, "640x480", args.big, bound)
        try:
            rec = run_recorder(args.build, cams, ports, args.seconds, args.warmup)
        finally:
            cams.stop()
        print(f"{args.big} cameras 640x480, motion and recording on: {per_frame_ms(rec):.3f} ms/frame, "
              f"cpu {rec['cpu'] / rec['wall'] * 100:.0f}% of one core, delivered {int(rec['frames'])} "
              f"dropped {int(rec['dropped'])} sent {rec['sent']} (delivered+dropped)/sent "
              f"{(rec['frames'] + rec['dropped']) / max(1, rec['sent']):.3f}, user-interface thread: "
              f"longest lateness {rec['lag']:.1f} ms, most notifications waiting {int(rec['pending'])}, "
              f"shutdown {rec['shutdown']:.0f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
