#!/usr/bin/python3
"""Keeps one compile_commands.json at the repository root for the firmware and the host tests together.

The firmware build appends its entries to the root file (through bear); the host tests' CMake build writes its
own file. This merges the host file in, replacing the host entries of an earlier run and keeping every firmware
entry. Firmware entries name sources through the build workspace's link to the package; they are rewritten to
the sources' own paths, so that an editor finds them, and duplicates left by repeated firmware builds are dropped.
"""

import argparse
import json
import os
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
PACKAGE_LINK = "Build/Workspace/Packages/QzPlatformPkg/"


def load(path: Path) -> list:
    try:
        entries = json.loads(path.read_text())
        return entries if isinstance(entries, list) else []
    except (OSError, ValueError):
        return []


def real_path(path: str) -> str:
    link = str(ROOT / PACKAGE_LINK) + "/"
    return str(ROOT) + "/" + path[len(link) :] if path.startswith(link) else path


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--host", type=Path, help="the host tests' build folder, whose compile_commands.json is merged")
    options = parser.parse_args()

    target = ROOT / "compile_commands.json"
    entries = load(target)
    host_entries = []
    if options.host:
        host_dir = str(options.host.resolve())
        entries = [e for e in entries if not str(e.get("directory", "")).startswith(host_dir)]
        host_entries = load(options.host / "compile_commands.json")
        if not host_entries:
            print(f"warning: {options.host}/compile_commands.json is missing or empty", file=sys.stderr)

    merged: dict = {}
    for entry in entries + host_entries:
        entry["file"] = os.path.normpath(real_path(str(entry.get("file", ""))))
        key = (entry.get("directory"), entry["file"], entry.get("output"))
        merged.pop(key, None)
        merged[key] = entry

    temporary = target.with_suffix(f".json.{os.getpid()}")
    temporary.write_text(json.dumps(list(merged.values()), indent=2) + "\n")
    temporary.replace(target)
    return 0


if __name__ == "__main__":
    sys.exit(main())
