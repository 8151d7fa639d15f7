"""The start-up menu: Esc at power-on shows it, and its entries start what they stand for."""

import pytest

# The menu's items on the notebook, in order: no network option exists, and the boot driver offers its two
# AMT entries.
MENU_ITEMS = [
    "Continue Boot",
    "System Information (F1)",
    "System Diagnostics (F2)",
    "3rd Party Option ROM Management (F3)",
    "Start Intel® CIRA (F4)",
    "ME Setup (F6)",
    "Boot Menu (F9)",
    "BIOS Setup (F10)",
    "System Restore (F11)",
    "Select Language",
    "Update System BIOS",
]


def open_menu(machines, scenarios=None):
    # The menu takes some of its texts ("Select Language") from the setup driver's form sets.
    notebook = machines.start({"setup-forms": "all", **(scenarios or {})})
    notebook.wait_for_log(r"^BootManager: prompt, waiting", timeout=60)
    notebook.qmp.send_key("esc")
    notebook.wait_for_log(r"^Pellavine: menu shown with 11 items", timeout=30)
    return notebook


def choose(notebook, key, start=0):
    """Presses an entry's hot key in the menu; the offset of the log where the dispatch begins."""
    notebook.wait_for_settled_screen(idle=True)  # the menu waits for a key
    mark = len(notebook.log_text())
    notebook.qmp.send_key(key)
    notebook.wait_for_log(r"^Pellavine: key 0x", timeout=20, start=mark)
    return mark


def test_escape_shows_the_menu_with_its_items_and_again_after_escape(machines):
    notebook = open_menu(machines)
    log = notebook.log_text()
    listed = [line.split(": ", 2)[2] for line in log.splitlines() if line.startswith("Pellavine: item ")]
    assert listed[: len(MENU_ITEMS)] == MENU_ITEMS
    frame = notebook.wait_for_settled_screen(idle=True)
    notebook.qmp.screendump(machines.folder / "startup-menu.png")
    mark = len(notebook.log_text())
    notebook.qmp.send_key("esc")
    notebook.wait_for_log(r"^Pellavine: menu shown with 11 items", timeout=20, start=mark)
    assert "Pellavine: key" not in notebook.log_text()[mark:], "Esc dispatches nothing"
    assert frame


def test_me_setup_without_its_table_continues_the_boot(machines):
    notebook = open_menu(machines)
    mark = choose(notebook, "f6")
    notebook.wait_for_log(r"^BootManager: start-up menu returned \(Success\)", timeout=20, start=mark)
    notebook.wait_for_log(r"^TestLoader: ", timeout=60, start=mark)


@pytest.mark.parametrize(
    "key, expected",
    [
        ("f1", r"^SetupUiApp: 1 bytes of load options 31\b"),
        ("f10", r"^SetupUiApp: 1 bytes of load options 32\s+SetupUiApp: graphics mode 1024 x 768"),
        ("f9", r"^BootMenuApp: 0 bytes of load options\s"),
        ("f3", r"^OptionRomManagerApp: 0 bytes of load options\s"),
    ],
    ids=["f1", "f10", "f9", "f3"],
)
def test_entries_start_their_applications_with_their_options(machines, key, expected):
    notebook = open_menu(machines)
    mark = choose(notebook, key)
    notebook.wait_for_log(expected, timeout=30, start=mark)


def test_diagnostics_from_the_boot_manager_get_its_options_whole(machines):
    notebook = machines.start({"setup-forms": "all"})
    notebook.wait_for_log(r"^BootManager: prompt, waiting", timeout=60)
    notebook.qmp.send_key("f2")
    notebook.wait_for_log(r"^DiagnosticsApp: 2 bytes of load options F2 00\s", timeout=30)
    notebook.wait_for_log(r"^Pellavine: menu shown with 11 items", timeout=30)
    mark = choose(notebook, "f2")
    notebook.wait_for_log(r"^DiagnosticsApp: 0 bytes of load options\s", timeout=30, start=mark)


@pytest.mark.parametrize("key", ["f3", "f10"])
def test_a_refused_access_check_starts_nothing(machines, key):
    notebook = open_menu(machines, {"password-check": "refuse-0"})
    mark = choose(notebook, key)
    notebook.wait_for_log(r"^Pellavine: menu shown with 11 items", timeout=20, start=mark)
    assert "bytes of load options" not in notebook.log_text()[mark:]
