#!/usr/bin/python3
"""Makes the demonstration disk: a GPT disk with one EFI system partition (FAT) whose default boot loader is the
notebook's test loader. The disk is remade only when the loader is newer than it."""

import argparse
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

SECTOR = 512
PARTITION_START = 2048  # sectors: 1 MiB
PARTITION_SECTORS = 32 * 1024 * 2  # 32 MiB
DISK_SECTORS = PARTITION_START + PARTITION_SECTORS + 2048  # room for the backup GPT


def tool(name: str) -> str:
    for candidate in (shutil.which(name), f"/usr/sbin/{name}", f"/sbin/{name}"):
        if candidate and Path(candidate).exists():
            return candidate
    sys.exit(f"error: {name} is missing (Tools/Setup/Packages.txt lists the package that has it)")


def run(*command: str) -> None:
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        sys.exit(f"{result.stdout.strip()}\nerror: {' '.join(command)} failed")


def make_disk(loader: Path, out: Path) -> None:
    with tempfile.TemporaryDirectory() as work:
        disk = Path(work) / "disk.img"
        esp = Path(work) / "esp.img"
        with open(disk, "wb") as file:
            file.truncate(DISK_SECTORS * SECTOR)
        run(tool("sgdisk"), "-n", f"1:{PARTITION_START}:+{PARTITION_SECTORS}", "-t", "1:ef00", "-c", "1:ESP", str(disk))
        run(tool("mkfs.vfat"), "-C", "-n", "NOTEBOOK", str(esp), str(PARTITION_SECTORS * SECTOR // 1024))
        run(tool("mmd"), "-i", str(esp), "::/EFI", "::/EFI/BOOT")
        run(tool("mcopy"), "-i", str(esp), str(loader), "::/EFI/BOOT/BOOTX64.EFI")
        with open(disk, "r+b") as target, open(esp, "rb") as source:
            target.seek(PARTITION_START * SECTOR)
            shutil.copyfileobj(source, target)
        out.parent.mkdir(parents=True, exist_ok=True)
        shutil.move(disk, out)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--loader", required=True, type=Path, help="the UEFI application to boot")
    parser.add_argument("--out", required=True, type=Path)
    options = parser.parse_args()
    if not options.loader.is_file():
        sys.exit(f"error: {options.loader} does not exist; build the notebook first")
    if options.out.exists() and options.out.stat().st_mtime >= options.loader.stat().st_mtime:
        return 0
    make_disk(options.loader, options.out)
    print(f"Demonstration disk: {options.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
