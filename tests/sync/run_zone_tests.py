#!/usr/bin/env python3
"""`varnel-clock sync` keeping displays in three zones, on a PC in a fourth: each simulated
display is set to its own zone's time (the simulator's log of what it was set to, against the
zone as Python's zoneinfo reads the same tzdata), judged in its zone, and shown with its zone in
status and the metrics. Also `set --zone`, and zones refused at start.

  run_zone_tests.py --program varnel-clock --simdisplay varnel-simdisplay
  run_zone_tests.py --program varnel-clock.exe --simdisplay varnel-simdisplay --wine-run wine-run

The Windows build runs under Wine with COM names linked to the simulated displays' terminals,
one of them named by its Windows zone name; its zones come from Wine's own zone data.
"""
import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from datetime import datetime, timedelta, timezone
from zoneinfo import ZoneInfo

ARGS = None
PATIENCE_S = 30
# The PC's own zone for the programs under test (given to the child at its start: nothing sets
# TZ in a running program). No display below is in it.
PC_ZONE = "America/New_York"
EXIT_USAGE = 64
ZONES = {"tokyo": "Asia/Tokyo", "berlin": "Europe/Berlin", "kathmandu": "Asia/Kathmandu"}


def wait_for(condition, what, limit=PATIENCE_S):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError("never happened: " + what)


def environment():
    return dict(os.environ, TZ=PC_ZONE)


def run(*args):
    return subprocess.run([ARGS.program] + list(args), capture_output=True, text=True,
                          timeout=PATIENCE_S, env=environment())


class Display:
    def __init__(self, log):
        self.log = log
        self.process = subprocess.Popen([ARGS.simdisplay, "--log", log], stdout=subprocess.PIPE,
                                        start_new_session=True, env=environment())
        self.path = self.process.stdout.readline().decode().strip()

    def sets(self):
        """(ns of the "*", "DDMMYY,hhmmss") of each packet obeyed."""
        if not os.path.exists(self.log):
            return []
        with open(self.log) as log:
            return [(int(f[0]), f[2][6:19]) for f in (line.split() for line in log) if len(f) >= 3]

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=10)
        self.process.stdout.close()


def read(path):
    with open(path) as text:
        return text.read()


def zone_fields(ns, zone):
    at = datetime.fromtimestamp(ns // 10**9, timezone.utc).astimezone(ZoneInfo(zone))
    return at.strftime("%d%m%y,%H%M%S")


class ZoneTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if ARGS.wine_run:
            raise unittest.SkipTest("the status channel of the Windows build is a named pipe")
        cls.folder = tempfile.mkdtemp(prefix="varnel-zone-test.")
        cls.socket = os.path.join(cls.folder, "sync.sock")
        cls.metrics = os.path.join(cls.folder, "varnel-clock.prom")
        cls.displays = {name: Display(os.path.join(cls.folder, name + ".log")) for name in ZONES}
        cls.config = os.path.join(cls.folder, "sync.toml")
        with open(cls.config, "w") as config:
            # Whether this machine's clock is synchronised is not what is tested here.
            config.write('allow_unsynced = true\n')
            config.write('status_socket = "%s"\nmetrics_file = "%s"\n' % (cls.socket, cls.metrics))
            for name, zone in ZONES.items():
                config.write('[display.%s]\nport = "%s"\nzone = "%s"\n'
                             % (name, cls.displays[name].path, zone))
        cls.log = open(os.path.join(cls.folder, "sync.log"), "w")
        cls.sync = subprocess.Popen([ARGS.program, "sync", "--config", cls.config],
                                    stdout=cls.log, stderr=subprocess.STDOUT,
                                    start_new_session=True, env=environment())

    @classmethod
    def tearDownClass(cls):
        if cls.sync.poll() is None:
            cls.sync.send_signal(signal.SIGTERM)
        cls.sync.wait(timeout=PATIENCE_S)
        cls.log.close()
        for display in cls.displays.values():
            display.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def status(self, *args):
        return run("--status-socket", self.socket, *args)

    def records(self):
        out = self.status("--json", "status")
        return json.loads(out.stdout)["displays"] if out.returncode in (0, 1, 2) else []

    def test_each_display_is_set_to_its_own_zones_time_and_judged_in_it(self):
        for name, zone in ZONES.items():
            first = wait_for(lambda: self.displays[name].sets(), name + " is set")[0]
            star_ns, fields = first
            # The packet is made right after the change of second, before its "*" goes.
            self.assertIn(fields, (zone_fields(star_ns, zone),
                                   zone_fields(star_ns - 10**9, zone)), name)
            self.assertNotEqual(fields[7:9], zone_fields(star_ns, PC_ZONE)[7:9], name)
        # Reporting its zone's time, each display is right by its zone's clock.
        wait_for(lambda: [r["state"] for r in self.records()] == ["reporting"] * 3,
                 "every display reports within its offset")
        records = self.records()
        self.assertEqual({r["name"]: r["zone"] for r in records}, ZONES)
        for record in records:
            self.assertLess(abs(record["last_report"]["offset_s"]), 0.25, record)
            self.assertFalse(record["utc"])
        table = self.status("status")
        self.assertEqual(table.returncode, 0, table.stdout + table.stderr)
        self.assertIn("ZONE", table.stdout.splitlines()[0])
        for name, zone in ZONES.items():
            row = next(line.split() for line in table.stdout.splitlines() if line.startswith(name))
            self.assertEqual(row[2:4], ["reporting", zone], table.stdout)
        print("\n" + table.stdout, file=sys.stderr)

    def test_the_metrics_name_each_displays_zone(self):
        def info():
            if not os.path.exists(self.metrics):
                return None
            with open(self.metrics) as text:
                lines = [l for l in text.read().splitlines()
                         if l.startswith("varnel_clock_display_info{")]
            return lines if len(lines) == 3 else None
        lines = wait_for(info, "the metrics file")
        for name, zone in ZONES.items():
            self.assertIn('varnel_clock_display_info{display="%s",zone="%s"} 1' % (name, zone),
                          lines)

    def test_set_sends_the_time_of_the_zone_asked(self):
        display = Display(os.path.join(self.folder, "set.log"))
        try:
            for zone in ("Australia/Lord_Howe", "UTC"):
                before = len(display.sets())
                out = run("set", "--json", "--zone", zone, display.path)
                self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
                self.assertEqual(json.loads(out.stdout)["zone"], zone)
                star_ns, fields = wait_for(lambda: display.sets()[before:], "set")[0]
                self.assertIn(fields, (zone_fields(star_ns, zone),
                                       zone_fields(star_ns - 10**9, zone)), zone)
        finally:
            display.stop()

    def test_a_zone_that_cannot_be_used_is_refused_at_start(self):
        bad = os.path.join(self.folder, "bad.toml")
        with open(bad, "w") as config:
            config.write('[display.a]\nport = "/dev/null"\n\n[display.b]\nport = "/dev/zero"\n'
                         'zone = "Europe/Atlantis"\n')
        out = run("sync", "--config", bad)
        self.assertEqual(out.returncode, EXIT_USAGE, out.stdout + out.stderr)
        self.assertIn(bad + ':6: unknown time zone "Europe/Atlantis"', out.stderr)
        # check, a monitoring plugin, says UNKNOWN (3) of a command line it cannot use.
        for command, code in ((["set", "--zone", "Europe/Atlantis", "/dev/null"], EXIT_USAGE),
                              (["check", "--zone", "Mars", "/dev/null"], 3),
                              (["set", "--utc", "--zone", "Asia/Tokyo", "/dev/null"], EXIT_USAGE)):
            out = run(*command)
            self.assertEqual(out.returncode, code, " ".join(command) + out.stdout + out.stderr)
            self.assertNotIn("set to", out.stdout)


class WineZoneTest(unittest.TestCase):
    """The Windows build's sync: IANA names through CLDR's table, a Windows name as it stands."""

    def test_each_display_is_set_to_its_own_zones_time(self):
        if not ARGS.wine_run:
            self.skipTest("no Windows build")
        folder = tempfile.mkdtemp(prefix="varnel-zone-wine-test.")
        # display: (COM number, zone in the config, the same zone for zoneinfo)
        shown = {"tokyo": (5, "Asia/Tokyo", "Asia/Tokyo"),
                 "berlin": (6, "W. Europe Standard Time", "Europe/Berlin"),
                 "lordhowe": (7, "Australia/Lord_Howe", "Australia/Lord_Howe")}
        displays = {name: Display(os.path.join(folder, name + ".log")) for name in shown}
        config = os.path.join(folder, "sync.toml")
        with open(config, "w") as text:
            text.write("allow_unsynced = true\n")
            for name, (com, zone, _) in shown.items():
                text.write('[display.%s]\nport = "COM%d"\nzone = "%s"\n' % (name, com, zone))
        links = []
        for name, (com, _, _) in shown.items():
            links += ["--com", "%d=%s" % (com, displays[name].path)]
        log_path = os.path.join(folder, "sync.log")
        log = open(log_path, "w")
        sync = subprocess.Popen([ARGS.wine_run] + links + [ARGS.program, "sync", "--config",
                                                           "Z:" + config],
                                stdout=log, stderr=subprocess.STDOUT, start_new_session=True,
                                env=environment())
        try:
            for name, (_, zone, iana) in shown.items():
                star_ns, fields = wait_for(lambda: displays[name].sets(), name + " is set",
                                           limit=90)[0]
                self.assertIn(fields, (zone_fields(star_ns, iana),
                                       zone_fields(star_ns - 10**9, iana)), name)
                wait_for(lambda: "%s: verdict: right" % name in read(log_path),
                         name + " judged right in its zone", limit=90)
        finally:
            os.killpg(sync.pid, signal.SIGTERM)
            sync.wait(timeout=PATIENCE_S)
            log.close()
            for display in displays.values():
                display.stop()
            shutil.rmtree(folder, ignore_errors=True)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--simdisplay", required=True)
    parser.add_argument("--wine-run")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
