#!/usr/bin/env python3
"""Runs the Windows program under Wine on a virtual X display against varnel-simdisplay.

The display (a Linux program, from the Linux build) starts an hour behind the PC and serves a
pseudo-terminal that COM5 leads to; win32_simdisplay_driver.exe clicks through the window
beside the program. When the driver asks ("unplug" in the shared folder) the display is
stopped, and when it asks again ("plug-in") a new display starts on a new terminal behind the
same COM5. Afterwards the display's log must hold the one set-clock packet, carrying the PC
clock's second at its first byte.

  run_win32_e2e.py --wine-run scripts/wine-run --simdisplay varnel-simdisplay \
                   --driver win32_simdisplay_driver.exe --app VarnelSetupClock.exe

Exits 0 when every check held, 77 when the test cannot run here (no Xvfb, no display program).
wine-run runs a 32-bit build on any machine (under qemu where it must).
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
PATIENCE_S = 420
LOG_LINE = re.compile(r"\d+ \d+ (\S+) (\d{6},\d{6})")

# Makes the terminal its controlling terminal and sleeps until the terminal hangs up. A terminal
# is the controlling terminal of one session at most: owned by this session, it cannot become
# that of Wine's server (a session leader that opens the device), which would get the hang-up
# when the display vanishes and dump all its objects.
KEEPER = ("import fcntl, os, signal, sys, termios; "
          "fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY); "
          "fcntl.ioctl(fd, termios.TIOCSCTTY, 0); os.close(fd); print('ready', flush=True); "
          "signal.pause()")


def windows_path(path):
    """Wine's Z: drive is the Linux root."""
    return "Z:" + os.path.abspath(path)


class Display:
    """One varnel-simdisplay process and the keeper of its terminal."""

    def __init__(self, program, link, log):
        self.process = subprocess.Popen(
            [program, "--offset", "-3600", "--log", log, "--link", link],
            stdout=subprocess.PIPE, start_new_session=True)
        self.path = self.process.stdout.readline().decode().strip()
        if not self.path:
            raise RuntimeError("varnel-simdisplay printed no device path")
        self.keeper = subprocess.Popen([sys.executable, "-c", KEEPER, self.path],
                                       start_new_session=True, stdout=subprocess.PIPE)
        if self.keeper.stdout.readline() != b"ready\n":
            raise RuntimeError("no session for " + self.path)
        deadline = time.monotonic() + 30
        while not os.path.islink(link) and time.monotonic() < deadline:
            time.sleep(0.05)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        self.process.wait()
        self.process.stdout.close()
        # The hang-up of the terminal ends the keeper; this only makes sure.
        try:
            self.keeper.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.keeper.kill()
            self.keeper.wait()
        self.keeper.stdout.close()


def check_log(log):
    """The display obeyed one set-clock packet, which carried the PC clock's second at its "*"."""
    try:
        with open(log) as lines:
            entries = lines.read().splitlines()
    except OSError as error:
        return ["FAIL no log of the display: %s" % error]
    if len(entries) != 1:
        return ["FAIL the display obeyed %d set-clock packets, not one: %r"
                % (len(entries), entries)]
    match = LOG_LINE.fullmatch(entries[0])
    if not match:
        return ["FAIL log line %r is not understood" % entries[0]]
    packet, pc_clock = match.groups()
    expected = "*1:00=%s#" % pc_clock
    verdict = "ok  " if packet == expected else "FAIL"
    return ["%s display obeyed %s at PC clock %s" % (verdict, packet, pc_clock)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--simdisplay", required=True)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--app", required=True)
    args = parser.parse_args()

    if shutil.which("xvfb-run") is None:
        print("xvfb-run is missing: cannot show a window here", file=sys.stderr)
        return SKIP
    if not os.access(args.simdisplay, os.X_OK):
        print("%s is missing: build the linux preset first, or point VARNEL_SIMDISPLAY at "
              "varnel-simdisplay" % args.simdisplay, file=sys.stderr)
        return SKIP

    with tempfile.TemporaryDirectory(prefix="varnel-e2e-win32.") as sync_dir:
        def sync(name):
            return os.path.join(sync_dir, name)

        link = sync("com5")
        display = Display(args.simdisplay, link, sync("set-clock.log"))
        command = ["xvfb-run", "-a", "-s", "-screen 0 1024x768x24",
                   args.wine_run, "--com", "5=" + link,
                   args.driver, windows_path(args.app), windows_path(sync_dir)]
        driver = subprocess.Popen(command, start_new_session=True)
        deadline = time.monotonic() + PATIENCE_S
        stage = "unplug"
        try:
            while driver.poll() is None and time.monotonic() < deadline:
                time.sleep(0.1)
                if stage == "unplug" and os.path.exists(sync("unplug")):
                    display.stop()
                    open(sync("unplugged"), "w").close()
                    stage = "plug-in"
                elif stage == "plug-in" and os.path.exists(sync("plug-in")):
                    display = Display(args.simdisplay, link, sync("after-plug-in.log"))
                    open(sync("plugged-in"), "w").close()
                    stage = "done"
        finally:
            if driver.poll() is None:
                print("FAIL the driver did not finish; stopping it", file=sys.stderr)
                os.killpg(driver.pid, signal.SIGKILL)
            status = driver.wait()
            display.stop()

        findings = check_log(sync("set-clock.log"))
        for line in findings:
            print(line)
        failed = status != 0 or any(line.startswith("FAIL") for line in findings)
        return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
