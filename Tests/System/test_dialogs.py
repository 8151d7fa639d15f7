"""The dialogs that the setup browser itself shows in the notebook: the save and exit questions, the general help
and a statement's help, in graphics and on the text console. Each frame is kept in the test's result folder."""

import os
from pathlib import Path

import pytest
from test_setup_browser import Frame, enter_setup, press, settled

WHITE, BUBBLE, SHADE = 0xFFFFFF, 0xF8F8F8, 0x3F3F3F


def keep(machines, name: str, notebook):
    """The screen goes into the result folder (kept when the test fails), and into QZ_SCREENSHOT_DIR when set."""
    notebook.qmp.screendump(machines.folder / f"{name}.png")
    if os.environ.get("QZ_SCREENSHOT_DIR"):
        notebook.qmp.screendump(Path(os.environ["QZ_SCREENSHOT_DIR"]).resolve() / f"{name}.png")


def test_save_and_exit_boxes_and_the_form_comes_back(machines):
    notebook = enter_setup(machines)
    form = settled(notebook)
    frame = press(notebook, "f10")
    keep(machines, "save-box", notebook)
    # The dialog screen: the form's statements are gone; the browser's own questions have no Esc button.
    assert frame.region(118, 185, 872, 646) != form.region(118, 185, 872, 646)
    assert frame.region(40, 200, 80, 220) == b"\xff" * 3 * 40 * 20
    # Its buttons lie in the content column, under its lines, all inside the band.
    assert frame.darkest(133, 232, 891, 720) < 100
    assert frame.region(0, 722, 1024, 768) == form.region(0, 722, 1024, 768)
    frame = press(notebook, "ret")  # the first option of the save box is Cancel
    assert frame.region(0, 0, 1024, 768) == form.region(0, 0, 1024, 768)
    frame = press(notebook, "esc")
    keep(machines, "exit-box", notebook)
    assert frame.region(118, 185, 872, 646) != form.region(118, 185, 872, 646)
    frame = press(notebook, "esc")  # Esc in the box is the same as its Esc button: the session goes on
    assert frame.region(0, 0, 1024, 768) == form.region(0, 0, 1024, 768)
    assert "Velloquin: leaving setup" not in notebook.log_text()


def test_general_help_darkens_the_screen_and_statement_help_points_at_its_mark(machines):
    notebook = enter_setup(machines)
    form = settled(notebook)
    white = next((x, y) for y in range(650, 760, 7) for x in range(10, 110, 7) if form.rgb(x, y) == WHITE)
    frame = press(notebook, "f1")
    keep(machines, "general-help", notebook)
    assert frame.rgb(*white) == SHADE
    # A bubble of the bubble's ground in the middle, at least 420 wide and centred.
    assert frame.rgb(512, 384) == BUBBLE or any(frame.rgb(512, y) == BUBBLE for y in range(300, 468))
    row = next(y for y in range(300, 468) if frame.rgb(512, y) == BUBBLE)
    left = next(x for x in range(512, 0, -1) if frame.rgb(x, row) == SHADE)
    right = next(x for x in range(512, 1024) if frame.rgb(x, row) == SHADE)
    assert right - left - 1 >= 420
    assert abs((left + right) / 2 - 512) <= 3
    frame = press(notebook, "esc")
    assert frame.region(0, 0, 1024, 768) == form.region(0, 0, 1024, 768)

    # F3 on the selected check box, which has help: a bubble without darkening, pointing at its help mark.
    frame = press(notebook, "f3")
    keep(machines, "statement-help", notebook)
    assert frame.rgb(*white) == WHITE
    assert sum(1 for y in range(110, 700, 3) for x in range(118, 900, 3) if frame.rgb(x, y) == BUBBLE) > 2000
    frame = press(notebook, "ret")
    assert frame.region(0, 0, 1024, 768) == form.region(0, 0, 1024, 768)


@pytest.mark.time_limit(150)
def test_the_exit_box_on_the_text_console(machines):
    notebook = enter_setup(machines, **{"text-mode": "present"})
    form = settled(notebook)
    frame = press(notebook, "esc")
    keep(machines, "text-exit-box", notebook)
    assert frame.region(0, 0, 1024, 768) != form.region(0, 0, 1024, 768)
    frame = press(notebook, "esc")
    assert "Velloquin: leaving setup" not in notebook.log_text()


def test_the_system_information_box_shows_the_information_form_until_esc(machines):
    notebook = machines.start({"setup": "system-info", "setup-forms": "all"})
    notebook.wait_for_log(r"^SetupApplication: system information\r?$", timeout=120)
    frame = settled(notebook)
    keep(machines, "system-info-box", notebook)
    # The form's statements stand in the content column under the title, even when the form is taller than the
    # band: the title's rule stays whole and nothing is drawn below the band. The Esc button is at (40, 200).
    assert frame.darkest(133, 112, 891, 720) < 100
    assert all(frame.rgb(x, 110) == 0xAFB4B7 for x in range(119, 907))
    assert frame.darkest(0, 722, 1024, 768) == 765
    assert frame.rgb(45, 210) != WHITE
    notebook.qmp.send_key("esc")
    notebook.wait_for_log(r"SetupApplication: system information(.|\n)*\n.*(Boot|boot)", timeout=60)


# The dialog gallery of the demonstration disk's loader: one kind of dialog per start, the keys to type before the
# screen is kept, the keys that end it and what the dialog then returns.
GALLERY = [
    ("message", [], ["right", "ret"], r"Success, value 0x2, length 0"),
    ("menu", [], ["f7"], r"Success, value 0xC, length 0"),
    ("info", [], ["ret"], r"Success"),
    ("popup", [], ["ret"], r"Success"),
    ("input", ["q", "z", "1"], ["ret"], r"Success, value 0x0, length 3"),
    ("input-password", ["a", "b", "c", "d"], ["ret"], r"Success, value 0x0, length 4"),
    ("input-choices", ["a", "b"], ["tab", "down", "ret", "ret"], r"Success, value 0x0, length 2"),
    ("password", ["a", "b", "c"], ["esc"], r"Aborted, value 0x0, length 0"),
    ("order", [], ["down", "ret"], r"Success, value 0xB, length 0"),
]


@pytest.mark.parametrize("kind, typed, ending, result", GALLERY, ids=[kind for kind, _, _, _ in GALLERY])
def test_every_kind_of_dialog_on_the_notebooks_screen(machines, kind, typed, ending, result):
    notebook = machines.start({"dialog": kind})
    notebook.wait_for_log(rf"^DialogGallery: showing {kind}\r?$", timeout=60)
    if kind == "order":  # the caller shows it again and again: the processor never rests
        frame = Frame(notebook.wait_for_settled_screen(timeout=60))
    else:
        frame = press(notebook, *typed)
    keep(machines, f"gallery-{kind}", notebook)
    # The dialog screen at 1024 x 768: the rule under the title, something in the content band, nothing below it.
    assert (frame.width, frame.height) == (1024, 768)
    assert all(frame.rgb(x, 110) == 0xAFB4B7 for x in range(300, 850))
    assert frame.darkest(133, 112, 891, 720) < 300
    assert frame.darkest(0, 722, 1024, 768) == 765
    if kind == "input-choices":
        frame = press(notebook, ending[0])
        keep(machines, "gallery-input-choices-open", notebook)
        ending = ending[1:]
    for key in ending[:-1]:
        if kind == "order":
            notebook.qmp.send_key(key)
        else:
            press(notebook, key)
    notebook.qmp.send_key(ending[-1])
    notebook.wait_for_log(rf"^DialogGallery: {kind} returned {result}", timeout=30)
    if kind == "input-choices":
        assert "DialogGallery: choice 0xB" in notebook.log_text()


TEXT_GALLERY = [("message", []), ("input", ["q", "z"]), ("password", ["a"]), ("info", []), ("popup", []),
                ("order", [])]


@pytest.mark.parametrize("kind, typed", TEXT_GALLERY, ids=[kind for kind, _ in TEXT_GALLERY])
def test_dialogs_on_the_text_console(machines, kind, typed):
    """The first dialog of the boot decides for the text console too: it is drawn there, not in graphics."""
    notebook = machines.start({"dialog": kind, "text-mode": "present"})
    notebook.wait_for_log(rf"^DialogGallery: showing {kind}\r?$", timeout=60)
    frame = press(notebook, *typed)
    keep(machines, f"gallery-text-{kind}", notebook)
    # The console's 80 x 25 cells in the middle of the screen: row 0 holds the title (the browser's form would
    # show its blue title row there), in the dialog's black on grey.
    left, top = (frame.width - 640) // 2, (frame.height - 475) // 2
    assert {frame.rgb(x, y) for y in range(top, top + 19) for x in range(left, left + 64)} <= {0x989898, 0x000000}
    assert frame.darkest(left, top, left + 64, top + 19) == 0
    notebook.qmp.send_key("ret")
    notebook.wait_for_log(rf"^DialogGallery: {kind} returned Success", timeout=30)
