#!/usr/bin/env python3
"""A display behind a raw TCP device server, as small as it gets: listens on 127.0.0.1, prints
its port, and sends each connection a clock report at every change of second. What it is sent
is read and dropped. Freezing it (SIGSTOP) leaves its connections open but silent, as a device
server that lost power leaves them.

  reporting_peer.py
"""
import socket
import sys
import threading
import time


def serve(connection):
    def drain():
        try:
            while connection.recv(4096):
                pass
        except OSError:
            pass
    threading.Thread(target=drain, daemon=True).start()
    try:
        while True:
            time.sleep(1.002 - time.time() % 1)
            report = time.strftime("*2:00=%d%m%y,%H%M%S#\r\n", time.localtime())
            connection.sendall(report.encode("ascii"))
    except OSError:
        connection.close()


def main():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    print(listener.getsockname()[1], flush=True)
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=serve, args=(connection,), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
