#!/usr/bin/env python3
"""Writes the SPD images of the emulated boards' memory modules, as raw bytes, from the public JEDEC layouts:
the 512-byte layout of DDR4 (and of LPDDR3 keyed 0x0F) and the 256-byte layout of DDR3. Each image carries the
checksums its layout defines, so that any SPD decoder accepts it.

    Tools/Generators/SpdImages.py [output directory]      (default: Emulation/Boards/Spd)
    Tools/Generators/SpdImages.py --check                 reads every image back with decode-dimms (i2c-tools)

The check fails when the independent decoder finds a checksum wrong or does not recognise an image, and prints
what it decodes: the timings the memory code must derive from the same bytes (the host tests hold them).
"""

import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]


def crc16(data: bytes) -> int:
    """CRC-16, polynomial 0x1021, initial value 0, most significant bit first: the SPD checksum."""
    crc = 0
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc


def fine(picoseconds: int) -> int:
    """A signed fine offset of whole picoseconds as its byte."""
    return picoseconds & 0xFF


def put(image: bytearray, fields: dict) -> None:
    for offset, value in fields.items():
        if isinstance(value, (bytes, bytearray)):
            image[offset:offset + len(value)] = value
        else:
            image[offset] = value


def word(value: int) -> bytes:
    return bytes([value & 0xFF, value >> 8])


def text(value: str, length: int) -> bytes:
    return value.encode("ascii").ljust(length, b" ")[:length]


def identity_ddr4(serial: int, part: str) -> dict:
    # Manufacturer left unassigned (no continuation code, code 0): these modules are nobody's product.
    return {320: 0x00, 321: 0x00, 322: 0x01, 323: 0x17, 324: 0x20, 325: serial.to_bytes(4, "big"),
            329: text(part, 20), 349: 0x00, 350: 0x00, 351: 0x00}


def ddr4(ranks: int, ecc: bool, serial: int, part: str, xmp: bool = False) -> bytes:
    """A DDR4-2400 SO-DIMM of 8 Gb x8 devices (CL 17-17-17), one or two ranks, with or without ECC."""
    image = bytearray(512)
    _ddr4_2400(image, ranks, ecc)
    put(image, identity_ddr4(serial, part))
    if xmp:
        _ddr4_xmp_2666(image)
    put(image, {126: word(crc16(image[0:126])), 254: word(crc16(image[128:254]))})
    return bytes(image)


def ddr4_2133(ranks: int, ecc: bool, serial: int, part: str) -> bytes:
    """A DDR4-2133 SO-DIMM of 4 Gb x8 devices (CL 15-15-15), one or two ranks (rank 1 mirrored)."""
    image = bytearray(512)
    _ddr4_2400(image, ranks, ecc)
    put(image, {
        4: 0x84,                        # 4 bank groups of 4 banks, 4 Gb
        5: 0x19,                        # 15 row and 10 column address bits
        18: 0x08, 125: fine(-62),       # tCKmin 0.938 ns
        24: 0x71, 123: fine(-63),       # tAA 14.062 ns
        25: 0x71, 122: fine(-63),       # tRCD 14.062 ns
        26: 0x71, 121: fine(-63),       # tRP 14.062 ns
        27: 0x11, 28: 0x08,             # tRAS 33 ns
        29: 0x79, 120: fine(-63),       # tRC 47.062 ns
        30: word(2080),                 # tRFC1 260 ns
        32: word(1280),                 # tRFC2 160 ns
        34: word(880),                  # tRFC4 110 ns
        38: 0x1E, 119: fine(-50),       # tRRD_S 3.7 ns
        39: 0x2B, 118: fine(-75),       # tRRD_L 5.3 ns
        40: 0x2B, 117: fine(-20),       # tCCD_L 5.355 ns
    })
    put(image, identity_ddr4(serial, part))
    put(image, {126: word(crc16(image[0:126])), 254: word(crc16(image[128:254]))})
    return bytes(image)


def _ddr4_2400(image: bytearray, ranks: int, ecc: bool) -> None:
    put(image, {
        0: 0x23,                        # 384 bytes used of 512; CRC over 0..125
        1: 0x11,                        # revision 1.1
        2: 0x0C,                        # DDR4
        3: 0x09 if ecc else 0x03,       # 72-bit SO-UDIMM, or SO-DIMM
        4: 0x85,                        # 4 bank groups of 4 banks, 8 Gb
        5: 0x21,                        # 16 row and 10 column address bits
        6: 0x00,                        # monolithic
        7: 0x08,                        # unlimited activates
        9: 0x60,                        # post-package repair
        11: 0x03,                       # 1.2 V operable and endurant
        12: 0x01 | (ranks - 1) << 3,    # x8 devices
        13: 0x0B if ecc else 0x03,      # 64 bits, and 8 bits of ECC
        17: 0x00,                       # 125 ps / 1 ps time bases
        18: 0x07, 125: fine(-42),       # tCKmin 0.833 ns
        19: 0x0D, 124: fine(-100),      # tCKmax 1.525 ns
        20: bytes([0xF8, 0x0F, 0x00, 0x00]),  # CL 10..18
        24: 0x6E, 25: 0x6E, 26: 0x6E,   # tAA, tRCD, tRP 13.75 ns
        27: 0x11, 28: 0x00, 29: 0x6E,   # tRAS 32 ns, tRC 45.75 ns
        30: word(2800),                 # tRFC1 350 ns
        32: word(2080),                 # tRFC2 260 ns
        34: word(1280),                 # tRFC4 160 ns
        36: 0x00, 37: 0xA8,             # tFAW 21 ns
        38: 0x1B, 119: fine(-75),       # tRRD_S 3.3 ns
        39: 0x28, 118: fine(-100),      # tRRD_L 4.9 ns
        40: 0x28, 117: fine(-100),      # tCCD_L 4.9 ns
        41: 0x00, 42: 0x78,             # tWR 15 ns
        43: 0x00, 44: 0x14, 45: 0x3C,   # tWTR_S 2.5 ns, tWTR_L 7.5 ns
        128: 0x11,                      # module height 31..32 mm
        129: 0x11,                      # thickness 1..2 mm
        130: 0x00 if ranks == 1 else 0x04,  # reference raw card A or E
        131: 0x00 if ranks == 1 else 0x01,  # rank 1 mirrored on two-rank cards
    })


def _ddr4_xmp_2666(image: bytearray) -> None:
    """One extended profile: 2666 MT/s, CL 16-16-16 at 1.35 V."""
    put(image, {
        384: 0x0C, 385: 0x4A, 386: 0x01, 387: 0x20,
        393: 0x80 | 35,                  # 1.35 V
        396: 0x06, 431: 0x00,            # tCK 0.75 ns
        397: bytes([0xF8, 0x1F, 0x00, 0x00]),  # CL 10..19
        401: 0x60, 402: 0x60, 403: 0x60,  # 12 ns
        404: 0x11, 405: 0x00, 406: 0x60,  # tRAS 32 ns, tRC 44 ns
        407: word(2800), 409: word(2080), 411: word(1280),
        413: 0x00, 414: 0x98,            # tFAW 19 ns
        415: 0x1A, 416: 0x26,            # tRRD_S 3.25 ns, tRRD_L 4.75 ns
    })


def ddr3(serial: int, part: str, ranks: int = 2) -> bytes:
    """A DDR3L-1600 SO-DIMM, 4 Gb x8, one rank or two with rank 1 mirrored, extended temperature without auto
    self-refresh."""
    image = bytearray(256)
    put(image, {
        0: 0x92,                        # CRC over 0..116; 176 bytes used of 256
        1: 0x13,                        # revision 1.3
        2: 0x0B,                        # DDR3
        3: 0x03,                        # SO-DIMM
        4: 0x04,                        # 8 banks, 4 Gb
        5: 0x19,                        # 15 row and 10 column address bits
        6: 0x02,                        # 1.35 V and 1.5 V operable
        7: 0x01 | (ranks - 1) << 3,     # one or two ranks of x8 devices
        8: 0x03,                        # 64 bits, no ECC
        9: 0x11,                        # FTB 1 ps
        10: 0x01, 11: 0x08,             # MTB 0.125 ns
        12: 0x0A,                       # tCKmin 1.25 ns
        14: 0xFE, 15: 0x00,             # CL 5..11
        16: 0x6E,                       # tAA 13.75 ns
        17: 0x78,                       # tWR 15 ns
        18: 0x6E,                       # tRCD 13.75 ns
        19: 0x30,                       # tRRD 6 ns
        20: 0x6E,                       # tRP 13.75 ns
        21: 0x11, 22: 0x18, 23: 0x86,   # tRAS 35 ns, tRC 48.75 ns
        24: word(2080),                 # tRFC 260 ns
        26: 0x3C, 27: 0x3C,             # tWTR, tRTP 7.5 ns
        28: 0x00, 29: 0xF0,             # tFAW 30 ns
        30: 0x83,                       # RZQ/6, RZQ/7, DLL off
        31: 0x01,                       # extended temperature range, no auto self-refresh
        41: 0x08,                       # unlimited activates
        60: 0x0F, 61: 0x11,             # 30 mm high, 1..2 mm thick
        62: 0x05 if ranks == 2 else 0x00,   # reference raw card F, or A
        63: 0x01 if ranks == 2 else 0x00,   # rank 1 mirrored
        117: 0x00, 118: 0x00,           # manufacturer unassigned
        119: 0x01, 120: 0x15, 121: 0x30,
        122: serial.to_bytes(4, "big"),
        128: text(part, 18),
    })
    put(image, {126: word(crc16(image[0:117]))})
    return bytes(image)


def lpddr3(serial: int, part: str) -> bytes:
    """LPDDR3-1867 memory down: two ranks of 8 Gb x32 devices on a 64-bit channel, in the 512-byte layout."""
    image = bytearray(512)
    put(image, {
        0: 0x23, 1: 0x10,
        2: 0x0F,                        # LPDDR3
        3: 0x0E,                        # non-DIMM memory down
        4: 0x15,                        # 8 banks, 8 Gb
        5: 0x19,                        # 15 row and 10 column address bits
        7: 0x08,                        # unlimited activates
        11: 0x01,                       # 1.2 V operable
        12: 0x0B,                       # two ranks of x32 devices
        13: 0x03,                       # 64 bits
        17: 0x00,
        18: 0x09, 125: fine(-54),       # tCKmin 1.071 ns
        19: 0x50,                       # tCKmax 10 ns
        20: bytes([0xFE, 0x00, 0x00, 0x00]),  # RL 6, 8, 9, 10, 11, 12, 14
        24: 0x78,                       # tAA 15 ns
        26: 0x90, 122: 0x00,            # tRCD 18 ns
        27: 0xA8, 121: 0x00,            # tRPab 21 ns
        28: 0x90, 120: 0x00,            # tRPpb 18 ns
        29: word(1680),                 # tRFCab 210 ns
        31: word(720),                  # tRFCpb 90 ns
    })
    put(image, identity_ddr4(serial, part))
    put(image, {126: word(crc16(image[0:126])), 254: word(crc16(image[128:254]))})
    return bytes(image)


IMAGES = {
    "Ddr4-2400-8G-1R.spd": lambda: ddr4(1, False, 0x51A00001, "QZ-D4S8G1R-2400"),
    "Ddr4-2400-8G-1R-Twin.spd": lambda: ddr4(1, False, 0x51A0000A, "QZ-D4S8G1R-2400"),
    "Ddr4-2400-16G-2R.spd": lambda: ddr4(2, False, 0x51A00002, "QZ-D4S16G2R-2400"),
    "Ddr4-2400-8G-1R-Ecc.spd": lambda: ddr4(1, True, 0x51A00003, "QZ-D4S8G1RE-2400"),
    "Ddr4-2400-16G-2R-Ecc.spd": lambda: ddr4(2, True, 0x51A00004, "QZ-D4S16G2RE-2400"),
    "Ddr4-2400-8G-1R-Xmp2666.spd": lambda: ddr4(1, False, 0x51A00005, "QZ-D4S8G1RX-2666", xmp=True),
    "Ddr3L-1600-8G-2R.spd": lambda: ddr3(0x51A00006, "QZ-D3LS8G2R-1600"),
    "Ddr3L-1600-4G-1R.spd": lambda: ddr3(0x51A00009, "QZ-D3LS4G1R-1600", ranks=1),
    "Ddr4-2133-8G-2R-Ecc.spd": lambda: ddr4_2133(2, True, 0x51A00008, "QZ-D4S8G2RE-2133"),
    "Lpddr3-1867-4G-2R.spd": lambda: lpddr3(0x51A00007, "QZ-LP3-4G2R-1867"),
}


def hexdump(data: bytes) -> str:
    """The image in the canonical "hexdump -C" form, which decode-dimms -x reads."""
    lines = []
    for offset in range(0, len(data), 16):
        chunk = data[offset:offset + 16]
        left = " ".join(f"{b:02x}" for b in chunk[:8])
        right = " ".join(f"{b:02x}" for b in chunk[8:])
        lines.append(f"{offset:08x}  {left}  {right}  |{''.join(chr(b) if 32 <= b < 127 else '.' for b in chunk)}|")
    lines.append(f"{len(data):08x}")
    return "\n".join(lines) + "\n"


def check() -> int:
    failures = 0
    with tempfile.TemporaryDirectory() as scratch:
        for name, build in IMAGES.items():
            dump = Path(scratch) / (name + ".hex")
            dump.write_text(hexdump(build()))
            result = subprocess.run(["decode-dimms", "-x", str(dump)], capture_output=True, text=True)
            report = result.stdout
            crc_lines = [line for line in report.splitlines() if line.startswith("EEPROM CRC")]
            good = result.returncode == 0 and crc_lines and all(line.rstrip().split()[-2] == "OK" for line in crc_lines)
            good = good and "Fundamental Memory type" in report
            failures += 0 if good else 1
            print(f"{'ok  ' if good else 'FAIL'} {name}")
            for line in report.splitlines():
                if line.startswith(("EEPROM CRC", "Fundamental Memory type", "Size ", "Ranks", "AA-RCD-RP-RAS",
                                    "tCL-tRCD-tRP-tRAS", "Maximum module speed")):
                    print("     " + line)
    return 1 if failures else 0


def main() -> int:
    if sys.argv[1:] == ["--check"]:
        return check()
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "Emulation" / "Boards" / "Spd"
    out.mkdir(parents=True, exist_ok=True)
    for name, build in IMAGES.items():
        data = build()
        path = out / name
        if not path.exists() or path.read_bytes() != data:
            path.write_bytes(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
