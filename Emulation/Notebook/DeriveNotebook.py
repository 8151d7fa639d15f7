#!/usr/bin/python3
"""Derives the emulated notebook's platform (Notebook.dsc, Notebook.fdf) from EDK II's OVMF X64 platform.

Nothing of OVMF is kept in this repository: at each build its DSC and FDF are read from the EDK II tree and
changed in a few named places. The modules added on top come from Modules.txt beside this script. Files are
rewritten only when their text changes, so that EDK II's build stays incremental.
"""

import argparse
import re
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
MODULE_LIST = HERE / "Modules.txt"

PLATFORM_NAME = "Notebook"
PLATFORM_GUID = "9C3E5A17-48D2-4B6F-A1E0-6D2F7B8C4A93"
OUTPUT_DIRECTORY = "Build/Notebook"

# The languages the platform offers; the setup pages carry strings for each of them.
PLATFORM_LANG_CODES = "en-US;da-DA;de-DE;es-ES;fi-FI;fr-FR;it-IT;ja-JA;nl-BE;no-NO;pt-PT;sv-SV;zh-CN;zh-TW"

# The same languages as ISO 639-2 codes, in the same order, for the older Lang variable. The firmware keeps Lang
# and PlatformLang in step by position in these lists: were one shorter, a platform language past its end would
# be lost at the next start.
LANG_CODES = "engdandeuspafinfraitajpnnldnorporswezhozho"

LIBRARY_CLASSES = {
    "PlatformCommonLib": "QzPlatformPkg/Library/PlatformCommonLib/PlatformCommonLib.inf",
    "CppSupportLib": "QzPlatformPkg/Library/CppSupportLib/CppSupportLib.inf",
    "BrowserRenderLib": "QzPlatformPkg/SetupBrowser/Render/BrowserRenderLib.inf",
    "BrowserScreenLib": "QzPlatformPkg/SetupBrowser/Screen/BrowserScreenLib.inf",
    "BrowserPointerLib": "QzPlatformPkg/SetupBrowser/Pointer/BrowserPointerLib.inf",
    "BrowserFormSetLib": "QzPlatformPkg/SetupBrowser/FormSet/BrowserFormSetLib.inf",
    "BrowserStatementsLib": "QzPlatformPkg/SetupBrowser/Statements/BrowserStatementsLib.inf",
    "BrowserInputLib": "QzPlatformPkg/SetupBrowser/Input/BrowserInputLib.inf",
    "BrowserDialogLib": "QzPlatformPkg/SetupBrowser/Dialogs/BrowserDialogLib.inf",
    "CmosAccessLib": "QzPlatformPkg/Library/CmosAccessLib/CmosAccessLib.inf",
    "FvLaunchLib": "QzPlatformPkg/Library/FvLaunchLib/FvLaunchLib.inf",
    "ProtocolNotifyLib": "QzPlatformPkg/Library/ProtocolNotifyLib/ProtocolNotifyLib.inf",
    "SetupFormSetsLib": "QzPlatformPkg/SetupConfig/FormSets/SetupFormSetsLib.inf",
    "BootManagerLib": "QzPlatformPkg/BootOptions/BootManagerLib/BootManagerLib.inf",
}

# The boot manager's menu application (started on the "boot to firmware UI" indication) is the setup application
# stand-in, which the boot manager starts without a ready-to-boot signal.
SETUP_APPLICATION_FILE = "6B2E4F17-9C3D-4A85-B1E0-8D7F2C5A9E43"


def guid_bytes(text: str) -> str:
    """A registry-format GUID as the byte array of a VOID* PCD."""
    import uuid

    return "{ " + ", ".join(f"0x{byte:02x}" for byte in uuid.UUID(text).bytes_le) + " }"


# The package's own platform description, whose dynamic PCDs the notebook takes over.
PACKAGE_DSC = HERE.parents[1] / "QzPlatformPkg.dsc"

# OVMF's modules that the notebook replaces with its own (Modules.txt names the replacement): the stock boot
# manager, so that only the platform's boot library creates and boots boot options.
REPLACED_MODULES = ["MdeModulePkg/Universal/BdsDxe/BdsDxe.inf"]


def dynamic_pcds(dsc: str, section: str = "[PcdsDynamicDefault]") -> list[str]:
    """The lines of one of the package DSC's dynamic PCD sections."""
    pcds, inside = [], False
    for raw in dsc.splitlines():
        line = raw.split("#", 1)[0].strip()
        if line.startswith("["):
            inside = line == section
        elif inside and line:
            pcds.append(line)
    return pcds


def remove_dsc_component(text: str, inf: str, source: str) -> str:
    """Takes a component, with its block of overrides when it has one, out of the DSC."""
    lines = text.split("\n")
    for start, line in enumerate(lines):
        if line.strip().split("{")[0].strip() == inf:
            end = start
            if line.rstrip().endswith("{"):
                while end < len(lines) and lines[end].strip() != "}":
                    end += 1
                if end == len(lines):
                    sys.exit(f"error: {source}: the block of {inf} never closes")
            return "\n".join(lines[:start] + lines[end + 1 :])
    sys.exit(f"error: {source} has no component {inf}; this EDK II release is not the one the notebook expects")


def remove_fdf_module(text: str, inf: str) -> str:
    text, count = re.subn(rf"^INF\s+{re.escape(inf)}[ \t]*\n", "", text, count=1, flags=re.M)
    if count != 1:
        sys.exit(f"error: OvmfPkgX64.fdf has no INF {inf}; this EDK II release is not the one the notebook expects")
    return text


assert len(LANG_CODES) == 3 * len(PLATFORM_LANG_CODES.split(";"))


def read_module_list(path: Path) -> dict[str, list[str]]:
    """The INF paths of each section ([Flash], [Disk]) of the module list."""
    sections: dict[str, list[str]] = {"Flash": [], "Disk": []}
    current = None
    for number, raw in enumerate(path.read_text().splitlines(), 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        header = re.fullmatch(r"\[(\w+)\]", line)
        if header:
            current = header.group(1)
            if current not in sections:
                sys.exit(f"{path}:{number}: error: unknown section [{current}] (expected [Flash] or [Disk])")
            continue
        if current is None:
            sys.exit(f"{path}:{number}: error: module outside a section")
        if not line.endswith(".inf") or " " in line:
            sys.exit(f"{path}:{number}: error: expected one INF path, got '{line}'")
        sections[current].append(line)
    return sections


def set_define(text: str, name: str, value: str, source: str) -> str:
    pattern = re.compile(rf"^(\s*{name}\s*=\s*)\S.*$", re.M)
    if not pattern.search(text):
        sys.exit(f"error: {source} has no {name} define; this EDK II release is not the one the notebook expects")
    return pattern.sub(lambda match: match.group(1) + value, text, count=1)


def derive_dsc(ovmf_dsc: str, modules: dict[str, list[str]], fdf_path: str) -> str:
    source = "OvmfPkgX64.dsc"
    text = ovmf_dsc
    text = set_define(text, "PLATFORM_NAME", PLATFORM_NAME, source)
    text = set_define(text, "PLATFORM_GUID", PLATFORM_GUID, source)
    text = set_define(text, "OUTPUT_DIRECTORY", OUTPUT_DIRECTORY, source)
    text = set_define(text, "FLASH_DEFINITION", fdf_path, source)
    menu = re.compile(r"^(\s*gEfiMdeModulePkgTokenSpaceGuid\.PcdBootManagerMenuFile\|).*$", re.M)
    if not menu.search(text):
        sys.exit(f"error: {source} does not set PcdBootManagerMenuFile")
    text = menu.sub(lambda match: match.group(1) + guid_bytes(SETUP_APPLICATION_FILE), text, count=1)
    for inf in REPLACED_MODULES:
        text = remove_dsc_component(text, inf, source)
    # The stock boot manager's platform library was the last module to name the shell's package; without the shell
    # (the notebook is built without it) the shell's settings name a package no module uses, which the build refuses.
    text = re.sub(r"^\s*gEfiShellPkgTokenSpaceGuid\.\w+\|.*\n", "", text, flags=re.M)
    libraries = "\n".join(f"  {name}|{inf}" for name, inf in LIBRARY_CLASSES.items())
    pcds = "\n".join(f"  {pcd}" for pcd in dynamic_pcds(PACKAGE_DSC.read_text()))
    ex_pcds = "\n".join(f"  {pcd}" for pcd in dynamic_pcds(PACKAGE_DSC.read_text(), "[PcdsDynamicExDefault]"))
    components = "\n".join(f"  {inf}" for inf in modules["Flash"] + modules["Disk"])
    return (
        "## @file\n"
        "#  Generated by Emulation/Notebook/DeriveNotebook.py from EDK II's OvmfPkg/OvmfPkgX64.dsc; do not edit.\n"
        "##\n"
        + text.rstrip()
        + "\n\n"
        "################################################################################\n"
        "# The notebook: what this package adds to the OVMF platform.\n"
        "################################################################################\n"
        "[LibraryClasses]\n"
        f"{libraries}\n\n"
        "[PcdsFixedAtBuild]\n"
        f'  gEfiMdePkgTokenSpaceGuid.PcdUefiVariableDefaultPlatformLangCodes|"{PLATFORM_LANG_CODES}"\n'
        f'  gEfiMdePkgTokenSpaceGuid.PcdUefiVariableDefaultLangCodes|"{LANG_CODES}"\n\n'
        "[PcdsDynamicDefault]\n"
        f"{pcds}\n\n"
        "[PcdsDynamicExDefault]\n"
        f"{ex_pcds}\n\n"
        "[Components]\n"
        f"{components}\n"
    )


def derive_fdf(ovmf_fdf: str, modules: dict[str, list[str]]) -> str:
    # The OVMF FDF includes some files by a path relative to its own folder; the derived one lives elsewhere.
    text = re.sub(r"^!include\s+([^/\s]+)$", r"!include OvmfPkg/\1", ovmf_fdf, flags=re.M)
    for inf in REPLACED_MODULES:
        text = remove_fdf_module(text, inf)
    start = text.find("[FV.DXEFV]")
    if start < 0:
        sys.exit("error: OvmfPkgX64.fdf has no [FV.DXEFV] section")
    end = text.find("\n[", start + 1)
    if end < 0:
        sys.exit("error: OvmfPkgX64.fdf ends in its [FV.DXEFV] section")
    added = "".join(f"INF  {inf}\n" for inf in modules["Flash"])
    block = "#\n# The notebook: pointer drivers, stand-ins, test fixture and deliverables\n#\n" + added + "\n"
    return (
        "## @file\n"
        "#  Generated by Emulation/Notebook/DeriveNotebook.py from EDK II's OvmfPkg/OvmfPkgX64.fdf; do not edit.\n"
        "##\n" + text[:end] + "\n" + block + text[end:]
    )


def read_text(path: Path) -> str:
    return path.read_text().replace("\r\n", "\n")


def write_if_changed(path: Path, text: str) -> None:
    if not path.exists() or path.read_text() != text:
        path.write_text(text)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--edk2", required=True, type=Path, help="the EDK II tree")
    parser.add_argument("--out", required=True, type=Path, help="the package folder to write Notebook.dsc/.fdf into")
    options = parser.parse_args()

    ovmf = options.edk2 / "OvmfPkg"
    for name in ("OvmfPkgX64.dsc", "OvmfPkgX64.fdf"):
        if not (ovmf / name).is_file():
            sys.exit(f"error: {ovmf / name} is missing; is {options.edk2} an EDK II tree?")
    modules = read_module_list(MODULE_LIST)
    options.out.mkdir(parents=True, exist_ok=True)
    package = options.out.name
    write_if_changed(
        options.out / "Notebook.dsc",
        derive_dsc(read_text(ovmf / "OvmfPkgX64.dsc"), modules, f"{package}/Notebook.fdf"),
    )
    write_if_changed(options.out / "Notebook.fdf", derive_fdf(read_text(ovmf / "OvmfPkgX64.fdf"), modules))
    # The disk modules' output paths, for the demonstration disk.
    write_if_changed(options.out / "DiskModules.txt", "".join(f"{Path(inf).stem}\n" for inf in modules["Disk"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
