"""The string-package generator on small tables: fixed ids, absent translations, and refused tables."""

import importlib.util
import re
import struct

import pytest

import Ifr

_generator = importlib.util.spec_from_file_location("StringPackages", Ifr.ROOT / "Tools" / "Strings" / "StringPackages.py")
StringPackages = importlib.util.module_from_spec(_generator)
_generator.loader.exec_module(StringPackages)


def make_table(folder, english, german, highest=12):
    folder.mkdir(exist_ok=True)
    (folder / "StringTable.txt").write_text(f"name Demo\noutput out\nhighest {highest}\nlanguages en-US de-DE\n")
    (folder / "en-US.txt").write_text(english, encoding="utf-8")
    (folder / "de-DE.txt").write_text(german, encoding="utf-8")
    return folder


def built(folder):
    StringPackages.build(folder)
    array = Ifr.read_c_array(folder / "out" / "Demo.c", "DemoArray")
    return Ifr.parse_string_array(array), (folder / "out" / "DemoIds.h").read_text()


def test_ids_stay_where_the_table_puts_them(tmp_path):
    english = '# comment\n1 STR_NAME "English"\n3 STR_EMPTY ""\n400 STR_FAR "Far"\n7 STR_QUOTE "say \\"hi\\"" " and\\nmore"\n'
    german = 'STR_NAME "Deutsch"\nSTR_FAR "Weit"\n'
    packages, header = built(make_table(tmp_path / "t", english, german, highest=400))
    en, de = packages
    assert (en.language, de.language) == ("en-US", "de-DE")
    assert en.strings[3] == "" and en.strings[400] == "Far" and en.strings[7] == 'say "hi" and\nmore'
    assert en.strings[2] == " " and sorted(en.strings) == list(range(1, 401))
    assert de.strings == {1: "Deutsch", 400: "Weit"}  # absent ids are skipped, not copied from English
    assert re.search(r"^#define STR_FAR +400$", header, re.M) and re.search(r"^#define STR_EMPTY +3$", header, re.M)


def test_package_header_and_total_length(tmp_path):
    folder = make_table(tmp_path / "t", '1 STR_NAME "English"\n', 'STR_NAME "Deutsch"\n', highest=1)
    StringPackages.build(folder)
    array = Ifr.read_c_array(folder / "out" / "Demo.c", "DemoArray")
    assert struct.unpack_from("<I", array)[0] == len(array)
    header_size, info_offset = struct.unpack_from("<II", array, 8)
    assert header_size == info_offset == 46 + len("en-US") + 1
    assert struct.unpack_from("<H", array, 4 + 44)[0] == 1  # the language's name is string 1


def test_unchanged_output_is_not_rewritten(tmp_path):
    folder = make_table(tmp_path / "t", '1 STR_NAME "English"\n', 'STR_NAME "Deutsch"\n', highest=1)
    StringPackages.build(folder)
    stamp = (folder / "out" / "Demo.c").stat().st_mtime_ns
    StringPackages.build(folder)
    assert (folder / "out" / "Demo.c").stat().st_mtime_ns == stamp


@pytest.mark.parametrize("english, german, message", [
    ('1 STR_NAME "English"\n1 STR_TWO "Two"\n', 'STR_NAME "D"\n', "already belongs"),
    ('1 STR_NAME "English"\n2 STR_NAME "Two"\n', 'STR_NAME "D"\n', "defined twice"),
    ('1 STR_NAME "English"\n', 'STR_NAME "D"\nSTR_OTHER "x"\n', "not a string"),
    ('1 STR_NAME "English"\n', 'STR_NAME "D"\nSTR_NAME "E"\n', "translated twice"),
    ('1 STR_NAME "Eng\\tlish"\n', 'STR_NAME "D"\n', "unknown escape"),
    ('1 STR_NAME "\U0001F600"\n', 'STR_NAME "D"\n', "UCS-2"),
    ('2 STR_TWO "Two"\n', 'STR_TWO "Zwei"\n', "own name"),
    ('1 STR_NAME "English"\n', '# nothing\n', "own name"),
    ('13 STR_NAME "English"\n', 'STR_NAME "D"\n', "outside"),
    ('1 STR_NAME English\n', 'STR_NAME "D"\n', "quoted"),
    ('1 STR_NAME "English"\n2 STR_NOTE "   Note"\n', 'STR_NAME "D"\nSTR_NOTE "Hinweis"\n', "start with 3 blanks"),
])
def test_refused_tables(tmp_path, english, german, message):
    with pytest.raises(StringPackages.TableError, match=message):
        StringPackages.build(make_table(tmp_path / "t", english, german))
