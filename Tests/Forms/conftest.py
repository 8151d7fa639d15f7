import os
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))

import Ifr  # noqa: E402


@pytest.fixture(scope="module")
def form_sets():
    return Ifr.load_form_sets(os.environ.get("TARGET", "DEBUG"))


@pytest.fixture(scope="module")
def strings():
    return Ifr.load_strings()


@pytest.fixture(scope="module")
def english(strings):
    return strings[0].strings


@pytest.fixture(scope="module")
def string_ids():
    """Symbol -> id, from the generated header."""
    header = Ifr.ROOT / "SetupConfig" / "FormSets" / "Generated" / "SetupStringsIds.h"
    ids = {}
    for line in header.read_text().splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[0] == "#define" and parts[2].isdigit():
            ids[parts[1]] = int(parts[2])
    return ids
