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
import resource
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


def resident_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS for %d" % pid)


def as_nobody(work):
    """Runs `work(report)` in a child process of uid 65534, which `report(text)` tells of; the
    child is kept until the returned stop() is called. Needs root."""
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(read_end)
            os.setgroups([])
            os.setgid(65534)
            os.setuid(65534)
            work(lambda text: os.write(write_end, (text + "\n").encode()))
            os.close(write_end)
            signal.pause()
        finally:
            os._exit(0)
    os.close(write_end)
    reader = os.fdopen(read_end)

    def stop():
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        reader.close()
    return reader, stop


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class StatusTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="varnel-status-test.")
        os.chmod(cls.folder, 0o711)  # the socket is anyone's, as in /run/varnel-clock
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

    def unsynchronised(self):
        return "no display is set until it is" in self.sync.text()

    def test_sync_now_sets_the_display_and_says_who_asked(self):
        wait_for(lambda: self.record("hall"), "the sync answers")
        # By its name, by its port, and by another spelling of that port.
        for target in ("hall", self.hall.path, self.hall.path.replace("/dev/", "/dev//")):
            asked = self.status("sync-now", target)
            if self.unsynchronised():
                # Not set while the PC clock is not: said so, with the code `set` gives for it.
                self.assertEqual(asked.returncode, 8, asked.stderr)
                self.assertIn("the PC clock is not synchronised", asked.stderr)
                continue
            self.assertEqual(asked.returncode, 0, asked.stderr)
            wait_for(lambda: "set now asked for hall by pid " in self.sync.text(),
                     "the request logged")
            wait_for(lambda: "hall: set (asked)" in self.sync.text(), "hall set")
        self.assertEqual(self.status("sync-now").returncode, 64)
        self.assertEqual(self.status("sync-now", "nowhere").returncode, 64)

    def test_sync_now_of_a_display_the_sync_cannot_set_says_why(self):
        wait_for(lambda: (self.record("gone") or {}).get("state") == "absent", "gone is absent")
        asked = self.status("sync-now", "gone")
        self.assertEqual(asked.returncode, 6, asked.stdout + asked.stderr)
        self.assertIn("gone is absent", asked.stderr)
        self.assertNotIn("asked:", asked.stdout)
        every = self.status("--json", "sync-now", "--all")
        reply = json.loads(every.stdout)
        if self.unsynchronised():
            self.assertEqual(every.returncode, 8, every.stdout)
            self.assertIn("not synchronised", reply["error"])
        else:
            self.assertEqual(every.returncode, 6, every.stdout)
            self.assertEqual([d["name"] for d in reply["not_set"]], ["gone"])

    @unittest.skipIf(os.geteuid() != 0, "needs root, to be another user too")
    def test_sync_now_of_another_user_is_refused_for_lack_of_rights(self):
        wait_for(lambda: self.record("hall"), "the sync answers")
        asked = subprocess.run([ARGS.program, "--status-socket", self.socket, "sync-now", "hall"],
                               capture_output=True, text=True, timeout=PATIENCE_S, user=65534,
                               group=65534, extra_groups=[])
        self.assertEqual(asked.returncode, 77, asked.stderr)
        self.assertIn("not allowed", asked.stderr)
        self.assertIn("77 ", run("--help").stdout)

    @unittest.skipIf(os.geteuid() != 0, "needs root, to be another user too")
    def test_one_user_with_many_idle_connections_shuts_out_neither_root_nor_itself_for_long(self):
        wait_for(lambda: self.record("hall"), "the sync answers")
        path = self.socket

        def hold(report):
            held = []
            for _ in range(300):
                s = socket.socket(socket.AF_UNIX)
                s.connect(path)
                held.append(s)
            # The last ones are told why they are not served.
            held[-1].settimeout(PATIENCE_S)
            report(held[-1].recv(4096).decode().strip())
            report("holding")
            hold.sockets = held
        told, stop = as_nobody(hold)
        try:
            self.assertIn("too many clients of uid 65534", told.readline())
            self.assertEqual(told.readline().strip(), "holding")
            shown = self.status("status", "hall")
            self.assertEqual(shown.returncode, 0, shown.stdout + shown.stderr)
            asked = self.status("sync-now", "hall")
            self.assertNotIn("too many clients", asked.stderr)
            self.assertIn(asked.returncode, (0, 8), asked.stderr)
        finally:
            stop()

    def test_a_status_of_a_name_that_is_not_utf8_is_answered(self):
        self.reporting("hall")
        for request in (b"status \xff\xfe\n", b"set-now \xc3\n", b"status hall\xff\n"):
            reply = json.loads(self.ask(request))
            self.assertFalse(reply["ok"], request)
            self.assertIn("no display", reply["error"])
        self.assertEqual(self.sync.process.poll(), None, self.sync.text())
        self.assertEqual(self.status("status", "hall").returncode, 0)
        shown = self.status("--json", "status", "/dev//" + self.hall.path[len("/dev/"):])
        self.assertEqual(json.loads(shown.stdout)["displays"][0]["name"], "hall")

    def test_clients_that_ask_and_never_read_hold_little_of_the_sync(self):
        self.reporting("hall")
        pid = self.sync.process.pid
        before = resident_kib(pid)
        floods = []
        try:
            for _ in range(200):
                s = socket.socket(socket.AF_UNIX)
                s.connect(self.socket)
                s.setblocking(False)
                floods.append(s)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                for s in floods:
                    try:
                        s.send(b"status hall\n" * 64)
                    except BlockingIOError:
                        pass
                    except OSError:
                        pass  # dropped by the sync for reading nothing: its loss
                time.sleep(0.05)
            grown = resident_kib(pid) - before
        finally:
            for s in floods:
                s.close()
        # Unbounded, this flood queues some 50 MB of replies; bounded, one reply a client (about
        # 1 MB for all of them).
        if not ARGS.sanitized:
            self.assertLess(grown, 16 * 1024, "the sync grew by %d KiB" % grown)
        self.assertEqual(self.status("status", "hall").returncode, 0)

    def test_at_its_descriptor_limit_the_sync_tells_a_client_why_and_serves_again_after(self):
        folder = tempfile.mkdtemp(prefix="limited.", dir=self.folder)
        path = os.path.join(folder, "sync.sock")
        config = os.path.join(folder, "sync.toml")
        with open(config, "w") as f:
            f.write('status_socket = "%s"\n[display.gone]\nport = "%s"\n'
                    % (path, os.path.join(folder, "no-tty")))
        limit = lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (48, 48))
        log = open(os.path.join(folder, "sync.log"), "w")
        limited = subprocess.Popen([ARGS.program, "sync", "--config", config], stdout=log,
                                   stderr=subprocess.STDOUT, start_new_session=True,
                                   preexec_fn=limit)
        held = []
        try:
            wait_for(lambda: run("--status-socket", path, "status").returncode == 2,
                     "the limited sync answers")
            for _ in range(80):
                s = socket.socket(socket.AF_UNIX)
                s.setblocking(False)
                try:
                    s.connect(path)
                except BlockingIOError:
                    s.close()
                    break
                held.append(s)
            shown = run("--status-socket", path, "status")
            self.assertEqual(shown.returncode, 3, shown.stdout + shown.stderr)
            self.assertIn("too many open files", shown.stderr)
            for s in held:
                s.close()
            held = []
            wait_for(lambda: run("--status-socket", path, "status").returncode == 2,
                     "the sync answers again")
        finally:
            for s in held:
                s.close()
            limited.send_signal(signal.SIGTERM)
            limited.wait(timeout=PATIENCE_S)
            log.close()

    def test_status_gives_up_on_a_channel_that_takes_no_client(self):
        path = os.path.join(self.folder, "stuck.sock")
        with socket.socket(socket.AF_UNIX) as stuck:
            stuck.bind(path)
            stuck.listen(0)
            waiting = []
            try:
                for _ in range(64):  # until the backlog is full
                    s = socket.socket(socket.AF_UNIX)
                    s.setblocking(False)
                    try:
                        s.connect(path)
                    except BlockingIOError:
                        s.close()
                        break
                    waiting.append(s)
                shown = run("--status-socket", path, "status")
            finally:
                for s in waiting:
                    s.close()
        self.assertEqual(shown.returncode, 3, shown.stdout + shown.stderr)
        self.assertIn("did not answer in time", shown.stderr)
        os.unlink(path)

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
    # A sanitizer's allocator holds freed memory back (ASan's quarantine), so resident memory
    # says nothing of what the sync keeps.
    parser.add_argument("--sanitized", action="store_true")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
