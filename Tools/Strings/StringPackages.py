#!/usr/bin/python3
"""Builds HII string packages with fixed string ids from text tables that a translator can edit.

A table is a folder with `StringTable.txt` and one file per language:

    StringTable.txt   name SetupStrings / output ../FormSets/Generated / highest 983 / languages en-US da-DA ...
    en-US.txt         <id> <symbol> "<text>"      every string of the table, with its id
    de-DE.txt         <symbol> "<text>"           the strings translated into that language

A line starting with '#' is a comment. Texts are UTF-8 in double quotes, with \\" \\\\ and \\n as escapes; several
quoted pieces on one line are joined. A translation keeps the leading blanks of the first language's text (the
pages indent by them). A string that a language's file leaves out is absent from its package, so that the
firmware shows the English text in its place. Ids of the first language file that no line names hold a
single blank up to the highest id.

Output, written only when it changes (so that the firmware build rebuilds only what depends on it):

    <name>Ids.h        #define <symbol> <id> for C, C++ and VFR
    <name>.c           UINT8 <name>Array[]: a UINT32 total length, itself included, then one HII string package per
                       language in the order of `languages`
    <name>Characters.txt   every character that the texts use, one line of code points, for a glyph set

Run with table folders as arguments, or with --all to build every table of the repository.
"""

import argparse
import re
import struct
import sys
from dataclasses import dataclass, field
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]

SIBT_END = 0x00
SIBT_SKIP2 = 0x21
SIBT_SKIP1 = 0x22
SIBT_STRING_UCS2 = 0x14
PACKAGE_TYPE_STRINGS = 0x04
LANGUAGE_NAME_ID = 1
SYMBOL = re.compile(r"[A-Za-z_][A-Za-z0-9_]*$")
LANGUAGE = re.compile(r"[a-z]{2,3}(-[A-Za-z0-9]{2,8})*$")


class TableError(Exception):
    pass


@dataclass
class Table:
    folder: Path
    name: str = ""
    output: Path = Path()
    highest: int = 0
    languages: list[str] = field(default_factory=list)
    ids: dict[str, int] = field(default_factory=dict)  # symbol -> id
    texts: dict[str, dict[int, str]] = field(default_factory=dict)  # language -> id -> text


def parse_text(rest: str, where: str) -> str:
    """The quoted pieces of a line, joined and unescaped."""
    pieces = re.findall(r'"((?:[^"\\]|\\.)*)"', rest)
    if not pieces or re.sub(r'"((?:[^"\\]|\\.)*)"', "", rest).strip():
        raise TableError(f"{where}: expected one or more quoted texts")
    text = "".join(pieces)

    def unescape(match: re.Match) -> str:
        code = match.group(1)
        if code in ('"', "\\"):
            return code
        if code == "n":
            return "\n"
        raise TableError(f"{where}: unknown escape \\{code}")

    text = re.sub(r"\\(.)", unescape, text)
    for character in text:
        point = ord(character)
        if point >= 0x10000 or 0xD800 <= point <= 0xDFFF or point == 0:
            raise TableError(f"{where}: character U+{point:04X} cannot be stored in UCS-2")
    return text


def leading_blanks(text: str) -> int:
    """The pages indent lines with blanks; a translation keeps the indent of the original."""
    return len(text) - len(text.lstrip(" "))


def lines_of(path: Path):
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        line = line.strip()
        if line and not line.startswith("#"):
            yield f"{path.name}:{number}", line


def read_table(folder: Path) -> Table:
    table = Table(folder=folder)
    settings = {}
    for where, line in lines_of(folder / "StringTable.txt"):
        key, _, value = line.partition(" ")
        settings[key] = value.strip()
    try:
        table.name = settings["name"]
        table.output = (folder / settings["output"]).resolve()
        table.highest = int(settings["highest"], 0)
        table.languages = settings["languages"].split()
    except KeyError as missing:
        raise TableError(f"{folder / 'StringTable.txt'}: no setting {missing}")
    if not SYMBOL.match(table.name) or not table.languages or not 0 < table.highest < 0x10000:
        raise TableError(f"{folder / 'StringTable.txt'}: bad name, languages or highest id")
    for language in table.languages:
        if not LANGUAGE.match(language) or table.languages.count(language) > 1:
            raise TableError(f"{folder / 'StringTable.txt'}: bad or repeated language {language!r}")

    first = table.languages[0]
    by_id = {}
    texts = table.texts.setdefault(first, {})
    for where, line in lines_of(folder / f"{first}.txt"):
        parts = line.split(None, 2)
        if len(parts) < 3 or not parts[0].isdigit() or not SYMBOL.match(parts[1]):
            raise TableError(f"{where}: expected <id> <symbol> \"text\"")
        number, symbol = int(parts[0]), parts[1]
        if not 1 <= number <= table.highest:
            raise TableError(f"{where}: id {number} outside 1 to {table.highest}")
        if symbol in table.ids:
            raise TableError(f"{where}: symbol {symbol} defined twice")
        if number in by_id:
            raise TableError(f"{where}: id {number} already belongs to {by_id[number]}")
        table.ids[symbol] = number
        by_id[number] = symbol
        texts[number] = parse_text(parts[2], where)
    if LANGUAGE_NAME_ID not in texts:
        raise TableError(f"{first}.txt: string {LANGUAGE_NAME_ID}, the language's own name, is missing")
    for number in range(1, table.highest + 1):
        texts.setdefault(number, " ")

    name_symbol = by_id[LANGUAGE_NAME_ID]
    for language in table.languages[1:]:
        path = folder / f"{language}.txt"
        texts = table.texts.setdefault(language, {})
        if not path.exists():
            raise TableError(f"{path}: missing (every language of the table needs at least its own name)")
        for where, line in lines_of(path):
            symbol, _, rest = line.partition(" ")
            if symbol not in table.ids:
                raise TableError(f"{where}: {symbol} is not a string of {first}.txt")
            if table.ids[symbol] in texts:
                raise TableError(f"{where}: {symbol} translated twice")
            text, original = parse_text(rest, where), table.texts[first][table.ids[symbol]]
            if leading_blanks(text) != leading_blanks(original):
                raise TableError(f"{where}: {symbol} must start with {leading_blanks(original)} blanks, as in {first}")
            texts[table.ids[symbol]] = text
        if LANGUAGE_NAME_ID not in texts:
            raise TableError(f"{path}: {name_symbol}, the language's own name, is missing")
    return table


def string_package(language: str, texts: dict[int, str]) -> bytes:
    """One HII string package: header with the language, then the strings in id order, skips for absent ids."""
    language_bytes = language.encode("ascii") + b"\0"
    header_size = 4 + 4 + 4 + 32 + 2 + len(language_bytes)
    blocks = bytearray()
    expected = 1
    for number in sorted(texts):
        gap = number - expected
        while gap > 0:
            step = min(gap, 0xFFFF)
            blocks += struct.pack("<BB", SIBT_SKIP1, step) if step <= 0xFF else struct.pack("<BH", SIBT_SKIP2, step)
            gap -= step
        blocks += bytes([SIBT_STRING_UCS2]) + texts[number].encode("utf-16-le") + b"\0\0"
        expected = number + 1
    blocks += bytes([SIBT_END])
    length = header_size + len(blocks)
    if length >= 1 << 24:
        raise TableError(f"the {language} package is too large")
    header = struct.pack("<I", length | PACKAGE_TYPE_STRINGS << 24)
    header += struct.pack("<II", header_size, header_size) + bytes(32) + struct.pack("<H", LANGUAGE_NAME_ID)
    return header + language_bytes + bytes(blocks)


def c_array(name: str, data: bytes) -> str:
    rows = [", ".join(f"0x{b:02X}" for b in data[i : i + 16]) for i in range(0, len(data), 16)]
    body = ",\n  ".join(rows)
    return (
        f"// Generated by Tools/Strings/StringPackages.py from its string table; edit the table, not this file.\n"
        f"#include <Base.h>\n\n"
        f"// A UINT32 length, itself included, then the string packages, as HiiAddPackages takes them.\n"
        f"GLOBAL_REMOVE_IF_UNREFERENCED UINT8 {name}Array[{len(data)}] = {{\n  {body}\n}};\n"
    )


def ids_header(table: Table) -> str:
    width = max(len(symbol) for symbol in table.ids)
    lines = [
        "// Generated by Tools/Strings/StringPackages.py from its string table; edit the table, not this file.",
        "// String ids of the packages, fixed by the table. Plain #defines, so that VFR can use them too.",
        "#pragma once",
        "",
    ]
    for symbol, number in sorted(table.ids.items(), key=lambda item: item[1]):
        lines.append(f"#define {symbol:<{width}} {number}")
    lines.append("")
    lines.append(f"#define {table.name.upper()}_HIGHEST_ID {table.highest}")
    return "\n".join(lines) + "\n"


def write_if_changed(path: Path, text: str) -> None:
    path.parent.mkdir(parents=True, exist_ok=True)
    if not path.exists() or path.read_text(encoding="utf-8") != text:
        path.write_text(text, encoding="utf-8")


def build(folder: Path) -> Table:
    table = read_table(folder)
    packages = b"".join(string_package(language, table.texts[language]) for language in table.languages)
    data = struct.pack("<I", 4 + len(packages)) + packages
    characters = sorted({c for texts in table.texts.values() for text in texts.values() for c in text})
    write_if_changed(table.output / f"{table.name}Ids.h", ids_header(table))
    write_if_changed(table.output / f"{table.name}.c", c_array(table.name, data))
    write_if_changed(table.output / f"{table.name}Characters.txt", " ".join(f"{ord(c):04X}" for c in characters) + "\n")
    return table


def all_tables() -> list[Path]:
    return sorted(p.parent for p in ROOT.glob("**/StringTable.txt") if "Build" not in p.relative_to(ROOT).parts)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("tables", nargs="*", type=Path)
    parser.add_argument("--all", action="store_true", help="every string table of the repository")
    options = parser.parse_args()
    folders = all_tables() if options.all else options.tables
    try:
        for folder in folders:
            build(folder.resolve())
    except (TableError, OSError, UnicodeError) as error:
        print(f"error: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
