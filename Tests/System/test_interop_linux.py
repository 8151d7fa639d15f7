"""Outside software against the notebook: Debian's kernel, started by Debian's systemd-boot through the platform's
boot library, reads and writes the boot options with Debian's efibootmgr. The option it creates and the BootNext it
sets must hold on the next boot, and no option may be lost on the way.

They fetch Debian packages on first use; `make test-interop` runs them alone."""

import re
import struct

import pytest
from conftest import IMAGE, ROOT
from LinuxGuest import SECOND_LOADER, guest_disk
from VariableStore import GLOBAL_VARIABLE, VariableStore, ascii_z

pytestmark = pytest.mark.interop

GUEST_FOLDER = ROOT / "Build" / "LinuxGuest"
SETTLED = {"loader": "shutdown", "prompt-wait": "0"}


def boot_options(store: VariableStore) -> dict[int, bytes]:
    options = {}
    for (name, guid), variable in store.variables().items():
        if guid == GLOBAL_VARIABLE and re.fullmatch(r"Boot[0-9A-F]{4}", name):
            options[int(name[4:], 16)] = variable.data
    return options


def description(option: bytes) -> str:
    text = option[6:]
    end = next(index for index in range(0, len(text), 2) if text[index : index + 2] == b"\0\0")
    return text[:end].decode("utf-16-le")


def boot_order(store: VariableStore) -> list[int]:
    data = store.get("BootOrder") or b""
    return list(struct.unpack(f"<{len(data) // 2}H", data))


def section(serial: str, step: str) -> str:
    match = re.search(rf"guest: begin {step}\r?\n(.*?)guest: end {step} status (\d+)", serial, re.S)
    assert match, f"the guest ran no step {step}:\n{serial[-3000:]}"
    assert match.group(2) == "0", f"step {step} failed:\n{match.group(1)}"
    return match.group(1)


@pytest.mark.time_limit(600)
def test_efibootmgr_lists_creates_and_sets_boot_next_and_the_next_boot_obeys(machines):
    disk = guest_disk(IMAGE / "TestLoader.efi", GUEST_FOLDER, "list,create,reboot")
    serial = machines.folder / "serial-1.log"
    notebook = machines.start(SETTLED, disk=disk, serial=serial)
    notebook.wait_for_serial(r"^guest: done", timeout=420)
    text = notebook.serial_text()

    # The kernel came through the firmware, Debian's loader and the platform's boot library.
    assert "Linux version" in text
    listing = section(text, "list")
    listed = {int(number, 16): name.strip() for number, name in re.findall(r"^Boot([0-9A-F]{4})\*? ([^\t\r\n]*)", listing, re.M)}
    current = re.search(r"^BootCurrent: ([0-9A-F]{4})", listing, re.M)
    assert current, listing
    assert int(current.group(1), 16) in listed

    created = section(text, "create")
    number = int(re.search(r"guest: created ([0-9A-F]{4})", text).group(1), 16)
    assert number not in listed
    assert re.search(rf"^BootNext: {number:04X}", text, re.M), created

    # The reset that the guest asked for: the boot manager takes BootNext, so the second loader starts.
    notebook.wait_for_log(rf"^TestLoader: BootCurrent {number:04x}\r?$", timeout=120)
    notebook.wait_for_log(r"^TestLoader: device .*/HD\(1,GPT,", timeout=10)
    notebook.wait_for_power_off(timeout=30)
    notebook.stop()

    store = VariableStore(machines.variables)
    options = boot_options(store)
    assert store.get("BootNext") is None, "BootNext is used once"
    for option, name in listed.items():
        assert option in options, f"Boot{option:04X} ({name}) was lost"
        assert description(options[option]) == name
    assert description(options[number]) == "Interop test loader"
    assert SECOND_LOADER.encode("utf-16-le") in options[number]
    order = boot_order(store)
    listed_order = [int(entry, 16) for entry in re.search(r"^BootOrder: (\S+)", listing, re.M).group(1).split(",")]
    assert [entry for entry in order if entry in listed_order] == listed_order, "the guest's order holds"
