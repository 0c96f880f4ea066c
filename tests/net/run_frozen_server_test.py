#!/usr/bin/env python3
"""varnel-clock sync against a device server that freezes without closing its connections
(SIGSTOP): the display's silence must end the line within a bounded time, and once the server
thaws the display must be heard again.

  run_frozen_server_test.py --program varnel-clock
"""
import argparse
import os
import queue
import signal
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    args = parser.parse_args()
    peer = subprocess.Popen([sys.executable, PEER], stdout=subprocess.PIPE, text=True)
    port = int(peer.stdout.readline())
    sync, lines = start_sync(args.program, "tcp://127.0.0.1:%d" % port)
    failures = []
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
