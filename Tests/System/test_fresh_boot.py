"""A notebook fresh from the factory with one AHCI disk: the boot manager creates the disk's boot option with the
platform library and boots it, and a second start adds nothing."""

import re
import struct
import uuid

import pytest
from BootMedia import boot_media
from conftest import IMAGE, ROOT
from VariableStore import VariableStore

# The optional data of the options the refresh creates, and the platform trailer with the removable-or-other class.
AUTO_CREATED = uuid.UUID("8108AC4E-9F11-4D59-850E-E21A522C59B2").bytes_le
TRAILER = bytes([0x10, 0x00, 0x00, 0x00]) + b"ISZQ"


@pytest.fixture(scope="module")
def disk():
    return boot_media(IMAGE / "TestLoader.efi", ROOT / "Build" / "BootMedia")["gpt-disk.img"]


def boot_once(machines, disk):
    # The probe only marks the ready-to-boot signal; no key is pressed and the prompt does not wait.
    notebook = machines.start({"loader": "shutdown", "prompt-wait": "0", "probe": "mark"}, disk=None,
                              media=[("ahci", disk, "TEST DISK")])  # fmt: skip
    current = notebook.wait_for_log(r"^TestLoader: BootCurrent (\w+)", timeout=60).group(1)
    options = notebook.wait_for_log(r"^TestLoader: load options (\d+) bytes", timeout=10).group(1)
    notebook.wait_for_power_off(timeout=10)
    log = notebook.log_text()
    notebook.stop()
    return current, int(options), log


def test_fresh_store_boots_the_disk_through_its_created_option(machines, disk):
    current, options, log = boot_once(machines, disk)
    assert current == "0000"
    assert options == 16, "the loader gets the created option's GUID as its load options"
    assert len(re.findall(r"^Probe: start", log, re.M)) == 1, "ready-to-boot is signalled once"

    store = VariableStore(machines.variables)
    option = store.get("Boot0000")
    attributes, path_size = struct.unpack_from("<IH", option, 0)
    assert attributes == 1
    description = option[6 : option.index(b"\x00\x00", 6) + 1].decode("utf-16-le")
    assert description == "TEST DISK "
    assert option.endswith(AUTO_CREATED + TRAILER)
    assert store.get("BootOrder") == struct.pack("<H", 0)

    # A second start finds the same disk: nothing is added.
    current, _, _ = boot_once(machines, disk)
    assert current == "0000"
    again = VariableStore(machines.variables)
    assert again.get("BootOrder") == struct.pack("<H", 0)
    assert again.get("Boot0001") is None
    assert again.get("Boot0000") == option


def test_nothing_to_boot_is_said_on_screen(machines):
    notebook = machines.start({"prompt-wait": "0"}, disk=None)
    notebook.wait_for_log(r"^BootManager: No boot device could be started", timeout=60)
    frame = notebook.wait_for_settled_screen()
    assert frame  # the line is on the screen; the screenshot is kept with a failure
    notebook.qmp.send_key("ret")
    notebook.wait_for_power_off(timeout=20)
