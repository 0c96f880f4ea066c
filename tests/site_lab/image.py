"""The site lab's disk: Debian 12 made by mmdebstrap from Debian's own packages, with systemd,
udev, the kernel and what the package under test depends on installed, so that apt installs
the package offline. Kept under CACHE/KEY, KEY naming the packages' versions, so a second run
makes nothing; each boot writes to an overlay of its own (qemu-img create -b)."""

import hashlib
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "qemu_lab"))
# pylint: disable=wrong-import-position
from reporting import LabFailure, log  # noqa: E402

# What the site needs beside the package: an init, the kernel, a serial device server for the
# display on the network, the tools the scenarios use (strace, ip, ps, python3 for the agent).
BASE_PACKAGES = ["systemd-sysv", "udev", "kmod", "linux-image-amd64", "initramfs-tools", "zstd",
                 "ser2net", "strace", "adduser", "iproute2", "procps", "python3", "apt"]
GUEST_FILES = os.path.join(HERE, "guest")
# The initramfs needs only the virtio disk and ext4: a small one boots faster under TCG.
INITRAMFS_MODULES = ["virtio_pci", "virtio_blk", "ext4", "crc32c_generic"]
IMAGE_SIZE = "3G"
MODULE_DIRS = ("/lib/modules/*", "/usr/lib/modules/*")
# What the guest never reads: documentation, translations, and the kernel's drivers for hardware
# a qemu guest does not have (a third of the image).
EXCLUDED = ["/usr/share/doc/*", "/usr/share/man/*", "/usr/share/locale/*", "/usr/share/info/*"] + [
    "%s/kernel/drivers/%s/*" % (m, d) for m in MODULE_DIRS for d in (
        "gpu", "net/wireless", "net/ethernet", "media", "infiniband", "staging", "scsi",
        "bluetooth", "iio", "isdn", "hid", "input", "mtd", "nfc", "platform", "ata", "md",
        "target", "thunderbolt", "video", "hwmon", "leds", "mmc", "power", "mfd")] + [
    "%s/kernel/%s/*" % (m, d) for m in MODULE_DIRS for d in ("sound", "net/wireless",
                                                             "net/mac80211")] + ["/lib/firmware/*"]
UNPRIVILEGED_USER = "lab"


def package_dependencies(deb):
    """The packages a .deb depends on, first choice of each alternative, without versions."""
    depends = subprocess.run(["dpkg-deb", "-f", deb, "Depends"], check=True,
                             capture_output=True, text=True).stdout
    names = []
    for clause in filter(None, (c.strip() for c in depends.split(","))):
        names.append(re.match(r"[a-z0-9.+-]+", clause.split("|")[0].strip()).group(0))
    return names


def candidates(packages):
    """The versions apt would take now, {package: version}, from one call of apt-cache."""
    out = subprocess.run(["apt-cache", "policy"] + packages, check=True, capture_output=True,
                         text=True).stdout
    versions = dict(re.findall(r"^(\S+):\n(?:  .*\n)*?  Candidate: (\S+)", out, re.M))
    missing = [p for p in packages if versions.get(p, "(none)") == "(none)"]
    if missing:
        raise LabFailure("apt has no candidate for " + " ".join(missing))
    return versions


def cache_key(packages, command):
    """The packages with the versions apt would take now, how mmdebstrap is asked to make the
    image, and the lab's own guest files."""
    versions = candidates(packages)
    digest = hashlib.sha256()
    for p in sorted(packages):
        digest.update(("%s=%s\n" % (p, versions[p])).encode())
    digest.update("\0".join(command).encode())
    for name in sorted(os.listdir(GUEST_FILES)):
        with open(os.path.join(GUEST_FILES, name), "rb") as f:
            digest.update(name.encode() + b"\0" + f.read())
    return "linux-image-amd64_%s-%s" % (versions["linux-image-amd64"].replace(":", "-"),
                                         digest.hexdigest()[:12])


def mirror_arguments():
    """This machine's own Debian sources, where it has them, else Debian's mirror."""
    sources = "/etc/apt/sources.list.d/debian.sources"
    if os.path.exists(sources):
        return [sources]
    return ["deb http://deb.debian.org/debian bookworm main",
            "deb http://deb.debian.org/debian bookworm-updates main",
            "deb http://deb.debian.org/debian-security bookworm-security main"]


def as_root(command):
    """mmdebstrap installs as root and mke2fs copies owners as it finds them: as root, or
    through sudo where it asks for no password."""
    return command if os.geteuid() == 0 else ["sudo", "-n"] + command


def customize_hooks():
    """The guest's own settings, as shell commands mmdebstrap runs on the finished tree ($1)."""
    files = GUEST_FILES
    units = " ".join(n for n in sorted(os.listdir(files)) if n.endswith(".service"))
    return [
        'for f in "%s"/*; do case $f in *.service) d=etc/systemd/system;; *.yaml) d=etc;; '
        '*) d=usr/local/sbin;; esac; cp "$f" "$1/$d/"; done' % files,
        'mkdir -p "$1/mnt/lab" && echo site-lab >"$1/etc/hostname"',
        'printf "127.0.0.1 localhost\\n127.0.1.1 site-lab\\n::1 localhost\\n" >"$1/etc/hosts"',
        'echo "/dev/vda / ext4 rw,errors=remount-ro 0 1" >"$1/etc/fstab"',
        'chroot "$1" useradd --create-home --shell /bin/bash %s' % UNPRIVILEGED_USER,
        'chroot "$1" systemctl enable --quiet %s' % units,
        # Nothing in the guest reaches for the network it does not have.
        'chroot "$1" systemctl mask --quiet apt-daily.timer apt-daily-upgrade.timer '
        'e2scrub_all.timer e2scrub_reap.service fstrim.timer getty-static.service',
        # The kernel and its initramfs, for qemu to boot from outside the disk.
        'cp "$1"/boot/vmlinuz-* "$1/../vmlinuz" && cp "$1"/boot/initrd.img-* "$1/../initrd.img"',
    ]


def mmdebstrap_command(root, packages):
    modules = "\n".join(INITRAMFS_MODULES)
    # Written before the kernel is installed, so its initramfs is made once, small.
    setup = ("mkdir -p \"$1/etc/initramfs-tools/conf.d\" \"$1/usr/share/initramfs-tools/modules.d\""
             " && echo MODULES=list >\"$1/etc/initramfs-tools/conf.d/site-lab\""
             " && printf '%s\\n' >\"$1/usr/share/initramfs-tools/modules.d/site-lab\"" % modules)
    command = ["mmdebstrap", "--variant=minbase", "--mode=root", "--quiet",
               "--include=" + ",".join(packages),
               # A throw-away tree: no fsync for each file dpkg writes.
               "--dpkgopt=force-unsafe-io",
               "--aptopt=Acquire::Languages \"none\"",
               "--setup-hook=" + setup] + [
               "--dpkgopt=path-exclude=" + p for p in EXCLUDED] + [
               "--customize-hook=" + h for h in customize_hooks()] + [
               "bookworm", root] + mirror_arguments()
    return command


def build(folder, packages):
    root = os.path.join(folder, "root")
    began = time.monotonic()
    subprocess.run(as_root(mmdebstrap_command(root, packages)), check=True)
    log("image: mmdebstrap took %.0f s" % (time.monotonic() - began))
    subprocess.run([os.path.join(HERE, "..", "qemu_lab", "pvh-kernel"),
                    os.path.join(folder, "vmlinuz"), os.path.join(folder, "vmlinux")], check=True)
    subprocess.run(as_root(["mke2fs", "-q", "-t", "ext4", "-L", "site-lab", "-d", root,
                            os.path.join(folder, "disk.img"), IMAGE_SIZE]), check=True)
    subprocess.run(as_root(["rm", "-rf", "--one-file-system", root]), check=True)
    log("image: made in %.0f s" % (time.monotonic() - began))


def prepare(cache_root, deb):
    """The folder with disk.img, vmlinux and initrd.img for a guest that can install `deb`."""
    packages = BASE_PACKAGES + [p for p in package_dependencies(deb) if p not in BASE_PACKAGES]
    key = cache_key(packages, mmdebstrap_command("ROOT", packages))
    folder = os.path.join(cache_root, key)
    if not os.path.exists(os.path.join(folder, "ready")):
        log("image: making %s with %s" % (key, " ".join(packages)))
        # Images of other versions are of no more use: three quarters of a gigabyte each.
        for old in os.listdir(cache_root) if os.path.isdir(cache_root) else ():
            subprocess.run(as_root(["rm", "-rf", "--one-file-system",
                                    os.path.join(cache_root, old)]), check=True)
        subprocess.run(as_root(["rm", "-rf", "--one-file-system", folder]), check=True)
        os.makedirs(folder)
        build(folder, packages)
        open(os.path.join(folder, "ready"), "w").close()
    return folder
