#!/usr/bin/python3
"""Starts the emulated notebook (`make run`).

With a display (DISPLAY or WAYLAND_DISPLAY) the notebook opens in a window; without one its screen is served by
VNC on the loopback address. The variable store lives in the state folder and lasts until `make reset-nvram`.

With --keys or --shot no viewer is opened: each key is pressed as the firmware asks for it, that is once the
firmware is idle (the screen shows what the firmware drew and has not changed for a moment, and the virtual
processor slept meanwhile: the firmware sits in its idle loop, which is where it waits for a key), or, for a key
written as `key@text` (quoted when the text has spaces: f10@'Press F10'), once the firmware's log shows that
text. Then the settled screen is saved, the firmware's log is printed and the notebook is switched off.
"""

import argparse
import json
import os
import re
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from Notebook import Notebook, NotebookConfig, choose_accelerator  # noqa: E402
from Qmp import QmpError, key_code  # noqa: E402


def parse_keys(text: str) -> list[tuple[list[str], str | None]]:
    """"esc f10 ctrl+alt+delete ret@'Press a key'" into (chord, log text to wait for) pairs; quotes as in a
    shell."""
    keys = []
    for token in shlex.split(text):
        chord, _, wait_for = token.partition("@")
        names = [name for name in chord.split("+") if name]
        if not names:
            raise ValueError(f"no key in '{token}'")
        for name in names:
            key_code(name)
        keys.append((names, wait_for or None))
    return keys


def disk_format(disk: Path) -> str:
    """The image format of a disk (raw, qcow2, ...), as qemu-img finds it."""
    result = subprocess.run(["qemu-img", "info", "--output=json", str(disk)], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"{result.stderr.strip()}\nerror: qemu-img cannot read the disk {disk}")
    return json.loads(result.stdout)["format"]


def free_vnc_display() -> int:
    """The first VNC display number whose port is free on the loopback address."""
    for display in range(0, 100):
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
            try:
                probe.bind(("127.0.0.1", 5900 + display))
                return display
            except OSError:
                continue
    sys.exit("error: no free VNC port between 5900 and 5999 on 127.0.0.1")


def prepare_variables(image: Path, state: Path) -> Path:
    state.mkdir(parents=True, exist_ok=True)
    variables = state / "NotebookVars.fd"
    if not variables.exists():
        shutil.copyfile(image / "OVMF_VARS.fd", variables)
        print(f"A new variable store: {variables}")
    return variables


def run_with_viewer(config: NotebookConfig) -> int:
    window = bool(os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY"))
    display = None if window else free_vnc_display()
    config.display = "window" if window else f"vnc:{display}"
    config.stay_on_shutdown = False
    notebook = Notebook(config)
    try:
        notebook.start()
        if window:
            print("The notebook opens in a window; closing it switches the notebook off.")
        else:
            port = 5900 + display
            print(f"No display here: the notebook's screen is served by VNC on 127.0.0.1:{port}.")
            print(f"Connect with a VNC viewer, e.g. 'vncviewer 127.0.0.1:{display}' (through 'ssh -L {port}:"
                  f"127.0.0.1:{port}' from another machine). Ctrl-C here switches the notebook off.")  # fmt: skip
        print(f"Firmware log: {config.log}")
        notebook.process.wait()
    except KeyboardInterrupt:
        print("\nSwitching the notebook off.")
    finally:
        notebook.stop()
    return 0


def run_headless(config: NotebookConfig, keys, shot: Path | None, settle: float, timeout: float) -> int:
    try:
        return press_keys_and_save(config, keys, shot, settle, timeout)
    except (TimeoutError, RuntimeError, ConnectionError, QmpError) as error:
        print("--- firmware log ---")
        sys.stdout.write(config.log.read_text(errors="replace") if config.log.exists() else "")
        print("--- end of firmware log ---")
        print(f"error: {error}", file=sys.stderr)
        return 1


def press_keys_and_save(config: NotebookConfig, keys, shot: Path | None, settle: float, timeout: float) -> int:
    status = 0
    with Notebook(config) as notebook:
        log_start = 0
        for names, wait_for in keys:
            label = "+".join(names)
            if not notebook.powered_off():
                if wait_for:
                    try:
                        match = notebook.wait_for_log(re.escape(wait_for), timeout=timeout, start=log_start)
                    except TimeoutError:
                        raise TimeoutError(f"the firmware's log did not show '{wait_for}' for key {label} within "
                                           f"{timeout} s") from None  # fmt: skip
                    log_start = match.end()
                else:
                    notebook.wait_for_settled_screen(quiet=settle, timeout=timeout, idle=True)
            # Asked again after the wait: the notebook may have powered off in the meantime.
            if notebook.powered_off():
                print(f"The notebook powered off before key {label} was asked for; it is not pressed.")
                status = 1
                break
            try:
                notebook.qmp.send_key(*names)
            except QmpError as error:
                print(f"error: key {label}: {error}", file=sys.stderr)
                return 1
            print(f"Pressed {label}")
        if notebook.running():
            if not notebook.powered_off():
                notebook.wait_for_settled_screen(quiet=settle, timeout=timeout)
            if shot is not None:
                notebook.qmp.screendump(shot)
                print(f"Screen saved to {shot}")
        print("--- firmware log ---")
        sys.stdout.write(notebook.log_text())
        print("--- end of firmware log ---")
    return status


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--image", required=True, type=Path, help="folder of the built firmware image")
    parser.add_argument("--state", type=Path, help="folder of the lasting variable store (default: IMAGE/State)")
    parser.add_argument("--disk", type=Path, help="a disk image to attach; never modified")
    parser.add_argument("--keys", default="", help='keys to press, e.g. "esc f10" or "f2@Press"')
    parser.add_argument("--shot", type=Path, help="where to save the settled screen (PNG)")
    parser.add_argument("--settle", type=float, default=1.0, help="seconds without change that make a settled screen")
    parser.add_argument("--timeout", type=float, default=120.0, help="longest wait for each key and the screen")
    parser.add_argument("--scenario", action="append", default=[], metavar="NAME=TEXT",
                        help="a fw_cfg scenario for the stand-ins (opt/qz/NAME)")  # fmt: skip
    options = parser.parse_args()

    image = options.image.resolve()
    if not (image / "OVMF_CODE.fd").is_file():
        sys.exit(f"error: no firmware image in {image}; run 'make notebook'")
    disk = options.disk or image / "DemoDisk.img"
    if not disk.is_file():
        sys.exit(f"error: the disk {disk} does not exist")
    try:
        keys = parse_keys(options.keys)
    except ValueError as error:
        sys.exit(f"error: KEYS: {error}")
    scenarios = {}
    for item in options.scenario:
        name, separator, text = item.partition("=")
        if not separator or not name:
            sys.exit(f"error: scenario '{item}' is not NAME=TEXT")
        scenarios[name] = text
    state = (options.state or image / "State").resolve()
    config = NotebookConfig(
        image=image,
        variables=prepare_variables(image, state),
        log=state / "firmware.log",
        disk=disk.resolve(),
        disk_format=disk_format(disk),
        scenarios=scenarios,
    )
    accelerator = {"kvm": "KVM", "tcg": "TCG"}[choose_accelerator(image)]
    print(f"Starting the notebook ({accelerator}) with disk {disk}"
          f"{' (the demonstration disk)' if not options.disk else ''}")  # fmt: skip
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    started = time.monotonic()
    if keys or options.shot:
        status = run_headless(config, keys, options.shot.resolve() if options.shot else None, options.settle,
                              options.timeout)  # fmt: skip
        print(f"Done in {time.monotonic() - started:.1f} s")
        return status
    return run_with_viewer(config)


if __name__ == "__main__":
    sys.exit(main())
