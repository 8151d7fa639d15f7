#!/usr/bin/python3
"""Renders the notebook's glyph list from Debian's free fonts and writes it as a C++ include file.

The glyphs are drawn at four times the size of body text, one bit per pixel, in the record layout of the glyph
protocol: Char, AdvanceX, Width, Height, OffsetX, OffsetY and the rows, most significant bit leftmost, ended by a
record whose Char is 0. All glyphs share one cell of 76 rows with the baseline at row 60, so that a body line is
19 pixels high on the screen.

The characters: printable ASCII, Latin-1 and Latin Extended-A, a little punctuation, the arrows, hiragana and
katakana, every character of the package's string files (*.uni), and the language names the setup offers. Latin
text comes from DejaVu Sans; Japanese, simplified and traditional Chinese from the matching face of Noto Sans CJK,
chosen by the language of the string a character appears in.
"""

import argparse
import re
import struct
import sys
from pathlib import Path

from PIL import Image, ImageDraw, ImageFont

sys.path.insert(0, str(Path(__file__).resolve().parent))
from CSource import byte_literal, write_if_changed  # noqa: E402

# The cell all glyphs share: {DefaultAdvance, CellHeight, MinOffsetX, BaselineOffset}.
DEFAULT_ADVANCE = 32
CELL_HEIGHT = 76
MIN_OFFSET_X = -4
BASELINE_OFFSET = -16
BASELINE = CELL_HEIGHT + BASELINE_OFFSET

LATIN_FONT = Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
LATIN_SIZE = 54  # a mean advance of about 27.6 design pixels, 6.9 on the screen
CJK_FONT = Path("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc")
CJK_SIZE = 52
CJK_FACES = {"ja": 0, "ko": 1, "zh-hans": 2, "zh-hant": 3}
LICENCES = [Path("/usr/share/doc/fonts-dejavu-core/copyright"), Path("/usr/share/doc/fonts-noto-cjk/copyright")]

SPACE_ADVANCE = 16
# Characters that take no room: line breaks as the string compiler writes them, and the HII font markers.
INVISIBLE = [0x000A, 0x000D, 0xFFF0, 0xFFF1, 0xFFF2]

# The names of the languages the setup offers, in their own script.
LANGUAGE_NAMES = {
    "ja": "日本語",
    "zh-hans": "简体中文",
    "zh-hant": "繁體中文",
    "latin": "English Français Deutsch Español Italiano Português Nederlands Dansk Suomi Norsk Svenska",
}


def base_characters() -> set[int]:
    chars = set(range(0x21, 0x7F)) | set(range(0xA1, 0x180))
    chars |= {0x2013, 0x2014, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2026, 0x20AC, 0x2122}
    chars |= set(range(0x2190, 0x2194))
    return chars


def language_group(tag: str) -> str:
    tag = tag.lower()
    if tag.startswith("ja"):
        return "ja"
    if tag.startswith("ko"):
        return "ko"
    if tag in ("zh-hant", "zh-tw", "zh-hk", "zh-cht") or tag.startswith("zh-hant"):
        return "zh-hant"
    if tag.startswith("zh"):
        return "zh-hans"
    return "latin"


def read_string_file(path: Path) -> str:
    data = path.read_bytes()
    if data[:2] in (b"\xff\xfe", b"\xfe\xff"):
        return data.decode("utf-16")
    return data.decode("utf-8", errors="replace")


def string_file_characters(root: Path) -> dict[str, set[int]]:
    """Characters of the quoted strings of every string file, by the language of the string."""
    found: dict[str, set[int]] = {}
    # A string's language is that of the #language (or #langdef) before it.
    token = re.compile(r'#(?:language|langdef)\s+(\S+)|"((?:[^"\\]|\\.)*)"')
    for path in sorted(root.rglob("*.uni")):
        if "Build" in path.relative_to(root).parts:
            continue
        language = "latin"
        for match in token.finditer(read_string_file(path)):
            if match.group(1):
                language = language_group(match.group(1))
            else:
                found.setdefault(language, set()).update(ord(c) for c in match.group(2) if ord(c) > 0x20)
    # The string tables (the setup pages', the boot driver's): one file per language tag, a quoted text on each entry.
    quoted = re.compile(r'"((?:[^"\\]|\\.)*)"')
    tables = [p.parent for p in root.rglob("StringTable.txt") if "Build" not in p.relative_to(root).parts]
    for path in sorted(path for table in tables for path in table.glob("*-*.txt")):
        language = language_group(path.stem)
        for line in path.read_text(encoding="utf-8").splitlines():
            if line.lstrip().startswith("#"):
                continue
            for match in quoted.finditer(line):
                found.setdefault(language, set()).update(ord(c) for c in match.group(1) if ord(c) > 0x20)
    return found


class Faces:
    def __init__(self):
        self.latin = ImageFont.truetype(str(LATIN_FONT), LATIN_SIZE)
        self.cjk = {group: ImageFont.truetype(str(CJK_FONT), CJK_SIZE, index=index)
                    for group, index in CJK_FACES.items()}
        self._missing = self._shape(self.latin, "\uffff")

    @staticmethod
    def _shape(font: ImageFont.FreeTypeFont, char: str):
        mask = font.getmask(char)
        return mask.size, tuple(mask)

    def latin_has(self, char: str) -> bool:
        return self._shape(self.latin, char) != self._missing

    def face(self, char: int, group: str) -> ImageFont.FreeTypeFont:
        if group in self.cjk:
            return self.cjk[group]
        if self.latin_has(chr(char)):
            return self.latin
        return self.cjk["ja"]


def render(char: int, font: ImageFont.FreeTypeFont) -> bytes:
    """One glyph record: the glyph drawn with its origin at the pen and the baseline, thresholded to one bit."""
    text = chr(char)
    size = font.size
    origin_x = size
    canvas = Image.new("L", (size * 3, CELL_HEIGHT + size), 0)
    ImageDraw.Draw(canvas).text((origin_x, BASELINE), text, font=font, fill=255, anchor="ls")
    bits = canvas.point(lambda v: 255 if v >= 128 else 0)
    box = bits.getbbox()
    advance = min(255, round(font.getlength(text)))
    if box is None:
        return struct.pack("<HBBBbb", char, advance, 0, 0, 0, 0)
    left, top, right, bottom = box
    # Rows outside the cell would be cut by the rasteriser anyway; keep the records to the cell.
    top = max(top, 0)
    bottom = min(bottom, CELL_HEIGHT)
    width, height = right - left, bottom - top
    offset_x = max(left - origin_x, MIN_OFFSET_X)
    offset_y = BASELINE - bottom
    stride = (width + 7) // 8
    rows = bytearray()
    for y in range(top, bottom):
        row = bytearray(stride)
        for x in range(width):
            if bits.getpixel((left + x, y)):
                row[x // 8] |= 0x80 >> (x % 8)
        rows += row
    return struct.pack("<HBBBbb", char, advance, width, height, offset_x, offset_y) + bytes(rows)


def glyph_list(root: Path) -> tuple[bytes, int, list[str]]:
    faces = Faces()
    wanted: dict[int, str] = {char: "latin" for char in base_characters()}
    wanted.update({char: "ja" for char in list(range(0x3041, 0x3097)) + list(range(0x30A1, 0x30FD))})
    wanted.update({c: "ja" for c in (0x3000, 0x3001, 0x3002, 0x300C, 0x300D, 0x30FB)})
    groups = string_file_characters(root)
    for group, text in LANGUAGE_NAMES.items():
        groups.setdefault(group, set()).update(ord(c) for c in text if ord(c) > 0x20)
    # Ideographs take the face of the language they appear in; everything else is drawn from DejaVu when it can be.
    for group in ("latin", "ko", "ja", "zh-hans", "zh-hant"):
        for char in sorted(groups.get(group, ())):
            if char > 0xFFFF:
                continue
            if char < 0x2E80:
                wanted.setdefault(char, "latin")
            elif group != "latin" or char not in wanted:
                wanted[char] = group if group != "latin" else "ja"

    records = [struct.pack("<HBBBbb", 0x20, SPACE_ADVANCE, 0, 0, 0, 0)]
    records += [struct.pack("<HBBBbb", char, 0, 0, 0, 0, 0) for char in INVISIBLE]
    for char in sorted(wanted):
        records.append(render(char, faces.face(char, wanted[char])))
    records.append(b"\0\0")
    return b"".join(records), len(records) - 1, sorted({LATIN_FONT.name, CJK_FONT.name})


def source(data: bytes, count: int, fonts: list[str]) -> str:
    notice = []
    for path in LICENCES:
        if path.exists():
            notice += ["//   " + line if line else "//" for line in path.read_text(errors="replace").splitlines()]
    out = [
        "// Generated by Tools/Generators/Glyphs.py: the notebook's glyph list. Do not edit.",
        f"// {count} glyphs rendered from {', '.join(fonts)}, whose licences follow.",
        "//",
        *notice,
        "",
        "static FONT_GLYPH_HEADER mGlyphHeader = {"
        f"{DEFAULT_ADVANCE}, {CELL_HEIGHT}, {MIN_OFFSET_X}, {BASELINE_OFFSET}}};",
        "",
        f"static const UINT8 mGlyphList[{len(data) + 1}] =",
        byte_literal(data) + ";",
        "",
    ]
    return "\n".join(out)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--out", required=True, type=Path, help="the include file to write")
    parser.add_argument("--root", required=True, type=Path, help="the package, searched for string files")
    options = parser.parse_args()
    missing = [str(font) for font in (LATIN_FONT, CJK_FONT) if not font.exists()]
    if missing:
        sys.exit(f"error: the glyphs need {', '.join(missing)} (Debian: fonts-dejavu-core, fonts-noto-cjk)")
    data, count, fonts = glyph_list(options.root.resolve())
    write_if_changed(options.out, source(data, count, fonts))
    return 0


if __name__ == "__main__":
    sys.exit(main())
