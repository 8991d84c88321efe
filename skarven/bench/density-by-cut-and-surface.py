#!/usr/bin/env python3
"""Where a decomposed skarven run has more or fewer tetrahedra than a reference.

Both meshes' tetrahedra are counted by the distance of their barycentre to
the nearest cut (rows) and to the nearest vertex of the input surface
(columns); each bin prints decomposed / reference. The cuts come from the
decomposed run's log at --verbose 5 or more, run on one thread so that each
split's axis line comes before its centre line. A point's cuts are those of
the splits whose region holds it: the top cut, then each lower cut whose
centre lies on the point's side of every cut above it.

  python3 skarven/bench/density-by-cut-and-surface.py SURFACE REFERENCE.mesh
          DECOMPOSED.mesh LOG [--cut-step C] [--cut-bins N]
          [--surface-step S] [--surface-bins M]
"""
import argparse
import collections
import math
import re


def read_mesh(path, with_tetrahedra=True):
    vertices, tetrahedra = [], []
    with open(path) as f:
        lines = iter(f)
        for line in lines:
            word = line.strip()
            if word == 'Vertices':
                for _ in range(int(next(lines).split()[0])):
                    x, y, z = next(lines).split()[:3]
                    vertices.append((float(x), float(y), float(z)))
            elif word == 'Tetrahedra' and with_tetrahedra:
                for _ in range(int(next(lines).split()[0])):
                    tetrahedra.append(tuple(int(i) - 1 for i in next(lines).split()[:4]))
    return vertices, tetrahedra


def read_cuts(path):
    cuts, axis = [], None
    for line in open(path):
        m = re.search(r'Inertia axis : (\S+) (\S+) (\S+)', line)
        if m:
            axis = tuple(map(float, m.groups()))
        m = re.search(r'Gravity center coordinates after tuning : (\S+) (\S+) (\S+)', line)
        if m and axis:
            cuts.append((tuple(map(float, m.groups())), axis))
    return cuts


def signed(p, cut):
    c, a = cut
    return (p[0] - c[0]) * a[0] + (p[1] - c[1]) * a[1] + (p[2] - c[2]) * a[2]


def cut_distance(p, cuts):
    best, active = math.inf, []
    for i, cut in enumerate(cuts):
        if all((signed(cut[0], cuts[j]) > 0) == (signed(p, cuts[j]) > 0) for j in active):
            best = min(best, abs(signed(p, cut)))
            active.append(i)
    return best


class NearestVertex:
    """Distance to the nearest surface vertex, searched only up to `reach`."""

    def __init__(self, points, reach):
        self.reach = reach
        self.cell = reach / 2
        self.cells = collections.defaultdict(list)
        for p in points:
            self.cells[self.key(p)].append(p)

    def key(self, p):
        return tuple(int(math.floor(x / self.cell)) for x in p)

    def __call__(self, p):
        i, j, k = self.key(p)
        best = self.reach
        for a in range(i - 2, i + 3):
            for b in range(j - 2, j + 3):
                for c in range(k - 2, k + 3):
                    for q in self.cells.get((a, b, c), ()):
                        best = min(best, math.dist(p, q))
        return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('surface')
    parser.add_argument('reference')
    parser.add_argument('decomposed')
    parser.add_argument('log')
    parser.add_argument('--cut-step', type=float, default=0.05)
    parser.add_argument('--cut-bins', type=int, default=8)
    parser.add_argument('--surface-step', type=float, default=0.05)
    parser.add_argument('--surface-bins', type=int, default=6)
    args = parser.parse_args()
    cuts = read_cuts(args.log)
    if not cuts:
        parser.error('no cut in %s (run at --verbose 5 or more)' % args.log)
    surface, _ = read_mesh(args.surface, False)
    nearest = NearestVertex(surface, args.surface_step * args.surface_bins)

    def count(path):
        vertices, tetrahedra = read_mesh(path)
        bins = collections.Counter()
        for t in tetrahedra:
            p = tuple(sum(vertices[i][d] for i in t) / 4 for d in range(3))
            row = min(int(cut_distance(p, cuts) / args.cut_step), args.cut_bins - 1)
            column = min(int(nearest(p) / args.surface_step), args.surface_bins - 1)
            bins[row, column] += 1
        return bins, len(tetrahedra)

    reference, nr = count(args.reference)
    decomposed, nd = count(args.decomposed)
    print('tetrahedra: reference %d, decomposed %d (%+.1f %%), %d cuts' % (nr, nd, 100.0 * (nd - nr) / nr, len(cuts)))

    def edge(i, n, step):
        return ('>=%.3g' % (i * step)) if i == n - 1 else ('<%.3g' % ((i + 1) * step))

    print('cut \\ surface\t' + '\t'.join(edge(j, args.surface_bins, args.surface_step) for j in range(args.surface_bins)))
    for i in range(args.cut_bins):
        cells = []
        for j in range(args.surface_bins):
            a, b = reference[i, j], decomposed[i, j]
            cells.append('%.2f' % (b / a) if a else '-')
        print(edge(i, args.cut_bins, args.cut_step) + '\t' + '\t'.join(cells))


if __name__ == '__main__':
    main()
