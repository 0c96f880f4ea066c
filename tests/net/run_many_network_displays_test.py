#!/usr/bin/env python3
"""varnel-clock sync with 64 displays behind one real ser2net (raw TCP, one port each): every
display is set at the start, and again once ser2net has been killed and started anew. The test plays the displays on the far ends of
ser2net's pseudo-terminals: each reports once a second, and the set-clock packets are counted.

  run_many_network_displays_test.py --program varnel-clock [--displays 64] [--ser2net PATH]
"""
import argparse
import os
import pty
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import tty

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ser2net_harness import free_ports, listening  # noqa: E402
from sync_process import start_sync, verdict  # noqa: E402


class Displays:
    """The far ends of `count` pseudo-terminals, each reporting once a second."""

    def __init__(self, count):
        self.ends = []
        for _ in range(count):
            master, slave = pty.openpty()
            tty.setraw(slave)
            os.set_blocking(master, False)
            self.ends.append((master, slave, os.ttyname(slave)))
        self.sets = [0] * count
        self.tails = [b""] * count  # a packet's start read without the rest of it
        self.running = True
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        next_report = time.time() // 1 + 1
        while self.running:
            for index, (master, _, _) in enumerate(self.ends):
                try:
                    got = self.tails[index] + os.read(master, 4096)
                except (BlockingIOError, OSError):
                    continue
                self.sets[index] += got.count(b"*1:")
                self.tails[index] = got[-2:] if b"*" in got[-2:] else b""
            if time.time() >= next_report:
                report = time.strftime("*2:00=%d%m%y,%H%M%S#\r\n", time.localtime()).encode()
                for master, _, _ in self.ends:
                    try:
                        os.write(master, report)
                    except OSError:
                        pass
                next_report += 1
            time.sleep(0.01)

    def all_set(self, times, limit):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            if min(self.sets) >= times:
                return True
            time.sleep(0.1)
        return False

    def close(self):
        self.running = False
        self.thread.join()
        for master, slave, _ in self.ends:
            os.close(master)
            os.close(slave)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--displays", type=int, default=64)
    parser.add_argument("--ser2net", default=shutil.which("ser2net") or "/usr/sbin/ser2net")
    args = parser.parse_args()
    if not os.access(args.ser2net, os.X_OK):
        print("run_many_network_displays_test: no ser2net")
        return 77
    failures = []
    displays = Displays(args.displays)
    with tempfile.TemporaryDirectory(prefix="varnel-many-net.") as workdir:
        ports = free_ports(socket.AF_INET, len(displays.ends))
        config = os.path.join(workdir, "ser2net.yaml")
        with open(config, "w") as f:
            for index, (_, _, device) in enumerate(displays.ends):
                f.write("connection: &display%d\n  accepter: tcp,127.0.0.1,%d\n"
                        "  connector: serialdev,%s,9600n81,local\n  options:\n    mdns: false\n"
                        % (index, ports[index], device))
        log = open(os.path.join(workdir, "ser2net.log"), "a")

        def start_ser2net():
            server = subprocess.Popen([args.ser2net, "-d", "-u", "-c", config], stdout=log,
                                      stderr=subprocess.STDOUT)
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline and not all(listening(p) for p in ports):
                time.sleep(0.05)
            return server

        server = start_ser2net()
        sync, lines = start_sync(args.program, *["tcp://127.0.0.1:%d" % p for p in ports])
        try:
            if not displays.all_set(1, 30):
                failures.append("every display is set at the start")
            server.kill()
            server.wait()
            print("-- ser2net killed", time.strftime("%H:%M:%S"), flush=True)
            time.sleep(3)
            server = start_ser2net()
            print("-- ser2net started", time.strftime("%H:%M:%S"), flush=True)
            if not displays.all_set(2, 60):
                short = [(ports[i], n) for i, n in enumerate(displays.sets) if n < 2]
                failures.append("every display is set again once ser2net is back (packets "
                                "seen by display on port: %s)" % short)
        finally:
            sync.terminate()
            sync.wait(10)
            server.kill()
            server.wait()
            displays.close()
    log_lines = []
    while not lines.empty():
        log_lines.append(lines.get())
    print("".join(log_lines), end="")
    back = sum(1 for l in log_lines if ": back on " in l)
    print("%d displays logged back on" % back)
    if back < args.displays:
        failures.append("every display is logged back on")
    if not any(re.search(r"cannot open tcp://\S+: connection refused", l) for l in log_lines):
        failures.append("the refused connections are logged")
    return verdict(failures)


if __name__ == "__main__":
    sys.exit(main())
