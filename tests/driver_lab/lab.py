#!/usr/bin/env python3
"""The driver lab's host side: boots the guest, plays each line's display with varnel-simdisplay
on the socket qemu serves for it, pulls the FTDI adapter out and puts it back over QMP, runs
varnel-clock in the guest over its console (hvc0) and judges what happens.

Run through scripts/driver-lab, which makes the kernel and the initramfs. The scenarios named
run one after the other in one guest, or (--serve) a guest stays up and runs those that other
processes ask for (--ask), so each can be a test of its own; each scenario's log goes to whoever
asked for it."""

import argparse
import contextlib
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "qemu_lab"))
# pylint: disable=wrong-import-position
from qmp import Qmp  # noqa: E402
from reporting import LabFailure, check, log, wait_for  # noqa: E402
from serving import ask, leave, serve  # noqa: E402
from simdisplay import Display  # noqa: E402

# The guest's ports, as the program names them.
UART = "/dev/ttyS0"
ADAPTER = "/dev/ttyUSB0"
ADAPTER_SERIAL = "LAB0001"
BY_ID = "/dev/serial/by-id/usb-QEMU_QEMU_USB_SERIAL_%s-if00-port0" % ADAPTER_SERIAL
ADAPTER_DEVICE = {"driver": "usb-serial", "id": "ftdi0", "bus": "xhci.0", "chardev": "usb0",
                  "serial": ADAPTER_SERIAL, "port": "1"}
# The guest's clock ticks (USER_HZ) per second, for the CPU times in /proc/PID/stat.
TICKS = 100
# A process that waits does next to nothing; one that spins on a dead descriptor burns the
# whole CPU. The line between them, as a share of one CPU over the time looked at.
SPIN_SHARE = 0.3
# How long sync may take to set a display that is back: far above its goal, only to end a hang.
BACK_BOUND = 10


class Console:
    """The guest's shell on hvc0: one command a line, its output, then "@@rc N"."""

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.buffer = b""

    def read_until(self, pattern, timeout):
        deadline = time.monotonic() + timeout
        while True:
            match = re.search(pattern, self.buffer)
            if match:
                before = self.buffer[:match.start()]
                self.buffer = self.buffer[match.end():]
                return before.decode(errors="replace"), match
            left = deadline - time.monotonic()
            if left <= 0:
                raise LabFailure("the guest did not answer in %s s; it said: %r" %
                                 (timeout, self.buffer[-2000:]))
            self.sock.settimeout(left)
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                continue
            if not chunk:
                raise LabFailure("the guest console closed")
            self.buffer += chunk

    def run(self, command, timeout=20, quiet=False):
        self.sock.sendall(command.encode() + b"\n")
        out, match = self.read_until(rb"@@rc (\d+)\r?\n", timeout)
        rc = int(match.group(1))
        if not quiet:
            log("guest$ %s  -> %d" % (command, rc))
            for line in out.rstrip().splitlines():
                log("        | " + line)
        return rc, out


class Guest:
    def __init__(self, args, folder, uart_options=(), adapter_options=()):
        self.args = args
        self.folder = folder
        self.trace_path = os.path.join(folder, "trace.log")
        sockets = {n: os.path.join(folder, n + ".sock") for n in ("qmp", "con", "uart0", "usb0")}
        self.sockets = sockets
        command = [
            "qemu-system-x86_64", "-nodefaults", "-no-user-config", "-display", "none",
            "-smp", "1", "-m", "256M", "-no-reboot",
            "-bios", "/usr/share/qemu/qboot.rom",
            "-kernel", args.kernel, "-initrd", args.initramfs,
            "-append", "quiet loglevel=1 panic=-1",
            "-qmp", "unix:%s,server=on,wait=off" % sockets["qmp"],
            "-chardev", "socket,id=con,path=%s,server=on,wait=off" % sockets["con"],
            "-device", "virtio-serial-pci", "-device", "virtconsole,chardev=con",
            "-chardev", "socket,id=uart0,path=%s,server=on,wait=off" % sockets["uart0"],
            "-serial", "chardev:uart0",
            "-chardev", "socket,id=usb0,path=%s,server=on,wait=off" % sockets["usb0"],
            "-device", "qemu-xhci,id=xhci",
            "-device", "usb-serial,id=ftdi0,bus=xhci.0,chardev=usb0,serial=%s" % ADAPTER_SERIAL,
            "-trace", "enable=serial_write", "-trace", "enable=usb_serial_handle_control",
            "-D", self.trace_path,
        ]
        self.started = time.monotonic()
        self.qemu_err = open(os.path.join(folder, "qemu.stderr"), "w")
        self.qemu = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                                     stdout=self.qemu_err, stderr=self.qemu_err)
        wait_for("qemu's sockets", lambda: all(os.path.exists(p) for p in sockets.values())
                 or self.qemu.poll() is not None, 20)
        if self.qemu.poll() is not None:
            raise LabFailure("qemu ended at once: " + open(self.qemu_err.name).read())
        self.qmp = Qmp(sockets["qmp"])
        self.uart = Display(args.simdisplay, sockets["uart0"], folder, "uart", uart_options)
        self.adapter = Display(args.simdisplay, sockets["usb0"], folder, "adapter",
                               adapter_options)
        self.adapter_in = True
        self.console = Console(sockets["con"])
        self.console.read_until(rb"@@ready\r?\n", 90)
        log("guest up in %.1f s" % (time.monotonic() - self.started))

    def run(self, command, timeout=20, quiet=False):
        return self.console.run(command, timeout, quiet)

    def replace_display(self, which, options=()):
        """A display switched off and another one on: the socket closes and opens again."""
        old = getattr(self, which)
        old.stop()
        setattr(self, which, Display(self.args.simdisplay, self.sockets[
            "uart0" if which == "uart" else "usb0"], self.folder, which, options))

    def pull_adapter(self):
        self.qmp.command("device_del", id="ftdi0")
        self.qmp.wait_event("DEVICE_DELETED", 10)
        self.adapter_in = False
        log("adapter pulled out (QMP device_del, DEVICE_DELETED)")

    def put_adapter_back(self):
        self.qmp.command("device_add", **ADAPTER_DEVICE)
        self.adapter_in = True
        log("adapter put back (QMP device_add)")

    def adapters(self):
        _, out = self.run("ls /dev/ttyUSB* 2>/dev/null; true", quiet=True)
        return out.split()

    def wait_adapter(self, name=ADAPTER, timeout=10):
        return wait_for(name, lambda: name in self.adapters(), timeout)

    def cpu_ticks(self, pid):
        """utime + stime of a guest process, or None once it has ended."""
        rc, out = self.run("cat /proc/%s/stat 2>/dev/null" % pid, quiet=True)
        if rc != 0 or not out.strip():
            return None
        fields = out[out.rindex(")") + 2:].split()
        if fields[0] == "Z":
            return None
        return int(fields[11]) + int(fields[12])

    def holds(self, pid, device):
        """Whether a guest process has a descriptor on `device` (a dead one included)."""
        _, out = self.run("ls -l /proc/%s/fd 2>/dev/null; true" % pid, quiet=True)
        return device in out

    def trace(self):
        with open(self.trace_path, errors="replace") as f:
            return f.read()

    def stop(self):
        for d in (getattr(self, "uart", None), getattr(self, "adapter", None)):
            if d:
                d.stop()
        if self.qemu.poll() is None:
            self.qemu.kill()
            self.qemu.wait(10)
        self.qemu_err.close()


# ---------------------------------------------------------------------------------------------
# Helpers that run in the guest.

def start(guest, command, output):
    """Starts `command` in the background; returns its process id."""
    _, out = guest.run("%s >%s 2>&1 </dev/null & echo $!" % (command, output))
    return out.split()[-1]


def end_of(guest, pid, timeout):
    """Waits for a background process; returns its exit status (None when still running)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        rc, out = guest.run("kill -0 %s 2>/dev/null || { wait %s; echo exit=$?; }" % (pid, pid),
                            quiet=True)
        m = re.search(r"exit=(\d+)", out)
        if m:
            return int(m.group(1))
        time.sleep(0.1)
    return None


def show(guest, path):
    guest.run("cat " + path)


def wait_open(guest, pid, device, output, what, timeout=15):
    """Waits for a background process to have `device` open. When it does not, tells what it
    said, where it waits (or that it has ended) and which processes hold the device."""
    try:
        wait_for(what + " to open " + device, lambda: guest.holds(pid, device), timeout)
    except LabFailure:
        show(guest, output)
        guest.run("cat /proc/%s/stat /proc/%s/wchan /proc/%s/stack 2>&1; true" % (pid, pid, pid))
        log("        holders of %s: %s" % (device, port_holders(guest, device) or "none"))
        guest.run("ps | grep -v ' \\[.*\\]$'")  # without the kernel's threads
        raise


def port_holders(guest, device=r"tty(S|USB)[0-9]+"):
    """The guest's processes that have a line open (`device`, a pattern for grep -E), as
    "PID NAME" texts."""
    _, out = guest.run("for d in /proc/[0-9]*; do ls -l $d/fd 2>/dev/null | "
                       "grep -qE '/dev/%s( |$)' && echo ${d#/proc/} $(cat $d/comm); done; true" %
                       device, quiet=True)
    return out.strip().splitlines()


def no_spin(guest, pid, seconds, what):
    """Whether the process, if still there, used less than SPIN_SHARE of the CPU for `seconds`."""
    before = guest.cpu_ticks(pid)
    time.sleep(seconds)
    after = guest.cpu_ticks(pid)
    if before is None or after is None:
        log("        %s: process has ended" % what)
        return True
    share = (after - before) / TICKS / seconds
    log("        %s: %.2f s of CPU over %.1f s" % (what, (after - before) / TICKS, seconds))
    return share < SPIN_SHARE


# ---------------------------------------------------------------------------------------------
# The scenarios. They share a guest; each starts with it as it booted (make_ready).

def scenario_list(guest):
    """list and list --probe name ttyS0 and the adapter, not the phantom ttyS1..3; set sets a
    display on the 16550 and on the FTDI."""
    _, types = guest.run("for t in /sys/class/tty/ttyS*/type; do echo $t $(cat $t); done")
    check(re.search(r"ttyS0/type 4", types) is not None, "ttyS0 is a 16550A (type 4)")
    check(len(re.findall(r"ttyS[123]/type 0", types)) == 3, "ttyS1..3 are phantoms (type 0)")
    guest.run("ls -l /dev/serial/by-id")
    for probe in ("", " --probe"):
        rc, out = guest.run("varnel-clock --json list" + probe)
        ports = [json.loads(line) for line in out.splitlines() if line.startswith("{")]
        text = json.dumps(ports)
        check(rc == 0, "list%s exits 0" % probe)
        check(UART in text and ADAPTER in text, "list%s names ttyS0 and ttyUSB0" % probe)
        check(not re.search(r"/dev/ttyS[123]\b", text), "list%s skips ttyS1..3" % probe)
        check(BY_ID in text, "list%s gives the adapter's by-id path" % probe)
    for port, display in ((UART, guest.uart), (ADAPTER, guest.adapter)):
        before = display.obeyed()
        rc, _ = guest.run("varnel-clock set " + port, timeout=30)
        check(rc == 0 and display.obeyed() == before + 1,
              "set %s: the display obeyed one packet and the verdict is OK" % port)


def watch_pulled_out(guest):
    pid = start(guest, "varnel-clock watch " + ADAPTER, "/tmp/watch.log")
    wait_for("watch's first report",
             lambda: "offset" in guest.run("cat /tmp/watch.log", quiet=True)[1], 15)
    guest.pull_adapter()
    rc = end_of(guest, pid, 3)
    show(guest, "/tmp/watch.log")
    check(rc == 7, "watch: ends with exit 7 (line gone) at once, got %s" % rc)
    guest.put_adapter_back()
    guest.wait_adapter()


def set_check_pulled_out(guest):
    # A display that obeys but never reports keeps set listening for its whole 3 s.
    guest.replace_display("adapter", ["--silent"])
    guest.wait_adapter()
    pid = start(guest, "varnel-clock set " + ADAPTER, "/tmp/set.log")
    wait_for("the packet", lambda: guest.adapter.obeyed() == 1, 10)
    guest.pull_adapter()
    ok = no_spin(guest, pid, 0.5, "set after the pull")
    rc = end_of(guest, pid, 3)
    show(guest, "/tmp/set.log")
    check(ok and rc == 7, "set: its check reports the line gone (exit 7), no spin; got %s" % rc)
    guest.put_adapter_back()
    guest.wait_adapter()
    guest.replace_display("adapter")
    guest.wait_adapter()


def sync_pulled_out(guest, port):
    guest.run("printf '[display.lab]\\nport = \"%s\"\\n' >/tmp/sync.toml" % port)
    pid = start(guest, "varnel-clock sync --allow-unsynced -c /tmp/sync.toml", "/tmp/sync.log")
    sets = lambda: guest.run("grep -c ': set (' /tmp/sync.log", quiet=True)[1].strip()
    wait_for("sync's first set", lambda: sets() == "1", 20)
    guest.pull_adapter()
    wait_for("sync to see the line gone",
             lambda: ": gone" in guest.run("cat /tmp/sync.log", quiet=True)[1], 5)
    check(not guest.holds(pid, "ttyUSB"), "sync (%s): releases the line at once" % port)
    check(no_spin(guest, pid, 2, "sync while the adapter is out"), "sync: no spin while out")
    back = time.monotonic()
    guest.put_adapter_back()
    wait_for("sync to set the display again", lambda: sets() == "2", BACK_BOUND)
    took = time.monotonic() - back
    guest.run("kill %s; wait %s" % (pid, pid))
    show(guest, "/tmp/sync.log")
    # The figure is told, and only bounded (BACK_BOUND): the goal is 2 s (the guest's USB
    # enumeration, sync's half-second retry, the wait for the PC's next second), but a loaded CI
    # machine under TCG is no place to hold a program to fractions of a second.
    log("        sync (%s): set the display again %.2f s after it was put back (goal 2 s)" %
        (port, took))


def scenario_unplug(guest):
    """Pulled out during watch, set's check and sync: the line is reported gone, let go at once,
    no spin; sync sets the display again once it is back (how long it took is logged), by name
    or by-id link."""
    watch_pulled_out(guest)
    set_check_pulled_out(guest)
    sync_pulled_out(guest, ADAPTER)
    guest.wait_adapter()
    sync_pulled_out(guest, BY_ID)


def window_port_pulled_out(guest):
    """The window's port (the serial layer's watcher) sees the pull as the line gone, does not
    spin, and lets go of the dead descriptor while the window keeps its open state until Close."""
    pid = start(guest, "driver-lab-window-port " + ADAPTER, "/tmp/window.log")
    wait_for("the window's port to receive",
             lambda: "receiving" in guest.run("cat /tmp/window.log", quiet=True)[1], 15)
    guest.pull_adapter()
    check(no_spin(guest, pid, 1.5, "the window's port after the pull"),
          "window's port: its watcher does not spin once the adapter is out")
    check(not guest.holds(pid, "ttyUSB"),
          "window's port: still open for the window, it has let go of the dead descriptor")
    guest.put_adapter_back()
    name = wait_for("the adapter", lambda: guest.adapters(), 10)
    guest.run("kill -USR1 %s; sleep 0.3; kill %s; wait %s" % (pid, pid, pid))
    show(guest, "/tmp/window.log")
    check(name == [ADAPTER], "window's port held it: it came back as %s" % " ".join(name))


def scenario_rename(guest):
    """The dead descriptor is closed when the hang-up is seen: the adapter comes back as
    ttyUSB0. A holder that cannot close it (stopped) shows the other outcome, ttyUSB1."""
    for holder in ("watch", "sync"):
        command = {"watch": "varnel-clock watch " + ADAPTER,
                   "sync": "varnel-clock sync --allow-unsynced " + ADAPTER}[holder]
        pid = start(guest, command, "/tmp/%s.log" % holder)
        wait_open(guest, pid, "ttyUSB0", "/tmp/%s.log" % holder, holder)
        time.sleep(1)
        guest.pull_adapter()
        time.sleep(0.5)
        guest.put_adapter_back()
        name = wait_for("the adapter", lambda: guest.adapters(), 10)
        guest.run("kill %s 2>/dev/null; wait %s" % (pid, pid))
        show(guest, "/tmp/%s.log" % holder)
        check(name == [ADAPTER], "%s held it: it came back as %s" % (holder, " ".join(name)))
    window_port_pulled_out(guest)
    # The control: a holder that is stopped keeps the dead descriptor.
    pid = start(guest, "varnel-clock watch " + ADAPTER, "/tmp/stopped.log")
    wait_open(guest, pid, "ttyUSB0", "/tmp/stopped.log", "watch")
    guest.run("kill -STOP " + pid)
    guest.pull_adapter()
    guest.put_adapter_back()
    name = wait_for("the adapter", lambda: guest.adapters(), 10)
    guest.run("kill -CONT %s; kill %s; wait %s" % (pid, pid, pid))
    check(name == ["/dev/ttyUSB1"], "a stopped holder keeps it: it came back as %s" %
          " ".join(name))


def modem_lines(trace, kind):
    """The states of DTR and RTS the trace shows, in order, as (dtr, rts) pairs."""
    states = []
    if kind == "uart":
        # serial_write addr 0x04 is the modem control register: bit 0 DTR, bit 1 RTS.
        for m in re.finditer(r"serial_write write addr 0x0*4 val 0x([0-9a-f]+)", trace):
            value = int(m.group(1), 16)
            states.append((value & 1, (value >> 1) & 1))
    else:
        # FTDI SET_MODEM_CTRL (request 0x4001): high byte which lines change, low byte their
        # levels.
        for m in re.finditer(r"usb_serial_handle_control dev \S+ got control 0x4001, value 0x([0-9a-f]+)",
                             trace):
            value = int(m.group(1), 16)
            last = states[-1] if states else (0, 0)
            dtr = value & 1 if value & 0x100 else last[0]
            rts = (value >> 1) & 1 if value & 0x200 else last[1]
            states.append((dtr, rts))
    return states


def scenario_modem_lines(guest):
    """DTR and RTS low after open and after close on the 16550 and the FTDI, for varnel-clock
    and for the window's port, as the trace shows; list --probe leaves them as it found them."""
    programs = (
        # name, command, how it closes the port
        ("varnel-clock", "varnel-clock watch --count 3 %s", lambda pid: end_of(guest, pid, 10)),
        ("window's port", "driver-lab-window-port %s",
         lambda pid: guest.run("kill -USR1 %s; sleep 0.3; kill %s; wait %s" % (pid, pid, pid))),
    )
    for kind, port in (("uart", UART), ("adapter", ADAPTER)):
        states_at = lambda: modem_lines(guest.trace(), kind)
        device = port.split("/")[-1]
        log("        %s: DTR/RTS changes before any open: %s" % (kind, states_at()))
        for program, command, close in programs:
            what = "%s, %s" % (kind, program)
            before = states_at()
            pid = start(guest, command % port, "/tmp/ml.log")
            wait_open(guest, pid, device, "/tmp/ml.log", program)
            # The driver raises both lines as it opens; the program lowers them after. On a
            # loaded machine that may take a moment: the check is what they settle at.
            with contextlib.suppress(LabFailure):
                wait_for("the lines to drop", lambda: states_at()[len(before):][-1:] == [(0, 0)],
                         5)
            while_open = states_at()[len(before):]
            check(guest.holds(pid, device), "%s: still open when the lines are read" % what)
            close(pid)
            after_close = states_at()[len(before):]
            log("        %s: while open %s; after close %s" % (what, while_open, after_close))
            check(while_open[-1:] == [(0, 0)],
                  "%s: DTR and RTS low while the port is open" % what)
            check(after_close[-1:] == [(0, 0)], "%s: DTR and RTS low after close" % what)
        found = states_at()[-1]
        n = len(states_at())
        guest.run("varnel-clock list --probe")
        probe = states_at()[n:]
        log("        %s: changes during list --probe: %s" % (kind, probe))
        check(not probe or probe[-1] == found, "%s: list --probe leaves them as found" % kind)


def scenario_peers(guest):
    """A peer that floods the 16550 and one that sends nothing: the program stays responsive
    and bounded."""
    # qemu's 16550 takes bytes as fast as the guest reads them; the display keeps to 9600 baud.
    guest.replace_display("uart", ["--flood", "--baud", "9600"])
    pid = start(guest, "varnel-clock watch " + UART, "/tmp/flood.log")
    time.sleep(2)
    check(no_spin(guest, pid, 2, "watch on a flood"), "watch on a flood: bounded CPU")
    guest.run("grep VmRSS /proc/%s/status" % pid)
    t = time.monotonic()
    guest.run("kill %s" % pid)
    rc = end_of(guest, pid, 5)
    took = time.monotonic() - t
    guest.run("tail -c 600 /tmp/flood.log")
    check(rc == 0, "watch on a flood: ends on SIGTERM with exit 0 (in %.2f s)" % took)
    rc, _ = guest.run("time varnel-clock check " + UART, timeout=30)
    check(rc in (0, 1, 2), "check on a flood: comes to a verdict")
    # A flood's reports do not come at the display's change of second, so the verdict may be
    # either; what counts is that set sends and comes to one.
    rc, _ = guest.run("time varnel-clock set " + UART, timeout=30)
    check(rc in (0, 4), "set on a flood: sends and comes to a verdict")

    guest.replace_display("uart", ["--silent"])
    rc, _ = guest.run("time varnel-clock set " + UART, timeout=30)
    check(rc == 5, "set on a silent display: exit 5, no report")
    rc, _ = guest.run("time varnel-clock watch --silence 3 " + UART, timeout=30)
    check(rc == 5, "watch on a silent display: exit 5 after its --silence")
    rc, _ = guest.run("time varnel-clock check " + UART, timeout=30)
    check(rc == 3, "check on a silent display: exit 3, UNKNOWN")


SCENARIOS = {
    "list": scenario_list,
    "unplug": scenario_unplug,
    "rename": scenario_rename,
    "modem-lines": scenario_modem_lines,
    "peers": scenario_peers,
}
def make_ready(guest):
    """Puts the guest back as it booted: no program running, plain displays on both lines, the
    adapter plugged in as ttyUSB0."""
    # Every program a scenario started ends here, a stopped one too (it is continued so that
    # it can take the SIGTERM); one that does not end within 5 s is killed, so that the shell's
    # wait cannot hang the console.
    guest.run("pids=$(pidof varnel-clock driver-lab-window-port); if [ -n \"$pids\" ]; then "
              "kill -CONT $pids; kill $pids; (sleep 5; kill -KILL $pids) & t=$!; "
              "wait $pids; kill $t; wait $t; fi 2>/dev/null; rm -f /tmp/*.log /tmp/*.toml; true",
              timeout=30, quiet=True)
    for which in ("uart", "adapter"):
        display = getattr(guest, which)
        if display.options or display.process.poll() is not None:
            guest.replace_display(which)
    if guest.adapters() != [ADAPTER]:
        if guest.adapter_in:
            guest.pull_adapter()
        guest.put_adapter_back()
    guest.wait_adapter()
    held = port_holders(guest)
    if held:
        raise LabFailure("left over from before, holding a line: " + "; ".join(held))


def run_scenario(guest, name):
    began = time.monotonic()
    log("=== scenario %s" % name)
    passed = False
    try:
        make_ready(guest)
        SCENARIOS[name](guest)
        passed = True
    except LabFailure as e:
        log("FAILED  %s: %s" % (name, e))
    log("=== scenario %s: %s in %.1f s" % (name, "passed" if passed else "FAILED",
                                          time.monotonic() - began))
    return passed


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--kernel")
    parser.add_argument("--initramfs")
    parser.add_argument("--simdisplay")
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("--serve", metavar="FOLDER",
                        help="boot, then run the scenarios asked for over FOLDER/lab.sock")
    parser.add_argument("--ask", metavar="FOLDER",
                        help="have the guest serving in FOLDER run the scenarios")
    parser.add_argument("scenarios", nargs="*", metavar="SCENARIO",
                        help=", ".join(sorted(SCENARIOS)) + "; stop (with --ask)")
    args = parser.parse_args()
    unknown = set(args.scenarios) - set(SCENARIOS) - ({"stop"} if args.ask else set())
    if unknown:
        parser.error("no such scenario: " + ", ".join(sorted(unknown)))

    if args.ask:
        return max([ask(args.ask, name, "driver-lab") for name in args.scenarios] or [0])

    # One guest for all the scenarios named here.
    folder = args.serve or tempfile.mkdtemp(prefix="driver-lab-")
    guest = None
    failed = []
    try:
        guest = Guest(args, folder)
        if args.serve:
            serve(folder, SCENARIOS, lambda name: run_scenario(guest, name))
        for name in args.scenarios:
            if not run_scenario(guest, name):
                failed.append(name)
    except LabFailure as e:
        log("FAILED  %s" % e)
        failed.append("boot")
    finally:
        if guest:
            guest.stop()
        if args.serve:
            leave(folder)
        elif args.keep or failed:
            log("the lab's files stay in " + folder)
        else:
            shutil.rmtree(folder, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
