#!/usr/bin/env python3
"""Checks a tetrahedral .mesh against the multi-solid surface it fills,
read and measured here alone (no code of the meshers):

- every tetrahedron positively oriented (its volume above 1e-12 of the
  mean);
- the boundary exact: every input triangle a face of the mesh, and every
  face on the mesh's hull or between two regions an input triangle;
- one region per solid: the tetrahedra's references split the mesh into as
  many regions as the surface has triangle references, each region's
  volume that of one solid (divergence theorem over its triangles), within
  1e-9 relative.

  check_solid_regions.py SURFACE.mesh VOLUME.mesh

Prints one line; exits 1 on the first fault found."""

import sys
from collections import defaultdict

from mesh_text import det, read_sections, sub


def read(path):
    return read_sections(path, ("Vertices", "Triangles", "Tetrahedra"))


def fail(text):
    print("fault: " + text)
    sys.exit(1)


def main():
    if len(sys.argv) != 3:
        fail("usage: check_solid_regions.py SURFACE.mesh VOLUME.mesh")
    surface, volume = read(sys.argv[1]), read(sys.argv[2])
    sv, vv = surface["Vertices"], volume["Vertices"]
    tets = volume["Tetrahedra"]
    if not tets:
        fail("no tetrahedra")
    # The volume mesh numbers the surface's vertices by their coordinates.
    where = {p: i + 1 for i, p in enumerate(vv)}
    solids = defaultdict(float)
    triangles = {}
    for a, b, c, ref in surface["Triangles"]:
        key = []
        for v in (a, b, c):
            p = sv[v - 1]
            if p not in where:
                fail("surface vertex %d is not a vertex of the mesh" % v)
            key.append(where[p])
        triangles[frozenset(key)] = ref
        solids[ref] += det(sv[a - 1], sv[b - 1], sv[c - 1]) / 6.0
    six = [det(sub(vv[b - 1], vv[a - 1]), sub(vv[c - 1], vv[a - 1]), sub(vv[d - 1], vv[a - 1]))
           for a, b, c, d, _ in tets]
    floor = 1e-12 * sum(abs(x) for x in six) / len(six)
    for i, x in enumerate(six):
        if not x > floor:
            fail("tetrahedron %d is flat or inverted (6 V = %g)" % (i + 1, x))
    faces = defaultdict(list)
    regions = defaultdict(float)
    for (a, b, c, d, ref), x in zip(tets, six):
        regions[ref] += x / 6.0
        for f in ((a, b, c), (a, b, d), (a, c, d), (b, c, d)):
            faces[frozenset(f)].append(ref)
    for key in triangles:
        if key not in faces:
            fail("input triangle %s is not a face of the mesh" % sorted(key))
    for key, refs in faces.items():
        if len(refs) > 2:
            fail("face %s in %d tetrahedra" % (sorted(key), len(refs)))
        if (len(refs) == 1 or refs[0] != refs[1]) and key not in triangles:
            fail("face %s bounds a region and is no input triangle" % sorted(key))
    if len(regions) != len(solids):
        fail("%d regions for %d solids" % (len(regions), len(solids)))
    left = dict(solids)
    for ref, v in sorted(regions.items()):
        match = [s for s, w in left.items() if abs(abs(w) - v) <= 1e-9 * max(abs(w), v)]
        if not match:
            fail("region %s of volume %.12g matches no solid" % (ref, v))
        del left[match[0]]
    print("sound: %d tetrahedra, %d regions, each a solid's volume, every input triangle a face" %
          (len(tets), len(regions)))


main()
