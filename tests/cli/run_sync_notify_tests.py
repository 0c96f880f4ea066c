#!/usr/bin/env python3
"""`varnel-clock sync` under a service manager, end to end on Linux: what it tells systemd's
notification socket (READY=1, STATUS=, WATCHDOG=1, STOPPING=1), read here from a real AF_UNIX
datagram socket, with a simulated display on a pty and one that is absent.

  run_sync_notify_tests.py --program varnel-clock --simdisplay varnel-simdisplay
"""
import argparse
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

SKIP = 77
ARGS = None
# Only there to turn a hang into a failure.
PATIENCE_S = 60
# The watchdog's period asked for: WATCHDOG=1 every half of it while the scheduler turns.
WATCHDOG_USEC = 2000000
# Longer than a turn of the scheduler and a half-period of the watchdog together: a sync that
# still ran would have said something within it.
QUIET_S = 4


class Manager:
    """The service manager's end: a datagram socket bound at a path or an abstract name."""

    def __init__(self, folder, abstract):
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        if abstract:
            name = "varnel-notify-test-%d-%d" % (os.getpid(), time.monotonic_ns())
            self.socket.bind("\0" + name)
            self.address = "@" + name
        else:
            self.address = os.path.join(folder, "notify")
            self.socket.bind(self.address)
        self.said = []  # every assignment, in the order received

    def receive(self, timeout):
        """The assignments of the next datagram, or None when none came within `timeout`."""
        self.socket.settimeout(timeout)
        try:
            data = self.socket.recv(4096)
        except socket.timeout:
            return None
        assignments = data.decode().split("\n")
        self.said += assignments
        return assignments

    def wait_for(self, condition, what):
        """Reads until an assignment meets `condition`; that assignment."""
        deadline = time.monotonic() + PATIENCE_S
        while True:
            for assignment in self.said:
                if condition(assignment):
                    return assignment
            left = deadline - time.monotonic()
            if left <= 0 or self.receive(left) is None:
                raise AssertionError("never told %s: %s" % (what, self.said))

    def count(self, assignment):
        return self.said.count(assignment)

    def close(self):
        self.socket.close()


class NotifyTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.display = subprocess.Popen([ARGS.simdisplay], stdout=subprocess.PIPE,
                                        start_new_session=True)
        self.display_path = self.display.stdout.readline().decode().strip()
        self.assertTrue(self.display_path, "varnel-simdisplay printed no device path")

    def tearDown(self):
        self.display.send_signal(signal.SIGTERM)
        self.display.wait()
        self.display.stdout.close()
        self.folder.cleanup()

    def start_sync(self, manager, watchdog_pid):
        """sync of the display and of one that is absent; `watchdog_pid`: "ours", "other" or
        None (unset)."""
        env = dict(os.environ, NOTIFY_SOCKET=manager.address, WATCHDOG_USEC=str(WATCHDOG_USEC))
        env.pop("WATCHDOG_PID", None)
        env.pop("JOURNAL_STREAM", None)
        program = [ARGS.program, "sync", "--allow-unsynced",
                   "--status-socket", os.path.join(self.folder.name, "sync.sock"),
                   self.display_path, "/dev/no-such-tty"]
        if watchdog_pid == "other":
            env["WATCHDOG_PID"] = str(os.getpid())
        if watchdog_pid == "ours":
            # The manager names the process it started: the shell's own number, kept by exec.
            program = ["sh", "-c", 'WATCHDOG_PID=$$; export WATCHDOG_PID; exec "$@"', "sh"] + program
        process = subprocess.Popen(program, env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE)
        self.addCleanup(self.end, process)
        return process

    def end(self, process):
        if process.poll() is None:
            process.send_signal(signal.SIGCONT)
            process.kill()
        process.wait()
        process.stderr.close()

    def stop(self, process, manager):
        process.send_signal(signal.SIGTERM)
        manager.wait_for(lambda a: a == "STOPPING=1", "STOPPING=1")
        self.assertEqual(process.wait(timeout=PATIENCE_S), 0, process.stderr.read())
        while manager.receive(0.2) is not None:
            pass
        self.assertEqual(manager.count("STOPPING=1"), 1, manager.said)

    def test_ready_status_watchdog_and_stopping(self):
        for abstract in (False, True):
            with self.subTest(abstract=abstract):
                manager = Manager(self.folder.name, abstract)
                self.addCleanup(manager.close)
                process = self.start_sync(manager, "ours")
                first = manager.receive(PATIENCE_S)
                self.assertEqual(first[0], "READY=1", first)  # before any other news
                self.assertTrue(first[1].startswith("STATUS=2 displays: "), first)
                # The status follows the displays: the one on the pty reports once set.
                manager.wait_for(lambda a: a == "STATUS=2 displays: 1 absent, 1 reporting",
                                 "the display reporting")
                manager.wait_for(lambda a: manager.count("WATCHDOG=1") >= 2, "WATCHDOG=1 twice")
                self.stop(process, manager)

    def test_watchdog_starves_while_the_program_does_not_run(self):
        manager = Manager(self.folder.name, abstract=False)
        self.addCleanup(manager.close)
        process = self.start_sync(manager, "ours")
        manager.wait_for(lambda a: manager.count("WATCHDOG=1") >= 1, "WATCHDOG=1")
        process.send_signal(signal.SIGSTOP)
        while manager.receive(0.5) is not None:  # what it sent before it stopped
            pass
        self.assertIsNone(manager.receive(QUIET_S), manager.said)
        fed = manager.count("WATCHDOG=1")
        process.send_signal(signal.SIGCONT)
        manager.wait_for(lambda a: manager.count("WATCHDOG=1") > fed, "WATCHDOG=1 again")
        self.stop(process, manager)

    def test_watchdog_of_another_process_is_not_fed(self):
        for watchdog_pid in ("other", None):
            with self.subTest(watchdog_pid=watchdog_pid):
                manager = Manager(self.folder.name, abstract=True)
                self.addCleanup(manager.close)
                process = self.start_sync(manager, watchdog_pid)
                manager.wait_for(lambda a: a == "READY=1", "READY=1")
                if watchdog_pid is None:  # unset: the period is for the process started
                    manager.wait_for(lambda a: a == "WATCHDOG=1", "WATCHDOG=1")
                else:
                    manager.wait_for(lambda a: a.endswith("1 reporting"), "the display reporting")
                self.stop(process, manager)
                self.assertEqual(manager.count("WATCHDOG=1") > 0, watchdog_pid is None,
                                 manager.said)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--simdisplay", required=True)
    ARGS, rest = parser.parse_known_args()
    if not os.access(ARGS.simdisplay, os.X_OK):
        print("%s is missing: build the linux preset first" % ARGS.simdisplay, file=sys.stderr)
        return SKIP
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
