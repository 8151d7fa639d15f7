#!/usr/bin/python3
"""Checks the boot flows of memory initialisation on the shipped silicon module: the post codes of the cold, fast,
warm and S3 flows, the training data that the platform keeps and hands back (its size word and a CRC-32 of the
platform's own), every reason for which saved data must not be used, a warm reset that may take the fast flow, an S3
resume without data, a board without DIMMs, a flash update with a capsule, memory initialisation that waits for the
trusted-execution signal, a second boot-mode signal, the restart after the retrain check, two passes, and the
functions the memory code leaves to later modules. The boot that trains takes minutes; --without-training leaves it
out."""

import argparse
import concurrent.futures
import re
import subprocess
import sys
import tempfile
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
BOARDS = ROOT / "Emulation" / "Boards"
DEFAULT = BOARDS / "Default.board"
MEMORY = BOARDS / "MemoryDdr4SingleRank.board"
ALL_STEPS = BOARDS / "MemoryDdr4AllSteps.board"
RESTART = BOARDS / "MemoryRetrainRestart.board"
TWO_PASSES = BOARDS / "MemoryTwoPasses.board"

# What the memory code announces after 0xDD00, low bytes; the last code is 0x55.
COLD_ALL_STEPS = ("1E 20 21 22 23 24 26 27 29 4C 2B 2A 2C 31 2E 4B 34 2F 3D 3E 3A 4F 4E 53 49 46 30 32 35 45 36 37 41 "
                  "4D 3F 40 3B 3C 38 39 44 49 48 51 50 42 5B 5C 61 60 5D").split()
FAST = "1B 1C 1E 21 22 23 24 27 43 26 71 5C 61 60 5D".split()
WARM = "1C 1E 21 22 23 24 43 70 71 61 60 5D".split()
S3 = [code for code in WARM if code != "60"]

SAVED_DATA_SIZE = 6246
# The HOB's length: the GUID HOB header and the data, rounded up to 8 bytes.
SAVED_DATA_HOB_LENGTH = (24 + SAVED_DATA_SIZE + 7) // 8 * 8

# The platform's test block: damage to the data it hands back, boot modes, a second boot-mode signal.
FLIP_BYTE, WRONG_SIZE, CHANGE_POLICY, DEFAULT_SETTINGS, FLASH_UPDATE, SECOND_BOOT_MODE, OTHER_DIMM = (
    1 << n for n in range(7))
# The engine reachable (HECI time-outs on, a temporary BAR) and told when DRAM is ready.
SEND_DRAM_INIT_DONE = "policy.MePreMemConfig.28.4 = 0x401\npolicy.MePreMemConfig.32.4 = 0xFED1A000\n"


def run(runner, image, board, boots, folder):
    log = Path(folder) / (board.stem + ".dbg")
    result = subprocess.run([runner, "--image", image, "--board", str(board), "--boots", boots, "--debug-log", str(log)],
                            capture_output=True, text=True)
    debug = log.read_text(errors="replace") if log.exists() else ""
    return result, split_boots(result.stdout, "\n== boot "), split_boots(debug, "=== boot ")


def split_boots(text, marker):
    """Each boot's part of the report or of the debug log, by number (the later starts of a boot stay with it)."""
    parts = {}
    for part in text.split(marker)[1:]:
        number = int(re.match(r"(\d+)", part).group(1))
        parts[number] = parts.get(number, "") + part
    return parts


def memory_codes(report):
    """The memory code's announcements of the last start of a boot: from 0xDD00 on, its own codes and the final 0x55."""
    lines = [line for line in report.splitlines() if line.strip().startswith("post codes:")]
    codes = lines[-1].split(":", 1)[1].split() if lines else []
    if "DD00" not in codes:
        return []
    after = codes[codes.index("DD00") + 1:]
    return [c[2:] if c.startswith("DD") else c for c in after if c.startswith("DD") or c == "055"]


def saved_data_line(debug):
    match = re.search(r"Platform store: (\d+) bytes of training data, size word (\d+), CRC (0x[0-9a-fA-F]+), "
                      r"computed (0x[0-9a-fA-F]+)", debug)
    return match.groups() if match else None


def board(folder, name, text):
    path = Path(folder) / f"{name}.board"
    path.write_text(text)
    return path


def test_flags(flags):
    return f"policy.PlatformTestConfig.28.4 = {flags:#x}\n"


def check_all_steps(runner, image, folder, failures):
    """Cold with every optional step on a processor of one pass, a power cycle that takes the fast flow, and a warm
    reset that may take it too: the engine then hears status 3."""
    result, reports, debug = run(runner, image, ALL_STEPS, "cold,fast,warm", folder)
    cold, fast, warm = (memory_codes(reports.get(n, "")) for n in (1, 2, 3))
    if cold != COLD_ALL_STEPS + ["055"]:
        failures.append(f"the cold boot with every step announced {' '.join(cold)}")
    for name, number, codes in (("power cycle", 2, fast), ("warm reset", 3, warm)):
        if codes != FAST + ["055"] or "permanent memory: installed" not in reports.get(number, ""):
            failures.append(f"the {name} after training announced {' '.join(codes)}")
    statuses = [re.search(r"DRAM init done with status (\d+)", reports.get(n, "")) for n in (1, 3)]
    if [m and m.group(1) for m in statuses] != ["0", "3"]:
        failures.append(f"the engine heard {[m and m.group(0) for m in statuses]} after the cold boot and the warm reset")
    hob = re.search(r"GUID +(\d+) bytes  MrcSavedDataHob", reports.get(1, ""))
    if not hob or int(hob.group(1)) != SAVED_DATA_HOB_LENGTH:
        failures.append("the cold boot's saved-data HOB is not 6,246 bytes of data")
    line = saved_data_line(debug.get(2, ""))
    if not line or line[1] != str(SAVED_DATA_SIZE) or line[2] != line[3]:
        failures.append(f"the platform's own CRC does not confirm the saved data: {line}")


def check_flows(runner, image, folder, failures):
    """The four flows on the quick DDR4 board, with the boot-mode signal installed twice."""
    path = board(folder, "Flows", f"include = {MEMORY}\n{test_flags(SECOND_BOOT_MODE)}")
    result, reports, debug = run(runner, image, path, "cold,fast,warm,s3", folder)
    if len(reports) != 4 or result.stdout.count("permanent memory: installed") != 4:
        failures.append("the quick board did not install memory in its four boots:\n" + result.stdout[-3000:])
        return
    for number, name, wanted in ((2, "fast", FAST), (3, "warm", WARM), (4, "S3", S3)):
        codes = memory_codes(reports[number])
        if codes != wanted + ["055"]:
            failures.append(f"the {name} boot announced {' '.join(codes)}, not {' '.join(wanted)} 055")
    for number in range(1, 5):
        # The memory code runs once although it is told twice that the boot mode is known.
        if reports[number].count("DD00") != 1 or reports[number].count("install   MasterBootModePpi") != 2:
            failures.append(f"boot {number}: the second boot-mode signal ran memory initialisation again")
    for number in (2, 3, 4):
        line = saved_data_line(debug.get(number, ""))
        if not line or line[1] != str(SAVED_DATA_SIZE) or line[2] != line[3]:
            failures.append(f"boot {number}: the platform's own CRC does not confirm the saved data: {line}")
    s3, s3_debug = reports[4], debug.get(4, "")
    problems = [name for name in ("MrcSavedDataHob", "MemoryInfoHob", "MrcDebugHob") if name in s3]
    if "boot mode 0x11" not in s3:
        problems.append("the boot mode is not S3 resume")
    if "PeiInstallPeiMemory MemoryBegin 0x77000000, MemoryLength 0x4000000" not in s3_debug:
        problems.append("PEI memory is not the platform's S3 range")
    if "value 0x00051006" in s3_debug or "value 0x00051006" not in debug.get(3, ""):
        problems.append("the memory-test progress code is sent on S3 or missing on a warm reset")
    if "reset 0 times in this start" not in s3 or "reset 0 times in this start" not in reports[3]:
        problems.append("the DRAM was reset")
    if problems:
        failures.append("the S3 resume: " + "; ".join(problems))
    # The first 4 KB at each hand-off: the cold and fast flows leave their test pattern; the warm flow's test puts
    # back what the previous boot's hand-off left at 0x100..0x1FF, and a resume tests nothing. Boot mode 0 (cold,
    # warm) has the pattern fill write its first dword.
    pattern = bytes(a & 0xFF for a in range(4096))
    filled = b"\x5a" * 4 + pattern[4:]
    kept = filled[:0x100] + b"\xc3" * 0x100 + filled[0x200:]
    wanted = {1: filled, 2: pattern, 3: kept, 4: kept}
    for number, content in wanted.items():
        found = re.search(r"the first 4 KB of memory: CRC (0x[0-9a-fA-F]+)", debug.get(number, ""))
        if not found or int(found.group(1), 16) != zlib.crc32(content):
            failures.append(f"boot {number}: the first 4 KB are not what its flow leaves there: "
                            f"{found and found.group(1)}, not {zlib.crc32(content):#010x}")
    # A warm reset reads no SPD: the SMBus sees no more transactions than a boot that reads none.
    smbus = [re.search(r"smbus: (\d+) transactions", reports[n]) for n in (1, 3)]
    if not all(smbus) or int(smbus[1].group(1)) >= int(smbus[0].group(1)):
        failures.append(f"the warm reset read the SPD again: {[m.group(0) if m else None for m in smbus]}")


def check_unusable_data(runner, image, folder, failures, name, settings, first=()):
    """Saved data that must not be used: the power cycle trains as the first boot did, after the codes of the fast
    flow that found it unusable."""
    path = board(folder, name, f"include = {MEMORY}\n{settings}")
    result, reports, debug = run(runner, image, path, "cold,fast", folder)
    cold, again = memory_codes(reports.get(1, "")), memory_codes(reports.get(2, ""))
    if not cold or again != list(first) + cold or "permanent memory: installed" not in reports.get(2, ""):
        failures.append(f"with {name} the power cycle announced {' '.join(again)}, not the cold {' '.join(cold)}")


def check_s3_without_data(runner, image, folder, failures):
    result, reports, debug = run(runner, image, MEMORY, "s3", folder)
    codes = memory_codes(reports.get(1, ""))
    if (codes or "DD00" not in reports.get(1, "") or "permanent memory: installed" in result.stdout
            or "type 0x2, value 0x00051009" not in debug.get(1, "")):
        failures.append("an S3 resume without saved data did not stop at once with the memory error code:\n"
                        + result.stdout[-2000:])


def check_no_dimm(runner, image, folder, failures):
    path = board(folder, "NoDimm", f"include = {DEFAULT}\n{SEND_DRAM_INIT_DONE}")
    result, reports, debug = run(runner, image, path, "cold", folder)
    report = reports.get(1, "")
    lines = [line for line in report.splitlines() if line.strip().startswith("post codes:")]
    port80 = lines[-1].split()[-1] if lines else ""
    if (memory_codes(report) != ["1E", "20", "FE"] or port80 != "0FE" or "DRAM init done with status 1" not in report
            or "permanent memory: not installed" not in report or "value 0x00051009" not in debug.get(1, "")):
        failures.append("a board without DIMMs did not end with 0xDDFE, status 1 to the engine and port 0x80 0xFE:\n"
                        + report[-2500:])


def check_capsule(runner, image, folder, failures):
    """A flash update: a cold start becomes a normal boot without the capsule; a warm reset coalesces it around the
    installation of PEI memory."""
    path = board(folder, "FlashUpdate", f"include = {MEMORY}\n{test_flags(FLASH_UPDATE)}")
    result, reports, debug = run(runner, image, path, "cold,warm", folder)
    cold, warm = debug.get(1, ""), debug.get(2, "")
    if "boot mode 0x0" not in reports.get(1, "") or "Platform capsule" in cold:
        failures.append("the cold start of a flash update kept its boot mode or made capsule calls")
    order = [warm.find(text) for text in ("Platform capsule: Coalesce", "PeiInstallPeiMemory", "Platform capsule: "
                                          "CreateState")]
    if "boot mode 0x12" not in reports.get(2, "") or min(order) < 0 or order != sorted(order):
        failures.append(f"the warm flash update did not coalesce, install memory and create the state in order: {order}")


def check_txt_first(runner, image, folder, failures):
    """Memory initialisation that waits for the trusted-execution signal; the exports are there afterwards."""
    path = board(folder, "TxtFirst", f"include = {MEMORY}\npolicy.SaMiscPreMemConfig.76.4 = 4\n")
    result, reports, debug = run(runner, image, path, "cold", folder)
    log = debug.get(1, "")
    waits = log.find("Register PPI Notify: 9ECAFD30-29E2-42F6-BAF3-8B7DB8FE1F22")
    if waits < 0 or "permanent memory: installed" not in reports.get(1, "") or log.count(
            "Register PPI Notify: 7408D748-FC8C-4EE6-9288-C4BEC092A410") != 1:
        failures.append("memory initialisation did not wait for the trusted-execution signal:\n" + log[-2500:])
    if "memory exports: 9 of 9 set; sign-extend(0x20, 6, 8) = 0xE0" not in log:
        failures.append("the memory code's nine exports are not all there and callable")


def check_restart(runner, image, folder, failures):
    """Margins too small for the retrain check: the table runs once more from its start, without the check."""
    result, reports, debug = run(runner, image, RESTART, "cold", folder)
    codes = memory_codes(reports.get(1, ""))
    rerun = codes[codes.index("58") + 1:] if "58" in codes else []
    if codes.count("58") != 1 or rerun[:1] != ["1E"] or codes[-2:] != ["5D", "055"] or (
            "permanent memory: installed" not in reports.get(1, "")):
        failures.append(f"the retrain check did not restart the table once: {' '.join(codes)}")


def check_two_passes(runner, image, folder, failures):
    """Two passes: the handshake in both, the memory clear, the memory test and the platform hook in the second."""
    result, reports, debug = run(runner, image, TWO_PASSES, "cold", folder)
    codes = memory_codes(reports.get(1, ""))
    passes = " ".join(codes).split(" 5D ", 1)
    first, second = (passes[0].split(), passes[1].split()) if len(passes) == 2 else ([], [])
    if ("5A" not in first or "5A" not in second or any(code in first for code in ("5B", "5C", "60"))
            or not all(code in second for code in ("5B", "5C", "60")) or second[-2:] != ["5D", "055"]
            or "permanent memory: installed" not in reports.get(1, "")):
        failures.append(f"the two passes did not run their own steps: {' '.join(codes)}")


def checks(runner, image, folder, training=True):
    unusable = [("a flipped byte", test_flags(FLIP_BYTE)), ("a wrong size word", test_flags(WRONG_SIZE)),
                ("a changed policy byte", test_flags(CHANGE_POLICY)), ("boot mode 4", test_flags(DEFAULT_SETTINGS)),
                ("the engine asking for retraining", "me.status2 = 0x110\n")]
    unusable = [(name, settings, ()) for name, settings in unusable] + [("another DIMM", test_flags(OTHER_DIMM), ("1B",))]
    found = [(check_all_steps,)] if training else []
    found += [(check_flows,), (check_s3_without_data,), (check_no_dimm,),
             (check_capsule,), (check_txt_first,), (check_restart,), (check_two_passes,)]
    found += [(check_unusable_data, name.replace(" ", "-"), settings, first) for name, settings, first in unusable]
    return found


def check_memory_flows(runner, image, failures, training=True):
    """Every check, side by side; the failures are added to the list. The training boot takes minutes."""
    with tempfile.TemporaryDirectory() as folder:
        with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
            jobs = [pool.submit(check, runner, image, folder, failures, *extra)
                    for check, *extra in checks(runner, image, folder, training)]
            for job in jobs:
                job.result()


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--runner", required=True)
    parser.add_argument("--image", required=True)
    parser.add_argument("--without-training", action="store_true", help="leave out the boot that trains")
    options = parser.parse_args()
    failures = []
    check_memory_flows(options.runner, options.image, failures, not options.without_training)
    for failure in failures:
        print("FAIL:", failure)
    print("memory flow checks:", "failed" if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
