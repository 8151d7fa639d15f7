"""The setup driver in the notebook: the settings it serves exist at their sizes, the system information comes
from the SMBIOS records, and a password typed in setup is committed only when the changes are saved."""

import uuid

import pytest
from VariableStore import SETUP_VARIABLE, VariableStore

FACTORY_DATA = uuid.UUID("20ab3eb1-3c8f-4a4c-b87e-372426066d97")
BORN_ON_DATE = uuid.UUID("8c372886-d814-4e20-a7c9-88f1a76295fa")

SESSION = r"^Velloquin: session started"


def open_setup(machines):
    notebook = machines.start(scenarios={"setup": "enter", "setup-forms": "all"})
    notebook.wait_for_log(SESSION, timeout=240)
    notebook.wait_for_settled_screen(timeout=60, idle=True)
    return notebook


def press(notebook, *keys):
    for key in keys:
        notebook.qmp.send_key(*key.split("+"))
        notebook.wait_for_settled_screen(quiet=0.5, timeout=60, idle=True)


@pytest.mark.time_limit(360)
def test_settings_exist_at_their_sizes_and_setup_opens(machines):
    notebook = open_setup(machines)
    log = notebook.log_text()
    assert "SetupDefaults stand-in: settings in place" in log
    assert "AccessFlags stand-in: setup opened" in log
    notebook.stop()

    store = VariableStore(machines.variables)
    sizes = {
        ("QZ_BootOptions", SETUP_VARIABLE): 6,
        ("QZ_TAGS", SETUP_VARIABLE): 324,
        ("QZ_SecurityOptions", SETUP_VARIABLE): 15,
        ("WakeOnUSB", SETUP_VARIABLE): 1,
        ("HddOptions", SETUP_VARIABLE): 2,
        ("BiosInstallDate", SETUP_VARIABLE): 16,
        ("FactoryConfig", FACTORY_DATA): 500,
        ("BuildId", FACTORY_DATA): 112,
        ("QZ_MUD", FACTORY_DATA): 390,
        ("BornOnDate", BORN_ON_DATE): 8,
    }
    for (name, guid), size in sizes.items():
        value = store.get(name, guid)
        assert value is not None, name
        assert len(value) == size, name
    # The driver's flag variables are volatile: none of them reached the store.
    for name in ("PlatformSupport", "SetupMiscMemFlags", "SetupMemFlags", "QzCpuFlags"):
        assert store.get(name, SETUP_VARIABLE) is None, name


def create_admin_password(notebook):
    press(notebook, "right", "ret")  # Security, "Create BIOS Administrator Password"
    for _ in range(2):  # the password, then its confirmation
        press(notebook, *"secret12", "ret")


@pytest.mark.time_limit(360)
def test_a_created_password_is_committed_once_by_saving(machines):
    notebook = open_setup(machines)
    create_admin_password(notebook)
    press(notebook, "f10", "up", "up", "ret")  # "Save Changes and Exit"
    notebook.wait_for_log(r"^Velloquin: leaving setup", timeout=60)
    log = notebook.log_text()
    assert "secret12" not in log
    assert log.count("PasswordService stand-in: pending changes committed") == 1
    assert "pending changes dropped" not in log
    notebook.stop()
    stored = VariableStore(machines.variables).get("QzStandInPasswords", SETUP_VARIABLE)
    assert stored is not None and stored[0] == 1, "the administrator password is stored"
    assert b"s\0e\0c\0r\0e\0t\0" not in stored, "only a salted hash is stored"


@pytest.mark.time_limit(360)
def test_a_created_password_is_dropped_by_leaving_without_saving(machines):
    notebook = open_setup(machines)
    create_admin_password(notebook)
    press(notebook, "esc", "up", "ret")  # "Discard Changes and Exit"
    notebook.wait_for_log(r"^Velloquin: leaving setup", timeout=60)
    log = notebook.log_text()
    assert "pending changes committed" not in log
    notebook.stop()
    assert VariableStore(machines.variables).get("QzStandInPasswords", SETUP_VARIABLE) is None
