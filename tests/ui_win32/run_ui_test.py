#!/usr/bin/env python3
"""Runs the Windows program's front-end test under Wine on a virtual X display.

The runner plays the Varnel clock display on the far end of COM5, a pseudo-terminal, while
ui_driver.exe (inside Wine, beside the program) clicks through the window. The display says
nothing until it has received the program's set-clock packet; it checks that packet against the
PC clock and answers with a packet of its own clock. Once the driver reports the port closed
("port-closed" in the shared folder), COM5 is taken away and "port-gone" tells the driver so.

  run_ui_test.py --wine-run scripts/wine-run --driver ui_driver.exe --app VarnelSetupClock.exe

Exits 0 when the driver's checks and the display's checks all held, 77 when the test cannot run
here (no Xvfb). wine-run runs a 32-bit build on any machine (under qemu where it must).
"""
import argparse
import datetime
import os
import pty
import re
import selectors
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import tty

SKIP = 77
PACKET_LENGTH = 22
DISPLAY_CLOCK_PACKET = b"*2:00=311299,235959#\r\n"
SET_CLOCK = re.compile(rb"\*1:00=(\d\d)(\d\d)(\d\d),(\d\d)(\d\d)(\d\d)#\r\n")
# The packet carries the second just begun when it was sent; this only has to absorb how late the
# bytes are read here, and a clock that jumped would still be far outside it.
CLOCK_TOLERANCE_S = 3
PATIENCE_S = 420


def windows_path(path):
    """Wine's Z: drive is the Linux root."""
    return "Z:" + os.path.abspath(path)


class Display:
    """The clock display at the far end of COM5."""

    def __init__(self, link):
        self.link = link
        self.master, self.slave = pty.openpty()
        tty.setraw(self.slave)
        os.set_blocking(self.master, False)
        # Held open so the master never reads EIO while the program has the port closed.
        os.symlink(os.ttyname(self.slave), link)
        self.received = bytearray()
        self.findings = []
        self.answered = False
        self.vanished = False

    def on_readable(self):
        try:
            data = os.read(self.master, 4096)
        except BlockingIOError:
            return
        except OSError:
            return
        self.received += data
        if not self.answered and len(self.received) >= PACKET_LENGTH:
            self.check_set_clock(bytes(self.received[:PACKET_LENGTH]), datetime.datetime.now())
            os.write(self.master, DISPLAY_CLOCK_PACKET)
            self.answered = True

    def check_set_clock(self, packet, now):
        match = SET_CLOCK.fullmatch(packet)
        if not match:
            self.findings.append("FAIL display got %r, not a set-clock packet" % packet)
            return
        day, month, year, hour, minute, second = (int(g) for g in match.groups())
        try:
            sent = datetime.datetime(2000 + year, month, day, hour, minute, second)
        except ValueError:
            self.findings.append("FAIL display got an impossible date in %r" % packet)
            return
        off = abs((now - sent).total_seconds())
        verdict = "ok  " if off <= CLOCK_TOLERANCE_S else "FAIL"
        self.findings.append("%s display got %r, %.1f s from its own clock"
                             % (verdict, packet, off))

    def vanish(self):
        """The COM name leads nowhere any more. The terminal itself stays open: Wine's server may
        hold it as its controlling terminal, and a hang-up would disturb the server."""
        os.unlink(self.link)
        self.vanished = True

    def close(self):
        os.close(self.master)
        os.close(self.slave)

    def verdict(self):
        if not self.answered:
            self.findings.append("FAIL display never got a set-clock packet (got %r)"
                                 % bytes(self.received))
        elif len(self.received) != PACKET_LENGTH:
            self.findings.append("FAIL display got bytes besides the packet: %r"
                                 % bytes(self.received))
        return self.findings


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--app", required=True)
    args = parser.parse_args()

    if shutil.which("xvfb-run") is None:
        print("xvfb-run is missing: cannot show a window here", file=sys.stderr)
        return SKIP

    with tempfile.TemporaryDirectory(prefix="varnel-ui-win32.") as sync_dir:
        display = Display(os.path.join(sync_dir, "com5"))
        command = ["xvfb-run", "-a", "-s", "-screen 0 1024x768x24",
                   args.wine_run, "--com", "5=" + display.link,
                   args.driver, windows_path(args.app), windows_path(sync_dir)]
        driver = subprocess.Popen(command, start_new_session=True)
        selector = selectors.DefaultSelector()
        selector.register(display.master, selectors.EVENT_READ)
        deadline = time.monotonic() + PATIENCE_S
        try:
            while driver.poll() is None and time.monotonic() < deadline:
                for _ in selector.select(timeout=0.1):
                    display.on_readable()
                if not display.vanished and os.path.exists(os.path.join(sync_dir, "port-closed")):
                    display.vanish()
                    open(os.path.join(sync_dir, "port-gone"), "w").close()
        finally:
            if driver.poll() is None:
                print("FAIL the driver did not finish; stopping it", file=sys.stderr)
                os.killpg(driver.pid, signal.SIGKILL)
            status = driver.wait()
            display.close()

        findings = display.verdict()
        for line in findings:
            print(line)
        failed = status != 0 or any(line.startswith("FAIL") for line in findings)
        return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
