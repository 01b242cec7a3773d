#!/usr/bin/env python3
"""How soon the radio is heard again once the station is back, beside the
wait the program's retry schedule makes.

    bench/recovery.py [BUILD_DIR] [--rounds 5] [--faults refuse:1,refuse:20,...]

For each fault (KIND:SECONDS[:STREAMS], as tools/station_fixture.py takes
them: refuse, blackhole or a status code; the running stream closed or
stalled), round after round: starts the music box on the local MP3 stream in
a private Xvfb, playing to a private PulseAudio null sink, lets it play ten
seconds, takes the station away, and once it is back measures the time to
the first moment its tone is heard again (the station's stream plays a tone
of its own after a fault, so the sound buffered before cannot count; a
stalled stream that goes on may bring the old tone back), and the time to
the program's first load of the station after the return: the schedule's
own wait, from where it stood when the station came back. Also counted:
the loads of the station while it was away, beside the most the schedule
(1 s doubling to 60 s from the loss) allows. Prints one line per round and
the medians per fault. Figures only; nothing is asserted.

BUILD_DIR defaults to build-release (bench/run builds it).
"""

import argparse
import math
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from array import array
from pathlib import Path

from compare import RATE, ROOT, STATION, Recording, Rig, Station, tree

TONE, TONE_BACK = 660, 770  # tools/station_fixture.py: TONES["mp3"], TONE_AFTER_FAULT
WINDOW = RATE // 4           # samples looked at together for a tone
GIVE_UP_S = 120              # after the station's return


def holds_tone(samples, freq):
    """Whether the samples hold a steady tone of freq Hz clearly above
    silence: the check the end-to-end tests make (tests/e2e/Harness.cpp)."""
    coeff = 2 * math.cos(2 * math.pi * freq / RATE)
    s1 = s2 = energy = 0.0
    for x in samples:
        s1, s2 = x + coeff * s1 - s2, s1
        energy += x * x
    n = len(samples)
    power = max(s1 * s1 + s2 * s2 - coeff * s1 * s2, 0.0)
    amplitude = 2 * math.sqrt(power) / n
    share = amplitude * amplitude / 2 / (energy / n) if energy else 0
    return amplitude > 32768 / 20 and share > 0.5


def samples(recording, start, end):
    return array("h", bytes(recording.data[start * 2:end * 2]))


def first_tone(recording, freqs, since):
    """Index of the first window at or after since holding one of the tones,
    once recorded; None if none does yet. Resumes where it left off."""
    start = since
    while True:
        end = start + WINDOW
        if end > recording.samples():
            return None, start
        chunk = samples(recording, start, end)
        if any(holds_tone(chunk, f) for f in freqs):
            return start, start
        start = end


def most_loads(seconds):
    """The loads the schedule allows in an outage of seconds (as the tests count)."""
    loads, at, wait = 1, 1.0, 1.0
    while at <= seconds:
        loads += 1
        wait = min(wait * 2, 60.0)
        at += wait
    return loads


def stop(proc):
    helpers = tree(proc.pid)
    try:
        os.killpg(proc.pid, signal.SIGTERM)
        proc.wait(15)
    except ProcessLookupError:
        pass
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
    deadline = time.time() + 10
    while time.time() < deadline and any(os.path.exists(f"/proc/{p}") for p in helpers):
        time.sleep(0.1)


def round_of(build, rig, kind, seconds, streams):
    recording = Recording(rig.sound)
    result = {}
    with tempfile.TemporaryDirectory(prefix="rurive-bench-home-") as home:
        proc = subprocess.Popen([str(Path(build) / "rurive-musicbox")], env=rig.env(home), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            heard, at = None, 0
            deadline = time.time() + 60
            while heard is None and time.time() < deadline:
                time.sleep(0.1)
                heard, at = first_tone(recording, [TONE], at)
            if heard is None:
                result["error"] = "never heard"
                return result
            time.sleep(10)  # playing as it does all day
            fault = rig.station.fault(kind, seconds, streams)
            time.sleep(max(fault["end"] - time.time(), 0))
            back = recording.samples()
            freqs = [TONE_BACK] if fault["streams"] == "close" else [TONE, TONE_BACK]
            heard, at = None, back
            deadline = time.time() + GIVE_UP_S
            while heard is None and time.time() < deadline:
                time.sleep(0.1)
                heard, at = first_tone(recording, freqs, at)
            requests = rig.station.requests()
            loads = [r["time"] for r in requests if r["url"] == STATION]
            result["loads_away"] = sum(fault["start"] <= t <= fault["end"] for t in loads)
            after = [t - fault["end"] for t in loads if t > fault["end"]]
            if after:
                result["next_load_s"] = after[0]
            if heard is None:
                result["error"] = f"not heard within {GIVE_UP_S} s"
            else:
                result["sound_s"] = (heard - back) / RATE
            return result
        finally:
            recording.close()
            stop(proc)


def fault_spec(text):
    parts = text.split(":")
    if len(parts) not in (2, 3):
        raise argparse.ArgumentTypeError(f"KIND:SECONDS[:STREAMS], not {text}")
    return parts[0], float(parts[1]), parts[2] if len(parts) == 3 else None


def spread(values):
    if not values:
        return "n/a"
    return f"{statistics.median(values):.1f} ({min(values):.1f}-{max(values):.1f})"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default=str(ROOT / "build-release"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--faults", default="refuse:1,blackhole:1,refuse:20,blackhole:20,503:30",
                        type=lambda s: [fault_spec(f) for f in s.split(",")])
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))

    rig = Rig("mp3")
    media = tempfile.TemporaryDirectory(prefix="rurive-bench-media-")
    table = []
    try:
        for kind, seconds, streams in args.faults:
            results = []
            for n in range(args.rounds):
                # A station of its own each round: its stream plays the first
                # song until its first fault, and its log is the round's.
                rig.station.close()
                rig.station = Station("mp3", media=media.name)
                r = round_of(args.build, rig, kind, seconds, streams)
                results.append(r)
                print(f"{kind} {seconds:g} s round {n + 1}: " +
                      ", ".join(f"{k} {v:.2f}" if isinstance(v, float) else f"{k} {v}" for k, v in r.items()),
                      flush=True)
            table.append((f"{kind} {seconds:g} s" + (f" ({streams})" if streams else ""), results, seconds))
    finally:
        rig.close()
        media.cleanup()

    print(f"\n{'fault':<24}{'time to sound, s':>22}{'next load, s':>22}{'loads away':>14}{'allowed':>9}")
    for name, results, seconds in table:
        sound = [r["sound_s"] for r in results if "sound_s" in r]
        wait = [r["next_load_s"] for r in results if "next_load_s" in r]
        loads = [r["loads_away"] for r in results if "loads_away" in r]
        failed = sum("error" in r for r in results)
        print(f"{name:<24}{spread(sound):>22}{spread(wait):>22}{spread(loads):>14}{most_loads(seconds):>9}"
              + (f"  ({failed} of {len(results)} rounds failed)" if failed else ""))
    print("time to sound: from the station's return to its tone; next load: from the return to the program's "
          "first load of the station (the schedule's wait); medians, range in brackets")
    return 0


if __name__ == "__main__":
    sys.exit(main())
