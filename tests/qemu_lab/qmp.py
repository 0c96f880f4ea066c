"""QEMU's machine protocol: commands and their answers, with the events in between kept."""

import json
import socket

from reporting import LabFailure


class Qmp:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.file = self.sock.makefile("rw")
        self.events = []
        self._read()  # the greeting
        self.command("qmp_capabilities")

    def _read(self):
        line = self.file.readline()
        if not line:
            raise LabFailure("qemu closed its QMP socket")
        return json.loads(line)

    def command(self, name, **arguments):
        self.file.write(json.dumps({"execute": name, "arguments": arguments}) + "\n")
        self.file.flush()
        while True:
            message = self._read()
            if "event" in message:
                self.events.append(message)
            elif "error" in message:
                raise LabFailure("QMP %s: %s" % (name, message["error"]))
            elif "return" in message:
                return message["return"]

    def wait_event(self, name, timeout):
        self.sock.settimeout(timeout)
        try:
            while True:
                for e in self.events:
                    if e["event"] == name:
                        self.events.remove(e)
                        return e
                self.events.append(self._read())
        except socket.timeout as e:
            raise LabFailure("no %s event within %s s" % (name, timeout)) from e
        finally:
            self.sock.settimeout(None)
