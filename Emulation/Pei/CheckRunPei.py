#!/usr/bin/python3
"""Checks the PEI runner from where a user stands: the default board boots every kind of boot to the hand-off,
a board on which the platform offers no hand-off fails,
a write to a global in flash and a read of an unclaimed address fail the boot, either placement of the silicon
module can be the one that runs, a board that resets for ever gives up after its limit, and a mistake in a board file is refused with its line.
On the graphics board the preset search finds each lane's hidden best preset and the next boot reuses the result
without searching; a hostile option ROM, a looping capability list and links that never finish still end in a
hand-off. Two training boards, each with two seeds of its channel model, train in a cold boot (the whole task table,
no training mode left on, every lane's offsets 0, true margins at least 80 % of the best) and a fast boot from the
saved data trains nothing and keeps the margins."""

import argparse
import concurrent.futures
import subprocess
import sys
import tempfile
from pathlib import Path

import TrainedBoots
from TrainedBoots import boots, post_codes

from CheckMemoryFlows import check_memory_flows  # the boot flows of memory initialisation

ROOT = Path(__file__).resolve().parents[2]
BOARDS = ROOT / "Emulation" / "Boards"
DEFAULT = BOARDS / "Default.board"
MEMORY = BOARDS / "MemoryDdr4SingleRank.board"

# The training boards and channel-model seeds that a run checks: a cold boot of each takes some seconds.
TRAINING = [(board, seed) for board in ("MemoryDdr4Channel1", "MemoryDdr3UnequalRanks") for seed in (1, 2)]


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
    # The part number lies in the upper page of the modules' EEPROMs.
    timings = ('part "QZ-D4S8G1R-2400"; tCK 833333 fs, CL 17, CWL 16, tRAS 39, tRCD/tRP 17, tREFI 9364, tRFC 420, '
               'N mode 2')
    if reports[1].count(timings) != 2 or "memory: no information HOB" not in reports[4]:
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


# The controller registers that the fast, warm and S3 flows restore, in the order of the saved data: rows of
# (first, last) offsets, four bytes apart.
SAVED_SINGLE = [(0x1800, 0x1800), (0x1820, 0x1820), (0x1900, 0x1900), (0x1920, 0x1920), (0x2000, 0x2004),
                (0x3A1C, 0x3A24), (0x4030, 0x4038), (0x4040, 0x4044), (0x4068, 0x406C), (0x4078, 0x4078),
                (0x4210, 0x4210), (0x4230, 0x4234), (0x4254, 0x4254), (0x42B8, 0x42BC), (0x42C0, 0x42C0),
                (0x43FC, 0x43FC), (0x4430, 0x4438), (0x4440, 0x4444), (0x4468, 0x446C), (0x4478, 0x4478),
                (0x4610, 0x4610), (0x4630, 0x4634), (0x4654, 0x4654), (0x46B8, 0x46BC), (0x46C0, 0x46C0),
                (0x47FC, 0x47FC), (0x5000, 0x5010), (0x501C, 0x501C), (0x5024, 0x5024), (0x5030, 0x5034),
                (0x5060, 0x5060), (0x5078, 0x5078), (0x50B0, 0x50CC), (0x5138, 0x5144), (0x5880, 0x5880),
                (0x5884, 0x5888), (0x5890, 0x589C), (0x58A4, 0x58A4), (0x58D0, 0x58E4),
                (0x84, 0x84), (0x1204, 0x1208), (0x1214, 0x1220), (0x1304, 0x1308), (0x1314, 0x1320),
                (0x1404, 0x140C), (0x1504, 0x150C), (0x1808, 0x1810), (0x1908, 0x1910), (0x1A04, 0x1A0C),
                (0x1B04, 0x1B0C), (0x1C14, 0x1C20), (0x1D14, 0x1D20), (0x2008, 0x2008), (0x3A14, 0x3A18),
                (0x3A28, 0x3A28), (0x4000, 0x402C), (0x403C, 0x403C), (0x4070, 0x4070), (0x4080, 0x4080),
                (0x4238, 0x4250), (0x4260, 0x4270), (0x4278, 0x4278), (0x43A0, 0x43CC), (0x4400, 0x442C),
                (0x443C, 0x443C), (0x4470, 0x4470), (0x4480, 0x4480), (0x4638, 0x4650), (0x4660, 0x4670),
                (0x4678, 0x4678), (0x47A0, 0x47CC), (0x5130, 0x5134), (0x59B8, 0x59B8)]
SAVED_LANE = [(0x08, 0x0C), (0x18, 0x1C), (0x28, 0x2C), (0x38, 0x3C), (0x58, 0x5C), (0x74, 0x78), (0x8C, 0x8C),
              (0x00, 0x04), (0x10, 0x14), (0x20, 0x24), (0x30, 0x34), (0x48, 0x48), (0x50, 0x54), (0x68, 0x70),
              (0x7C, 0x80)]


def saved_offsets():
    offsets = [o for first, last in SAVED_SINGLE for o in range(first, last + 1, 4)]
    for first, last in SAVED_LANE:
        for o in range(first, last + 1, 4):
            offsets += [o + 0x100 * c + 0x200 * lane for c in (0, 1) for lane in range(9)]
            offsets += [0x1000 + o + 0x100 * c for c in (0, 1)]
    return sorted(set(offsets))


def registers(report):
    """The controller registers the runner showed at the requested post code, by offset."""
    for line in report.splitlines():
        if "controller registers at" in line:
            return {int(k, 16): int(v, 16) for k, v in (pair.split("=") for pair in line.split(":", 1)[1].split()
                                                       if "=" in pair)}
    return {}


def rank_lines(report):
    return [line.strip() for line in report.splitlines() if line.strip().startswith("DRAM rank ")]


def check_controller(runner, image, failures):
    """The reference DDR4 board: the controller set-up's register values, the fast flow's restore, the warm and S3
    flows without a DRAM reset, and the processor's memory mailbox."""
    with tempfile.TemporaryDirectory() as folder:
        board = Path(folder) / "Reference.board"
        board.write_text(f"include = {MEMORY}\npolicy.MemoryConfig.64.4 = 0x344\n")  # flags 2, 6, 8, 9
        at_config = registers(boots(run(runner, image, board, "--registers-at", "DD24").stdout).get(1, ""))
        wanted = {0x4000: 0x26092711, 0x4004: 0x0002461A, 0x400C: 0x07060406, 0x4010: 0x0B0A0A0A,
                  0x4014: 0x0606191F, 0x423C: 0x01A42494, 0x5000: 0x8000, 0x5004: 0x110, 0x500C: 8, 0x5E04: 9,
                  0x4400: 0x26092711, 0x4404: 0x0002461A, 0x5E00: 9}
        wrong = {hex(o): hex(at_config.get(o, 0)) for o, v in wanted.items() if at_config.get(o, 0) != v}
        if not at_config or wrong:
            failures.append(f"after the controller set-up of the reference board these registers differ: {wrong}")

        result = run(runner, image, board, "--boots", "cold,fast,warm,s3", "--registers-at", "55")
        reports = boots(result.stdout)
        if len(reports) != 4:
            failures.append("the reference board did not run its four boots:\n" + result.stdout[-3000:])
            return
        cold, fast, warm, s3 = (registers(reports[n]) for n in (1, 2, 3, 4))
        differ = [hex(o) for o in saved_offsets() if cold.get(o, 0) != fast.get(o, 0)]
        if differ or fast.get(0x5D10) != 1 or fast.get(0x50FC) != 0x8F:
            failures.append(f"the fast boot did not restore the cold boot's registers ({differ[:12]}) or lacks the "
                            f"done marks: 0x5D10 {fast.get(0x5D10)}, 0x50FC {fast.get(0x50FC)}")
        if rank_lines(reports[2]) != rank_lines(reports[1]):
            failures.append(f"the fast boot's DRAM mode registers differ: {rank_lines(reports[2])}")
        for name, report, regs in (("warm", reports[3], warm), ("S3", reports[4], s3)):
            problems = []
            if "reset 0 times in this start" not in report:
                problems.append("the DRAM was reset")
            if not regs.get(0x4254, 0) & 0x10 or regs.get(0x4228) != 0x02020202 or regs.get(0x4628) != 0x02020202:
                problems.append(f"0x4254 {regs.get(0x4254)}, 0x4228 {regs.get(0x4228)}")
            if regs.get(0x5074, 0) & 0x100:
                problems.append("the DRAM is still in self-refresh")
            if rank_lines(report) != rank_lines(reports[1]):
                problems.append("the ranks lost their mode registers")
            if problems:
                failures.append(f"the {name} boot: {'; '.join(problems)}")

        # The processor's memory setting differs from the policy's: one write and a reset, and the next boot
        # writes nothing. The DRAM power values go to the processor (2 DIMMs x 1200 mV x 1000 -> 614).
        mailbox = Path(folder) / "Mailbox.board"
        mailbox.write_text(f"include = {board}\nsa.capabilities = 0x9, 0xC\n"
                           + "".join(f"policy.MemoryConfig.{212 + i}.1 = {i + 1}\n" for i in range(4))
                           + "policy.MemoryConfig.194.1 = 1\npolicy.MemoryConfig.190.2 = 1000\n")
        result = run(runner, image, mailbox, "--boots", "cold,cold")
        first, second = boots(result.stdout).get(1, ""), boots(result.stdout).get(2, "")
        if (first.count("command 0x0000002A data 0x000008D1") != 1 or "warm reset (0x06 to port 0xCF9)" not in first
                or "command 0x0000002A" in second or "resets: none" not in second
                or "command 0x00000020 data 0x00000266" not in second):
            failures.append("the memory mailbox did not write the policy's setting once, reset, and then send the "
                            "DRAM power values:\n" + result.stdout[-3000:])


def check_exchanged_module(runner, image, failures):
    """A module exchanged while the machine was off: the fast boot finds another serial number and trains cold, and
    the next fast boot uses what that run saved."""
    with tempfile.TemporaryDirectory() as folder:
        board = Path(folder) / "Exchanged.board"
        board.write_text(f"include = {MEMORY}\n"
                         f"dimm.1.0.after-power-off = {BOARDS / 'Spd' / 'Ddr4-2400-8G-1R-Twin.spd'}\n")
        result = run(runner, image, board, "--boots", "cold,fast,fast")
        reports = boots(result.stdout)
        codes = [post_codes(reports.get(n, "")) for n in (1, 2, 3)]
        fast, again = codes[1], codes[2]
        retrained = "DD1B" in fast and "DD20" in fast[fast.index("DD1B"):] and "DD42" in fast
        if (result.stdout.count("permanent memory: installed") != 3 or not retrained
                or "DD20" in again or "DD1C" not in again):
            failures.append("the fast boot after a module exchange did not train cold, or the next one did not use "
                            f"its data: {' '.join(fast)} / {' '.join(again)}\n" + result.stdout[-3000:])


def check_mirrored(runner, image, failures):
    """Dual-rank DIMMs whose odd rank is mirrored: every rank takes its mode registers and memory is installed."""
    result = run(runner, image, BOARDS / "MemoryDdr4DualRankEcc.board")
    ranks = [line for line in result.stdout.splitlines() if line.strip().startswith("DRAM ranks:")]
    if ("permanent memory: installed" not in result.stdout or len(ranks) != 1
            or ranks[0].count(" ready,") != 4 or "not ready" in ranks[0]):
        failures.append("the mirrored dual-rank board did not initialise every rank:\n" + result.stdout[-3000:])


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


def check_training(runner, image, failures, board, seed):
    """A training board with a seed: the cold boot trains to the end of the table with every true margin at least
    80 % of the best, and the fast boot from its saved data runs no training step and ends with the same margins."""
    faults, _, _ = TrainedBoots.boot_board(runner, image, board, seed)
    if faults:
        failures.append(f"{board} with seed {seed}: " + "; ".join(faults[:6]))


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
    checks = [(check_default,), (check_memory,), (check_controller,), (check_exchanged_module,), (check_mirrored,), (check_faults,), (check_graphics,), (check_txt,)]
    checks += [(check_hostile, name) for name in ("PegEndlessRom", "PegLoopingCapabilities", "PegDeadLinks")]
    checks += [(check_training, board, seed) for board, seed in TRAINING]
    checks += [(check_memory_flows,)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(checks)) as pool:
        for future in [pool.submit(check, options.runner, options.image, failures, *extra) for check, *extra in checks]:
            future.result()

    for failure in failures:
        print("FAIL:", failure)
    print("PEI runner checks:", "failed" if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
