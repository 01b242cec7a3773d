#!/usr/bin/env python3
"""Start-up, memory and idle cost of the music box, beside the web engine's
floor and beside Chromium in app mode, on the local station in Xvfb.

    bench/compare.py BUILD_DIR [--runs 10] [--idle 60] [--page mp3] [--programs abc]
                     [--setting NAME=VALUE ...]

Runs (a) rurive-musicbox, (b) bench/webview_floor.c and (c) Chromium with
--app, in alternation (abc, bca, cab, ...), all on one station page (by
default the endless MP3 stream) and playing to a private PulseAudio null
sink, and prints per program the median and spread of: start-up (exec to
the page's first paint, which the page reports to the station); time to
sound (exec to the first audible sample recorded from the sink's monitor);
PSS after load summed over the whole process tree (and per kind of
process); and CPU seconds of the tree over the idle period, while the
stream plays (and per process); then the ratio of (a)'s medians to each
other program's, the CPU ratio of (a) to the floor round by round (to the
cropped floor (d) where it runs), with the load average beside each run,
and for (a) the UI process's resident set just before and after its first
trim. The figures also go to BUILD_DIR/bench-compare.csv.
A warm-up round comes first and is not counted, and each program starts only
once the machine is quiet again after the one before. Program (s) is the
music box run with the engine settings given with --setting (environment
variables the engine reads), to weigh one setting against (a); program (h)
is the music box minimised once its page has loaded (bench/hide_window.c),
and must still be heard at the end; program (p) is the music box paused
from the media controls (MPRIS Pause, as a media key or a sleep timer
pauses it) once its page has loaded, with the stream bytes the station sent
during the idle period beside its CPU, and must be silent at the end, heard
again within 10 s of Play. Figures only; nothing is asserted.
"""

import argparse
import csv
import json
import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request
from array import array
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
STATION = "http://app.rurive.com/dodor/fm/"
TICK = os.sysconf("SC_CLK_TCK")
QUIET_IDLE = 0.95   # share of CPU time idle that counts as a quiet machine
QUIET_WAIT_S = 30   # give up waiting for quiet after this long


def tree(pid):
    """pid and all its descendants."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError):
                pass
    found, frontier = [pid], [pid]
    while frontier:
        nxt = [p for p, pp in parents.items() if pp in frontier]
        found += nxt
        frontier = nxt
    return found


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""


def field_kb(path, key):
    """A "Key:  N kB" field of a /proc file, 0 once the process is gone."""
    for line in read(path).splitlines():
        if line.startswith(key + ":"):
            return int(line.split()[1])
    return 0


def pss_kb(pid):
    return field_kb(f"/proc/{pid}/smaps_rollup", "Pss")


def cpu_s(pid):
    stat = read(f"/proc/{pid}/stat")
    if not stat:
        return 0.0
    parts = stat.rsplit(")", 1)[1].split()
    return (int(parts[11]) + int(parts[12])) / TICK


def rss_kb(pid):
    return field_kb(f"/proc/{pid}/status", "VmRSS")


def kind(pid):
    name = read(f"/proc/{pid}/comm").strip()
    if name.startswith("chrom"):
        # Chromium's children rewrite their command line into one string.
        match = re.search(r"--type=([\w-]+)", read(f"/proc/{pid}/cmdline").replace("\0", " "))
        return "chromium-" + (match.group(1) if match else "browser")
    return name


RATE = 48000          # recorded samples per second, mono
AUDIBLE = 32768 // 20  # a sample above 1/20 of full scale is heard


class SoundServer:
    """A private PulseAudio with one null sink; recordings from its monitor."""

    def __init__(self):
        self.dir = tempfile.TemporaryDirectory(prefix="rurive-bench-sound-")
        self.socket = Path(self.dir.name) / "native"
        env = dict(os.environ, HOME=self.dir.name, XDG_RUNTIME_DIR=self.dir.name, XDG_CONFIG_HOME=self.dir.name)
        env.pop("DISPLAY", None)
        self.proc = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes",
             f"-Lmodule-null-sink sink_name=box rate={RATE}",
             f"-Lmodule-native-protocol-unix auth-anonymous=1 socket={self.socket}"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 20
        while not self.socket.exists():
            if time.time() > deadline:
                raise RuntimeError("the sound server did not start")
            time.sleep(0.05)
        self.env = {"PULSE_SERVER": f"unix:{self.socket}"}
        # The recorder keeps libpulse's cookie and runtime link in the
        # server's folder, not in the user's home.
        self.tool_env = dict(os.environ, HOME=self.dir.name, XDG_CONFIG_HOME=self.dir.name,
                             XDG_RUNTIME_DIR=self.dir.name, **self.env)

    def close(self):
        self.proc.terminate()
        self.proc.wait(5)
        self.dir.cleanup()


class Recording:
    """Records the sink's monitor from now on, in a thread."""

    def __init__(self, sound):
        self.data = bytearray()
        self.proc = subprocess.Popen(["parec", "--device=box.monitor", "--format=s16le", "--channels=1",
                                      f"--rate={RATE}", "--raw", "--latency-msec=20"],
                                     env=sound.tool_env, stdout=subprocess.PIPE)
        self.thread = threading.Thread(target=self.read, daemon=True)
        self.thread.start()
        while not self.data:  # the monitor sends silence while nothing plays
            time.sleep(0.01)

    def read(self):
        while chunk := self.proc.stdout.read1(4096):
            self.data += chunk

    def samples(self):
        return len(self.data) // 2

    def first_audible(self, since):
        """Index of the first sample at or after since that is heard."""
        samples = array("h", bytes(self.data[since * 2:len(self.data) // 2 * 2]))
        for i, x in enumerate(samples):
            if abs(x) > AUDIBLE:
                return since + i
        return None

    def close(self):
        self.proc.terminate()
        self.proc.wait(5)


class Display:
    """A private X server."""

    def __init__(self):
        rfd, wfd = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(wfd), "-screen", "0", "1280x1024x24", "-nolisten",
                                      "tcp"], pass_fds=[wfd], stderr=subprocess.DEVNULL)
        os.close(wfd)
        self.name = ":" + os.read(rfd, 16).decode().strip()
        os.close(rfd)

    def close(self):
        self.proc.terminate()
        self.proc.wait(5)


class SessionBus:
    """A session bus of the run's own that starts no service
    (tools/session-bus.conf): without one, GLib starts a bus for a program
    that asks for one (with dbus-launch, where installed) and that bus
    outlives the run; on a desktop, the programs would join the user's."""

    def __init__(self):
        self.dir = tempfile.TemporaryDirectory(prefix="rurive-bench-bus-")
        self.proc = subprocess.Popen(
            ["dbus-daemon", f"--config-file={ROOT / 'tools' / 'session-bus.conf'}",
             f"--address=unix:path={self.dir.name}/bus", "--nofork", "--nopidfile", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        address = self.proc.stdout.readline().strip()
        if not address:
            raise RuntimeError("the session bus did not start")
        self.env = {"DBUS_SESSION_BUS_ADDRESS": address}

    def close(self):
        self.proc.terminate()
        self.proc.wait(5)
        self.dir.cleanup()


class Rig:
    """What a run plays in: a private X server, the local station on one
    page, a private sound server and a session bus."""

    def __init__(self, page):
        self.display = Display()
        self.station = Station(page)
        self.sound = SoundServer()
        self.bus = SessionBus()

    def env(self, home):
        """A program's environment: its own home, the rig's display, sound and
        bus, the station as its proxy."""
        return dict(os.environ, DISPLAY=self.display.name, HOME=home, TMPDIR=home, NO_AT_BRIDGE="1",
                    http_proxy=f"http://127.0.0.1:{self.station.port}/", **self.sound.env, **self.bus.env)

    def close(self):
        self.station.close()
        self.sound.close()
        self.bus.close()
        self.display.close()


class Station:
    def __init__(self, page, media=None):
        """The local station on one page; media: where its encoded audio is
        kept between runs (a temporary folder by default)."""
        self.dir = tempfile.TemporaryDirectory(prefix="rurive-bench-station-")
        self.log = Path(self.dir.name) / "requests.jsonl"
        self.proc = subprocess.Popen([sys.executable, str(ROOT / "tools" / "station_fixture.py"), "--log",
                                      str(self.log), "--page", page, "--media",
                                      str(media or Path(self.dir.name) / "media")],
                                     stdout=subprocess.PIPE, text=True)
        self.port = int(self.proc.stdout.readline().split()[1])
        self.control = int(self.proc.stdout.readline().split()[1])

    def requests(self):
        """Every request so far (the log's other lines are the streams')."""
        if not self.log.exists():
            return []
        return [r for r in map(json.loads, self.log.read_text().splitlines()) if "url" in r]

    def first_since(self, t, matches):
        """Time of the first request at or after t whose address matches."""
        for r in self.requests():
            if matches(r["url"]) and r["time"] >= t:
                return r["time"]
        return None

    def fault(self, kind, seconds, streams=None):
        """Takes the station away now for seconds (tools/station_fixture.py);
        the fault's start and end."""
        query = urllib.parse.urlencode({"kind": kind, "seconds": seconds, **({"streams": streams} if streams else {})})
        with urllib.request.urlopen(f"http://127.0.0.1:{self.control}/fault?{query}") as answer:
            return json.load(answer)

    def stream_bytes(self):
        """What the station has sent on all its stream connections so far."""
        with urllib.request.urlopen(f"http://127.0.0.1:{self.control}/streams") as answer:
            return sum(s["bytes"] for s in json.load(answer))

    def painted_since(self, t):
        return self.first_since(t, lambda url: "/dodor/fm/painted" in url)

    def requested_since(self, t):
        return self.first_since(t, lambda url: url == STATION)

    def close(self):
        self.proc.terminate()
        self.proc.wait(5)
        self.dir.cleanup()


def commands(build, station, profile):
    proxy = f"http://127.0.0.1:{station.port}/"
    return {
        "a": [str(Path(build) / "rurive-musicbox")],
        "s": [str(Path(build) / "rurive-musicbox")],
        "h": [str(Path(build) / "rurive-musicbox")],
        "p": [str(Path(build) / "rurive-musicbox")],
        "b": [str(Path(build) / "bench" / "webview-floor"), STATION],
        "d": [str(Path(build) / "bench" / "webview-floor"), STATION, "--crop"],
        "e": [str(Path(build) / "bench" / "webview-floor"), STATION, "--defaults"],
        "c": ["chromium", f"--app={STATION}", f"--proxy-server={proxy.rstrip('/')}", f"--user-data-dir={profile}",
              "--window-size=519,515", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-quic",
              "--disable-background-networking", "--disable-component-update", "--disable-sync",
              "--autoplay-policy=no-user-gesture-required", "--password-store=basic"],
    }, proxy


def media_command(env, pid, method):
    """Sends an MPRIS Player method to the program's player, as a media key
    does; False when it has none on the bus."""
    def gdbus(*args):
        return subprocess.run(["gdbus", "call", "--session", *args], env=env, capture_output=True, text=True)
    names = gdbus("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus", "--method",
                  "org.freedesktop.DBus.ListNames").stdout
    player = next((n for n in re.findall(r"'(org\.mpris\.MediaPlayer2\.[^']*)'", names)
                   if n.endswith(f".instance{pid}")), None)
    return player is not None and gdbus("--dest", player, "--object-path", "/org/mpris/MediaPlayer2", "--method",
                                        f"org.mpris.MediaPlayer2.Player.{method}").returncode == 0


def measure(which, argv, env, station, sound, idle):
    recording = Recording(sound)
    start = time.time()
    at_exec = recording.samples()
    proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    result = {"program": which}
    try:
        painted = None
        while painted is None and time.time() - start < 60:
            time.sleep(0.05)
            painted = station.painted_since(start)
        if painted is None:
            result["error"] = "no first paint"
            return result
        result["startup_s"] = painted - start
        # Where the start-up goes: up to the page's request it is the program
        # and the engine starting; after it, the page loading and painting.
        requested = station.requested_since(start)
        if requested is not None:
            result["request_s"] = requested - start
        heard = None
        while heard is None and time.time() - start < 60:
            time.sleep(0.05)
            heard = recording.first_audible(at_exec)
        if heard is not None:
            result["sound_s"] = (heard - at_exec) / RATE
        else:
            result["error"] = "no sound"
        time.sleep(5)  # settle after load
        if which == "h":
            # Minimised: out of sight from here on, as a window manager
            # leaves it.
            hide = Path(argv[0]).parent / "bench" / "hide-window"
            if subprocess.run([str(hide), str(proc.pid)], env=env).returncode != 0:
                result["error"] = "no window to hide"
                return result
        if which == "p":
            if not media_command(env, proc.pid, "Pause"):
                result["error"] = "no media controls to pause"
                return result
            time.sleep(5)  # the player lets go of the stream
        pids = tree(proc.pid)
        per_kind = {}
        for p in pids:
            per_kind[kind(p)] = per_kind.get(kind(p), 0) + pss_kb(p)
        result["pss_mib"] = sum(per_kind.values()) / 1024
        result["pss_by_kind"] = {k: round(v / 1024, 1) for k, v in per_kind.items()}
        # The processes there are now, the program's own as "ui".
        names = {p: "ui" if p == proc.pid else kind(p) for p in tree(proc.pid)}
        cpu0 = {p: cpu_s(p) for p in names}
        bytes0 = station.stream_bytes()
        t0 = time.time()
        rss = []
        while time.time() - t0 < idle:
            rss.append((time.time() - start, rss_kb(proc.pid)))
            time.sleep(0.5)
        by_kind = {}
        for p, name in names.items():
            by_kind[name] = by_kind.get(name, 0) + max(cpu_s(p) - cpu0[p], 0)
        result["idle_cpu_s"] = sum(by_kind.values())
        if idle:
            result["stream_kib_per_min"] = (station.stream_bytes() - bytes0) / 1024 * 60 / (time.time() - t0)
        # Still playing at the end: sound in the last two seconds; paused,
        # none, and sound again after Play.
        heard_at_end = recording.first_audible(max(recording.samples() - 2 * RATE, 0)) is not None
        if which == "p":
            if heard_at_end:
                result["error"] = "heard while paused"
            at_play = recording.samples()
            media_command(env, proc.pid, "Play")
            deadline = time.time() + 10
            while recording.first_audible(at_play) is None and time.time() < deadline:
                time.sleep(0.1)
            if recording.first_audible(at_play) is None:
                result["error"] = "not heard within 10 s of Play"
        elif not heard_at_end:
            result["error"] = "silent at the end"
        result["cpu_by_kind"] = {k: round(v, 3) for k, v in by_kind.items()}
        if which == "a":
            for (t1, r1), (t2, r2) in zip(rss, rss[1:]):
                if r2 < r1 * 0.8:
                    result["trim"] = (t1, r1 / 1024, r2 / 1024)
                    break
        return result
    finally:
        recording.close()
        helpers = tree(proc.pid)
        os.killpg(proc.pid, signal.SIGTERM)
        try:
            proc.wait(15)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
        # The next program starts on a quiet machine: every process of this
        # one gone, and the CPU idle again after them.
        deadline = time.time() + 10
        while time.time() < deadline and any(os.path.exists(f"/proc/{p}") and
                                             " Z " not in read(f"/proc/{p}/stat") for p in helpers):
            time.sleep(0.1)
        wait_for_quiet()


def cpu_times():
    fields = [int(x) for x in read("/proc/stat").splitlines()[0].split()[1:]]
    return sum(fields), fields[3] + fields[4]  # total, idle + iowait


def wait_for_quiet():
    """Waits until the machine has been at least QUIET_IDLE idle for a whole
    second, so that what one program left running (Chromium's helpers winding
    down, the page cache being written back) is not charged to the next."""
    deadline = time.time() + QUIET_WAIT_S
    total0, idle0 = cpu_times()
    while time.time() < deadline:
        time.sleep(1)
        total1, idle1 = cpu_times()
        if total1 > total0 and (idle1 - idle0) / (total1 - total0) >= QUIET_IDLE:
            return
        total0, idle0 = total1, idle1


def spread(values):
    return f"{statistics.median(values):8.2f} ({min(values):.2f}-{max(values):.2f})"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--idle", type=float, default=60)
    parser.add_argument("--programs", default="abc",
                        help="which to run: a music box, b floor, c Chromium, d floor laid out like the music box, "
                             "e floor with the engine's default settings, s music box with --setting, "
                             "h music box minimised once the page has loaded, "
                             "p music box paused from the media controls once the page has loaded")
    parser.add_argument("--page", default="mp3", help="the station fixture's page all programs play")
    parser.add_argument("--setting", action="append", default=[], metavar="NAME=VALUE",
                        help="an environment setting for the engine that program s (the music box) runs with; "
                             "repeat for several")
    parser.add_argument("--warmup", type=int, default=1,
                        help="rounds run first and not counted, so that no program pays for cold caches")
    args = parser.parse_args()
    # A terminated run still stops its programs and removes its temporary files.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))

    rig = Rig(args.page)
    station, sound = rig.station, rig.sound
    results = []
    try:
        for run in range(-args.warmup, args.runs):
            # Each round starts one program further on (abc, bca, cab ...), so
            # that no program always follows the same one.
            shift = run % len(args.programs)
            counted = run >= 0
            label = f"run {run + 1}" if counted else f"warm-up {run + args.warmup + 1}"
            for which in args.programs[shift:] + args.programs[:shift]:
                with tempfile.TemporaryDirectory(prefix="rurive-bench-home-") as home:
                    argv, _ = commands(args.build, station, Path(home) / "profile")
                    env = rig.env(home)
                    if which == "s":
                        env.update(setting.split("=", 1) for setting in args.setting)
                    r = measure(which, argv[which], env, station, sound, args.idle if counted else 0)
                    r["run"] = run + 1
                    if counted:
                        results.append(r)
                    print(f"{label} {which}: " + ", ".join(
                        f"{k} {v:.2f}" for k, v in r.items() if isinstance(v, float))
                        + f", load {read('/proc/loadavg').split()[0]}", flush=True)
    finally:
        rig.close()

    names = {"a": "rurive-musicbox", "b": "engine floor", "c": "chromium --app", "d": "floor, cropped view",
             "e": "floor, engine defaults", "s": "music box, " + " ".join(args.setting),
             "h": "music box, minimised", "p": "music box, paused"}
    shown = [w for w in "abcdeshp" if w in args.programs]
    metrics = [("startup_s", "start-up, s"), ("request_s", "  of which to page request"),
               ("sound_s", "time to sound, s"), ("pss_mib", "PSS after load, MiB"),
               ("idle_cpu_s", f"CPU s per {args.idle:.0f} s idle"),
               ("stream_kib_per_min", "stream KiB per minute")]
    medians = {}
    # Each program beside the music box (a) or, without it, the first shown.
    base = "a" if "a" in shown else shown[0]
    others = [w for w in shown if w != base]
    print(f"\n{'':<26}" + "".join(f"{names[w]:>26}" for w in shown) + "".join(f"{base + '/' + w:>8}" for w in others))
    for key, label in metrics:
        row = f"{label:<26}"
        for w in shown:
            values = [r[key] for r in results if r["program"] == w and key in r]
            medians[(w, key)] = statistics.median(values) if values else float("nan")
            row += f"{spread(values) if values else 'n/a':>26}"
        def ratio(x, y):
            a, b = medians.get((x, key), float("nan")), medians.get((y, key), float("nan"))
            return a / b if b else float("nan")

        print(row + "".join(f"{ratio(base, w):8.2f}" for w in others))
    for key, label in (("pss_by_kind", "PSS MiB"), ("cpu_by_kind", "CPU s")):
        for w in shown:
            kinds = {}
            for r in results:
                if r["program"] == w and key in r:
                    for k, v in r[key].items():
                        kinds.setdefault(k, []).append(v)
            print(f"{label} by process, {names[w]}: " + ", ".join(f"{k} {spread(v).strip()}" for k, v in kinds.items()))
    # The CPU ratio round by round: both programs of a pair ran in the same
    # round, a minute or so apart, under much the same load.
    for x, y in (("s", "a"), ("h", "a"), ("p", "a"), ("a", "d"), ("a", "b")):
        if x in args.programs and y in args.programs:
            cpu = {(r["program"], r["run"]): r["idle_cpu_s"] for r in results if "idle_cpu_s" in r}
            ratios = [cpu[(x, n)] / cpu[(y, n)] for n in sorted({r["run"] for r in results})
                      if (x, n) in cpu and (y, n) in cpu and cpu[(y, n)] > 0]
            if ratios:
                print(f"CPU {x}/{y} round by round: median {statistics.median(ratios):.3f}, "
                      f"{min(ratios):.3f}-{max(ratios):.3f} over {len(ratios)} rounds ("
                      + " ".join(f"{v:.2f}" for v in ratios) + ")")
            break
    print(f"load average at the end: {read('/proc/loadavg').strip()}")
    trims = [r["trim"] for r in results if "trim" in r]
    if trims:
        print(f"rurive-musicbox first trim at {statistics.median(t[0] for t in trims):.1f} s: UI resident set "
              f"{statistics.median(t[1] for t in trims):.1f} -> {statistics.median(t[2] for t in trims):.1f} MiB")
    failures = [r for r in results if "error" in r]
    if failures:
        print(f"{len(failures)} runs failed: " + ", ".join(f"{r['program']}#{r['run']} {r['error']}" for r in failures))

    out = Path(args.build) / "bench-compare.csv"
    with out.open("w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["run", "program", "startup_s", "request_s", "sound_s", "pss_mib", "idle_cpu_s",
                    "stream_kib_per_min", "pss_by_kind", "cpu_by_kind"])
        for r in results:
            w.writerow([r["run"], names[r["program"]], r.get("startup_s", ""), r.get("request_s", ""),
                        r.get("sound_s", ""), r.get("pss_mib", ""), r.get("idle_cpu_s", ""),
                        r.get("stream_kib_per_min", ""), json.dumps(r.get("pss_by_kind", {})), json.dumps(r.get("cpu_by_kind", {}))])
    print(f"figures written to {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
