"""Boot media for the system tests, built from the notebook's test loader and Debian's own systemd-boot:

- a GPT disk: an EFI system partition with the test loader as the default loader, and a second FAT partition with
  systemd-boot under \\EFI\\systemd (two operating systems on one disk);
- an MBR disk: one FAT partition (type 0xEF) with the test loader as the default loader and systemd-boot beside it;
- a USB stick: an MBR stick with one FAT partition (type 0x0C) and the test loader;
- a CD: an ISO 9660 image whose El Torito catalog has one EFI entry, a FAT image with the test loader.

Each image is built once per test loader and kept in Build/BootMedia; the notebook attaches them as snapshots.
"""

import fcntl
import shutil
import struct
import subprocess
import tempfile
from dataclasses import dataclass
from pathlib import Path

SECTOR = 512
MIB = 2048  # sectors
SYSTEMD_BOOT = Path("/usr/lib/systemd/boot/efi/systemd-bootx64.efi")  # Debian's systemd-boot-efi package
DEFAULT_LOADER = "/EFI/BOOT/BOOTX64.EFI"

# Disk signatures and partition GUIDs the tests match options against.
MBR_DISK_SIGNATURE = 0x51A7D15C
STICK_DISK_SIGNATURE = 0x5717C4E1
GPT_DISK_GUID = "5A1E0F3C-1B2D-4C8E-9F60-7D3B2A1C0E01"
GPT_ESP_GUID = "5A1E0F3C-1B2D-4C8E-9F60-7D3B2A1C0E02"
GPT_SECOND_GUID = "5A1E0F3C-1B2D-4C8E-9F60-7D3B2A1C0E03"


def tool(name: str) -> str:
    for candidate in (shutil.which(name), f"/usr/sbin/{name}", f"/sbin/{name}"):
        if candidate and Path(candidate).exists():
            return candidate
    raise FileNotFoundError(f"{name} is missing (Tools/Setup/Packages.txt lists the package that has it)")


def run(*command: str) -> None:
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} failed:\n{result.stdout.strip()}")


def fat_image(path: Path, sectors: int, label: str, files: dict[str, Path]) -> None:
    """A FAT file system of `sectors` sectors holding `files` (target path in the file system -> source)."""
    run(tool("mkfs.vfat"), "-C", "-n", label, str(path), str(sectors * SECTOR // 1024))
    folders: set[str] = set()
    for target in files:
        parts = target.strip("/").split("/")[:-1]
        for depth in range(1, len(parts) + 1):
            folders.add("/" + "/".join(parts[:depth]))
    for folder in sorted(folders, key=lambda name: name.count("/")):
        run(tool("mmd"), "-i", str(path), f"::{folder}")
    for target, source in files.items():
        run(tool("mcopy"), "-i", str(path), str(source), f"::{target}")


def place(disk: Path, start_sector: int, image: Path) -> None:
    with open(disk, "r+b") as target, open(image, "rb") as source:
        target.seek(start_sector * SECTOR)
        shutil.copyfileobj(source, target)


def blank(path: Path, sectors: int) -> None:
    with open(path, "wb") as file:
        file.truncate(sectors * SECTOR)


def write_mbr(disk: Path, signature: int, partitions: list[tuple[int, int, int]]) -> None:
    """A classic partition table: (type, first sector, sectors) per partition, the first one active."""
    table = bytearray(64)
    for index, (kind, first, count) in enumerate(partitions):
        # CHS fields saturate; firmware uses the LBA fields.
        entry = struct.pack("<B3sB3sII", 0x80 if index == 0 else 0, b"\xfe\xff\xff", kind, b"\xfe\xff\xff", first, count)
        table[index * 16 : index * 16 + 16] = entry
    with open(disk, "r+b") as file:
        file.seek(440)
        file.write(struct.pack("<IH", signature, 0) + bytes(table) + b"\x55\xaa")


@dataclass(frozen=True)
class Medium:
    """A boot medium and how the notebook attaches it."""

    path: Path
    attach: str  # "ahci", "nvme", "usb" or "cd" (a CD drive on the AHCI controller)
    model: str = "TEST DISK"  # the ATA model string of a disk on AHCI; the serial number of an NVMe disk


def build_gpt_disk(loader: Path, out: Path) -> None:
    sectors = 2 * MIB + 2 * 32 * MIB + MIB
    with tempfile.TemporaryDirectory() as work:
        disk, esp, second = Path(work) / "disk.img", Path(work) / "esp.img", Path(work) / "second.img"
        blank(disk, sectors)
        run(
            tool("sgdisk"), "-U", GPT_DISK_GUID,
            "-n", f"1:{MIB}:+32M", "-t", "1:ef00", "-c", "1:ESP", "-u", f"1:{GPT_ESP_GUID}",
            "-n", f"2:{MIB + 32 * MIB}:+32M", "-t", "2:0700", "-c", "2:DEBIAN", "-u", f"2:{GPT_SECOND_GUID}",
            str(disk),
        )  # fmt: skip
        fat_image(esp, 32 * MIB, "ESP", {DEFAULT_LOADER: loader})
        fat_image(second, 32 * MIB, "DEBIAN", {"/EFI/systemd/systemd-bootx64.efi": SYSTEMD_BOOT})
        place(disk, MIB, esp)
        place(disk, MIB + 32 * MIB, second)
        shutil.move(disk, out)


def build_mbr_disk(loader: Path, out: Path, signature: int = MBR_DISK_SIGNATURE, kind: int = 0xEF,
                   debian: bool = True) -> None:  # fmt: skip
    sectors = MIB + 32 * MIB
    with tempfile.TemporaryDirectory() as work:
        disk, part = Path(work) / "disk.img", Path(work) / "part.img"
        blank(disk, sectors)
        write_mbr(disk, signature, [(kind, MIB, 32 * MIB)])
        files = {DEFAULT_LOADER: loader}
        if debian:
            files["/EFI/systemd/systemd-bootx64.efi"] = SYSTEMD_BOOT
        fat_image(part, 32 * MIB, "MBRDISK", files)
        place(disk, MIB, part)
        shutil.move(disk, out)


def build_cd(loader: Path, out: Path) -> None:
    with tempfile.TemporaryDirectory() as work:
        root = Path(work) / "root"
        (root / "boot").mkdir(parents=True)
        fat_image(root / "boot" / "efi.img", 4 * MIB, "CDBOOT", {DEFAULT_LOADER: loader})
        run(
            tool("xorriso"), "-as", "mkisofs", "-quiet", "-V", "QZ_TEST_CD", "-J", "-R",
            "-e", "boot/efi.img", "-no-emul-boot", "-o", str(out), str(root),
        )  # fmt: skip


BUILDERS = {
    "gpt-disk.img": build_gpt_disk,
    "mbr-disk.img": build_mbr_disk,
    "usb-stick.img": lambda loader, out: build_mbr_disk(loader, out, STICK_DISK_SIGNATURE, 0x0C, False),
    "test-cd.iso": build_cd,
}


def boot_media(loader: Path, folder: Path) -> dict[str, Path]:
    """Every medium, built into `folder` unless a copy newer than the loader is there. Test processes that ask at
    the same time build each medium once."""
    folder.mkdir(parents=True, exist_ok=True)
    media = {}
    with open(folder / ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        for name, build in BUILDERS.items():
            out = folder / name
            if not out.exists() or out.stat().st_mtime < loader.stat().st_mtime:
                partial = folder / f".{name}.partial"
                partial.unlink(missing_ok=True)
                build(loader, partial)
                partial.replace(out)
            media[name] = out
    return media
