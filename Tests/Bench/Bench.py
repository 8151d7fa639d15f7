"""`make bench`: the setup browser's speed and size in one run of the notebook without KVM, as a table.

The setup application's measurement hooks (scenario bench=on) log the ticks from a key read to the next full frame
the browser presents, the ticks of one full-screen blit, every partial blit, and the boot-services data after 10
and after 1,000 keys. This script drives the session and turns the lines into ratios, which do not depend on how
fast the host runs the emulated processor:

    key to frame, ordinary form   median latency / one full-screen blit    at most 30
    key to frame, longest form    the same on the fixture's longest form   at most 100
    pointer move                  what one mouse move presented            only the cursor's rectangles
    pool after 1,000 keys         pages after 1,000 keys - after 10        at most 0
"""

import os
import re
import shutil
import statistics
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "Emulation" / "Notebook"))

from Notebook import Notebook, NotebookConfig  # noqa: E402

IMAGE = ROOT / "Build" / "Notebook"
KEY_SAMPLES = 21
POOL_KEYS = 1000
CURSOR = (12, 24)


def key_line(notebook: Notebook, number: int) -> int:
    return int(notebook.wait_for_log(rf"^Bench: key {number} latency (\d+)", timeout=60).group(1))


class Session:
    def __init__(self, notebook: Notebook):
        self.notebook = notebook
        self.keys = 0

    def press(self, key: str, frame: bool = True) -> int | None:
        """Presses a key and waits until the browser has read it (and, with frame, presented the next frame)."""
        self.notebook.qmp.send_key(key)
        self.keys += 1
        if frame:
            return key_line(self.notebook, self.keys)
        self.notebook.wait_for_log(rf"^Bench: key {self.keys} |^Bench: keys {self.keys} ", timeout=60)
        return None

    def latencies(self, samples: int) -> list[int]:
        """Down and Up in turn: each moves the selection and redraws the form."""
        return [self.press("down" if index % 2 == 0 else "up") for index in range(samples)]


def main() -> int:
    if not (IMAGE / "OVMF_CODE.fd").is_file():
        print(f"no notebook image in {IMAGE}: run 'make notebook' first", file=sys.stderr)
        return 2
    os.environ["QZ_ACCEL"] = "tcg"  # one run without KVM, as the figures are meant
    folder = Path(tempfile.mkdtemp(prefix="qz-bench-"))
    shutil.copyfile(IMAGE / "OVMF_VARS.fd", folder / "Vars.fd")
    config = NotebookConfig(image=IMAGE, variables=folder / "Vars.fd", log=ROOT / "Build" / "Logs" / "bench.log",
                            scenarios={"setup": "enter", "bench": "on"})  # fmt: skip
    rows = []
    with Notebook(config) as notebook:
        notebook.wait_for_log(r"^Velloquin: session started", timeout=180)
        full = int(notebook.wait_for_log(r"^Bench: full blit (\d+)", timeout=60).group(1))
        notebook.wait_for_settled_screen(idle=True, timeout=60)
        session = Session(notebook)

        ordinary = statistics.median(session.latencies(KEY_SAMPLES))
        rows.append(("key to frame, ordinary form", ordinary / full, 30))

        # The longest form of the fixture: back to the top, nine steps down to its link, Enter.
        for _ in range(KEY_SAMPLES % 2):
            session.press("up")
        for _ in range(9):
            session.press("down")
        session.press("ret")
        notebook.wait_for_settled_screen(idle=True, timeout=60)
        longest = statistics.median(session.latencies(KEY_SAMPLES))
        rows.append(("key to frame, longest form", longest / full, 100))

        # One mouse move: every blit after it must be the cursor's, old and new rectangle in one.
        notebook.wait_for_settled_screen(idle=True, timeout=60)
        start = len(notebook.log_text())
        notebook.qmp.move_relative(5, 5)
        notebook.wait_for_settled_screen(idle=True, timeout=60)
        blits = [tuple(map(int, match.groups()))
                 for match in re.finditer(r"^Bench: blit (\d+) (\d+) (\d+) (\d+)", notebook.log_text()[start:], re.M)]  # fmt: skip
        full_frames = len(re.findall(r"^Bench: key ", notebook.log_text()[start:], re.M))
        largest = max((w * h for _, _, w, h in blits), default=0)
        pointer_ok = bool(blits) and full_frames == 0 and all(w <= 2 * CURSOR[0] and h <= 2 * CURSOR[1]
                                                              for _, _, w, h in blits)  # fmt: skip
        rows.append(("pointer move: largest blit (pixels)", largest, 4 * CURSOR[0] * CURSOR[1]))

        # Pool: the hooks log the boot-services data at the 10th and the 1,000th key.
        while session.keys < POOL_KEYS:
            session.press("down" if session.keys % 2 == 0 else "up", frame=False)
        log = notebook.log_text()
        pool = {int(k): int(p) for k, p in re.findall(r"^Bench: keys (\d+) pool (\d+)", log, re.M)}
        growth = pool[POOL_KEYS] - pool[10]
        rows.append(("pool growth, 10 to 1,000 keys (pages)", growth, 0))

    print(f"{'measure':<40} {'value':>10} {'limit':>8}  result")
    failed = False
    for name, value, limit in rows:
        good = value <= limit and (not name.startswith("pointer") or pointer_ok)
        failed |= not good
        shown = f"{value:.1f}" if isinstance(value, float) else str(value)
        print(f"{name:<40} {shown:>10} {limit:>8}  {'ok' if good else 'OVER'}")
    print(f"(full-screen blit {full} ticks; {KEY_SAMPLES} keys per form; pointer blits {len(blits)}, "
          f"full frames after the move {full_frames}; pool {pool[10]} -> {pool[POOL_KEYS]} pages)")  # fmt: skip
    shutil.rmtree(folder, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
