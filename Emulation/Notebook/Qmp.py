"""A small client for QEMU's machine protocol (QMP), with the input and screen commands the notebook needs.

Only Python's standard library is used, so that the runner and the system tests share it as it is.

Input: keys go through `send-key` (QEMU key codes, e.g. "esc", "f10", "ret", "a"); pointer events go through
`input-send-event`. The notebook's tablet is bound to its display ("video"): events sent to that display reach
the tablet, and others the mouse. QEMU 7.2's input events know keys, buttons and relative and absolute axes but
no touch points, so `touch` is an absolute move of the tablet followed by a press and release of its button,
which is how a tap reaches an absolute pointer.
"""

import json
import os
import socket
import time
from pathlib import Path

# Key names that people type, mapped to QEMU's key codes.
KEY_ALIASES = {
    "enter": "ret",
    "return": "ret",
    "escape": "esc",
    "space": "spc",
    "backspace": "backspace",
    "del": "delete",
    "pgup": "pgup",
    "pageup": "pgup",
    "pgdn": "pgdn",
    "pagedown": "pgdn",
    "ctrl": "ctrl",
    "alt": "alt",
    "shift": "shift",
    "-": "minus",
    "=": "equal",
    ".": "dot",
    ",": "comma",
    "/": "slash",
}

# The display that the tablet is bound to (the machine's VGA device).
TABLET_DISPLAY = "video"

# The largest coordinate of an absolute pointer event (QEMU scales 0..0x7FFF to the device's range).
ABSOLUTE_MAX = 0x7FFF


class QmpError(RuntimeError):
    """QEMU answered a command with an error."""


def key_code(name: str) -> str:
    """QEMU's key code for a key name ("Esc", "F10", "enter", "a")."""
    lowered = name.strip().lower()
    if not lowered:
        raise ValueError("empty key name")
    return KEY_ALIASES.get(lowered, lowered)


class Qmp:
    """One QMP connection over a Unix socket. Events that arrive are kept in `events`."""

    def __init__(self, path: Path, timeout: float = 10.0):
        self.events: list[dict] = []
        self._buffer = b""
        deadline = time.monotonic() + timeout
        while True:
            try:
                self._socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self._socket.connect(str(path))
                break
            except (FileNotFoundError, ConnectionRefusedError):
                self._socket.close()
                if time.monotonic() > deadline:
                    raise TimeoutError(f"QEMU's QMP socket {path} did not open within {timeout} s")
                time.sleep(0.01)
        self._socket.settimeout(timeout)
        greeting = self._read_message()
        if "QMP" not in greeting:
            raise QmpError(f"unexpected QMP greeting: {greeting}")
        self.execute("qmp_capabilities")

    # --- protocol -----------------------------------------------------------------------------------------------

    def _read_message(self) -> dict:
        while b"\n" not in self._buffer:
            chunk = self._socket.recv(65536)
            if not chunk:
                raise ConnectionError("QEMU closed the QMP connection")
            self._buffer += chunk
        line, self._buffer = self._buffer.split(b"\n", 1)
        return json.loads(line)

    def execute(self, command: str, **arguments):
        """Runs a command and returns its result; QmpError when QEMU reports an error."""
        message = {"execute": command}
        if arguments:
            message["arguments"] = arguments
        self._socket.sendall(json.dumps(message).encode() + b"\n")
        while True:
            reply = self._read_message()
            if "event" in reply:
                self.events.append(reply)
                continue
            if "error" in reply:
                raise QmpError(f"{command}: {reply['error'].get('desc', reply['error'])}")
            return reply.get("return")

    def poll_events(self) -> list[dict]:
        """Collects the events that have arrived, without waiting."""
        self._socket.setblocking(False)
        try:
            while True:
                try:
                    chunk = self._socket.recv(65536)
                except BlockingIOError:
                    break
                if not chunk:
                    break
                self._buffer += chunk
        finally:
            self._socket.setblocking(True)
        while b"\n" in self._buffer:
            line, self._buffer = self._buffer.split(b"\n", 1)
            message = json.loads(line)
            if "event" in message:
                self.events.append(message)
        return self.events

    def has_event(self, name: str) -> bool:
        return any(event["event"] == name for event in self.poll_events())

    def close(self) -> None:
        self._socket.close()

    # --- keys ---------------------------------------------------------------------------------------------------

    def send_key(self, *names: str, hold_ms: int = 50) -> None:
        """Presses the keys together and releases them ("ctrl", "alt", "delete" is one chord)."""
        keys = [{"type": "qcode", "data": key_code(name)} for name in names]
        self.execute("send-key", keys=keys, **{"hold-time": hold_ms})

    def key_event(self, name: str, down: bool) -> None:
        """One key going down or up, for holding keys across other events."""
        event = {"type": "key", "data": {"down": down, "key": {"type": "qcode", "data": key_code(name)}}}
        self._input([event])

    # --- pointer ------------------------------------------------------------------------------------------------

    def _input(self, events: list[dict], display: str | None = None) -> None:
        if display is None:
            self.execute("input-send-event", events=events)
        else:
            self.execute("input-send-event", device=display, events=events)

    def move_relative(self, dx: int, dy: int) -> None:
        """Moves the mouse by dx, dy counts."""
        events = [
            {"type": "rel", "data": {"axis": "x", "value": int(dx)}},
            {"type": "rel", "data": {"axis": "y", "value": int(dy)}},
        ]
        self._input(events)

    def move_absolute(self, x: float, y: float, display: str | None = TABLET_DISPLAY) -> None:
        """Puts the tablet at x, y, each a fraction 0..1 of the screen's width and height."""
        if not (0.0 <= x <= 1.0 and 0.0 <= y <= 1.0):
            raise ValueError(f"absolute position {x}, {y} is outside the screen (0..1)")
        events = [
            {"type": "abs", "data": {"axis": "x", "value": round(x * ABSOLUTE_MAX)}},
            {"type": "abs", "data": {"axis": "y", "value": round(y * ABSOLUTE_MAX)}},
        ]
        self._input(events, display)

    def button(self, name: str, down: bool, display: str | None = None) -> None:
        """A button ("left", "right", "middle", "wheel-up", "wheel-down") of the mouse (or, with the tablet's
        display, of the tablet) going down or up."""
        event = {"type": "btn", "data": {"down": down, "button": name}}
        self._input([event], display)

    def click(self, name: str = "left", hold: float = 0.1, display: str | None = None) -> None:
        """Presses and releases a button. The press lasts `hold` seconds, as a person's does, so that firmware
        that polls the pointer sees the button down."""
        self.button(name, True, display)
        time.sleep(hold)
        self.button(name, False, display)

    def touch(self, x: float, y: float, hold: float = 0.1) -> None:
        """A tap at x, y (fractions of the screen): the tablet moves there, presses and releases."""
        self.move_absolute(x, y)
        self.click("left", hold, TABLET_DISPLAY)

    # --- screen and machine -------------------------------------------------------------------------------------

    def screendump(self, path: Path, image_format: str = "png") -> Path:
        """Saves the current screen as PNG (or "ppm")."""
        path = Path(path).resolve()
        path.parent.mkdir(parents=True, exist_ok=True)
        self.execute("screendump", filename=str(path), format=image_format)
        return path

    def status(self) -> str:
        return self.execute("query-status")["status"]

    def system_reset(self) -> None:
        self.execute("system_reset")

    def quit(self) -> None:
        """Asks QEMU to exit, without waiting for its answer (it may close the connection first)."""
        try:
            self._socket.sendall(json.dumps({"execute": "quit"}).encode() + b"\n")
        except OSError:
            pass

    def human(self, command: str) -> str:
        """A monitor command, for what QMP has no command for."""
        return self.execute("human-monitor-command", **{"command-line": command})

    def write_port(self, port: int, value: int) -> None:
        """Writes a byte to an I/O port of the machine, as a device would see a CPU write."""
        self.human(f"o /b {port:#x} {value:#x}")

    def read_port(self, port: int) -> int:
        text = self.human(f"i /b {port:#x}")
        # "port[0x0073] = 0x5a"
        return int(text.rsplit("=", 1)[1].strip(), 16)


def remove_socket(path: Path) -> None:
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass
