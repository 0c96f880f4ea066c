"""`varnel-clock sync` run by a network test: its log read line by line as it comes, and the
test's verdict printed the same way by every such test."""
import queue
import subprocess
import threading


def start_sync(program, *ports):
    """The running program and a queue of its log lines."""
    sync = subprocess.Popen([program, "sync", "--allow-unsynced"] + list(ports),
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    lines = queue.Queue()
    threading.Thread(target=lambda: [lines.put(line) for line in sync.stdout], daemon=True).start()
    return sync, lines


def verdict(failures):
    """Prints the failures; the test's exit code."""
    for failure in failures:
        print("FAILED: " + failure)
    print("%d failed" % len(failures) if failures else "all passed")
    return 1 if failures else 0
