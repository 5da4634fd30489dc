#!/usr/bin/env python3
"""Checks that includes run one way through the layers of the code.

shell (app/) -> gameplay (play/, enemies/, fire/) -> core/ -> platform/;
the harness (harness/) sits beside the game and may read all of it, and only
the entry point app/main.cpp may reach the harness. Only platform/ sees SDL.
Prints each include that breaks the rule and exits 1 if there is one.
"""
import pathlib
import re
import sys

GAMEPLAY = {"play", "enemies", "fire"}
# What each folder may include, by the included file's folder.
ALLOWED = {
    "platform": {"platform"},
    "core": {"core", "platform"},
    "play": {"core", "platform"} | GAMEPLAY,
    "enemies": {"core", "platform"} | GAMEPLAY,
    "fire": {"core", "platform"} | GAMEPLAY,
    "app": {"app", "core", "platform"} | GAMEPLAY,
    "harness": {"harness", "app", "core", "platform"} | GAMEPLAY,
}
# The kit's headers for its own files, its runner hooks for the harness.
KIT_INSIDE = {"platform/platform_internal.h"}
KIT_RUNNER = {"platform/platform_runner.h"}
ENTRY_POINT = "app/main.cpp"

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def faults(root):
    for folder, allowed in ALLOWED.items():
        for path in sorted((root / folder).glob("*")):
            if path.suffix not in (".cpp", ".h"):
                continue
            name = f"{folder}/{path.name}"
            text = path.read_text(encoding="utf-8", errors="replace")
            for number, line in enumerate(text.splitlines(), 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                quote, target = m.groups()
                where = f"{name}:{number}: {target}"
                if quote == "<":
                    if target.startswith("SDL") and folder != "platform":
                        yield f"{where}: only the kit includes SDL"
                    continue
                top = target.split("/")[0]
                ok = top in allowed or (name == ENTRY_POINT and top == "harness")
                if target in KIT_INSIDE and folder != "platform":
                    ok = False
                if target in KIT_RUNNER and folder not in ("platform", "harness"):
                    ok = name == ENTRY_POINT
                if not ok:
                    yield f"{where}: {folder}/ may not include {top}/ files"


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    found = list(faults(root))
    for f in found:
        print(f)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
