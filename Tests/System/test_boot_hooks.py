"""The optional platform modules that the boot library and the start-up menu ask when they are there (the
BootPlatformHooks stand-in, scenario boot-hooks): plug-in entries of the start-up menu, the veto of boot devices
while the options are made, a disk's own boot description, the hook told before a network boot, and the board
identifier by which the boot driver starts a docking station's network driver."""

import re
import shutil
import struct

import pytest
from BootMedia import boot_media
from conftest import IMAGE, ROOT
from VariableStore import VariableStore

MEDIA_FOLDER = ROOT / "Build" / "BootMedia"

MENU_WITH_PLUG_INS = [
    "Continue Boot",
    "System Information (F1)",
    "System Diagnostics (F2)",
    "3rd Party Option ROM Management (F3)",
    "Start Intel® CIRA (F4)",
    "Stand-in Entry (F5)",
    "ME Setup (F6)",
    "Stand-in Entry (F7)",
    "Stand-in Entry (F8)",
    "Boot Menu (F9)",
    "BIOS Setup (F10)",
    "System Restore (F11)",
    "Select Language",
    "Update System BIOS",
]


@pytest.fixture(scope="module")
def media():
    return boot_media(IMAGE / "TestLoader.efi", MEDIA_FOLDER)


def listed_items(text: str) -> list[str]:
    return [line.split(": ", 2)[2].rstrip("\r") for line in text.splitlines() if line.startswith("Pellavine: item ")]


def press(notebook, key: str) -> int:
    notebook.wait_for_settled_screen(idle=True)  # the menu waits for a key
    mark = len(notebook.log_text())
    notebook.qmp.send_key(key)
    return mark


def open_menu(machines):
    notebook = machines.start({"setup-forms": "all", "boot-hooks": "menu-items"})
    notebook.wait_for_log(r"^BootManager: prompt, waiting", timeout=60)
    notebook.qmp.send_key("esc")
    notebook.wait_for_log(r"^Pellavine: menu shown with 14 items", timeout=30)
    return notebook


def test_plug_in_entries_take_their_keys_places_and_an_open_entry_keeps_the_menu(machines):
    notebook = open_menu(machines)
    assert listed_items(notebook.log_text()) == MENU_WITH_PLUG_INS

    # F5's entry keeps the menu open: its handler runs with the entry's key, then the menu is shown again.
    mark = press(notebook, "f5")
    notebook.wait_for_log(r"^BootPlatformHooks stand-in: menu entry 0xF5 chosen", timeout=20, start=mark)
    notebook.wait_for_log(r"^Pellavine: menu shown with 14 items", timeout=20, start=mark)
    assert "BootManager: start-up menu returned" not in notebook.log_text()[mark:]


@pytest.mark.parametrize("key", ["f7", "f8"])
def test_a_closing_plug_in_entry_runs_and_the_boot_goes_on(machines, key):
    notebook = open_menu(machines)
    mark = press(notebook, key)
    notebook.wait_for_log(rf"^BootPlatformHooks stand-in: menu entry 0x{key.upper()} chosen", timeout=20, start=mark)
    notebook.wait_for_log(r"^BootManager: start-up menu returned", timeout=20, start=mark)
    notebook.wait_for_log(r"^TestLoader: started", timeout=60, start=mark)
    assert "Pellavine: menu shown" not in notebook.log_text()[mark:]


def test_network_boot_from_the_menu_tells_the_platform_first(machines):
    # A network adapter whose DHCP server offers the test loader over TFTP: the refresh makes a PXE option, so the
    # menu offers F12 too, and with every plug-in it is full.
    tftp = machines.folder / "tftp"
    tftp.mkdir(exist_ok=True)
    shutil.copyfile(IMAGE / "TestLoader.efi", tftp / "loader.efi")
    scenarios = {"setup-forms": "all", "boot-hooks": "menu-items network", "loader": "shutdown"}
    notebook = machines.start(scenarios, network_boot=(tftp, "loader.efi"))
    notebook.wait_for_log(r"^BootManager: prompt, waiting", timeout=90)
    notebook.qmp.send_key("esc")
    notebook.wait_for_log(r"^Pellavine: menu shown with 15 items", timeout=30)
    expected = MENU_WITH_PLUG_INS[:12] + ["Network (PXE) Boot (F12)"] + MENU_WITH_PLUG_INS[12:]
    assert listed_items(notebook.log_text()) == expected

    mark = press(notebook, "f12")
    notebook.wait_for_log(r"^BootMenuApp: 1 bytes of load options 01\r?$", timeout=20, start=mark)
    notebook.wait_for_log(r"^BootMenuApp: network options", timeout=20, start=mark)
    mark = press(notebook, "ret")
    hook = notebook.wait_for_log(r"^BootPlatformHooks stand-in: a network boot begins", timeout=30, start=mark)
    loader = notebook.wait_for_log(r"^TestLoader: device .*MAC\(.*IPv4\(", timeout=120, start=mark)
    assert hook.start() < loader.start(), "the hook runs before the boot"


@pytest.mark.parametrize("fast_boot", [False, True], ids=["full-boot", "fast-boot"])
def test_the_docking_stations_network_driver_starts_for_a_known_board_and_adapter(machines, fast_boot):
    # The board and its adapter are known; a fast boot (CMOS 0x6B bit 0) starts no dock driver.
    scenarios = {"boot-hooks": "dock", "prompt-wait": "0", "loader": "shutdown"}
    notebook = machines.start(scenarios, cmos={0x6B: 0x01} if fast_boot else None)
    notebook.wait_for_log(r"^BootManager: after-console hook: TRUE", timeout=90)
    started = "DockNicDriver: 0 bytes of load options" in notebook.log_text()
    assert started != fast_boot


@pytest.mark.parametrize("device", ["fixed-disk", "usb-stick"])
def test_a_file_system_kept_out_by_the_policy_boots_only_on_usb(machines, media, device):
    # Every file system is marked: the demonstration disk's option finds no loader, the stick's boots anyway.
    scenarios = {"boot-hooks": "policy", "prompt-wait": "0", "loader": "shutdown"}
    if device == "fixed-disk":
        notebook = machines.start(scenarios)
        notebook.wait_for_log(r"^BootManager: nothing to boot", timeout=90)
        log = notebook.log_text()
        assert re.search(r"^BootPlatformHooks stand-in: .*/HD\(1,GPT,.* is no boot device", log, re.M)
        assert re.search(r"^BootManager: Boot0000 \"[^\"]*\" -> Not Found", log, re.M)
        assert "TestLoader: started" not in log
    else:
        notebook = machines.start(scenarios, disk=None, media=[("usb", media["usb-stick.img"], "")])
        notebook.wait_for_log(r"^TestLoader: device .*USB\(", timeout=90)
        assert re.search(r"^BootPlatformHooks stand-in: .*USB\(.* is no boot device", notebook.log_text(), re.M)


def test_vetoed_stick_gets_no_option_and_the_disk_boots_with_its_own_description(machines, media):
    # The demonstration disk is a virtio disk: no USB, ATA or NVMe name describes it before its own description.
    scenarios = {"boot-hooks": "veto-usb description", "prompt-wait": "0", "loader": "shutdown"}
    notebook = machines.start(scenarios, media=[("usb", media["usb-stick.img"], "")])
    notebook.wait_for_log(r"^TestLoader: BootCurrent 0000\r?$", timeout=90)
    notebook.wait_for_power_off(timeout=10)
    log = notebook.log_text()
    notebook.stop()

    # The hook was asked about both devices and refused the stick; only the disk has an option.
    assert any(line.startswith("BootPlatformHooks stand-in: vetoes ") and "USB(" in line for line in log.splitlines())
    assert any(line.startswith("BootPlatformHooks stand-in: keeps ") and "Pci(" in line and "USB(" not in line for line in log.splitlines())
    store = VariableStore(machines.variables)
    order = store.get("BootOrder")
    assert list(struct.unpack(f"<{len(order) // 2}H", order)) == [0]
    option = store.get("Boot0000")
    (path_length,) = struct.unpack_from("<H", option, 4)
    words = [struct.unpack_from("<H", option, offset)[0] for offset in range(6, len(option) - 1, 2)]
    text = "".join(map(chr, words[: words.index(0)]))
    assert text == "Stand-in Fixed Disk", "the disk's own description"
    assert path_length > 0
