"""Random input in setup: 10,000 keys, taps, mouse moves and clicks over the real setup pages, in graphics and in
text mode, from a fixed seed. The firmware must neither crash (an exception or assertion in its log, QEMU gone) nor
hang (after every burst the screen settles with the processor idle, the state in which the firmware waits for
input). Leaving setup is allowed: the notebook then resets or boots, and the test starts it again into setup.

This takes minutes, so `make test` leaves it out: `make fuzz` runs it (QZ_RANDOM_INPUTS and QZ_RANDOM_SEED change
how many inputs and which)."""

import os
import random
import re

import pytest

pytestmark = pytest.mark.soak

INPUTS = int(os.environ.get("QZ_RANDOM_INPUTS", "10000"))
SEED = int(os.environ.get("QZ_RANDOM_SEED", "1"))
BURST = 40  # inputs between two checks that the firmware is idle again

KEYS = ["up", "down", "left", "right", "tab", "ret", "spc", "esc", "pgup", "pgdn", "home", "end", "backspace",
        "delete", "f1", "f2", "f5", "f6", "f9", "f10", "kp_add", "kp_subtract", "minus", "equal", "a", "e", "q",
        "y", "n", "1", "2", "0"]  # fmt: skip
# Keys pressed together with another: Shift-Tab, Alt and Ctrl chords.
CHORDS = [("shift", "tab"), ("alt", "f4"), ("ctrl", "s"), ("shift", "up")]
FAULT = re.compile(r"^(!!!! .*Exception|ASSERT .*|.*ASSERT_EFI_ERROR.*)$", re.M)


def session_scenarios(text_mode: bool) -> dict:
    scenarios = {"setup": "enter", "setup-forms": "all", "prompt-wait": "0", "loader": "shutdown"}
    if text_mode:
        scenarios["text-mode"] = "present"
    return scenarios


def one_input(notebook, chance: random.Random) -> str:
    kind = chance.random()
    qmp = notebook.qmp
    if kind < 0.70:
        key = chance.choice(KEYS)
        qmp.send_key(key, hold_ms=chance.choice([20, 50, 120]))
        return key
    if kind < 0.75:
        chord = chance.choice(CHORDS)
        qmp.send_key(*chord)
        return "+".join(chord)
    if kind < 0.90:
        x, y = chance.random(), chance.random()
        qmp.touch(x, y, hold=chance.choice([0.02, 0.1, 0.6]))
        return f"touch {x:.2f},{y:.2f}"
    if kind < 0.96:
        dx, dy = chance.randint(-200, 200), chance.randint(-200, 200)
        qmp.move_relative(dx, dy)
        return f"move {dx},{dy}"
    button = chance.choice(["left", "right", "wheel-up", "wheel-down"])
    qmp.click(button, hold=0.05)
    return f"click {button}"


def check_no_fault(notebook, last: list[str]) -> None:
    fault = FAULT.search(notebook.log_text())
    assert fault is None, f"the firmware faulted ({fault.group(0)}) after: {' '.join(last)}"


@pytest.mark.parametrize("text_mode", [False, True], ids=["graphics", "text"])
@pytest.mark.time_limit(7200)
def test_random_input_neither_crashes_nor_hangs_setup(machines, text_mode):
    chance = random.Random(SEED + int(text_mode))
    notebook, sent, starts = None, 0, 0
    last: list[str] = []
    while sent < INPUTS:
        if notebook is None or notebook.powered_off():
            if notebook is not None:
                check_no_fault(notebook, last)
                notebook.stop()
            notebook = machines.start(session_scenarios(text_mode))
            starts += 1
            notebook.wait_for_log(r"^Velloquin: session started", timeout=180)
        session_log = len(notebook.log_text())
        for _ in range(min(BURST, INPUTS - sent)):
            last = [*last[-20:], one_input(notebook, chance)]
            sent += 1
        check_no_fault(notebook, last)
        if notebook.powered_off():
            continue
        if re.search(r"^Velloquin: leaving setup|^TestLoader: started", notebook.log_text()[session_log:], re.M):
            # Setup was left: the notebook resets or boots; wait until it is in setup again or off.
            notebook.wait_for_log(r"^(Velloquin: session started|TestLoader: powering off)", timeout=180,
                                  start=session_log + 1)  # fmt: skip
            continue
        try:
            notebook.wait_for_settled_screen(idle=True, timeout=120)
        except TimeoutError:
            if notebook.powered_off():
                continue
            pytest.fail(f"setup did not settle within 120 s after {sent} inputs; the last: {' '.join(last)}")
    check_no_fault(notebook, last)
    print(f"{sent} inputs over {starts} starts of the notebook")
