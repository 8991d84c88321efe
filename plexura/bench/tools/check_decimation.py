#!/usr/bin/python3
"""The checker of the decimation comparison (bench/compare-decimation.sh).

It shares no code with any of the decimators it judges: it reads the input
surface and one output (.mesh keyword text, .obj or .off), and prints one
line of key=value figures: triangles, whether the output is closed and
consistently oriented (every side in exactly two triangles running opposite
ways), non-manifold and degenerate counts, the enclosed volume against the
input's, the smallest angle, and the sampled one-sided distances (output
vertices to the input surface and input vertices to the output surface) in
percent of the input's bounding-box diagonal; the mean shape quality
(4 sqrt 3 area over the sum of squared sides, 1 for an equilateral
triangle) with its histogram in tenths; the input's sharp edges (more than
30 degrees between their triangles' normals) and how many of them still lie
within TOLERANCE percent of the diagonal of an output edge bent by more than
15 degrees; and, where Open3D is installed, its edge-manifold,
vertex-manifold, watertight and orientable tests as a second opinion.
    check_decimation.py INPUT OUTPUT [TOLERANCE]
    check_decimation.py convert IN OUT.obj|OUT.off   (for the other decimators)
"""

import math
import sys

import numpy as np


def read_mesh_text(path):
    words = open(path).read().split()
    xyz, tri, i = [], [], 0
    while i < len(words):
        w = words[i]
        if w == "Vertices":
            n = int(words[i + 1])
            v = np.array(words[i + 2:i + 2 + 4 * n], dtype=float).reshape(n, 4)
            xyz = v[:, :3]
            i += 2 + 4 * n
        elif w == "Triangles":
            n = int(words[i + 1])
            t = np.array(words[i + 2:i + 2 + 4 * n], dtype=np.int64).reshape(n, 4)
            tri = t[:, :3] - 1
            i += 2 + 4 * n
        elif w == "Dimension":
            i += 2
        else:
            i += 1
    return np.asarray(xyz, dtype=float), np.asarray(tri, dtype=np.int64)


def read_obj(path):
    xyz, tri = [], []
    for line in open(path):
        p = line.split()
        if not p:
            continue
        if p[0] == "v":
            xyz.append([float(c) for c in p[1:4]])
        elif p[0] == "f":
            f = [int(c.split("/")[0]) - 1 for c in p[1:]]
            for k in range(1, len(f) - 1):
                tri.append([f[0], f[k], f[k + 1]])
    return np.array(xyz, dtype=float), np.array(tri, dtype=np.int64)


def read_off(path):
    words = [w for line in open(path) for w in line.split("#")[0].split()]
    assert words[0].endswith("OFF")
    nv, nf = int(words[1]), int(words[2])
    i = 4
    xyz = np.array(words[i:i + 3 * nv], dtype=float).reshape(nv, 3)
    i += 3 * nv
    tri = []
    for _ in range(nf):
        m = int(words[i])
        f = [int(c) for c in words[i + 1:i + 1 + m]]
        for k in range(1, m - 1):
            tri.append([f[0], f[k], f[k + 1]])
        i += 1 + m
    return xyz, np.array(tri, dtype=np.int64)


def read(path):
    if path.endswith(".mesh"):
        return read_mesh_text(path)
    if path.endswith(".obj"):
        return read_obj(path)
    if path.endswith(".off"):
        return read_off(path)
    raise SystemExit("check_decimation.py: unknown format " + path)


def sides(tri):
    """Closed and oriented: every side twice, once each way."""
    count, free, non_manifold, same_way = {}, 0, 0, 0
    for a, b, c in tri:
        for p, q in ((a, b), (b, c), (c, a)):
            key = (min(p, q), max(p, q))
            e = count.setdefault(key, [0, 0])
            e[0 if p < q else 1] += 1
    for up, down in count.values():
        n = up + down
        if n == 1:
            free += 1
        elif n > 2:
            non_manifold += 1
        elif up != 1:
            same_way += 1
    return free, non_manifold, same_way


def volume(xyz, tri):
    a, b, c = xyz[tri[:, 0]], xyz[tri[:, 1]], xyz[tri[:, 2]]
    return float(np.einsum("ij,ij->i", a, np.cross(b, c)).sum() / 6)


def min_angle(xyz, tri):
    a, b, c = xyz[tri[:, 0]], xyz[tri[:, 1]], xyz[tri[:, 2]]
    worst = 180.0
    for p, q, r in ((a, b, c), (b, c, a), (c, a, b)):
        u, v = q - p, r - p
        nu, nv = np.linalg.norm(u, axis=1), np.linalg.norm(v, axis=1)
        ok = (nu > 0) & (nv > 0)
        cos = np.einsum("ij,ij->i", u[ok], v[ok]) / (nu[ok] * nv[ok])
        if cos.size:
            worst = min(worst, float(np.degrees(np.arccos(np.clip(cos, -1, 1))).min()))
    return worst


def point_triangles_dist(p, a, b, c):
    """Distance from point p to each triangle (a, b, c): the closest point by
    the Voronoi regions of the triangle's vertices, sides and face."""
    ab, ac, ap = b - a, c - a, p - a
    d1, d2 = np.einsum("ij,ij->i", ab, ap), np.einsum("ij,ij->i", ac, ap)
    bp = p - b
    d3, d4 = np.einsum("ij,ij->i", ab, bp), np.einsum("ij,ij->i", ac, bp)
    cp = p - c
    d5, d6 = np.einsum("ij,ij->i", ab, cp), np.einsum("ij,ij->i", ac, cp)
    va, vb, vc = d3 * d6 - d5 * d4, d5 * d2 - d1 * d6, d1 * d4 - d3 * d2
    denom = va + vb + vc
    with np.errstate(divide="ignore", invalid="ignore"):
        v = np.where(denom != 0, vb / denom, 0)
        w = np.where(denom != 0, vc / denom, 0)
    closest = a + ab * v[:, None] + ac * w[:, None]
    # Regions outside the face, in the usual order.
    def region(mask, point):
        closest[mask] = point[mask]
    region((d1 <= 0) & (d2 <= 0), a)
    region((d3 >= 0) & (d4 <= d3), b)
    region((d6 >= 0) & (d5 <= d6), c)
    with np.errstate(divide="ignore", invalid="ignore"):
        t = np.clip(np.where(d1 - d3 != 0, d1 / (d1 - d3), 0), 0, 1)
        m = (vc <= 0) & (d1 >= 0) & (d3 <= 0)
        closest[m] = (a + ab * t[:, None])[m]
        t = np.clip(np.where(d2 - d6 != 0, d2 / (d2 - d6), 0), 0, 1)
        m = (vb <= 0) & (d2 >= 0) & (d6 <= 0)
        closest[m] = (a + ac * t[:, None])[m]
        e = (d4 - d3) + (d5 - d6)
        t = np.clip(np.where(e != 0, (d4 - d3) / e, 0), 0, 1)
        m = (va <= 0) & ((d4 - d3) >= 0) & ((d5 - d6) >= 0)
        closest[m] = (b + (c - b) * t[:, None])[m]
    return np.linalg.norm(closest - p, axis=1)


def one_sided(from_xyz, to_xyz, to_tri, samples):
    if len(from_xyz) == 0 or len(to_tri) == 0:
        return float("inf")
    a, b, c = to_xyz[to_tri[:, 0]], to_xyz[to_tri[:, 1]], to_xyz[to_tri[:, 2]]
    step = max(1, len(from_xyz) // samples)
    return max(float(point_triangles_dist(p, a, b, c).min()) for p in from_xyz[::step])


def shape_quality(xyz, tri):
    a, b, c = xyz[tri[:, 0]], xyz[tri[:, 1]], xyz[tri[:, 2]]
    area = np.linalg.norm(np.cross(b - a, c - a), axis=1) / 2
    squares = (np.einsum("ij,ij->i", b - a, b - a) + np.einsum("ij,ij->i", c - b, c - b) +
               np.einsum("ij,ij->i", a - c, a - c))
    with np.errstate(divide="ignore", invalid="ignore"):
        q = np.where(squares > 0, 4 * math.sqrt(3) * area / squares, 0)
    return q


def bent_edges(xyz, tri, degrees):
    """The sides shared by two triangles whose normals differ by more than
    `degrees`, as pairs of vertex indices."""
    n = np.cross(xyz[tri[:, 1]] - xyz[tri[:, 0]], xyz[tri[:, 2]] - xyz[tri[:, 0]])
    n /= np.maximum(np.linalg.norm(n, axis=1), 1e-300)[:, None]
    e = np.concatenate([tri[:, [0, 1]], tri[:, [1, 2]], tri[:, [2, 0]]])
    owner = np.tile(np.arange(len(tri)), 3)
    e.sort(axis=1)
    key = e[:, 0] * (int(e.max()) + 1) + e[:, 1]
    order = np.argsort(key, kind="stable")
    key, e, owner = key[order], e[order], owner[order]
    pair = np.nonzero(key[1:] == key[:-1])[0]
    cos = np.einsum("ij,ij->i", n[owner[pair]], n[owner[pair + 1]])
    return e[pair[cos < math.cos(math.radians(degrees))]]


def segment_distance(p, a, b):
    """Distance from each point of p to the nearest of the segments (a, b)."""
    ab = b - a
    best = np.full(len(p), np.inf)
    for k in range(0, len(p), 256):
        q = p[k:k + 256]
        ap = q[:, None, :] - a[None, :, :]
        t = np.clip(np.einsum("ijk,jk->ij", ap, ab) / np.maximum(np.einsum("ij,ij->i", ab, ab), 1e-300), 0, 1)
        d = np.linalg.norm(ap - t[:, :, None] * ab[None, :, :], axis=2)
        best[k:k + 256] = d.min(axis=1)
    return best


def sharp_edges(xi, ti, xo, to, tolerance):
    """Input sharp edges and how many still run along a bent output edge."""
    sharp = bent_edges(xi, ti, 30)
    if len(sharp) == 0:
        return 0, 0
    carried = bent_edges(xo, to, 15) if len(to) else sharp[:0]
    if len(carried) == 0:
        return len(sharp), 0
    step = max(1, len(sharp) // 2000)
    mid = (xi[sharp[::step, 0]] + xi[sharp[::step, 1]]) / 2
    d = segment_distance(mid, xo[carried[:, 0]], xo[carried[:, 1]])
    kept = int((d <= tolerance).sum())
    return len(sharp), int(round(kept * len(sharp) / len(mid)))


def open3d_opinion(xyz, tri):
    try:
        import open3d as o3d
    except ImportError:
        return ""
    m = o3d.geometry.TriangleMesh(o3d.utility.Vector3dVector(xyz), o3d.utility.Vector3iVector(tri.astype(np.int32)))
    tests = (("o3d_edge_manifold", m.is_edge_manifold(allow_boundary_edges=False)),
             ("o3d_vertex_manifold", m.is_vertex_manifold()), ("o3d_watertight", m.is_watertight()),
             ("o3d_orientable", m.is_orientable()))
    return " " + " ".join("%s=%s" % (k, "yes" if v else "no") for k, v in tests)


def convert(src, dst):
    xyz, tri = read(src)
    with open(dst, "w") as f:
        if dst.endswith(".off"):
            f.write("OFF\n%d %d 0\n" % (len(xyz), len(tri)))
            f.writelines("%.17g %.17g %.17g\n" % tuple(p) for p in xyz)
            f.writelines("3 %d %d %d\n" % tuple(t) for t in tri)
        else:
            f.writelines("v %.17g %.17g %.17g\n" % tuple(p) for p in xyz)
            f.writelines("f %d %d %d\n" % tuple(t + 1) for t in tri)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "convert":
        convert(sys.argv[2], sys.argv[3])
        return
    if len(sys.argv) not in (3, 4):
        raise SystemExit(__doc__)
    tolerance = float(sys.argv[3]) if len(sys.argv) == 4 else 2.0
    xi, ti = read(sys.argv[1])
    xo, to = read(sys.argv[2])
    # Each sample is measured against every triangle: fewer on large inputs.
    samples = max(40, min(400, 40000000 // max(1, len(ti))))
    diagonal = float(np.linalg.norm(xi.max(axis=0) - xi.min(axis=0)))
    used = np.unique(to.reshape(-1)) if len(to) else np.array([], dtype=np.int64)
    xo_used = xo[used] if len(used) else xo[:0]
    free, non_manifold, same_way = sides(to)
    degenerate = int(sum(1 for a, b, c in to if a == b or b == c or a == c))
    vi, vo = volume(xi, ti), volume(xo, to) if len(to) else 0.0
    out_in = 100 * one_sided(xo_used, xi, ti, samples) / diagonal
    in_out = 100 * one_sided(xi, xo, to, samples) / diagonal
    valid = free == 0 and non_manifold == 0 and same_way == 0 and degenerate == 0 and vi * vo > 0
    q = shape_quality(xo, to) if len(to) else np.zeros(0)
    histogram = np.histogram(q, bins=10, range=(0, 1))[0] if len(q) else np.zeros(10, dtype=int)
    sharp, kept = sharp_edges(xi, ti, xo, to, tolerance * diagonal / 100)
    print("triangles=%d vertices=%d closed=%s free=%d non_manifold=%d misoriented=%d degenerate=%d "
          "volume_ratio=%.6f min_angle=%.2f dist_out_in=%.4f dist_in_out=%.4f mean_quality=%.4f "
          "quality_histogram=%s sharp_edges=%d sharp_kept=%d valid=%s%s" %
          (len(to), len(used), "yes" if free + non_manifold + same_way == 0 else "no", free, non_manifold, same_way,
           degenerate, vo / vi if vi else math.nan, min_angle(xo, to) if len(to) else 0, out_in, in_out,
           float(q.mean()) if len(q) else 0, ",".join(str(int(h)) for h in histogram), sharp, kept,
           "yes" if valid else "no", open3d_opinion(xo, to)))


if __name__ == "__main__":
    main()
