#!/usr/bin/env python3
"""Checks a volume .mesh of any element kinds against the surface it was
made from, read and measured here alone (no code of the meshers):

- every element's corners positive (the corner tetrahedra's volumes: a
  tetrahedron itself, a pyramid's four base corners, a prism's six, a
  hexahedron's eight);
- the regions: with --regions TAG:VOLUME,... each tag's elements within
  --bound per cent of its volume and no other tag; without it the whole
  mesh within --bound per cent of the volume the surface encloses;
  --regions-of OTHER.mesh takes the volumes from the regions of OTHER (a
  mesh that keeps the surface, whose regions are the solids' shells);
  with --warned FILE a region beyond the bound passes when FILE names it
  ("region N:");
- the boundary (faces met once, and faces between two tags with
  --regions) on the input: each of its vertices within --reach (a share of
  the input's bounding-box diagonal) of an input triangle, and each input
  triangle's centroid within --reach of a boundary face;
- with --faces out (or in), every triangle and quadrangle the file lists
  that bounds one element looks out of it (or into it);
- with --prisms-on TAG,... every input triangle of those tags is a face
  of a prism (its corners found by their places): it carries a layer.

  check_volume_mesh.py SURFACE.mesh VOLUME.mesh [--regions T:V,...]
                       [--regions-of OTHER.mesh] [--bound PCT] [--reach SHARE]
                       [--warned FILE] [--faces out|in] [--prisms-on T,...]

Prints one line; exits 1 on the first fault found."""

import math
import sys
from collections import defaultdict

from mesh_text import CORNERS as WIDTH, cross, det, dot, read_sections, sub

# Each corner with its three neighbours, in the order that gives a positive
# volume.
CORNERS = {
    "Tetrahedra": [(0, 1, 2, 3)],
    "Pyramids": [(0, 1, 3, 4), (1, 2, 0, 4), (2, 3, 1, 4), (3, 0, 2, 4)],
    "Prisms": [(0, 1, 2, 3), (1, 2, 0, 4), (2, 0, 1, 5), (3, 5, 4, 0), (4, 3, 5, 1), (5, 4, 3, 2)],
    "Hexahedra": [(0, 1, 3, 4), (1, 2, 0, 5), (2, 3, 1, 6), (3, 0, 2, 7), (4, 7, 5, 0), (5, 4, 6, 1),
                  (6, 5, 7, 2), (7, 6, 4, 3)],
}
# Tetrahedra that fill each kind.
PIECES = {
    "Tetrahedra": [(0, 1, 2, 3)],
    "Pyramids": [(0, 1, 2, 4), (0, 2, 3, 4)],
    "Prisms": [(0, 1, 2, 3), (1, 2, 3, 4), (2, 3, 4, 5)],
    "Hexahedra": [(0, 1, 2, 6), (0, 2, 3, 6), (0, 3, 7, 6), (0, 7, 4, 6), (0, 4, 5, 6), (0, 5, 1, 6)],
}
# Faces, each listed so that it looks out of the element.
FACES = {
    "Tetrahedra": [(0, 2, 1), (0, 1, 3), (1, 2, 3), (0, 3, 2)],
    "Pyramids": [(0, 3, 2, 1), (0, 1, 4), (1, 2, 4), (2, 3, 4), (3, 0, 4)],
    "Prisms": [(0, 2, 1), (3, 4, 5), (0, 1, 4, 3), (1, 2, 5, 4), (2, 0, 3, 5)],
    "Hexahedra": [(0, 3, 2, 1), (4, 5, 6, 7), (0, 1, 5, 4), (1, 2, 6, 5), (2, 3, 7, 6), (3, 0, 4, 7)],
}


def read(path):
    """The file's sections, each element's corners numbered from 0."""
    out = read_sections(path, WIDTH)
    for k in WIDTH:
        if k != "Vertices":
            out[k] = [tuple(c - 1 for c in row[:-1]) + (row[-1],) for row in out[k]]
    return out


def point_triangle(p, a, b, c):
    """Distance from p to triangle abc (by its plane or its sides)."""
    ab, ac, ap = sub(b, a), sub(c, a), sub(p, a)
    n = cross(ab, ac)
    nn = dot(n, n)
    if nn > 0:
        # Inside the prism over the triangle: the distance to its plane.
        w1 = dot(cross(ap, ac), n) / nn
        w2 = dot(cross(ab, ap), n) / nn
        if w1 >= 0 and w2 >= 0 and w1 + w2 <= 1:
            return abs(dot(ap, n)) / math.sqrt(nn)
    best = math.inf
    for u, v in ((a, b), (b, c), (c, a)):
        uv, up = sub(v, u), sub(p, u)
        t = dot(up, uv) / dot(uv, uv) if dot(uv, uv) > 0 else 0.0
        t = min(1.0, max(0.0, t))
        d = sub(up, (uv[0] * t, uv[1] * t, uv[2] * t))
        best = min(best, math.sqrt(dot(d, d)))
    return best


class Near:
    """Triangles by cells, each in those its box grown by REACH meets."""

    def __init__(self, triangles, reach):
        self.triangles, self.reach = triangles, reach
        sides = [max(math.dist(t[i], t[(i + 1) % 3]) for i in range(3)) for t in triangles]
        # The mean side, or a 32nd of the longest: few triangles a cell, few
        # cells a triangle.
        self.h = max([reach, sum(sides) / max(len(sides), 1), max(sides, default=0) / 32])
        self.cells = defaultdict(list)
        for k, t in enumerate(triangles):
            lo = [self.cell(min(p[a] for p in t) - reach) for a in range(3)]
            hi = [self.cell(max(p[a] for p in t) + reach) for a in range(3)]
            for x in range(lo[0], hi[0] + 1):
                for y in range(lo[1], hi[1] + 1):
                    for z in range(lo[2], hi[2] + 1):
                        self.cells[(x, y, z)].append(k)

    def cell(self, x):
        return math.floor(x / self.h)

    def near(self, p):
        key = tuple(self.cell(x) for x in p)
        return any(point_triangle(p, *self.triangles[k]) <= self.reach for k in self.cells.get(key, ()))


def element_volumes(volume):
    """Per tag, the volume of the elements."""
    xyz, found = volume["Vertices"], defaultdict(float)
    for kind in CORNERS:
        for row in volume[kind]:
            p = [xyz[j] for j in row[:-1]]
            for a, b, c, d in PIECES[kind]:
                found[row[-1]] += det(sub(p[b], p[a]), sub(p[c], p[a]), sub(p[d], p[a])) / 6
    return found


def fail(text):
    print("fault: " + text)
    sys.exit(1)


def main():
    args = sys.argv[1:]
    if len(args) < 2:
        print(__doc__)
        sys.exit(2)
    surface, volume = read(args[0]), read(args[1])
    regions, bound, reach, looks, warned, layered = None, 0.01, 1e-6, None, "", set()

    i = 2
    while i < len(args):
        if args[i] == "--regions":
            regions = {int(t): float(v) for t, v in (p.split(":") for p in args[i + 1].split(","))}
            i += 2
        elif args[i] == "--regions-of":
            regions = dict(element_volumes(read(args[i + 1])))
            i += 2
        elif args[i] == "--warned":
            with open(args[i + 1]) as f:
                warned = f.read()
            i += 2
        elif args[i] == "--bound":
            bound = float(args[i + 1])
            i += 2
        elif args[i] == "--reach":
            reach = float(args[i + 1])
            i += 2
        elif args[i] == "--prisms-on":
            layered = {int(t) for t in args[i + 1].split(",")}
            i += 2
        elif args[i] == "--faces" and i + 1 < len(args) and args[i + 1] in ("out", "in"):
            looks = args[i + 1]
            i += 2
        else:
            fail("unknown argument " + args[i])
    xyz = volume["Vertices"]
    kinds = [k for k in CORNERS if volume[k]]
    if not kinds:
        fail("no element")
    found = defaultdict(float)
    faces = defaultdict(list)  # sorted corners -> (kind, element, face, tag)
    for kind in kinds:
        for e, row in enumerate(volume[kind]):
            v, tag = row[:-1], row[-1]
            p = [xyz[j] for j in v]
            for c in CORNERS[kind]:
                if det(sub(p[c[1]], p[c[0]]), sub(p[c[2]], p[c[0]]), sub(p[c[3]], p[c[0]])) <= 0:
                    fail("%s %d has a corner of non-positive volume (vertex %d)" % (kind, e + 1, v[c[0]] + 1))
            for a, b, c, d in PIECES[kind]:
                found[tag] += det(sub(p[b], p[a]), sub(p[c], p[a]), sub(p[d], p[a])) / 6
            for f in FACES[kind]:
                faces[tuple(sorted(v[j] for j in f))].append((tuple(v[j] for j in f), tag))
    if regions is not None:
        for tag, want in sorted(regions.items()):
            if tag not in found:
                fail("no region %d" % tag)
            if abs(found[tag] / want - 1) * 100 > bound and ("region %d:" % tag) not in warned:
                fail("region %d: %.9g, not %.9g within %g %%" % (tag, found[tag], want, bound))
        extra = sorted(set(found) - set(regions))
        if extra:
            fail("regions %s not asked for" % extra)
    else:
        ins = surface["Vertices"]
        enclosed = abs(sum(det(ins[a], ins[b], ins[c]) for a, b, c, _ in surface["Triangles"]) / 6)
        if abs(sum(found.values()) / enclosed - 1) * 100 > bound:
            fail("volume %.9g, not the surface's %.9g within %g %%" % (sum(found.values()), enclosed, bound))
    # The boundary: met once, or between two regions when they are asked for.
    boundary = [uses[0][0] for uses in faces.values()
                if len(uses) == 1 or (regions is not None and len(uses) == 2 and uses[0][1] != uses[1][1])]
    ins = surface["Vertices"]
    lo = [min(p[a] for p in ins) for a in range(3)]
    hi = [max(p[a] for p in ins) for a in range(3)]
    far = reach * math.dist(lo, hi)
    input_triangles = [tuple(ins[j] for j in t[:3]) for t in surface["Triangles"]]
    on_input = Near(input_triangles, far)
    worst = 0
    for f in boundary:
        for j in f:
            if not on_input.near(xyz[j]):
                worst += 1
    if worst:
        fail("%d corners of boundary faces lie farther than %.3g from the input" % (worst, far))
    pieces = []
    for f in boundary:
        for k in range(1, len(f) - 1):
            pieces.append((xyz[f[0]], xyz[f[k]], xyz[f[k + 1]]))
    on_boundary = Near(pieces, far)
    missed = [t + 1 for t, tri in enumerate(input_triangles)
              if not on_boundary.near(tuple(sum(p[a] for p in tri) / 3 for a in range(3)))]
    if missed:
        fail("%d input triangles (the first %d) farther than %.3g from the boundary" % (len(missed), missed[0], far))
    if looks:
        listed = [t[:3] for t in volume["Triangles"]] + [q[:4] for q in volume["Quadrilaterals"]]
        wrong = 0
        for f in listed:
            uses = faces.get(tuple(sorted(f)), [])
            if len(uses) != 1:
                continue
            own = uses[0][0]
            # The same cycle as the element's outward face, or the other way.
            k = own.index(f[0])
            turned = own[k:] + own[:k]
            if (tuple(f) == turned) != (looks == "out"):
                wrong += 1
        if wrong:
            fail("%d of %d boundary faces listed look %s their element" %
                 (wrong, len(listed), "into" if looks == "out" else "out of"))
    if layered:
        place = {p: v for v, p in enumerate(xyz)}
        bottoms = {frozenset(row[i:i + 3]) for row in volume["Prisms"] for i in (0, 3)}
        bare = [t + 1 for t, row in enumerate(surface["Triangles"]) if row[3] in layered and
                frozenset(place.get(ins[j], -1 - k) for k, j in enumerate(row[:3])) not in bottoms]
        if bare:
            fail("%d triangles of tags %s (the first %d) are no face of a prism" %
                 (len(bare), ",".join(str(t) for t in sorted(layered)), bare[0]))
    print("ok: %d elements, regions %s, %d boundary faces" %
          (sum(len(volume[k]) for k in kinds), " ".join("%d:%.6g" % r for r in sorted(found.items())), len(boundary)))


if __name__ == "__main__":
    main()
