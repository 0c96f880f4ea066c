#!/usr/bin/env python3
"""varnel-clock end to end: the real program against varnel-simdisplay on pseudo-terminals.

  run_cli_tests.py --program varnel-clock --simdisplay varnel-simdisplay \
                   --private-dev scripts/private-dev [--wine-run scripts/wine-run]

With --wine-run the program is the Windows build, run under Wine with COM5 linked to the
display's terminal. Exits 0 when every test passed, 77 when the tests cannot run here.
"""
import argparse
import json
import os
import re
import resource
import select
import signal
import statistics
import subprocess
import sys
import tempfile
import termios
import time
import unittest

SKIP = 77
ARGS = None
# Known before the tests are defined, so that they can be skipped by build.
WINE = "--wine-run" in sys.argv
# Only there to turn a hang into a failure.
PATIENCE_S = 120

# Makes the terminal the controlling terminal of a session of its own, so that Wine's server
# (a session leader that opens the device) cannot take it and get its hang-up.
KEEPER = ("import fcntl, os, signal, sys, termios; "
          "fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY); "
          "fcntl.ioctl(fd, termios.TIOCSCTTY, 0); os.close(fd); print('ready', flush=True); "
          "signal.pause()")


class Display:
    """One varnel-simdisplay on a terminal of its own."""

    def __init__(self, *options, env=None):
        self.log = tempfile.NamedTemporaryFile(prefix="varnel-cli-display.", delete=False).name
        self.process = subprocess.Popen(
            [ARGS.simdisplay, "--log", self.log] + list(options),
            stdout=subprocess.PIPE, start_new_session=True, env=env)
        self.path = self.process.stdout.readline().decode().strip()
        if not self.path:
            raise RuntimeError("varnel-simdisplay printed no device path")
        self.keeper = None
        if ARGS.wine_run:
            self.keeper = subprocess.Popen([sys.executable, "-c", KEEPER, self.path],
                                           start_new_session=True, stdout=subprocess.PIPE)
            if self.keeper.stdout.readline() != b"ready\n":
                raise RuntimeError("no session for " + self.path)

    def port(self):
        """The PORT argument that reaches this display."""
        return "COM5" if ARGS.wine_run else self.path

    def obeyed(self):
        with open(self.log) as lines:
            return lines.read().splitlines()

    def vanish(self):
        """Takes the device away, as an unplugged adapter does: the terminal closes and the
        links go."""
        self.process.send_signal(signal.SIGTERM)
        self.process.wait()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        self.process.wait()
        self.process.stdout.close()
        if self.keeper:
            try:
                self.keeper.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.keeper.kill()
                self.keeper.wait()
            self.keeper.stdout.close()
        os.unlink(self.log)


def command(args, display=None):
    if not ARGS.wine_run:
        return [ARGS.program] + args
    links = ["--com", "5=" + display.path] if display else []
    return [ARGS.wine_run] + links + [ARGS.program] + args


class Run:
    """One finished run of the program: exit code, output, CPU time, wall time."""

    def __init__(self, args, display=None, env=None, interrupt_after=None, sig=signal.SIGINT,
                 after_first_line=None, pending=None):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.monotonic()
        # `pending`: a signal sent at once while the program blocks it (as it comes in), so that
        # it is there before the program's first instruction, whatever the machine's speed.
        block = (lambda: signal.pthread_sigmask(signal.SIG_BLOCK, {pending})) if pending else None
        process = subprocess.Popen(command(args, display), stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, env=env, start_new_session=True,
                                   preexec_fn=block)
        if pending:
            process.send_signal(pending)
        first = b""
        try:
            if interrupt_after is not None:
                time.sleep(interrupt_after)
                process.send_signal(sig)
            if after_first_line is not None:
                # Whenever the program gets there: Wine may take many seconds to start on a
                # busy machine.
                if not select.select([process.stdout], [], [], PATIENCE_S)[0]:
                    raise subprocess.TimeoutExpired(args, PATIENCE_S)
                first = process.stdout.readline()
                after_first_line()
            out, err = process.communicate(timeout=PATIENCE_S)
            out = first + out
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            out, err = process.communicate()
            raise AssertionError("hung: %s\n%s" % (args, err.decode(errors="replace")))
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        self.seconds = time.monotonic() - start
        self.cpu_seconds = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        self.code = process.returncode
        self.out = out.decode(errors="replace")
        self.err = err.decode(errors="replace")

    def json_lines(self):
        return [json.loads(line) for line in self.out.splitlines() if line.startswith("{")]

    def __repr__(self):
        return "exit %d\nstdout:\n%s\nstderr:\n%s" % (self.code, self.out, self.err)


class DisplayTest(unittest.TestCase):
    def display(self, *options, env=None):
        display = Display(*options, env=env)
        self.addCleanup(display.stop)
        return display

    def assertSettingsRestored(self, display, run_it):
        """Runs `run_it` and checks that the terminal's settings are back as they were after."""
        def settings():
            fd = os.open(display.path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
            try:
                return termios.tcgetattr(fd)
            finally:
                os.close(fd)
        before = settings()
        result = run_it()
        self.assertEqual(settings(), before, "the line was not released with its settings")
        return result


@unittest.skipIf(WINE, "signals reach Wine's loader, not us")
class StopTest(DisplayTest):
    def test_a_stop_before_sending_sends_nothing(self):
        display = self.display("--silent")
        for options in ([], ["--no-verify"]):
            for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
                run = Run(["set"] + options + [display.port()], display, pending=sig)
                self.assertEqual(run.code, 130, run)
                self.assertIn("nothing sent", run.err)
                self.assertEqual(run.out, "")
        time.sleep(0.5)  # a packet would be in the display's log by now
        self.assertEqual(display.obeyed(), [])

    def test_a_stop_after_sending_says_the_time_was_sent(self):
        display = self.display("--silent")  # set listens its 3 s for a report
        process = subprocess.Popen(command(["--json", "set", display.port()]),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   start_new_session=True)
        deadline = time.monotonic() + PATIENCE_S
        while not display.obeyed() and time.monotonic() < deadline:
            time.sleep(0.05)
        process.send_signal(signal.SIGINT)
        out, err = process.communicate(timeout=PATIENCE_S)
        self.assertEqual(process.returncode, 130, err)
        result = json.loads(out)
        self.assertEqual(result["verdict"], "sent", result)
        self.assertEqual(len(display.obeyed()), 1)

    def test_hang_up_releases_the_line_with_its_settings(self):
        display = self.display()
        for args, code, text in ((["watch"], 0, ": stopped"),
                                 (["check", "--listen", "60", "--reports", "1000"], 3,
                                  "UNKNOWN - %s: interrupted" % display.port())):
            for sig in (signal.SIGHUP, signal.SIGTERM):
                run = self.assertSettingsRestored(display, lambda: Run(
                    args + [display.port()], display, interrupt_after=2.5, sig=sig))
                self.assertEqual(run.code, code, run)
                self.assertIn(text, run.out)

    def test_output_into_a_pipe_read_by_head(self):
        display = self.display()
        def run_into_head(args):
            process = subprocess.Popen([ARGS.program] + args + [display.port()],
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       start_new_session=True)
            lines = [process.stdout.readline() for _ in range(2)]
            process.stdout.close()  # as `head -n 2` does
            try:
                _, err = process.communicate(timeout=PATIENCE_S)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                raise AssertionError("went on writing to a closed pipe: %s" % args)
            return process.returncode, lines, err
        for args, first in ((["sync", "--allow-unsynced"], b"sync: keeping 1 display right"),
                            (["watch"], b"  display ")):
            code, lines, err = self.assertSettingsRestored(display, lambda: run_into_head(args))
            self.assertEqual(code, 0, err)
            self.assertIn(first, lines[0])


class SetTest(DisplayTest):
    def test_puts_a_display_an_hour_behind_right(self):
        display = self.display("--offset", "-3600")
        run = Run(["--json", "set", display.port()], display)
        self.assertEqual(run.code, 0, run)
        result = run.json_lines()[0]
        self.assertEqual(result["verdict"], "ok", run)
        self.assertLess(abs(result["report"]["offset_ms"]), 500, run)
        # One set-clock packet, carrying the PC clock's second at its "*".
        obeyed = display.obeyed()
        self.assertEqual(len(obeyed), 1, obeyed)
        _, _, packet, pc_clock = obeyed[0].split()
        self.assertEqual(packet, "*1:00=%s#" % pc_clock)

    def test_human_verdict_names_display_pc_time_and_offset(self):
        display = self.display("--offset", "-3600")
        run = Run(["set", display.port()], display)
        self.assertEqual(run.code, 0, run)
        for word in ("display ", 'PC at "*"', "offset ", "PC clock ", "verdict     OK"):
            self.assertIn(word, run.out)

    @unittest.skipIf(WINE, "zones under Wine follow the prefix")
    def test_utc_for_displays_kept_in_utc(self):
        # The PC runs two hours east of UTC; the display keeps UTC.
        east = dict(os.environ, TZ="XXX-2")
        display = self.display("--offset", "-3600", env=dict(os.environ, TZ="UTC"))
        run = Run(["--json", "set", "--utc", display.port()], display, env=east)
        self.assertEqual(run.code, 0, run)
        self.assertEqual(run.json_lines()[0]["zone"], "UTC")
        _, _, packet, pc_clock_utc = display.obeyed()[0].split()
        self.assertEqual(packet, "*1:00=%s#" % pc_clock_utc)
        # Against local time the display is now two hours behind.
        check = Run(["--json", "check", "--reports", "1", display.port()], display, env=east)
        self.assertEqual(check.code, 2, check)
        self.assertAlmostEqual(check.json_lines()[0]["offset_ms"], -7_200_000, delta=100)

    def test_no_report_after_setting(self):
        display = self.display("--silent")
        run = Run(["set", display.port()], display)
        self.assertEqual(run.code, 5, run)
        self.assertIn("no report", run.out)
        self.assertEqual(len(display.obeyed()), 1)  # sent all the same
        quick = Run(["set", "--no-verify", display.port()], display)
        self.assertEqual(quick.code, 0, quick)
        self.assertNotIn("verdict     OK", quick.out)
        self.assertLess(quick.seconds, 10 + (20 if ARGS.wine_run else 0))  # no hang

    def test_a_packet_written_just_before_exit_goes_out_whole(self):
        display = self.display("--silent")
        for _ in range(3):
            run = Run(["set", "--no-verify", display.port()], display)
            self.assertEqual(run.code, 0, run)
        # The display logs a packet once it has read all of it, which may be after `set` exits.
        deadline = time.monotonic() + 10
        while len(display.obeyed()) < 3 and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(len(display.obeyed()), 3)

    def test_require_synced_sends_nothing_on_an_unsynchronised_pc(self):
        display = self.display()
        run = Run(["--json", "set", "--require-synced", display.port()], display)
        if run.code == 0:
            self.skipTest("the PC clock here is synchronised")
        self.assertEqual(run.code, 8, run)
        self.assertIn("nothing sent", run.err)
        self.assertEqual(display.obeyed(), [])


class CheckTest(DisplayTest):
    def test_known_fractional_offset_and_thresholds(self):
        display = self.display("--offset", "-0.250")
        run = Run(["--json", "check", "--reports", "10", "--listen", "15", display.port()],
                  display)
        self.assertEqual(run.code, 0, run)
        result = run.json_lines()[0]
        self.assertEqual(result["status"], "OK")
        # How close it comes is bench/watch_precision's to show (within 1 ms on an idle machine);
        # here a busy machine may hold every report up by a few ms.
        self.assertAlmostEqual(result["offset_ms"], -250.0, delta=25.0, msg=repr(run))
        self.assertEqual(len(result["reports"]), 10)
        # A report held up on a busy machine only makes the offset more negative, so the verdicts
        # hold; the perfdata value is read as a number rather than matched as text.
        for thresholds, code, status, limits in ((["--warn", "0.2"], 1, "WARNING", ";0.2;"),
                                                 (["-w", "0.1", "-c", "0.2"], 2, "CRITICAL",
                                                  ";0.1;0.2")):
            run = Run(["check", "--reports", "3"] + thresholds + [display.port()], display)
            self.assertEqual(run.code, code, run)
            self.assertTrue(run.out.startswith("VARNEL-CLOCK %s - " % status), run)
            perfdata = re.search(r"\| offset=(-?[0-9.]+)s(\S*)", run.out)
            self.assertIsNotNone(perfdata, run)
            self.assertLessEqual(float(perfdata.group(1)), -0.2, run)
            self.assertGreater(float(perfdata.group(1)), -0.6, run)
            self.assertTrue(perfdata.group(2).startswith(limits), run)

    def test_silent_display_is_unknown(self):
        display = self.display("--silent")
        run = Run(["check", "--listen", "2", display.port()], display)
        self.assertEqual(run.code, 3, run)
        self.assertIn("UNKNOWN", run.out)
        self.assertIn("no report from the display in 2 s", run.out)
        if not ARGS.wine_run:  # under Wine (and qemu) the CPU figure is the emulator's
            self.assertLess(run.cpu_seconds, 1.0)


class WatchTest(DisplayTest):
    def test_offset_and_drift(self):
        display = self.display("--offset", "-0.250", "--drift", "5000")
        run = Run(["--json", "watch", "--count", "25", display.port()], display)
        self.assertEqual(run.code, 0, run)
        *rows, summary = run.json_lines()
        self.assertEqual(len(rows), 25)
        self.assertEqual(summary["reports"], 25)
        # 5 ms more every second, whatever the first offset was when the watch started. The median
        # step, since a busy machine (Wine above all) can hold a single report up by 100 ms.
        steps = [b["offset_ms"] - a["offset_ms"] for a, b in zip(rows, rows[1:])]
        self.assertAlmostEqual(statistics.median(steps), 5.0, delta=20.0, msg=repr(run))
        self.assertIsNone(rows[0]["drift_ppm"])
        # Within 2 ppm over minutes is bench/watch_precision's; 25 s on a busy machine is coarser.
        self.assertAlmostEqual(rows[-1]["drift_ppm"], 5000, delta=1000, msg=repr(run))
        self.assertAlmostEqual(summary["drift_ppm"], 5000, delta=1000)

    def test_no_drift_from_a_run_too_short_to_tell(self):
        display = self.display("--drift", "5000")
        run = Run(["--json", "watch", "--count", "3", display.port()], display)
        self.assertEqual(run.code, 0, run)
        for line in run.json_lines():
            self.assertIsNone(line["drift_ppm"], run)

    def test_counts_noise_and_refused_packets_in_split_pieces(self):
        display = self.display("--noise", "30", "--split", "--seed", "11")
        with tempfile.TemporaryDirectory() as folder:
            csv = os.path.join(folder, "watch.csv")
            run = Run(["--json", "watch", "--count", "6", "--csv", csv, display.port()],
                      display)
            self.assertEqual(run.code, 0, run)
            summary = run.json_lines()[-1]
            self.assertEqual(summary["reports"], 6)
            self.assertGreater(summary["noise_bytes"], 0)
            self.assertGreater(summary["refused"], 0)
            with open(csv) as rows:
                lines = rows.read().splitlines()
            self.assertEqual(lines[0], "pc_time_at_star,display_time,offset_ms,drift_ppm")
            self.assertEqual(len(lines), 7)

    def test_vanishing_display_ends_with_its_own_code(self):
        display = self.display()
        run = Run(["watch", display.port()], display, after_first_line=display.vanish)
        self.assertEqual(run.code, 7, run)
        self.assertIn("the line has gone", run.err)
        self.assertRegex(run.out, r"reports [1-9]")
        self.assertLess(run.seconds, 30 + (30 if ARGS.wine_run else 0))  # no hang
        if not ARGS.wine_run:  # no spin; under Wine (and qemu) the CPU figure is the emulator's
            self.assertLess(run.cpu_seconds, 2.0, run)

    def test_silence_ends_the_watch(self):
        display = self.display("--silent")
        run = Run(["watch", "--silence", "2", display.port()], display)
        self.assertEqual(run.code, 5, run)
        self.assertIn("no report from the display for 2 s", run.err)

    @unittest.skipIf(WINE, "signals reach Wine's loader, not us")
    def test_ctrl_c_and_sigterm_end_with_a_summary(self):
        display = self.display()
        for sig in (signal.SIGINT, signal.SIGTERM):
            run = Run(["watch", display.port()], display, interrupt_after=2.5, sig=sig)
            self.assertEqual(run.code, 0, run)
            self.assertIn(": stopped", run.out)
            self.assertIn("reports ", run.out)


class BadInputTest(unittest.TestCase):
    def test_usage_errors(self):
        for args, code, text in (
                (["frobnicate"], 64, "frobnicate"),
                ([], 64, "a command is needed"),
                (["set"], 64, "PORT"),
                (["set", "LPT1"], 64, "LPT1: not a port"),
                (["set", "COM0"], 64, "COM0: not a port"),
                (["check", "--warn", "x", "COM5"], 3, "--warn"),
                (["check", "LPT1"], 3, "not a port")):
            run = Run(args)
            self.assertEqual(run.code, code, run)
            self.assertIn(text, run.err + run.out)

    def test_every_failure_under_json_is_one_json_object(self):
        missing = os.path.join(tempfile.gettempdir(), "varnel-no-such-config.toml")
        for args, code in ((["check", "nowhere"], 3),
                           (["sync-now"], 64),
                           (["sync"], 64),
                           (["sync", "--config", missing], 64),
                           (["sync", "--interval", "0", "COM5"], 64),
                           ([], 64)):
            run = Run(["--json"] + args)
            self.assertEqual(run.code, code, run)
            lines = run.out.splitlines()
            self.assertEqual(len(lines), 1, run)
            failure = json.loads(lines[0])
            self.assertEqual(failure["exit_code"], code, run)
            self.assertTrue(failure.get("message") or failure.get("error"), run)

    @unittest.skipIf(WINE, "a command line of bytes is a Linux one")
    def test_sync_refuses_a_port_that_is_not_utf8(self):
        # What names a display must be UTF-8, as the config file is: the status replies (JSON)
        # and the metrics file (Prometheus text) show it.
        run = Run(["sync", "--allow-unsynced", "/dev/tty\udcff"])
        self.assertEqual(run.code, 64, run)
        self.assertIn("not UTF-8", run.err)

    def test_numbers_must_be_finite_and_in_range(self):
        port = "/dev/no-such-tty"
        for args, code, text in (
                (["check", "-w", "nan", "-c", "nan", port], 3,
                 "--warn: must be a number of seconds from 0 to 86400"),
                (["check", "-c", "inf", port], 3, "--crit: must be"),
                (["check", "--listen", "nan", port], 3, "--listen: must be"),
                (["check", "--warn", "1e309", port], 3, "--warn: must be"),
                (["check", "--reports", "2.5", port], 3,
                 "--reports: must be a whole number from 1 to 1000"),
                (["watch", "--silence", "nan", port], 64, "--silence: must be"),
                (["watch", "--silence", "1e300", port], 64, "--silence: must be"),
                (["watch", "--silence", "-1", port], 64, "--silence: must be"),
                (["sync", "--interval", "1e300", "LPT1"], 64,
                 "--interval: must be a number of seconds from 10 to 604800"),
                (["sync", "--interval", "nan", "LPT1"], 64, "--interval: must be"),
                (["sync", "--max-offset", "nan", "LPT1"], 64,
                 "--max-offset: must be a number of seconds from 0.001 to 3600")):
            run = Run(args)
            self.assertEqual(run.code, code, run)
            self.assertIn(text, run.err + run.out)
            self.assertNotRegex(run.err, r"\d{20}", run)  # no bound of 309 digits

    @unittest.skipIf(WINE, "Linux paths")
    def test_sync_refuses_what_cannot_be_meant_before_starting(self):
        port = "/dev/no-such-tty"
        with tempfile.TemporaryDirectory() as folder:
            for args, text in (
                    (["--csv", os.path.join(folder, "no", "such.csv"), port], "--csv "),
                    (["--csv", folder, port], "--csv "),
                    ([port, "/" + port], 'is named by two displays: "%s" and "/%s"' % (
                        port, port)),
                    ([port, port], "is named by two displays"),
                    (["tcp://127.0.0.1:9", "tcp://127.0.0.1:009"], "is named by two displays"),
                    (["--config", folder], folder + ": not a regular file"),
                    (["--config", "/dev/zero"], "/dev/zero: not a regular file"),
                    # What the faces need is the caller's to fix as well, as for --csv.
                    (["--metrics-file", os.path.join(folder, "no", "m.prom"), port],
                     "No such file or directory"),
                    (["--status-socket", os.path.join(folder, "file"), port],
                     "exists and is not a socket")):
                if "--status-socket" in args:
                    open(os.path.join(folder, "file"), "w").close()
                run = Run(["sync"] + args)
                self.assertEqual(run.code, 64, run)
                self.assertIn(text, run.err)
            # A link (as in /dev/serial/by-id/) and the node it points to are one port.
            master, slave = os.openpty()
            try:
                node = os.ttyname(slave)
                link = os.path.join(folder, "by-id-link")
                os.symlink(node, link)
                run = Run(["sync", link, node])
                self.assertEqual(run.code, 64, run)
                self.assertIn('is named by two displays: "%s" and "%s"' % (link, node), run.err)
            finally:
                os.close(master)
                os.close(slave)

    def test_help_gives_the_exit_codes_that_the_manual_explains(self):
        # varnel-clock(1) shows --help's table and explains, in its EXIT STATUS, which command
        # ends with which code: a code added to the table must be explained there too.
        h2m = os.path.join(os.path.dirname(os.path.dirname(ARGS.private_dev)), "packaging",
                           "linux", "varnel-clock.h2m")
        with open(h2m) as text:
            section = text.read().split("[EXIT STATUS]")[1].split("\n[")[0]
        explained = set(re.findall(r"^\.B (\d+)$", section, re.M))
        run = Run(["--help"])
        shown = {}
        for line in run.out.splitlines():
            parts = line.split(None, 1)
            if len(parts) == 2 and parts[0].isdigit() and line.startswith("  "):
                shown[parts[0]] = parts[1]
        self.assertEqual(set(shown), explained)
        self.assertIn("stopped by a signal", shown["3"])
        self.assertIn("tcp://HOST:PORT", run.out)
        self.assertIn("rfc2217://HOST:PORT", run.out)

    def test_ports_that_cannot_be_opened(self):
        missing = "COM9" if ARGS.wine_run else "/dev/no-such-tty"
        for args, code, text in (
                (["set", missing], 6, "Unable to open com port (win error code: 2)"),
                (["watch", missing], 6, "Unable to open com port (win error code: 2)"),
                (["check", missing], 3, "Unable to open com port (win error code: 2)")):
            run = Run(args)
            self.assertEqual(run.code, code, run)
            self.assertIn(text, run.err)
        if not ARGS.wine_run:
            run = Run(["set", "/dev/null"])
            self.assertEqual(run.code, 6, run)
            self.assertIn("/dev/null: SetCommState function failed (win error code: 1)", run.err)
            self.assertIn("not a serial port", run.err)
            with tempfile.TemporaryDirectory() as folder:
                run = Run(["--json", "set", folder])
            self.assertEqual(run.code, 6, run)
            self.assertIn("is a directory, not a serial port", run.err)
            self.assertNotIn("dialout", run.err)
            self.assertEqual(run.json_lines()[0]["verdict"], "failed", run)
            self.assertEqual(run.json_lines()[0]["exit_code"], 6, run)

    @unittest.skipIf(WINE, "one Wine prefix per run")
    def test_held_port_names_its_holder(self):
        display = Display()
        self.addCleanup(display.stop)
        holder = subprocess.Popen([ARGS.program, "watch", display.path],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(holder.wait)
        self.addCleanup(holder.terminate)
        time.sleep(1.0)
        run = Run(["set", display.path])
        self.assertEqual(run.code, 6, run)
        self.assertIn("Unable to open com port (win error code: 32)", run.err)
        self.assertIn("held by", run.err)
        self.assertEqual(display.obeyed(), [])


@unittest.skipIf(WINE, "systemd's journal is a Linux thing")
class JournalTest(unittest.TestCase):
    def run_sync_into(self, out_path, journal):
        """sync of a display that is not there, its standard output into out_path for 2 s."""
        env = dict(os.environ)
        env.pop("JOURNAL_STREAM", None)
        with tempfile.TemporaryDirectory() as folder, open(out_path, "w") as out:
            if journal:
                info = os.fstat(out.fileno())
                env["JOURNAL_STREAM"] = "%d:%d" % (info.st_dev, info.st_ino)
            process = subprocess.Popen(
                [ARGS.program, "sync", "--status-socket", os.path.join(folder, "s.sock"),
                 "/dev/no-such-tty"], stdout=out, stderr=subprocess.PIPE, env=env)
            time.sleep(2)
            process.send_signal(signal.SIGTERM)
            self.assertEqual(process.wait(timeout=PATIENCE_S), 0)
        with open(out_path) as written:
            return written.read().splitlines()

    def test_lines_carry_their_priority_only_into_the_journal(self):
        with tempfile.TemporaryDirectory() as folder:
            out = os.path.join(folder, "out")
            lines = self.run_sync_into(out, journal=True)
            cannot_open = [line for line in lines if "cannot open /dev/no-such-tty" in line]
            self.assertEqual(len(cannot_open), 1, lines)  # told once, not at every retry
            self.assertTrue(cannot_open[0].startswith("<3>"), lines)
            self.assertTrue(any(l.startswith("<6>") and "sync: keeping 1 display" in l
                                for l in lines), lines)
            # Redirected elsewhere (a pipe, a file): the lines as they always were.
            plain = self.run_sync_into(out, journal=False)
            self.assertFalse(any(line.startswith("<") for line in plain), plain)


@unittest.skipIf(WINE, "the Wine list runs in ListUnderWineTest")
class ListTest(unittest.TestCase):
    def list_in_private_dev(self, links, *options):
        link_args = []
        for name, target in links:
            link_args += ["--link", "%s=%s" % (name, target)]
        process = subprocess.run(
            [ARGS.private_dev] + link_args + ["--", ARGS.program, "--json", "list"] +
            list(options), stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=PATIENCE_S)
        self.assertEqual(process.returncode, 0, process.stderr)
        return {port["device"]: port for port in json.loads(process.stdout)["ports"]}

    def test_pseudo_terminals_linked_as_com_names(self):
        free, held = Display(), Display()
        self.addCleanup(free.stop)
        self.addCleanup(held.stop)
        holder = subprocess.Popen([ARGS.program, "watch", held.path],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(holder.wait)
        self.addCleanup(holder.terminate)
        time.sleep(1.0)
        links = [("ttyUSB0", free.path), ("ttyACM1", held.path)]
        ports = self.list_in_private_dev(links)
        self.assertEqual(sorted(ports), ["/dev/ttyACM1", "/dev/ttyUSB0"])
        self.assertEqual(ports["/dev/ttyUSB0"]["name"], "COM5")
        self.assertEqual(ports["/dev/ttyUSB0"]["target"], free.path)
        self.assertEqual(ports["/dev/ttyACM1"]["name"], "COM14")
        self.assertEqual(ports["/dev/ttyUSB0"]["state"], "free")
        if ports["/dev/ttyACM1"]["holders"]:
            self.assertEqual(ports["/dev/ttyACM1"]["holders"][0]["command"], "varnel-clock")
        # Probing opens each port, as the window's list does: the held one cannot be opened.
        probed = self.list_in_private_dev(links, "--probe")
        self.assertEqual(probed["/dev/ttyUSB0"]["state"], "free (opened and closed)")
        self.assertNotIn("free", probed["/dev/ttyACM1"]["state"])


@unittest.skipUnless(WINE, "Windows build only")
class ListUnderWineTest(unittest.TestCase):
    def test_linked_com_port_is_listed(self):
        display = Display()
        self.addCleanup(display.stop)
        # Wine answers for its COM links only when they are opened, so only the probe, which
        # opens COM1..COM16 as the window's list does, finds this one.
        run = Run(["--json", "list", "--probe"], display)
        self.assertEqual(run.code, 0, run)
        ports = {port["name"]: port for port in run.json_lines()[0]["ports"]}
        self.assertEqual(list(ports), ["COM5"], run)
        self.assertEqual(ports["COM5"]["device"], "\\\\.\\COM5")
        self.assertEqual(ports["COM5"]["state"], "free (opened and closed)")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--simdisplay", required=True)
    parser.add_argument("--private-dev", required=True)
    parser.add_argument("--wine-run")
    ARGS, rest = parser.parse_known_args()
    if not os.access(ARGS.simdisplay, os.X_OK):
        print("%s is missing: build the linux preset first" % ARGS.simdisplay, file=sys.stderr)
        return SKIP
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
