#!/usr/bin/env python3
"""`varnel-clock sync` told to reload its config (SIGHUP, as `systemctl reload` sends it), end to
end on Linux against simulated displays on pseudo-terminals.

  run_sync_reload_tests.py --program varnel-clock --simdisplay varnel-simdisplay
"""
import argparse
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import run_cli_tests  # its simulated display, whose log holds each packet it obeyed

ARGS = None
# Only there to turn a hang into a failure.
PATIENCE_S = 60


def wait_for(condition, what):
    deadline = time.monotonic() + PATIENCE_S
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("never happened: " + what)


class ReloadTest(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = folder.name
        self.config = os.path.join(self.folder, "sync.toml")
        self.socket = os.path.join(self.folder, "sync.sock")
        self.log_path = os.path.join(self.folder, "sync.log")

    def display(self):
        display = run_cli_tests.Display()
        self.addCleanup(display.stop)
        return display

    def write_config(self, displays, extra=""):
        # Allowed offsets far beyond what a busy machine makes of the reports: any set beside the
        # first ones would be the reload's.
        text = 'allow_unsynced = true\nmax_offset = 60\nstatus_socket = "%s"\n%s' % (self.socket,
                                                                                    extra)
        for name, port, settings in displays:
            text += '[display.%s]\nport = "%s"\n%s' % (name, port, settings)
        with open(self.config + ".new", "w") as out:
            out.write(text)
        os.replace(self.config + ".new", self.config)  # as an editor saves it

    def start(self, *args):
        log = open(self.log_path, "w")
        self.addCleanup(log.close)
        self.sync = subprocess.Popen([ARGS.program, "sync"] + list(args), stdout=log,
                                     stderr=subprocess.STDOUT, start_new_session=True)
        self.addCleanup(self.stop)

    def stop(self):
        if self.sync.poll() is None:
            self.sync.send_signal(signal.SIGTERM)
        return self.sync.wait(timeout=PATIENCE_S)

    def log(self):
        with open(self.log_path) as log:
            return log.read()

    def logged(self, text, count=1):
        return wait_for(lambda: self.log().count(text) >= count, repr(text) + " in the log")

    def status_names(self):
        table = subprocess.run([ARGS.program, "--status-socket", self.socket, "status"],
                               capture_output=True, text=True, timeout=PATIENCE_S)
        return sorted(line.split()[0] for line in table.stdout.splitlines()[1:])

    def test_reload_adds_removes_and_changes_displays_one_by_one(self):
        hall, kitchen, yard, porch = (self.display() for _ in range(4))
        self.write_config([("hall", hall.path, ""), ("kitchen", kitchen.path, ""),
                           ("yard", yard.path, "")])
        self.start("--config", self.config)
        for name, display in (("hall", hall), ("kitchen", kitchen), ("yard", yard)):
            self.logged("%s: set (start)" % name)
            wait_for(lambda: len(display.obeyed()) == 1, name + " obeys its packet")

        self.write_config([("hall", hall.path, ""), ("kitchen", kitchen.path, "interval = 600\n"),
                           ("porch", porch.path, "")])
        self.sync.send_signal(signal.SIGHUP)
        self.logged("reloaded %s: 1 added, 1 removed, 1 changed, 1 unchanged" % self.config)
        # The removed display's line is free at once: check opens it and has its verdict.
        check = subprocess.run([ARGS.program, "check", yard.path, "--reports", "2"],
                               capture_output=True, text=True, timeout=PATIENCE_S)
        self.assertIn(check.returncode, (0, 1, 2), check.stdout + check.stderr)
        self.logged("porch: set (start)")
        wait_for(lambda: len(porch.obeyed()) == 1, "porch obeys its packet")
        self.assertEqual(self.status_names(), ["hall", "kitchen", "porch"])
        log = self.log()
        for name, display in (("hall", hall), ("kitchen", kitchen)):
            self.assertEqual(len(display.obeyed()), 1, name + " was set again")
            self.assertEqual(log.count("%s: set (" % name), 1, log)
            self.assertEqual(len(re.findall(r" %s: open " % name, log)), 1, log)
        self.assertEqual(len(yard.obeyed()), 1)

        # A config that cannot be used changes nothing, and the log says where it is wrong.
        self.write_config([("hall", hall.path, "speed = 9600\n")])
        self.sync.send_signal(signal.SIGHUP)
        self.logged("reload refused, the displays run on as they were: %s:6: unknown key "
                    '"speed" in display "hall"' % self.config)
        self.assertIsNone(self.sync.poll())
        self.assertEqual(self.status_names(), ["hall", "kitchen", "porch"])
        self.assertEqual(self.stop(), 0, self.log())
        self.assertEqual(self.log().count("reload refused"), 1)

    def test_a_sync_without_a_config_file_has_nothing_to_reload_and_runs_on(self):
        hall = self.display()
        self.start("--allow-unsynced", "--status-socket", self.socket, hall.path)
        self.logged("set (start)")
        self.sync.send_signal(signal.SIGHUP)
        self.logged("reload: started without a config file, nothing to reload")
        self.assertIsNone(self.sync.poll())
        self.assertEqual(self.status_names(), [hall.path])
        self.assertEqual(self.stop(), 0, self.log())


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--simdisplay", required=True)
    ARGS, rest = parser.parse_known_args()
    run_cli_tests.ARGS = argparse.Namespace(simdisplay=ARGS.simdisplay, wine_run=None)
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
