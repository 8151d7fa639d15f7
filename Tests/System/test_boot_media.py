"""Real boot media: GPT and MBR disks on AHCI and NVMe, a USB stick and a CD, each with the test loader as the
default loader and, on the disks, Debian's systemd-boot beside it. The notebook boots each one, and the loader
reports the device it came from."""

import struct
import subprocess

import pytest
from BootMedia import (GPT_DISK_GUID, GPT_ESP_GUID, GPT_SECOND_GUID, MBR_DISK_SIGNATURE, STICK_DISK_SIGNATURE,
                       boot_media, tool)  # fmt: skip
from conftest import IMAGE, ROOT

MEDIA_FOLDER = ROOT / "Build" / "BootMedia"


@pytest.fixture(scope="module")
def media():
    return boot_media(IMAGE / "TestLoader.efi", MEDIA_FOLDER)


def test_media_hold_the_partitions_and_loaders_they_claim(media):
    listing = subprocess.run([tool("sgdisk"), "-p", str(media["gpt-disk.img"])], capture_output=True, text=True)
    assert GPT_DISK_GUID.lower() in listing.stdout.lower()
    for number, guid in ((1, GPT_ESP_GUID), (2, GPT_SECOND_GUID)):
        info = subprocess.run([tool("sgdisk"), "-i", str(number), str(media["gpt-disk.img"])], capture_output=True,
                              text=True)  # fmt: skip
        assert guid.lower() in info.stdout.lower()

    for name, signature, kind in (("mbr-disk.img", MBR_DISK_SIGNATURE, 0xEF), ("usb-stick.img", STICK_DISK_SIGNATURE, 0x0C)):
        sector = media[name].read_bytes()[:512]
        assert sector[510:] == b"\x55\xaa"
        assert struct.unpack_from("<I", sector, 440)[0] == signature
        assert sector[446 + 4] == kind
        assert struct.unpack_from("<I", sector, 446 + 8)[0] == 2048

    iso = media["test-cd.iso"].read_bytes()
    record = iso[17 * 2048 : 18 * 2048]
    assert record[1:6] == b"CD001" and record[7:30] == b"EL TORITO SPECIFICATION"
    catalog = struct.unpack_from("<I", record, 0x47)[0]
    entry = iso[catalog * 2048 : catalog * 2048 + 64]
    assert entry[0] == 1 and entry[1] == 0xEF and entry[30:32] == b"\x55\xaa" and entry[32] == 0x88


# Medium, how it is attached, the device-path text the loader must have come from.
CASES = [
    ("gpt-disk.img", "ahci", r"Sata\(0x0,0xFFFF,0x0\)/HD\(1,GPT,"),
    ("mbr-disk.img", "nvme", r"NVMe\(0x1,[0-9A-F-]+\)/HD\(1,MBR,0x51A7D15C,"),
    ("usb-stick.img", "usb", r"USB\(0x[0-9A-F]+,0x0\)/HD\(1,MBR,0x5717C4E1,"),
    ("test-cd.iso", "cd", r"Sata\(0x0,0xFFFF,0x0\)/CDROM\(0x[0-9A-F]+,"),
]


@pytest.mark.parametrize("name, attach, device", CASES, ids=[f"{attach}-{name}" for name, attach, _ in CASES])
def test_each_medium_boots_its_default_loader(machines, media, name, attach, device):
    notebook = machines.start({"loader": "shutdown"}, disk=None, media=[(attach, media[name], "TEST DISK")])
    notebook.wait_for_log(r"^TestLoader: started", timeout=60)
    notebook.wait_for_log(rf"^TestLoader: device .*{device}", timeout=10)
    notebook.wait_for_log(r"^TestLoader: BootCurrent [0-9a-f]{4}", timeout=10)
    notebook.wait_for_power_off(timeout=10)
