#!/usr/bin/python3
"""Checks the PEI runner from where a user stands: the default board boots every kind of boot to the hand-off,
a board on which the platform offers no hand-off fails,
a write to a global in flash and a read of an unclaimed address fail the boot, either placement of the silicon
module can be the one that runs, a board that resets for ever gives up after its limit, and a mistake in a board file is refused with its line.
On the graphics board the preset search finds each lane's hidden best preset and the next boot reuses the result
without searching; a hostile option ROM, a looping capability list and links that never finish still end in a
hand-off."""

import argparse
import concurrent.futures
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
BOARDS = ROOT / "Emulation" / "Boards"
DEFAULT = BOARDS / "Default.board"
MEMORY = BOARDS / "MemoryDdr4SingleRank.board"


def boots(stdout):
    """The report of each boot, by number."""
    parts = stdout.split("\n== boot ")[1:]
    return {int(part.split(":", 1)[0]): part for part in parts}


def post_codes(report):
    for line in report.splitlines():
        if line.strip().startswith("post codes:"):
            return line.split(":", 1)[1].split()
    return []


def check_memory(runner, image, failures):
    """The memory board: the four flows each install memory; the no-DIMM default board fails memory as it should."""
    result = run(runner, image, MEMORY, "--boots", "cold,fast,warm,s3")
    reports = boots(result.stdout)
    if result.returncode != 0 or result.stdout.count("permanent memory: installed") != 4 or len(reports) != 4:
        failures.append("the memory board did not install memory in all four boots:\n" + result.stdout[-4000:])
        return
    cold, fast, warm, s3 = (post_codes(reports[n]) for n in (1, 2, 3, 4))
    expectations = [
        ("cold", cold, ["DD20", "DD24", "DD42", "DD5D", "055"], ["DD1B", "DD43"]),
        ("fast", fast, ["DD1B", "DD1C", "DD43", "DD60", "DD5D", "055"], ["DD20", "DD42"]),
        ("warm", warm, ["DD1C", "DD43", "DD60", "DD5D", "055"], ["DD1B", "DD20", "DD42"]),
        ("S3", s3, ["DD1C", "DD43", "DD5D", "055"], ["DD1B", "DD20", "DD60"]),
    ]
    for name, codes, wanted, unwanted in expectations:
        missing = [code for code in wanted if code not in codes]
        extra = [code for code in unwanted if code in codes]
        if missing or extra:
            failures.append(f"the {name} boot's post codes lack {missing} or have {extra}: {' '.join(codes)}")
    if "tCK 833333 fs, CL 17, CWL 16, tRAS 39" not in reports[1] or "memory: no information HOB" not in reports[4]:
        failures.append("the memory report of the cold or the S3 boot is not what the DIMMs give:\n" + result.stdout)

    # A PLL that locks lower is run once more at the ratio it reached; one that never locks fails after three runs.
    with tempfile.TemporaryDirectory() as folder:
        for setting, wanted in (("memory.pll-max-ratio = 7", "DDR4 at 1867 MT/s"), ("memory.pll-locks = no", None)):
            board = Path(folder) / "Pll.board"
            board.write_text(f"include = {MEMORY}\n{setting}\n")
            report = boots(run(runner, image, board).stdout).get(1, "")
            codes = post_codes(report)
            runs = codes.count("DD20")
            if wanted and (runs != 2 or wanted not in report):
                failures.append(f"with {setting} the board was not run twice to '{wanted}': {' '.join(codes)}")
            if not wanted and (runs != 3 or codes[-1] != "0A3" or "permanent memory: installed" in report):
                failures.append(f"with {setting} the boot did not fail after three runs with 0xA3: {' '.join(codes)}")

    empty = run(runner, image, DEFAULT)
    codes = post_codes(boots(empty.stdout).get(1, ""))
    if "permanent memory: not installed" not in empty.stdout or codes[-3:] != ["E21", "DDFE", "0FE"]:
        failures.append("a board without DIMMs did not end memory initialisation with 0xDDFE: " + " ".join(codes))


def run(runner, image, board, *extra):
    return subprocess.run([runner, "--image", image, "--board", str(board), *extra], capture_output=True, text=True)


def check_default(runner, image, failures):
    every = run(runner, image, DEFAULT, "--boots", "cold,fast,warm,s3")
    if every.returncode != 0 or every.stdout.count("ended well") != 4:
        failures.append("the default board did not end all four boots well:\n" + every.stdout + every.stderr)
    for needed in ("install   SiPreMemPolicyPpi", "install   MasterBootModePpi", "install   EndOfPeiSignalPpi"):
        if needed not in every.stdout:
            failures.append(f"the report lacks '{needed}'")
    if "boot mode 0x11" not in every.stdout:  # the S3 boot publishes BOOT_ON_S3_RESUME in the handoff HOB
        failures.append("the S3 boot did not reach the core with the S3 boot mode")
    if "silicon module: not in the image" in every.stdout:
        return
    with tempfile.TemporaryDirectory() as folder:
        # Either placement can be the one that runs, each at its own address.
        loaded = []
        for placement in ("1", "2"):
            log = Path(folder) / f"placement{placement}.log"
            run(runner, image, DEFAULT, "--placement", placement, "--debug-log", str(log))
            lines = [l for l in log.read_text(errors="replace").splitlines() if "SiliconPreMemPeim.efi" in l]
            loaded.append(lines)
        if any(len(lines) != 1 for lines in loaded) or loaded[0] == loaded[1]:
            failures.append(f"the two placements did not each load once, at different addresses: {loaded}")


def check_faults(runner, image, failures):
    """Boards that must fail, each in its own way."""
    with tempfile.TemporaryDirectory() as folder:
        stuck = Path(folder) / "NoHandOff.board"
        stuck.write_text(f"include = {DEFAULT}\nplatform.hand-off = no\n")
        result = run(runner, image, stuck)
        if result.returncode != 1 or "DxeIplPpi" in result.stdout or "FAILED" not in result.stdout:
            failures.append("a boot that never hands over was not reported as failed:\n" + result.stdout)

        for probe, expected in (("global-write", "into read-only flash"), ("unclaimed-read", "0xFED1C000")):
            board = Path(folder) / f"{probe}.board"
            board.write_text(f"include = {DEFAULT}\nplatform.probe = {probe}\n")
            result = run(runner, image, board)
            if result.returncode != 1 or "fault:" not in result.stdout or expected not in result.stdout:
                failures.append(f"the {probe} probe did not fail the boot with '{expected}':\n" + result.stdout)

        resets = Path(folder) / "Resets.board"
        resets.write_text(f"include = {DEFAULT}\nplatform.probe = cold-reset\nplatform.max-starts = 3\n")
        result = run(runner, image, resets)
        if (result.returncode != 1 or result.stdout.count("start 3 (after a cold reset): reset") != 1
                or "giving up" not in result.stdout or "resets: cold reset (0x0E to port 0xCF9)" not in result.stdout):
            failures.append("a board that resets for ever did not fail after three starts:\n" + result.stdout)

        typo = Path(folder) / "Typo.board"
        typo.write_text(f"include = {DEFAULT}\n\nflash.sise = 0x800000\n")
        result = run(runner, image, typo)
        if result.returncode != 2 or f"{typo}:3: flash.sise" not in result.stderr:
            failures.append("a misspelt setting was not refused with its file and line:\n" + result.stderr)


def check_graphics(runner, image, failures):
    graphics = run(runner, image, BOARDS / "PegGraphics.board", "--boots", "cold,cold")
    boots = graphics.stdout.split("== boot ")
    ports = [line for line in graphics.stdout.splitlines() if "graphics port 0:" in line]
    if (graphics.returncode != 0 or len(boots) != 3 or len(ports) != 2
            or not all("Gen3 x16" in line and "16 of 16 lanes on their best" in line for line in ports)):
        failures.append("the graphics board did not train its card at Gen3 x16 with every lane's best preset:\n"
                        + graphics.stdout[-3000:])
    elif "window opened" not in boots[1] or "window never opened" not in boots[2]:
        failures.append("the second boot of the graphics board searched again instead of reusing the kept presets")
    elif ports[0].split("; presets")[1] != ports[1].split("; presets")[1]:
        failures.append(f"the second boot programmed other presets: {ports}")


def check_hostile(runner, image, failures, hostile):
    result = run(runner, image, BOARDS / f"{hostile}.board")
    if result.returncode != 0 or "ended well" not in result.stdout or "A7F" not in result.stdout:
        failures.append(f"the {hostile} board did not end its boot well:\n" + result.stdout[-3000:])


def check_txt(runner, image, failures):
    txt = run(runner, image, BOARDS / "TxtWakeError.board")
    if (txt.returncode != 0 or "start 1 (power-on): reset: the BIOS ACM ran function 0" not in txt.stdout
            or "cached write-back" not in txt.stdout or "ended well" not in txt.stdout):
        failures.append("a wake error after a measured launch did not run the BIOS ACM from a cached range and then "
                        "boot:\n" + txt.stdout[-3000:])


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--runner", required=True)
    parser.add_argument("--image", required=True)
    options = parser.parse_args()
    failures = []

    # The boards are independent of each other: run them side by side.
    checks = [(check_default,), (check_memory,), (check_faults,), (check_graphics,), (check_txt,)]
    checks += [(check_hostile, name) for name in ("PegEndlessRom", "PegLoopingCapabilities", "PegDeadLinks")]
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(checks)) as pool:
        for future in [pool.submit(check, options.runner, options.image, failures, *extra) for check, *extra in checks]:
            future.result()

    for failure in failures:
        print("FAIL:", failure)
    print("PEI runner checks:", "failed" if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
