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


RTC_INDEX, RTC_DATA = 0x70, 0x71
# The real-time clock's registers (binary-coded decimal, as the firmware keeps them).
SECONDS, MINUTES, HOURS, DAY, MONTH, YEAR = 0x00, 0x02, 0x04, 0x07, 0x08, 0x09


def read_rtc(notebook, register):
    notebook.qmp.write_port(RTC_INDEX, register)
    return notebook.qmp.read_port(RTC_DATA)


def write_rtc(notebook, register, value):
    notebook.qmp.write_port(RTC_INDEX, register)
    notebook.qmp.write_port(RTC_DATA, value)


def clock(notebook):
    return {name: read_rtc(notebook, register) for name, register in
            (("year", YEAR), ("month", MONTH), ("day", DAY), ("hour", HOURS), ("minute", MINUTES),
             ("second", SECONDS))}  # fmt: skip


@pytest.mark.time_limit(180)
def test_the_clock_takes_an_edited_date_only_when_confirmed(machines):
    notebook = start_setup(machines)
    notebook.wait_for_settled_screen(idle=True)
    for register, value in ((YEAR, 0x20), (MONTH, 0x01), (DAY, 0x15), (HOURS, 0x10), (MINUTES, 0x30)):
        write_rtc(notebook, register, value)
    # Moving away and back draws the date again from the clock; Enter opens its editor on the month.
    press(notebook, "down", "up", "ret", "up", "ret")
    notebook.wait_for_settled_screen(idle=True)
    after = clock(notebook)
    assert (after["year"], after["month"], after["day"]) == (0x20, 0x02, 0x15)
    assert (after["hour"], after["minute"]) == (0x10, 0x30) or after["minute"] == 0x31, "the time of day runs on"
    # Esc after stepping changes nothing.
    press(notebook, "ret", "up", "up", "esc")
    notebook.wait_for_settled_screen(idle=True)
    again = clock(notebook)
    assert (again["year"], again["month"], again["day"]) == (0x20, 0x02, 0x15)
