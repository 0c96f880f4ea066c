#!/usr/bin/env python3
"""A running `varnel-clock sync` seen from outside: its status channel, the commands that ask it
(status, sync-now, check, watch), and its metrics file read back by a real node_exporter and
checked by promtool. Simulated displays on pseudo-terminals.

  run_status_tests.py --program varnel-clock --simdisplay varnel-simdisplay
                      [--promtool promtool] [--node-exporter prometheus-node-exporter]
                      [--rules packaging/prometheus/varnel-clock-alerts.yml]
"""
import argparse
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

ARGS = None
PATIENCE_S = 30


def wait_for(condition, what, limit=PATIENCE_S):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError("never happened: " + what)


class Display:
    def __init__(self, *options):
        self.process = subprocess.Popen([ARGS.simdisplay] + list(options), stdout=subprocess.PIPE,
                                        start_new_session=True)
        self.path = self.process.stdout.readline().decode().strip()

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=10)
        self.process.stdout.close()


class Sync:
    """varnel-clock sync on a config of its own, its log gathered in a file."""

    def __init__(self, folder, config, *extra):
        self.log_path = os.path.join(folder, "sync.%d.log" % time.monotonic_ns())
        self.log = open(self.log_path, "w")
        self.process = subprocess.Popen([ARGS.program, "sync", "--config", config] + list(extra),
                                        stdout=self.log, stderr=subprocess.STDOUT,
                                        start_new_session=True)

    def text(self):
        with open(self.log_path) as log:
            return log.read()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        code = self.process.wait(timeout=PATIENCE_S)
        self.log.close()
        return code


def run(*args, timeout=PATIENCE_S):
    return subprocess.run([ARGS.program] + list(args), capture_output=True, text=True,
                          timeout=timeout)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class StatusTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="varnel-status-test.")
        cls.socket = os.path.join(cls.folder, "sync.sock")
        cls.textfiles = os.path.join(cls.folder, "textfiles")
        os.mkdir(cls.textfiles)
        cls.metrics = os.path.join(cls.textfiles, "varnel-clock.prom")
        cls.hall = Display()
        cls.behind = Display("--offset", "-3600")
        # A name the text format must escape: a backslash and a double quote, as a port given on
        # the command line may hold (Windows' \\.\COM10).
        cls.odd_link = os.path.join(cls.folder, 'odd\\"port')
        cls.odd = Display("--link", cls.odd_link)
        cls.config = os.path.join(cls.folder, "sync.toml")
        with open(cls.config, "w") as config:
            config.write('status_socket = "%s"\nmetrics_file = "%s"\n' % (cls.socket, cls.metrics))
            config.write('[display.hall]\nport = "%s"\n' % cls.hall.path)
            config.write('[display.behind]\nport = "%s"\n' % cls.behind.path)
            config.write('[display.gone]\nport = "%s"\n' % os.path.join(cls.folder, "no-tty"))
        cls.sync = Sync(cls.folder, cls.config, cls.odd_link)

    @classmethod
    def tearDownClass(cls):
        cls.sync.stop()
        for display in (cls.hall, cls.behind, cls.odd):
            display.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def status(self, *args):
        return run("--status-socket", self.socket, *args)

    def record(self, name):
        out = self.status("--json", "status", name)
        if out.returncode == 3:
            return None
        return json.loads(out.stdout)["displays"][0]

    def reporting(self, name):
        wait_for(lambda: (self.record(name) or {}).get("state") == "reporting", name + " reports")

    def ask(self, payload, read_until_close=False):
        with socket.socket(socket.AF_UNIX) as s:
            s.settimeout(PATIENCE_S)
            s.connect(self.socket)
            s.sendall(payload)
            data = b""
            while b"\n" not in data or read_until_close:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
            return data.decode()

    def test_status_shows_every_display_and_the_monitoring_code(self):
        self.reporting("hall")
        table = self.status("status")
        self.assertEqual(table.returncode, 2, table.stdout + table.stderr)  # one is gone
        lines = table.stdout.splitlines()
        self.assertTrue(lines[0].startswith("DISPLAY"), table.stdout)
        rows = {line.split()[0]: line.split() for line in lines[1:]}
        self.assertEqual(rows["hall"][2], "reporting")
        self.assertEqual(rows["gone"][2], "absent")
        self.assertIn("behind", rows)
        self.assertEqual(self.status("status", "hall").returncode, 0)

        reply = json.loads(self.status("--json", "status").stdout)
        self.assertEqual(reply["version"], 1)
        self.assertEqual([d["name"] for d in reply["displays"]],
                         ["hall", "behind", "gone", self.odd_link])
        gone = reply["displays"][2]
        self.assertEqual(gone["state"], "absent")
        self.assertGreaterEqual(gone["errors"]["open"], 1)
        hall = reply["displays"][0]
        self.assertLess(abs(hall["last_report"]["offset_s"]), 0.25)

        unknown = self.status("status", "nowhere")
        self.assertEqual(unknown.returncode, 3)
        self.assertIn("no display nowhere", unknown.stderr)

    def test_check_and_watch_ask_the_sync_for_the_display_it_holds(self):
        self.reporting("hall")
        for target in ("hall", self.hall.path):
            check = self.status("check", target)
            self.assertEqual(check.returncode, 0, check.stdout)
            self.assertIn("through the sync as display hall", check.stdout)
            self.assertRegex(check.stdout, r"^VARNEL-CLOCK OK - ")
        watch = self.status("watch", "--count", "2", "hall")
        self.assertEqual(watch.returncode, 0, watch.stdout + watch.stderr)
        self.assertIn("reports through the sync as display hall", watch.stdout)
        self.assertIn("reports 2,", watch.stdout)

    def test_sync_now_sets_the_display_and_says_who_asked(self):
        wait_for(lambda: self.record("hall"), "the sync answers")
        asked = self.status("sync-now", "hall")
        self.assertEqual(asked.returncode, 0, asked.stderr)
        wait_for(lambda: "set now asked for hall by pid " in self.sync.text(), "the request logged")
        if "no display is set until it is" not in self.sync.text():
            wait_for(lambda: "hall: set (asked)" in self.sync.text(), "hall set")
        self.assertEqual(self.status("sync-now").returncode, 64)
        self.assertEqual(self.status("sync-now", "nowhere").returncode, 64)

    def test_bad_clients_get_an_error_and_never_stop_the_channel(self):
        self.reporting("hall")
        self.assertIn('"error":"unknown request', self.ask(b"\x00\xffgarbage\n"))
        self.assertIn("request too long", self.ask(b"x" * 5000))
        silent = [socket.socket(socket.AF_UNIX) for _ in range(50)]
        for s in silent:
            s.connect(self.socket)
        try:
            self.assertEqual(self.status("status", "hall").returncode, 0)
        finally:
            for s in silent:
                s.close()
        reply = json.loads(self.ask(b"status hall\nstatus gone\n"))
        self.assertTrue(reply["ok"])

    def test_a_second_sync_on_the_same_channel_refuses_and_the_first_runs_on(self):
        wait_for(lambda: self.record("hall"), "the sync answers")
        second = Sync(self.folder, self.config)
        second.process.wait(timeout=PATIENCE_S)
        code = second.stop()
        self.assertEqual(code, 6, second.text())
        self.assertIn("another sync is running on " + self.socket, second.text())
        self.assertIsNotNone(self.record("hall"))

    def test_metrics_read_back_by_node_exporter_and_promtool(self):
        wait_for(lambda: os.path.exists(self.metrics), "the metrics file")
        with open(self.metrics) as f:
            text = f.read()
        self.assertIn('varnel_clock_display_up{display="gone"} 0', text)
        self.assertIn('display="%s"' % self.odd_link.replace("\\", "\\\\").replace('"', '\\"'),
                      text)
        if ARGS.promtool:
            check = subprocess.run([ARGS.promtool, "check", "metrics"], input=text,
                                   capture_output=True, text=True, timeout=PATIENCE_S)
            self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
            if ARGS.rules:
                rules = subprocess.run([ARGS.promtool, "check", "rules", ARGS.rules],
                                       capture_output=True, text=True, timeout=PATIENCE_S)
                self.assertEqual(rules.returncode, 0, rules.stdout + rules.stderr)
        if not ARGS.node_exporter:
            self.skipTest("no prometheus-node-exporter here")
        port = free_port()
        exporter = subprocess.Popen(
            [ARGS.node_exporter, "--web.listen-address=127.0.0.1:%d" % port,
             "--collector.disable-defaults", "--collector.textfile",
             "--collector.textfile.directory=" + self.textfiles],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            def scrape():
                try:
                    with urllib.request.urlopen("http://127.0.0.1:%d/metrics" % port,
                                                timeout=5) as page:
                        return page.read().decode()
                except OSError:
                    return None
            page = wait_for(scrape, "node_exporter answers")
        finally:
            exporter.terminate()
            exporter.wait(timeout=PATIENCE_S)
        ours = [line for line in page.splitlines() if line.startswith("varnel_clock_")]
        self.assertIn('varnel_clock_display_up{display="gone"} 0', ours)
        self.assertTrue(any(line.startswith('varnel_clock_build_info{version="') for line in ours))
        self.assertTrue(any(line.startswith('varnel_clock_display_state{display="hall",state=')
                            for line in ours))
        self.assertIn("\nnode_textfile_scrape_error 0\n", page)

    def test_zz_after_the_sync_stops_status_says_so_and_check_opens_the_port(self):
        wait_for(lambda: self.record("hall"), "the sync answers")
        self.assertEqual(self.sync.stop(), 0)
        self.assertFalse(os.path.exists(self.socket))
        gone = self.status("status")
        self.assertEqual(gone.returncode, 3)
        self.assertIn("no sync is running (%s)" % self.socket, gone.stderr)
        check = self.status("check", self.hall.path)
        self.assertEqual(check.returncode, 0, check.stdout)
        self.assertNotIn("through the sync", check.stdout)
        # A socket left by a sync that crashed is replaced by the next.
        stale = socket.socket(socket.AF_UNIX)
        stale.bind(self.socket)
        stale.close()
        again = Sync(self.folder, self.config)
        try:
            wait_for(lambda: self.record("hall"), "the new sync answers")
        finally:
            self.assertEqual(again.stop(), 0, again.text())


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--simdisplay", required=True)
    parser.add_argument("--promtool")
    parser.add_argument("--node-exporter")
    parser.add_argument("--rules")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
