#!/usr/bin/python3
"""What a user would write to set many displays at once without the program: sleep to the next
second, format the set-clock packet, write it to each port in turn. For bench/sync_fanout.

    pyserial_fanout.py ROUNDS DEVICE...
"""
import random
import sys
import time

import serial


def main():
    rounds, devices = int(sys.argv[1]), sys.argv[2:]
    ports = [serial.Serial(d, 9600, bytesize=8, parity="N", stopbits=1, timeout=0) for d in devices]
    rng = random.Random(4711)
    for _ in range(rounds):
        time.sleep(rng.uniform(0.3, 0.9))
        time.sleep(1 - time.time() % 1)
        packet = time.strftime("*1:00=%d%m%y,%H%M%S#\r\n", time.localtime()).encode("ascii")
        for port in ports:
            port.write(packet)
        time.sleep(0.3)
    for port in ports:
        port.close()


if __name__ == "__main__":
    main()
