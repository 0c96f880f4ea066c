"""What a lab scenario says as it goes: timed log lines, checks that stop it when they fail, and
waiting for something to become true."""

import time

START = time.monotonic()


class LabFailure(Exception):
    pass


def log(text):
    print("%8.3f  %s" % (time.monotonic() - START, text), flush=True)


def wait_for(what, predicate, timeout, pause=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(pause)
    raise LabFailure("timed out waiting for " + what)


def check(condition, what):
    log(("ok      " if condition else "FAILED  ") + what)
    if not condition:
        raise LabFailure(what)
