#!/usr/bin/env python3
"""What the one-minute memory trim hands back, tick after tick.

    bench/memory_trim.py [--program build/rurive-musicbox] [--ticks 3]

Starts the program in a private Xvfb against the local station and samples,
twice a second, the whole process tree (the program and the web engine's
helper processes): resident set (RSS, anonymous and file-backed), the
proportional set size (PSS, which counts a page shared by several
processes once in all) and the machine's MemAvailable. For every tick it
prints the figures just before and just after it, and beside them the
change over an equal span half a minute earlier, with no tick in it: what
the program's memory does anyway. Figures only; nothing is asserted.

The ticks come 60 s after the window's form is loaded, which is about a
second after the process starts; "before" is the last sample 3 s ahead of
the minute, "after" the first sample 5 s past it. MemAvailable is the whole
machine's and moves with everything else that runs on it.
"""

import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from compare import SessionBus

ROOT = Path(__file__).resolve().parent.parent


def kb_fields(path, keys):
    """The kB values of the given keys in a /proc file of "Key: value kB" lines."""
    found = {}
    with open(path) as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in keys:
                found[key] = int(value.split()[0])
    return found


def parent_of(pid):
    with open(f"/proc/{pid}/stat") as f:
        return int(f.read().rsplit(")", 1)[1].split()[1])


def tree(root):
    """The pid and every descendant, with their command names."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                parents[int(entry)] = parent_of(int(entry))
            except OSError:
                pass
    found, frontier = [root], [root]
    while frontier:
        frontier = [p for p, pp in parents.items() if pp in frontier]
        found += frontier
    names = {}
    for p in found:
        try:
            with open(f"/proc/{p}/comm") as f:
                names[p] = "ui" if p == root else f.read().strip()
        except OSError:
            pass
    return names


def snapshot(root):
    procs = {}
    for pid, name in tree(root).items():
        try:
            fields = kb_fields(f"/proc/{pid}/status", ("VmRSS", "RssAnon", "RssFile"))
            fields.update(kb_fields(f"/proc/{pid}/smaps_rollup", ("Pss",)))
        except OSError:
            continue
        if "VmRSS" in fields:
            key = name
            while key in procs:
                key += "+"
            procs[key] = fields
    total = {k: sum(p.get(k, 0) for p in procs.values()) for k in ("VmRSS", "RssAnon", "RssFile", "Pss")}
    return {"procs": procs, "tree": total,
            "MemAvailable": kb_fields("/proc/meminfo", ("MemAvailable",))["MemAvailable"]}


def start(cmd, **kw):
    return subprocess.Popen(cmd, stdin=subprocess.DEVNULL, **kw)


def at(samples, t, after):
    """The last sample at or before t, or the first at or after it."""
    if after:
        return next(s for s in samples if s[0] >= t)
    return [s for s in samples if s[0] <= t][-1]


def mb(kb):
    return f"{kb / 1024:8.1f}"


def row(label, b, a):
    return (f"  {label:<20}{mb(b['VmRSS'])}{mb(a['VmRSS'])}{mb(a['VmRSS'] - b['VmRSS'])}"
            f"{mb(b['Pss'])}{mb(a['Pss'])}{mb(a['Pss'] - b['Pss'])}"
            f"{mb(a['RssAnon'] - b['RssAnon'])}{mb(a['RssFile'] - b['RssFile'])}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", default=str(ROOT / "build" / "rurive-musicbox"))
    parser.add_argument("--ticks", type=int, default=3, help="how many ticks to watch")
    args = parser.parse_args()
    # A terminated run still stops its programs and removes its temporary files.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))

    samples = []
    with tempfile.TemporaryDirectory(prefix="rurive-bench-") as home:
        station = start([sys.executable, str(ROOT / "tools" / "station_fixture.py")], stdout=subprocess.PIPE, text=True)
        port = station.stdout.readline().split()[1]
        rfd, wfd = os.pipe()
        xvfb = start(["Xvfb", "-displayfd", str(wfd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                     pass_fds=[wfd], stderr=subprocess.DEVNULL)
        os.close(wfd)
        display = os.read(rfd, 16).decode().strip()
        bus = SessionBus()
        env = dict(os.environ, DISPLAY=f":{display}", HOME=home, TMPDIR=home, NO_AT_BRIDGE="1",
                   http_proxy=f"http://127.0.0.1:{port}/", **bus.env)
        program = start([args.program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        t0 = time.monotonic()
        try:
            while (now := time.monotonic() - t0) < 60 * args.ticks + 8:
                samples.append((now, snapshot(program.pid)))
                time.sleep(0.5)
        finally:
            program.send_signal(signal.SIGTERM)
            program.wait(15)
            bus.close()
            for p in (station, xvfb):
                p.terminate()
                p.wait(5)

    print(f"{args.program}")
    print(f"  {'':<20}{'RSS bef':>8}{'after':>8}{'change':>8}{'PSS bef':>8}{'after':>8}{'change':>8}"
          f"{'anon':>8}{'file':>8}   (MB)")
    for k in range(1, args.ticks + 1):
        (tb, b), (ta, a) = at(samples, 60 * k - 3, False), at(samples, 60 * k + 5, True)
        (cb, c0), (ca, c1) = at(samples, 60 * k - 3 - 30, False), at(samples, 60 * k + 5 - 30, True)
        print(f"tick {k} ({tb:.1f} s -> {ta:.1f} s)")
        print(row("whole tree", b["tree"], a["tree"]))
        for name in b["procs"]:
            if name in a["procs"]:
                print(row(name, b["procs"][name], a["procs"][name]))
        print(f"  {'MemAvailable':<20}{mb(b['MemAvailable'])}{mb(a['MemAvailable'])}"
              f"{mb(a['MemAvailable'] - b['MemAvailable'])}")
        print(f"  no tick ({cb:.1f} s -> {ca:.1f} s): whole tree RSS {mb(c1['tree']['VmRSS'] - c0['tree']['VmRSS'])},"
              f" PSS {mb(c1['tree']['Pss'] - c0['tree']['Pss'])}, MemAvailable"
              f" {mb(c1['MemAvailable'] - c0['MemAvailable'])}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
