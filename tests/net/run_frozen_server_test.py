#!/usr/bin/env python3
"""varnel-clock sync against a device server that freezes without closing its connections
(SIGSTOP): the display's silence must end the line within a bounded time, and once the server
thaws the display must be heard again. And against one that never answers an open: a stop does
not wait for the open.

  run_frozen_server_test.py --program varnel-clock
"""
import argparse
import os
import queue
import signal
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sync_process import start_sync, verdict  # noqa: E402

PEER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "reporting_peer.py")


def wait_for(lines, text, limit):
    """The first log line holding `text` within `limit` seconds, or None."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        try:
            line = lines.get(timeout=max(0.0, deadline - time.monotonic()))
        except queue.Empty:
            return None
        print(line, end="")
        if text in line:
            return line
    return None


def stop_while_an_open_hangs(program, failures):
    """A server that takes the connection and never answers holds an RFC 2217 open for its
    whole answer time (5 s): SIGTERM must end the program without waiting for it."""
    with socket.socket() as mute:
        mute.bind(("127.0.0.1", 0))
        mute.listen(8)  # the kernel completes the handshake; nobody answers
        sync, lines = start_sync(program, "rfc2217://127.0.0.1:%d" % mute.getsockname()[1])
        time.sleep(2)
        asked = time.monotonic()
        sync.send_signal(signal.SIGTERM)
        try:
            code = sync.wait(10)
        except subprocess.TimeoutExpired:
            sync.kill()
            code = sync.wait()
        took = time.monotonic() - asked
        while not lines.empty():
            print(lines.get(), end="")
        print("-- stopped while opening: exit %d after %.0f ms" % (code, took * 1000))
        if code != 0 or took > 2.0:
            failures.append("a stop while an open hangs ends the program at once "
                            "(exit %d after %.1f s)" % (code, took))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    args = parser.parse_args()
    failures = []
    stop_while_an_open_hangs(args.program, failures)
    peer = subprocess.Popen([sys.executable, PEER], stdout=subprocess.PIPE, text=True)
    port = int(peer.stdout.readline())
    sync, lines = start_sync(args.program, "tcp://127.0.0.1:%d" % port)
    try:
        if not wait_for(lines, "verdict", 15):
            failures.append("the display is heard before the server freezes")
        peer.send_signal(signal.SIGSTOP)
        print("-- server frozen")
        if not wait_for(lines, "gone: nothing from the display for", 40):
            failures.append("a frozen server's line is taken as gone")
        peer.send_signal(signal.SIGCONT)
        print("-- server thawed")
        if not wait_for(lines, "offset", 20):
            failures.append("the display is heard again once the server thaws")
    finally:
        sync.terminate()
        sync.wait(10)
        peer.send_signal(signal.SIGCONT)
        peer.kill()
        peer.wait()
    return verdict(failures)


if __name__ == "__main__":
    sys.exit(main())
