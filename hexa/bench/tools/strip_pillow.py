#!/usr/bin/env python3
"""An experiment, not the mesher: a local pillow of the boundary hexahedra under
the strip of faces over a far input point's sharp line.

strip_pillow.py SURFACE.mesh VOLUME.mesh OUT.mesh V1,V2,... SIDE

For each input vertex Vi (1-based): the boundary face nearest it and STEPS
faces on each way along its line make the strip; the hexahedra under it
(DEPTH layers) are pillowed, the sheet ending on the strip's rim; the rim's
copies on one side (SIDE 1 or -1) go onto the line, the others half way to
it on the input; then a pattern search on the copies (SWEEPS, STEP0; rim
copies kept on the input, or on the line unless ALLRIM=1) for the worst
scaled Jacobian of their hexahedra. With CARVE=1 the strip's hexahedra are
taken out instead, their floor put onto the input (near the line onto it)
and searched the same way; CARVE=2 then pillows every hexahedron with a
boundary face at the trench's floor (rim copies a SHIFT inwards on the
input). UNTANGLE=T scores a move by the shortfall below T summed over the
vertex's hexahedra before the worst. CARVE=3 carves as CARVE=1, then pillows
the same hexahedra as CARVE=2 on every face of theirs (their boundary faces too:
each gets a hexahedron of its own, none keeps two boundary faces); with OPT=1 the
copies and the touched inner vertices (SURF=1: the boundary ones too, on the
input) are moved one at a time in sweeps, 26 directions, each vertex's step grown by
half on a gain and halved otherwise: UNTS sweeps raising the corners'
determinants to BETA times the cubed mean edge, then SWEEPS for the worst scaled
Jacobian; before both, GLOBAL gradient steps move them all at once on the
squared shortfalls of the determinants below that (a step grown by 1.3 on a
gain, halved otherwise), or with SJBAR=T of the corners' scaled Jacobians
below T (the gradient by differences). Writes the vertices and hexahedra only,
for `qv_hexa_tool check`. Reuses far_points.py's reading and geometry.
"""
import math
import os
import sys
sys.dont_write_bytecode = True  # no cache folder beside the tools
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import far_points as F
STEPS = int(os.environ.get('STEPS', '1'))

def read_hex(path):
    lines = open(path).read().split('\n'); i = 0; xyz = []; hexes = []
    while i < len(lines):
        w = lines[i].split(); i += 1
        if not w: continue
        if w[0] == 'Vertices':
            n = int(lines[i]); i += 1
            xyz = [list(map(float, lines[i + k].split()[:3])) for k in range(n)]; i += n
        elif w[0] == 'Hexahedra':
            n = int(lines[i]); i += 1
            hexes = [[int(v) - 1 for v in lines[i + k].split()[:8]] + [int(lines[i + k].split()[8])] for k in range(n)]; i += n
    return xyz, hexes

FACES = [[0, 3, 2, 1], [4, 5, 6, 7], [0, 1, 5, 4], [1, 2, 6, 5], [2, 3, 7, 6], [3, 0, 4, 7]]

def orient(x, h):
    a = x[h[0]]; return F.dot(F.cross(F.sub(x[h[1]], a), F.sub(x[h[3]], a)), F.sub(x[h[4]], a))

ALLRIM = os.environ.get('ALLRIM') == '1'
STEP0 = float(os.environ.get('STEP0', '0.05'))
DEPTH = int(os.environ.get('DEPTH', '1'))
SHIFT = float(os.environ.get('SHIFT', '0.35'))
UNTANGLE = float(os.environ.get('UNTANGLE', '0'))
CARVE = int(os.environ.get('CARVE', '0'))
DBG = os.environ.get('DBG') == '1'
SWEEPS = int(os.environ.get('SWEEPS', '20'))
SURF = os.environ.get('SURF') == '1'
BETA = float(os.environ.get('BETA', '0.05'))
UNTS = int(os.environ.get('UNTS', '0'))
OPT = os.environ.get('OPT') == '1'
GLOBAL = int(os.environ.get('GLOBAL', '0'))
SJBAR = float(os.environ.get('SJBAR', '0'))
CORNERS = [(0, 1, 3, 4), (1, 2, 0, 5), (2, 3, 1, 6), (3, 0, 2, 7), (4, 7, 5, 0), (5, 4, 6, 1), (6, 5, 7, 2), (7, 6, 4, 3)]
def sj(x, h):
    best = 1e300
    for c, a, b, d in CORNERS:
        o = x[h[c]]; e1 = F.sub(x[h[a]], o); e2 = F.sub(x[h[b]], o); e3 = F.sub(x[h[d]], o)
        n = F.norm(e1) * F.norm(e2) * F.norm(e3)
        best = min(best, F.dot(F.cross(e1, e2), e3) / n if n > 0 else -1)
    return best * SIGN

def main(surface, volume, out, points, side_sign, reach):
    s_xyz, s_tri, _ = F.read_medit(surface)
    xyz, hexes = read_hex(volume)
    xyz = [tuple(v) for v in xyz]
    lo, hi = F.box(s_xyz); diag = F.norm(F.sub(hi, lo))
    sign0 = 1 if orient(xyz, hexes[0]) > 0 else -1
    global SIGN
    SIGN = 1
    SIGN = 1 if sj(xyz, hexes[0]) > 0 else -1
    # boundary faces
    count = {}
    for k, h in enumerate(hexes):
        for fi, f in enumerate(FACES):
            key = frozenset(h[j] for j in f)
            count.setdefault(key, []).append((k, fi))
    bface = {key: v[0] for key, v in count.items() if len(v) == 1}
    # input sharp lines
    faces = {}
    for k, t in enumerate(s_tri):
        for j in range(3):
            a, b = t[j], t[(j + 1) % 3]; faces.setdefault((min(a, b), max(a, b)), []).append(k)
    nrm = [F.unit(F.cross(F.sub(s_xyz[t[1]], s_xyz[t[0]]), F.sub(s_xyz[t[2]], s_xyz[t[0]]))) for t in s_tri]
    sharp = [e for e, f in faces.items() if len(f) == 2 and F.dot(nrm[f[0]], nrm[f[1]]) < math.cos(math.radians(30))]
    tb = F.Buckets([F.box([s_xyz[v] for v in t]) for t in s_tri], 0.25)
    def on_input(x):
        best, q = 1e300, x
        for k in tb.near(x, 1):
            t = s_tri[k]; a, b, c = (s_xyz[v] for v in t)
            n = nrm[k]; d = F.dot(F.sub(x, a), n); y = F.sub(x, (n[0] * d, n[1] * d, n[2] * d))
            dd = F.point_triangle(x, a, b, c)
            if dd < best:
                best = dd
                # the plane's foot when inside, else the nearest corner
                q = y if abs(F.point_triangle(y, a, b, c)) < 1e-9 else min((a, b, c), key=lambda v: F.norm(F.sub(v, x)))
        return q
    def line_point(x, segs):
        best, q = 1e300, x
        for (a, b) in segs:
            ab = F.sub(b, a); t = max(0.0, min(1.0, F.dot(F.sub(x, a), ab) / F.dot(ab, ab)))
            y = (a[0] + ab[0] * t, a[1] + ab[1] * t, a[2] + ab[2] * t); d = F.norm(F.sub(x, y))
            if d < best: best, q = d, y
        return q, best
    new_xyz = list(xyz); hexes = [list(h) for h in hexes]
    for pi in points:
        p = s_xyz[pi - 1]
        segs = [(s_xyz[e[0]], s_xyz[e[1]]) for e in sharp if min(F.norm(F.sub(s_xyz[v], p)) for v in e) < reach]
        # p's own line: segments along its nearest one's direction
        near_seg = min(segs, key=lambda s: line_point(p, [s])[1])
        u = F.unit(F.sub(near_seg[1], near_seg[0]))
        own = [s for s in segs if abs(F.dot(F.unit(F.sub(s[1], s[0])), u)) > 0.8 and line_point(p, [s])[1] < 0.05 + 0.3 * F.norm(F.sub(s[0], p))]
        # strip: boundary faces nearest to samples of the line within reach
        def centre(key):
            return tuple(sum(new_xyz[v][i] for v in key) / 4 for i in range(3))
        byedge = {}
        for key in bface:
            k, fi = bface[key]; f = [hexes[k][j] for j in FACES[fi]]
            for j in range(4):
                e = frozenset((f[j], f[(j + 1) % 4])); byedge.setdefault(e, []).append(key)
        def nbrs(key):
            k, fi = bface[key]; f = [hexes[k][j] for j in FACES[fi]]
            out = []
            for j in range(4):
                for o in byedge[frozenset((f[j], f[(j + 1) % 4]))]:
                    if o != key: out.append(o)
            return out
        first = None; best = 1e300
        for key in bface:
            m = centre(key)
            if F.norm(F.sub(m, p)) > 0.6: continue
            c = [new_xyz[v] for v in [hexes[bface[key][0]][j] for j in FACES[bface[key][1]]]]
            d = min(F.point_triangle(p, c[0], c[1], c[2]), F.point_triangle(p, c[0], c[2], c[3]))
            if d < best: best, first = d, key
        R = {first}
        for direction in (1, -1):
            cur = first
            for step in range(STEPS):
                t0 = F.dot(F.sub(centre(cur), p), u) * direction
                cand = [o for o in nbrs(cur) if o not in R and F.dot(F.sub(centre(o), p), u) * direction > t0 + 0.02]
                if not cand: break
                cur = min(cand, key=lambda o: line_point(centre(o), own)[1])
                R.add(cur)
        Rkeys = set(R)
        S = {bface[key][0] for key in R}
        OPP = {0: 1, 1: 0, 2: 4, 4: 2, 3: 5, 5: 3}
        layer = [bface[key] for key in R]
        for d in range(DEPTH - 1):
            nxt = []
            for k, fi in layer:
                okey = frozenset(hexes[k][j] for j in FACES[OPP[fi]])
                for kk, ffi in count[okey]:
                    if kk != k:
                        S.add(kk); nxt.append((kk, ffi))
            layer = [(kk, OPP[ffi]) for kk, ffi in nxt]
        if CARVE:
            # take the strip's hexahedra out; their floor goes onto the input, near the line onto it
            bnd = {v for key in bface for v in key}
            floor = {v for k in S for v in hexes[k][:8]} - bnd
            keep_h = [h for k, h in enumerate(hexes) if k not in S]
            hexes[:] = keep_h
            for v in floor:
                q, d = line_point(new_xyz[v], own)
                new_xyz[v] = q if d < 0.1 else on_input(new_xyz[v])
            inc = {}
            for k, h in enumerate(hexes):
                for v in h[:8]: inc.setdefault(v, []).append(k)
            fl = [v for v in floor if v in inc]
            for sweep in range(SWEEPS):
                step = STEP0 * (0.7 ** sweep)
                for v in fl:
                    best = min(sj(new_xyz, hexes[k]) for k in inc[v]); keep = new_xyz[v]
                    for dx in ((1,0,0),(-1,0,0),(0,1,0),(0,-1,0),(0,0,1),(0,0,-1)):
                        y = on_input(tuple(keep[i] + step * dx[i] for i in range(3)))
                        new_xyz[v] = y
                        w = min(sj(new_xyz, hexes[k]) for k in inc[v])
                        if w > best: best, keep = w, y
                        new_xyz[v] = keep
            print('  carved', len(S), 'floor', len(fl), 'worst', min(sj(new_xyz, hexes[k]) for v in fl for k in inc[v]))
            count = {}
            for k, h in enumerate(hexes):
                for fi, f in enumerate(FACES):
                    count.setdefault(frozenset(h[j] for j in f), []).append((k, fi))
            bface = {key: v[0] for key, v in count.items() if len(v) == 1}
            if CARVE == 1:
                continue
            # then the trench pillowed: every hexahedron with a boundary face at its floor
            R = {key for key in bface if key & set(fl)}
            S = {bface[key][0] for key in R}
            for k in list(S):
                for fi, f in enumerate(FACES):
                    key = frozenset(hexes[k][j] for j in f)
                    if key in bface: R.add(key)
            Rkeys = set(R)
        # interface faces of S: not in R, not shared by two S hexes
        iface = []
        for k in S:
            for fi, f in enumerate(FACES):
                key = frozenset(hexes[k][j] for j in f)
                others = [kk for kk, _ in count[key] if kk != k]
                if CARVE == 3:
                    if others and others[0] in S: continue
                    iface.append((k, fi)); continue
                if key in Rkeys: continue
                if others and others[0] in S: continue
                if not others: print('S hex with a second boundary face: skip', pi); iface = None; break
                iface.append((k, fi))
            if iface is None: break
        if iface is None: continue
        dup = {}
        for k, fi in iface:
            for j in FACES[fi]:
                v = hexes[k][j]
                if v not in dup:
                    dup[v] = len(new_xyz); new_xyz.append(new_xyz[v])
        rim = {v for key in Rkeys for v in key} & set(dup)
        if CARVE == 3: rim = set()
        interior = [v for v in dup if v not in rim]
        # rows: rim vertices by side of the line (surface normal from the nearest R face)
        cen = {}
        for k in S:
            c = tuple(sum(new_xyz[v][i] for v in hexes[k][:8]) / 8 for i in range(3))
            for v in hexes[k][:8]: cen.setdefault(v, []).append(c)
        new_faces = []
        for k, fi in iface:
            f = [hexes[k][j] for j in FACES[fi]]
            new_faces.append((f, hexes[k][8]))
        for k in S:
            hexes[k][:8] = [dup.get(v, v) for v in hexes[k][:8]]
        # geometry: rim copies on one side onto the line, the other side half way towards the line (on the input)
        base = first if first in bface else next(iter(Rkeys))
        fk = [new_xyz[v] for v in [hexes[bface[base][0]][j] for j in FACES[bface[base][1]]]]
        n_r = F.unit(F.cross(F.sub(fk[1], fk[0]), F.sub(fk[3], fk[0])))
        side_dir = F.cross(u, n_r)
        rc = {}
        for key in Rkeys:
            m = tuple(sum(new_xyz[w][i] for w in key) / 4 for i in range(3))
            for w in key: rc.setdefault(w, []).append(m)
        for v in rim:
            x0 = new_xyz[v]; mm = tuple(sum(c[i] for c in rc[v]) / len(rc[v]) for i in range(3))
            x = tuple(x0[i] + SHIFT * (mm[i] - x0[i]) for i in range(3)); q, d = line_point(x, own)
            x = x0
            w = F.sub(x, q)
            side = F.dot(w, side_dir)
            if CARVE == 2: new_xyz[dup[v]] = on_input(tuple(x0[i] + SHIFT * (mm[i] - x0[i]) for i in range(3)))
            elif side * side_sign > 0: new_xyz[dup[v]] = q
            else: new_xyz[dup[v]] = on_input(tuple((x[i] + q[i]) / 2 for i in range(3)))
        for v in interior:
            x = new_xyz[v]; c = tuple(sum(c[i] for c in cen[v]) / len(cen[v]) for i in range(3))
            new_xyz[dup[v]] = tuple(x[i] + 0.4 * (c[i] - x[i]) for i in range(3))
        for f, tag in new_faces:
            h = f + [dup[v] for v in f] + [tag]
            if (orient(new_xyz, h) > 0) != (sign0 > 0): h = [f[0], f[3], f[2], f[1]] + [dup[v] for v in (f[0], f[3], f[2], f[1])] + [tag]
            hexes.append(h)
        if DBG:  # shapes before the search
            print('  S after placement', [round(sj(new_xyz, hexes[k]), 3) for k in S])
            print('  new after placement', [round(sj(new_xyz, h), 3) for h in hexes[-len(new_faces):]])
        # a few averaging sweeps of the inner copies first
        nb = {}
        for h in hexes:
            for a, b in [(0,1),(1,2),(2,3),(3,0),(4,5),(5,6),(6,7),(7,4),(0,4),(1,5),(2,6),(3,7)]:
                nb.setdefault(h[a], set()).add(h[b]); nb.setdefault(h[b], set()).add(h[a])
        for it in range(int(sys.argv[6]) if len(sys.argv) > 6 else 5):
            for v in interior:
                c = dup[v]; ns = nb[c]
                new_xyz[c] = tuple(sum(new_xyz[n][i] for n in ns) / len(ns) for i in range(3))
        # untangle: pattern search on the free copies for the incident hexahedra's worst scaled Jacobian
        inc = {}
        for k, h in enumerate(hexes):
            for v in h[:8]: inc.setdefault(v, []).append(k)
        free3 = [dup[v] for v in interior]
        free2 = [dup[v] for v in rim if ALLRIM or F.norm(F.sub(new_xyz[dup[v]], line_point(new_xyz[dup[v]], own)[0])) > 1e-9]
        online = [dup[v] for v in rim if dup[v] not in free2]
        online_set = set(online)
        def worst(v):
            js = [sj(new_xyz, hexes[k]) for k in inc[v]]
            if UNTANGLE:  # the shortfall below a target summed, then the worst
                return (sum(min(0.0, j - UNTANGLE) for j in js), min(js))
            return min(js)
        if CARVE == 3 and OPT:
            bnd_now = set()
            cnt = {}
            for k, h in enumerate(hexes):
                for f in FACES: cnt.setdefault(frozenset(h[j] for j in f), []).append(k)
            for key, v in cnt.items():
                if len(v) == 1: bnd_now |= key
            touched = set(k for v in free3 for k in inc[v])
            free = sorted(set(free3) | {v for k in touched for v in hexes[k][:8] if v not in bnd_now})
            onsurf = sorted({v for k in touched for v in hexes[k][:8] if v in bnd_now})
            for v in free + onsurf:
                inc.setdefault(v, [])
            def score(v):
                js = [sj(new_xyz, hexes[k]) for k in inc[v]]
                return (min(js), sum(min(0.0, j - 0.3) for j in js))
            dirs = [(a, b, c) for a in (-1, 0, 1) for b in (-1, 0, 1) for c in (-1, 0, 1) if (a, b, c) != (0, 0, 0)]
            dirs = [tuple(d / math.sqrt(a*a + b*b + c*c) for d in (a, b, c)) for a, b, c in dirs]
            def dets(h):
                out = []
                for c, a, b, d in CORNERS:
                    o = new_xyz[h[c]]
                    out.append(SIGN * F.dot(F.cross(F.sub(new_xyz[h[a]], o), F.sub(new_xyz[h[b]], o)), F.sub(new_xyz[h[d]], o)))
                return out
            def mean_edge3(h):
                es = [(0,1),(1,2),(2,3),(3,0),(4,5),(5,6),(6,7),(7,4),(0,4),(1,5),(2,6),(3,7)]
                return (sum(F.norm(F.sub(new_xyz[h[a]], new_xyz[h[b]])) for a, b in es) / 12) ** 3
            beta = {k: BETA * mean_edge3(hexes[k]) for k in set(k for v in free + onsurf for k in inc[v])}
            def untangle_score(v):
                return -sum(abs(beta[k] - a) + (beta[k] - a) for k in inc[v] for a in dets(hexes[k]))
            stepu = {v: STEP0 for v in free + onsurf}
            # first the corners' determinants above BETA times the cubed mean edge, then the worst scaled Jacobian
            for sweep in range(UNTS):
                for v in free + (onsurf if SURF else []):
                    if stepu[v] < 1e-6: continue
                    best = untangle_score(v); keep = new_xyz[v]; moved = False
                    for d in dirs:
                        y = tuple(keep[i] + stepu[v] * d[i] for i in range(3))
                        if v in bnd_now: y = on_input(y)
                        new_xyz[v] = y
                        w = untangle_score(v)
                        if w > best: best, keep, moved = w, y, True
                        new_xyz[v] = keep
                    stepu[v] *= 1.5 if moved else 0.5
                if sweep % 20 == 0:
                    allk = set(k for v in free for k in inc[v])
                    print('   untangle', sweep, 'worst', round(min(sj(new_xyz, hexes[k]) for k in allk), 4), 'bad', sum(1 for k in allk if sj(new_xyz, hexes[k]) <= 0), flush=True)
            # all the movers at once: gradient steps on the squared shortfall of every corner's
            # determinant below BETA times the cubed mean edge, boundary movers back onto the input
            movers = free + (onsurf if SURF else [])
            box = sorted(set(k for v in movers for k in inc[v]))
            cube = {k: mean_edge3(hexes[k]) for k in box}
            def deficit():
                total = 0.0
                for k in box:
                    for a in dets(hexes[k]):
                        if a < BETA * cube[k]: total += ((BETA * cube[k] - a) / cube[k]) ** 2
                return total
            def gradient():
                g = {v: [0.0, 0.0, 0.0] for v in movers}
                for k in box:
                    h = hexes[k]
                    for c, a, b, d in CORNERS:
                        o = new_xyz[h[c]]
                        e1, e2, e3 = F.sub(new_xyz[h[a]], o), F.sub(new_xyz[h[b]], o), F.sub(new_xyz[h[d]], o)
                        alpha = SIGN * F.dot(F.cross(e1, e2), e3)
                        short = BETA * cube[k] - alpha
                        if short <= 0: continue
                        w = -2 * short / cube[k] ** 2 * SIGN
                        parts = {h[a]: F.cross(e2, e3), h[b]: F.cross(e3, e1), h[d]: F.cross(e1, e2)}
                        parts_c = [-(parts[h[a]][i] + parts[h[b]][i] + parts[h[d]][i]) for i in range(3)]
                        for v, dv in list(parts.items()) + [(h[c], parts_c)]:
                            if v in g:
                                for i in range(3): g[v][i] += w * dv[i]
                return g
            if SJBAR:
                # scale-free: the corners' scaled Jacobians below SJBAR, the gradient by differences
                near_box = {v: sorted(set(inc[v]) & set(box)) for v in movers}
                def corner_short(k):
                    h = hexes[k]; total = 0.0
                    for c, a, b, d in CORNERS:
                        o = new_xyz[h[c]]; e1 = F.sub(new_xyz[h[a]], o); e2 = F.sub(new_xyz[h[b]], o); e3 = F.sub(new_xyz[h[d]], o)
                        n = F.norm(e1) * F.norm(e2) * F.norm(e3)
                        j = SIGN * F.dot(F.cross(e1, e2), e3) / n if n > 0 else -1.0
                        if j < SJBAR: total += (SJBAR - j) ** 2
                    return total
                def deficit():
                    return sum(corner_short(k) for k in box)
                def gradient():
                    g = {}
                    for v in movers:
                        x0 = new_xyz[v]; step = 1e-6; g[v] = [0.0, 0.0, 0.0]
                        for i in range(3):
                            y = list(x0); y[i] += step; new_xyz[v] = tuple(y); up = sum(corner_short(k) for k in near_box[v])
                            y[i] -= 2 * step; new_xyz[v] = tuple(y); down = sum(corner_short(k) for k in near_box[v])
                            g[v][i] = (up - down) / (2 * step)
                        new_xyz[v] = x0
                    return g
            t = STEP0
            now = deficit()
            for it in range(GLOBAL):
                if now == 0: break
                g = gradient()
                size = math.sqrt(sum(x * x for v in g for x in g[v])) or 1.0
                keep = {v: new_xyz[v] for v in movers}
                while t > 1e-7:
                    for v in movers:
                        y = tuple(keep[v][i] - t * g[v][i] / size for i in range(3))
                        new_xyz[v] = on_input(y) if v in bnd_now else y
                    trial = deficit()
                    if trial < now: now = trial; t *= 1.3; break
                    for v in movers: new_xyz[v] = keep[v]
                    t *= 0.5
                if t <= 1e-7: break
                if it % 50 == 0:
                    print('   all at once', it, 'deficit %.4g' % now, 'worst', round(min(sj(new_xyz, hexes[k]) for k in box), 4), 'bad', sum(1 for k in box if sj(new_xyz, hexes[k]) <= 0), flush=True)
            print('   all at once: deficit %.4g' % now, 'worst', round(min(sj(new_xyz, hexes[k]) for k in box), 4), 'bad', sum(1 for k in box if sj(new_xyz, hexes[k]) <= 0), 'of', len(box), flush=True)
            stepv = {v: STEP0 for v in free + onsurf}
            for sweep in range(SWEEPS):
                for v in free + (onsurf if SURF else []):
                    if stepv[v] < 1e-5: continue
                    best = score(v); keep = new_xyz[v]; moved = False
                    for d in dirs:
                        y = tuple(keep[i] + stepv[v] * d[i] for i in range(3))
                        if v in bnd_now: y = on_input(y)
                        new_xyz[v] = y
                        w = score(v)
                        if w > best: best, keep, moved = w, y, True
                        new_xyz[v] = keep
                    stepv[v] *= 1.5 if moved else 0.5
                if sweep % 20 == 0:
                    allk = set(k for v in free for k in inc[v])
                    print('   sweep', sweep, 'worst', round(min(sj(new_xyz, hexes[k]) for k in allk), 4), 'bad', sum(1 for k in allk if sj(new_xyz, hexes[k]) <= 0), 'of', len(allk), flush=True)
            allk = set(k for v in free for k in inc[v])
            print('  OPT worst', min(sj(new_xyz, hexes[k]) for k in allk), 'bad', sum(1 for k in allk if sj(new_xyz, hexes[k]) <= 0), 'of', len(allk), 'free', len(free), 'surface', len(onsurf))
        step0 = STEP0
        for sweep in range(0 if CARVE == 3 and OPT else SWEEPS):
            step = step0 * (0.7 ** sweep)
            for v in free3 + free2 + online:
                best = worst(v); keep = new_xyz[v]
                for dx in ((1,0,0),(-1,0,0),(0,1,0),(0,-1,0),(0,0,1),(0,0,-1)):
                    y = tuple(keep[i] + step * dx[i] for i in range(3))
                    if v in free2: y = on_input(y)
                    elif v in online_set: y = line_point(y, own)[0]
                    new_xyz[v] = y
                    w = worst(v)
                    if w > best: best, keep = w, y
                    new_xyz[v] = keep
        print('  bad', sum(1 for k in set(k for v in free3 + free2 + online for k in inc[v]) if sj(new_xyz, hexes[k]) <= 0), 'of', len(set(k for v in free3 + free2 + online for k in inc[v])))
        print('  worst new', min(sj(new_xyz, hexes[k]) for v in free3 + free2 for k in inc[v]))
        print('point', pi, 'strip faces', len(R), 'hexes', len(S), 'new hexes', len(new_faces), 'new vertices', len(dup), 'rim', len(rim))
        # rebuild face counts for the next point
        count = {}
        for k, h in enumerate(hexes):
            for fi, f in enumerate(FACES):
                count.setdefault(frozenset(h[j] for j in f), []).append((k, fi))
        bface = {key: v[0] for key, v in count.items() if len(v) == 1}
    with open(out, 'w') as f:
        f.write('MeshVersionFormatted 2\n\nDimension 3\n\nVertices\n%d\n' % len(new_xyz))
        for x in new_xyz: f.write('%.17g %.17g %.17g 0\n' % x)
        f.write('\nHexahedra\n%d\n' % len(hexes))
        for h in hexes: f.write(' '.join(str(v + 1) for v in h[:8]) + ' %d\n' % h[8])
        f.write('\nEnd\n')

if len(sys.argv) < 6:
    sys.exit(__doc__)
main(sys.argv[1], sys.argv[2], sys.argv[3], [int(v) for v in sys.argv[4].split(',')], float(sys.argv[5]), 0.7)
