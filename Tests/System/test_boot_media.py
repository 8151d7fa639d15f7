"""Real boot media: GPT and MBR disks on AHCI and NVMe, a USB stick and a CD, each with the test loader as the
default loader and, on the disks, Debian's systemd-boot beside it. The notebook's boot manager creates an option for
each medium through the platform's boot library and boots it; the loader reports BootCurrent, its load options and
the device it came from. Short-form options name the loaders by partition."""

import struct
import subprocess
import uuid

import pytest
from BootMedia import (GPT_DISK_GUID, GPT_ESP_GUID, GPT_SECOND_GUID, MBR_DISK_SIGNATURE, STICK_DISK_SIGNATURE,
                       boot_media, tool)  # fmt: skip
from conftest import IMAGE, ROOT
from VariableStore import GLOBAL_VARIABLE, VariableStore, utf16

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


HDD_DEVICE_PATH_VARIABLE = uuid.UUID("fab7e9e1-39dd-4f2b-8408-e20e906cb6de")
# The optional data of an option the boot library created: its 16-byte marker GUID.
AUTO_CREATED = uuid.UUID("8108ac4e-9f11-4d59-850e-e21a522c59b2").bytes_le
TRAILER_SIGNATURE = b"ISZQ"
FIXED, REMOVABLE = 16, 8

# Medium, how it is attached, the device-path text the loader must have come from, the device class of its option.
CASES = [
    ("gpt-disk.img", "ahci", r"Sata\(0x0,0xFFFF,0x0\)/HD\(1,GPT,", FIXED),
    ("mbr-disk.img", "nvme", r"NVMe\(0x1,[0-9A-F-]+\)/HD\(1,MBR,0x51A7D15C,", FIXED),
    ("usb-stick.img", "usb", r"USB\(0x[0-9A-F]+,0x0\)/HD\(1,MBR,0x5717C4E1,", REMOVABLE),
    ("test-cd.iso", "cd", r"Sata\(0x0,0xFFFF,0x0\)/CDROM\(0x[0-9A-F]+,", REMOVABLE),
]
SETTLED = {"loader": "shutdown", "prompt-wait": "0"}


def boot_order(store: VariableStore) -> list[int]:
    data = store.get("BootOrder") or b""
    return list(struct.unpack(f"<{len(data) // 2}H", data))


@pytest.mark.parametrize("name, attach, device, trailer", CASES, ids=[f"{attach}-{name}" for name, attach, *_ in CASES])
def test_each_medium_boots_as_the_first_option_of_a_fresh_store(machines, media, name, attach, device, trailer):
    for run in range(2):
        notebook = machines.start(SETTLED, disk=None, media=[(attach, media[name], "TEST DISK")])
        notebook.wait_for_log(r"^TestLoader: BootCurrent 0000\r?$", timeout=60)
        notebook.wait_for_log(r"^TestLoader: load options 16 bytes: 4E AC 08 81 11 9F 59 4D 85 0E E2 1A 52 2C 59 B2\r?$",
                              timeout=10)  # fmt: skip
        notebook.wait_for_log(rf"^TestLoader: device .*{device}", timeout=10)
        notebook.wait_for_power_off(timeout=10)
        notebook.stop()
        store = VariableStore(machines.variables)
        assert boot_order(store) == [0], f"run {run + 1}: one option, and a second run adds none"
        option = store.get("Boot0000")
        assert struct.unpack_from("<I", option)[0] == 1
        assert option[-24:] == AUTO_CREATED + struct.pack("<I", trailer) + TRAILER_SIGNATURE
    if attach == "ahci":
        path_length = struct.unpack_from("<H", option, 4)[0]
        description = option[6 : len(option) - path_length - 24]
        assert description == utf16("TEST DISK ")


def hard_drive_node(number: int, first: int, sectors: int, signature: uuid.UUID) -> bytes:
    body = struct.pack("<IQQ", number, first, sectors) + signature.bytes_le + bytes([2, 2])  # GPT, GUID signature
    return struct.pack("<BBH", 4, 1, 4 + len(body)) + body


def file_node(path: str) -> bytes:
    text = (path + "\0").encode("utf-16-le")
    return struct.pack("<BBH", 4, 4, 4 + len(text)) + text


def load_option(description: str, path: bytes) -> bytes:
    return struct.pack("<IH", 1, len(path)) + utf16(description) + path


END = bytes([0x7F, 0xFF, 4, 0])
TEST_LOADER_SHORT_FORM = hard_drive_node(1, 2048, 65536, uuid.UUID(GPT_ESP_GUID)) + file_node("\\EFI\\BOOT\\BOOTX64.EFI") + END
SYSTEMD_BOOT_SHORT_FORM = (hard_drive_node(2, 2048 + 65536, 65536, uuid.UUID(GPT_SECOND_GUID))
                           + file_node("\\EFI\\systemd\\systemd-bootx64.efi") + END)  # fmt: skip


@pytest.mark.time_limit(150)
def test_short_forms_boot_by_partition_and_both_stay_on_the_disk(machines, media):
    store = VariableStore(machines.variables)
    store.set("Boot0005", GLOBAL_VARIABLE, load_option("test loader", TEST_LOADER_SHORT_FORM))
    store.set("Boot0006", GLOBAL_VARIABLE, load_option("Debian systemd-boot", SYSTEMD_BOOT_SHORT_FORM))
    store.set("BootOrder", GLOBAL_VARIABLE, struct.pack("<2H", 6, 5))
    store.set("BootNext", GLOBAL_VARIABLE, struct.pack("<H", 5))
    store.save()

    for run in range(3):
        notebook = machines.start(SETTLED, disk=None, media=[("ahci", media["gpt-disk.img"], "TEST DISK")])
        if run == 0:
            # BootNext goes first although systemd-boot leads BootOrder.
            notebook.wait_for_log(r"^TestLoader: BootCurrent 0005\r?$", timeout=60)
            notebook.wait_for_log(r"^TestLoader: load options 0 bytes:\r?$", timeout=10)
            notebook.wait_for_power_off(timeout=10)
        else:
            # Debian's systemd-boot starts first from the second partition, finds nothing to boot and returns; the
            # boot manager goes on to the test loader on the first.
            notebook.wait_for_log(r'Boot0006 "Debian systemd-boot" -> Success', timeout=60)
            notebook.wait_for_log(r"^TestLoader: BootCurrent 0005\r?$", timeout=30)
            notebook.wait_for_log(r"^TestLoader: device .*/HD\(1,GPT,", timeout=10)
        notebook.wait_for_power_off(timeout=30)
        notebook.stop()
        store = VariableStore(machines.variables)
        order = boot_order(store)
        assert 5 in order and 6 in order, f"run {run + 1}: both short forms stay in BootOrder ({order})"
        if run == 0:
            assert store.get("BootNext") is None
            cache = store.get("HDDP", HDD_DEVICE_PATH_VARIABLE)
            assert cache is not None and cache.startswith(bytes([2, 1, 12, 0, 0xD0, 0x41, 0x03, 0x0A]))
            assert uuid.UUID(GPT_ESP_GUID).bytes_le in cache, "the cache holds the full path of the partition"
