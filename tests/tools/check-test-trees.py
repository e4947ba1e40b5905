#!/usr/bin/env python3
"""Checks that every test entry of a build tree names the one tree that runs it.

Reads what `ctest --show-only=json-v1` printed for the tree (standard input or a file) and fails
when an entry carries no tree label or both: such an entry would run in neither tree, or in both.
The set-up and clean-up entries of fixtures carry none; they run in whichever tree needs them.
Prints how many entries the tree runs and how many it leaves to the other one.

Usage: check-test-trees.py <tree: plain|sanitize> [<json file>]
"""
import json
import sys

TREES = ("plain", "sanitize")


def properties(test):
    return {item["name"]: item["value"] for item in test.get("properties", [])}


def main():
    if len(sys.argv) not in (2, 3) or sys.argv[1] not in TREES:
        sys.exit(__doc__)
    tree = sys.argv[1]
    source = open(sys.argv[2], encoding="utf-8") if len(sys.argv) == 3 else sys.stdin
    tests = json.load(source)["tests"]
    runs_here, left, unplaced = [], [], []
    for test in tests:
        found = properties(test)
        if "FIXTURES_SETUP" in found or "FIXTURES_CLEANUP" in found:
            continue
        trees = [label for label in found.get("LABELS", []) if label in TREES]
        if len(trees) != 1:
            unplaced.append(f"{test['name']} (labels: {found.get('LABELS', [])})")
        elif trees[0] == tree:
            runs_here.append(test["name"])
        else:
            left.append(test["name"])
    print(f"the {tree} tree runs {len(runs_here)} entries and leaves {len(left)} to the other tree")
    if not runs_here:
        print(f"no entry of the {tree} tree is labelled {tree}")
        return 1
    if unplaced:
        print("entries that name no tree, or both (tests/test-trees.txt places them):")
        for line in unplaced:
            print(f"  {line}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
