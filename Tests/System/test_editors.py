"""The browser's in-place editors in the emulated notebook, on the editor fixture's form set (the clock's date and
time, a number, a choice and an ordered list): what the editors change is saved with F10, what Esc leaves is not."""

import pytest


def start_setup(machines):
    notebook = machines.start(scenarios={"setup": "enter", "editors": "on"})
    notebook.wait_for_log(r"Velloquin: session started", timeout=60)
    return notebook


def press(notebook, *keys):
    """Each key once the firmware waits for one."""
    for key in keys:
        notebook.wait_for_settled_screen(idle=True)
        notebook.qmp.send_key(key)


@pytest.mark.time_limit(180)
def test_a_stepped_number_and_a_moved_entry_are_saved(machines):
    notebook = start_setup(machines)
    # The date is selected first; two Downs reach the number (30, step 10, up to 1500).
    press(notebook, "down", "down", "ret", "up", "up", "ret")  # 50, kept
    press(notebook, "ret", "up", "esc")  # stepped and put back
    # The ordered list: the second entry picked up, moved down one place and set down.
    press(notebook, "down", "down", "ret", "down", "ret", "down", "ret", "esc")
    press(notebook, "f10", "up", "up", "ret")
    notebook.wait_for_log(r"^EditorFixture: RouteConfig Delay=50 Speed=1 Order=1 3 2 4 \(Success\)", timeout=30)
