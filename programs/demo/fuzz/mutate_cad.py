#!/usr/bin/env python3
"""Structure-aware mutation of STEP, IGES and BREP files, run through qv-demo.

Each mutant changes one to four values inside the file's entity records (a
number, a reference, an entity or shape type, an enumeration, a string or
Hollerith length, a directory field, a section count, an index or a flag
word) and keeps the rest of the framing, so that the readers get past the
syntax and the steps after them see the damage. Every mutant runs through
the program with a time and a memory limit; a run that ends by a signal (or
with a status above 128) or outlives the limit is counted and its file kept,
as is one that fails (status 1) without a word of why (counted apart).

usage: mutate_cad.py --program BUILD/programs/demo/qv-demo [--count N] [--seed S]
                     [--jobs J] [--timeout SECONDS] [--memory MB] [--keep DIR]
                     [--work DIR] [--write-only] [--progress N] FILE.step|FILE.igs|FILE.brep ...
  --count     mutants per file (default 100); mutant i of a file under seed S
              is always the same file
  --keep      where the mutants that ended by a signal or hung are copied
              (and, named silent-*, those that failed without a reason)
  --write-only  write the mutants into --work and run nothing
The exit status is 0 when no run ended by a signal or hung, 1 otherwise.
"""

import argparse
import collections
import os
import random
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor

# Integers that break counts, indices and sizes.
EDGE_INTS = [0, 1, -1, 2, 3, 7, 255, 1000, 65535, 65536, 2**31 - 1, 2**31, -(2**31), 2**32 + 1, 10**11]
EDGE_REALS = ["0.", "-0.", "1.E-300", "1.E300", "1.7976931348623157E308", "1.E309", "-1.E309", "4.9E-324"]


class Site:
    """A value inside a record: its place in the text and what it is."""

    __slots__ = ("start", "end", "kind", "text")

    def __init__(self, start, end, kind, text):
        self.start, self.end, self.kind, self.text = start, end, kind, text


def new_int(rng, text, peers):
    try:
        n = int(text)
    except ValueError:
        n = 0
    choice = rng.random()
    if choice < 0.35:
        value = rng.choice(EDGE_INTS)
    elif choice < 0.7:
        value = n + rng.choice([-2, -1, 1, 2, n if n else 1])
    elif choice < 0.85 and peers:
        return rng.choice(peers)
    else:
        digits = list(str(abs(n)))
        digits[rng.randrange(len(digits))] = rng.choice("0123456789")
        value = int("".join(digits)) * (-1 if n < 0 else 1)
    return str(value)


def new_real(rng, text, peers):
    try:
        x = float(text.replace("D", "E").replace("d", "e"))
    except ValueError:
        x = 1.0
    choice = rng.random()
    if choice < 0.35:
        return rng.choice(EDGE_REALS)
    if choice < 0.5 and peers:
        return rng.choice(peers)
    if choice < 0.65:
        return repr(-x) if x else "-1."
    if choice < 0.8:
        return "%.17G" % (x * rng.choice([1e-12, 1e-6, 0.5, 2.0, 1e6, 1e12]))
    if choice < 0.9:
        return "%.17G" % (x + rng.choice([1e-9, -1e-9, 1e-3, 1.0]))
    digits = list(text)
    spots = [i for i, c in enumerate(digits) if c.isdigit()]
    if spots:
        digits[rng.choice(spots)] = rng.choice("0123456789")
    return "".join(digits)


def as_step_real(text):
    # A STEP real needs its point.
    if re.fullmatch(r"[-+]?\d+", text):
        return text + "."
    if re.fullmatch(r"[-+]?\d+[eE][-+]?\d+", text):
        mantissa, exponent = re.split("[eE]", text)
        return mantissa + ".E" + exponent
    return text


# ---------------------------------------------------------------------------
# STEP: the records of the DATA section.

STEP_TOKEN = re.compile(
    r"'(?:[^']|'')*'|#\d+|\.[A-Z_][A-Z0-9_]*\.|[-+]?\d+\.\d*(?:[eE][-+]?\d+)?|[-+]?\d+|[A-Z_][A-Z0-9_]*|.",
    re.S)


class StepFile:
    def __init__(self, text):
        self.text = text
        start = text.find("DATA;")
        end = text.find("ENDSEC;", start if start >= 0 else 0)
        if start < 0 or end < 0:
            raise ValueError("no DATA section")
        self.sites = []
        self.ids = []
        by_kind = collections.defaultdict(list)
        depth = 0
        for m in STEP_TOKEN.finditer(text, start + 5, end):
            tok = m.group(0)
            if tok.isspace():
                continue
            if tok == "(":
                depth += 1
            elif tok == ")":
                depth -= 1
            elif tok == ";":
                depth = 0
            if tok.startswith("'"):
                kind = "string"
            elif tok.startswith("#"):
                # The record's own number stands before its '='.
                rest = text[m.end():m.end() + 8].lstrip()
                kind = "id" if depth == 0 and rest.startswith("=") else "ref"
                if kind == "id":
                    self.ids.append(int(tok[1:]))
            elif tok.startswith("."):
                kind = "enum"
            elif re.fullmatch(r"[-+]?\d+\.\d*(?:[eE][-+]?\d+)?", tok):
                kind = "real"
            elif re.fullmatch(r"[-+]?\d+", tok):
                kind = "int"
            elif re.fullmatch(r"[A-Z_][A-Z0-9_]*", tok):
                kind = "name"
            elif tok in ",":
                kind = "comma"
            else:
                continue
            self.sites.append(Site(m.start(), m.end(), kind, tok))
            by_kind[kind].append(tok)
        self.peers = by_kind

    def mutate(self, rng, changes):
        edits = []
        candidates = [s for s in self.sites if s.kind != "comma"]
        for _ in range(changes):
            if rng.random() < 0.08:
                # A parameter dropped: the comma before it and the value.
                commas = [s for s in self.sites if s.kind == "comma"]
                site = rng.choice(commas)
                after = next((s for s in self.sites if s.start > site.start and s.kind != "comma"), None)
                if after is not None:
                    edits.append((site.start, after.end, ""))
                continue
            site = rng.choice(candidates)
            edits.append((site.start, site.end, self.replacement(rng, site)))
        return apply_edits(self.text, edits)

    def replacement(self, rng, site):
        peers = self.peers[site.kind]
        if site.kind in ("ref", "id"):
            top = max(self.ids) if self.ids else 1
            choice = rng.random()
            if choice < 0.5:
                return "#%d" % rng.choice(self.ids)
            return "#%d" % rng.choice([0, top + 1, 2**31, 10**11, int(site.text[1:]) + rng.choice([-1, 1])])
        if site.kind == "name":
            if rng.random() < 0.8:
                return rng.choice(peers)
            letters = list(site.text)
            letters[rng.randrange(len(letters))] = rng.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZ_")
            return "".join(letters)
        if site.kind == "enum":
            return rng.choice(peers + [".T.", ".F.", ".U.", ".UNSPECIFIED."])
        if site.kind == "string":
            return rng.choice(["''", "'" + "x" * rng.choice([1, 255, 4096]) + "'", rng.choice(peers)])
        if site.kind == "int":
            return new_int(rng, site.text, peers)
        return as_step_real(new_real(rng, site.text, peers))


def apply_edits(text, edits):
    # Later edits first; an edit overlapping one already made is dropped.
    out = text
    taken_from = len(text) + 1
    for start, end, new in sorted(edits, key=lambda e: -e[0]):
        if end > taken_from:
            continue
        out = out[:start] + new + out[end:]
        taken_from = start
    return out


# ---------------------------------------------------------------------------
# IGES: fixed 80-column records, entities as a directory pair of 8-column
# fields and parameters in columns 1-64.

def hollerith_end(text, i):
    """The end of a Hollerith string starting at i, or None."""
    m = re.match(r"\s*(\d+)H", text[i:])
    if not m:
        return None
    return i + m.end() + int(m.group(1))


class IgesFile:
    def __init__(self, text):
        lines = text.splitlines()
        self.sections = collections.defaultdict(list)
        for line in lines:
            if len(line) < 73:
                line = line.ljust(80)
            self.sections[line[72]].append(line)
        if not self.sections["D"] or not self.sections["P"]:
            raise ValueError("no directory or parameter section")
        global_text = "".join(l[:72] for l in self.sections["G"])
        self.delim, self.end_mark = ",", ";"
        if global_text.startswith("1H"):
            self.delim = global_text[2]
            rest = global_text[4:]
            if rest.startswith("1H"):
                self.end_mark = rest[2]
        d = self.sections["D"]
        self.entities = []
        for k in range(0, len(d) - 1, 2):
            fields = [d[k][8 * j:8 * j + 8] for j in range(9)] + [d[k + 1][8 * j:8 * j + 8] for j in range(9)]
            self.entities.append({"fields": fields})
        p = self.sections["P"]
        for e in self.entities:
            try:
                first, count = int(e["fields"][1]), int(e["fields"][12])
            except ValueError:
                first, count = 0, 0
            e["params"] = "".join(l[:64] for l in p[first - 1:first - 1 + count]).rstrip()
        self.pointers = [str(2 * k + 1) for k in range(len(self.entities))]

    def param_sites(self, params):
        sites = []
        i = 0
        while i < len(params):
            end = hollerith_end(params, i)
            if end is not None:
                m = re.match(r"\s*(\d+)H", params[i:])
                sites.append(Site(i + m.start(1), i + m.end(1), "length", m.group(1)))
                i = end
                continue
            j = i
            while j < len(params) and params[j] not in (self.delim, self.end_mark):
                j += 1
            value = params[i:j].strip()
            if value:
                if re.fullmatch(r"[-+]?\d+", value):
                    kind = "pointer" if value in self.pointers and int(value) > 0 else "int"
                else:
                    kind = "real"
                lead = len(params[i:j]) - len(params[i:j].lstrip())
                sites.append(Site(i + lead, i + lead + len(value), kind, value))
            i = j + 1
        return sites

    def mutate(self, rng, changes):
        entities = [{"fields": list(e["fields"]), "params": e["params"]} for e in self.entities]
        fixed = set()  # (entity, field) written as mutated, not recomputed
        for _ in range(changes):
            k = rng.randrange(len(entities))
            e = entities[k]
            if rng.random() < 0.25:
                # A directory field: entity type, pointers, line count, form, status.
                j = rng.choice([0, 1, 2, 3, 4, 5, 6, 8, 9, 12, 13])
                old = e["fields"][j].strip()
                peers = [x["fields"][j].strip() for x in entities if x["fields"][j].strip()]
                value = new_int(rng, old or "0", peers) if j != 8 else "".join(
                    rng.choice("0123456789") if rng.random() < 0.3 else c for c in old.rjust(8, "0"))
                e["fields"][j] = value[-8:].rjust(8)
                if j in (0, 9):
                    e["fields"][0] = e["fields"][9] = e["fields"][j]
                fixed.add((k, j))
                continue
            sites = self.param_sites(e["params"])
            if not sites:
                continue
            site = rng.choice(sites)
            if site.kind == "pointer":
                new = rng.choice(self.pointers + [str(int(site.text) + 1), "0", "-" + site.text,
                                                  str(2 * len(entities) + 1), "99999999"])
            elif site.kind in ("int", "length"):
                new = new_int(rng, site.text, None)
                if site.kind == "length":
                    new = str(abs(int(new)) % 100000)
            else:
                new = new_real(rng, site.text, None)
            e["params"] = e["params"][:site.start] + new + e["params"][site.end:]
        return self.write(entities, fixed)

    def write(self, entities, fixed):
        out_p, out_d = [], []
        for k, e in enumerate(entities):
            pointer = 2 * k + 1
            chunks = self.chunks(e["params"])
            fields = list(e["fields"])
            if (k, 1) not in fixed:
                fields[1] = str(len(out_p) + 1).rjust(8)
            if (k, 12) not in fixed:
                fields[12] = str(len(chunks)).rjust(8)
            for chunk in chunks:
                out_p.append(chunk.ljust(64) + " " + str(pointer).rjust(7) + "P" + str(len(out_p) + 1).rjust(7))
            out_d.append("".join(f.rjust(8)[:8] for f in fields[:9]) + "D" + str(2 * k + 1).rjust(7))
            out_d.append("".join(f.rjust(8)[:8] for f in fields[9:]) + "D" + str(2 * k + 2).rjust(7))
        s, g = self.sections["S"], self.sections["G"]
        t = "S%7dG%7dD%7dP%7d" % (len(s), len(g), len(out_d), len(out_p))
        lines = s + g + out_d + out_p + [t.ljust(72) + "T      1"]
        return "\n".join(lines) + "\n"

    def chunks(self, params):
        # Lines of at most 64 columns, broken after a delimiter when one is near.
        out = []
        while len(params) > 64:
            cut = max(params.rfind(self.delim, 0, 64), params.rfind(self.end_mark, 0, 64))
            cut = cut + 1 if cut > 0 else 64
            out.append(params[:cut])
            params = params[cut:]
        out.append(params)
        return out


# ---------------------------------------------------------------------------
# BREP: sections announced with their counts, then the shapes.

BREP_SECTIONS = ("Locations", "Curve2ds", "Curves", "Polygon3D", "PolygonOnTriangulations", "Surfaces",
                 "Triangulations", "Polygon2D", "TShapes")
BREP_SHAPES = ["Ve", "Ed", "Wi", "Fa", "Sh", "So", "CS", "Co"]
BREP_TOKEN = re.compile(r"\S+")


class BrepFile:
    def __init__(self, text):
        self.text = text
        if "TShapes" not in text:
            raise ValueError("no shapes section")
        self.sites = []
        by_kind = collections.defaultdict(list)
        section = None
        offset = 0
        for line in text.splitlines(keepends=True):
            words = list(BREP_TOKEN.finditer(line))
            if len(words) == 2 and words[0].group(0) in BREP_SECTIONS:
                section = words[0].group(0)
                w = words[1]
                self.sites.append(Site(offset + w.start(), offset + w.end(), "count", w.group(0)))
            elif section is not None:
                for w in words:
                    tok = w.group(0)
                    if section == "TShapes":
                        if tok in BREP_SHAPES:
                            kind = "shape"
                        elif re.fullmatch(r"[+-]\d+", tok):
                            kind = "ref"
                        elif re.fullmatch(r"[01]{7}", tok):
                            kind = "flags"
                        elif re.fullmatch(r"\d+", tok):
                            kind = "index"
                        elif re.fullmatch(r"[-+]?[\d.]+(?:[eE][-+]?\d+)?", tok):
                            kind = "real"
                        else:
                            continue
                    elif re.fullmatch(r"[-+]?\d+", tok):
                        kind = "int"
                    elif re.fullmatch(r"[-+]?[\d.]+(?:[eE][-+]?\d+)?", tok):
                        kind = "real"
                    else:
                        continue
                    self.sites.append(Site(offset + w.start(), offset + w.end(), kind, tok))
                    by_kind[kind].append(tok)
            offset += len(line)
        self.peers = by_kind
        self.shape_count = sum(1 for s in self.sites if s.kind == "shape")

    def mutate(self, rng, changes):
        edits = []
        for _ in range(changes):
            site = rng.choice(self.sites)
            edits.append((site.start, site.end, self.replacement(rng, site)))
        return apply_edits(self.text, edits)

    def replacement(self, rng, site):
        if site.kind == "shape":
            return rng.choice(BREP_SHAPES)
        if site.kind == "ref":
            sign = rng.choice("+-")
            return sign + str(rng.choice([0, 1, self.shape_count, self.shape_count + 1, 2**31,
                                          abs(int(site.text)) + rng.choice([-1, 1]),
                                          rng.randint(1, max(1, self.shape_count))]))
        if site.kind == "flags":
            return "".join(rng.choice("01") if rng.random() < 0.4 else c for c in site.text)
        if site.kind in ("count", "index", "int"):
            return new_int(rng, site.text, self.peers.get(site.kind))
        return new_real(rng, site.text, self.peers.get("real"))


# ---------------------------------------------------------------------------

def load(path):
    with open(path, encoding="latin-1", newline="") as f:
        text = f.read()
    ext = os.path.splitext(path)[1].lower()
    if ext in (".step", ".stp"):
        return StepFile(text), ext
    if ext in (".igs", ".iges"):
        return IgesFile(text), ext
    if ext == ".brep":
        return BrepFile(text), ext
    raise ValueError("unknown extension " + ext)


def run(args, mutant, out_dir, limit, memory_mb):
    def limits():
        if memory_mb:
            size = memory_mb << 20
            resource.setrlimit(resource.RLIMIT_AS, (size, size))
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))

    command = [args.program, "--in", mutant, "--out", os.path.join(out_dir, "out.mesh"),
               "--overwrite_existing_files", "yes", "--verbose", "0", "--hide_banner", "yes",
               "--global_physical_size", args.size]
    started = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               preexec_fn=limits, start_new_session=True, cwd=out_dir)
    try:
        out = process.communicate(timeout=limit)[0]
        status, hung = process.returncode, False
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        out = process.communicate()[0]
        status, hung = None, True
    # The reader's child, if the program left one behind.
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    # The reader's own ends, which the program contains in its child.
    text = out.decode("latin-1")
    contained = next((name for name, mark in CONTAINED if mark in text), None)
    silent = status == 1 and not re.search(r"error|fail|cannot|unable|stop", text, re.I)
    return status, hung, time.monotonic() - started, contained, silent


CONTAINED = [("reader crashed", "its reader crashed"), ("reader stopped", "its reader ran for more than"),
             ("reader too large", "its reader's result grew beyond")]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("files", nargs="+")
    parser.add_argument("--program")
    parser.add_argument("--count", type=int, default=100)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("--timeout", type=float, default=150.0)
    parser.add_argument("--memory", type=int, default=4096, help="address space limit in MB, 0 for none")
    parser.add_argument("--size", default="2", help="the run's --global_physical_size")
    parser.add_argument("--keep")
    parser.add_argument("--work")
    parser.add_argument("--write-only", action="store_true")
    parser.add_argument("--progress", type=int, default=0, help="a line every N runs")
    args = parser.parse_args()
    if not args.write_only and not args.program:
        parser.error("--program is needed unless --write-only")

    work = args.work or tempfile.mkdtemp(prefix="qv-mutate-")
    os.makedirs(work, exist_ok=True)
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
    jobs = []
    for path in args.files:
        model, ext = load(path)
        base = os.path.splitext(os.path.basename(path))[0]
        for i in range(args.count):
            rng = random.Random("%d/%s/%d" % (args.seed, base, i))
            changes = rng.choice([1, 1, 1, 2, 2, 3, 4])
            jobs.append(("%s-s%d-m%d%s" % (base, args.seed, i, ext), model.mutate(rng, changes)))

    if args.write_only:
        for name, text in jobs:
            with open(os.path.join(work, name), "w", encoding="latin-1", newline="") as f:
                f.write(text)
        print("wrote %d mutants to %s" % (len(jobs), work))
        return 0

    statuses = collections.Counter()
    readers = collections.Counter()
    unexplained = []
    bad = []
    lock = threading.Lock()
    seconds = [0.0]

    def one(job):
        name, text = job
        folder = tempfile.mkdtemp(dir=work)
        mutant = os.path.join(folder, name)
        with open(mutant, "w", encoding="latin-1", newline="") as f:
            f.write(text)
        status, hung, took, contained, silent = run(args, mutant, folder, args.timeout, args.memory)
        signalled = hung or status < 0 or status > 128
        with lock:
            statuses["hang" if hung else status] += 1
            if contained:
                readers[contained] += 1
            if silent:
                # A failure that does not say why: worth a look, not a signal.
                unexplained.append(name)
                if args.keep:
                    shutil.copy(mutant, os.path.join(args.keep, "silent-" + name))
            seconds[0] += took
            done = sum(statuses.values())
            if args.progress and done % args.progress == 0:
                print("%d of %d runs, %d by signal or hung" % (done, len(jobs), len(bad)), flush=True)
            if signalled:
                bad.append((name, "hang" if hung else status))
                print("%s: %s" % (name, "hang" if hung else "status %d" % status), flush=True)
                if args.keep:
                    shutil.copy(mutant, os.path.join(args.keep, name))
        shutil.rmtree(folder, ignore_errors=True)

    with ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        list(pool.map(one, jobs))
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)
    signals = sum(1 for _, s in bad if s != "hang")
    hangs = sum(1 for _, s in bad if s == "hang")
    print("runs %d, exits by signal %d, hangs %d, statuses %s, contained in the reader's child %s, "
          "failures without a message %d, %.0f s of runs" % (
              len(jobs), signals, hangs, dict(sorted(statuses.items(), key=str)), dict(sorted(readers.items())),
              len(unexplained), seconds[0]))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
