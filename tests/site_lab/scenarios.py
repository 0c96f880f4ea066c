"""The site lab's scenarios: what an administrator does with the package on a Debian machine
with systemd, and what the displays on the host end see. Each returns None when skipped."""

import re
import time

import admin
from guest import BY_ID
from reporting import LabFailure, check, log, wait_for
from admin import UNIT

# Set in lab.py: the .deb under test (a path in the guest) and its package name; the copy with
# a higher version, for the upgrade.
PACKAGE = {"deb": None, "name": None, "upgrade": None, "split": False}
# How long a display coming back may take, beside the goal told in the log.
BACK_GOAL = 3


def scenario_install(guest):
    """apt installs the .deb offline; the config names the 16550, the adapter by its by-id link
    and a display behind ser2net; enable --now sets every display."""
    if admin.installed(guest, PACKAGE["name"]):
        admin.purge(guest, PACKAGE["name"])
    rc = admin.install(guest, PACKAGE["deb"])
    check(rc == 0, "apt-get install %s: exit %d" % (PACKAGE["deb"], rc))
    check(admin.installed(guest, PACKAGE["name"]) is not None, "dpkg: %s installed" %
          PACKAGE["name"])
    admin.write_config(guest)
    since = admin.cursor(guest)
    before = admin.sets(guest)
    admin.start_service(guest, enable=True)
    admin.wait_set(guest, list(admin.PORTS), before, "enable --now")
    admin.check_is_active(guest)
    rc, displays = admin.status(guest)
    for name in admin.PORTS:
        check(name in displays and isinstance(displays[name].get("last_set"), dict),
              "varnel-clock status: %s has been set" % name)
    journal = admin.journal_since(guest, since)
    for name in admin.PORTS:
        check(re.search(r"\b%s: set \(" % name, journal) is not None,
              "journal: a set of %s" % name)


def adapter_back(guest, since, what):
    before = admin.sets(guest)
    guest.plug_adapter()
    try:
        took = admin.wait_set(guest, ["adapter"], before, what)
    finally:
        guest.run("ls -l /dev/serial/by-id/ /dev/ttyUSB*; grep -w ttyUSB /proc/devices; true")
        admin.journal_since(guest, since)
    log("        %s: %.2f s after the adapter went in (goal %d s)%s" %
        (what, took, BACK_GOAL, "" if took <= BACK_GOAL else ": OVER THE GOAL"))
    denied = admin.denials(guest, since)
    check(not denied, "%s: no sandbox denial" % what)


def scenario_hotplug(guest):
    """The adapter absent when the service starts, plugged in later; pulled out and put back
    while it runs: its display is set each time, with no denial from the unit's device list."""
    admin.write_config(guest)
    guest.pull_adapter()
    # As after a boot without the adapter: no USB serial driver loaded, no ttyUSB major number
    # in /proc/devices when systemd sets up the unit's device list.
    guest.run("modprobe -r ftdi_sio usbserial; grep -w ttyUSB /proc/devices; lsmod | grep -c "
              "usbserial; true")
    since = admin.cursor(guest)
    before = admin.sets(guest)
    admin.start_service(guest)
    admin.wait_set(guest, ["uart", "net"], before, "start without the adapter")
    guest.run("cat /sys/fs/cgroup/system.slice/%s.service/cgroup.controllers 2>/dev/null; "
              "systemctl show -p DeviceAllow %s" % (UNIT, UNIT))
    time.sleep(2)
    adapter_back(guest, since, "adapter plugged in after the start")
    guest.pull_adapter()
    time.sleep(2)
    adapter_back(guest, since, "adapter put back while running")
    admin.check_is_active(guest)


def scenario_users(guest):
    """A user reads the status but may not ask for a set; root may."""
    admin.write_config(guest)
    before = admin.sets(guest)
    admin.start_service(guest)
    admin.wait_set(guest, list(admin.PORTS), before, "start")
    rc, displays = admin.status(guest, user="lab")
    check(set(admin.PORTS) <= set(displays), "status as a user: every display (exit %d)" % rc)
    rc, _ = guest.run("varnel-clock sync-now --all", user="lab")
    check(rc == 77, "sync-now as a user: refused with exit 77, got %d" % rc)
    before = admin.sets(guest)
    rc, _ = guest.run("varnel-clock sync-now --all")
    check(rc == 0, "sync-now as root: exit %d" % rc)
    admin.wait_set(guest, list(admin.PORTS), before, "sync-now as root")


def restarted_after(guest, old_pid, delay, what):
    """Waits for the service to run again under a new main process; checks it waited its
    RestartSec= first and that it sets the displays again."""
    killed = time.monotonic()
    before = admin.sets(guest)
    new_pid = wait_for("a new main process", lambda: (lambda p: p not in (0, old_pid) and p)(
        admin.main_pid(guest)), delay + 60, pause=0.2)
    took = time.monotonic() - killed
    log("        %s: main process %d -> %d after %.1f s (RestartSec %.1f s)" %
        (what, old_pid, new_pid, took, delay))
    check(took >= delay * 0.9, "%s: it waited RestartSec before starting again" % what)
    admin.wait_set(guest, list(admin.PORTS), before, what + ": displays set again")
    admin.check_is_active(guest)
    return new_pid


def scenario_crash(guest):
    """Killed or crashed: back after RestartSec; a config at fault: exit 64 once, no restart
    loop; stopped (hung): the watchdog ends it, when the unit has one."""
    admin.write_config(guest)
    before = admin.sets(guest)
    since = admin.cursor(guest)
    admin.start_service(guest)
    admin.wait_set(guest, list(admin.PORTS), before, "start")
    delay = admin.seconds(admin.show(guest, "RestartUSec")["RestartUSec"])
    pid = admin.main_pid(guest)
    for signal in ("KILL", "SEGV"):
        guest.run("kill -%s %d" % (signal, pid))
        pid = restarted_after(guest, pid, delay, "kill -" + signal)
    admin.journal_since(guest, since, grep="varnel|signal|core|Scheduled restart")

    watchdog = admin.seconds(admin.show(guest, "WatchdogUSec").get("WatchdogUSec", "0"))
    if watchdog == 0:
        log("skipped hang: the unit has no WatchdogSec= (WatchdogUSec is 0)")
    else:
        timeouts_before = watchdog_timeouts(guest)
        guest.run("kill -STOP %d" % pid)
        stopped = pid
        pid = restarted_after(guest, pid, delay, "kill -STOP (watchdog %.0f s)" % watchdog)
        timeouts = watchdog_timeouts(guest)
        for line in timeouts[len(timeouts_before):]:
            log("        journal| " + line)
        check(len(timeouts) > len(timeouts_before), "journal: the watchdog's timeout")
        rc, _ = guest.run("kill -0 %d" % stopped)
        check(rc != 0, "the hung process is gone")

    since = admin.cursor(guest)
    admin.write_config(guest, top="interval = \"soon\"")
    guest.run("systemctl restart %s; true" % UNIT)
    wait_for("the service to end", lambda: admin.show(guest, "ActiveState")["ActiveState"]
             in ("failed", "inactive"), 30, pause=0.3)
    state = admin.show(guest, "ActiveState", "ExecMainStatus", "NRestarts")
    log("        after the faulty config: %s" % state)
    check(state["ExecMainStatus"] == "64", "a config at fault: exit 64")
    time.sleep(delay + 3)
    later = admin.show(guest, "ActiveState", "NRestarts")
    log("        %.0f s later: %s" % (delay + 3, later))
    check(later["NRestarts"] == state["NRestarts"] and later["ActiveState"] == "failed",
          "a config at fault: no restart after RestartSec")
    admin.journal_since(guest, since)


def scenario_reload(guest):
    """systemctl reload: a display added is set, one removed is let go, one changed keeps its
    line; the others are neither reopened nor set again; a broken config changes nothing."""
    if not admin.show(guest, "ExecReload").get("ExecReload", "").strip():
        log("skipped: the unit has no ExecReload=")
        return None
    first = {"uart": admin.PORTS["uart"], "adapter": admin.PORTS["adapter"],
             "net": admin.PORTS["net"]}
    admin.write_config(guest, first)
    before = admin.sets(guest)
    admin.start_service(guest)
    admin.wait_set(guest, list(first), before, "start")
    pid = admin.main_pid(guest)
    uart_fd = held_line(guest, pid, "ttyS1")
    since = admin.cursor(guest)
    before = admin.sets(guest)
    second = {"uart": admin.PORTS["uart"], "spare": admin.SPARE_PORT,
              "net": (admin.PORTS["net"], "interval = 600")}
    admin.write_config(guest, second)
    guest.run("systemctl reload " + UNIT)
    admin.wait_set(guest, ["spare"], before, "reload: the added display")
    time.sleep(2)
    check(admin.main_pid(guest) == pid, "reload: the same main process")
    after = admin.sets(guest)
    check(after["uart"] == before["uart"] and after["net"] == before["net"],
          "reload: the unchanged and the changed display are not set again")
    check(held_line(guest, pid, "ttyS1") == uart_fd, "reload: the 16550 is not reopened")
    rc, _ = guest.run("varnel-clock check " + BY_ID, timeout=30)
    check(rc in (0, 1, 2), "reload: the removed adapter's port is free (check exit %d)" % rc)
    admin.journal_since(guest, since)

    since = admin.cursor(guest)
    before = admin.sets(guest)
    admin.write_file(guest, admin.CONFIG, "interval = \n[display.broken\n")
    guest.run("systemctl reload %s; true" % UNIT)
    time.sleep(3)
    check(admin.main_pid(guest) == pid, "broken config: the same main process runs on")
    admin.check_is_active(guest)
    check(admin.sets(guest) == before, "broken config: no display set again")
    rc, displays = admin.status(guest)
    check({"uart", "spare", "net"} <= set(displays), "broken config: every display still kept")
    journal = admin.journal_since(guest, since)
    check("sync.toml" in journal, "broken config: the journal says why")
    return True


def held_line(guest, pid, device):
    """The descriptor number under which the process holds `device`, or None."""
    _, out = guest.run("ls -l /proc/%d/fd | grep -w /dev/%s; true" % (pid, device), quiet=True)
    m = re.search(r" (\d+) -> /dev/%s$" % device, out, re.M)
    return m.group(1) if m else None


def scenario_reboot(guest):
    """Enabled, the adapter in: after a reboot the service starts by itself and sets every
    display."""
    admin.write_config(guest)
    admin.start_service(guest, enable=True)
    before = admin.sets(guest)
    guest.reboot()
    admin.wait_set(guest, list(admin.PORTS), before, "after the reboot")
    admin.check_is_active(guest)
    guest.run("systemctl is-enabled %s; systemd-analyze time; "
              "systemd-analyze critical-chain %s.service" % (UNIT, UNIT))
    admin.journal_since(guest, None)


def scenario_unsynced(guest):
    """An unsynchronised PC clock sets nothing and says so; once synchronised, every display is
    set: the service reads the clock's state from inside its sandbox."""
    admin.write_config(guest)
    guest.run("lab-clock unsynced")
    since = admin.cursor(guest)
    before = admin.sets(guest)
    admin.start_service(guest)
    time.sleep(8)
    check(admin.sets(guest) == before, "unsynchronised: no display set")
    journal = admin.journal_since(guest, since)
    check("not synchronised: no display is set" in journal, "journal: the clock is not "
          "synchronised, nothing is set")
    guest.run("lab-clock synced")
    admin.wait_set(guest, list(admin.PORTS), before, "synchronised", bound=90)
    journal = admin.journal_since(guest, since)
    check("the PC clock is synchronised" in journal, "journal: the clock is synchronised")


SIZE = 1100


def scenario_size(guest):
    """1,100 displays on ptys under the unit as shipped: every one opened and set."""
    guest.run("systemctl stop lab-ptys 2>/dev/null; rm -f /run/lab-ptys.*; systemd-run -q "
              "--unit lab-ptys python3 %s/lab-ptys %d /run/lab-ptys" % (admin.SHARE, SIZE))
    wait_for("the ptys", lambda: guest.run("test -s /run/lab-ptys.names", quiet=True)[0] == 0,
             60, pause=0.5)
    _, names = guest.run("cat /run/lab-ptys.names", quiet=True)
    names = names.split()
    check(len(names) == SIZE, "%d ptys made" % len(names))
    admin.write_config(guest, {"d%04d" % i: n for i, n in enumerate(names)})
    results = {}
    for unit_as in ("shipped", "with DeviceAllow=char-pts"):
        if unit_as != "shipped":
            admin.write_file(guest, "/etc/systemd/system/%s.service.d/pts.conf" % UNIT,
                            "[Service]\nDeviceAllow=char-pts rw\n")
            guest.run("systemctl daemon-reload")
        guest.run("python3 %s/lab-ptys --reset /run/lab-ptys" % admin.SHARE, quiet=True)
        admin.start_service(guest)
        try:
            wait_for("every pty display set", lambda: set_count(guest) >= SIZE, 60, pause=2)
        except LabFailure:
            pass
        results[unit_as] = set_count(guest)
        log("        unit as %s: %d of %d displays set" % (unit_as, results[unit_as], SIZE))
        guest.run("systemctl status --no-pager -n 0 %s | head -8; cat /proc/$(systemctl show "
                  "-p MainPID --value %s)/status | grep -e Threads -e VmRSS" % (UNIT, UNIT))
        # The journal's tail only: searching what 1,100 displays wrote takes minutes under TCG.
        guest.run("journalctl -q --no-pager -n 15 -o short-monotonic -u %s" % UNIT, timeout=120)
        admin.stop_service(guest)
        if results[unit_as] >= SIZE:
            break
    guest.run("rm -rf /etc/systemd/system/%s.service.d; systemctl daemon-reload; "
              "systemctl stop lab-ptys" % UNIT)
    check(results["shipped"] >= SIZE, "the unit as shipped: %d of %d pty displays set" %
          (results["shipped"], SIZE))


def watchdog_timeouts(guest):
    """systemd's lines of this boot that tell the unit's watchdog ran out."""
    _, out = guest.run("journalctl -b -q --no-pager -o short-monotonic -u %s "
                       "--grep='Watchdog timeout'; true" % UNIT, quiet=True, timeout=120)
    return out.strip().splitlines()


def set_count(guest):
    _, out = guest.run("cat /run/lab-ptys.count 2>/dev/null || echo 0", quiet=True)
    return int(out.split()[0]) if out.split() else 0


def scenario_security(guest):
    """systemd-analyze security under 2.0; no sandbox denial in the journal; strace of the
    running service shows no call refused with EPERM or EACCES."""
    admin.write_config(guest)
    since = admin.cursor(guest)
    before = admin.sets(guest)
    admin.start_service(guest)
    admin.wait_set(guest, list(admin.PORTS), before, "start")
    _, out = guest.run("systemd-analyze security --no-pager %s | tail -3" % UNIT)
    m = re.search(r"Overall exposure level for \S+: ([\d.]+)", out)
    check(m is not None and float(m.group(1)) < 2.0, "exposure level %s under 2.0" %
          (m.group(1) if m else "?"))
    pid = admin.main_pid(guest)
    guest.run("timeout 8 strace -f -p %d -o /tmp/strace.log >/dev/null 2>&1 & sleep 1; "
              "varnel-clock sync-now --all; sleep 1" % pid)
    guest.pull_adapter()
    time.sleep(1)
    before = admin.sets(guest)
    guest.plug_adapter()
    admin.wait_set(guest, ["adapter"], before, "adapter back under strace")
    guest.run("sleep 6; wc -l /tmp/strace.log", timeout=30)
    _, refused = guest.run("grep -E '= -1 (EPERM|EACCES)' /tmp/strace.log | "
                           "sed -E 's/^[0-9]+ +//' | sort | uniq -c | sort -rn | head -20; true")
    denied = admin.denials(guest, since)
    check(not denied, "journal: no sandbox denial")
    check(not refused.strip(), "strace: no call refused with EPERM or EACCES")


def scenario_split(guest):
    """The command-line package alone: no Qt in the guest."""
    if not PACKAGE["split"]:
        log("skipped: there is no command-line package of its own (varnel-clock_*.deb)")
        return None
    check(admin.installed(guest, PACKAGE["name"]) is not None, "varnel-clock installed")
    check(admin.installed(guest, "varnel-setup-clock") is None, "varnel-setup-clock not installed")
    rc, out = guest.run("dpkg -l | grep -i qt6; ls /usr/lib/x86_64-linux-gnu | grep -i qt; true")
    check(not out.strip(), "no Qt library in the guest")
    return True


def scenario_upgrade(guest):
    """A higher version restarts the service on the new program; remove stops it; purge leaves
    nothing of it behind."""
    name = PACKAGE["name"]
    if admin.installed(guest, name):
        admin.purge(guest, name)
    check(admin.install(guest, PACKAGE["deb"]) == 0, "install the first version")
    _, scripts = guest.run("ls /var/lib/dpkg/info/%s.* | sed 's/.*\\.//'" % name)
    scripts = scripts.split()
    admin.write_config(guest)
    before = admin.sets(guest)
    admin.start_service(guest, enable=True)
    admin.wait_set(guest, list(admin.PORTS), before, "first version")
    pid = admin.main_pid(guest)
    findings = []

    check(admin.install(guest, PACKAGE["upgrade"]) == 0, "install the higher version")
    version = admin.installed(guest, name)
    check(version is not None and version.endswith("+lab1"), "dpkg: version %s" % version)
    new_pid = admin.main_pid(guest)
    guest.run("systemctl status --no-pager -n 0 %s | head -5; ls -l /proc/%d/exe" % (UNIT,
                                                                                    new_pid))
    if new_pid != pid and new_pid:
        log("ok      upgrade: the service restarted (%d -> %d)" % (pid, new_pid))
        admin.check_is_active(guest)
    elif "postinst" in scripts:
        check(False, "upgrade: the service restarted on the new program (main process %d)" %
              new_pid)
    else:
        findings.append("upgrade: no postinst, the old program runs on (main process %d)" % pid)

    rc = guest.run("DEBIAN_FRONTEND=noninteractive apt-get remove -y -q %s 2>&1 | tail -2" %
                   name, timeout=120)[0]
    check(rc == 0, "apt-get remove: exit %d" % rc)
    _, active = guest.run("systemctl is-active %s; true" % UNIT)
    if active.strip() in ("inactive", "failed"):
        log("ok      remove: the service stopped (%s)" % active.strip())
    elif "prerm" in scripts:
        check(False, "remove: the service stopped (is %s)" % active.strip())
    else:
        findings.append("remove: no prerm, the service runs on (%s)" % active.strip())

    rc = guest.run("DEBIAN_FRONTEND=noninteractive apt-get purge -y -q %s 2>&1 | tail -2" %
                   name, timeout=120)[0]
    check(rc == 0, "apt-get purge: exit %d" % rc)
    _, left = guest.run("ls -d /etc/varnel-clock /var/lib/varnel-clock "
                        "/var/lib/private/varnel-clock /etc/systemd/system/*.wants/%s.service "
                        "2>/dev/null; true" % UNIT)
    if not left.strip():
        log("ok      purge: nothing of it left")
    elif "postrm" in scripts:
        check(False, "purge: left behind: " + " ".join(left.split()))
    else:
        findings.append("purge: no postrm, left behind: " + " ".join(left.split()))
    guest.run("systemctl stop %s 2>/dev/null; rm -f /etc/systemd/system/*.wants/%s.service; "
              "systemctl daemon-reload; true" % (UNIT, UNIT))
    for f in findings:
        log("FINDING " + f)
    return True


SCENARIOS = {
    "install": scenario_install,
    "hotplug": scenario_hotplug,
    "users": scenario_users,
    "crash": scenario_crash,
    "reload": scenario_reload,
    "reboot": scenario_reboot,
    "unsynced": scenario_unsynced,
    "size": scenario_size,
    "security": scenario_security,
    "split": scenario_split,
    "upgrade": scenario_upgrade,
}


def make_ready(guest, name):
    """The guest as a site has it before each scenario: the package installed (but for the
    scenarios that install it themselves), the service stopped, the clock synchronised, plain
    displays, the adapter in, ser2net serving the network line."""
    admin.stop_service(guest)
    guest.run("lab-clock synced; rm -rf /etc/systemd/system/%s.service.d; "
              "systemctl daemon-reload" % UNIT, quiet=True)
    for display_name, display in guest.displays.items():
        if display.options or display.process.poll() is not None:
            guest.replace_display(display_name)
    if not guest.adapter_in:
        guest.plug_adapter()
    wait_for("the adapter's by-id link", lambda: guest.run(
        "test -e " + BY_ID, quiet=True)[0] == 0, 20, pause=0.3)
    if not admin.installed(guest, PACKAGE["name"]) and name not in ("install", "upgrade"):
        check(admin.install(guest, PACKAGE["deb"]) == 0, "the package installed")
    if guest.run("ss -ltn | grep -q :%d" % admin.NET_PORT, quiet=True)[0] != 0:
        admin.serve_net_line(guest)
