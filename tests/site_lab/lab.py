#!/usr/bin/env python3
"""The site lab's host side: makes (or finds in its cache) the Debian image, boots it, plays each
display with varnel-simdisplay on the host end of its line, and runs the scenarios: the package
installed and its service run as a site administrator would, in the guest, through its agent.

Run through scripts/site-lab, which finds the .deb and fills the folder the guest shares. The
scenarios named run one after the other in one guest, or (--serve) a guest stays up and runs
those that other processes ask for (--ask), so each can be a test of its own."""

import argparse
import os
import traceback
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "qemu_lab"))
# pylint: disable=wrong-import-position
import image  # noqa: E402
import scenarios  # noqa: E402
from guest import Guest  # noqa: E402
from reporting import LabFailure, log  # noqa: E402
from serving import ask, leave, serve  # noqa: E402
from admin import SHARE  # noqa: E402


def run_scenario(guest, name):
    """True when it passed, False when it failed, None when it was skipped."""
    began = time.monotonic()
    log("=== scenario %s" % name)
    result = False
    try:
        scenarios.make_ready(guest, name)
        result = scenarios.SCENARIOS[name](guest)
        result = True if result is None and name not in SKIPPABLE else result
    except Exception as e:  # pylint: disable=broad-except
        # The lab's own faults too: the other scenarios still run.
        log("FAILED  %s: %s" % (name, e if isinstance(e, LabFailure) else
                                traceback.format_exc()))
        try:
            guest.run("systemctl status --no-pager -n 0 varnel-clock-sync; journalctl -q -n 40 "
                      "--no-pager -o short-monotonic -u varnel-clock-sync -u ser2net; true",
                      timeout=180)
        except LabFailure as told:
            log("        and the guest could not tell more: %s" % told)
    log("=== scenario %s: %s in %.1f s" % (
        name, {True: "passed", False: "FAILED", None: "skipped"}[result],
        time.monotonic() - began))
    return result


# Those that say None when what they check is not in the package yet.
SKIPPABLE = {"reload", "split"}


def package_name(deb):
    return subprocess.run(["dpkg-deb", "-f", deb, "Package"], check=True, capture_output=True,
                          text=True).stdout.strip()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--cache", help="where the images are kept")
    parser.add_argument("--share", help="the folder the guest mounts at " + SHARE)
    parser.add_argument("--deb", help="the package under test, in the shared folder")
    parser.add_argument("--upgrade", help="the same with a higher version, in the shared folder")
    parser.add_argument("--simdisplay")
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("--prepare", action="store_true", help="make the image, nothing more")
    parser.add_argument("--serve", metavar="FOLDER",
                        help="boot, then run the scenarios asked for over FOLDER/lab.sock")
    parser.add_argument("--ask", metavar="FOLDER",
                        help="have the guest serving in FOLDER run the scenarios")
    parser.add_argument("scenarios", nargs="*", metavar="SCENARIO",
                        help=", ".join(scenarios.SCENARIOS) + "; stop (with --ask)")
    args = parser.parse_args()
    unknown = set(args.scenarios) - set(scenarios.SCENARIOS) - (
        {"stop"} if args.ask else set())
    if unknown:
        parser.error("no such scenario: " + ", ".join(sorted(unknown)))
    if args.ask:
        return max([ask(args.ask, name, "site-lab") for name in args.scenarios] or [0])

    # Stopped from outside (a test's timeout): qemu and the displays end with it.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    began = time.monotonic()
    deb = os.path.join(args.share, args.deb)
    folder = image.prepare(args.cache, deb)
    log("image ready in %.0f s: %s" % (time.monotonic() - began, folder))
    if args.prepare:
        return 0
    scenarios.PACKAGE.update(deb="%s/%s" % (SHARE, args.deb), name=package_name(deb),
                             upgrade="%s/%s" % (SHARE, args.upgrade),
                             split=package_name(deb) == "varnel-clock")
    run_folder = args.serve or tempfile.mkdtemp(prefix="site-lab-")
    guest = None
    failed = []
    try:
        guest = Guest(folder, args.share, args.simdisplay, run_folder)
        guest.run("systemd-analyze time; uname -r")
        if args.serve:
            serve(run_folder, scenarios.SCENARIOS, lambda name: run_scenario(guest, name))
        for name in args.scenarios:
            if run_scenario(guest, name) is False:
                failed.append(name)
    except LabFailure as e:
        log("FAILED  %s" % e)
        failed.append("boot")
    finally:
        if guest:
            guest.stop()
        if args.serve:
            leave(run_folder)
        elif args.keep or failed:
            log("the lab's files stay in " + run_folder)
        else:
            shutil.rmtree(run_folder, ignore_errors=True)
    log("the lab took %.0f s%s" % (time.monotonic() - began,
                                   "; failed: " + " ".join(failed) if failed else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
