"""The site lab's guest: qemu booting the Debian image with its lines (a 16550 for a display,
a PCI 16550 that ser2net serves, an FTDI adapter that comes and goes over QMP), each display
played by varnel-simdisplay on the host end, and the agent through which the host runs commands
in the guest."""

import json
import os
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "qemu_lab"))
# pylint: disable=wrong-import-position
from qmp import Qmp  # noqa: E402
from reporting import LabFailure, log, wait_for  # noqa: E402
from simdisplay import Display  # noqa: E402

# The guest's lines, as a site administrator finds them. ttyS0 is the guest's console.
UART = "/dev/ttyS1"
# A PCI 16550 (its own interrupt; the ISA ports beside ttyS1 share theirs): the line ser2net
# serves on the network.
NET_LINE = "/dev/ttyS4"
# Another PCI 16550, for a display added while the service runs.
SPARE_LINE = "/dev/ttyS5"
ADAPTER_SERIAL = "SITE0001"
BY_ID = "/dev/serial/by-id/usb-QEMU_QEMU_USB_SERIAL_%s-if00-port0" % ADAPTER_SERIAL
ADAPTER_DEVICE = {"driver": "usb-serial", "id": "ftdi0", "bus": "xhci.0", "chardev": "usb0",
                  "serial": ADAPTER_SERIAL}
AGENT_PORT = "org.varnel.lab.agent"
# How long a boot may take at most: TCG on a loaded machine.
BOOT_BOUND = 300
# A kernel under KVM prints its first line well within this.
KVM_PROBE = 10


def kvm_usable(image):
    """Whether a guest runs under KVM here: /dev/kvm can be there and qemu start with it while
    the guest never runs (a nested host's KVM), so the kernel must be seen to start."""
    if not os.access("/dev/kvm", os.R_OK | os.W_OK):
        return False
    probe = subprocess.Popen(
        ["qemu-system-x86_64", "-nodefaults", "-no-user-config", "-display", "none",
         "-accel", "kvm", "-cpu", "max", "-m", "256M", "-bios", "/usr/share/qemu/qboot.rom",
         "-kernel", os.path.join(image, "vmlinux"), "-append", "console=ttyS0",
         "-serial", "stdio"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
        stderr=subprocess.DEVNULL)
    try:
        os.set_blocking(probe.stdout.fileno(), False)
        seen = b""
        deadline = time.monotonic() + KVM_PROBE
        while time.monotonic() < deadline and b"Linux version" not in seen:
            seen += probe.stdout.read() or b""
            time.sleep(0.1)
        usable = b"Linux version" in seen
    finally:
        probe.kill()
        probe.wait()
    log("KVM: %s" % ("usable" if usable else "/dev/kvm is there but a guest does not start "
                     "under it: TCG"))
    return usable


class Agent:
    """The host's end of the guest's agent: a JSON request a line, a JSON answer a line."""

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.buffer = b""
        self.next_id = 0

    def _message(self, timeout):
        deadline = time.monotonic() + timeout
        while b"\n" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise LabFailure("the guest's agent said nothing for %s s" % timeout)
            self.sock.settimeout(left)
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                continue
            if not chunk:
                raise LabFailure("the guest's agent port closed")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        try:
            return json.loads(line)
        except ValueError:
            return {}

    def wait_ready(self, timeout):
        """Waits for the agent to say it has started; returns the guest's boot id."""
        deadline = time.monotonic() + timeout
        while True:
            message = self._message(max(0.1, deadline - time.monotonic()))
            if "ready" in message:
                return message["ready"]

    def run(self, command, user="root", timeout=60):
        self.next_id += 1
        request = {"id": self.next_id, "command": command, "user": user, "timeout": timeout}
        self.sock.sendall(json.dumps(request).encode() + b"\n")
        while True:
            message = self._message(timeout + 10)
            if message.get("id") == self.next_id:
                return message["rc"], message["out"]


class Guest:
    def __init__(self, image, share, simdisplay, folder, adapter_at_boot=True):
        self.folder = folder
        self.simdisplay = simdisplay
        self.sockets = {n: os.path.join(folder, n + ".sock")
                        for n in ("qmp", "agent", "uart", "net", "spare", "adapter")}
        overlay = os.path.join(folder, "overlay.qcow2")
        subprocess.run(["qemu-img", "create", "-q", "-f", "qcow2", "-F", "raw", "-b",
                        os.path.join(image, "disk.img"), overlay], check=True)
        accel = os.environ.get("SITE_LAB_ACCEL") or ("kvm" if kvm_usable(image) else "tcg")
        s = self.sockets
        command = [
            "qemu-system-x86_64", "-nodefaults", "-no-user-config", "-display", "none",
            "-accel", accel, "-cpu", "max", "-smp", "2", "-m", "1G",
            "-bios", "/usr/share/qemu/qboot.rom",
            "-kernel", os.path.join(image, "vmlinux"),
            "-initrd", os.path.join(image, "initrd.img"),
            "-append", "root=/dev/vda rw console=ttyS0 quiet panic=-1 8250.nr_uarts=8",
            "-drive", "file=%s,if=virtio,format=qcow2,cache=unsafe" % overlay,
            "-virtfs", "local,path=%s,mount_tag=lab,security_model=none,readonly=on" % share,
            "-qmp", "unix:%s,server=on,wait=off" % s["qmp"],
            "-device", "virtio-serial-pci",
            "-chardev", "socket,id=agent,path=%s,server=on,wait=off" % s["agent"],
            "-device", "virtserialport,chardev=agent,name=" + AGENT_PORT,
            "-chardev", "file,id=console,path=%s" % os.path.join(folder, "console.log"),
            "-serial", "chardev:console",
            "-chardev", "socket,id=uart,path=%s,server=on,wait=off" % s["uart"],
            "-serial", "chardev:uart",
            "-chardev", "socket,id=net,path=%s,server=on,wait=off" % s["net"],
            "-device", "pci-serial,chardev=net",
            "-chardev", "socket,id=spare,path=%s,server=on,wait=off" % s["spare"],
            "-device", "pci-serial,chardev=spare",
            "-chardev", "socket,id=usb0,path=%s,server=on,wait=off" % s["adapter"],
            "-device", "qemu-xhci,id=xhci",
        ]
        if adapter_at_boot:
            command += ["-device", ",".join(["usb-serial"] + ["%s=%s" % kv for kv in
                                                              ADAPTER_DEVICE.items()
                                                              if kv[0] != "driver"])]
        self.adapter_in = adapter_at_boot
        self.started = time.monotonic()
        self.qemu_err = open(os.path.join(folder, "qemu.stderr"), "w")
        self.qemu = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                                     stdout=self.qemu_err, stderr=self.qemu_err)
        wait_for("qemu's sockets", lambda: all(os.path.exists(p) for p in s.values())
                 or self.qemu.poll() is not None, 20)
        if self.qemu.poll() is not None:
            raise LabFailure("qemu ended at once: " + open(self.qemu_err.name).read())
        self.qmp = Qmp(s["qmp"])
        self.accelerator = "KVM" if self.qmp.command("query-kvm")["enabled"] else "TCG"
        self.displays = {name: Display(simdisplay, s[name], folder, name)
                         for name in ("uart", "net", "spare", "adapter")}
        self.agent = Agent(s["agent"])
        self.boot_id = self.agent.wait_ready(BOOT_BOUND)
        self.boot_seconds = time.monotonic() - self.started
        log("guest up (%s) in %.1f s" % (self.accelerator, self.boot_seconds))

    def run(self, command, user="root", timeout=60, quiet=False):
        rc, out = self.agent.run(command, user, timeout)
        if not quiet:
            log("guest%s %s  -> %d" % ("$" if user != "root" else "#", command, rc))
            for line in out.rstrip().splitlines():
                log("        | " + line)
        return rc, out

    def reboot(self):
        """Reboots the guest as an administrator would; waits for its agent to start again."""
        before = self.boot_id
        started = time.monotonic()
        # In the background: the agent is stopped on the way down, before it could answer.
        self.agent.run("(sleep 1; systemctl reboot) >/dev/null 2>&1 &", timeout=30)
        self.boot_id = self.agent.wait_ready(BOOT_BOUND)
        if self.boot_id == before:
            raise LabFailure("the agent started again without a reboot")
        log("guest rebooted in %.1f s" % (time.monotonic() - started))

    def pull_adapter(self):
        self.qmp.command("device_del", id="ftdi0")
        self.qmp.wait_event("DEVICE_DELETED", 10)
        self.adapter_in = False
        log("adapter pulled out (QMP device_del, DEVICE_DELETED)")

    def plug_adapter(self):
        self.qmp.command("device_add", **ADAPTER_DEVICE)
        self.adapter_in = True
        log("adapter plugged in (QMP device_add)")

    def replace_display(self, name, options=()):
        """A display switched off and another one on: its socket closes and opens again."""
        old = self.displays[name]
        old.stop()
        self.displays[name] = Display(self.simdisplay, old.socket_path, self.folder, name,
                                      options)

    def stop(self):
        for d in self.displays.values() if hasattr(self, "displays") else ():
            d.stop()
        if self.qemu.poll() is None:
            self.qemu.kill()
            self.qemu.wait(10)
        self.qemu_err.close()
