"""The emulated notebook: QEMU's q35 machine with the notebook's firmware image, started and driven over QMP.

The machine has the second CMOS bank at ports 0x72/0x73, a PS/2 keyboard, an xHCI controller with a USB mouse
and a USB tablet, standard VGA, and the firmware's debug log (port 0x402) in a file. The variable store is a
writable file that the caller owns; the disk, when there is one, is attached as a snapshot and never modified.
Scenarios for the stand-ins are fw_cfg files named opt/qz/<name>.
"""

import fcntl
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path

from Qmp import Qmp, remove_socket

QEMU = "qemu-system-x86_64"


def option_value(path: Path) -> str:
    """A path as the value in a QEMU option list, where a comma would start the next option unless doubled.
    (The legacy "file:" form of -debugcon takes its path as it is.)"""
    return str(path).replace(",", ",,")


def kvm_opens() -> bool:
    try:
        with open("/dev/kvm", "r+b", buffering=0):
            return True
    except OSError:
        return False


# The share of one host processor below which the virtual processor counts as idle. The firmware's idle loop
# halts between timer ticks and needs next to nothing; running firmware needs all of a processor.
IDLE_DEMAND = 0.3

# What QEMU says when KVM cannot go on with the guest's code (it then stops the machine, but does not exit).
KVM_FAILED = b"KVM internal error"

# A line the firmware logs once it has left its first, flash-resident stage.
REACHED_DXE = b"Loading DXE CORE"


def kvm_runs_firmware(image: Path, timeout: float = 10.0) -> bool:
    """Starts the firmware under KVM and tells whether it gets as far as its DXE core. Some hosts (nested
    virtual machines among them) open /dev/kvm but cannot run firmware code from emulated flash."""
    with tempfile.TemporaryDirectory(prefix="qz-kvm-") as work:
        variables = Path(work) / "vars.fd"
        log = Path(work) / "log"
        shutil.copyfile(image / "OVMF_VARS.fd", variables)
        command = [
            QEMU, "-machine", "q35,accel=kvm", "-m", "256", "-nodefaults", "-display", "none",
            "-drive", f"if=pflash,format=raw,unit=0,readonly=on,file={option_value(image / 'OVMF_CODE.fd')}",
            "-drive", f"if=pflash,format=raw,unit=1,file={option_value(variables)}",
            "-debugcon", f"file:{log}", "-global", "isa-debugcon.iobase=0x402",
        ]  # fmt: skip
        messages = Path(work) / "messages"
        with open(messages, "wb") as output:
            process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=output, stderr=output)
        try:
            deadline = time.monotonic() + timeout
            while time.monotonic() < deadline and process.poll() is None:
                if log.exists() and REACHED_DXE in log.read_bytes():
                    return True
                if KVM_FAILED in messages.read_bytes():
                    return False
                time.sleep(0.05)
            return False
        finally:
            process.kill()
            process.wait()


def choose_accelerator(image: Path) -> str:
    """"kvm" when /dev/kvm is usable for the notebook's firmware, else "tcg". QZ_ACCEL=kvm|tcg decides instead.
    The answer is found once per host boot and kept beside the image; concurrent callers wait for the first."""
    forced = os.environ.get("QZ_ACCEL", "").lower()
    if forced in ("kvm", "tcg"):
        return forced
    if not kvm_opens():
        return "tcg"
    try:
        boot = Path("/proc/sys/kernel/random/boot_id").read_text().strip()
    except OSError:
        boot = "unknown"
    record = image / f"accelerator-{boot}.txt"
    with open(image / "accelerator.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if record.exists() and record.stat().st_mtime >= (image / "OVMF_CODE.fd").stat().st_mtime:
            return record.read_text().strip()
        print("Checking whether KVM can run the notebook's firmware", file=sys.stderr, flush=True)
        answer = "kvm" if kvm_runs_firmware(image) else "tcg"
        if answer == "tcg":
            print("KVM cannot run it on this host: the notebook runs under TCG", file=sys.stderr, flush=True)
        record.write_text(answer + "\n")
        return answer


def media_options(media: list[tuple[str, Path, str]]) -> list[str]:
    """QEMU's options for the further media, in order; AHCI ports are taken from 0 up."""
    options: list[str] = []
    port = 0
    for number, (attach, image, model) in enumerate(media):
        drive = f"medium{number}"
        cdrom = ",media=cdrom,readonly=on" if attach == "cd" else ""
        options += ["-drive", f"file={option_value(image)},if=none,id={drive},format=raw,snapshot=on{cdrom}"]
        if attach in ("ahci", "cd"):
            device = "ide-hd" if attach == "ahci" else "ide-cd"
            named = f",model={option_value(model)}" if attach == "ahci" and model else ""
            options += ["-device", f"{device},bus=ide.{port},drive={drive}{named}"]
            port += 1
        elif attach == "nvme":
            options += ["-device", f"nvme,serial={option_value(model or drive)},drive={drive}"]
        elif attach == "usb":
            options += ["-device", f"usb-storage,bus=usb.0,drive={drive},removable=on"]
        else:
            raise ValueError(f"unknown attachment {attach!r} for {image}")
    return options


def network_options(tftp: tuple[Path, str] | None) -> list[str]:
    """A network adapter on QEMU's user-mode network, whose DHCP server offers the file `name` of `folder` over
    TFTP as the boot file; no adapter without one."""
    if tftp is None:
        return []
    folder, name = tftp
    return ["-netdev", f"user,id=net,tftp={option_value(folder)},bootfile={option_value(name)}",
            "-device", "virtio-net-pci,netdev=net,romfile="]  # fmt: skip


@dataclass
class NotebookConfig:
    """What a notebook is started with."""

    image: Path  # folder with OVMF_CODE.fd
    variables: Path  # the writable variable store of this notebook
    log: Path  # where the firmware's debug log goes
    disk: Path | None = None
    disk_format: str = "raw"  # as qemu-img names it: raw, qcow2, vmdk ...
    scenarios: dict[str, str] = field(default_factory=dict)
    display: str = "none"  # "none", "window" or "vnc:<display number>"
    paused: bool = False  # start with the CPU stopped (to set up the machine first)
    stay_on_shutdown: bool = True  # keep QEMU (and its last frame) when the firmware powers off
    memory_mb: int = 512
    usb_controller: str = "qemu-xhci"  # the QEMU device of the USB host controller
    # Further media, each (attachment, image, model): "ahci" (a disk with that ATA model on the machine's own AHCI
    # controller), "cd" (a CD drive there), "nvme" (a namespace of an NVMe controller with that serial number) or
    # "usb" (a removable mass-storage device on the USB controller: a stick). All are snapshots.
    media: list[tuple[str, Path, str]] = field(default_factory=list)
    # A network adapter whose DHCP server offers a boot file over TFTP: (folder, file name in it); none when None.
    network_boot: tuple[Path, str] | None = None
    # A serial port (COM1) whose output goes to this file, for an operating system's console; none when None.
    serial: Path | None = None


class Notebook:
    """A running notebook. Use as a context manager, or call stop()."""

    def __init__(self, config: NotebookConfig):
        self.config = config
        self._runtime = Path(tempfile.mkdtemp(prefix="qz-notebook-"))  # short path for the socket
        self.qmp_path = self._runtime / "qmp.sock"
        self.process: subprocess.Popen | None = None
        self.qmp: Qmp | None = None
        self.stderr_path = self._runtime / "qemu.stderr"
        self._vcpu_schedstat: Path | None = None
        self._power_on_frame: bytes | None = None

    # --- life -----------------------------------------------------------------------------------------------

    def command(self) -> list[str]:
        c = self.config
        code = c.image / "OVMF_CODE.fd"
        command = [
            QEMU,
            "-machine", f"q35,accel={choose_accelerator(c.image)}",
            "-m", str(c.memory_mb),
            "-nodefaults", "-no-user-config",
            "-drive", f"if=pflash,format=raw,unit=0,readonly=on,file={option_value(code)}",
            "-drive", f"if=pflash,format=raw,unit=1,file={option_value(c.variables)}",
            "-device", "mc146818rtc,iobase=0x72,irq=5",
            "-debugcon", f"file:{c.log}", "-global", "isa-debugcon.iobase=0x402",
            "-device", "VGA,id=video",
            "-device", f"{c.usb_controller},id=usb",
            "-device", "usb-mouse,id=mouse,bus=usb.0",
            # The tablet is the screen's touch panel: bound to the display, it gets the events meant for it.
            "-device", "usb-tablet,id=tablet,bus=usb.0,display=video",
            "-chardev", f"socket,id=qmp,path={option_value(self.qmp_path)},server=on,wait=off",
            "-mon", "chardev=qmp,mode=control",
        ]  # fmt: skip
        if c.disk is not None:
            command += [
                "-drive", f"file={option_value(c.disk)},if=none,id=disk,format={c.disk_format},snapshot=on",
                "-device", "virtio-blk-pci,drive=disk,bootindex=0",
            ]  # fmt: skip
        command += media_options(c.media)
        if c.serial is not None:
            command += ["-serial", f"file:{option_value(c.serial)}"]
        command += network_options(c.network_boot)
        for name, text in sorted(c.scenarios.items()):
            if "," in text or "," in name:
                raise ValueError(f"fw_cfg scenario {name}={text!r}: QEMU's option syntax cannot carry a comma")
            command += ["-fw_cfg", f"name=opt/qz/{name},string={text}"]
        if c.display == "window":
            command += ["-display", "gtk" if os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY") else "sdl"]
        elif c.display.startswith("vnc:"):
            command += ["-display", "none", "-vnc", f"127.0.0.1:{int(c.display[4:])}"]
        else:
            command += ["-display", "none"]
        if c.paused:
            command.append("-S")
        if c.stay_on_shutdown:
            command.append("-no-shutdown")
        return command

    def start(self) -> "Notebook":
        self.config.log.parent.mkdir(parents=True, exist_ok=True)
        self.config.log.write_bytes(b"")
        remove_socket(self.qmp_path)
        with open(self.stderr_path, "wb") as stderr:
            self.process = subprocess.Popen(self.command(), stdin=subprocess.DEVNULL, stdout=stderr, stderr=stderr)
        try:
            self.qmp = self._connect()
            # What the machine shows before the firmware has drawn anything.
            self._power_on_frame = self.qmp.screendump(self._runtime / "power-on.ppm", "ppm").read_bytes()
        except BaseException:  # an interrupt too: QEMU must not outlive its owner
            self.stop()
            raise
        return self

    def _connect(self) -> Qmp:
        deadline = time.monotonic() + 15
        while not self.qmp_path.exists():
            if self.process.poll() is not None:
                raise RuntimeError(f"QEMU exited at start-up: {self.qemu_messages()}")
            if time.monotonic() > deadline:
                raise TimeoutError("QEMU did not open its QMP socket")
            time.sleep(0.01)
        return Qmp(self.qmp_path)

    def qemu_messages(self) -> str:
        try:
            return self.stderr_path.read_text(errors="replace").strip()
        except FileNotFoundError:
            return ""

    def running(self) -> bool:
        return self.process is not None and self.process.poll() is None

    def stop(self) -> None:
        """Switches the notebook off: QEMU is asked to quit, then told to (SIGTERM), then killed."""
        if self.process is not None and self.process.poll() is None:
            if self.qmp is not None:
                self.qmp.quit()
            for ask in (None, self.process.terminate, self.process.kill):
                if ask is not None:
                    ask()
                try:
                    self.process.wait(timeout=3)
                    break
                except subprocess.TimeoutExpired:
                    continue
        if self.qmp is not None:
            self.qmp.close()
            self.qmp = None
        shutil.rmtree(self._runtime, ignore_errors=True)

    def __enter__(self) -> "Notebook":
        return self.start()

    def __exit__(self, *exception) -> None:
        self.stop()

    def resume(self) -> None:
        self.qmp.execute("cont")

    # --- CMOS -----------------------------------------------------------------------------------------------

    def write_cmos(self, index: int, value: int, bank_port: int = 0x72) -> None:
        """Writes a byte of the upper CMOS bank as the firmware would: index to 0x72, data to 0x73."""
        self.qmp.write_port(bank_port, index)
        self.qmp.write_port(bank_port + 1, value)

    def read_cmos(self, index: int, bank_port: int = 0x72) -> int:
        self.qmp.write_port(bank_port, index)
        return self.qmp.read_port(bank_port + 1)

    # --- waiting --------------------------------------------------------------------------------------------

    def log_text(self) -> str:
        return read_text(self.config.log)

    def serial_text(self) -> str:
        return read_text(self.config.serial) if self.config.serial is not None else ""

    def wait_for_log(self, pattern: str, timeout: float = 30.0, start: int = 0) -> re.Match:
        """Waits until the debug log, from offset start on, matches the regular expression; returns the match."""
        return self._wait_for(self.log_text, "the firmware's log", pattern, timeout, start)

    def wait_for_serial(self, pattern: str, timeout: float = 30.0, start: int = 0) -> re.Match:
        """Waits until the serial console's output, from offset start on, matches the regular expression."""
        return self._wait_for(self.serial_text, "the serial console", pattern, timeout, start)

    def _wait_for(self, text, source: str, pattern: str, timeout: float, start: int) -> re.Match:
        expression = re.compile(pattern, re.M)
        deadline = time.monotonic() + timeout
        while True:
            match = expression.search(text(), start)
            if match:
                return match
            if not self.running():
                raise RuntimeError(f"QEMU ended while waiting for /{pattern}/ in {source}: {self.qemu_messages()}")
            if time.monotonic() > deadline:
                raise TimeoutError(f"{source} showed no /{pattern}/ within {timeout} s")
            time.sleep(0.02)

    def wait_for_settled_screen(
        self, quiet: float = 0.5, timeout: float = 30.0, frame: Path | None = None, idle: bool = False
    ) -> bytes:
        """Waits until the screen shows something and has not changed for `quiet` seconds; returns the frame
        (PPM bytes). With idle, the screen must also be one that the firmware drew, and the virtual processor
        must have slept through that time: the firmware then sits in its idle loop, which is where it waits
        for a key."""
        frame = frame or (self._runtime / "frame.ppm")
        deadline = time.monotonic() + timeout
        last, since, demand_since = None, time.monotonic(), self.processor_demand()
        while True:
            self.qmp.screendump(frame, "ppm")
            data = frame.read_bytes()
            now = time.monotonic()
            if data != last:
                last, since, demand_since = data, now, self.processor_demand()
            elif now - since >= quiet and not is_blank(data):
                if not idle:
                    return data
                demand = (self.processor_demand() - demand_since) / (now - since)
                if demand < IDLE_DEMAND and data != self._power_on_frame:
                    return data
                since, demand_since = now, self.processor_demand()
            if now > deadline:
                raise TimeoutError(f"the screen did not settle{' with the firmware idle' if idle else ''} "
                                   f"within {timeout} s")  # fmt: skip
            time.sleep(0.05)

    def processor_demand(self) -> float:
        """Seconds that the machine's virtual processor has run or waited to run on the host. A processor that
        the host keeps waiting is busy too, so waiting counts as running."""
        if self._vcpu_schedstat is None:
            thread = self.qmp.execute("query-cpus-fast")[0]["thread-id"]
            self._vcpu_schedstat = Path(f"/proc/{self.process.pid}/task/{thread}/schedstat")
        try:
            running, waiting = self._vcpu_schedstat.read_text().split()[:2]
        except (FileNotFoundError, ProcessLookupError, ValueError):
            return 0.0
        return (int(running) + int(waiting)) / 1e9

    def wait_for_power_off(self, timeout: float = 30.0) -> None:
        """Waits until the firmware has powered the machine off (QEMU reports SHUTDOWN)."""
        deadline = time.monotonic() + timeout
        while not self.qmp.has_event("SHUTDOWN"):
            if not self.running():
                return
            if time.monotonic() > deadline:
                raise TimeoutError(f"the notebook did not power off within {timeout} s")
            time.sleep(0.02)

    def powered_off(self) -> bool:
        return not self.running() or self.qmp.has_event("SHUTDOWN")


PPM_HEADER = re.compile(rb"P6\s+(\d+)\s+(\d+)\s+\d+\s")


def read_text(path: Path) -> str:
    try:
        return path.read_bytes().decode("latin-1")
    except FileNotFoundError:
        return ""


def ppm_size(ppm: bytes) -> tuple[int, int]:
    header = PPM_HEADER.match(ppm)
    if not header:
        raise ValueError("not a binary PPM frame")
    return int(header.group(1)), int(header.group(2))


def is_blank(ppm: bytes) -> bool:
    """TRUE when a PPM frame is all black."""
    header = PPM_HEADER.match(ppm)
    if not header:
        raise ValueError("not a binary PPM frame")
    pixels = ppm[header.end() :]
    return pixels.count(0) == len(pixels)
