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

Each program's output goes to BUILD_DIR/bench-logs/compare, one log per
program and round (run-3-a.log), beside the rig's own logs (rig-N/). A round
that fails says why, with the end of the program's log, the station's
requests since the program started and whether each part of the rig (the X
server, the station, the sound server, the session bus) still answers. When
a part does not, the round's figures are dropped, a new rig is built and the
round runs again, once; if it fails on the new rig as well, the run stops
there. The exit status is 1 when a round failed or the run stopped.
"""

import argparse
import csv
import http.client
import json
import os
import re
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request
from array import array
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tools"))
import xdisplay  # noqa: E402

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
        with open(path, encoding="utf-8", errors="replace") as f:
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


class RigFault(RuntimeError):
    """A part of the rig did not start, or stopped answering."""


def tail(path, lines=12):
    """The last lines of a log file, indented for a report."""
    text = read(path).rstrip()
    shown = text.splitlines()[-lines:] if text else ["(empty)"]
    return "\n".join("    | " + line for line in shown)


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def spawn(argv, logs=None, name=None, **options):
    """Starts a part of the rig, its output (stderr) going to the log name
    in logs, or nowhere when the caller keeps no logs."""
    if not logs:
        return subprocess.Popen(argv, stderr=subprocess.DEVNULL, **options)
    with open(logs / name, "wb") as log:
        return subprocess.Popen(argv, stderr=log, **options)


def gone(name, proc, log):
    """What is known of a part of the rig that has ended: its status, and the
    end of its log on the lines after."""
    return f"{name} gone, exit status {proc.returncode}" + (f"\n    {log}:\n{tail(log)}" if log else "")


class SoundServer:
    """A private PulseAudio with one null sink; recordings from its monitor."""

    def __init__(self, logs=None):
        self.dir = tempfile.TemporaryDirectory(prefix="rurive-bench-sound-")
        self.socket = Path(self.dir.name) / "native"
        self.log = logs / "pulseaudio.log" if logs else None
        env = dict(os.environ, HOME=self.dir.name, XDG_RUNTIME_DIR=self.dir.name, XDG_CONFIG_HOME=self.dir.name)
        env.pop("DISPLAY", None)
        self.proc = spawn(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes",
             f"-Lmodule-null-sink sink_name=box rate={RATE}",
             f"-Lmodule-native-protocol-unix auth-anonymous=1 socket={self.socket}"],
            logs, "pulseaudio.log", env=env, stdout=subprocess.DEVNULL)
        self.env = {"PULSE_SERVER": f"unix:{self.socket}"}
        # The recorder keeps libpulse's cookie and runtime link in the
        # server's folder, not in the user's home.
        self.tool_env = dict(os.environ, HOME=self.dir.name, XDG_CONFIG_HOME=self.dir.name,
                             XDG_RUNTIME_DIR=self.dir.name, **self.env)
        deadline = time.time() + 20
        while (problem := self.problem()) and time.time() < deadline:
            if self.proc.poll() is not None:
                break
            time.sleep(0.1)
        if problem:
            self.close()
            raise RigFault(f"the sound server did not start: {problem}")

    def problem(self):
        """Why the server does not serve the sink; None when it does."""
        if self.proc.poll() is not None:
            return gone("pulseaudio", self.proc, self.log)
        try:
            sinks = subprocess.run(["pactl", "list", "short", "sinks"], env=self.tool_env, capture_output=True,
                                   text=True, timeout=10)
        except subprocess.TimeoutExpired:
            return "no answer to pactl within 10 s"
        if sinks.returncode != 0 or "\tbox\t" not in sinks.stdout:
            return f"pactl: {(sinks.stderr or sinks.stdout).strip() or 'no sink box'}"
        return None

    def close(self):
        stop(self.proc)
        self.dir.cleanup()


class Recording:
    """Records the sink's monitor from now on, in a thread."""

    def __init__(self, sound, log=None):
        self.data = bytearray()
        self.proc = subprocess.Popen(["parec", "--device=box.monitor", "--format=s16le", "--channels=1",
                                      f"--rate={RATE}", "--raw", "--latency-msec=20"],
                                     env=sound.tool_env, stdout=subprocess.PIPE, stderr=log or subprocess.DEVNULL)
        self.thread = threading.Thread(target=self.read, daemon=True)
        self.thread.start()
        # The monitor sends silence while nothing plays.
        deadline = time.time() + 20
        while not self.data:
            if self.proc.poll() is not None or time.time() > deadline:
                self.close()
                raise RigFault("the recorder got nothing from the sound server's monitor")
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
        stop(self.proc)


class Display:
    """A private X server."""

    def __init__(self, logs=None):
        self.log = logs / "xvfb.log" if logs else None
        # No reset when the last program of a round closes: the server stays
        # as it is from one program to the next. The display is one no other
        # server answers on (tools/xdisplay.py).
        self.proc, self.name = xdisplay.start_xvfb(
            lambda n, fd: spawn(["Xvfb", f":{n}", "-displayfd", str(fd), "-screen", "0", "1280x1024x24", "-nolisten",
                                 "tcp", "-noreset"], logs, "xvfb.log", pass_fds=[fd], stdout=subprocess.DEVNULL))
        if not self.proc:
            raise RigFault("the X server did not start" + (f"\n    {self.log}:\n{tail(self.log)}" if logs else ""))
        if problem := self.problem():
            self.close()
            raise RigFault("the X server did not start: " + problem)

    def problem(self):
        """Why the server does not take a client; None when it does."""
        if self.proc.poll() is not None:
            return gone("Xvfb", self.proc, self.log)
        # The connection setup of the X protocol (11.0, no authorisation) on
        # the sockets a client tries, in its order: the abstract one, then
        # the file (which another X server on the machine, ending, may have
        # removed). The first byte of the answer is 1 when the server accepts.
        failures = []
        path = f"/tmp/.X11-unix/X{self.name[1:]}"
        for kind_of, address in (("abstract socket", "\0" + path), ("socket file", path)):
            try:
                with socket.socket(socket.AF_UNIX) as s:
                    s.settimeout(10)
                    s.connect(address)
                    s.sendall(b"l\0" + struct.pack("<HHHH", 11, 0, 0, 0) + b"\0\0")
                    if s.recv(8)[:1] == b"\1":
                        return None
                    failures.append(f"{kind_of}: refused")
            except OSError as e:
                failures.append(f"{kind_of}: {e.strerror or e}")
        failure = f"no connection to {self.name} (" + "; ".join(failures) + ")"
        # A server on its way out says why in its log.
        try:
            self.proc.wait(2)
            return gone("Xvfb", self.proc, self.log)
        except subprocess.TimeoutExpired:
            return failure

    def close(self):
        stop(self.proc)


class SessionBus:
    """A session bus of the run's own that starts no service
    (tools/session-bus.conf): without one, GLib starts a bus for a program
    that asks for one (with dbus-launch, where installed) and that bus
    outlives the run; on a desktop, the programs would join the user's."""

    def __init__(self, logs=None):
        self.dir = tempfile.TemporaryDirectory(prefix="rurive-bench-bus-")
        self.log = logs / "bus.log" if logs else None
        self.proc = spawn(
            ["dbus-daemon", f"--config-file={ROOT / 'tools' / 'session-bus.conf'}",
             f"--address=unix:path={self.dir.name}/bus", "--nofork", "--nopidfile", "--print-address=1"],
            logs, "bus.log", stdout=subprocess.PIPE, text=True)
        address = self.proc.stdout.readline().strip()
        self.env = {"DBUS_SESSION_BUS_ADDRESS": address}
        if not address or (problem := self.problem()):
            self.close()
            raise RigFault("the session bus did not start: " + (gone("dbus-daemon", self.proc, self.log)
                                                                if not address else problem))

    def problem(self):
        """Why the bus does not answer; None when it does."""
        if self.proc.poll() is not None:
            return gone("dbus-daemon", self.proc, self.log)
        try:
            call = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                                   "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.GetId"],
                                  env=dict(os.environ, **self.env), capture_output=True, text=True, timeout=10)
        except subprocess.TimeoutExpired:
            return "no answer to gdbus within 10 s"
        if call.returncode != 0:
            return f"gdbus: {call.stderr.strip()}"
        return None

    def close(self):
        stop(self.proc)
        self.dir.cleanup()


class Station:
    """The station fixture on one page, logging its requests to
    requests.jsonl in logs (or a folder of its own)."""

    def __init__(self, page, logs=None, media=None):
        self.dir = tempfile.TemporaryDirectory(prefix="rurive-bench-station-")
        folder = logs or Path(self.dir.name)
        folder.mkdir(parents=True, exist_ok=True)
        self.log, self.errors = folder / "requests.jsonl", folder / "station.log"
        self.proc = spawn([sys.executable, str(ROOT / "tools" / "station_fixture.py"), "--log", str(self.log),
                           "--page", page, "--media", str(media or Path(self.dir.name) / "media")],
                          folder, "station.log", stdout=subprocess.PIPE, text=True)
        first = self.proc.stdout.readline().split()
        self.port = int(first[1]) if len(first) == 2 and first[1].isdigit() else None
        # The second line names the port that takes faults (see station_fixture.py).
        second = self.proc.stdout.readline().split() if self.port is not None else []
        self.control = int(second[1]) if len(second) == 2 and second[1].isdigit() else None
        if self.port is None or self.control is None or (problem := self.problem()):
            self.close()
            raise RigFault("the station did not start: " + (gone("the station", self.proc, self.errors)
                                                            if self.port is None or self.control is None else problem))

    def problem(self):
        """Why the station does not answer through its proxy port; None
        when it does."""
        if self.proc.poll() is not None:
            return gone("the station", self.proc, self.errors)
        try:
            connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
            connection.request("GET", "http://app.rurive.com/dodor/fm/event?e=rig-check")
            status = connection.getresponse().status
            connection.close()
        except OSError as e:
            return f"no answer on port {self.port}: {e}"
        return None if status == 204 else f"answered {status} on port {self.port}"

    def requests(self):
        """The requests logged so far (the log's other lines are the
        streams'); a line the station is still writing is left for the next
        look."""
        text = read(self.log)
        lines = (json.loads(line) for line in text[:text.rfind("\n") + 1].splitlines() if line.strip())
        return [r for r in lines if "url" in r]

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

    def summary_since(self, t, lines=8):
        """What the request log holds from t on: time and address of each
        request, the rig's own checks left out."""
        seen = [f"{r['time'] - t:6.2f} s {r['method']} {r['url']}" for r in self.requests()
                if r["time"] >= t and "e=rig-check" not in r["url"]]
        if not seen:
            return "    | (no request)"
        more = [f"    | ... {len(seen) - lines} more"] if len(seen) > lines else []
        return "\n".join(["    | " + line for line in seen[:lines]] + more)

    def close(self):
        stop(self.proc)
        self.dir.cleanup()


class Rig:
    """What a run plays in: a private X server, the local station on one
    page, a private sound server and a session bus; their output goes to
    logs (a folder), the station's media to media (kept between runs)."""

    PARTS = (("display", "X server"), ("station", "station"), ("sound", "sound server"), ("bus", "session bus"))

    def __init__(self, page, logs, media=None):
        self.logs = logs
        logs.mkdir(parents=True, exist_ok=True)
        self.display = self.station = self.sound = self.bus = None
        try:
            self.display = Display(logs)
            self.station = Station(page, logs, media)
            self.sound = SoundServer(logs)
            self.bus = SessionBus(logs)
        except BaseException:
            self.close()
            raise

    def env(self, home):
        """A program's environment: its own home, the rig's display, sound and
        bus, the station as its proxy."""
        return dict(os.environ, DISPLAY=self.display.name, HOME=home, TMPDIR=home, NO_AT_BRIDGE="1",
                    http_proxy=f"http://127.0.0.1:{self.station.port}/", **self.sound.env, **self.bus.env)

    def state(self):
        """(part, problem or None) for each part of the rig."""
        return [(label, getattr(self, attr).problem()) for attr, label in self.PARTS]

    def close(self):
        for part in (self.station, self.sound, self.bus, self.display):
            if part:
                part.close()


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


FIGURES = ("startup_s", "request_s", "sound_s", "pss_mib", "idle_cpu_s", "stream_kib_per_min")


def measure(which, argv, env, rig, idle, log):
    """One program's round: its figures, or in "error" why there are none;
    its output goes to log."""
    result = {"program": which, "start": time.time()}
    with open(log, "wb") as output:
        try:
            recording = Recording(rig.sound, output)
        except RigFault as e:
            result["error"], result["rig_fault"] = "no recording", str(e)
            return result
        start = result["start"] = time.time()
        at_exec = recording.samples()
        proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=output, stderr=output,
                                start_new_session=True)
    try:
        measure_running(which, argv, env, rig.station, recording, idle, proc, start, at_exec, result)
        if "error" in result:
            # Whether the program was still there when its round failed.
            status = proc.poll()
            result["detail"] = (f"the program had ended with exit status {status}" if status is not None
                                else "the program was still running")
        return result
    finally:
        recording.close()
        helpers = tree(proc.pid)
        try:
            os.killpg(proc.pid, signal.SIGTERM)
            proc.wait(15)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
        except ProcessLookupError:  # it and all its group have ended
            proc.wait()
        # The next program starts on a quiet machine: every process of this
        # one gone, and the CPU idle again after them.
        deadline = time.time() + 10
        while time.time() < deadline and any(os.path.exists(f"/proc/{p}") and
                                             " Z " not in read(f"/proc/{p}/stat") for p in helpers):
            time.sleep(0.1)
        wait_for_quiet()


def measure_running(which, argv, env, station, recording, idle, proc, start, at_exec, result):
    """The figures of the program started at start, into result."""
    painted = None
    # A program that has ended paints no more: its round fails at once.
    while painted is None and time.time() - start < 60 and proc.poll() is None:
        time.sleep(0.05)
        painted = station.painted_since(start)
    painted = painted or station.painted_since(start)
    if painted is None:
        result["error"] = "no first paint"
        return
    result["startup_s"] = painted - start
    # Where the start-up goes: up to the page's request it is the program
    # and the engine starting; after it, the page loading and painting.
    requested = station.requested_since(start)
    if requested is not None:
        result["request_s"] = requested - start
    heard = None
    while heard is None and time.time() - start < 60 and proc.poll() is None:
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
            return
    if which == "p":
        if not media_command(env, proc.pid, "Pause"):
            result["error"] = "no media controls to pause"
            return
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

    # Each program's output, round by round, and the rig's go under the
    # build tree, this run's only.
    logs = Path(args.build).resolve() / "bench-logs" / "compare"
    shutil.rmtree(logs, ignore_errors=True)
    rigs = []

    def new_rig():
        """A rig of its own for each start; one that does not start is
        replaced once."""
        for attempt in range(2):
            rigs.append(logs / f"rig-{len(rigs) + 1}")
            try:
                return Rig(args.page, rigs[-1], Path(args.build).resolve() / "bench-station-media")
            except RigFault as e:
                print(f"the rig did not start{', a new one starts' if not attempt else ''}: {e}", flush=True)
        raise RigFault("the rig did not start twice in a row")

    def play_round(rig, run, label, again):
        """Every program once; their results, and what failed in the rig
        (None when every part of it still answers after each program)."""
        played = []
        shift = run % len(args.programs)
        for which in args.programs[shift:] + args.programs[:shift]:
            log = logs / f"{label.replace(' ', '-')}-{which}{'-again' if again else ''}.log"
            with tempfile.TemporaryDirectory(prefix="rurive-bench-home-") as home:
                argv, _ = commands(args.build, rig.station, Path(home) / "profile")
                env = rig.env(home)
                if which == "s":
                    env.update(setting.split("=", 1) for setting in args.setting)
                r = measure(which, argv[which], env, rig, args.idle if run >= 0 else 0, log)
            r["run"] = run + 1
            state = rig.state()
            if r.get("rig_fault"):
                state.insert(0, ("recorder", r["rig_fault"]))
            figures = ", ".join(f"{k} {r[k]:.2f}" for k in FIGURES if k in r)
            failed = f"{r['error']} ({r['detail']})" if "error" in r and "detail" in r else r.get("error")
            print(f"{label}{' again' if again else ''} {which}: " + ", ".join(x for x in (failed, figures) if x)
                  + f", load {read('/proc/loadavg').split()[0]}", flush=True)
            faults = [(part, why) for part, why in state if why]
            if "error" in r or faults:
                print(f"  its output ({log}):\n{tail(log)}")
                print(f"  the station's requests since it started:\n{rig.station.summary_since(r['start'])}")
                for part, why in state:
                    print(f"  {part}: {why or 'answers'}")
                print(flush=True)
            if faults:
                return played, "; ".join(f"{part} {why.splitlines()[0]}" for part, why in faults)
            played.append(r)
        return played, None

    results, rebuilt, stopped, rig = [], [], None, None
    try:
        rig = new_rig()
        for run in range(-args.warmup, args.runs):
            # Each round starts one program further on (abc, bca, cab ...), so
            # that no program always follows the same one.
            label = f"run {run + 1}" if run >= 0 else f"warm-up {run + args.warmup + 1}"
            played, fault = play_round(rig, run, label, False)
            if fault:
                # The round's figures are dropped, whatever part of the rig
                # failed when: it runs again, once, on a rig built anew.
                print(f"{label}: the rig failed ({fault}); the round's figures are dropped, and it runs again, "
                      "once, on a new rig", flush=True)
                rebuilt.append(f"{label} ({fault})")
                rig.close()
                rig = None
                rig = new_rig()
                played, fault = play_round(rig, run, label, True)
                if fault:
                    stopped = f"{label}: the new rig failed as well ({fault})"
                    print(f"the run stops at {stopped}", flush=True)
                    break
            if run >= 0:
                results += played
    except RigFault as e:
        stopped = str(e)
        print(f"the run stops: {e}", flush=True)
    finally:
        if rig:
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
        print(f"{len(failures)} rounds failed: " + ", ".join(f"{r['program']}#{r['run']} {r['error']}"
                                                             for r in failures))
    if rebuilt:
        print(f"rig rebuilt {len(rebuilt)} time(s), after a failure in: {', '.join(rebuilt)}; the table holds "
              "those rounds as they ran again on the new rig")
    if stopped:
        print(f"the run stopped early, {stopped}; the table holds the rounds before it")
    print(f"logs of the programs and the rig: {logs}")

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
    return 1 if failures or stopped else 0


if __name__ == "__main__":
    sys.exit(main())
