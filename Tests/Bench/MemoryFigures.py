#!/usr/bin/python3
"""The memory initialisation's budgets, on a training board (DDR4, one channel): the size of the silicon module, the
stack and temporary RAM its boots take before memory exists, how many controller accesses a fast boot makes compared
with the cold boot, the quality of the training (the worst lane's true margin as a share of what the best register
values would give) and how long the simulated cold boot takes. Prints one line per figure with its budget and exits 1
when one is over."""

import argparse
import re
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "Emulation" / "Pei"))
import TrainedBoots  # noqa: E402  (the judge of training boots, beside the runner)

TRAINING_BOARD = ROOT / "Emulation" / "Boards" / "MemoryDdr4Channel1.board"

MODULE_BUDGET = 256 * 1024
STACK_BUDGET = 128 * 1024
FAST_SHARE_BUDGET = 0.02
QUALITY_BUDGET = TrainedBoots.QUALITY
COLD_BOOT_BUDGET = 30.0  # seconds of wall time for a simulated training cold boot

TEMPORARY_RAM = re.compile(r"temporary RAM: heap (\d+) bytes, stack (\d+) bytes; peak (\d+) of (\d+) bytes")
WALL_TIME = re.compile(r"wall time: ([\d.]+) s \(([\d.]+) s of processor\)")


def run(options, board, boots):
    return subprocess.run([options.runner, "--image", options.image, "--board", str(board), "--boots", boots],
                          capture_output=True, text=True)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--runner", default=str(ROOT / "Build" / "PeiRunner" / "qz-pei-run"))
    parser.add_argument("--image", default=str(ROOT / "Build" / "Pei" / "PeiImage.fd"))
    parser.add_argument("--module", default=str(ROOT / "Build" / "Firmware" / "SiliconPreMemPeim.efi"))
    options = parser.parse_args()

    # The training board: a cold boot and a fast boot from the data it saved.
    result = run(options, TRAINING_BOARD, "cold,fast")
    reports = TrainedBoots.boots(result.stdout)
    faults, found = TrainedBoots.judge_cold(reports.get(1, ""))
    accesses = [int(value) for value in re.findall(r"memory controller: .*?; (\d+) register accesses", result.stdout)]
    usage = [tuple(int(v) for v in match) for match in TEMPORARY_RAM.findall(result.stdout)]
    # The cold boot's wall time, and the processor time beside it, as the machine may be busy with other work.
    wall = [tuple(float(v) for v in match) for match in WALL_TIME.findall(reports.get(1, ""))]
    if result.returncode != 0 or not found or len(accesses) < 2 or len(usage) < 2 or not wall:
        print(result.stdout[-3000:] + result.stderr)
        print("memory figures: the training board's boots did not end well, or the report lacks a figure")
        return 1
    worst, share = TrainedBoots.quality(found)
    seconds, processor = (sum(each[i] for each in wall) for i in (0, 1))
    stack = max(stack for _, stack, _, _ in usage)
    peak, size = max((peak, size) for _, _, peak, size in usage)

    module = Path(options.module).stat().st_size
    fast_share = accesses[1] / accesses[0]
    # (name, shown value, value, budget, shown budget, whether the value must stay at or under the budget)
    figures = [
        ("silicon module", f"{module} bytes", module, MODULE_BUDGET, f"{MODULE_BUDGET} bytes", True),
        ("stack before memory (larger boot)", f"{stack} bytes", stack, STACK_BUDGET, f"{STACK_BUDGET} bytes", True),
        ("temporary RAM peak (larger boot)", f"{peak} of {size} bytes ({peak / size:.0%})", peak, size - 1,
         f"under {size} bytes", True),
        ("fast boot's controller accesses", f"{accesses[1]} of the cold boot's {accesses[0]} ({fast_share:.2%})",
         fast_share, FAST_SHARE_BUDGET, f"{FAST_SHARE_BUDGET:.0%}", True),
        ("training quality (worst lane's true margin of the best)",
         f"{share:.0%} (worst margin {worst}{'; ' + faults[0] if faults else ''})", share, QUALITY_BUDGET,
         f"at least {QUALITY_BUDGET:.0%}", False),
        ("simulated training cold boot (DDR4, channel 1)", f"{seconds:.1f} s wall ({processor:.1f} s of processor)",
         seconds, COLD_BOOT_BUDGET, f"{COLD_BOOT_BUDGET:.0f} s", True),
    ]
    over = False
    for name, text, value, budget, budget_text, at_most in figures:
        good = value <= budget if at_most else value >= budget
        over = over or not good
        print(f"{name}: {text}; budget {budget_text}: {'within' if good else 'OVER'}")
    return 1 if over else 0


if __name__ == "__main__":
    sys.exit(main())
