#!/usr/bin/env python3
"""Checks that the suite's folders include only what its layer maps allow.

The tree map (LAYERS.md, between the "tree folders" markers) names each top folder of the suite
(platform/, each library, each part of the program, the menu, the web controls, the installation
checker), the rows above it that it may include and whether it may use OpenSSL. A file belongs to
the row of the longest folder that holds it. Every quoted #include of a product source must stay
in its own row or reach a row its line allows; a source of a row without OpenSSL includes no
<openssl/...> header, no header of platform/openssl/ that hands out OpenSSL objects and calls no
OpenSSL function (names in comments and strings aside). A folder on the "still to move" list keeps
OpenSSL until its readers have moved; the check fails once such a folder no longer uses it, so
that its line goes.

The engine map (libs/xades/README.md, between the "engine folders" markers) does the same inside
the XAdES engine, folder by folder, resolving an include as the compiler does (the including
file's folder, then the engine folder).

In both maps a row may name only rows above it, so that the folders stay layered. Folders named
tests/, fuzz/ or bench/ (and the top tests/ and bench/) hold callers: they are not checked and may
use OpenSSL, which makes the tests' certificates, keys and answers at test time. Product sources
never include their files.

  check-layers.py [--map tree|engine|both]            check the suite (exit 1 on a problem)
  check-layers.py --self-test [--map tree|engine|both]  check crafted trees the check must judge
"""
import argparse
import os
import re
import sys
import tempfile

SOURCE = (".cpp", ".h", ".hpp", ".cc", ".c")
CALLERS = ("tests", "fuzz", "bench")  # folders of callers, not layers
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SYSTEM_INCLUDE = re.compile(r"^\s*#\s*include\s*<(openssl/[^>]+)>")
EVERY = "every folder"

ENGINE_BEGIN = "<!-- engine folders: begin -->"
ENGINE_END = "<!-- engine folders: end -->"
TREE_BEGIN = "<!-- tree folders: begin -->"
TREE_END = "<!-- tree folders: end -->"
MOVE_BEGIN = "<!-- openssl still to move: begin -->"
MOVE_END = "<!-- openssl still to move: end -->"

# The platform folder that owns OpenSSL's objects; its headers hand them out, except the one that
# only wipes secrets.
OPENSSL_OWNERS = "platform/openssl/"
NOT_OPENSSL_OBJECTS = ("SecretWiper.h",)
# A call of an OpenSSL function: its names begin with these prefixes.
OPENSSL_CALL = re.compile(
    r"\b((?:X509V3|X509|EVP|ASN1|BIO|PEM|PKCS7|PKCS8|PKCS12|OCSP|TS|CMS|BN|OBJ|ERR|RSA|EC|DH|DSA|"
    r"OSSL|OPENSSL|SSL|CRYPTO|d2i|i2d|i2a|a2i|sk)_\w+)\s*\(")
# Comments, string and character literals: what is written there is no call.
NOT_CODE = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)


def table_rows(path, begin, end, width, what):
    """The cells of each row of the table between the markers, and the problems of reading it."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    if begin not in text or end not in text:
        return [], [f"{path}: no {what} between {begin} and {end}"], text
    body = text.split(begin, 1)[1].split(end, 1)[0]
    rows = []
    for line in body.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) != width or set(cells[0]) <= set("-: ") or cells[0] == "Folder":
            continue
        rows.append(cells)
    return rows, [], text


def layered(rows, what):
    """(name, allowed names) per row in order: a row may name only rows above it."""
    out, problems, seen = [], [], []
    for cells in rows:
        name = cells[0].strip("`").rstrip("/")
        if cells[2] == EVERY:
            allowed = set(seen)
        else:
            allowed = {a.rstrip("/") for a in re.findall(r"`([^`]+)`", cells[2])}
            for other in sorted(allowed - set(seen)):
                problems.append(f"map row {name} may include {other}, which is not a row above it")
        out.append((name, allowed))
        seen.append(name)
    if len(out) < 2:
        problems.append(f"the {what} has fewer than two rows")
    return out, problems


def is_caller(rel):
    return any(part in CALLERS for part in rel.split("/")[:-1])


# ----------------------------------------------------------------------------------------------
# The engine's folders.

def read_engine_map(readme):
    rows, problems, _ = table_rows(readme, ENGINE_BEGIN, ENGINE_END, 3, "engine folder map")
    if problems:
        return [], problems
    return layered(rows, "engine folder map")


def engine_unit_of(rel):
    """The engine row of a file: its first folder, or its own name at the top; None for callers."""
    return None if is_caller(rel) else rel.split("/")[0]


def check_engine(engine, readme):
    """The problems found, and how many files and engine includes were looked at."""
    rows, problems = read_engine_map(readme)
    if not rows:
        return problems, 0, 0
    allowed = dict(rows)
    files = arrows = 0
    for folder, _, names in sorted(os.walk(engine)):
        for name in sorted(names):
            if not name.endswith(SOURCE):
                continue
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, engine)
            unit = engine_unit_of(rel)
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
                    target_unit = engine_unit_of(target_rel)
                    if target_unit != unit and target_unit not in allowed[unit]:
                        problems.append(f"{rel}:{number}: {unit} includes {target_rel}, but its "
                                        f"row does not allow {target_unit}")
    return problems, files, arrows


# ----------------------------------------------------------------------------------------------
# The suite's top folders.

def read_tree_map(path):
    """Rows as (folder, allowed folders), the folders that may use OpenSSL, those still to move,
    and the problems of the map."""
    rows, problems, text = table_rows(path, TREE_BEGIN, TREE_END, 4, "tree folder map")
    if problems:
        return [], set(), set(), problems
    out, problems = layered(rows, "tree folder map")
    openssl = set()
    for (name, _), cells in zip(out, rows):
        if cells[3] == "yes":
            openssl.add(name)
        elif cells[3] != "no":
            problems.append(f"map row {name} says {cells[3]!r} of OpenSSL: write yes or no")
    moving = set()
    if MOVE_BEGIN in text and MOVE_END in text:
        body = text.split(MOVE_BEGIN, 1)[1].split(MOVE_END, 1)[0]
        for folder in re.findall(r"^\s*-\s*`([^`]+)`", body, re.M):
            folder = folder.rstrip("/")
            if folder not in dict(out):
                problems.append(f"the still-to-move line of {folder} names no row of the map")
            elif folder in openssl:
                problems.append(f"the still-to-move line of {folder} names a row that allows "
                                f"OpenSSL")
            moving.add(folder)
    return out, openssl, moving, problems


def tree_sources(root):
    """The source files below the root as relative paths, build trees and hidden folders aside."""
    found = []
    for folder, dirs, names in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not d.startswith(".") and
                         not os.path.isfile(os.path.join(folder, d, "CMakeCache.txt")))
        for name in sorted(names):
            if name.endswith(SOURCE):
                found.append(os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/"))
    return found


class Tree:
    """The sources of the suite and the rows they belong to."""

    def __init__(self, root, folders):
        self.root = root
        self.files = tree_sources(root)
        self.known = set(self.files)
        self.by_name = {}
        for rel in self.files:
            self.by_name.setdefault(rel.rsplit("/", 1)[-1], []).append(rel)
        self.folders = sorted(folders, key=len, reverse=True)

    def unit_of(self, rel):
        for folder in self.folders:
            if rel.startswith(folder + "/"):
                return folder
        return None

    def resolve(self, rel, written):
        """The files of the suite an include may name: beside the including file, else every file
        whose path ends in what is written (the include folders of the build decide between them,
        so each one is taken as possible)."""
        beside = os.path.normpath(os.path.join(os.path.dirname(rel), written)).replace(os.sep, "/")
        if beside in self.known:
            return [beside]
        written = os.path.normpath(written).replace(os.sep, "/")
        name = written.rsplit("/", 1)[-1]
        return [g for g in self.by_name.get(name, []) if g == written or g.endswith("/" + written)]


def openssl_uses(tree, rel, lines):
    """What of OpenSSL the file uses: (line, what) pairs."""
    uses = []
    for number, line in enumerate(lines, 1):
        m = SYSTEM_INCLUDE.match(line)
        if m:
            uses.append((number, f"includes <{m.group(1)}>"))
            continue
        m = INCLUDE.match(line)
        if m:
            for target in tree.resolve(rel, m.group(1)):
                if (target.startswith(OPENSSL_OWNERS) and
                        target.rsplit("/", 1)[-1] not in NOT_OPENSSL_OBJECTS):
                    uses.append((number, f"includes {target}, which hands out OpenSSL objects"))
                    break
    code = NOT_CODE.sub(lambda m: "\n" * m.group(0).count("\n") + ('""' if m.group(0)[0] in "\"'"
                                                                     else " "), "".join(lines))
    for number, line in enumerate(code.split("\n"), 1):
        for name in sorted(set(OPENSSL_CALL.findall(line))):
            uses.append((number, f"calls OpenSSL's {name}"))
    return uses


def check_tree(root, layers):
    """The problems found, and how many files and includes between rows were looked at."""
    rows, openssl, moving, problems = read_tree_map(layers)
    if not rows:
        return problems, 0, 0
    allowed = dict(rows)
    tree = Tree(root, allowed)
    files = arrows = 0
    still_using = set()
    for rel in tree.files:
        if is_caller(rel):
            continue
        files += 1
        unit = tree.unit_of(rel)
        if unit is None:
            problems.append(f"{rel}: its folder is in no row of the tree folder map")
            continue
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            lines = f.readlines()
        for number, line in enumerate(lines, 1):
            m = INCLUDE.match(line)
            targets = tree.resolve(rel, m.group(1)) if m else []
            if not targets:
                continue  # a system header or one the build makes
            products = [t for t in targets if not is_caller(t)]
            if not products:
                problems.append(f"{rel}:{number}: includes the test file {targets[0]}")
                continue
            units = [tree.unit_of(t) for t in products]
            if unit in units:
                continue
            arrows += 1
            if not set(units) & allowed[unit]:
                problems.append(f"{rel}:{number}: {unit} includes {products[0]}, but its row "
                                f"does not allow {units[0]}")
        if unit in openssl:
            continue
        uses = openssl_uses(tree, rel, lines)
        if unit in moving:
            still_using.update([unit] if uses else [])
            continue
        for number, what in uses:
            problems.append(f"{rel}:{number}: {unit} {what}, but its row does not allow OpenSSL")
    for unit in sorted(moving - still_using):
        problems.append(f"{unit} uses no OpenSSL any more: drop its line from the still-to-move "
                        f"list")
    return problems, files, arrows


# ----------------------------------------------------------------------------------------------
# Crafted trees: the map, the files with their lines, and what the check must say of them.

ENGINE_MAP = """| Folder | What it holds | May include |
|---|---|---|
| `low/` | the bottom | — |
| `Top.h` | a declaration | `low` |
| `high/` | above | `low` `Top.h` |
| `Top.cpp` | sees all | every folder |
"""
ENGINE_CLEAN = {
    "Top.h": ['#include "low/A.h"'],
    "Top.cpp": ['#include "Top.h"', '#include "high/B.h"', '#include "low/A.h"'],
    "low/A.h": [],
    "low/A.cpp": ['#include "A.h"', "#include <vector>", '#include "NotInTheEngine.h"'],
    "high/B.h": ['#include "low/A.h"'],
    "high/B.cpp": ['#include "B.h"', '#include "Top.h"', '#include "low/A.h"'],
    "tests/Support.h": ['#include "high/B.h"'],
    "high/tests/BTest.cpp": ['#include "B.h"', '#include "tests/Support.h"', '#include "Top.cpp"'],
    "fuzz/Fuzz.cpp": ['#include "Top.cpp"'],
}
ENGINE_CASES = [
    ("the layered engine passes", ENGINE_CLEAN, ENGINE_MAP, []),
    ("an upward include fails",
     {**ENGINE_CLEAN, "low/A.cpp": ['#include "A.h"', '#include "high/B.h"']}, ENGINE_MAP,
     ["low/A.cpp:2: low includes high/B.h, but its row does not allow high"]),
    ("an upward include written from the folder fails",
     {**ENGINE_CLEAN, "low/A.cpp": ['#include "../high/B.h"']}, ENGINE_MAP,
     ["low/A.cpp:1: low includes high/B.h, but its row does not allow high"]),
    ("the declaration may not include what is above it",
     {**ENGINE_CLEAN, "Top.h": ['#include "high/B.h"']}, ENGINE_MAP,
     ["Top.h:1: Top.h includes high/B.h, but its row does not allow high"]),
    ("a folder the map lacks fails", {**ENGINE_CLEAN, "extra/C.cpp": ['#include "low/A.h"']},
     ENGINE_MAP, ["extra/C.cpp: extra is not in the engine folder map"]),
    ("a new file at the top fails", {**ENGINE_CLEAN, "Loose.h": []}, ENGINE_MAP,
     ["Loose.h: Loose.h is not in the engine folder map"]),
    ("a source including test support fails",
     {**ENGINE_CLEAN, "high/B.cpp": ['#include "tests/Support.h"']}, ENGINE_MAP,
     ["high/B.cpp:1: includes the test file tests/Support.h"]),
    ("a row naming a row below it fails", ENGINE_CLEAN, ENGINE_MAP.replace("| — |", "| `high` |"),
     ["map row low may include high, which is not a row above it"]),
    ("a missing map fails", ENGINE_CLEAN, "no map here\n",
     ["README.md: no engine folder map between " + ENGINE_BEGIN + " and " + ENGINE_END]),
]

TREE_MAP = """| Folder | What it holds | May include | OpenSSL |
|---|---|---|---|
| `platform/` | stand-ins, OpenSSL's owners | — | yes |
| `libs/core/` | the checks | `platform` | yes |
| `app/frame/` | screens | `libs/core` `platform` | no |
| `app/verification/` | pages | `app/frame` `libs/core` `platform` | no |
| `app/frame/program/` | main | every folder | no |
"""
MOVING = "- `app/verification/`: its readers move into libs/core\n"
TREE_CLEAN = {
    "platform/openssl/OpenSslOwned.h": ["#include <openssl/x509.h>"],
    "platform/openssl/SecretWiper.h": ["#include <openssl/crypto.h>"],
    "platform/certstore/Cert.h": ['#include "OpenSslOwned.h"', "X509* Certificate();"],
    "platform/certstore/Times.h": [],
    "platform/certstore/Cert.cpp": ['#include "Cert.h"', "#include <openssl/pem.h>",
                                    "return X509_get0_notAfter(m_cert);"],
    "libs/core/Checks.h": ['#include "Cert.h"'],
    "libs/core/Checks.cpp": ['#include "Checks.h"', "#include <openssl/x509.h>",
                             "return X509_CRL_verify(crl, key) == 1;"],
    "app/frame/Screen.h": ['#include "Checks.h"'],
    "app/frame/Screen.cpp": [
        '#include "Screen.h"', '#include "SecretWiper.h"', '#include "Cert.h"', "#include <vector>",
        '#include "Screen.moc"', '#include "Times.h"',
        "// the store's reader, not X509_verify_cert(ctx) of our own",
        'Log("X509_free(x) is never called here");', "Shown(cert.Certificate());"],
    "app/verification/Times.h": [],
    "app/verification/Page.h": ['#include "Screen.h"'],
    "app/verification/Page.cpp": ['#include "Page.h"', '#include "Times.h"', '#include "Checks.h"'],
    "app/frame/program/Main.cpp": ['#include "Page.h"', '#include "Screen.h"'],
    "app/frame/tests/Made.cpp": ["#include <openssl/x509.h>", '#include "Page.h"',
                                 '#include "OpenSslOwned.h"', "X509* made = X509_new();"],
    "tests/support/Support.h": [],
    "bench/Bench.cpp": ["#include <openssl/evp.h>", '#include "Main.cpp"'],
}


def tree_with(path, lines):
    return {**TREE_CLEAN, path: lines}


PAGE_WITH_OPENSSL = ['#include "Page.h"', "#include <openssl/ocsp.h>", "OCSP_resp_find(b, id, -1);"]
TREE_CASES = [
    ("the layered tree passes", TREE_CLEAN, TREE_MAP, "", []),
    ("an app file including an OpenSSL header fails",
     tree_with("app/frame/Screen.cpp", ['#include "Screen.h"', "#include <openssl/x509.h>"]),
     TREE_MAP, "",
     ["app/frame/Screen.cpp:2: app/frame includes <openssl/x509.h>, but its row does not allow "
      "OpenSSL"]),
    ("an app file calling OpenSSL through a platform header fails",
     tree_with("app/frame/Screen.cpp", ['#include "Cert.h"',
                                        "if (X509_cmp_current_time(X509_get0_notAfter(c)) > 0) {"]),
     TREE_MAP, "",
     ["app/frame/Screen.cpp:2: app/frame calls OpenSSL's X509_cmp_current_time, but its row does "
      "not allow OpenSSL",
      "app/frame/Screen.cpp:2: app/frame calls OpenSSL's X509_get0_notAfter, but its row does not "
      "allow OpenSSL"]),
    ("an app file holding OpenSSL objects through their owners fails",
     tree_with("app/frame/Screen.h", ['#include "Checks.h"', '#include "OpenSslOwned.h"']),
     TREE_MAP, "",
     ["app/frame/Screen.h:2: app/frame includes platform/openssl/OpenSslOwned.h, which hands out "
      "OpenSSL objects, but its row does not allow OpenSSL"]),
    ("a lower layer including an upper one fails",
     tree_with("libs/core/Checks.cpp", ['#include "Checks.h"', '#include "Screen.h"']),
     TREE_MAP, "",
     ["libs/core/Checks.cpp:2: libs/core includes app/frame/Screen.h, but its row does not allow "
      "app/frame"]),
    ("the frame including the program above it fails",
     tree_with("app/frame/Screen.cpp", ['#include "../frame/program/Main.cpp"']), TREE_MAP, "",
     ["app/frame/Screen.cpp:1: app/frame includes app/frame/program/Main.cpp, but its row does not "
      "allow app/frame/program"]),
    ("a source including test support fails",
     tree_with("app/frame/Screen.cpp", ['#include "support/Support.h"']), TREE_MAP, "",
     ["app/frame/Screen.cpp:1: includes the test file tests/support/Support.h"]),
    ("a folder the map lacks fails", tree_with("extra/E.cpp", ['#include "Cert.h"']), TREE_MAP, "",
     ["extra/E.cpp: its folder is in no row of the tree folder map"]),
    ("a row naming a row below it fails", TREE_CLEAN,
     TREE_MAP.replace("OpenSSL's owners | — |", "OpenSSL's owners | `app/frame` |"),
     "", ["map row platform may include app/frame, which is not a row above it"]),
    ("an OpenSSL column that says neither yes nor no fails", TREE_CLEAN,
     TREE_MAP.replace("| `libs/core` `platform` | no |", "| `libs/core` `platform` | maybe |"), "",
     ["map row app/frame says 'maybe' of OpenSSL: write yes or no"]),
    ("pages still reading with OpenSSL fail without their still-to-move line",
     tree_with("app/verification/Page.cpp", PAGE_WITH_OPENSSL), TREE_MAP, "",
     ["app/verification/Page.cpp:2: app/verification includes <openssl/ocsp.h>, but its row does "
      "not allow OpenSSL",
      "app/verification/Page.cpp:3: app/verification calls OpenSSL's OCSP_resp_find, but its row "
      "does not allow OpenSSL"]),
    ("pages still reading with OpenSSL pass with their still-to-move line",
     tree_with("app/verification/Page.cpp", PAGE_WITH_OPENSSL), TREE_MAP, MOVING, []),
    ("a still-to-move line outlives its use and fails", TREE_CLEAN, TREE_MAP, MOVING,
     ["app/verification uses no OpenSSL any more: drop its line from the still-to-move list"]),
    ("a missing map fails", TREE_CLEAN, None, "",
     ["LAYERS.md: no tree folder map between " + TREE_BEGIN + " and " + TREE_END]),
]


def write_files(top, files):
    for rel, lines in files.items():
        path = os.path.join(top, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write("".join(line + "\n" for line in lines))


def report(title, expected, problems, arrows):
    if problems != expected or (not expected and arrows == 0):
        print(f"FAIL {title}: expected {expected}, got {problems} ({arrows} includes)")
        return 1
    print(f"ok   {title}")
    return 0


def self_test_engine():
    failures = 0
    for title, files, table, expected in ENGINE_CASES:
        with tempfile.TemporaryDirectory() as work:
            engine = os.path.join(work, "engine")
            write_files(engine, files)
            readme = os.path.join(work, "README.md")
            with open(readme, "w", encoding="utf-8") as f:
                f.write(f"# engine\n{ENGINE_BEGIN}\n{table}{ENGINE_END}\n" if "Folder" in table
                        else table)
            problems, _, arrows = check_engine(engine, readme)
            problems = [p.replace(readme, "README.md") for p in problems]
            failures += report(f"engine: {title}", expected, problems, arrows)
    return failures


def self_test_tree():
    failures = 0
    for title, files, table, moving, expected in TREE_CASES:
        with tempfile.TemporaryDirectory() as work:
            write_files(work, files)
            # A build tree below the root is not read.
            build = {"CMakeCache.txt": [], "gen/Made.cpp": ["#include <openssl/x509.h>"]}
            write_files(os.path.join(work, "build"), build)
            layers = os.path.join(work, "LAYERS.md")
            with open(layers, "w", encoding="utf-8") as f:
                if table is None:
                    f.write("no map here\n")
                else:
                    f.write(f"# layers\n{TREE_BEGIN}\n{table}{TREE_END}\n\n"
                            f"{MOVE_BEGIN}\n{moving}{MOVE_END}\n")
            problems, _, arrows = check_tree(work, layers)
            problems = [p.replace(layers, "LAYERS.md") for p in problems]
            failures += report(f"tree: {title}", expected, problems, arrows)
    return failures


def run(name, problems, files, arrows, what):
    for problem in problems:
        print(problem)
    if not problems and arrows == 0:
        print(f"no include between {what} rows was found: the folders are not where they were")
        return 1
    print(f"{name}: {files} files, {arrows} includes between {what} rows: {len(problems)} problems"
          if problems else
          f"{name}: {files} files, {arrows} includes between {what} rows, all allowed by the map")
    return 1 if problems else 0


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--map", choices=("tree", "engine", "both"), default="both")
    parser.add_argument("--root", default=top, help="the suite's top folder")
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    tree = args.map in ("tree", "both")
    engine = args.map in ("engine", "both")
    if args.self_test:
        failures = (self_test_tree() if tree else 0) + (self_test_engine() if engine else 0)
        return 1 if failures else 0
    root = os.path.abspath(args.root)
    failed = 0
    if tree:
        failed |= run("tree", *check_tree(root, os.path.join(root, "LAYERS.md")), "tree")
    if engine:
        failed |= run("engine", *check_engine(os.path.join(root, "libs/xades/engine"),
                                              os.path.join(root, "libs/xades/README.md")), "engine")
    return failed


if __name__ == "__main__":
    sys.exit(main())
