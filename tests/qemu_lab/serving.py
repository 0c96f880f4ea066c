"""One booted guest shared by many tests: the lab serves scenarios over a socket in its folder
(serve), and each test asks for one and prints its log (ask)."""

import contextlib
import os
import socket
import sys

from reporting import log

# A guest that serves scenarios ends after this long without a request, should whoever started
# it never come back to stop it.
IDLE_END = 600


def serve(folder, known, run_scenario):
    """Runs the scenarios other processes ask for, one at a time; `run_scenario(name)` returns
    whether it passed, or None when it was skipped."""
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(os.path.join(folder, "lab.sock"))
    listener.listen(4)
    listener.settimeout(IDLE_END)
    with open(os.path.join(folder, "ready"), "w") as f:
        f.write("%d\n" % os.getpid())
    while True:
        try:
            connection, _ = listener.accept()
        except socket.timeout:
            log("no request for %d s: ending" % IDLE_END)
            return
        with connection, connection.makefile("rw") as f:
            name = f.readline().strip()
            if name == "stop":
                log("asked to stop")
                return
            if name not in known:
                f.write("no such scenario: %s\n@@result failed\n" % name)
                continue
            try:
                with contextlib.redirect_stdout(f):
                    passed = run_scenario(name)
                result = {True: "passed", False: "failed", None: "skipped"}[passed]
                f.write("@@result %s\n" % result)
            except OSError:
                # Whoever asked has gone (its test timed out): the guest serves the next one.
                result = "abandoned"
            log("scenario %s: %s" % (name, result))


def leave(folder):
    """Takes down the signs that a guest serves in `folder`."""
    for name in ("lab.sock", "ready"):
        with contextlib.suppress(FileNotFoundError):
            os.unlink(os.path.join(folder, name))


def ask(folder, name, lab="lab"):
    """Has the guest that serves in `folder` run scenario `name`; prints its log. Returns 0
    (passed), 77 (skipped) or 1."""
    connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        connection.connect(os.path.join(folder, "lab.sock"))
    except OSError as e:
        if name == "stop":
            return 0  # nothing to stop
        print("%s: no lab guest serves in %s (%s)" % (lab, folder, e))
        return 1
    with connection, connection.makefile("rw") as f:
        f.write(name + "\n")
        f.flush()
        for line in f:
            if line.startswith("@@result "):
                return {"passed": 0, "skipped": 77}.get(line.split()[1], 1)
            sys.stdout.write(line)
            sys.stdout.flush()
    if name == "stop":
        return 0
    print("%s: the lab guest went away during %s" % (lab, name))
    return 1
