#!/usr/bin/python3
"""Cold and fast boots of the training boards in the PEI runner, judged as a user of the memory would: the cold boot
trains every rank (each training step's post code appears, memory is installed, no training mode is left on, every
lane's offsets register is 0, every lane's true margins are at least a share of what the best register values give
at the same electrical settings), and the fast boot from the data the cold boot saved trains nothing and ends with
the same true margins.

Run alone it boots every training board over a range of seeds and reports each failure and the worst true margin of
each board:  TrainedBoots.py --runner R --image I [--seeds 100] [--jobs 12]. With --retrain it boots the LPDDR3
board with one lane's read eye short instead and checks that the table runs a second time and then ends well."""

import argparse
import concurrent.futures
import re
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
BOARDS = ROOT / "Emulation" / "Boards"
TRAINING_BOARDS = ["MemoryDdr4TwoDimmsEcc", "MemoryDdr4Channel1", "MemoryDdr3UnequalRanks", "MemoryLpddr3"]

# The post codes of the training steps a cold boot with every step on runs, by DRAM type (the LPDDR3 steps replace
# some DDR ones); the fast boot shows none of them.
TRAINING_CODES = {"DD2B", "DD2A", "DD2C", "DD31", "DD2E", "DD34", "DD2F", "DD3E", "DD3B", "DD3C", "DD38", "DD39"}
COLD_END = ["DD42", "DD5C", "DD61", "DD60", "DD5D"]
QUALITY = 0.80
MARGIN_NAMES = ("read timing", "read voltage", "write timing", "write voltage")


def boots(stdout):
    """The report of each boot, by number."""
    parts = stdout.split("\n== boot ")[1:]
    return {int(part.split(":", 1)[0]): part for part in parts}


def post_codes(report):
    for line in report.splitlines():
        if line.strip().startswith("post codes:"):
            return line.split(":", 1)[1].split()
    return []


def margins(report):
    """{(channel, rank, lane): ((true, best) x 4)} from the runner's margin lines."""
    found = {}
    for channel, rank, text in re.findall(r"DRAM margins (\d)\.(\d): (.*)", report):
        for lane, values in re.findall(r"(\d+):([-\d/,]+)", text):
            pairs = [tuple(int(v) for v in pair.split("/")) for pair in values.split(",")]
            found[(int(channel), int(rank), int(lane))] = pairs
    return found


def field(report, name):
    match = re.search(rf"^\s*{name}: (.*)$", report, re.MULTILINE)
    return match.group(1) if match else None


def judge_cold(report):
    """The faults of a cold boot of a training board, and its margins. A boot that ran the task table again is
    judged by its last run."""
    faults = []
    codes = post_codes(report)
    if "DD20" in codes:
        codes = codes[len(codes) - 1 - codes[::-1].index("DD20"):]
    if "permanent memory: installed" not in report or "ended well" not in report:
        faults.append("memory not installed; post codes end " + " ".join(codes[-6:]))
        return faults, {}
    if [code for code in codes if code in COLD_END] != COLD_END or codes[-1] != "055":
        faults.append("the cold list does not end as it should: " + " ".join(codes[-12:]))
    missing = sorted(code for code in ("DD2B", "DD2A", "DD2C") if code not in codes)
    if missing:
        faults.append(f"training post codes missing: {missing}")
    if field(report, "training modes left on") != "none":
        faults.append("training modes left on: " + str(field(report, "training modes left on")))
    if field(report, "lane offsets not 0") != "none":
        faults.append("lane offsets not 0: " + str(field(report, "lane offsets not 0")))
    found = margins(report)
    if not found:
        faults.append("the report has no margins")
    for (channel, rank, lane), pairs in sorted(found.items()):
        for name, (true, best) in zip(MARGIN_NAMES, pairs):
            if true < QUALITY * best:
                faults.append(f"rank {channel}.{rank} lane {lane}: {name} {true} of a best {best}")
    return faults, found


def quality(found):
    """The worst true margin and the worst share of the best, over every lane and kind."""
    worst = min((true for pairs in found.values() for true, _ in pairs), default=0)
    share = min((true / best for pairs in found.values() for true, best in pairs if best > 0), default=0.0)
    return worst, share


def board_with_seed(folder, board, seed):
    path = Path(folder) / f"{board}-{seed}.board"
    path.write_text(f"include = {BOARDS / (board + '.board')}\nmemory.seed = {seed}\n")
    return path


def boot_board(runner, image, board, seed, fast=True):
    """One cold boot, and a fast boot from its saved data, of a board with the seed. Returns (faults, cold margins,
    seconds of the cold boot)."""
    with tempfile.TemporaryDirectory() as folder:
        path = board_with_seed(folder, board, seed)
        started = time.monotonic()
        result = subprocess.run([runner, "--image", image, "--board", str(path), "--boots", "cold,fast" if fast else "cold"],
                                capture_output=True, text=True)
        seconds = time.monotonic() - started
    reports = boots(result.stdout)
    faults, found = judge_cold(reports.get(1, ""))
    if fast and not faults:
        report = reports.get(2, "")
        codes = post_codes(report)
        if "permanent memory: installed" not in report or "DD1B" not in codes:
            faults.append("the fast boot did not install memory: " + " ".join(codes[-12:]))
        trained = sorted(set(codes) & (TRAINING_CODES | {"DD20", "DD29", "DD28"}))
        if trained:
            faults.append(f"the fast boot ran training steps: {trained}")
        if margins(report) != found:
            changed = [key for key in found if margins(report).get(key) != found[key]]
            faults.append(f"the fast boot's true margins differ from the cold boot's on {len(changed)} lanes, "
                          f"first {changed[:3]}")
    return faults, found, seconds


def boot_retrain(runner, image, seed):
    """A cold boot of the LPDDR3 board with one lane's read eye too short for the margin limits: the retrain check
    asks once for a second run of the task table, which trains with the raised limits and ends well. Returns the
    faults."""
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / f"Retrain-{seed}.board"
        # Narrow windows are not fatal here, so that the lane reaches the retrain check.
        path.write_text(f"include = {BOARDS / 'MemoryLpddr3.board'}\nmemory.seed = {seed}\n"
                        "memory.fault.short-read-lane = 2\npolicy.MemoryConfig.68.4 = 0x40\n")
        result = subprocess.run([runner, "--image", image, "--board", str(path), "--boots", "cold"],
                                capture_output=True, text=True)
    report = boots(result.stdout).get(1, "")
    faults, _ = judge_cold(report)
    codes = post_codes(report)
    if codes.count("DD58") != 1 or codes.count("DD20") != 2:
        faults.append(f"the retrain check ran {codes.count('DD58')} times and the table {codes.count('DD20')} times")
    return faults


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runner", default=str(ROOT / "Build" / "PeiRunner" / "qz-pei-run"))
    parser.add_argument("--image", default=str(ROOT / "Build" / "Pei" / "PeiImage.fd"))
    parser.add_argument("--seeds", type=int, default=100, help="seeds 1..n of each board")
    parser.add_argument("--first", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=8)
    parser.add_argument("--boards", default=",".join(TRAINING_BOARDS))
    parser.add_argument("--no-fast", action="store_true", help="cold boots only")
    parser.add_argument("--retrain", action="store_true", help="only the retrain boots of the LPDDR3 board")
    options = parser.parse_args()

    if options.retrain:
        seeds = range(options.first, options.first + options.seeds)
        with concurrent.futures.ThreadPoolExecutor(max_workers=options.jobs) as pool:
            found = dict(zip(seeds, pool.map(lambda seed: boot_retrain(options.runner, options.image, seed), seeds)))
        for seed, faults in found.items():
            print(f"retrain, seed {seed}: " + ("; ".join(faults) if faults else "one retrain, boot ended well"))
        return 1 if any(found.values()) else 0

    boards = options.boards.split(",")
    work = [(board, seed) for board in boards for seed in range(options.first, options.first + options.seeds)]
    results = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=options.jobs) as pool:
        futures = {pool.submit(boot_board, options.runner, options.image, board, seed, not options.no_fast):
                   (board, seed) for board, seed in work}
        for future in concurrent.futures.as_completed(futures):
            results[futures[future]] = future.result()

    failed = 0
    for board in boards:
        runs = [(seed, *results[(board, seed)]) for b, seed in work if b == board]
        bad = [(seed, faults) for seed, faults, _, _ in runs if faults]
        good = [(seed, quality(found)) for seed, faults, found, _ in runs if not faults]
        failed += len(bad)
        line = f"{board}: {len(runs) - len(bad)} of {len(runs)} seeds passed"
        if good:
            worst = min(good, key=lambda item: item[1][0])
            share = min(good, key=lambda item: item[1][1])
            line += (f"; worst true margin {worst[1][0]} (seed {worst[0]}), worst share of the best "
                     f"{share[1][1]:.0%} (seed {share[0]})")
        line += f"; slowest boot {max(seconds for _, _, _, seconds in runs):.1f} s"
        print(line)
        for seed, faults in bad:
            print(f"  seed {seed}: " + "; ".join(faults[:4]) + (f" (+{len(faults) - 4} more)" if len(faults) > 4 else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
