#!/usr/bin/env python3
"""Symbols an object uses from a folder its line of cmake/layers.txt does not allow.

The include check sees only quoted includes; a routine declared in a folder's
own header but defined higher up, or called through a declaration written by
hand, links across the layers unseen. This reads the objects of a build with
nm: every undefined symbol of an object is matched to the object that defines
it (strong definitions only: inline and template code is defined wherever it
is used), and the pair is listed when the user's folder may not include the
definer's. Tests, benchmarks and fuzzers are left out, as in the include check.

  tools/layer-symbols.py BUILD_DIR [--under PREFIX] [--list]

prints one line "N uses of S symbols: ..." with the uses per library, and with --list
every use as "user folder -> definer folder: symbol (user object)". Exits 1
when any use is found under PREFIX (all folders by default).
"""

import argparse
import os
import re
import subprocess
import sys
from collections import Counter, defaultdict

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TEST_FOLDER = re.compile(r"(^|/)(tests|bench|benchmarks|fuzz)/")


def read_rules(path):
    allowed = {}
    for line in open(path, encoding="utf-8"):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        unit, _, targets = line.partition(":")
        if unit != "order":
            allowed[unit.strip()] = targets.split()
    return allowed


def unit_of(path, units):
    # The longest folder that holds the file, as the include check takes it.
    best = ""
    for unit in units:
        if path.startswith(unit + "/") and len(unit) > len(best):
            best = unit
    return best


def allows(allowed, src, dst):
    if src == dst:
        return True
    for target in allowed.get(src, []):
        if target.endswith("*"):
            if dst.startswith(target[:-1]):
                return True
        elif target == dst:
            return True
    return False


def source_of(build, obj):
    # build/<dir>/CMakeFiles/<target>.dir/<path>.o -> <dir>/<path>
    rel = os.path.relpath(obj, build)
    m = re.match(r"^(.*?)/?CMakeFiles/[^/]+\.dir/(.+)\.o$", rel)
    if not m:
        return None
    return os.path.normpath(os.path.join(m.group(1), m.group(2)))


def symbols(obj):
    out = subprocess.run(["nm", "-P", obj], capture_output=True, text=True, check=False).stdout
    defined, undefined = set(), set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) < 2:
            continue
        name, kind = parts[0], parts[1]
        if kind == "U":
            undefined.add(name)
        elif kind in ("T", "D", "B", "R", "G", "S"):
            defined.add(name)
    return defined, undefined


def exported(units):
    names = {}
    for library in sorted(os.listdir(ROOT)):
        exports = os.path.join(ROOT, library, "exports")
        if not os.path.isdir(exports):
            continue
        unit = unit_of(library + "/include/x.h", units)
        for base, _, files in os.walk(exports):
            for f in files:
                for line in open(os.path.join(base, f), encoding="utf-8"):
                    if line.strip() and not line.startswith("#"):
                        names[line.strip()] = unit
    return names


def demangle(names):
    if not names:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True,
                         check=False).stdout.splitlines()
    return dict(zip(names, out)) if len(out) == len(names) else {n: n for n in names}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--under", default="", help="count only users under this folder")
    parser.add_argument("--list", action="store_true", help="list every use")
    parser.add_argument("--rules", default=os.path.join(ROOT, "cmake", "layers.txt"))
    args = parser.parse_args()

    allowed = read_rules(args.rules)
    units = list(allowed)
    objects = {}
    for base, _, files in os.walk(args.build):
        for f in files:
            if not f.endswith(".o"):
                continue
            obj = os.path.join(base, f)
            src = source_of(args.build, obj)
            if src is None or TEST_FOLDER.search(src) or not os.path.exists(os.path.join(ROOT, src)):
                continue
            unit = unit_of(src, units)
            if unit:
                objects[obj] = (src, unit)

    definer = defaultdict(set)
    uses = {}
    for obj, (src, unit) in objects.items():
        defined, undefined = symbols(obj)
        # The test support's allocation hooks stand in for the stubs' in tests only.
        if unit != "testing":
            for name in defined:
                definer[name].add(unit)
        uses[obj] = undefined
    # An exported routine belongs to its library's public headers, whoever defines it.
    for name, unit in exported(units).items():
        definer[name] = {unit}

    found = set()
    for obj, undefined in uses.items():
        src, unit = objects[obj]
        if not src.startswith(args.under):
            continue
        for name in undefined:
            for home in definer.get(name, ()):
                if not allows(allowed, unit, home):
                    found.add((unit, home, name, src))

    names = demangle(sorted({f[2] for f in found}))
    # A use is one object calling one symbol; a symbol counts once.
    per_library = Counter()
    for unit, _, _, _ in found:
        per_library["plexura/dravik" if unit.startswith("plexura/dravik/") else unit.split("/")[0]] += 1
    print(f"{len(found)} uses of {len({f[2] for f in found})} symbols: " +
          ", ".join(f"{k} {v}" for k, v in sorted(per_library.items())))
    if args.list:
        for unit, home, name, src in sorted(found):
            print(f"{unit} -> {home}: {names.get(name, name)} ({src})")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
