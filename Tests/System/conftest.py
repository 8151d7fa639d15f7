"""Fixtures of the system tests: each test gets notebooks of its own, with its own copy of the variable store and
a time limit. A failed test leaves its screen and the firmware's log in Build/TestResults/<test>/."""

import re
import shutil
import signal
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "Emulation" / "Notebook"))

from Notebook import Notebook, NotebookConfig  # noqa: E402

IMAGE = ROOT / "Build" / "Notebook"
RESULTS = ROOT / "Build" / "TestResults"
DEMO_DISK = IMAGE / "DemoDisk.img"

# Seconds a test may take unless it says otherwise with @pytest.mark.time_limit(seconds).
DEFAULT_TIME_LIMIT = 90


def pytest_configure(config):
    config.addinivalue_line("markers", "time_limit(seconds): the longest the test may run")
    config.addinivalue_line("markers", "interop: boots outside software (make test-interop)")
    config.addinivalue_line("markers", "soak: long runs of random input (make fuzz)")
    if not (IMAGE / "OVMF_CODE.fd").is_file():
        pytest.exit(f"no notebook image in {IMAGE}: run 'make notebook' first", returncode=2)


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    setattr(item, f"report_{report.when}", report)


class TimeLimitExceeded(Exception):
    pass


@pytest.fixture(autouse=True)
def time_limit(request):
    marker = request.node.get_closest_marker("time_limit")
    seconds = marker.args[0] if marker else DEFAULT_TIME_LIMIT

    def expired(*_):
        raise TimeLimitExceeded(f"the test ran longer than its limit of {seconds} s")

    previous = signal.signal(signal.SIGALRM, expired)
    signal.alarm(seconds)
    yield
    signal.alarm(0)
    signal.signal(signal.SIGALRM, previous)


class Machines:
    """Starts the test's notebooks. They share the test's variable store unless given another."""

    def __init__(self, folder: Path):
        self.folder = folder
        self.variables = folder / "NotebookVars.fd"
        shutil.copyfile(IMAGE / "OVMF_VARS.fd", self.variables)
        self.started: list[Notebook] = []

    def start(self, scenarios: dict | None = None, disk: Path | None = DEMO_DISK, paused: bool = False,
              cmos: dict | None = None, **settings) -> Notebook:  # fmt: skip
        """A running notebook. `cmos` bytes of the upper bank are set before the firmware starts."""
        number = len(self.started) + 1
        # The browser's tests see only the fixture's form sets; a test of the setup pages asks for them with
        # "setup-forms": "all".
        scenarios = {"setup-forms": "none", **(scenarios or {})}
        config = NotebookConfig(
            image=IMAGE,
            variables=self.variables,
            log=self.folder / f"firmware-{number}.log",
            disk=disk,
            scenarios=scenarios,
            paused=paused or bool(cmos),
            **settings,
        )
        notebook = Notebook(config)
        self.started.append(notebook)
        notebook.start()
        if cmos:
            for index, value in cmos.items():
                notebook.write_cmos(index, value)
            if not paused:
                notebook.resume()
        return notebook

    def keep_evidence(self) -> None:
        for number, notebook in enumerate(self.started, 1):
            if notebook.running() and notebook.qmp is not None:
                try:
                    notebook.qmp.screendump(self.folder / f"screen-{number}.png")
                except Exception as error:  # the evidence is a courtesy; the failure is already reported
                    (self.folder / f"screen-{number}.txt").write_text(f"no screen: {error}\n")
            messages = notebook.qemu_messages()
            if messages:
                (self.folder / f"qemu-{number}.txt").write_text(messages + "\n")

    def stop_all(self) -> None:
        for notebook in self.started:
            notebook.stop()


def result_folder(node) -> Path:
    name = re.sub(r"[^A-Za-z0-9_.-]+", "_", node.nodeid.split("::", 1)[-1]).strip("_")
    return RESULTS / name


@pytest.fixture
def machines(request):
    folder = result_folder(request.node)
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    started = Machines(folder)
    yield started
    report = getattr(request.node, "report_call", None)
    failed = report is None or report.failed
    if failed:
        started.keep_evidence()
    started.stop_all()
    if not failed:
        shutil.rmtree(folder, ignore_errors=True)
