#!/usr/bin/env python3
"""Checks that every room of src/ includes only from the rooms below it.

The rooms read, bottom up: base and platform, the command surface and net, config, then the
subsystems (doctor, account, ai, monitor), then main (start-up, command table, window). A room may
include its own headers and those of the rooms it names here; nothing includes from main.
"""
import pathlib
import re
import sys

BOTTOM = {"base", "platform"}
ALLOWED = {
    "base": {"base"},
    "platform": BOTTOM,
    "surface": {"base", "surface"},
    "net": BOTTOM | {"net"},
    "config": BOTTOM | {"surface", "net", "config"},
    "doctor": BOTTOM | {"surface", "net", "config", "doctor"},
    "account": BOTTOM | {"surface", "net", "config", "account"},
    "monitor": BOTTOM | {"surface", "net", "config", "monitor"},
    # The assistant reads the doctor's findings and the account's key.
    "ai": BOTTOM | {"surface", "net", "config", "doctor", "account", "ai"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/', re.MULTILINE)


def main() -> int:
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parents[2] / "src")
    rooms = {p.name for p in src.iterdir() if p.is_dir()}
    faults = []
    for room in sorted(rooms - {"main"}):
        if room not in ALLOWED:
            faults.append(f"{room}: a room with no place in the layers; add it to {__file__}")
            continue
        for path in sorted((src / room).rglob("*")):
            if path.suffix not in {".h", ".cpp"}:
                continue
            for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
                if target in rooms and target not in ALLOWED[room]:
                    faults.append(f"{path.relative_to(src)} includes from {target}/")
    for fault in faults:
        print(fault)
    print(f"{len(rooms)} rooms checked, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
