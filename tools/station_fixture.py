#!/usr/bin/env python3
"""A local stand-in for the maker's web servers, for tests and the demo run.

It is an HTTP proxy on loopback: point the web engine at it with
http_proxy=http://127.0.0.1:PORT/ and every request for the maker's hosts
comes here. It answers the station address with a page of its own and logs
each request as one JSON line, so tests can see what the program asked for.

    station_fixture.py [--page NAME] [--delay SECONDS] [--log FILE] [--media DIR]
                       [--pace TIMES] [--status CODE | --reset] [--port PORT]
                       [--fault KIND:SECONDS[@AT] ...]

--status answers the station address with that HTTP error instead of the
page; --reset drops the connection without an answer. --pace sends the
endless streams that many times faster than they play.

Outages, while it runs ("faults"), each for a number of seconds:
"refuse", the station's server is down: every connection is reset once its
request has come, and the running streams are closed when it starts, as a
restarting server closes them; "blackhole", the way to the station is cut:
connections are accepted and nothing is sent, the running streams stall, and
all of it goes on once the way is back, as TCP does; a status code ("503"),
the server answers every request with it, and the running streams are closed
when it starts. --fault schedules one, AT seconds after the start (0 by
default: the station is down from the start). A test drives them from its
control endpoint on loopback, which serves JSON:

    GET /fault?kind=KIND&seconds=N[&streams=close|stall]
        starts one now, ending any other; kind "none" ends the one there is
    GET /faults     every fault so far: kind, start, end (seconds since the epoch)
    GET /streams    every stream connection: address, start, end (null while
                    it runs), bytes sent, tone (Hz)

Each request's log line says which fault answered it ("fault"); each stream
connection gets a line of its own when it ends ("stream": its address, with
start, end, bytes and tone), so that a test can count what the program asked
for while the station was away and what it took of the streams. MP3 streams
that start after a fault has ended play the next song, a tone of its own
(TONE_AFTER_FAULT), so that what is heard then cannot be sound buffered
before.

The pages: "station", the demo, whose tunes are synthesised in the page;
"coords", which paints every point in a colour made of its coordinates;
"policies"; and pages that play real encoded audio of a steady tone, each
at a frequency of its own (TONES): "mp3", an endless MP3 stream with no
length, as radio servers send; "mp3-bare", the same with no player
controls shown (the engine's own controls cost memory of their own);
"mp3-loud", the same whose page turns its player to full volume twice a
second;
"ie11", the same stream on a page that the
Windows program's engine plays in IE11 mode (ES5 script only); "ogg", an
Ogg Vorbis file played in a loop; "aac", an endless AAC (ADTS) stream;
"mse", AAC in fragmented MP4 appended through Media Source Extensions;
"framed", the MP3 stream's player in a frame from another host
(player.rurive.com); "silence", an endless MP3 stream of silence; and "hog", the MP3 stream on
a page that allocates memory without bound. The audio is encoded with
GStreamer's gst-launch-1.0 into --media (kept there for the next run) or a
temporary directory. A client that asks for stream metadata
(Icy-MetaData: 1, as radio players do) gets the song's title
(STREAM_TITLE) in the stream, the way Shoutcast and Icecast servers send
it.

It prints "PORT <n>" on its first line once it is listening, "CONTROL <n>"
(the control endpoint) on its second, and stops on SIGTERM or SIGINT.
"""

import argparse
import json
import select
import os
import re
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from urllib.parse import parse_qs, urlsplit

HERE = Path(__file__).resolve().parent
PAGES = {
    "station": HERE / "station" / "index.html",
    "coords": HERE / "station" / "coords.html",
    "policies": HERE / "station" / "policies.html",
    "keys": HERE / "station" / "keys.html",
    "print": HERE / "station" / "print.html",
    "download": HERE / "station" / "download.html",
    "dialogs": HERE / "station" / "dialogs.html",
    "busy": HERE / "station" / "busy.html",
    "huge": None,  # made by huge_page()
    "mp3": HERE / "station" / "play.html",
    "mp3-bare": HERE / "station" / "play.html",
    "mp3-loud": HERE / "station" / "play.html",
    "ie11": HERE / "station" / "ie11.html",
    "ogg": HERE / "station" / "play.html",
    "aac": HERE / "station" / "play.html",
    "silence": HERE / "station" / "play.html",
    "mse": HERE / "station" / "mse.html",
    "framed": HERE / "station" / "framed.html",
    "hog": HERE / "station" / "hog.html",
}
STATION_PATH = "/dodor/fm/"
# The host of the player that the "framed" page shows in a frame: another
# origin than the station's.
PLAYER_HOST = "player.rurive.com"

# The tone each audio page plays, in Hz (0: silence).
TONES = {"framed": 660, "mp3": 660, "mp3-bare": 660, "mp3-loud": 660, "ie11": 660, "ogg": 880, "aac": 1100, "mse": 1320,
         "silence": 0, "hog": 660}
# What the audio element of play.html, ie11.html and hog.html is given.
SOURCES = {"framed": "stream.mp3", "mp3": "stream.mp3", "mp3-bare": "stream.mp3", "mp3-loud": "stream.mp3",
           "ie11": "stream.mp3", "ogg": "tone.ogg", "aac": "stream.aac",
           "silence": "silence.mp3", "hog": "stream.mp3"}

# Ten seconds of each tone, encoded: file name -> (frequency, encoder pipeline).
MEDIA_SECONDS = 10
# The tone of the MP3 stream once the station is back from a fault.
TONE_AFTER_FAULT = 770
MEDIA = {
    "tone.mp3": (TONES["mp3"], "lamemp3enc target=bitrate bitrate=128 cbr=true"),
    "next.mp3": (TONE_AFTER_FAULT, "lamemp3enc target=bitrate bitrate=128 cbr=true"),
    "silence.mp3": (0, "lamemp3enc target=bitrate bitrate=128 cbr=true"),
    "tone.ogg": (TONES["ogg"], "vorbisenc quality=0.1 ! oggmux"),
    "tone.aac": (TONES["aac"], "avenc_aac bitrate=96000 ! aacparse ! audio/mpeg,stream-format=adts"),
    "tone.mp4": (TONES["mse"], "avenc_aac bitrate=96000 ! aacparse ! mp4mux fragment-duration=1000 streamable=true"),
}
# The song the endless streams say is playing, and how many bytes of audio
# come between two of their metadata blocks.
STREAM_TITLE = "小星星"
ICY_METAINT = 8192
# Served as endless streams: address -> (file, type).
STREAMS = {"stream.mp3": ("tone.mp3", "audio/mpeg"), "silence.mp3": ("silence.mp3", "audio/mpeg"),
           "stream.aac": ("tone.aac", "audio/aac")}
# What an endless stream plays once the station is back from a fault.
AFTER_FAULT = {"tone.mp3": "next.mp3"}
# Served as files: address -> type.
FILES = {"tone.ogg": "audio/ogg", "tone.mp4": "audio/mp4"}
FAULT_KINDS = ("refuse", "blackhole")  # and three-digit status codes


class Faults:
    """The outages of the station, those scheduled and those asked for, in time."""

    def __init__(self):
        self.lock = threading.Lock()
        self.list = []  # {"kind", "start", "end", "streams"}, in order of start

    @staticmethod
    def check(kind):
        if kind not in FAULT_KINDS and not re.fullmatch(r"[1-5]\d\d", kind):
            raise ValueError(f"no such fault: {kind}")

    def add(self, kind, seconds, start=None, streams=None):
        """A fault from start (now by default) for seconds; one that starts
        now ends the one there is. Kind "none" only ends it."""
        now = time.time()
        start = now if start is None else start
        with self.lock:
            for f in self.list:
                if f["start"] <= start < f["end"]:
                    f["end"] = start
            fault = None
            if kind != "none":
                self.check(kind)
                streams = streams or ("stall" if kind == "blackhole" else "close")
                if streams not in ("close", "stall"):
                    raise ValueError(f"streams: close or stall, not {streams}")
                fault = {"kind": kind, "start": start, "end": start + seconds, "streams": streams}
                self.list.append(fault)
                self.list.sort(key=lambda f: f["start"])
            return dict(fault) if fault else {"kind": "none", "start": start}

    def active(self, now=None):
        """The fault in force now, or None."""
        now = time.time() if now is None else now
        with self.lock:
            for f in self.list:
                if f["start"] <= now < f["end"]:
                    return dict(f)
        return None

    def ended_any(self, now=None):
        """Whether a fault has come and gone by now."""
        now = time.time() if now is None else now
        with self.lock:
            return any(f["end"] <= now for f in self.list)

    def all(self):
        with self.lock:
            return [dict(f) for f in self.list]


def make_media(directory):
    """Encodes every file of MEDIA that directory lacks; returns their bytes."""
    os.makedirs(directory, exist_ok=True)
    media = {}
    for name, (freq, encoder) in MEDIA.items():
        path = os.path.join(directory, name)
        if not os.path.exists(path):
            # Encoded beside it and renamed, so that fixtures started at the
            # same time never read half a file.
            fd, part = tempfile.mkstemp(dir=directory, prefix=name + ".")
            os.close(fd)
            buffers = MEDIA_SECONDS * 44100 // 1024
            wave = [f"freq={freq}", "volume=0.5"] if freq else ["wave=silence"]
            try:
                subprocess.run(["gst-launch-1.0", "-q", "audiotestsrc", *wave, f"num-buffers={buffers}",
                                "samplesperbuffer=1024", "!", "audio/x-raw,rate=44100,channels=2", "!",
                                "audioconvert", "!", *encoder.split(), "!", "filesink", f"location={part}"],
                               check=True)
                os.replace(part, path)
            finally:
                if os.path.exists(part):
                    os.remove(part)
        with open(path, "rb") as f:
            media[name] = f.read()
    return media


def huge_page():
    """A 50 MB document that reports once its parsing has begun."""
    head = (b"<!doctype html><meta charset=utf-8><title>huge</title>"
            b"<script>fetch('/dodor/fm/painted?parsing').catch(() => {});</script>")
    row = b"<div><span>\xe5\x84\xbf\xe6\xad\x8c</span><b>song</b></div>\n"
    return head + row * (50 * 1024 * 1024 // len(row))


class Fixture(BaseHTTPRequestHandler):
    server_version = "StationFixture/1"
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):  # quiet: requests go to --log
        pass

    def record(self, **extra):
        entry = {
            "time": time.time(),
            "method": self.command,
            "url": self.path,
            "headers": {k: v for k, v in self.headers.items()},
        }
        entry.update(extra)
        self.server.write_log(entry)

    def send(self, status, body, content_type="text/html; charset=utf-8"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def stream(self, file, content_type):
        """Sends the file's data over and over at the pace it plays (times
        --pace), with no length, until the client goes: two seconds at once,
        then as it plays. A client that asks for metadata gets a block of it
        after every ICY_METAINT bytes of audio: the title in the first, empty
        ones after it, until the title would change. A fault closes it or
        stalls it (see Faults); what it sent is noted in server.streams."""
        if file in AFTER_FAULT and self.server.faults.ended_any():
            file = AFTER_FAULT[file]
        data = self.server.media[file]
        record = {"stream": self.path, "start": time.time(), "end": None, "bytes": 0,
                  "tone": MEDIA[file][0], "closed_by": None}
        with self.server.log_lock:
            self.server.streams.append(record)
        try:
            self.send_stream(data, content_type, record)
        finally:
            record["end"] = time.time()
            fault = self.server.faults.active()
            if fault and fault["start"] >= record["start"]:
                record["closed_by"] = fault["kind"]
            record["closed_by"] = record["closed_by"] or "client"
            self.server.write_log(dict(record, time=record["end"]))

    def send_stream(self, data, content_type, record):
        metadata = self.headers.get("Icy-MetaData") == "1"
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Cache-Control", "no-store")
        self.send_header("Connection", "close")
        if metadata:
            self.send_header("icy-metaint", str(ICY_METAINT))
        self.end_headers()
        self.close_connection = True
        if self.command == "HEAD":
            return
        rate = len(data) / MEDIA_SECONDS * self.server.pace
        start, sent = time.monotonic(), 0
        title = f"StreamTitle='{STREAM_TITLE}';".encode()
        began = record["start"]
        try:
            while True:
                fault = self.server.faults.active()
                if fault and fault["start"] >= began:
                    if fault["streams"] == "close":
                        return
                    # Stalled: nothing goes while it lasts, then the stream
                    # goes on at its pace from where it was.
                    stalled = time.monotonic()
                    while self.server.faults.active() == fault and self.alive():
                        time.sleep(0.05)
                    start += time.monotonic() - stalled
                    if not self.alive():
                        return
                due = int(rate * (time.monotonic() - start + 2))
                while sent < due:
                    offset = sent % len(data)
                    size = min(4096, due - sent, len(data) - offset)
                    if metadata:
                        size = min(size, ICY_METAINT - sent % ICY_METAINT)
                    self.wfile.write(data[offset:offset + size])
                    sent += size
                    record["bytes"] += size
                    if metadata and sent % ICY_METAINT == 0:
                        # One length byte (in 16-byte units), then the text padded with NULs.
                        block = title if sent == ICY_METAINT else b""
                        units = -(-len(block) // 16)
                        self.wfile.write(bytes([units]) + block.ljust(units * 16, b"\0"))
                self.wfile.flush()
                time.sleep(0.05)
        except OSError:  # the client went, or a fault closed the connection
            pass

    def alive(self):
        """Whether the client still holds the connection open."""
        try:
            readable, _, _ = select.select([self.connection], [], [], 0)
            return not readable or self.connection.recv(1, socket.MSG_PEEK) != b""
        except OSError:
            return False

    def begin(self):
        """Logs the request, with the fault in force if there is one, and
        answers it as the fault wants; whether it did. A black hole holds
        the request until it ends."""
        fault = self.server.faults.active()
        self.record(**({"fault": fault["kind"]} if fault else {}))
        if not fault:
            return False
        if fault["kind"] == "refuse":
            self.drop_connection()
            return True
        if fault["kind"] == "blackhole":
            while self.server.faults.active() == fault:
                if not self.alive():
                    self.close_connection = True
                    return True
                time.sleep(0.05)
            # The way is back: the request is answered as if it came now.
            return False
        self.close_connection = True
        self.send(int(fault["kind"]), b"<!doctype html><title>error</title><p>station away</p>")
        return True

    def send_file(self, data, content_type):
        """A file, or the part of it a Range header asks for."""
        match = re.fullmatch(r"bytes=(\d+)-(\d*)", self.headers.get("Range", ""))
        if not match:
            self.send(200, data, content_type)
            return
        first = int(match.group(1))
        last = min(int(match.group(2) or len(data) - 1), len(data) - 1)
        body = data[first:last + 1]
        self.send_response(206)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Range", f"bytes {first}-{last}/{len(data)}")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def do_GET(self):
        if self.begin():
            return
        url = urlsplit(self.path)
        host = url.hostname or self.headers.get("Host", "")
        name = url.path[len(STATION_PATH):] if url.path.startswith(STATION_PATH) else None
        if host == "app.rurive.com" and name in STREAMS and self.server.media:
            file, content_type = STREAMS[name]
            self.stream(file, content_type)
        elif host == "app.rurive.com" and name in FILES and self.server.media:
            self.send_file(self.server.media[name], FILES[name])
        elif host == "app.rurive.com" and name == "event":
            self.send(204, b"")
        elif host == "app.rurive.com" and url.path == STATION_PATH:
            if self.server.delay:
                time.sleep(self.server.delay)
            if self.server.reset:
                self.drop_connection()
            elif self.server.status:
                self.send(self.server.status, b"<!doctype html><title>error</title><p>station error</p>")
            else:
                self.send(200, self.server.page)
        elif host == "app.rurive.com" and url.path == STATION_PATH + "painted":
            self.send(204, b"")
        elif host == "app.rurive.com" and url.path == STATION_PATH + "song.mid":
            body = b"MThd" + bytes(64)
            self.send_response(200)
            self.send_header("Content-Type", "audio/midi")
            self.send_header("Content-Disposition", 'attachment; filename="song.mid"')
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        elif host == PLAYER_HOST and url.path == STATION_PATH and self.server.player:
            self.send(200, self.server.player)
        elif host.endswith("rurive.com"):
            page = f"<!doctype html><title>{host}</title><p>{host}{url.path}</p>".encode()
            self.send(200, page)
        else:
            self.send(502, b"only the maker's hosts are served here", "text/plain")

    def drop_connection(self):
        """Closes the connection with a reset, before any answer."""
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.close_connection = True
        self.connection.close()

    do_HEAD = do_GET  # send() leaves the body out for HEAD

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0") or 0)
        self.rfile.read(length)
        if self.begin():
            return
        self.send(405, b"", "text/plain")

    def do_CONNECT(self):
        if self.begin():
            return
        self.send(405, b"no tunnels", "text/plain")


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, *args):
        super().__init__(*args)
        self.log_lock = threading.Lock()
        self.log_file = None
        self.faults = Faults()
        self.streams = []  # every stream connection's record, in order
        self.connections = set()

    def write_log(self, entry):
        with self.log_lock:
            if self.log_file:
                self.log_file.write(json.dumps(entry, ensure_ascii=False) + "\n")
                self.log_file.flush()

    def finish_request(self, request, client_address):
        with self.log_lock:
            self.connections.add(request)
        try:
            super().finish_request(request, client_address)
        finally:
            with self.log_lock:
                self.connections.discard(request)

    def close_connections(self):
        """Closes every open connection, as a server does when it stops."""
        with self.log_lock:
            connections = list(self.connections)
        for c in connections:
            try:
                c.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def start_fault(self, kind, seconds, start=None, streams=None):
        fault = self.faults.add(kind, seconds, start, streams)
        if fault.get("streams") == "close":
            wait = fault["start"] - time.time()
            if wait > 0:
                timer = threading.Timer(wait, self.close_connections)
                timer.daemon = True
                timer.start()
            else:
                self.close_connections()
        return fault

    def handle_error(self, request, client_address):
        # A browser that goes away mid-request is no fault of the station.
        if not isinstance(sys.exc_info()[1], OSError):
            super().handle_error(request, client_address)


class Control(BaseHTTPRequestHandler):
    """The test's handle on a running station: its faults and its streams."""

    protocol_version = "HTTP/1.0"

    def log_message(self, fmt, *args):
        pass

    def do_GET(self):
        station = self.server.station
        url = urlsplit(self.path)
        query = {k: v[-1] for k, v in parse_qs(url.query).items()}
        try:
            if url.path == "/fault":
                answer = station.start_fault(query.get("kind", ""), float(query.get("seconds", "0")),
                                             streams=query.get("streams"))
            elif url.path == "/faults":
                answer = station.faults.all()
            elif url.path == "/streams":
                with station.log_lock:
                    answer = [dict(s) for s in station.streams]
            else:
                raise LookupError(url.path)
        except (ValueError, LookupError) as e:
            self.answer(400, {"error": str(e)})
            return
        self.answer(200, answer)

    def answer(self, status, value):
        body = json.dumps(value, ensure_ascii=False).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def scheduled_fault(text):
    """KIND:SECONDS[@AT] from the command line."""
    match = re.fullmatch(r"([a-z]+|\d{3}):(\d+(?:\.\d*)?)(?:@(\d+(?:\.\d*)?))?", text)
    if not match:
        raise argparse.ArgumentTypeError(f"KIND:SECONDS[@AT], not {text}")
    try:
        Faults.check(match.group(1))
    except ValueError as e:
        raise argparse.ArgumentTypeError(str(e))
    return match.group(1), float(match.group(2)), float(match.group(3) or 0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--page", choices=sorted(PAGES), default="station")
    parser.add_argument("--delay", type=float, default=0.0, help="hold the station page this long")
    parser.add_argument("--log", help="append one JSON line per request to this file")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--media", help="where the encoded audio is kept")
    parser.add_argument("--pace", type=float, default=1.0, help="send the streams this many times faster than they play")
    failure = parser.add_mutually_exclusive_group()
    failure.add_argument("--status", type=int, default=0, help="answer the station address with this error")
    failure.add_argument("--reset", action="store_true", help="drop the station address's connections")
    parser.add_argument("--fault", type=scheduled_fault, action="append", default=[], metavar="KIND:SECONDS[@AT]",
                        help="an outage of the station AT seconds after the start (refuse, blackhole or a status)")
    args = parser.parse_args()

    server = Server(("127.0.0.1", args.port), Fixture)
    page = huge_page() if PAGES[args.page] is None else PAGES[args.page].read_bytes()
    server.status = args.status
    server.reset = args.reset
    server.media = None
    scratch = None
    if args.page in TONES:
        page = page.replace(b"SOURCE", f"{STATION_PATH}{SOURCES.get(args.page, '')}".encode())
        if args.page == "mp3-bare":
            page = page.replace(b" controls ", b" ")
        if args.page == "mp3-loud":
            # A page that turns its player to full volume twice a second.
            page = page.replace(b"/* MORE */", b"setInterval(() => { player.muted = false; player.volume = 1; }, 500);")
        if not args.media:
            scratch = tempfile.TemporaryDirectory(prefix="station-media-")
        server.media = make_media(args.media or scratch.name)
    server.player = None
    if args.page == "framed":
        # The MP3 stream's player page, served by the other host, playing the
        # station's stream.
        stream = f"http://app.rurive.com{STATION_PATH}{SOURCES['framed']}".encode()
        server.player = PAGES["mp3"].read_bytes().replace(b"SOURCE", stream)
        page = page.replace(b"PLAYER", f"http://{PLAYER_HOST}{STATION_PATH}".encode())
    server.page = page
    server.delay = args.delay
    server.pace = args.pace
    server.log_file = open(args.log, "a", encoding="utf-8") if args.log else None
    launch = time.time()
    for kind, seconds, at in args.fault:
        server.start_fault(kind, seconds, start=launch + at)
    control = ThreadingHTTPServer(("127.0.0.1", 0), Control)
    control.daemon_threads = True
    control.station = server
    threading.Thread(target=control.serve_forever, daemon=True).start()

    def stop(*_):
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    print(f"PORT {server.server_address[1]}\nCONTROL {control.server_address[1]}", flush=True)
    server.serve_forever()
    control.shutdown()
    control.server_close()
    server.server_close()
    if server.log_file:
        server.log_file.close()
    if scratch:
        scratch.cleanup()


if __name__ == "__main__":
    sys.exit(main())
