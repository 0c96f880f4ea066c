#!/usr/bin/env python3
"""Runs a real ser2net on 127.0.0.1 with a pseudo-terminal as its serial line, for the network
line tests, and serves the test program the line's far end.

Runs the test program with --harness-port=PORT (under Wine when --wine-run is given). The program
connects to 127.0.0.1:PORT and sends one-line commands, each answered with one line:

  SERVE tcp|rfc2217 [ipv4|ipv6|any] [SETTINGS]  a fresh line and ser2net on a free port, e.g.
                                 SERVE rfc2217 ipv4 19200e71 (default 9600n81)  -> PORT n
  STOP                           kill ser2net (its connections drop)            -> OK
  START                          start it again on the same port and line       -> OK
  SEND HEX                       bytes from the line, as the display sends them -> OK
  RECV COUNT MS                  what reached the line: COUNT bytes or what came in MS ms
                                                                                -> DATA HEX
  LINE                           the line's settings, as ser2net left them
                                 -> LINE speed=9600 csize=8 parenb=0 cstopb=0 crtscts=0
  MUTE                           a server whose connections are taken (by the kernel) and never
                                 answered, as a device server that hangs        -> PORT n
  FULL                           a server whose queue of connections is full, so that a
                                 connect waits for its handshake                -> PORT n
Failures answer "ERR text". Exits with the test program's exit code.

  ser2net_harness.py [--ser2net /usr/sbin/ser2net] [--wine-run scripts/wine-run] -- program [args]
"""
import argparse
import os
import pty
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import termios
import time
import tty

SPEEDS = {getattr(termios, name): int(name[1:])
          for name in dir(termios) if name.startswith("B") and name[1:].isdigit()}
CSIZES = {termios.CS5: 5, termios.CS6: 6, termios.CS7: 7, termios.CS8: 8}
LISTEN_WAIT = 20.0  # seconds; generous for a loaded machine


def listening(port):
    """True once some socket listens on the TCP port (IPv4 or IPv6)."""
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                next(f)
                for row in f:
                    fields = row.split()
                    if fields[3] == "0A" and int(fields[1].rsplit(":", 1)[1], 16) == port:
                        return True
        except FileNotFoundError:
            pass
    return False


def free_port(family):
    return free_ports(family, 1)[0]


def free_ports(family, count):
    """`count` distinct free ports: each stays bound until all are chosen, so that the system
    cannot hand the same port out twice."""
    sockets = [socket.socket(family) for _ in range(count)]
    try:
        for s in sockets:
            s.bind(("::1" if family == socket.AF_INET6 else "127.0.0.1", 0))
        return [s.getsockname()[1] for s in sockets]
    finally:
        for s in sockets:
            s.close()


class Ser2net:
    def __init__(self, program, workdir):
        self.program = program
        self.workdir = workdir
        self.process = None
        self.master = self.slave = None
        self.port = None
        self.config = os.path.join(workdir, "ser2net.yaml")
        self.log = os.path.join(workdir, "ser2net.log")

    def serve(self, mode, family, settings, device=None):
        """Serves `device`, or a fresh pseudo-terminal whose far end this object holds."""
        self.close()
        if device is None:
            self.master, self.slave = pty.openpty()
            tty.setraw(self.slave)
            os.set_blocking(self.master, False)
            device = os.ttyname(self.slave)
        for _ in range(5):
            ipv6 = family == "ipv6"
            self.port = free_port(socket.AF_INET6 if ipv6 else socket.AF_INET)
            host = {"ipv4": "127.0.0.1,", "ipv6": "ipv6,::1,", "any": ""}[family]
            accepter = ("telnet(rfc2217),tcp," if mode == "rfc2217" else "tcp,") + host + str(self.port)
            with open(self.config, "w") as f:
                f.write("connection: &display\n"
                        "  accepter: %s\n"
                        "  connector: serialdev,%s,%s,local\n"
                        "  options:\n"
                        "    mdns: false\n" % (accepter, device, settings))
            if self.start():
                return self.port
        raise RuntimeError("ser2net would not listen; its log:\n" + open(self.log).read())

    def start(self):
        # -d: foreground, log to standard output; -u: no UUCP lock files in the system's /var.
        with open(self.log, "a") as log:
            self.process = subprocess.Popen([self.program, "-d", "-u", "-c", self.config],
                                            stdout=log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + LISTEN_WAIT
        while time.monotonic() < deadline:
            if listening(self.port):
                return True
            if self.process.poll() is not None:
                return False
            time.sleep(0.02)
        self.stop()
        return False

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.process = None

    def close(self):
        self.stop()
        for fd in (self.master, self.slave):
            if fd is not None:
                os.close(fd)
        self.master = self.slave = None

    def send(self, data):
        while data:
            select.select([], [self.master], [], 5)
            data = data[os.write(self.master, data):]

    def receive(self, count, ms):
        got = bytearray()
        deadline = time.monotonic() + ms / 1000
        while len(got) < count:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.master], [], [], left)[0]:
                break
            try:
                got += os.read(self.master, count - len(got))
            except BlockingIOError:
                pass
        return bytes(got)

    def line(self):
        iflag, oflag, cflag, lflag, ispeed, ospeed, cc = termios.tcgetattr(self.slave)
        return "speed=%d csize=%d parenb=%d cstopb=%d crtscts=%d" % (
            SPEEDS.get(ospeed, -1), CSIZES[cflag & termios.CSIZE], int(bool(cflag & termios.PARENB)),
            int(bool(cflag & termios.CSTOPB)), int(bool(cflag & termios.CRTSCTS)))


def unanswering_server(fill_queue):
    """A listener that never accepts. With its queue filled by connections of our own, the
    kernel drops further handshakes, so a connect to it waits."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    held = [listener]
    if fill_queue:
        listener.listen(0)
        for _ in range(2):
            filler = socket.socket()
            filler.setblocking(False)
            filler.connect_ex(listener.getsockname())
            held.append(filler)
        time.sleep(0.2)  # the fillers' handshakes complete
    else:
        listener.listen(64)
    return held


def serve_commands(connection, server):
    reader = connection.makefile("rb")
    held = []
    for raw in reader:
        words = raw.decode().split()
        try:
            if words[0] in ("MUTE", "FULL"):
                sockets = unanswering_server(words[0] == "FULL")
                held.extend(sockets)
                answer = "PORT %d" % sockets[0].getsockname()[1]
            elif words[0] == "SERVE":
                mode = words[1]
                family = words[2] if len(words) > 2 else "ipv4"
                settings = words[3] if len(words) > 3 else "9600n81"
                answer = "PORT %d" % server.serve(mode, family, settings)
            elif words[0] == "STOP":
                server.stop()
                answer = "OK"
            elif words[0] == "START":
                if not server.start():
                    raise RuntimeError("ser2net would not start again")
                answer = "OK"
            elif words[0] == "SEND":
                server.send(bytes.fromhex(words[1]) if len(words) > 1 else b"")
                answer = "OK"
            elif words[0] == "RECV":
                answer = "DATA " + server.receive(int(words[1]), int(words[2])).hex()
            elif words[0] == "LINE":
                answer = "LINE " + server.line()
            else:
                answer = "ERR unknown command"
        except Exception as error:  # reported to the test, which fails with it
            answer = "ERR " + str(error).replace("\n", " | ")
        connection.sendall(answer.encode() + b"\n")
    for held_socket in held:
        held_socket.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ser2net", default=shutil.which("ser2net") or "/usr/sbin/ser2net")
    parser.add_argument("--wine-run")
    parser.add_argument("program", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    program = args.program[1:] if args.program[:1] == ["--"] else args.program
    if not os.access(args.ser2net, os.X_OK):
        print("ser2net_harness: no ser2net at %s (Debian package ser2net)" % args.ser2net)
        return 77

    with tempfile.TemporaryDirectory(prefix="varnel-ser2net.") as workdir, \
            socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        command = ([args.wine_run] if args.wine_run else []) + program + [
            "--harness-port=%d" % listener.getsockname()[1]]
        child = subprocess.Popen(command)
        server = Ser2net(args.ser2net, workdir)
        try:
            listener.settimeout(1)
            while child.poll() is None:
                try:
                    connection, _ = listener.accept()
                except socket.timeout:
                    continue
                with connection:
                    serve_commands(connection, server)
            return child.wait()
        finally:
            server.close()
            if child.poll() is None:
                child.kill()
                child.wait()


if __name__ == "__main__":
    sys.exit(main())
