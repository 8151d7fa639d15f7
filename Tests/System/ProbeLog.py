"""Reading what the notebook's probe logged: "Probe: <what> = <result>" lines between its start and done lines."""

import re

from Notebook import Notebook

PROBE_LINE = re.compile(r"^Probe: (.+?) = (.*?)\r?$", re.M)


def probe_results(log: str) -> dict[str, str]:
    """The "Probe: what = result" lines of one boot's log (the last value of each)."""
    return {what: result for what, result in PROBE_LINE.findall(log)}


def run_probe(notebook: Notebook, timeout: float = 60.0, start: int = 0) -> dict[str, str]:
    """Waits for the probe to finish and returns its results."""
    done = notebook.wait_for_log(r"^Probe: done", timeout=timeout, start=start)
    begin = notebook.wait_for_log(r"^Probe: start = ", timeout=1, start=start)
    return probe_results(notebook.log_text()[begin.start() : done.end()])
