"""A Debian Linux guest for the interoperability tests: Debian's own kernel and efibootmgr, started by Debian's
systemd-boot from a GPT disk, the way an installed system boots on the notebook.

The packages are Debian 12's, fetched with `apt-get download` into the project's cache outside the work tree and
unpacked there. The initial RAM disk holds a static busybox, efibootmgr with the libraries it links, and the kernel
modules that the virtio disk and the variable file system need. Its /init runs the commands that the kernel command
line names (`qz.run=...`), each between marker lines on the serial console, and then reboots or powers off.

The disk: one EFI system partition with systemd-boot as the default loader, a loader entry for the kernel, and the
notebook's test loader under \\EFI\\qz (a second loader for an option that the guest creates).
"""

import fcntl
import gzip
import os
import re
import shutil
import subprocess
import tempfile
from pathlib import Path

from BootMedia import MIB, SYSTEMD_BOOT, blank, fat_image, place, run, tool

CACHE = Path(os.environ.get("QZ_CACHE_DIR") or Path(os.environ.get("XDG_CACHE_HOME") or Path.home() / ".cache")
             / "qz-platform") / "linux-guest"  # fmt: skip
KERNEL_PACKAGE = "linux-image-amd64"  # Debian's meta package: its dependency is the current kernel
USER_PACKAGES = ["busybox-static", "efibootmgr", "libefivar1", "libefiboot1", "libpopt0", "libc6"]
# What /init loads, by module name; their dependencies come along.
MODULES = ["virtio_pci", "virtio_blk", "efivarfs"]

GUEST_DISK_GUID = "5A1E0F3C-1B2D-4C8E-9F60-7D3B2A1C0E11"
GUEST_ESP_GUID = "5A1E0F3C-1B2D-4C8E-9F60-7D3B2A1C0E12"
SECOND_LOADER = "\\EFI\\qz\\TestLoader.efi"

INIT = r"""#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
for module in $(cat /modules.load); do insmod "/modules/$module"; done
mount -t efivarfs efivarfs /sys/firmware/efi/efivars
for i in $(seq 50); do [ -b /dev/vda ] && break; sleep 0.1; done
echo "guest: up"
run=$(sed -n 's/.*qz\.run=\([^ ]*\).*/\1/p' /proc/cmdline)
for step in $(echo "$run" | tr ',' ' '); do
  echo "guest: begin $step"
  case "$step" in
    list) efibootmgr -v ;;
    create)
      efibootmgr -C -d /dev/vda -p 1 -L "Interop test loader" -l '""" + SECOND_LOADER + r"""' >/tmp/created
      cat /tmp/created
      number=$(sed -n 's/^Boot\([0-9A-Fa-f]\{4\}\)\*\{0,1\} Interop test loader.*/\1/p' /tmp/created | head -n 1)
      echo "guest: created $number"
      efibootmgr -n "$number" ;;
  esac
  echo "guest: end $step status $?"
done
echo "guest: done"
sync
case "$run" in
  *reboot*) reboot -f ;;
  *) poweroff -f ;;
esac
sleep 60
"""


def _download(packages: list[str], folder: Path) -> None:
    folder.mkdir(parents=True, exist_ok=True)
    # apt-get download writes into the current folder; as root it warns that the sandbox user cannot write there.
    subprocess.run(["apt-get", "download", "-q", *packages], cwd=folder, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)  # fmt: skip


def _kernel_package() -> str:
    """The versioned kernel package that the meta package depends on now."""
    listing = subprocess.run(["apt-cache", "depends", KERNEL_PACKAGE], capture_output=True, text=True, check=True)
    match = re.search(r"Depends: (linux-image-\S+)", listing.stdout)
    if not match:
        raise RuntimeError(f"apt-cache names no kernel behind {KERNEL_PACKAGE}:\n{listing.stdout}")
    return match.group(1)


def _unpacked_packages() -> Path:
    """The unpacked packages, fetched once."""
    root = CACHE / "root"
    if (root / ".ready").exists():
        return root
    CACHE.mkdir(parents=True, exist_ok=True)
    with open(CACHE / ".lock", "w") as lock, tempfile.TemporaryDirectory(dir=CACHE) as work:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if (root / ".ready").exists():
            return root
        debs = Path(work) / "debs"
        _download([_kernel_package(), *USER_PACKAGES], debs)
        staging = Path(work) / "root"
        for deb in sorted(debs.glob("*.deb")):
            run("dpkg-deb", "-x", str(deb), str(staging))
        (staging / ".ready").write_text("")
        shutil.rmtree(root, ignore_errors=True)
        staging.rename(root)
    return root


def _module_dependencies(path: Path) -> list[str]:
    """The `depends=` entry of a module's information section."""
    match = re.search(rb"(?:^|\0)depends=([^\0]*)\0", path.read_bytes())
    return [name for name in match.group(1).decode().split(",") if name] if match else []


def _modules_in_load_order(root: Path) -> list[Path]:
    """The modules of MODULES and their dependencies, each after what it needs."""
    found = {}
    for path in (root / "lib" / "modules").glob("*/kernel/**/*.ko"):
        found[path.stem.replace("-", "_")] = path
    ordered: list[Path] = []

    def visit(name: str) -> None:
        path = found.get(name.replace("-", "_"))
        if path is None:
            raise RuntimeError(f"the kernel package has no module {name}")
        if path in ordered:
            return
        for dependency in _module_dependencies(path):
            visit(dependency)
        ordered.append(path)

    for name in MODULES:
        visit(name)
    return ordered


def _cpio_newc(entries: list[tuple[str, int, bytes]]) -> bytes:
    """A cpio archive in the "newc" format the kernel unpacks: (name, mode, data) per entry, folders first."""
    out = bytearray()
    for number, (name, mode, data) in enumerate([*entries, ("TRAILER!!!", 0, b"")], 1):
        encoded = name.encode() + b"\0"
        fields = [number, mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(encoded), 0]
        out += b"070701" + b"".join(b"%08X" % value for value in fields) + encoded
        out += b"\0" * (-len(out) % 4) + data
        out += b"\0" * (-len(out) % 4)
    return bytes(out)


def _inside(root: Path, path: Path) -> Path:
    """`path` of the unpacked tree with its symbolic links followed inside the tree, absolute ones too."""
    for _ in range(8):
        if not path.is_symlink():
            return path
        target = Path(os.readlink(path))
        path = root / target.relative_to("/") if target.is_absolute() else path.parent / target
    raise RuntimeError(f"{path}: too many symbolic links")


def _shared_libraries(root: Path, program: Path) -> list[Path]:
    """The libraries of the unpacked tree that `program` needs, directly or through another library."""
    folders = [root / "lib" / "x86_64-linux-gnu", root / "usr" / "lib" / "x86_64-linux-gnu"]
    found: list[Path] = []
    pending = [program]
    while pending:
        dynamic = subprocess.run(["readelf", "-d", str(_inside(root, pending.pop()))], capture_output=True,
                                 text=True, check=True).stdout  # fmt: skip
        for name in re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic):
            if name.startswith("ld-linux"):
                continue
            path = next((folder / name for folder in folders if (folder / name).exists()), None)
            if path is None:
                raise RuntimeError(f"{program.name} needs {name}, which no fetched package holds")
            if path not in found:
                found.append(path)
                pending.append(path)
    return found


def build_initrd(out: Path) -> None:
    root = _unpacked_packages()
    folders = ["bin", "dev", "proc", "sys", "tmp", "modules", "lib", "lib64", "lib/x86_64-linux-gnu"]
    entries: list[tuple[str, int, bytes]] = [(folder, 0o40755, b"") for folder in folders]
    entries.append(("init", 0o100755, INIT.encode()))
    entries.append(("bin/busybox", 0o100755, (root / "bin" / "busybox").read_bytes()))
    entries.append(("bin/efibootmgr", 0o100755, (root / "bin" / "efibootmgr").read_bytes()))
    for library in _shared_libraries(root, root / "bin" / "efibootmgr"):
        entries.append((f"lib/x86_64-linux-gnu/{library.name}", 0o100755, _inside(root, library).read_bytes()))
    loader = root / "lib64" / "ld-linux-x86-64.so.2"
    entries.append(("lib64/ld-linux-x86-64.so.2", 0o100755, _inside(root, loader).read_bytes()))
    modules = _modules_in_load_order(root)
    for module in modules:
        entries.append((f"modules/{module.name}", 0o100644, module.read_bytes()))
    entries.append(("modules.load", 0o100644, "".join(f"{module.name}\n" for module in modules).encode()))
    out.write_bytes(gzip.compress(_cpio_newc(entries), compresslevel=6))


def kernel() -> Path:
    found = sorted((_unpacked_packages() / "boot").glob("vmlinuz-*"))
    if not found:
        raise RuntimeError("the kernel package holds no vmlinuz")
    return found[-1]


def build_guest_disk(second_loader: Path, out: Path, steps: str) -> None:
    """The guest's disk; its loader entry runs `steps` (comma-separated, see INIT)."""
    sectors = 2 * MIB + 96 * MIB
    with tempfile.TemporaryDirectory() as work:
        disk, esp, initrd = Path(work) / "disk.img", Path(work) / "esp.img", Path(work) / "initrd.img"
        build_initrd(initrd)
        entry = Path(work) / "debian.conf"
        entry.write_text("title Debian\nlinux /vmlinuz\ninitrd /initrd.img\n"
                         f"options console=ttyS0,115200 panic=-1 qz.run={steps}\n")  # fmt: skip
        loader_conf = Path(work) / "loader.conf"
        loader_conf.write_text("default debian.conf\ntimeout 0\n")
        blank(disk, sectors)
        run(tool("sgdisk"), "-U", GUEST_DISK_GUID, "-n", f"1:{MIB}:+96M", "-t", "1:ef00", "-c", "1:ESP",
            "-u", f"1:{GUEST_ESP_GUID}", str(disk))  # fmt: skip
        fat_image(esp, 96 * MIB, "ESP", {
            "/EFI/BOOT/BOOTX64.EFI": SYSTEMD_BOOT,
            "/loader/loader.conf": loader_conf,
            "/loader/entries/debian.conf": entry,
            "/vmlinuz": kernel(),
            "/initrd.img": initrd,
            SECOND_LOADER.replace("\\", "/"): second_loader,
        })  # fmt: skip
        place(disk, MIB, esp)
        shutil.move(disk, out)


def guest_disk(second_loader: Path, folder: Path, steps: str) -> Path:
    """The guest's disk for `steps`, built once and kept in `folder` while the loader is unchanged."""
    folder.mkdir(parents=True, exist_ok=True)
    out = folder / f"linux-guest-{steps.replace(',', '-')}.img"
    with open(folder / ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not out.exists() or out.stat().st_mtime < second_loader.stat().st_mtime:
            partial = folder / f".{out.name}.partial"
            partial.unlink(missing_ok=True)
            build_guest_disk(second_loader, partial, steps)
            partial.replace(out)
    return out
