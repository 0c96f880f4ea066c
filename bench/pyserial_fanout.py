#!/usr/bin/python3
"""What a user would write to set many displays at once without the program: sleep to the next
second, format the set-clock packet, write it to each port in turn. For bench/sync_fanout.

The ports are written without a write time-out wait: pyserial waits for room in select(), which
takes no descriptor above 1024, and each open port holds five. A port that does not take the
whole packet at once (none does here) is waited for with the system's poll instead.

    pyserial_fanout.py ROUNDS DEVICE...
"""
import random
import selectors
import sys
import time

import serial


def write_all(port, packet):
    sent = port.write(packet)
    if sent < len(packet):
        with selectors.DefaultSelector() as room:
            room.register(port.fileno(), selectors.EVENT_WRITE)
            while sent < len(packet):
                room.select(1)
                sent += port.write(packet[sent:])


def main():
    rounds, devices = int(sys.argv[1]), sys.argv[2:]
    ports = [serial.Serial(d, 9600, bytesize=8, parity="N", stopbits=1, timeout=0,
                           write_timeout=0) for d in devices]
    rng = random.Random(4711)
    for _ in range(rounds):
        time.sleep(rng.uniform(0.3, 0.9))
        time.sleep(1 - time.time() % 1)
        packet = time.strftime("*1:00=%d%m%y,%H%M%S#\r\n", time.localtime()).encode("ascii")
        for port in ports:
            write_all(port, packet)
        time.sleep(0.3)
    for port in ports:
        port.close()


if __name__ == "__main__":
    main()
