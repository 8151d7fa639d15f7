"""`make bench`: how long the notebook takes from power-on to the boot loader, against EDK II's stock OVMF.

Both firmware images start on the same machine (the notebook's QEMU command line, without KVM) with the same disk:
the demonstration disk on the AHCI controller, whose default loader is the notebook's test loader. The notebook's
power-on prompt waits 0 ms. A run starts QEMU with its processor stopped, lets it go, and takes the time until the
loader's first line appears in the firmware's debug log. Each firmware first boots once to fill its variable store
(its boot options are made then); the measured runs each start from a copy of that store, the two firmware images
in turn, so that a slower or busier host affects both alike. The figure is the ratio of the medians:

    power-on to loader, notebook / stock OVMF     at most 1.15
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "Emulation" / "Notebook"))

from Notebook import Notebook, NotebookConfig  # noqa: E402

NOTEBOOK = ROOT / "Build" / "Notebook"
DISK = NOTEBOOK / "DemoDisk.img"
LOADER_LINE = b"TestLoader: started"
RUNS = 7
LIMIT = 1.15
TIMEOUT = 120.0
# The notebook without its prompt; the loader powers off as soon as it has logged, so every run ends by itself.
SCENARIOS = {"prompt-wait": "0", "loader": "shutdown"}


def time_to_loader(image: Path, variables: Path, log: Path) -> float:
    """Seconds from letting the stopped machine go to the loader's first log line."""
    config = NotebookConfig(image=image, variables=variables, log=log, media=[("ahci", DISK, "TEST DISK")],
                            scenarios=SCENARIOS, paused=True)  # fmt: skip
    with Notebook(config) as notebook:
        with open(log, "rb") as stream:
            notebook.resume()
            started = time.monotonic()
            tail = b""
            while True:
                chunk = stream.read()
                if chunk:
                    tail = tail[-len(LOADER_LINE) :] + chunk
                    if LOADER_LINE in tail:
                        return time.monotonic() - started
                elif not notebook.running():
                    raise RuntimeError(f"QEMU ended before the loader started ({image}): {notebook.qemu_messages()}")
                if time.monotonic() - started > TIMEOUT:
                    raise TimeoutError(f"{image}: no loader within {TIMEOUT:.0f} s; the log is {log}")
                time.sleep(0.002)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--stock", type=Path, required=True, help="folder with stock OVMF's OVMF_CODE.fd")
    parser.add_argument("--runs", type=int, default=RUNS)
    options = parser.parse_args()
    images = {"notebook": NOTEBOOK, "stock OVMF": options.stock}
    for name, image in images.items():
        if not (image / "OVMF_CODE.fd").is_file():
            print(f"no {name} image in {image}", file=sys.stderr)
            return 2
    if not DISK.is_file():
        print(f"no demonstration disk {DISK}: run 'make notebook' first", file=sys.stderr)
        return 2
    os.environ["QZ_ACCEL"] = "tcg"  # the figures are meant without KVM
    folder = Path(tempfile.mkdtemp(prefix="qz-boot-bench-"))
    logs = ROOT / "Build" / "Logs"
    logs.mkdir(parents=True, exist_ok=True)
    try:
        stores, times = {}, {name: [] for name in images}
        for number, (name, image) in enumerate(images.items()):
            stores[name] = folder / f"store{number}.fd"
            shutil.copyfile(image / "OVMF_VARS.fd", stores[name])
            first = time_to_loader(image, stores[name], logs / f"bench-boot{number}-first.log")
            print(f"{name}: first boot (boot options made) {first:.2f} s", flush=True)
        for run in range(options.runs):
            for number, (name, image) in enumerate(images.items()):
                variables = folder / "run.fd"
                shutil.copyfile(stores[name], variables)
                times[name].append(time_to_loader(image, variables, logs / f"bench-boot{number}.log"))
        medians = {name: statistics.median(values) for name, values in times.items()}
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    ratio = medians["notebook"] / medians["stock OVMF"]
    print(f"{'measure':<40} {'value':>10} {'limit':>8}  result")
    print(f"{'power-on to loader, notebook / stock':<40} {ratio:>10.3f} {LIMIT:>8}  {'ok' if ratio <= LIMIT else 'OVER'}")
    for name, values in times.items():
        shown = " ".join(f"{value:.2f}" for value in values)
        print(f"({name}: median {medians[name]:.2f} s of {shown})")
    return 0 if ratio <= LIMIT else 1


if __name__ == "__main__":
    sys.exit(main())
