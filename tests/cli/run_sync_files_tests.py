#!/usr/bin/env python3
"""`varnel-clock sync` and what it writes, end to end on Linux: its log into a pipe that is
never read, its CSV rotated under it, names that cannot be told apart, and ports holding
terminal controls.

  run_sync_files_tests.py --program varnel-clock
"""
import argparse
import os
import select
import signal
import subprocess
import sys
import tempfile
import time
import tty
import unittest

ARGS = None
# Only there to turn a hang into a failure.
PATIENCE_S = 60


def wait_for(condition, what):
    deadline = time.monotonic() + PATIENCE_S
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("never: " + what)
        time.sleep(0.05)


class Pty:
    """A display's line that this test holds both ends of; the display never answers."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)
        self.received = b""

    def wait_for_set(self):
        deadline = time.monotonic() + PATIENCE_S
        while b"*1:" not in self.received:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.master], [], [], left)[0]:
                return False
            self.received += os.read(self.master, 4096)
        return True

    def close(self):
        os.close(self.master)
        os.close(self.slave)


class Sync:
    def __init__(self, args, stdout=subprocess.PIPE):
        self.process = subprocess.Popen([ARGS.program, "sync", "--allow-unsynced"] + args,
                                        stdout=stdout, stderr=subprocess.PIPE)

    def stop(self, sig=signal.SIGTERM):
        """Exit code, standard output, standard error."""
        self.process.send_signal(sig)
        try:
            out, err = self.process.communicate(timeout=PATIENCE_S)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.communicate()
            raise AssertionError("sync did not end on %s" % sig)
        return self.process.returncode, (out or b"").decode(errors="replace"), err.decode(
            errors="replace")


class FilesTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.socket = os.path.join(self.folder.name, "sync.sock")

    def tearDown(self):
        self.folder.cleanup()

    def test_a_log_reader_that_stops_reading_holds_up_no_set_and_no_stop(self):
        display = Pty()
        read_end, write_end = os.pipe()
        os.set_blocking(write_end, False)
        try:
            while True:
                os.write(write_end, b"x" * 4096)
        except BlockingIOError:
            pass
        os.set_blocking(write_end, True)
        sync = Sync(["--status-socket", self.socket, display.path], stdout=write_end)
        os.close(write_end)
        try:
            self.assertTrue(display.wait_for_set(), "no set while the log's reader waits")
            code, _, err = sync.stop()
            self.assertEqual(code, 0, err)
        finally:
            os.close(read_end)
            display.close()

    def test_sigusr1_begins_the_csv_anew_after_a_rotation(self):
        display = Pty()
        csv = os.path.join(self.folder.name, "offsets.csv")
        sync = Sync(["--status-socket", self.socket, "--csv", csv, display.path])
        try:
            self.assertTrue(display.wait_for_set())
            os.rename(csv, csv + ".1")
            sync.process.send_signal(signal.SIGUSR1)
            wait_for(lambda: os.path.exists(csv), "a new CSV at its path")
            code, out, err = sync.stop()
            self.assertEqual(code, 0, err)
            self.assertIn("csv: %s opened again" % csv, out)
            with open(csv) as f:
                self.assertEqual(f.readline(), "pc_time,display,display_time,offset_ms\n")
        finally:
            display.close()

    def test_a_name_of_the_config_given_again_on_the_command_line_is_refused(self):
        config = os.path.join(self.folder.name, "sync.toml")
        with open(config, "w") as f:
            f.write('[display.COM5]\nport = "/dev/no-such-tty"\n')
        run = subprocess.run([ARGS.program, "sync", "--config", config, "COM5"],
                             capture_output=True, text=True, timeout=PATIENCE_S)
        self.assertEqual(run.returncode, 64, run)
        self.assertIn('display "COM5" is named twice: ports "/dev/no-such-tty" and "COM5"',
                      run.stderr)

    def test_a_terminal_control_in_a_port_is_escaped_in_the_log_and_the_status_table(self):
        port = "/dev/no-such-\u009b2J\u0085tty"
        shown = "/dev/no-such-\\u009b2J\\u0085tty"
        sync = Sync(["--status-socket", self.socket, port])

        def status():
            return subprocess.run([ARGS.program, "--status-socket", self.socket, "status"],
                                  capture_output=True, timeout=PATIENCE_S)

        wait_for(lambda: status().returncode != 3, "the status channel")
        table = status().stdout.decode()
        code, out, err = sync.stop()
        self.assertEqual(code, 0, err)
        for text in (table, out):
            self.assertIn(shown, text)
            self.assertNotIn("\u009b", text)
            self.assertNotIn("\u0085", text)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    ARGS, rest = parser.parse_known_args()
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
