#!/usr/bin/env python3
"""The Windows service and the installer under Wine, end to end.

  run_service_wine_tests.py --program varnel-clock.exe --simdisplay varnel-simdisplay
      --wine-run scripts/wine-run --msi varnel-setup-clock-V.msi --msi-stage DIR
      --build-msi packaging/windows/build-msi --version V

Each test is one Wine session (a fresh prefix from scripts/wine-run) driven through its command
interpreter: the service manager, msiexec and the programs run in it as on a Windows PC, with
COM3 linked to a simulated display. Exits 0 when every test passed, 77 when they cannot run here.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
import run_cli_tests  # noqa: E402  (its simulated display on a terminal kept from Wine's hang-up)

SKIP = 77
ARGS = None
# Only there to turn a hang into a failure.
PATIENCE_S = 120
DATA = r"C:\ProgramData\Varnel Setup Clock"
PROGRAMS = r"C:\Program Files\Varnel Setup Clock"


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class WineSession:
    """Commands for cmd.exe, run in one Wine session of their own (one prefix, one service
    manager) as a batch file; each command's exit code and output are read afterwards. (Wine's
    cmd.exe does not take commands one at a time from a pipe.)"""

    def __init__(self, folder):
        self.folder = folder
        self.lines = ["@echo off"]
        self.names = []

    def step(self, name, command):
        self.names.append(name)
        self.lines += ["echo @@begin %s@@" % name, command, "echo @@end %s@@ %%ERRORLEVEL%%" % name]

    def wait_for(self, flag):
        """Waits (up to a minute) until the test raises `flag` (see run)."""
        label = "wait_" + flag
        path = windows_path(os.path.join(self.folder, flag))
        self.lines += ["set tries=0", ":" + label, 'if exist "%s" goto %s_done' % (path, label),
                       "set /a tries+=1", "if %%tries%% geq 60 goto %s_done" % label,
                       "ping -n 2 127.0.0.1 >nul", "goto " + label, ":%s_done" % label]

    def wait_for_text(self, path, text):
        """Waits (up to a minute) until the file at `path` holds `text`."""
        label = "text%d" % len(self.lines)
        self.lines += ["set tries=0", ":" + label,
                       'find "%s" "%s" >nul' % (text, path),
                       "if not errorlevel 1 goto %s_done" % label,
                       "set /a tries+=1", "if %%tries%% geq 60 goto %s_done" % label,
                       "ping -n 2 127.0.0.1 >nul", "goto " + label, ":%s_done" % label]

    def run(self, coms=(), flags=None):
        """Runs the commands; returns {name: (exit code, output)} and the whole transcript.
        `flags` maps each flag to a test of the world outside Wine: once it holds, the flag is
        raised."""
        flags = dict(flags or {})
        script = os.path.join(self.folder, "steps.bat")
        with open(script, "w", newline="\r\n") as out:
            out.write("\n".join(self.lines + ["exit 0"]) + "\n")
        template = os.environ.get("VARNEL_WINE_TEMPLATE", "/tmp/varnel-wine-template") + "-win32"
        links = []
        for number, device in coms:
            links += ["--com", "%d=%s" % (number, device)]
        output = os.path.join(self.folder, "transcript")
        with open(output, "wb") as out:
            process = subprocess.Popen(
                [ARGS.wine_run] + links +
                [template + "/drive_c/windows/system32/cmd.exe", "/c", windows_path(script)],
                stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
        deadline = time.monotonic() + PATIENCE_S * 3
        while process.poll() is None and time.monotonic() < deadline:
            for flag, holds in list(flags.items()):
                if holds():
                    open(os.path.join(self.folder, flag), "w").close()
                    del flags[flag]
            time.sleep(0.2)
        if process.poll() is None:
            os.killpg(process.pid, 9)
        process.wait()
        with open(output, "rb") as out:
            transcript = out.read().decode(errors="replace").replace("\r", "")
        results = {}
        for name in self.names:
            found = re.search(r"@@begin %s@@\n(.*?)@@end %s@@ (-?\d+)" % (name, name), transcript,
                              re.S)
            if found:
                results[name] = (int(found.group(2)), found.group(1))
        return results, transcript


class WineTest(unittest.TestCase):
    def session(self):
        folder = tempfile.mkdtemp(prefix="varnel-service-test.")
        self.addCleanup(shutil.rmtree, folder)
        return WineSession(folder)

    def run_session(self, session, coms=(), flags=None):
        results, transcript = session.run(coms, flags)
        print(transcript, file=sys.stderr)
        self.assertEqual(set(results), set(session.names), transcript)
        return results

    def ok(self, results, name):
        code, out = results[name]
        self.assertEqual(code, 0, "%s\n%s" % (name, out))
        return out

    def display(self):
        display = run_cli_tests.Display()
        self.addCleanup(display.stop)
        return display

    def put_config(self, session, text):
        config = os.path.join(session.folder, "sync.toml")
        with open(config, "w") as out:
            out.write(text)
        session.step("mkdir", 'mkdir "%s"' % DATA)
        session.step("config", 'copy /y "%s" "%s\\sync.toml"' % (windows_path(config), DATA))


class ServiceTest(WineTest):
    def test_service_sets_a_display_stops_cleanly_and_is_removed(self):
        display = self.display()
        session = self.session()
        program = windows_path(ARGS.program)
        log = DATA + "\\sync.log"
        # Wine tells that the PC clock is not synchronised.
        self.put_config(session, 'allow_unsynced = true\n[display.hall]\nport = "COM3"\n')
        session.step("install", program + " service install")
        session.step("start", program + " service start")
        session.wait_for("set")
        session.step("query", "sc query VarnelClockSync")
        session.step("status", program + " service status")
        session.step("stop", program + " service stop")
        # The port is free again: the command line opens it and has its verdict.
        session.step("check", program + " check COM3 --reports 2")
        session.step("log", 'type "%s"' % log)
        session.step("uninstall", program + " service uninstall")
        session.step("gone", "sc query VarnelClockSync")
        results = self.run_session(session, coms=[(3, display.path)],
                                   flags={"set": lambda: len(display.obeyed()) > 0})

        self.assertIn("VarnelClockSync installed", self.ok(results, "install"))
        self.assertIn("VarnelClockSync: RUNNING", self.ok(results, "start"))
        self.assertRegex(self.ok(results, "query"), r"STATE\s+:\s+4\s+RUNNING")
        self.assertIn("VarnelClockSync: RUNNING (process ", self.ok(results, "status"))
        self.assertIn("VarnelClockSync: STOPPED", self.ok(results, "stop"))
        self.assertIn(results["check"][0], (0, 1, 2), results["check"][1])
        log = self.ok(results, "log")
        for line in ("service: started, config " + DATA + "\\sync.toml",
                     "hall: open COM3", "hall: set (start)", "sync: stopped", "service: stopped"):
            self.assertIn(line, log)
        # Every packet the display took was one the service logged before it stopped (check
        # sends nothing): no byte after the stop.
        self.assertEqual(len(display.obeyed()), log.count("hall: set ("), log)
        self.assertIn("VarnelClockSync removed", self.ok(results, "uninstall"))
        self.assertNotEqual(results["gone"][0], 0, results["gone"][1])

    def test_paramchange_applies_the_changed_config_display_by_display(self):
        hall = self.display()
        porch = self.display()
        session = self.session()
        program = windows_path(ARGS.program)
        log = DATA + "\\sync.log"
        # Allowed offsets far beyond what a busy machine makes of the reports: any set beside the
        # first ones would be the reload's.
        hall_table = 'max_offset = 60\n[display.hall]\nport = "COM3"\n'
        changed = os.path.join(session.folder, "changed.toml")
        broken = os.path.join(session.folder, "broken.toml")
        with open(changed, "w") as out:
            out.write('allow_unsynced = true\n' + hall_table +
                      'interval = 600\n[display.porch]\nport = "COM4"\n')
        with open(broken, "w") as out:
            out.write('allow_unsynced = true\n' + hall_table + 'speed = 9600\n')
        self.put_config(session, 'allow_unsynced = true\n' + hall_table)
        session.step("install", program + " service install")
        session.step("start", program + " service start")
        session.wait_for("hall set")
        session.step("change", 'copy /y "%s" "%s\\sync.toml"' % (windows_path(changed), DATA))
        session.step("reload", program + " service reload")
        session.wait_for("porch set")
        session.step("break", 'copy /y "%s" "%s\\sync.toml"' % (windows_path(broken), DATA))
        session.step("reload broken", program + " service reload")
        session.wait_for_text(log, "reload refused")
        session.step("status", program + " service status")
        session.step("stop", program + " service stop")
        session.step("log", 'type "%s"' % log)
        session.step("uninstall", program + " service uninstall")
        results = self.run_session(session, coms=[(3, hall.path), (4, porch.path)],
                                   flags={"hall set": lambda: len(hall.obeyed()) > 0,
                                          "porch set": lambda: len(porch.obeyed()) > 0})

        self.assertIn("VarnelClockSync: RUNNING", self.ok(results, "start"))
        self.assertIn("VarnelClockSync: reloading", self.ok(results, "reload"))
        self.ok(results, "reload broken")
        self.assertIn("VarnelClockSync: RUNNING (process ", self.ok(results, "status"))
        log = self.ok(results, "log")
        for line in ("reloaded %s\\sync.toml: 1 added, 0 removed, 1 changed, 0 unchanged" % DATA,
                     "porch: open COM4", "porch: set (start)",
                     "reload refused, the displays run on as they were: %s\\sync.toml:5: "
                     'unknown key "speed" in display "hall"' % DATA):
            self.assertIn(line, log)
        # The display that stayed was neither opened again nor set because of the reload.
        self.assertEqual(log.count("hall: open COM3"), 1, log)
        self.assertEqual(log.count("hall: set ("), 1, log)
        self.assertEqual(len(hall.obeyed()), 1, log)

    def test_config_that_cannot_be_used_stops_with_its_exit_code(self):
        session = self.session()
        program = windows_path(ARGS.program)
        self.put_config(session, 'interval = 3600\n[display.hall]\nport = "COM3"\nspeed = 9600\n')
        session.step("install", program + " service install")
        session.step("start", program + " service start")
        session.step("query", "sc query VarnelClockSync")
        session.step("log", 'type "%s\\sync.log"' % DATA)
        session.step("run", program + " service run")
        results = self.run_session(session)

        self.ok(results, "install")
        code, out = results["start"]
        self.assertEqual(code, 3, out)
        self.assertIn("VarnelClockSync: STOPPED (exit code 64", out)
        query = self.ok(results, "query")
        self.assertRegex(query, r"WIN32_EXIT_CODE\s+:\s+1066")  # ERROR_SERVICE_SPECIFIC_ERROR
        self.assertRegex(query, r"SERVICE_EXIT_CODE\s+:\s+64")
        self.assertIn("config: " + DATA + "\\sync.toml:4: ", self.ok(results, "log"))
        # Started by hand rather than by the service manager.
        code, out = results["run"]
        self.assertEqual(code, 64, out)
        self.assertIn("only the service manager starts this", out)


class InstallerTest(WineTest):
    def next_version_msi(self, folder):
        major, minor, patch = ARGS.version.split(".")
        version = "%s.%s.%d" % (major, minor, int(patch) + 1)
        msi = os.path.join(folder, "varnel-setup-clock-%s.msi" % version)
        subprocess.run([ARGS.build_msi, ARGS.msi_stage, version, msi], check=True, timeout=120)
        return version, msi

    @staticmethod
    def look(session, when):
        for name in ("VarnelSetupClock.exe", "varnel-clock.exe", "LICENSE.txt",
                     "THIRD-PARTY-NOTICES.txt", "README.txt"):
            session.step("%s %s" % (when, name), 'dir "%s\\%s"' % (PROGRAMS, name))
        session.step(when + " shortcuts", r"dir /s /b C:\*.lnk")
        session.step(when + " service", "sc query VarnelClockSync")
        session.step(when + " PATH", r'reg query "HKLM\System\CurrentControlSet\Control\Session '
                     r'Manager\Environment" /v PATH')
        session.step(when + " products",
                     r'reg query "HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall" /s')
        session.step(when + " config", 'type "%s\\sync.toml"' % DATA)

    def installed(self, results, when):
        present = {}
        for name in ("VarnelSetupClock.exe", "varnel-clock.exe", "LICENSE.txt",
                     "THIRD-PARTY-NOTICES.txt", "README.txt"):
            present[name] = results["%s %s" % (when, name)][0] == 0
        present["shortcut"] = "\\Varnel Setup Clock.lnk" in results[when + " shortcuts"][1]
        present["service"] = results[when + " service"][0] == 0
        present["on PATH"] = PROGRAMS in results[when + " PATH"][1]
        return present

    @staticmethod
    def product_versions(results, when):
        """DisplayVersion of every installed product named Varnel Setup Clock."""
        versions = []
        for entry in re.split(r"\n(?=HKEY_)", results[when + " products"][1]):
            if re.search(r"DisplayName\s+REG_SZ\s+Varnel Setup Clock\s*$", entry, re.M):
                versions += re.findall(r"DisplayVersion\s+REG_SZ\s+(\S+)", entry)
        return versions

    def test_install_upgrade_and_remove(self):
        session = self.session()
        next_version, next_msi = self.next_version_msi(session.folder)
        session.step("install", "start /wait msiexec /i %s /qn DISPLAY_PORT=COM3" %
                     windows_path(ARGS.msi))
        self.look(session, "installed")
        session.step("edit", 'echo # kept by hand>> "%s\\sync.toml"' % DATA)
        session.step("upgrade", "start /wait msiexec /i %s /qn" % windows_path(next_msi))
        self.look(session, "upgraded")
        session.step("remove", "start /wait msiexec /x %s /qn" % windows_path(next_msi))
        self.look(session, "removed")
        results = self.run_session(session)

        self.ok(results, "install")
        self.assertEqual(set(self.installed(results, "installed").values()), {True},
                         self.installed(results, "installed"))
        self.assertRegex(results["installed service"][1], r"STATE\s+:\s+4\s+RUNNING")
        self.assertRegex(results["installed config"][1],
                         r'\[display\.first\]\s*\nport\s*=\s*"COM3"')
        self.assertEqual(self.product_versions(results, "installed"), [ARGS.version])

        self.ok(results, "upgrade")
        self.assertEqual(self.product_versions(results, "upgraded"), [next_version])
        self.assertEqual(set(self.installed(results, "upgraded").values()), {True},
                         self.installed(results, "upgraded"))
        self.assertIn("# kept by hand", results["upgraded config"][1])

        self.ok(results, "remove")
        self.assertEqual(self.product_versions(results, "removed"), [])
        self.assertEqual(set(self.installed(results, "removed").values()), {False},
                         self.installed(results, "removed"))
        self.assertIn("# kept by hand", self.ok(results, "removed config"))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ("--program", "--simdisplay", "--wine-run", "--msi", "--msi-stage",
                   "--build-msi", "--version"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    if not os.access(ARGS.simdisplay, os.X_OK):
        print("%s is missing: build the linux preset first" % ARGS.simdisplay, file=sys.stderr)
        return SKIP
    run_cli_tests.ARGS = argparse.Namespace(simdisplay=ARGS.simdisplay, wine_run=ARGS.wine_run)
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
