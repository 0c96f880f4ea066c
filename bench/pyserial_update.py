#!/usr/bin/python3
"""The peer a Linux user would write instead of the program: sleep to the next second, format the
set-clock packet, write it. Straightforward pyserial, for bench/e2e_timing.

    pyserial_update.py DEVICE COUNT
"""
import random
import sys
import time

import serial


def main():
    device, count = sys.argv[1], int(sys.argv[2])
    port = serial.Serial(device, 9600, bytesize=8, parity="N", stopbits=1, timeout=0)
    rng = random.Random(4711)
    for _ in range(count):
        time.sleep(rng.uniform(0, 0.9))
        time.sleep(1 - time.time() % 1)
        packet = time.strftime("*1:00=%d%m%y,%H%M%S#\r\n", time.localtime())
        port.write(packet.encode("ascii"))
    time.sleep(1.2)
    port.close()


if __name__ == "__main__":
    main()
