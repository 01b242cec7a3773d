"""Starts Xvfb on a display that no other X server on the machine answers on.

Left to choose (-displayfd alone), Xvfb takes the first display whose
abstract socket is free and replaces that display's socket file in
/tmp/.X11-unix. Abstract sockets belong to a network namespace, and the tests
run some servers in namespaces of their own: from outside, such a server is
unseen and its socket file, through which a sandboxed page process reaches
it, would be taken. So the number is chosen here as one no server answers on
by either socket, under the lock the tests' own C++ harness takes too (the
socket folder, flock), held until the new server answers.
"""

import fcntl
import os
import socket

FOLDER = "/tmp/.X11-unix"


def answers(path):
    """Whether an X server listens on the unix socket path (a leading NUL
    names an abstract socket)."""
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        s.connect(path)
        return True
    except OSError:
        return False
    finally:
        s.close()


def start_xvfb(start):
    """Calls start(number, fd) to start Xvfb as ["Xvfb", ":number",
    "-displayfd", str(fd), ...] (fd to be passed on); returns (proc, ":N"),
    or (None, "") when no display could be had. A server that does not
    report its number (another has it where this process cannot see) is
    stopped and the next number tried."""
    try:
        os.mkdir(FOLDER, 0o1777)
        os.chmod(FOLDER, 0o1777)
    except FileExistsError:
        pass
    lock = os.open(FOLDER, os.O_RDONLY | os.O_DIRECTORY)
    try:
        fcntl.flock(lock, fcntl.LOCK_EX)
        tries = 0
        for n in range(1000):
            socket_file = f"{FOLDER}/X{n}"
            if answers(socket_file) or answers("\0" + socket_file):
                continue
            # A few numbers taken unseen, or an X server that cannot start.
            tries += 1
            if tries > 8:
                break
            read, write = os.pipe()
            try:
                proc = start(n, write)
            finally:
                os.close(write)
            # Xvfb writes the number and the newline after it in two writes,
            # once it accepts connections: read up to the newline.
            with os.fdopen(read) as f:
                number = f.readline().strip()
            if number == str(n):
                return proc, ":" + number
            proc.terminate()
            proc.wait(timeout=30)
        return None, ""
    finally:
        os.close(lock)
