#!/usr/bin/python3
"""The memory initialisation's budgets: the size of the silicon module, the stack its boots take before memory
exists, and how many controller accesses a fast boot makes compared with a cold boot. Prints one line per figure
with its budget and exits 1 when one is over."""

import argparse
import re
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
BOARD = ROOT / "Emulation" / "Boards" / "MemoryDdr4SingleRank.board"

MODULE_BUDGET = 256 * 1024
STACK_BUDGET = 128 * 1024
FAST_SHARE_BUDGET = 0.02


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--runner", default=str(ROOT / "Build" / "PeiRunner" / "qz-pei-run"))
    parser.add_argument("--image", default=str(ROOT / "Build" / "Pei" / "PeiImage.fd"))
    parser.add_argument("--module", default=str(ROOT / "Build" / "Firmware" / "SiliconPreMemPeim.efi"))
    options = parser.parse_args()

    result = subprocess.run([options.runner, "--image", options.image, "--board", str(BOARD), "--boots", "cold,fast"],
                            capture_output=True, text=True)
    if result.returncode != 0:
        print(result.stdout[-3000:] + result.stderr)
        print("memory figures: the boots did not end well")
        return 1
    stacks = [int(value) for value in re.findall(r"temporary RAM: heap \d+ bytes, stack (\d+) bytes", result.stdout)]
    accesses = [int(value) for value in re.findall(r"memory controller: .*?; (\d+) register accesses", result.stdout)]
    if len(stacks) < 2 or len(accesses) < 2:
        print(result.stdout[-3000:])
        print("memory figures: the report lacks the stack or the controller accesses")
        return 1

    size = Path(options.module).stat().st_size
    share = accesses[1] / accesses[0]
    figures = [
        ("silicon module", f"{size} bytes", size, MODULE_BUDGET, f"{MODULE_BUDGET} bytes"),
        ("stack before memory (largest boot)", f"{max(stacks)} bytes", max(stacks), STACK_BUDGET, f"{STACK_BUDGET} bytes"),
        ("fast boot's controller accesses", f"{accesses[1]} of the cold boot's {accesses[0]} ({share:.2%})", share,
         FAST_SHARE_BUDGET, f"{FAST_SHARE_BUDGET:.0%}"),
    ]
    over = False
    for name, text, value, budget, budget_text in figures:
        verdict = "within" if value <= budget else "OVER"
        over = over or value > budget
        print(f"{name}: {text}; budget {budget_text}: {verdict}")
    return 1 if over else 0


if __name__ == "__main__":
    sys.exit(main())
