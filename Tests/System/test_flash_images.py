"""The flash images, read by an outside parser: UEFIExtract (Debian's uefitool-cli) walks every volume, file and
section of the notebook's code and variable images and of the PEI image, and must find each module where it was
placed. Neither image is a whole flash part with a reset vector at its top, which the parser notes and nothing more."""

import re
import shutil
import subprocess
from pathlib import Path

import pytest
from conftest import IMAGE, ROOT

PEI_IMAGE = ROOT / "Build" / "Pei" / "PeiImage.fd"
# What UEFIExtract says of an image without a volume top file (the reset vector of a whole flash part).
NO_TOP_FILE = "parse: not a single Volume Top File is found, the image may be corrupted"

IMAGES = {
    "OVMF_CODE.fd": (IMAGE / "OVMF_CODE.fd", ["NotebookBootManager", "Velloquin", "Caddowin", "Quillabar", "Pellavine"]),
    "OVMF_VARS.fd": (IMAGE / "OVMF_VARS.fd", []),
    "PeiImage.fd": (PEI_IMAGE, ["PeiCore", "PlatformPei", "SiliconPreMemPeim", "SiliconPreMemPeim (second placement)"]),
}


def uefiextract() -> str:
    found = shutil.which("UEFIExtract")
    if found is None:
        pytest.fail("UEFIExtract is missing (Tools/Setup/Packages.txt lists uefitool-cli)")
    return found


@pytest.mark.parametrize("name", IMAGES)
def test_uefiextract_parses_the_image_and_finds_its_modules(name, tmp_path):
    source, modules = IMAGES[name]
    if not source.is_file():
        pytest.fail(f"{source} is missing: build it first (make notebook pei-image)")
    image = tmp_path / name
    shutil.copyfile(source, image)
    result = subprocess.run([uefiextract(), str(image), "report"], capture_output=True, text=True, timeout=60)
    messages = [line for line in (result.stdout + result.stderr).splitlines() if line.strip() and line != NO_TOP_FILE]
    assert result.returncode == 0 and not messages, f"UEFIExtract: exit {result.returncode}\n" + "\n".join(messages)

    report = Path(f"{image}.report.txt").read_text(errors="replace")
    names = {match.strip() for match in re.findall(r"\| [-]+ [0-9A-F-]{36} \| ([^|\n]+)$", report, re.M)}
    for module in modules:
        assert module in names, f"{name}: no file named {module} in UEFIExtract's report"
    if name == "OVMF_VARS.fd":
        assert re.search(r"^ Volume\s+\| NVRAM", report, re.M) and "VSS2 store" in report
