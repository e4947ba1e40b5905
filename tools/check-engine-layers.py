#!/usr/bin/env python3
"""Checks that each folder of the XAdES engine includes only the folders the map in
libs/xades/README.md allows it (the table between the "engine folders" markers).

Each row names a folder (or a file at the engine's top, such as the class declaration) and what it
may include; a row may name only rows listed above it, so that the folders stay layered. Every
quoted #include of an engine source is resolved as the compiler finds it (the including file's
folder, then the engine folder) and must stay in its own folder or reach an allowed one. Sources
never include test files. The tests/ and fuzz/ folders are callers and are not checked.

  check-engine-layers.py [--engine DIR] [--map README]   check the tree (exit 1 on a problem)
  check-engine-layers.py --self-test                      check crafted trees the check must judge
"""
import argparse
import os
import re
import sys
import tempfile

BEGIN = "<!-- engine folders: begin -->"
END = "<!-- engine folders: end -->"
EVERY = "every folder"
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE = (".cpp", ".h", ".hpp", ".cc", ".c")
CALLERS = ("tests", "fuzz")  # folders of callers of the engine, not layers of it


def read_map(readme):
    """The rows of the map in order, as (name, allowed names), and the problems of the map."""
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    if BEGIN not in text or END not in text:
        return [], [f"{readme}: no engine folder map between {BEGIN} and {END}"]
    body = text.split(BEGIN, 1)[1].split(END, 1)[0]
    rows, problems, seen = [], [], []
    for line in body.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) != 3 or set(cells[0]) <= set("-: ") or cells[0] == "Folder":
            continue
        name = cells[0].strip("`").rstrip("/")
        if cells[2] == EVERY:
            allowed = set(seen)
        else:
            allowed = set(re.findall(r"`([^`]+)`", cells[2]))
            for other in sorted(allowed - set(seen)):
                problems.append(f"map row {name} may include {other}, which is not a row above it")
        rows.append((name, allowed))
        seen.append(name)
    if len(rows) < 2:
        problems.append(f"{readme}: the engine folder map has fewer than two rows")
    return rows, problems


def unit_of(rel):
    """The map row a file below the engine belongs to: its first folder, or its own name at the
    top; None for the callers' folders."""
    parts = rel.split("/")
    if any(part in CALLERS for part in parts[:-1]):
        return None
    return parts[0]


def check(engine, readme):
    """The problems found, and how many files and engine includes were looked at."""
    rows, problems = read_map(readme)
    if not rows:
        return problems, 0, 0
    allowed = dict(rows)
    files = 0
    arrows = 0
    for folder, _, names in sorted(os.walk(engine)):
        for name in sorted(names):
            if not name.endswith(SOURCE):
                continue
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, engine)
            unit = unit_of(rel)
            if unit is None:
                continue
            files += 1
            if unit not in allowed:
                problems.append(f"{rel}: {unit} is not in the engine folder map")
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = None
                    for root in (os.path.dirname(path), engine):
                        candidate = os.path.normpath(os.path.join(root, m.group(1)))
                        if os.path.isfile(candidate):
                            target = candidate
                            break
                    if target is None or os.path.commonpath([target, engine]) != engine:
                        continue  # not an engine file
                    arrows += 1
                    target_rel = os.path.relpath(target, engine)
                    if "tests" in target_rel.split("/")[:-1]:
                        problems.append(f"{rel}:{number}: includes the test file {target_rel}")
                        continue
                    target_unit = unit_of(target_rel)
                    if target_unit != unit and target_unit not in allowed[unit]:
                        problems.append(f"{rel}:{number}: {unit} includes {target_rel}, but its "
                                        f"row does not allow {target_unit}")
    return problems, files, arrows


# Crafted trees: the map, the files with their includes, and what the check must say of them.
MAP = """| Folder | What it holds | May include |
|---|---|---|
| `low/` | the bottom | — |
| `Top.h` | a declaration | `low` |
| `high/` | above | `low` `Top.h` |
| `Top.cpp` | sees all | every folder |
"""
CLEAN = {
    "Top.h": ['"low/A.h"'],
    "Top.cpp": ['"Top.h"', '"high/B.h"', '"low/A.h"'],
    "low/A.h": [],
    "low/A.cpp": ['"A.h"', "<vector>", '"NotInTheEngine.h"'],
    "high/B.h": ['"low/A.h"'],
    "high/B.cpp": ['"B.h"', '"Top.h"', '"low/A.h"'],
    "tests/Support.h": ['"high/B.h"'],
    "high/tests/BTest.cpp": ['"B.h"', '"tests/Support.h"', '"Top.cpp"'],
    "fuzz/Fuzz.cpp": ['"Top.cpp"'],
}
CASES = [
    ("the layered tree passes", CLEAN, MAP, []),
    ("an upward include fails", {**CLEAN, "low/A.cpp": ['"A.h"', '"high/B.h"']}, MAP,
     ["low/A.cpp:2: low includes high/B.h, but its row does not allow high"]),
    ("an upward include written from the folder fails", {**CLEAN, "low/A.cpp": ['"../high/B.h"']},
     MAP,
     ["low/A.cpp:1: low includes high/B.h, but its row does not allow high"]),
    ("the declaration may not include what is above it", {**CLEAN, "Top.h": ['"high/B.h"']}, MAP,
     ["Top.h:1: Top.h includes high/B.h, but its row does not allow high"]),
    ("a folder the map lacks fails", {**CLEAN, "extra/C.cpp": ['"low/A.h"']}, MAP,
     ["extra/C.cpp: extra is not in the engine folder map"]),
    ("a new file at the top fails", {**CLEAN, "Loose.h": []}, MAP,
     ["Loose.h: Loose.h is not in the engine folder map"]),
    ("a source including test support fails", {**CLEAN, "high/B.cpp": ['"tests/Support.h"']}, MAP,
     ["high/B.cpp:1: includes the test file tests/Support.h"]),
    ("a row naming a row below it fails", CLEAN, MAP.replace("| — |", "| `high` |"),
     ["map row low may include high, which is not a row above it"]),
    ("a missing map fails", CLEAN, "no map here\n",
     ["README.md: no engine folder map between " + BEGIN + " and " + END]),
]


def self_test():
    failures = 0
    for title, files, table, expected in CASES:
        with tempfile.TemporaryDirectory() as work:
            engine = os.path.join(work, "engine")
            for rel, includes in files.items():
                path = os.path.join(engine, rel)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as f:
                    f.write("".join(f"#include {i}\n" for i in includes))
            readme = os.path.join(work, "README.md")
            with open(readme, "w", encoding="utf-8") as f:
                f.write(f"# engine\n{BEGIN}\n{table}{END}\n" if "Folder" in table else table)
            problems, _, arrows = check(engine, readme)
            problems = [p.replace(readme, "README.md") for p in problems]
            if problems != expected or (not expected and arrows == 0):
                failures += 1
                print(f"FAIL {title}: expected {expected}, got {problems} ({arrows} includes)")
            else:
                print(f"ok   {title}")
    return 1 if failures else 0


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--engine", default=os.path.join(top, "libs/xades/engine"))
    parser.add_argument("--map", default=os.path.join(top, "libs/xades/README.md"))
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    problems, files, arrows = check(os.path.abspath(args.engine), args.map)
    for problem in problems:
        print(problem)
    if not problems and arrows == 0:
        print("no include between engine files was found: the engine folder is not where it was")
        return 1
    print(f"{files} engine files, {arrows} includes between them: "
          f"{len(problems)} problems" if problems else
          f"{files} engine files, {arrows} includes between them, all allowed by the map")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
