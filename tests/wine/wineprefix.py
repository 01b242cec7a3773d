#!/usr/bin/env python3
"""Makes a fresh Wine prefix for the Windows tests, and says how to run Wine in it.

    wineprefix.py --arch win64|win32 --dir DIR --standin BROWSER.EXE [--loader auto|native|qemu]

DIR is emptied and gets prefix/ (WINEPREFIX), home/ (HOME), tmp/ (TMPDIR), logs/ and wine.env,
which names the loader command and the environment every later Wine call
needs, one KEY=VALUE a line. Wine boots in a private Xvfb; every Wine call has
a timeout and writes its output to a file under logs/.

A 32-bit prefix runs Debian's 32-bit Wine directly where the kernel runs
32-bit x86 programs, and otherwise through qemu-i386-static, by way of a
small folder with a copy of Wine's loader (see make_qemu_loader).
"""

import argparse
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
import xdisplay  # noqa: E402

WINE32 = "/usr/lib/wine/wine"
WINE64 = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
QEMU = "/usr/bin/qemu-i386-static"
CJK_FONT = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"
CJK_FACE = "WenQuanYi Micro Hei"
# The faces Wine's dialogs and controls draw with; each falls back to the
# CJK font for the characters it lacks.
UI_FACES = ["Tahoma", "MS Shell Dlg", "MS Shell Dlg 2", "Microsoft Sans Serif", "Segoe UI", "SimSun", "Arial"]
# No debugger on a crash (it would wait for a person), no menu files in HOME,
# and the stand-in browser instead of Wine's own, for Internet Explorer and
# for the opener of web addresses (the default browser's route), which would
# otherwise start the host's browser.
DLL_OVERRIDES = "winedbg.exe=d;winemenubuilder.exe=d;iexplore.exe=n;winebrowser.exe=n"


def log(message):
    print(f"wineprefix: {message}", flush=True)


def runs_32bit(timeout=30):
    """Whether this kernel runs 32-bit x86 programs: Wine's 32-bit loader starts."""
    if not os.access(WINE32, os.X_OK):
        return False
    try:
        return subprocess.run([WINE32, "--version"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=timeout).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


def make_qemu_loader(folder):
    """A loader folder for 32-bit Wine under QEMU.

    Wine's loader hands itself to a "wine-preloader" beside it, on its first
    start and for every new Windows process; here that is a script that runs
    the loader under qemu-i386-static. Returns the loader's copy.

    Known limit: Debian 12's QEMU (7.2) does not honour MAP_FIXED_NOREPLACE,
    with which Wine reserves its address space; wineboot then spends minutes
    probing and fails to map the shared user data (c0000018).
    """
    # The loader finds Wine's libraries and data relative to itself, as
    # ../i386-linux-gnu and ../../share/wine.
    (folder / "lib" / "wine").mkdir(parents=True, exist_ok=True)
    (folder / "lib" / "i386-linux-gnu").symlink_to("/usr/lib/i386-linux-gnu")
    (folder / "share").mkdir()
    (folder / "share" / "wine").symlink_to("/usr/share/wine")
    folder = folder / "lib" / "wine"
    loader = folder / "wine"
    shutil.copyfile(WINE32, loader)
    loader.chmod(0o755)
    preloader = folder / "wine-preloader"
    preloader.write_text(f'#!/bin/sh\n# $1 is the loader, the rest its arguments.\nexec {QEMU} "$@"\n')
    preloader.chmod(0o755)
    return loader


def reg_multi_sz(values):
    """A REG_MULTI_SZ value in .reg notation."""
    data = ("\0".join(values) + "\0\0").encode("utf-16-le")
    return "hex(7):" + ",".join(f"{b:02x}" for b in data)


def registry_file(path):
    link = reg_multi_sz([f"{Path(CJK_FONT).name},{CJK_FACE}"])
    lines = ["Windows Registry Editor Version 5.00", "",
             "[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]", '"Decorated"="N"', "",
             "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink]"]
    lines += [f'"{face}"={link}' for face in UI_FACES]
    lines += ["", "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts]",
              f'"{CJK_FACE} (TrueType)"="{Path(CJK_FONT).name}"', ""]
    path.write_text("\r\n".join(lines), encoding="utf-16")


class Xvfb:
    """Xvfb on a display of its own (tools/xdisplay.py says how it is chosen)."""

    def __init__(self, logs):
        log = open(logs / "xvfb.log", "ab")
        self.proc, self.display = xdisplay.start_xvfb(
            lambda n, fd: subprocess.Popen(["Xvfb", f":{n}", "-displayfd", str(fd), "-screen", "0", "1280x1024x24",
                                            "-nolisten", "tcp"], pass_fds=[fd], stdout=subprocess.DEVNULL,
                                           stderr=log))
        log.close()
        if not self.proc:
            sys.exit("wineprefix: Xvfb did not start")

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=30)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--arch", choices=["win64", "win32"], required=True)
    parser.add_argument("--dir", required=True, type=Path)
    parser.add_argument("--standin", required=True, type=Path)
    parser.add_argument("--loader", choices=["auto", "native", "qemu"], default="auto")
    args = parser.parse_args()

    root = args.dir.resolve()
    if root.exists():
        # Not following links: a prefix links its user folders into HOME.
        shutil.rmtree(root)
    prefix, home, logs = root / "prefix", root / "home", root / "logs"
    for d in (home, logs):
        d.mkdir(parents=True)

    if args.arch == "win64":
        loader, mode = [WINE64], "wine64 (64-bit)"
    else:
        native = args.loader == "native" or (args.loader == "auto" and runs_32bit())
        if native:
            loader, mode = [WINE32], "32-bit Wine, natively"
        else:
            if not os.access(QEMU, os.X_OK):
                sys.exit("wineprefix: this kernel runs no 32-bit programs and qemu-i386-static is missing")
            copy = str(make_qemu_loader(root / "loader"))
            loader, mode = [QEMU, copy], "32-bit Wine under qemu-i386-static"
    log(f"{args.arch} prefix in {prefix}: {mode}")

    env = {
        "WINEPREFIX": str(prefix),
        "WINEARCH": args.arch,
        "HOME": str(home),
        "WINEDLLOVERRIDES": DLL_OVERRIDES,
        "WINEDEBUG": "-all,err+all",
        "WINELOADER": loader[-1],
        "WINESERVER": WINESERVER,
        "LANG": "C.UTF-8",
        "XDG_CONFIG_HOME": str(home / ".config"),
        "XDG_DATA_HOME": str(home / ".local/share"),
        "XDG_CACHE_HOME": str(home / ".cache"),
        # Wine makes a directory of its own for its server there; under the
        # run's folder it goes with the run instead of staying in /tmp.
        "TMPDIR": str(root / "tmp"),
    }
    (root / "tmp").mkdir(exist_ok=True)
    xvfb = Xvfb(logs)
    run_env = dict(os.environ, **env, DISPLAY=xvfb.display)
    run_env.pop("http_proxy", None)

    def wine(name, *argv, timeout=180):
        started = time.monotonic()
        with open(logs / f"{name}.log", "wb") as out:
            rc = subprocess.run(loader + list(argv), env=run_env, stdout=out, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL, timeout=timeout).returncode
        log(f"{name}: exit {rc} in {time.monotonic() - started:.1f} s")
        return rc

    def wineserver(*argv):
        subprocess.run(["timeout", "60", WINESERVER, *argv], env=run_env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    try:
        started = time.monotonic()
        if wine("wineboot", "wineboot", "-i", timeout=int(os.environ.get("WINEBOOT_TIMEOUT", "300"))) != 0:
            sys.exit("wineprefix: wineboot failed; see " + str(logs / "wineboot.log"))
        reg = logs / "settings.reg"
        registry_file(reg)
        if wine("regimport", "reg", "import", str(reg)) != 0:
            sys.exit("wineprefix: importing the settings failed")
        if not native_prefix(args.arch, loader):
            # A fresh prefix under QEMU loses the HTML component's registration.
            wine("regsvr32-mshtml", "regsvr32", "/s", "mshtml.dll")
        # The stand-in browser where the shell looks for Iexplore.exe, and
        # where it opens a web address with the default browser.
        system32 = prefix / "drive_c" / "windows" / "system32"
        for name in ("iexplore.exe", "winebrowser.exe"):
            shutil.copyfile(args.standin, system32 / name)
        # Wine writes the registry to disk when its server ends.
        wineserver("-w")
        log(f"ready in {time.monotonic() - started:.1f} s")
    finally:
        wineserver("-k")
        xvfb.stop()

    with open(root / "wine.env", "w") as f:
        f.write(f"LOADER={' '.join(loader)}\nMODE={'qemu' if 'qemu' in mode else 'native'}\n")
        for k, v in env.items():
            f.write(f"{k}={v}\n")


def native_prefix(arch, loader):
    return arch == "win64" or loader == [WINE32]


if __name__ == "__main__":
    main()
