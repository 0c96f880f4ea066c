#!/usr/bin/env python3
"""A running `varnel-clock sync` seen through its HTTP face: the page, /metrics and
/api/v1/status scraped by a real Prometheus and checked by promtool, the page in a real headless
Chromium, and clients that misbehave. Simulated displays on pseudo-terminals.

  run_http_tests.py --program varnel-clock --simdisplay varnel-simdisplay
                    [--prometheus prometheus] [--promtool promtool]
                    [--rules packaging/prometheus/varnel-clock-alerts.yml]
                    [--dashboard packaging/grafana/varnel-clock-dashboard.json]
                    [--chromium chromium --chromedriver chromedriver] [--screenshot FILE.png]
                    [--wine-run scripts/wine-run]

With --wine-run the program is the Windows build under Wine, its display on COM5 (a link to the
simulated display's terminal); the tests that need the Linux status channel or a second display
on the command line are left out there.
"""
import argparse
import http.client
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse
import urllib.request

ARGS = None
PATIENCE_S = 30
HOSTILE = "<script>alert(1)</script>"
# Gives the pseudo-terminal a session, as Wine's serial layer needs of the device it opens.
KEEPER = ("import fcntl, os, signal, sys, termios; "
          "fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY); "
          "fcntl.ioctl(fd, termios.TIOCSCTTY, 0); os.close(fd); print('ready', flush=True); "
          "signal.pause()")


def wait_for(condition, what, limit=PATIENCE_S):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.2)
    raise AssertionError("never happened: " + what)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Display:
    def __init__(self, *options):
        self.process = subprocess.Popen([ARGS.simdisplay] + list(options), stdout=subprocess.PIPE,
                                        start_new_session=True)
        self.path = self.process.stdout.readline().decode().strip()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(timeout=10)
        self.process.stdout.close()


class World:
    """One sync on a config of its own, with the displays it keeps."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="varnel-http-test.")
        self.port = free_port()
        self.base = "http://127.0.0.1:%d" % self.port
        self.hall = Display()
        self.platform = Display("--offset", "-3600")
        self.stopper = Display()
        self.keeper = None
        self.config = os.path.join(self.folder, "sync.toml")
        self.log_path = os.path.join(self.folder, "sync.log")
        self.log = open(self.log_path, "w")
        if ARGS.wine_run:
            self.keeper = subprocess.Popen([sys.executable, "-c", KEEPER, self.hall.path],
                                           start_new_session=True, stdout=subprocess.PIPE)
            self.keeper.stdout.readline()
            displays = (("hall", "COM5"), ("gone", "COM9"))
            self.names = {"hall", "gone"}
            self.hostile = None
            command = [ARGS.wine_run, "--com", "5=" + self.hall.path, ARGS.program, "sync",
                       "--config", "Z:" + self.config.replace("/", "\\")]
        else:
            # A port given on the command line names its display: this one is markup.
            os.mkdir(os.path.join(self.folder, "<script>alert(1)<"))
            self.hostile_link = os.path.join(self.folder, HOSTILE[:-len("script>")], "script>")
            self.hostile = Display("--link", self.hostile_link)
            displays = (("hall", self.hall.path), ("platform", self.platform.path),
                        ("stopper", self.stopper.path),
                        ("gone", os.path.join(self.folder, "no-tty")))
            self.names = {"hall", "platform", "stopper", "gone", self.hostile_link}
            command = [ARGS.program, "sync", "--config", self.config, self.hostile_link]
        with open(self.config, "w") as config:
            if not ARGS.wine_run:
                config.write('status_socket = "%s"\n' % os.path.join(self.folder, "sync.sock"))
            config.write('http_listen = "127.0.0.1:%d"\n' % self.port)
            for name, path in displays:
                config.write('[display.%s]\nport = "%s"\n' % (name, path))
        self.sync = subprocess.Popen(command, stdout=self.log, stderr=subprocess.STDOUT,
                                     start_new_session=True)
        wait_for(lambda: self.get("/api/v1/status"), "the sync answers over HTTP",
                 PATIENCE_S * (8 if ARGS.wine_run else 1))

    def get(self, path, host=None):
        try:
            connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=PATIENCE_S)
            connection.putrequest("GET", path, skip_host=True)
            connection.putheader("Host", "127.0.0.1:%d" % self.port if host is None else host)
            connection.endheaders()
            answer = connection.getresponse()
            body = answer.read()
            connection.close()
            return answer.status, dict(answer.getheaders()), body
        except OSError:
            return None

    def status(self):
        return json.loads(self.get("/api/v1/status")[2])

    def rss_kib(self):
        with open("/proc/%d/status" % self.sync.pid) as f:
            return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))

    def stop(self):
        if ARGS.wine_run and self.sync.poll() is None:
            os.killpg(self.sync.pid, signal.SIGKILL)  # signals reach Wine's loader, not the sync
        elif self.sync.poll() is None:
            self.sync.send_signal(signal.SIGTERM)
        code = self.sync.wait(timeout=PATIENCE_S)
        self.log.close()
        for display in (self.hall, self.platform, self.stopper, self.hostile):
            if display:
                display.stop()
        if self.keeper:
            self.keeper.kill()
            self.keeper.wait()
            self.keeper.stdout.close()
        shutil.rmtree(self.folder, ignore_errors=True)
        return code


WORLD = None


def setUpModule():
    global WORLD
    WORLD = World()


def tearDownModule():
    code = WORLD.stop()
    if code != 0 and not ARGS.wine_run:
        raise AssertionError("sync ended with %d" % code)


def raw_exchange(payload, read_limit=65536):
    """Sends `payload` as it is and returns what came back before the face closed or went quiet."""
    with socket.create_connection(("127.0.0.1", WORLD.port), timeout=PATIENCE_S) as s:
        try:
            s.sendall(payload)
        except OSError:
            pass  # closed by the face while it was still sending: an answer too
        data = b""
        try:
            while len(data) < read_limit:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
        except OSError:
            pass
        return data


class HttpFaceTest(unittest.TestCase):
    @unittest.skipIf("--wine-run" in sys.argv, "the status channel is a named pipe there")
    def test_status_document_is_the_status_channels(self):
        wait_for(lambda: any(d["state"] == "reporting" for d in WORLD.status()["displays"]),
                 "a display reports")
        served = WORLD.status()
        channel = json.loads(subprocess.run(
            [ARGS.program, "--status-socket", os.path.join(WORLD.folder, "sync.sock"), "--json",
             "status"], capture_output=True, text=True, timeout=PATIENCE_S).stdout)
        self.assertEqual(served["version"], channel["version"])
        self.assertEqual([d["name"] for d in served["displays"]],
                         [d["name"] for d in channel["displays"]])
        self.assertEqual(set(served["displays"][0]), set(channel["displays"][0]))
        self.assertEqual({d["name"] for d in served["displays"]}, WORLD.names)

    def test_page_is_served_as_html_worst_first_with_every_name_escaped(self):
        wait_for(lambda: any(d["state"] == "absent" for d in WORLD.status()["displays"]),
                 "gone is absent")
        status, headers, body = WORLD.get("/")
        page = body.decode()
        self.assertEqual(status, 200)
        self.assertEqual(headers["Content-Type"], "text/html; charset=utf-8")
        self.assertEqual(headers["X-Content-Type-Options"], "nosniff")
        self.assertIn("default-src 'self'", headers["Content-Security-Policy"])
        self.assertNotIn(HOSTILE, page)
        if WORLD.hostile:
            self.assertIn("&lt;script&gt;alert(1)&lt;/script&gt;", page)
        rows = re.findall(r'<tr class="state-(\w+)"', page)
        self.assertEqual(len(rows), len(WORLD.names))
        self.assertEqual(rows[0], "absent")
        self.assertEqual(page.count('<th scope="row">'), len(WORLD.names))
        self.assertEqual(len(re.findall(r"<script\b", page)), 1)  # its own, by src
        for asset, kind in (("/status.js", "text/javascript"), ("/status.css", "text/css")):
            status, headers, _ = WORLD.get(asset)
            self.assertEqual(status, 200, asset)
            self.assertTrue(headers["Content-Type"].startswith(kind), asset)

    def test_metrics_pass_promtool_and_name_every_display(self):
        status, headers, body = WORLD.get("/metrics")
        self.assertEqual(status, 200)
        self.assertTrue(headers["Content-Type"].startswith("text/plain; version=0.0.4"))
        text = body.decode()
        for name in WORLD.names:
            label = name.replace("\\", "\\\\").replace('"', '\\"')
            self.assertIn('varnel_clock_display_up{display="%s"}' % label, text)
        if not ARGS.promtool:
            self.skipTest("no promtool here")
        check = subprocess.run([ARGS.promtool, "check", "metrics"], input=text,
                               capture_output=True, text=True, timeout=PATIENCE_S)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)

    def test_prometheus_scrapes_it_and_the_rules_and_dashboard_work_on_the_series(self):
        if not ARGS.prometheus:
            self.skipTest("no prometheus here")
        port = free_port()
        config = os.path.join(WORLD.folder, "prometheus.yml")
        with open(config, "w") as f:
            f.write("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n")
            if ARGS.rules:
                f.write("rule_files:\n  - %s\n" % os.path.abspath(ARGS.rules))
            f.write("scrape_configs:\n  - job_name: varnel-clock\n    static_configs:\n"
                    "      - targets: ['127.0.0.1:%d']\n" % WORLD.port)
        prometheus = subprocess.Popen(
            [ARGS.prometheus, "--config.file=" + config,
             "--storage.tsdb.path=" + os.path.join(WORLD.folder, "tsdb"),
             "--web.listen-address=127.0.0.1:%d" % port],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)

        def api(path, **query):
            url = "http://127.0.0.1:%d/api/v1/%s?%s" % (port, path, urllib.parse.urlencode(query))
            try:
                with urllib.request.urlopen(url, timeout=5) as answer:
                    return json.loads(answer.read())
            except OSError:
                return None

        def result(expr):
            reply = api("query", query=expr)
            return reply["data"]["result"] if reply and reply["status"] == "success" else None

        try:
            up = wait_for(lambda: [r for r in result('up{job="varnel-clock"}') or []
                                   if r["value"][1] == "1"], "the target is up", 60)
            self.assertEqual(len(up), 1)
            series = wait_for(lambda: result("varnel_clock_display_up"), "the displays' series", 60)
            print("\nquery varnel_clock_display_up:", file=sys.stderr)
            for r in series:
                print("  %s %s" % (r["metric"], r["value"][1]), file=sys.stderr)
            self.assertEqual({r["metric"]["display"] for r in series}, WORLD.names)
            gone = [r for r in series if r["metric"]["display"] == "gone"]
            self.assertEqual(gone[0]["value"][1], "0")
            # Every series the alert rules and the dashboard name is scraped, and each of their
            # expressions evaluates on it.
            # A family without samples yet (drift before a set) is still named in the body.
            names = set(re.findall(r"^# TYPE (\w+) ", WORLD.get("/metrics")[2].decode(), re.M))
            expressions = []
            if ARGS.dashboard:
                with open(ARGS.dashboard) as f:
                    dashboard = json.load(f)
                for panel in dashboard.get("panels", []):
                    for target in panel.get("targets", []):
                        expressions.append(target["expr"].replace("$__interval", "1m")
                                           .replace('"$instance"', '".*"'))
            if ARGS.rules:
                with open(ARGS.rules) as f:
                    expressions += [e for e in re.findall(r"expr: (.*)", f.read())
                                    if "node_textfile" not in e]
            for expr in expressions:
                for used in re.findall(r"varnel_clock_\w+", expr):
                    self.assertIn(used, names, expr)
                self.assertIsNotNone(result(expr), expr)
            if ARGS.rules:
                def rules_evaluated():
                    reply = api("rules")
                    rules = [r for g in (reply or {}).get("data", {}).get("groups", [])
                             for r in g["rules"]]
                    return rules if rules and all(r.get("lastEvaluation", "").startswith("2")
                                                  and r["health"] != "unknown"
                                                  for r in rules) else None
                for rule in wait_for(rules_evaluated, "every rule evaluated", 60):
                    self.assertEqual(rule["health"], "ok", rule)
        finally:
            prometheus.terminate()
            prometheus.wait(timeout=PATIENCE_S)

    def test_only_get_and_head_and_only_for_this_machines_names(self):
        for method in ("POST", "PUT", "DELETE", "PATCH", "OPTIONS", "TRACE", "CONNECT"):
            reply = raw_exchange(("%s / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Length: 0\r\n\r\n"
                                  % (method, WORLD.port)).encode())
            self.assertTrue(reply.startswith(b"HTTP/1.1 405 "), method + ": " + repr(reply[:80]))
            self.assertIn(b"\r\nAllow: GET, HEAD\r\n", reply, method)
        for method in ("FOO", "GET\x00", "get"):
            reply = raw_exchange(("%s / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n"
                                  % (method, WORLD.port)).encode())
            self.assertRegex(reply[:12], rb"^(HTTP/1.1 4\d\d)?$", repr(method))
        head = raw_exchange(("HEAD /metrics HTTP/1.1\r\nHost: localhost:%d\r\nConnection: close"
                             "\r\n\r\n" % WORLD.port).encode())
        self.assertTrue(head.startswith(b"HTTP/1.1 200 "), head[:80])
        self.assertTrue(head.endswith(b"\r\n\r\n"), "a HEAD answer has no body")
        port = WORLD.port
        for host, allowed in (("127.0.0.1:%d" % port, True), ("localhost:%d" % port, True),
                              ("LOCALHOST:%d" % port, True), ("[::1]:%d" % port, True),
                              ("evil.example:%d" % port, False), ("127.0.0.1", False),
                              ("127.0.0.1:%d" % (port + 1), False), ("", False),
                              ("localhost.evil.example:%d" % port, False)):
            status = WORLD.get("/metrics", host=host)[0]
            self.assertEqual(status == 200, allowed, "Host: %r gave %d" % (host, status))
            if not allowed:
                self.assertEqual(status, 403, host)
        for request in (b"GET / HTTP/1.1\r\nConnection: close\r\n\r\n",
                        b"GET / HTTP/1.0\r\n\r\n",
                        ("GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nHost: evil.example\r\n"
                         "Connection: close\r\n\r\n" % port).encode()):
            self.assertRegex(raw_exchange(request)[:12], rb"^HTTP/1.1 4\d\d", request)

    def test_odd_paths_find_nothing_and_serve_no_file(self):
        for path in ("/../../../../etc/passwd", "/..%2f..%2fetc%2fpasswd", "/%2e%2e/%2e%2e/etc",
                     "/metrics%00", "/%00", "/status.js%00.html", "/%c0%ae%c0%ae/etc/passwd",
                     "/%", "/%zz", "/%%%%", "/metrics/../metrics", "//metrics", "/index.html",
                     "/" + "a" * 1500, "/" + "%41" * 600):
            reply = raw_exchange(("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nConnection: close"
                                  "\r\n\r\n" % (path, WORLD.port)).encode())
            self.assertRegex(reply[:13], rb"^HTTP/1.1 4\d\d", path[:40])
            self.assertNotIn(b"root:", reply, path[:40])
        self.assertEqual(WORLD.get("/")[0], 200)

    def test_hostile_clients_hold_nothing_and_a_fresh_one_is_answered(self):
        before = None if ARGS.wine_run else WORLD.rss_kib()
        # Oversized headers: one endless line, then very many short ones; megabytes each.
        for payload in (b"GET / HTTP/1.1\r\nHost: x\r\nX: " + b"a" * (4 << 20),
                        b"GET / HTTP/1.1\r\n" + b"X-Many: header\r\n" * 300000,
                        b"GET /" + b"a" * (4 << 20) + b" HTTP/1.1\r\n\r\n"):
            reply = raw_exchange(payload)
            self.assertRegex(reply[:12], rb"^(HTTP/1.1 4\d\d)?$", repr(payload[:30]))
        # Many idle connections and a client that sends a byte a second.
        idle = []
        for _ in range(300):
            try:
                idle.append(socket.create_connection(("127.0.0.1", WORLD.port), timeout=5))
            except OSError:
                break  # the backlog is full: refused is fine
        stop = threading.Event()

        def trickle():
            try:
                with socket.create_connection(("127.0.0.1", WORLD.port), timeout=5) as s:
                    for byte in b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + b"s" * 100:
                        if stop.is_set():
                            return
                        s.send(bytes([byte]))
                        time.sleep(1)
            except OSError:
                pass  # the face ended it

        slow = threading.Thread(target=trickle)
        slow.start()
        try:
            time.sleep(2)
            page = wait_for(lambda: (WORLD.get("/") or (None,))[0] == 200,
                            "a fresh client is answered beside idle and slow ones", 90)
            self.assertTrue(page)
        finally:
            stop.set()
            for s in idle:
                s.close()
            slow.join()
        self.assertIsNone(WORLD.sync.poll(), "the sync still runs")
        # Bounded: far less than what was sent (over 12 MB), whatever the allocator keeps.
        if before is not None:  # under Wine the process is Wine's
            self.assertLess(WORLD.rss_kib() - before, 8 * 1024)
        self.assertEqual(WORLD.get("/metrics")[0], 200)


class PageTest(unittest.TestCase):
    """The page in headless Chromium: it reads, updates itself and runs nothing it was not sent."""

    @classmethod
    def setUpClass(cls):
        if ARGS.wine_run:
            raise unittest.SkipTest("the page's browser test runs on the Linux build")
        if not (ARGS.chromium and ARGS.chromedriver):
            raise unittest.SkipTest("no chromium and chromedriver here")
        try:
            from selenium import webdriver
            from selenium.webdriver.chrome.service import Service
        except ImportError:
            raise unittest.SkipTest("no python3-selenium here")
        options = webdriver.ChromeOptions()
        options.binary_location = ARGS.chromium
        cls.profile = tempfile.mkdtemp(prefix="varnel-http-chromium.")
        for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--user-data-dir=" + cls.profile,
                     "--window-size=1200,640"):
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        cls.driver = webdriver.Chrome(service=Service(ARGS.chromedriver), options=options)
        cls.driver.set_page_load_timeout(PATIENCE_S)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.profile, ignore_errors=True)

    def rows(self):
        return self.driver.execute_script(
            "return Array.from(document.querySelectorAll('#displays tbody tr'))"
            ".map(r => [r.cells[0].textContent, r.querySelector('.state').textContent, r.hidden])")

    def test_page_shows_every_display_updates_itself_and_asks_nothing_elsewhere(self):
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys
        wait_for(lambda: any(d["name"] == "stopper" and d["state"] == "reporting"
                             for d in WORLD.status()["displays"]), "stopper reports")
        self.driver.get(WORLD.base + "/")
        self.assertEqual({name for name, _, _ in self.rows()}, WORLD.names)
        # The markup name is text: in its cell, and no script but the page's own.
        self.assertIn(WORLD.hostile_link, [name for name, _, _ in self.rows()])
        self.assertEqual(self.driver.execute_script("return document.scripts.length"), 1)
        self.driver.execute_script("window.notReloaded = true")
        WORLD.stopper.stop()
        wait_for(lambda: ["stopper", "absent", False] in self.rows(),
                 "stopper turns absent on the page")
        self.assertTrue(self.driver.execute_script("return window.notReloaded === true"))
        self.assertEqual(self.rows()[0][1], "absent")  # worst first
        # The filter box is the first stop of the keyboard and hides the rows it does not match.
        ActionChains(self.driver).send_keys(Keys.TAB).send_keys("hall").perform()
        self.assertEqual(self.driver.execute_script("return document.activeElement.id"),
                         "filter")
        shown = [name for name, _, hidden in self.rows() if not hidden]
        self.assertEqual(shown, ["hall"])
        # Everything it fetched came from the sync itself, and nothing broke its own policy.
        fetched = self.driver.execute_script(
            "return performance.getEntriesByType('resource').map(e => e.name)")
        self.assertTrue(fetched)
        for url in fetched:
            self.assertTrue(url.startswith(WORLD.base + "/"), url)
        complaints = [entry["message"] for entry in self.driver.get_log("browser")
                      if entry["level"] == "SEVERE"]
        self.assertEqual(complaints, [])
        ActionChains(self.driver).send_keys(Keys.BACKSPACE * 4).perform()
        if ARGS.screenshot:
            time.sleep(1)
            self.driver.save_screenshot(ARGS.screenshot)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--simdisplay", required=True)
    parser.add_argument("--prometheus")
    parser.add_argument("--promtool")
    parser.add_argument("--rules")
    parser.add_argument("--dashboard")
    parser.add_argument("--chromium")
    parser.add_argument("--chromedriver")
    parser.add_argument("--screenshot")
    parser.add_argument("--wine-run")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
