#!/usr/bin/env python3
"""Hours of play: whether any process of the music box grows.

    bench/soak.py [BUILD_DIR] [--minutes 60] [--page mp3] [--floor]

Plays a station page (by default the endless MP3 stream) for the given
minutes in a private Xvfb, to a private PulseAudio null sink, on a session
bus of its own, and samples every process of the program's tree once a
minute, half a minute after each memory trim: proportional and resident set
size, anonymous memory (each minute's line: PSS/RSS/anon), threads, open
descriptors and the CPU time used in the minute. Prints
each sample as it comes, then per process the first and last value and the
slope per hour of a least-squares line through the samples after the first
two minutes (the start-up settling); an anonymous memory slope above
2 MiB/h in any process is a fault to look into (PSS moves with whatever else
on the machine maps the same libraries). The UI process's resident set is also followed twice
a second, to show what each trim takes back and how much of it has come back
half a minute later. Every process it started is gone when it ends, and it
says so. The program's output and the rig's go to BUILD_DIR/bench-logs/soak;
a program that ends early is reported with the end of its output and what
of the rig still answers. Figures only; nothing is asserted.

BUILD_DIR defaults to build-release (bench/run builds it).
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

from compare import ROOT, Rig, commands, cpu_s, field_kb, kind, pss_kb, read, tail, tree

SETTLE_MIN = 2  # minutes left out of the slopes


def sample(root):
    """Every process of the tree: kind -> figures."""
    found = {}
    for pid in tree(root):
        name = "ui" if pid == root else kind(pid)
        status = f"/proc/{pid}/status"
        figures = {"pss_mib": pss_kb(pid) / 1024, "rss_mib": field_kb(status, "VmRSS") / 1024,
                   "anon_mib": field_kb(status, "RssAnon") / 1024, "cpu_s": cpu_s(pid)}
        try:
            figures["threads"] = len(os.listdir(f"/proc/{pid}/task"))
            figures["fds"] = len(os.listdir(f"/proc/{pid}/fd"))
        except OSError:
            continue
        while name in found:
            name += "+"
        found[name] = figures
    return found


def slope_per_hour(points):
    """Least-squares slope of (minutes, value) points, per hour."""
    if len(points) < 2:
        return float("nan")
    mx = statistics.fmean(t for t, _ in points)
    my = statistics.fmean(v for _, v in points)
    sxx = sum((t - mx) ** 2 for t, _ in points)
    return 60 * sum((t - mx) * (v - my) for t, v in points) / sxx if sxx else float("nan")


class ResidentWatch:
    """The UI process's resident set, twice a second, in a thread."""

    def __init__(self, pid):
        self.pid, self.samples, self.stop = pid, [], threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stop.wait(0.5):
            kb = field_kb(f"/proc/{self.pid}/status", "VmRSS")
            if kb:
                self.samples.append((time.monotonic(), kb / 1024))

    def ticks(self, start, count):
        """For each minute's trim, the resident set (before, just after, half
        a minute later); the trim's timer starts with the window, a moment
        after the program."""
        found = []
        for k in range(1, count + 1):
            tick = start + 60 * k
            before = [v for t, v in self.samples if tick - 3 <= t <= tick - 0.5]
            after = [v for t, v in self.samples if tick + 3 <= t <= tick + 5]
            later = [v for t, v in self.samples if tick + 30 <= t <= tick + 32]
            if before and after and later:
                found.append((before[-1], after[0], later[0]))
        return found

    def close(self):
        self.stop.set()
        self.thread.join()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default=str(ROOT / "build-release"))
    parser.add_argument("--minutes", type=int, default=60)
    parser.add_argument("--page", default="mp3", help="the station fixture's page to play")
    parser.add_argument("--floor", action="store_true",
                        help="soak the engine's floor laid out like the music box (compare.py's d) instead, "
                             "to tell the engine's growth from the program's")
    args = parser.parse_args()
    # A terminated run still stops its programs and removes its temporary files.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))

    # The program's output and the rig's go under the build tree, this
    # run's only.
    logs = Path(args.build).resolve() / "bench-logs" / "soak"
    shutil.rmtree(logs, ignore_errors=True)
    rig = Rig(args.page, logs / "rig", Path(args.build).resolve() / "bench-station-media")
    home = tempfile.TemporaryDirectory(prefix="rurive-bench-home-")
    env = rig.env(home.name)
    log = logs / "program.log"
    argv = commands(args.build, rig.station, Path(home.name) / "profile")[0]["d" if args.floor else "a"]
    with open(log, "wb") as output:
        program = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=output, stderr=output,
                                   start_new_session=True)
    start = time.monotonic()
    watch = ResidentWatch(program.pid)
    series = {}  # kind -> list of (minute, figures)
    left = []
    try:
        print(f"{' '.join(argv)} playing the {args.page} page for {args.minutes} min; load average "
              f"{read('/proc/loadavg').split()[0]}", flush=True)
        for minute in range(1, args.minutes + 1):
            # Half a minute past the trim that comes about a minute after start.
            time.sleep(max(0.0, start + 30 + 60 * minute - time.monotonic()))
            if program.poll() is not None:
                print(f"the program ended after {minute - 1} min with exit status {program.returncode}; "
                      f"its output ({log}):\n{tail(log)}", flush=True)
                for part, why in rig.state():
                    print(f"  {part}: {why or 'answers'}", flush=True)
                break
            now = sample(program.pid)
            for name, figures in now.items():
                series.setdefault(name, []).append((minute, figures))
            print(f"min {minute:3}: " + "  ".join(f"{n} {f['pss_mib']:.1f}/{f['rss_mib']:.1f}/{f['anon_mib']:.1f} MiB "
                                                   f"{f['threads']}t {f['fds']}fd" for n, f in now.items()),
                  flush=True)
    finally:
        watch.close()
        helpers = tree(program.pid)
        try:
            os.killpg(program.pid, signal.SIGTERM)
            program.wait(15)
        except subprocess.TimeoutExpired:
            os.killpg(program.pid, signal.SIGKILL)
            program.wait()
        except ProcessLookupError:
            pass
        deadline = time.time() + 10
        while time.time() < deadline and (left := [p for p in helpers if os.path.exists(f"/proc/{p}") and
                                                   " Z " not in read(f"/proc/{p}/stat")]):
            time.sleep(0.1)
        rig.close()
        home.cleanup()

    print(f"\nslope per hour over minutes {SETTLE_MIN + 1}-{args.minutes} (first -> last sample)")
    print(f"{'process':<18}{'PSS MiB':>28}{'RSS MiB':>28}{'anon MiB':>28}{'threads':>24}{'fds':>24}"
          f"{'CPU s/min':>20}")
    for name, points in series.items():
        row = f"{name:<18}"
        for key in ("pss_mib", "rss_mib", "anon_mib", "threads", "fds"):
            values = [(t, f[key]) for t, f in points if t > SETTLE_MIN]
            if values:
                row += f"{f'{values[0][1]:.1f} -> {values[-1][1]:.1f} ({slope_per_hour(values):+.2f})':>{28 if key.endswith('mib') else 24}}"
        cpu = [(t2, f2["cpu_s"] - f1["cpu_s"]) for (t1, f1), (t2, f2) in zip(points, points[1:]) if t1 > SETTLE_MIN]
        if cpu:
            row += f"{f'{statistics.fmean(v for _, v in cpu):.2f} ({slope_per_hour(cpu):+.3f})':>20}"
        print(row)
    # A process's own memory is its anonymous memory; its PSS also moves as
    # other programs on the machine map, or stop mapping, the same libraries.
    faults = [name for name, points in series.items()
              if slope_per_hour([(t, f["anon_mib"]) for t, f in points if t > SETTLE_MIN]) > 2]
    print("anonymous memory growing by more than 2 MiB/h: " + (", ".join(faults) if faults else "none"))

    ticks = watch.ticks(start, args.minutes)
    if ticks:
        first, rest = ticks[0], ticks[1:]
        print(f"trim, UI resident set: first tick {first[0]:.1f} -> {first[1]:.1f} MiB, {first[2]:.1f} MiB half a "
              f"minute later" + (f"; later ticks (median of {len(rest)}) {statistics.median(t[0] for t in rest):.1f} -> "
                                 f"{statistics.median(t[1] for t in rest):.1f} MiB, "
                                 f"{statistics.median(t[2] for t in rest):.1f} MiB half a minute later" if rest else ""))
    print("left running: " + (", ".join(f"{p} ({read(f'/proc/{p}/comm').strip()})" for p in left) or "nothing"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
