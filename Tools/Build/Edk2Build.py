#!/usr/bin/python3
"""Runs EDK II's `build` on a platform of this package and keeps its output readable.

The workspace lives under Build/: a Conf folder whose build rules compile `.cpp` files as C++20, and a packages
folder in which this repository appears under its package name. When the build fails, the compiler's own
messages are printed, not only EDK II's summary.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

PACKAGE_NAME = "QzPlatformPkg"
ROOT = Path(__file__).resolve().parents[2]

CPP_RULE = """
[Cpp-Code-File]
    <InputFile>
        ?.cpp

    <ExtraDependency>
        $(MAKE_FILE)

    <OutputFile>
        $(OUTPUT_DIR)(+)${s_dir}(+)${s_base}.obj

    <Command.GCC>
        "$(CC)" $(DEPS_FLAGS) $(CC_FLAGS) -std=c++20 -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit -Wno-missing-field-initializers -c -o ${dst} $(INC) ${src}

"""


def write_if_changed(path: Path, text: str) -> None:
    if not path.exists() or path.read_text() != text:
        path.write_text(text)


def prepare_conf(edk2: Path, conf: Path) -> None:
    """Conf/ from EDK II's templates, with `.cpp` taken out of the C rule and given a C++ rule of its own."""
    conf.mkdir(parents=True, exist_ok=True)
    templates = edk2 / "BaseTools" / "Conf"
    write_if_changed(conf / "tools_def.txt", (templates / "tools_def.template").read_text())
    write_if_changed(conf / "target.txt", (templates / "target.template").read_text())
    rules = (templates / "build_rule.template").read_text()
    c_section = re.search(r"\[C-Code-File\]\n    <InputFile>\n(.*?)\n\n", rules, re.S)
    if not c_section:
        sys.exit("error: EDK II's build_rule.template has no C rule in the expected form")
    inputs = "\n".join(line for line in c_section.group(1).splitlines() if line.strip().lower() != "?.cpp")
    rules = rules[: c_section.start(1)] + inputs + rules[c_section.end(1) :]
    rules = rules.replace("[C-Code-File]", CPP_RULE.strip() + "\n\n[C-Code-File]", 1)
    write_if_changed(conf / "build_rule.txt", rules)


def check_tree(edk2: Path) -> None:
    """Stops with one line when the tree is not an EDK II tree with its BaseTools built (EDK2_DIR may name any
    folder); before anything in the workspace is touched, so that a mistyped path costs no build output."""
    tools = edk2 / "BaseTools"
    for path in (tools / "Conf" / "build_rule.template", tools / "Source" / "C" / "bin" / "GenFw"):
        if not path.is_file():
            sys.exit(f"error: {edk2} is not an EDK II tree with its BaseTools built ({path} is missing)")


def forget_other_tree(edk2: Path, workspace: Path) -> None:
    """EDK II's generated makefiles name the tree they were made for; another tree needs them made anew."""
    record = workspace / "edk2-path"
    if not record.exists() or record.read_text() != str(edk2):
        shutil.rmtree(workspace / "Build", ignore_errors=True)
        shutil.rmtree(workspace / "Conf" / ".cache", ignore_errors=True)
    workspace.mkdir(parents=True, exist_ok=True)
    record.write_text(str(edk2))


def environment(edk2: Path, workspace: Path) -> dict:
    packages = workspace / "Packages"
    packages.mkdir(parents=True, exist_ok=True)
    link = packages / PACKAGE_NAME
    if not link.is_symlink() or link.resolve() != ROOT:
        if link.is_symlink() or link.exists():
            link.unlink()
        link.symlink_to(ROOT)
    env = dict(os.environ)
    extra = [p for p in env.get("QZ_EXTRA_PACKAGES", "").split(":") if p]
    env.update(
        WORKSPACE=str(workspace),
        PACKAGES_PATH=":".join([str(packages), *extra, str(edk2)]),
        EDK_TOOLS_PATH=str(edk2 / "BaseTools"),
        CONF_PATH=str(workspace / "Conf"),
        PYTHON_COMMAND="/usr/bin/python3",
        PATH=f"{edk2 / 'BaseTools' / 'BinWrappers' / 'PosixLike'}:{env['PATH']}",
    )
    return env


ERROR_LINE = re.compile(
    r"(error:|Error:|: error |fatal error|undefined reference|multiple definition|No such file|"
    r"Instance of library class .* is not found|Module for .* not found|: warning:|ld: |collect2)"
)
NOISE = re.compile(r"Failed to execute command|ld: warning:|^\s*$|^- Failed -|^Build total time|^build.py\.\.\.$")


def summarise_failure(log: str) -> list[str]:
    """The lines of a failed build that a developer wants to read, in order, without EDK II's summary."""
    lines = log.splitlines()
    picked = []
    for index, line in enumerate(lines):
        if ERROR_LINE.search(line) and not NOISE.search(line):
            # A compiler message often continues on the next lines (the source line and a caret).
            picked.extend(lines[index : index + 3] if ": error" in line or "error:" in line else [line])
    seen, unique = set(), []
    for line in picked:
        if line not in seen:
            seen.add(line)
            unique.append(line)
    return unique[:60]


def generate_sources() -> None:
    """Sources that the INFs list but that generators make from tables (string packages): made before each build."""
    generator = ROOT / "Tools" / "Strings" / "StringPackages.py"
    if subprocess.run([sys.executable, str(generator), "--all"]).returncode != 0:
        sys.exit("error: generating the string packages failed")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--edk2", required=True, type=Path)
    parser.add_argument("--workspace", required=True, type=Path)
    parser.add_argument("--log", required=True, type=Path)
    parser.add_argument("--what", required=True, help="what is being built, for the messages")
    parser.add_argument("build_arguments", nargs=argparse.REMAINDER)
    options = parser.parse_args()

    workspace = options.workspace.resolve()
    check_tree(options.edk2.resolve())
    generate_sources()
    forget_other_tree(options.edk2.resolve(), workspace)
    prepare_conf(options.edk2, workspace / "Conf")
    env = environment(options.edk2.resolve(), workspace)
    arguments = [a for a in options.build_arguments if a != "--"]
    command = ["build", "-n", str(os.cpu_count() or 4), *arguments]
    if shutil.which("bear") and os.environ.get("QZ_COMPILE_COMMANDS") == "1":
        command = ["bear", "--append", "--output", str(ROOT / "compile_commands.json"), "--", *command]

    print(f"Building {options.what} with EDK II (log: {options.log})", flush=True)
    options.log.parent.mkdir(parents=True, exist_ok=True)
    with open(options.log, "w") as log:
        result = subprocess.run(command, cwd=workspace, env=env, stdout=log, stderr=subprocess.STDOUT)
    if result.returncode != 0:
        package = str(workspace / "Packages" / PACKAGE_NAME) + "/"
        for line in summarise_failure(options.log.read_text(errors="replace")):
            print(line.replace(package, ""), file=sys.stderr)
        print(f"error: building {options.what} failed; the whole log is {options.log}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
