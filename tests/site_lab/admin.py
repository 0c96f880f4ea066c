"""What a site administrator does in the guest, and what they look at: the package, the config,
ser2net, the service's state and its journal. The scenarios are made of these."""

import json
import re
import time

from guest import BY_ID, SPARE_LINE, UART
from reporting import LabFailure, check, log, wait_for

UNIT = "varnel-clock-sync"
CONFIG = "/etc/varnel-clock/sync.toml"
NET_PORT = 4001
SHARE = "/mnt/lab"
# How long a display that ought to be set may take at most: only to end a hang. The figure
# itself is logged (speed is for the bench, and TCG on a loaded machine is slow).
SET_BOUND = 20
# The displays every scenario starts from: the 16550, the FTDI adapter by its by-id link, and
# the PCI 16550 behind ser2net.
PORTS = {"uart": UART, "adapter": BY_ID, "net": "tcp://127.0.0.1:%d" % NET_PORT}
SPARE_PORT = SPARE_LINE

def config_text(displays, top=""):
    """sync.toml with `displays` ({name: port or (port, extra lines)}) below the top-level keys."""
    lines = ["interval = 3600", "allow_unsynced = false"] + ([top] if top else [])
    for name, port in displays.items():
        extra = []
        if isinstance(port, tuple):
            port, extra = port[0], [port[1]]
        lines += ["", "[display.%s]" % name, 'port = "%s"' % port] + extra
    return "\n".join(lines) + "\n"


def write_file(guest, path, text):
    guest.run("mkdir -p $(dirname %s) && cat >%s <<'LAB_EOF'\n%sLAB_EOF" % (path, path, text),
              quiet=True)
    log("wrote %s:" % path)
    for line in text.rstrip().splitlines():
        log("        : " + line)


def write_config(guest, displays=None, top=""):
    write_file(guest, CONFIG, config_text(PORTS if displays is None else displays, top))


def serve_net_line(guest):
    """ser2net serves NET_LINE at NET_PORT (its config is in the image: guest/ser2net.yaml)."""
    guest.run("systemctl kill ser2net; systemctl restart ser2net; systemctl is-active ser2net; "
              "ss -ltn | grep :%d" % NET_PORT)


def installed(guest, package):
    rc, out = guest.run("dpkg-query -W -f='${Status} ${Version}' %s" % package, quiet=True)
    return out.split()[-1] if rc == 0 and "install ok installed" in out else None


def install(guest, deb):
    return guest.run("DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o Dpkg::Use-Pty=0 "
                     "%s 2>&1 | grep -v '^(Reading database' | tail -4; exit ${PIPESTATUS[0]}" %
                     deb, timeout=180)[0]


def purge(guest, package):
    guest.run("systemctl disable --now %s 2>/dev/null; DEBIAN_FRONTEND=noninteractive "
              "apt-get purge -y -q %s 2>&1 | tail -2" % (UNIT, package), timeout=120)


def show(guest, *properties):
    """systemctl show's values of the unit, as a dict."""
    _, out = guest.run("systemctl show -p %s %s" % (",".join(properties), UNIT), quiet=True)
    return dict(line.split("=", 1) for line in out.splitlines() if "=" in line)


def main_pid(guest):
    return int(show(guest, "MainPID")["MainPID"])


def seconds(value):
    """A systemd time span as systemctl show gives it (usec properties: "10s", "1min 30s")."""
    total = 0.0
    for number, unit in re.findall(r"([\d.]+)\s*(min|ms|us|s|h)", value):
        total += float(number) * {"h": 3600, "min": 60, "s": 1, "ms": 1e-3, "us": 1e-6}[unit]
    return total


def cursor(guest):
    """Where the journal ends now: journal_since() shows what comes after."""
    _, out = guest.run("journalctl --show-cursor -n 0 -q", quiet=True)
    m = re.search(r"-- cursor: (\S+)", out)
    return m.group(1) if m else None


def journal_since(guest, since, unit=UNIT, grep=None, quiet=False):
    # The last lines only: a journal of a thousand displays is long, and TCG reads it slowly.
    command = "journalctl -q --no-pager -o short-monotonic -n 300"
    if unit:
        command += " -u " + unit
    if since:
        command += " --after-cursor='%s'" % since
    else:
        # This boot's only: the journal keeps earlier boots', a thousand displays' among them,
        # and reading back through them takes minutes under TCG.
        command += " -b"
    if grep:
        command += " --grep='%s'" % grep
    _, out = guest.run(command + "; true", quiet=True, timeout=180)
    if not quiet:
        for line in out.rstrip().splitlines()[-60:]:
            log("        journal| " + line)
    return out


def sets(guest):
    return {name: d.obeyed() for name, d in guest.displays.items()}


def wait_set(guest, names, before, what, bound=SET_BOUND):
    """Waits for each display named to obey a set beyond `before`; logs how long it took."""
    began = time.monotonic()
    try:
        wait_for(what, lambda: all(guest.displays[n].obeyed() > before[n] for n in names), bound,
                 pause=0.1)
    except LabFailure:
        log("        sets seen: %s (before: %s)" % (sets(guest), before))
        raise
    took = time.monotonic() - began
    log("ok      %s: %s set, %.2f s" % (what, ", ".join(names), took))
    return took


def status(guest, user="root"):
    """varnel-clock status --json of the running service: {name: display} and the exit code."""
    rc, out = guest.run("varnel-clock --json status", user=user)
    try:
        document = json.loads(out[out.index("{"):])
    except ValueError:
        return rc, {}
    displays = document.get("displays", [])
    return rc, {d.get("name"): d for d in displays}


def start_service(guest, enable=False):
    guest.run("systemctl %s %s" % ("enable --now" if enable else "restart", UNIT))


def stop_service(guest):
    guest.run("systemctl stop %s; systemctl reset-failed %s 2>/dev/null; true" % (UNIT, UNIT),
              quiet=True)


def denials(guest, since):
    """The sandbox's refusals since `since`: the kernel's audit and seccomp lines, and the
    service's own words for a refused call."""
    # The kernel's audit records of a refusal (seccomp's type=1326, an LSM's "denied"), not
    # the lines it logs at boot about its audit subsystem.
    kernel = journal_since(guest, since, unit=None, grep="type=1326|seccomp|denied", quiet=True)
    kernel = [l for l in kernel.splitlines() if " kernel: " in l and "initializ" not in l]
    # The program words a refused open as Windows would: error code 5, access denied.
    own = journal_since(guest, since, grep="Operation not permitted|Permission denied|"
                        "error code: 5\\)", quiet=True).splitlines()
    for line in kernel + own:
        log("        denial| " + line)
    return kernel + own


def check_is_active(guest):
    rc, out = guest.run("systemctl is-active " + UNIT)
    check(out.strip() == "active", "systemctl is-active: %s" % out.strip())
