"""A failed variable write in the middle of a setup save and of a boot-option refresh: each write of the save, and
each of the refresh, fails in turn (the notebook's fault injector, scenario variable-fault). Whatever fails, every
variable in the store must afterwards hold either its value from before or the one a fault-free run gives it: no
variable may be lost, cut short or mixed.

Each write takes a boot of its own, so `make test` leaves this out: `make fuzz` runs it."""

import re
import struct
import uuid
import zlib

import pytest
from BootMedia import GPT_ESP_GUID, GPT_SECOND_GUID, boot_media
from conftest import IMAGE, ROOT
from VariableStore import GLOBAL_VARIABLE, VariableStore, utf16

pytestmark = pytest.mark.soak

WRITE = re.compile(r"^VariableFault: write (\d+) (\S*) \((.*?)\) size (\d+) crc ([0-9A-Fa-f]{8})", re.M)
# Written at every start before the fault injector is loaded: the monotonic counter's high word.
BEFORE_INJECTOR = {"MTC"}
BASE = {"prompt-wait": "0", "loader": "shutdown"}


def contents(store: VariableStore) -> dict:
    return {key: (variable.attributes, variable.data) for key, variable in store.variables().items()}


def writes_between(log: str, start: str, end: str) -> list[tuple[int, str]]:
    begin = re.search(start, log, re.M)
    finish = re.search(end, log[begin.end():], re.M)
    assert begin and finish, f"no /{start}/ ... /{end}/ in the log"
    window = log[begin.end() : begin.end() + finish.start()]
    return [(int(number), name) for number, name, *_ in WRITE.findall(window)]


def written(log: str) -> dict[str, set[tuple[int, int]]]:
    """The values (size and CRC-32; a deletion is 0, 0) that the run wrote for each variable name."""
    values: dict[str, set[tuple[int, int]]] = {}
    for _, name, status, size, crc in WRITE.findall(log):
        if status == "Success":
            values.setdefault(name, set()).add((int(size), int(crc, 16)))
    return values


def assert_old_or_new(store: VariableStore, old: dict, new: dict, logs: list[str], what: str) -> None:
    """Every variable holds its value from before the run, its value after the fault-free run, or one that either
    run wrote whole (a variable written more than once may keep an earlier value; a salted hash differs from run to
    run). A variable is absent only where it was absent before or the fault-free run leaves it absent."""
    values: dict[str, set[tuple[int, int]]] = {}
    for log in logs:
        for name, fingerprints in written(log).items():
            values.setdefault(name, set()).update(fingerprints)
    now = contents(store)
    for key in set(old) | set(new) | set(now):
        value, name = now.get(key), key[0]
        if name in BEFORE_INJECTOR or value in (old.get(key), new.get(key)):
            continue
        assert value is not None, f"{what}: {name} was lost"
        assert (len(value[1]), zlib.crc32(value[1])) in values.get(name, set()), (
            f"{what}: {name} holds a value that neither run wrote")


# --- the setup save ---------------------------------------------------------------------------------------------


def settle(notebook):
    notebook.wait_for_settled_screen(quiet=0.5, timeout=90, idle=True)


def press(notebook, *keys):
    for key in keys:
        notebook.qmp.send_key(key)
        settle(notebook)


def setup_session(machines, fault: str, save: bool):
    """Setup with a new administrator password and two security check boxes changed, left with or without
    saving; returns the log once the firmware waits for input again."""
    notebook = machines.start({**BASE, "setup": "enter", "setup-forms": "all", "variable-fault": fault})
    notebook.wait_for_log(r"^Velloquin: session started", timeout=240)
    settle(notebook)
    press(notebook, "right", "ret")  # Security, "Create BIOS Administrator Password"
    for _ in range(2):
        press(notebook, *"secret12", "ret")
    for y in (363, 637):  # "Physical Presence Interface", "System Management Command"
        notebook.qmp.touch(128 / 1024, y / 768)
        settle(notebook)
    if save:
        press(notebook, "f10", "up", "up")
    else:
        press(notebook, "esc", "up")
    notebook.qmp.send_key("ret")
    notebook.wait_for_log(r"^Velloquin: (leaving setup|answers submitted|answers discarded)", timeout=90)
    notebook.wait_for_log(r"^(Velloquin: leaving setup|VariableFault: write \d+ \S* \(.*\) on purpose)", timeout=90)
    left = re.search(r"^Velloquin: leaving setup", notebook.log_text(), re.M)
    if left:
        # The reset brings setup back: once it waits for input again, no write is under way.
        notebook.wait_for_log(r"^Velloquin: session started", timeout=240, start=left.end())
    settle(notebook)  # after a failed save setup stays, and says so
    log = notebook.log_text()
    notebook.stop()
    return log


@pytest.mark.time_limit(3600)
def test_a_save_with_each_write_failing_leaves_every_variable_old_or_new(machines):
    # A first session that saves nothing makes the settings; each run below starts from the store it leaves.
    setup_session(machines, "log", save=False)
    pristine = machines.variables.read_bytes()
    old = contents(VariableStore(machines.variables))
    log = setup_session(machines, "log", save=True)
    new = contents(VariableStore(machines.variables))
    save = writes_between(log, r"^Velloquin: session started", r"^Velloquin: answers submitted")
    assert any(name == "QZ_SecurityOptions" for _, name in save), save
    for number, name in save:
        machines.variables.write_bytes(pristine)
        faulted = setup_session(machines, str(number), save=True)
        assert re.search(rf"^VariableFault: write {number} {re.escape(name)} .* on purpose", faulted, re.M), (
            f"write {number} was {name} in the fault-free run; the runs differ before the save")
        assert_old_or_new(VariableStore(machines.variables), old, new, [log, faulted], f"write {number} ({name}) failing")


# --- the boot-option refresh ------------------------------------------------------------------------------------


def short_form(partition: int, start: int, size: int, guid: str, path: str) -> bytes:
    node = struct.pack("<BBHIQQ16sBB", 4, 1, 42, partition, start, size, uuid.UUID(guid).bytes_le, 2, 2)
    text = (path + "\0").encode("utf-16-le")
    return node + struct.pack("<BBH", 4, 4, 4 + len(text)) + text + bytes([0x7F, 0xFF, 4, 0])


def load_option(description: str, path: bytes) -> bytes:
    return struct.pack("<IH", 1, len(path)) + utf16(description) + path


def refresh_boot(machines, media, fault: str) -> str:
    notebook = machines.start({**BASE, "variable-fault": fault}, disk=None,
                              media=[("ahci", media["gpt-disk.img"], "TEST DISK")])  # fmt: skip
    notebook.wait_for_log(r"^BootManager: boot options refreshed", timeout=240)
    # The boot goes on to the test loader, which powers off: the store is never cut off in the middle of a write.
    notebook.wait_for_power_off(timeout=120)
    log = notebook.log_text()
    notebook.stop()
    return log


@pytest.mark.time_limit(3600)
def test_a_refresh_with_each_write_failing_leaves_every_variable_old_or_new(machines):
    media = boot_media(IMAGE / "TestLoader.efi", ROOT / "Build" / "BootMedia")
    # Two short forms on the partitions of the disk, which take over the option the refresh makes for the disk.
    store = VariableStore(machines.variables)
    store.set("Boot0005", GLOBAL_VARIABLE,
              load_option("test loader", short_form(1, 2048, 65536, GPT_ESP_GUID, "\\EFI\\BOOT\\BOOTX64.EFI")))
    store.set("Boot0006", GLOBAL_VARIABLE, load_option("Debian systemd-boot", short_form(
        2, 2048 + 65536, 65536, GPT_SECOND_GUID, "\\EFI\\systemd\\systemd-bootx64.efi")))  # fmt: skip
    store.set("BootOrder", GLOBAL_VARIABLE, struct.pack("<2H", 6, 5))
    store.save()
    pristine = machines.variables.read_bytes()
    old = contents(VariableStore(machines.variables))
    log = refresh_boot(machines, media, "log")
    new = contents(VariableStore(machines.variables))
    refresh = writes_between(log, r"^BootManager: empty hook", r"^BootManager: boot options refreshed")
    assert len(refresh) >= 2, f"the refresh writes too little to test: {refresh}"
    for number, name in refresh:
        machines.variables.write_bytes(pristine)
        faulted = refresh_boot(machines, media, str(number))
        assert re.search(rf"^VariableFault: write {number} {re.escape(name)} .* on purpose", faulted, re.M), (
            f"write {number} was {name} in the fault-free run; the runs differ before the refresh")
        assert_old_or_new(VariableStore(machines.variables), old, new, [log, faulted], f"write {number} ({name}) failing")
