"""The setup browser in the notebook: the session over the fixture's form sets (two tabs and one form set that is
no tab), driven by keys and the touch screen, seen through the screen, the fixture's log lines and the variable
store."""

import re
import uuid

import pytest
from Notebook import PPM_HEADER
from VariableStore import VariableStore

FIXTURE_VARIABLE = uuid.UUID("3a9c6e15-72b4-4d8f-a15e-0c93b72d4861")
SCREEN = (1024, 768)

# Where the fixture's first form puts its statements (pixels of the 1024 x 768 design).
TOGGLE = (160, 225)
BLANK = (600, 600)


class Frame:
    """One screen as the firmware showed it."""

    def __init__(self, ppm: bytes):
        header = PPM_HEADER.match(ppm)
        self.width, self.height = int(header.group(1)), int(header.group(2))
        self.pixels = ppm[header.end():]

    def rgb(self, x: int, y: int) -> int:
        offset = 3 * (y * self.width + x)
        red, green, blue = self.pixels[offset:offset + 3]
        return (red << 16) | (green << 8) | blue

    def row(self, y: int, left: int, right: int) -> bytes:
        return self.pixels[3 * (y * self.width + left):3 * (y * self.width + right)]

    def darkest(self, left: int, top: int, right: int, bottom: int) -> int:
        """The smallest channel sum in the rectangle: near 0 where black text is, 765 on white."""
        return min(sum(self.pixels[3 * (y * self.width + x):3 * (y * self.width + x) + 3])
                   for y in range(top, bottom) for x in range(left, right))  # fmt: skip

    def region(self, left: int, top: int, right: int, bottom: int) -> bytes:
        return b"".join(self.row(y, left, right) for y in range(top, bottom))


def enter_setup(machines, scenario: str = "enter", **scenarios):
    notebook = machines.start({"setup": scenario, "browser-fixture": "on", **scenarios})
    notebook.wait_for_log(r"^Velloquin: session started", timeout=120)
    return notebook


def settled(notebook) -> Frame:
    return Frame(notebook.wait_for_settled_screen(idle=True, timeout=60))


def press(notebook, *keys: str) -> Frame:
    """Presses each key once the firmware waits for input again, and returns the screen after the last."""
    frame = settled(notebook)
    for key in keys:
        notebook.qmp.send_key(key)
        frame = settled(notebook)
    return frame


def touch(notebook, point: tuple[int, int]) -> Frame:
    notebook.qmp.touch((point[0] + 0.5) / SCREEN[0], (point[1] + 0.5) / SCREEN[1])
    return settled(notebook)


def count(notebook, pattern: str) -> int:
    return len(re.findall(pattern, notebook.log_text(), re.M))


def test_session_starts_on_the_first_tab_and_left_wraps(machines):
    notebook = enter_setup(machines)
    frame = settled(notebook)
    assert (frame.width, frame.height) == SCREEN
    assert count(notebook, r"^Velloquin: session started") == 1
    # Both tabs declare the same varstore: one node, filled once.
    assert count(notebook, r"^Fixture: ExtractConfig FixtureData") == 1
    assert frame.rgb(500, 110) == 0xAFB4B7
    # The first form has no back arrow: its place is white.
    assert frame.region(46, 198, 84, 230) == b"\xff" * 3 * 38 * 32
    # The first tab (the current one: black title) starts at (120, 69); the second is grey.
    assert frame.darkest(120, 69, 250, 110) < 60
    assert frame.darkest(262, 69, 400, 110) > 300
    # Left on the first tab goes to the last one (the second of two), Right from there back to the first.
    frame = press(notebook, "left")
    assert frame.darkest(120, 69, 250, 110) > 300
    assert frame.darkest(262, 69, 400, 110) < 60
    frame = press(notebook, "right")
    assert frame.darkest(120, 69, 250, 110) < 60


def test_setup_driver_pages_are_the_tabs(machines):
    notebook = machines.start({"setup": "enter", "setup-forms": "all"})
    started = notebook.wait_for_log(r"^Velloquin: session started, (\d+) form sets, (\d+) tabs", timeout=120)
    assert int(started.group(2)) == 4
    frame = settled(notebook)
    notebook.qmp.screendump(machines.folder / "setup-driver.png")
    assert frame.rgb(500, 110) == 0xAFB4B7
    assert frame.darkest(120, 69, 200, 110) < 60, "the first tab, current, at (120, 69)"
    assert frame.region(46, 198, 84, 230) == b"\xff" * 3 * 38 * 32


@pytest.mark.parametrize(
    "scenario, keys, submitted",
    [
        ("enter", ["f10", "up", "up", "ret"], True),
        ("enter", ["f10", "up", "ret"], False),
        ("after-ready-to-boot", ["f10", "up", "up", "ret"], False),
    ],
    ids=["save", "discard", "save-after-ready-to-boot"],
)
def test_leaving_saves_or_discards_and_resets(machines, scenario, keys, submitted):
    notebook = enter_setup(machines, scenario)
    press(notebook, "ret")  # the check box toggles in the edit buffer only
    notebook.wait_for_log(r"^Fixture: callback action 0 question 0x5101 type 0 value 0x0 request NULL\r?$")
    press(notebook, *keys[:-1])
    assert count(notebook, r"^Fixture: RouteConfig") == 0
    notebook.qmp.send_key(keys[-1])
    notebook.wait_for_log(r"^Velloquin: leaving setup, cold reset\r?$", timeout=60)
    # The reset starts the firmware again, which enters setup again.
    notebook.wait_for_log(r"Velloquin: session started[^\n]*\n(.|\n)*Velloquin: session started", timeout=120)
    log = notebook.log_text()
    assert count(notebook, r"^Fixture: RouteConfig FixtureData changed, Toggle=1") == (1 if submitted else 0)
    assert count(notebook, r"^Velloquin: answers submitted\r?$") == (1 if submitted else 0)
    if scenario == "after-ready-to-boot":
        assert "Velloquin: after ready-to-boot nothing is submitted" in log
        assert "Fixture: RouteConfig" not in log
    elif not submitted:
        assert count(notebook, r"^Velloquin: answers discarded\r?$") == 1
        assert "Fixture: RouteConfig" not in log
    notebook.stop()
    data = VariableStore(machines.variables).get("FixtureData", FIXTURE_VARIABLE)
    assert data is not None and data[0] == (1 if submitted else 0)


def test_cancel_in_the_exit_box_keeps_the_session(machines):
    notebook = enter_setup(machines)
    before = settled(notebook)
    frame = press(notebook, "f10", "ret")
    assert "Velloquin: leaving setup" not in notebook.log_text()
    assert frame.region(0, 0, 1024, 768) == before.region(0, 0, 1024, 768)


def test_conditions_gray_and_hide_and_read_the_mirror(machines):
    notebook = enter_setup(machines)
    frame = settled(notebook)
    # The 16-bit mirror holds 0x0100: "== 0" is FALSE, so the line it would hide shows.
    assert frame.darkest(119, 426, 260, 442) < 100
    # Gray out X and Y: from "Hide X" the next choice is "Deutsch", whose callback is logged.
    press(notebook, "down", "down", "down", "ret", "down", "down", "ret")
    notebook.wait_for_log(r"^Fixture: callback action 0 question 0x5108 ")


def test_hidden_statement_moves_the_next_one_up(machines):
    notebook = enter_setup(machines)
    before = settled(notebook)
    after = press(notebook, "down", "down", "down", "down", "ret")
    # "Statement Y" takes the row of "Statement X" ...
    assert after.region(119, 366, 300, 384) == before.region(119, 395, 300, 413)
    # ... and two steps down from "Hide X" reach "Deutsch".
    press(notebook, "down", "down", "ret")
    notebook.wait_for_log(r"^Fixture: callback action 0 question 0x5108 ")


def test_callback_sees_and_changes_the_unsaved_answers(machines):
    notebook = enter_setup(machines)
    before = settled(notebook)
    after = press(notebook, *["down"] * 8, "ret")
    notebook.wait_for_log(r"^Fixture: browser callback ")
    log = notebook.log_text()
    assert "Fixture: browser data read yes, Toggle=0 Probe=1 X=0" in log
    assert "Fixture: browser data written yes" in log
    assert "Fixture: SendForm Unsupported" in log
    short = re.search(r"one byte short (.+) size (\d+) of (\d+), exact (.+)$", log, re.M)
    assert short and short.group(1) == "Buffer Too Small" and short.group(2) == short.group(3)
    assert short.group(4).strip() == "Success"
    # X's answer was set by the callback: its check box is drawn ticked at the redraw.
    assert after.region(119, 366, 137, 384) != before.region(119, 366, 137, 384)
    # The language switch changes the tab titles.
    frame = press(notebook, "up", "ret")
    notebook.wait_for_log(r"^Fixture: platform language de-DE")
    frame = settled(notebook)
    assert frame.region(120, 69, 400, 110) != before.region(120, 69, 400, 110)


def test_touch_clicks_act_only_where_they_happen(machines):
    notebook = enter_setup(machines)
    settled(notebook)
    touch(notebook, BLANK)
    # Moving over the check box after a click on blank space does not toggle it.
    notebook.qmp.move_absolute((TOGGLE[0] + 0.5) / SCREEN[0], (TOGGLE[1] + 0.5) / SCREEN[1])
    settled(notebook)
    assert count(notebook, r"^Fixture: callback ") == 0
    touch(notebook, TOGGLE)
    notebook.wait_for_log(r"^Fixture: callback action 0 question 0x5101 ")
    assert count(notebook, r"^Fixture: callback ") == 1


def test_the_mouse_moves_the_cursor_and_clicks_where_it_is(machines):
    notebook = enter_setup(machines)
    before = settled(notebook)
    # The cursor starts in the middle of the screen; the USB mouse moves it one pixel per count.
    centre = (SCREEN[0] // 2, SCREEN[1] // 2)
    notebook.qmp.move_relative(BLANK[0] - centre[0], BLANK[1] - centre[1])
    moved = settled(notebook)
    assert moved.region(BLANK[0], BLANK[1], BLANK[0] + 12, BLANK[1] + 24) != before.region(
        BLANK[0], BLANK[1], BLANK[0] + 12, BLANK[1] + 24
    ), "the cursor is drawn where the mouse went"
    notebook.qmp.click("left")
    settled(notebook)
    notebook.qmp.move_relative(TOGGLE[0] - BLANK[0], TOGGLE[1] - BLANK[1])
    settled(notebook)
    assert count(notebook, r"^Fixture: callback ") == 0, "a click on blank space fires on nothing crossed later"
    notebook.qmp.click("left")
    notebook.wait_for_log(r"^Fixture: callback action 0 question 0x5101 ")
    assert count(notebook, r"^Fixture: callback ") == 1


def test_a_page_with_nothing_to_choose_scrolls_by_forty(machines):
    notebook = enter_setup(machines)
    # Up from the first statement wraps nowhere: "An information page" is the eleventh choice.
    frame = press(notebook, *["down"] * 10, "ret")
    before = frame
    after = press(notebook, "down")
    # The client area (x 118..871, y 185..646) shows the form 40 rows further down.
    assert after.region(118, 185, 872, 600) == before.region(118, 225, 872, 640)
    notebook.qmp.screendump(machines.folder / "information-page.png")


def test_long_form_scrolls_and_clicks_land_in_the_scrolled_form(machines):
    notebook = enter_setup(machines)
    press(notebook, *["down"] * 9, "ret")
    before = settled(notebook)
    frame = press(notebook, "pgdn", "pgdn")
    notebook.qmp.screendump(machines.folder / "scrolled.png")
    # Its rows look alike; the scroll bar's thumb shows that the view moved.
    assert frame.region(873, 202, 906, 631) != before.region(873, 202, 906, 631)
    # A click in the scrolled form toggles the setting it lands on, which a save then shows.
    touch(notebook, (300, 400))
    press(notebook, "f10", "up", "up")
    notebook.qmp.send_key("ret")
    notebook.wait_for_log(r"^Fixture: RouteConfig FixtureData changed, Toggle=0 Many=1 ", timeout=60)


def test_text_mode(machines):
    notebook = enter_setup(machines, **{"text-mode": "present"})
    assert "text mode" in notebook.wait_for_log(r"^Velloquin: session started.*\r?$").group(0)
    frame = settled(notebook)
    notebook.qmp.screendump(machines.folder / "text-mode.png")
    # The 80 x 25 console lies in the middle of the screen, in cells of 8 x 19 pixels.
    left, top = (frame.width - 640) // 2, (frame.height - 475) // 2

    def colours(column: int, row: int, cells: int = 1) -> set[int]:
        return {frame.rgb(x, y) for y in range(top + 19 * row, top + 19 * row + 19)
                for x in range(left + 8 * column, left + 8 * (column + cells))}  # fmt: skip

    blue, grey, white, black = 0x000098, 0x989898, 0xFFFFFF, 0x000000  # the console's palette
    # Row 0: the tab titles, white on blue, from columns 2 and 21; nothing between them.
    assert colours(2, 0, 6) == {blue, white} and colours(21, 0, 6) == {blue, white}
    assert colours(12, 0, 8) == {blue}
    # A subtitle is plain (blue on grey), a check box selectable (black on grey) with "[ ]" in columns 45-47.
    assert colours(1, 2, 8) == {grey, blue}
    assert colours(1, 3, 6) == {grey, black}
    assert black in colours(45, 3) and black in colours(47, 3) and colours(46, 3) == {grey}



def test_a_statement_its_provider_locks_does_not_react(machines):
    # The item-check scenario's provider clears only Selectable on "Deutsch" and grays "Hide X".
    notebook = enter_setup(machines, **{"item-check": "fixture"})
    notebook.wait_for_log(r"^FormItemCheck stand-in: opcode 0x06 form 1 item 0x[0-9A-F]+ varstore FixtureData: "
                          r"not selectable\r?$")  # fmt: skip
    # Scope markers have no question: the query fails and the provider leaves them alone.
    assert count(notebook, r"^FormItemCheck stand-in: opcode 0x[0-9A-F]+ query Invalid Parameter, kept") > 0
    deutsch, browser_data = (160, 462), (160, 491)

    def row(frame: Frame, point: tuple[int, int]) -> bytes:
        # The row left of the pointer, where the cursor is not drawn.
        return frame.region(118, point[1] - 12, 155, point[1] + 12)

    pointer = [SCREEN[0] // 2, SCREEN[1] // 2]  # where the mouse's cursor starts

    def hover(point: tuple[int, int]) -> Frame:
        notebook.qmp.move_relative(point[0] - pointer[0], point[1] - pointer[1])
        pointer[:] = point
        return settled(notebook)

    before = settled(notebook)
    # Its row looks like a normal one (it is neither grayed nor hidden), yet hovering it highlights nothing ...
    assert row(before, deutsch)[: 3 * 40] == row(before, browser_data)[: 3 * 40]
    assert row(hover(deutsch), deutsch) == row(before, deutsch)
    assert row(hover(browser_data), browser_data) != row(before, browser_data), "a normal statement is highlighted"
    hover(BLANK)
    # ... and a click on it neither calls back nor changes the answer, while a click on a normal box toggles it.
    clicked = touch(notebook, deutsch)
    assert row(clicked, deutsch) == row(before, deutsch)
    assert count(notebook, r"^Fixture: (callback|platform language)") == 0
    toggled = touch(notebook, TOGGLE)
    notebook.wait_for_log(r"^Fixture: callback action 0 question 0x5101 ")
    assert toggled.region(119, 216, 137, 234) != before.region(119, 216, 137, 234)
    assert count(notebook, r"^Fixture: callback ") == 1
    # Down from "Toggle" passes over the grayed "Hide X" and over "Deutsch" to "Browser data".
    press(notebook, *["down"] * 6, "ret")
    notebook.wait_for_log(r"^Fixture: callback action 0 question 0x5109 ")
    assert count(notebook, r"^Fixture: callback action 0 question 0x5108 ") == 0
    notebook.qmp.screendump(machines.folder / "item-check.png")
