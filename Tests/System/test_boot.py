"""The notebook boots its disk, takes keys, keeps its variables and its upper CMOS bank."""

import os
import re
import shutil
import socket
import subprocess
import sys

import pytest
from conftest import DEMO_DISK, IMAGE, ROOT
from Notebook import is_blank, ppm_size
from ProbeLog import run_probe
from VariableStore import SETUP_VARIABLE, VariableStore, ascii_z

RUNNER = ROOT / "Emulation" / "Notebook" / "Run.py"

# Key name, the scan code and character that the firmware reads for it.
KEYS = [
    ("esc", 0x17, 0x0000),
    ("f10", 0x14, 0x0000),
    ("a", 0x00, 0x0061),
    ("ret", 0x00, 0x000D),
]


@pytest.mark.parametrize("key, scan, char", KEYS, ids=[key for key, _, _ in KEYS])
def test_demonstration_disk_boots_and_takes_a_key(machines, key, scan, char):
    notebook = machines.start()
    notebook.wait_for_log(r"^TestLoader: waiting for a key", timeout=60)
    frame = notebook.wait_for_settled_screen()
    assert ppm_size(frame) == (1280, 800)
    notebook.qmp.send_key(key)
    notebook.wait_for_log(rf"^TestLoader: key scan 0x{scan:02X} char 0x{char:04X}", timeout=10)
    notebook.wait_for_power_off(timeout=10)


def test_screen_shows_the_loader_and_a_shot_is_saved(machines):
    notebook = machines.start()
    notebook.wait_for_log(r"^TestLoader: waiting for a key", timeout=60)
    frame = notebook.wait_for_settled_screen()
    assert not is_blank(frame)
    shot = notebook.qmp.screendump(machines.folder / "loader.png")
    assert shot.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_variables_survive_a_reset_and_a_new_start(machines):
    notebook = machines.start({"probe": "hii", "probe-language": "fi-FI", "loader": "shutdown"})
    assert run_probe(notebook)["set PlatformLang fi-FI"] == "Success"
    notebook.wait_for_log(r"^TestLoader: powering off")
    notebook.wait_for_power_off()
    notebook.stop()
    store = VariableStore(machines.variables)
    assert ascii_z(store.get("PlatformLang")) == "fi-FI"

    # A variable written from outside while the notebook is off is seen by the firmware at its next start.
    store.set("QZ_AudioAlert", SETUP_VARIABLE, bytes([1, 1]))
    store.save()
    again = machines.start({"probe": "audio", "loader": "shutdown"})
    results = run_probe(again)
    assert results["LoadAudioAlertSetting"] == "Success"
    assert results["audio alert setting"] == "01 01"
    again.wait_for_power_off()
    again.stop()
    assert ascii_z(VariableStore(machines.variables).get("PlatformLang")) == "fi-FI"


def test_upper_cmos_bank_keeps_a_byte_across_a_reset(machines):
    notebook = machines.start({"probe": "cmos"})
    first = run_probe(notebook)
    assert first["CMOS scratch"] == "0x00"
    notebook.qmp.system_reset()
    second_start = notebook.wait_for_log(r"^Probe: done").end()
    second = run_probe(notebook, start=second_start)
    assert second["CMOS scratch"] == "0x01"
    # The same byte, read from outside through the index and data ports.
    assert notebook.read_cmos(0x7E) == 0x02


def test_mouse_motion_and_click_reach_the_firmware(machines):
    notebook = machines.start({"probe": "pointer", "loader": "shutdown"})
    notebook.wait_for_log(r"^Probe: pointer ready = TRUE")
    notebook.qmp.move_relative(40, -25)
    # Held until the probe has seen it: a press and release between two polls of the pointer would not show.
    notebook.qmp.button("left", True)
    results = run_probe(notebook)
    notebook.qmp.button("left", False)
    assert results["pointer motion"] == "40 -25, left TRUE"


def test_runner_presses_keys_as_asked_and_saves_the_screen(machines):
    """`make run KEYS=... SHOT=...`: keys once the firmware is idle, or once the log shows a text."""
    shot = machines.folder / "shot.png"
    command = [sys.executable, str(RUNNER), "--image", str(IMAGE), "--state", str(machines.folder / "State"),
               "--keys", "f10@'waiting for a key'", "--shot", str(shot), "--settle", "0.5"]  # fmt: skip
    result = subprocess.run(command, capture_output=True, text=True, timeout=80)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "Pressed f10" in result.stdout
    assert "TestLoader: key scan 0x14 char 0x0000" in result.stdout  # the firmware's log is printed
    assert shot.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"

    idle = subprocess.run(command[:-6] + ["--keys", "a", "--settle", "0.5"], capture_output=True, text=True,
                          timeout=80)  # fmt: skip
    assert idle.returncode == 0, idle.stdout + idle.stderr
    assert "TestLoader: key scan 0x00 char 0x0061" in idle.stdout


def test_attached_disk_is_a_snapshot_even_with_a_comma_in_its_name(machines):
    disk = machines.folder / "disk,snapshot=off.img"
    shutil.copyfile(DEMO_DISK, disk)
    notebook = machines.start({"loader": "shutdown"}, disk=disk)
    notebook.wait_for_log(r"^TestLoader: started")
    (block,) = [device for device in notebook.qmp.execute("query-block") if device["device"] == "disk"]
    image = block["inserted"]["image"]
    # Writes go to a temporary overlay; the file itself is only its read-only backing image.
    assert image["filename"] != str(disk)
    assert image["backing-image"]["filename"] == str(disk)


def test_touch_reaches_the_firmware_as_an_absolute_pointer(machines):
    notebook = machines.start({"probe": "touch", "loader": "shutdown"})
    notebook.wait_for_log(r"^Probe: touch ready = TRUE")
    notebook.qmp.move_absolute(0.25, 0.75)
    # Held until the probe has seen it, as for the mouse.
    notebook.qmp.button("left", True, display="video")
    results = run_probe(notebook)
    notebook.qmp.button("left", False, display="video")
    assert results["touch range"] == "32767 32767"
    assert results["touch"] == "8192 24575, active TRUE"


def test_runner_serves_the_screen_by_vnc_without_a_display(machines):
    environment = {name: value for name, value in os.environ.items() if name not in ("DISPLAY", "WAYLAND_DISPLAY")}
    command = [sys.executable, "-u", str(RUNNER), "--image", str(IMAGE), "--state", str(machines.folder / "State")]
    runner = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=environment)
    try:
        announced = None
        for line in runner.stdout:
            announced = re.search(r"served by VNC on 127\.0\.0\.1:(\d+)", line)
            if announced:
                break
        assert announced, "the runner did not say where its VNC server is"
        port = int(announced.group(1))
        with socket.create_connection(("127.0.0.1", port), timeout=10) as viewer:
            assert viewer.recv(12) == b"RFB 003.008\n"
    finally:
        runner.terminate()
        runner.wait(timeout=20)
    with pytest.raises(OSError):
        socket.create_connection(("127.0.0.1", port), timeout=2).close()


@pytest.mark.parametrize("language", ["en-US", "de-DE"])
def test_setup_reads_the_system_information_once_the_platforms_records_are_in(machines, language):
    # The notebook's SMBIOS records replace QEMU's at the end of DXE; the setup driver reads them once, when the
    # system information is declared ready: a battery and a memory speed exist only in the notebook's records.
    # A reader in another language sees the same texts: the battery and the speed through the English fallback
    # (German has no text of its own for them), the installation date over German's own "UNBEKANNT".
    scenarios = {"probe": "system-info", "probe-language": language, "setup-forms": "all", "prompt-wait": "0"}
    notebook = machines.start(scenarios)
    results = run_probe(notebook, timeout=120)
    assert results[f"set PlatformLang {language}"] == "Success"
    assert results["string first-battery"] == '"01234 2017/02/14"'
    assert results["string memory-speed"] == '"2133 MHz"'
    assert re.fullmatch(r'"\d\d/\d\d/\d{4}"', results["string install-date"]), results["string install-date"]
