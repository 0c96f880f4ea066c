#!/usr/bin/env python3
"""varnel-clock set and check through a real ser2net to varnel-simdisplay: the display starts an
hour behind, ser2net serves its pseudo-terminal on a raw TCP port and an RFC 2217 port (the
latter with other line settings, so the negotiation must change them). Also: the server gone
(the port cannot be opened) and back.

  run_cli_network_test.py --program varnel-clock --simdisplay varnel-simdisplay [--wine-run W]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ser2net_harness import Ser2net  # noqa: E402

EXIT_OK, EXIT_CANNOT_OPEN = 0, 6
failures = []


def run(command, *args):
    result = subprocess.run(command + list(args), capture_output=True, text=True, timeout=120)
    print("$ varnel-clock %s -> %d\n%s%s" % (" ".join(args), result.returncode, result.stdout,
                                             result.stderr))
    return result


def expect(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--simdisplay", required=True)
    parser.add_argument("--ser2net", default=shutil.which("ser2net") or "/usr/sbin/ser2net")
    parser.add_argument("--wine-run")
    args = parser.parse_args()
    for needed in (args.ser2net, args.simdisplay):
        if not os.access(needed, os.X_OK):
            print("run_cli_network_test: %s is missing" % needed)
            return 77
    program = ([args.wine_run] if args.wine_run else []) + [args.program]

    with tempfile.TemporaryDirectory(prefix="varnel-cli-net.") as workdir:
        display = subprocess.Popen([args.simdisplay, "--offset", "-3600"], stdout=subprocess.PIPE,
                                   text=True)
        raw = Ser2net(args.ser2net, os.path.join(workdir, "raw"))
        telnet = Ser2net(args.ser2net, os.path.join(workdir, "telnet"))
        try:
            device = display.stdout.readline().strip()
            os.mkdir(raw.workdir)
            os.mkdir(telnet.workdir)
            raw_port = raw.serve("tcp", "ipv4", "9600n81", device)
            telnet_port = telnet.serve("rfc2217", "ipv4", "19200e71", device)
            tcp_address = "tcp://127.0.0.1:%d" % raw_port
            rfc_address = "rfc2217://127.0.0.1:%d" % telnet_port

            result = run(program, "set", tcp_address)
            expect(result.returncode == EXIT_OK, "set over tcp:// exits 0")
            expect("OK: the display took the time" in result.stdout, "set over tcp:// takes")
            expect("network round trip" in result.stderr and "after it leaves" in result.stderr,
                   "set says how long the network hop took")

            result = run(program, "check", rfc_address)
            expect(result.returncode == EXIT_OK, "check over rfc2217:// exits 0 (OK)")
            expect(result.stdout.startswith("VARNEL-CLOCK OK"), "check over rfc2217:// is OK")
            expect("did not confirm DTR off, RTS off (not supported on its line)" in result.stderr,
                   "DTR/RTS unconfirmed is a note")

            raw.stop()
            result = run(program, "set", tcp_address)
            expect(result.returncode == EXIT_CANNOT_OPEN, "set with the server gone exits 6")
            expect("connection refused" in result.stderr, "set names the refused connection")
            expect(raw.start(), "ser2net starts again")
            result = run(program, "set", "--no-verify", tcp_address)
            expect(result.returncode == EXIT_OK, "set works again once the server is back")
        finally:
            raw.close()
            telnet.close()
            display.terminate()
            display.wait()
    print("%d failed" % len(failures) if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
