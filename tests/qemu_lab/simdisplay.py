"""varnel-simdisplay on the host end of one of a guest's lines (a socket qemu serves)."""

import os
import subprocess

from reporting import log


class Display:
    def __init__(self, simdisplay, socket_path, folder, name, options=()):
        self.name = name
        self.socket_path = socket_path
        self.options = list(options)
        self.log_path = os.path.join(folder, name + ".log")
        self.err = open(os.path.join(folder, name + ".stderr"), "a")
        self.process = subprocess.Popen(
            [simdisplay, "--connect", socket_path, "--log", self.log_path, "--verbose"] +
            list(options), stdout=subprocess.DEVNULL, stderr=self.err)
        log("display %s: %s" % (name, " ".join(options) or "plain"))

    def obeyed(self):
        """The set-clock packets it has obeyed."""
        try:
            with open(self.log_path) as f:
                return len(f.readlines())
        except FileNotFoundError:
            return 0

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(5)
        self.err.close()
