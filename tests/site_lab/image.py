"""The site lab's disk: Debian 12 made by mmdebstrap from Debian's own packages, with systemd,
udev, the kernel and what the package under test depends on installed, so that apt installs
the package offline. Kept under CACHE/KEY, KEY naming the packages' versions, so a second run
makes nothing; each boot writes to an overlay of its own (qemu-img create -b)."""

import hashlib
import os
import re
import shutil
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
UNPRIVILEGED_USER = "lab"


def package_dependencies(deb):
    """The packages a .deb depends on, first choice of each alternative, without versions."""
    depends = subprocess.run(["dpkg-deb", "-f", deb, "Depends"], check=True,
                             capture_output=True, text=True).stdout
    names = []
    for clause in filter(None, (c.strip() for c in depends.split(","))):
        names.append(re.match(r"[a-z0-9.+-]+", clause.split("|")[0].strip()).group(0))
    return names


def candidate(package):
    out = subprocess.run(["apt-cache", "policy", package], check=True, capture_output=True,
                         text=True).stdout
    m = re.search(r"Candidate: (\S+)", out)
    if not m or m.group(1) == "(none)":
        raise LabFailure("apt has no candidate for " + package)
    return m.group(1)


def cache_key(packages):
    """The packages with the versions apt would take now, and the lab's own guest files."""
    digest = hashlib.sha256()
    for p in sorted(packages):
        digest.update(("%s=%s\n" % (p, candidate(p))).encode())
    for name in sorted(os.listdir(GUEST_FILES)):
        with open(os.path.join(GUEST_FILES, name), "rb") as f:
            digest.update(name.encode() + b"\0" + f.read())
    return "linux-image-amd64_%s-%s" % (candidate("linux-image-amd64").replace(":", "-"),
                                         digest.hexdigest()[:12])


def mirror_arguments():
    """This machine's own Debian sources, where it has them, else Debian's mirror."""
    sources = "/etc/apt/sources.list.d/debian.sources"
    if os.path.exists(sources):
        return [sources]
    return ["deb http://deb.debian.org/debian bookworm main",
            "deb http://deb.debian.org/debian bookworm-updates main",
            "deb http://deb.debian.org/debian-security bookworm-security main"]


def customize(root):
    """The guest's own settings, written into the tree before it becomes a disk."""
    sbin = os.path.join(root, "usr/local/sbin")
    for name in sorted(os.listdir(GUEST_FILES)):
        shutil.copy(os.path.join(GUEST_FILES, name),
                    os.path.join(root, "etc/systemd/system") if name.endswith(".service")
                    else sbin)
    os.makedirs(os.path.join(root, "mnt/lab"), exist_ok=True)
    with open(os.path.join(root, "etc/hostname"), "w") as f:
        f.write("site-lab\n")
    with open(os.path.join(root, "etc/fstab"), "w") as f:
        f.write("/dev/vda / ext4 rw,errors=remount-ro 0 1\n")
    chroot = ["chroot", root]
    subprocess.run(chroot + ["useradd", "--create-home", "--shell", "/bin/bash",
                             UNPRIVILEGED_USER], check=True)
    subprocess.run(chroot + ["systemctl", "enable", "lab-agent.service",
                             "lab-clock-synced.service"], check=True)
    # Nothing in the guest reaches for the network it does not have.
    subprocess.run(chroot + ["systemctl", "mask", "apt-daily.timer", "apt-daily-upgrade.timer",
                             "e2scrub_all.timer", "fstrim.timer", "man-db.timer"], check=True,
                   stderr=subprocess.DEVNULL)


def build(folder, packages):
    root = os.path.join(folder, "root")
    began = time.monotonic()
    modules = "\n".join(INITRAMFS_MODULES)
    # Written before the kernel is installed, so its initramfs is made once, small.
    setup = ("mkdir -p \"$1/etc/initramfs-tools/conf.d\" \"$1/usr/share/initramfs-tools/modules.d\""
             " && echo MODULES=list >\"$1/etc/initramfs-tools/conf.d/site-lab\""
             " && printf '%s\\n' >\"$1/usr/share/initramfs-tools/modules.d/site-lab\"" % modules)
    command = ["mmdebstrap", "--variant=minbase", "--mode=root", "--quiet",
               "--include=" + ",".join(packages),
               "--dpkgopt=path-exclude=/usr/share/doc/*",
               "--dpkgopt=path-exclude=/usr/share/man/*",
               "--dpkgopt=path-exclude=/usr/share/locale/*",
               "--setup-hook=" + setup,
               "bookworm", root] + mirror_arguments()
    subprocess.run(command, check=True)
    log("image: mmdebstrap took %.0f s" % (time.monotonic() - began))
    customize(root)
    boot = os.path.join(root, "boot")
    kernel = max(n for n in os.listdir(boot) if n.startswith("vmlinuz-"))
    initrd = "initrd.img-" + kernel[len("vmlinuz-"):]
    shutil.copy(os.path.join(boot, kernel), os.path.join(folder, "vmlinuz"))
    shutil.copy(os.path.join(boot, initrd), os.path.join(folder, "initrd.img"))
    subprocess.run([os.path.join(HERE, "..", "qemu_lab", "pvh-kernel"),
                    os.path.join(folder, "vmlinuz"), os.path.join(folder, "vmlinux")], check=True)
    disk = os.path.join(folder, "disk.img")
    subprocess.run(["mke2fs", "-q", "-t", "ext4", "-L", "site-lab", "-d", root, disk,
                    IMAGE_SIZE], check=True)
    shutil.rmtree(root)
    log("image: made in %.0f s" % (time.monotonic() - began))


def prepare(cache_root, deb):
    """The folder with disk.img, vmlinux and initrd.img for a guest that can install `deb`."""
    packages = BASE_PACKAGES + [p for p in package_dependencies(deb) if p not in BASE_PACKAGES]
    key = cache_key(packages)
    folder = os.path.join(cache_root, key)
    if not os.path.exists(os.path.join(folder, "ready")):
        log("image: making %s with %s" % (key, " ".join(packages)))
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        build(folder, packages)
        open(os.path.join(folder, "ready"), "w").close()
    return folder
