"""The boot driver in the notebook with the management engine's stand-ins: an ASF hard-drive request is booted by
the boot manager's boot hook before the power-on prompt, and the engine's ready signal stops the ASF watchdog."""

from conftest import DEMO_DISK

AMT = "status heci mebx watchdog hobs ready filter"


def test_asf_hard_drive_request_boots_the_disk_from_the_boot_hook(machines):
    notebook = machines.start({"amt": f"{AMT} asf-disk", "loader": "shutdown"}, disk=DEMO_DISK)
    notebook.wait_for_log(r"^TestLoader: BootCurrent 0000", timeout=60)
    notebook.wait_for_power_off(timeout=10)
    log = notebook.log_text()
    assert "ManagementEngine stand-in: message to 2 from 1 on device 0: 02 02 14 10" in log
    assert "BootManager: after-console hook: FALSE" in log, "a remote boot is pending and no docking adapter started"
    assert log.index("BootManager: boot hook") < log.index("TestLoader: started")
    assert "BootManager: prompt" not in log


def test_without_a_request_the_disk_boots_after_the_prompt(machines):
    notebook = machines.start({"amt": AMT, "loader": "shutdown", "prompt-wait": "200"}, disk=DEMO_DISK)
    notebook.wait_for_log(r"^TestLoader: BootCurrent 0000", timeout=60)
    notebook.wait_for_power_off(timeout=10)
    log = notebook.log_text()
    assert "BootManager: after-console hook: TRUE" in log
    assert log.index("BootManager: prompt") < log.index("TestLoader: started")
