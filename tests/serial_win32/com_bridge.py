#!/usr/bin/env python3
"""Plays the far end of serial lines for the Windows serial tests running under Wine.

For each COM number given it makes a pseudo-terminal, links the COM name to it through
scripts/wine-run, and runs the test program with --bridge-port=PORT. The program connects to
127.0.0.1:PORT and drives the far ends with one-line commands, each answered with one line:

  RESET n            a fresh line (new pseudo-terminal, nothing buffered)    -> OK
  SEND n HEX         bytes to the port; answered once all are in the line    -> OK
  RECV n COUNT MS    what the port wrote: COUNT bytes or what came in MS ms  -> DATA HEX
  VANISH n           the device goes away (the COM name leads nowhere)       -> OK
  RESTORE n          a device is back under the same COM name                -> OK
  PLAIN n            the COM name leads to a plain file, no serial line      -> OK
  HOLDERS n          open descriptors of other processes on the COM's target -> HOLDERS k
  FLOOD n 0|1        stop / start sending clock packets as fast as they go   -> OK
  STALL n 0|1        stop / start taking what the port writes                -> OK
  LINE n             the line settings the port applied                      -> LINE k=v...
Failures answer "ERR text". Exits with the test program's exit code.

  com_bridge.py --wine-run scripts/wine-run --com 5 [--com 6]... -- program.exe [args...]
"""
import argparse
import errno
import os
import pty
import selectors
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import time
import tty

FLOOD_CHUNK = b"*1:00=050324,140710#\r\n" * 64
RX_LIMIT = 1 << 20  # keep the newest bytes the port wrote; a flood test writes little anyway
# Makes the terminal given by descriptor its controlling terminal, then lets go of the
# descriptor and sleeps until the terminal hangs up or it is killed.
KEEPER = ("import fcntl, os, signal, sys, termios; fd = int(sys.argv[1]); "
          "fcntl.ioctl(fd, termios.TIOCSCTTY, 0); os.close(fd); print('ready', flush=True); "
          "signal.pause()")

SPEEDS = {getattr(termios, name): int(name[1:])
          for name in dir(termios) if name.startswith("B") and name[1:].isdigit()}
CSIZES = {termios.CS5: 5, termios.CS6: 6, termios.CS7: 7, termios.CS8: 8}


class Line:
    """One pseudo-terminal whose slave is the COM device; the bridge holds the master."""

    def __init__(self, number, link):
        self.number = number
        self.link = link
        self.master = None
        self.slave = None
        self.keeper = None
        self.rx = bytearray()
        self.tx = bytearray()
        self.flooding = False
        self.stalled = False

    def restore(self):
        self.vanish()
        self.master, self.slave = pty.openpty()
        tty.setraw(self.slave)
        os.set_blocking(self.master, False)
        # A terminal is the controlling terminal of one session at most. Give it a session of
        # its own, so that Wine's server, a session leader that opens the device, does not take
        # it as its own and get a hang-up signal (which makes it dump all its objects) when
        # the line vanishes.
        self.keeper = subprocess.Popen(
            [sys.executable, "-c", KEEPER, str(self.slave)], pass_fds=[self.slave],
            start_new_session=True, stdout=subprocess.PIPE)
        if self.keeper.stdout.readline() != b"ready\n":
            raise RuntimeError("no session for line %d" % self.number)
        # The slave stays open here too, so the master never reads EIO while the port is
        # closed; the Windows side shares the terminal, the bridge never reads from it.
        staging = self.link + ".new"
        os.symlink(os.ttyname(self.slave), staging)
        os.replace(staging, self.link)

    def not_serial(self):
        self.vanish()
        target = self.link + ".plain"
        open(target, "wb").close()
        os.symlink(target, self.link)

    def holders(self):
        """Descriptors that other processes (Wine's) hold on whatever the COM name leads to."""
        try:
            target = os.stat(self.link)
        except FileNotFoundError:
            return 0
        count = 0
        for pid in filter(str.isdigit, os.listdir("/proc")):
            if int(pid) == os.getpid():
                continue
            try:
                fds = os.listdir("/proc/%s/fd" % pid)
            except OSError:
                continue
            for fd in fds:
                try:
                    held = os.stat("/proc/%s/fd/%s" % (pid, fd))
                except OSError:
                    continue
                if (held.st_dev, held.st_ino) == (target.st_dev, target.st_ino):
                    count += 1
        return count

    def vanish(self):
        if os.path.lexists(self.link):
            os.unlink(self.link)
        for fd in (self.master, self.slave):
            if fd is not None:
                os.close(fd)
        self.master = self.slave = None
        if self.keeper is not None:
            self.keeper.kill()
            self.keeper.wait()
            self.keeper.stdout.close()
            self.keeper = None
        if os.path.exists(self.link + ".plain"):
            os.unlink(self.link + ".plain")
        self.rx.clear()
        self.tx.clear()
        self.flooding = False
        self.stalled = False

    def settings(self):
        if self.slave is None:
            raise RuntimeError("line %d is gone" % self.number)
        iflag, _, cflag, _, _, ospeed, _ = termios.tcgetattr(self.slave)
        return "speed=%d csize=%d parenb=%d cstopb=%d crtscts=%d ixon=%d ixoff=%d" % (
            SPEEDS.get(ospeed, -1), CSIZES[cflag & termios.CSIZE],
            bool(cflag & termios.PARENB), bool(cflag & termios.CSTOPB),
            bool(cflag & termios.CRTSCTS), bool(iflag & termios.IXON), bool(iflag & termios.IXOFF))

    def pump(self):
        """Moves bytes between the master and the buffers without blocking."""
        if self.master is None:
            return
        try:
            while not self.stalled:
                chunk = os.read(self.master, 65536)
                if not chunk:
                    break
                self.rx += chunk
        except OSError as error:
            if error.errno not in (errno.EAGAIN, errno.EIO):
                raise
        if len(self.rx) > RX_LIMIT:
            del self.rx[:len(self.rx) - RX_LIMIT]
        if self.flooding and not self.tx:
            self.tx += FLOOD_CHUNK
        try:
            while self.tx:
                sent = os.write(self.master, self.tx)
                del self.tx[:sent]
        except OSError as error:
            if error.errno != errno.EAGAIN:
                raise


class Client:
    """One connection of the test program; commands run in order, one at a time."""

    def __init__(self, sock):
        self.sock = sock
        self.inbox = bytearray()
        self.pending = None  # (deadline or None, function returning a reply or None)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--com", type=int, action="append", default=[])
    parser.add_argument("program", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    program = args.program[1:] if args.program[:1] == ["--"] else args.program

    workdir = tempfile.mkdtemp(prefix="varnel-com-bridge-")
    lines = {n: Line(n, os.path.join(workdir, "com%d" % n)) for n in args.com}
    for line in lines.values():
        line.restore()

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen()
    listener.setblocking(False)
    port = listener.getsockname()[1]

    command = [args.wine_run]
    for n, line in lines.items():
        command += ["--com", "%d=%s" % (n, line.link)]
    command += [program[0], "--bridge-port=%d" % port] + program[1:]
    child = subprocess.Popen(command)

    def stop(signum, _frame):
        child.terminate()  # wine-run then removes its scratch prefix
        try:
            child.wait(timeout=10)
        except subprocess.TimeoutExpired:
            child.kill()
        sys.exit(128 + signum)
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    selector = selectors.DefaultSelector()
    selector.register(listener, selectors.EVENT_READ)
    clients = []
    try:
        while child.poll() is None:
            for key, _ in selector.select(timeout=0.005):
                if key.fileobj is listener:
                    sock, _ = listener.accept()
                    sock.setblocking(True)
                    client = Client(sock)
                    clients.append(client)
                    selector.register(sock, selectors.EVENT_READ, client)
                else:
                    client = key.data
                    data = client.sock.recv(65536)
                    if data:
                        client.inbox += data
                    else:
                        selector.unregister(client.sock)
                        client.sock.close()
                        clients.remove(client)
            for line in lines.values():
                line.pump()
            for client in clients:
                serve(client, lines)
        return child.returncode
    finally:
        for line in lines.values():
            line.vanish()
        shutil.rmtree(workdir, ignore_errors=True)


def serve(client, lines):
    while True:
        if client.pending is None:
            end = client.inbox.find(b"\n")
            if end < 0:
                return
            request = client.inbox[:end].decode("ascii").split()
            del client.inbox[:end + 1]
            try:
                client.pending = start(request, lines)
            except (KeyError, ValueError, IndexError, OSError, RuntimeError) as error:
                client.sock.sendall(("ERR %s\n" % error).encode("ascii"))
                continue
        deadline, finish = client.pending
        reply = finish(deadline is not None and time.monotonic() >= deadline)
        if reply is None:
            return
        client.pending = None
        client.sock.sendall((reply + "\n").encode("ascii"))


def start(request, lines):
    """Starts a command; returns (deadline, finish) where finish(expired) gives the reply."""
    verb, line = request[0], lines[int(request[1])]
    if verb == "RESET" or verb == "RESTORE":
        line.restore()
        return None, lambda expired: "OK"
    if verb == "VANISH":
        line.vanish()
        return None, lambda expired: "OK"
    if verb == "PLAIN":
        line.not_serial()
        return None, lambda expired: "OK"
    if verb == "HOLDERS":
        return None, lambda expired: "HOLDERS %d" % line.holders()
    if verb == "FLOOD":
        line.flooding = request[2] == "1"
        if not line.flooding:
            line.tx.clear()
        return None, lambda expired: "OK"
    if verb == "STALL":
        line.stalled = request[2] == "1"
        return None, lambda expired: "OK"
    if verb == "LINE":
        return None, lambda expired: "LINE " + line.settings()
    if verb == "SEND":
        if line.master is None:
            raise RuntimeError("line %d is gone" % line.number)
        line.tx += bytes.fromhex(request[2]) if len(request) > 2 else b""
        return None, lambda expired: "OK" if not line.tx or line.master is None else None
    if verb == "RECV":
        count, deadline = int(request[2]), time.monotonic() + int(request[3]) / 1000.0

        def finish(expired):
            if len(line.rx) < count and not expired:
                return None
            data = bytes(line.rx[:count])
            del line.rx[:count]
            return "DATA " + data.hex()
        return deadline, finish
    raise ValueError("unknown command " + verb)


if __name__ == "__main__":
    sys.exit(main())
