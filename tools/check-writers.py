#!/usr/bin/env python3
"""Every open for writing in the sources outside the two openers.

Every file the libraries and programs write goes through the side-file
opener (common/support/side_file.h) or the core's whole-file writer
(core/src/files/output_file.cpp), which keep the output rule and refuse
the run's own inputs and outputs. This lists every other place that opens a
file for writing: fopen/freopen/fdopen with a mode that writes (or a mode
that is not a literal), open/openat with O_WRONLY, O_RDWR, O_CREAT, O_TRUNC
or O_APPEND, creat, std::ofstream and std::fstream, mkstemp and tmpfile.
Tests, benchmarks, fuzzers and the test support (testing/) are left out.

  tools/check-writers.py [SOURCE_DIR] [--allowed FILE] [--list]

The reviewed exceptions are in tools/writers-allowed.txt, one a line:
"path: the call's line, blanks trimmed" ('#' starts a comment). Exits 1,
naming each, when a writer is found that the list does not hold, or when
the list holds one that is no longer there.
"""

import argparse
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OPENERS = {"common/support/side_file.h", "core/src/files/output_file.cpp"}
SKIPPED = re.compile(r"(^|/)(tests|bench|benchmarks|fuzz)/|^testing/|^(build[^/]*|\.[^/]*)/")
SUFFIXES = (".cpp", ".cc", ".c", ".h", ".hpp")

STDIO = re.compile(r"\b(fopen|fopen64|freopen|fdopen)\s*\(")
LITERAL_READ = re.compile(r'^"r[b]?"$')
OPEN_FLAGS = re.compile(r"\bO_(WRONLY|RDWR|CREAT|TRUNC|APPEND)\b")
OTHER = re.compile(r"\b(creat|mkstemp|mkostemp|mkstemps|tmpfile)\s*\(|\b(std::)?(ofstream|fstream)\b")


def string_end(text, i):
    """Where the string literal opening at TEXT[I] ends (past its closing quote)."""
    j = i + 1
    while j < len(text) and text[j] != '"':
        j += 2 if text[j] == "\\" else 1
    return j + 1


def arguments(text, start):
    """The call's arguments from the '(' at START, split at the top level."""
    depth, current, out = 0, "", []
    i = start
    while i < len(text):
        c = text[i]
        if c == '"':
            j = string_end(text, i)
            current += text[i:j]
            i = j
            continue
        if c in "([{":
            depth += 1
            if depth == 1:
                i += 1
                continue
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                out.append(current.strip())
                return out
        elif c == "," and depth == 1:
            out.append(current.strip())
            current = ""
            i += 1
            continue
        current += c
        i += 1
    return out


def strip_comments(line, in_block):
    """The line without comments; and whether a block comment runs on."""
    out, i = "", 0
    while i < len(line):
        if in_block:
            end = line.find("*/", i)
            if end < 0:
                return out, True
            i, in_block = end + 2, False
            continue
        if line.startswith("//", i):
            break
        if line.startswith("/*", i):
            in_block = True
            i += 2
            continue
        if line[i] == '"':
            j = string_end(line, i)
            out += line[i:j]
            i = j
            continue
        out += line[i]
        i += 1
    return out, in_block


def writers(path):
    """The lines of PATH that open a file for writing, trimmed."""
    found = []
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            lines = f.read().split("\n")
    except OSError:
        return found
    in_block = False
    for n, raw in enumerate(lines):
        line, in_block = strip_comments(raw, in_block)
        if "#include" in line:
            continue
        hit = False
        for m in STDIO.finditer(line):
            # The mode may be on the next line.
            text = line + " " + " ".join(strip_comments(l, False)[0] for l in lines[n + 1:n + 3])
            args = arguments(text, m.end() - 1)
            mode = args[1] if len(args) > 1 else ""
            if not LITERAL_READ.match(mode):
                hit = True
        if OPEN_FLAGS.search(line) or OTHER.search(line):
            hit = True
        if hit:
            found.append(raw.strip())
    return found


def scan(root):
    result = []
    for folder, dirs, files in os.walk(root):
        rel_folder = os.path.relpath(folder, root)
        rel_folder = "" if rel_folder == "." else rel_folder + "/"
        dirs[:] = sorted(d for d in dirs if not SKIPPED.search(rel_folder + d + "/"))
        for name in sorted(files):
            rel = rel_folder + name
            if not name.endswith(SUFFIXES) or rel in OPENERS or SKIPPED.search(rel):
                continue
            for line in writers(os.path.join(folder, name)):
                result.append((rel, line))
    return result


def read_allowed(path):
    allowed = []
    if not os.path.exists(path):
        return allowed
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            rel, _, code = line.partition(": ")
            allowed.append((rel.strip(), code.strip()))
    return allowed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("source", nargs="?", default=ROOT)
    parser.add_argument("--allowed", default=os.path.join(ROOT, "tools", "writers-allowed.txt"))
    parser.add_argument("--list", action="store_true", help="print every writer found, allowed or not")
    args = parser.parse_args()
    found = scan(args.source)
    allowed = read_allowed(args.allowed)
    faults = 0
    for rel, line in found:
        if args.list:
            print(f"{rel}: {line}")
        if (rel, line) not in allowed:
            faults += 1
            print(f"{rel}: opens a file for writing outside the two openers: {line}")
    for rel, line in allowed:
        if (rel, line) not in found and os.path.exists(os.path.join(args.source, rel)):
            faults += 1
            print(f"{rel}: the allowed writer is no longer there (remove it from the list): {line}")
    print(f"writers outside the openers: {len(found)} found, {faults} not reviewed")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
