#include "tetra/kernel/recovery/stpoar.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/mesh/tet_consistency.h"
#include "tetra/kernel/mesh/tet_element_split.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/recovery/bdarfa.h"
#include "tetra/kernel/recovery/tet_face_crossing.h"
#include "tetra/kernel/recovery/tet_flat_pairs.h"
#include "tetra/kernel/recovery/tet_point_relaxation.h"
#include "tetra/kernel/recovery/tet_point_smoothing.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {
namespace {

struct Tri {
  kint a, b, c;  // smallest, largest, other
  bool holds(kint v) const { return v == a || v == b || v == c; }
};

Tri entry(const FaceTable &t, kint n) {
  const kint *x = t.face_entries + 4 * (n - 1);
  const kint a = std::llabs(x[0]), b = x[1];
  return {a, b, x[2] - a - b};
}
bool live(const FaceTable &t, kint n) { return t.face_entries[4 * (n - 1)] != 0; }
void drop(const FaceTable &t, kint n) { t.face_entries[4 * (n - 1)] = 0; }
bool same_face(const Tri &f, kint x, kint y, kint z) {
  return f.a + f.b + f.c == x + y + z && f.a == std::min({x, y, z}) && f.b == std::max({x, y, z});
}

struct EdgePoints {
  const kint &k;
  KernelRecord &r;
  const FaceTable &t;
  const kint *ends, *points;
  kint chains;
  double *COOR, *SIZE;
  kint *VELEM;
  kint &NP;
  const kint np_fixed, npmax;
  kint *ELEM, *NEIG;
  kint &NE;
  const kint NEMAX;
  kint *faces, *loop, *saved, *pairs, *ball, *skipped, *queue;
  const kint slice, skip_room, queue_room;
  kint *MARK;
  kint &STAMP;
  kint &status;
  kint nskipped = 0, np0 = 0;

  bool flagged() const { return r.m_utvor4.LERROR || r.m_utvor4.LPLMEM; }
  void trace(const KernelLine &line) const {
    if (r.m_utvor1.IMPRE < 0) tet_unit_write(k, KernelUnits::kStandardOutput, line.view());
  }
  kint *row(kint e) const { return ELEM + 4 * (e - 1); }
  kint *nrow(kint e) const { return NEIG + 4 * (e - 1); }
  bool is_skipped(kint v) const { return std::find(skipped, skipped + nskipped, v) != skipped + nskipped; }
  void skip(kint v) {
    if (nskipped < skip_room) skipped[nskipped++] = v;
  }
  kint chain_of(kint v) const {
    for (kint i = 1; i <= chains; ++i) {
      const kint L = points[2 * i - 2], s = points[2 * i - 1];
      if (L >= 2 && v >= s && v <= s + L - 2) return i;
    }
    return 0;
  }
  // Element E turned so that its fourth vertex is the one not in (x, y, p).
  void face_last(kint e, kint x, kint y, kint p) {
    kint *v = row(e);
    for (int j = 0; j < 3; ++j)
      if (v[j] != x && v[j] != y && v[j] != p) {
        tet_rotate_vertex_last(k, v, nrow(e), j + 1);
        return;
      }
  }
  kint find_face(kint x, kint y, kint p) {
    const kint f[3] = {x, y, p};
    kint start = VELEM[x - 1], found = 0;
    if (start < 1) return 0;
    tet_find_face_element(k, f, ELEM, NEIG, NE, start, found, MARK, STAMP);
    return found == 1 ? start : 0;
  }
  kint ball_of(kint p, kint seed) {
    kint len = 0;
    boulem(k, ELEM, NEIG, p, seed, ball, len, slice, MARK, STAMP);
    return len;
  }
  void relax(kint p);
  // 1 the split went on to the relaxation, 0 a next pass, -1 return.
  int split(kint P, kint n, kint &prev, kint &next);
  // The first variant, one face on each sub-edge: 0 P split, 1 not
  // handled (P relaxed), 2 an element holding two listed faces turned
  // over, -1 an error flag raised.
  int stpoa1(kint P, kint n, kint &prev, kint &next);
  int stpoa1_analysis(kint P, kint n, kint &prev, kint &next, kint &tries, kint &repairs, kint &nhistory,
                      kint &len, kint &k_sep);
  bool link_arcs(kint P, kint &prev, kint &next, kint n);
};

void EdgePoints::relax(kint P) {
  STAMP += 2;
  kint moved = 0, outcome = 0, done = 0;
  if (VELEM[P - 1] > 0) {
    const kint len = ball_of(P, VELEM[P - 1]);
    if (len > 0) {
      tet_smooth_point_min_volume(k, P, ball, len, ELEM, COOR, moved);
      tet_smooth_point_quality(k, P, ball, len, ELEM, COOR, moved);
    }
  }
  for (kint q = np0 + 1; q <= NP; ++q) {
    if (VELEM[q - 1] <= 0) continue;
    const kint len = ball_of(q, VELEM[q - 1]);
    if (len == 0) continue;
    tet_smooth_point_quality(k, q, ball, len, ELEM, COOR, moved);
    tet_remove_or_relax_point(k, ELEM, NEIG, NEMAX, nullptr, ball, len, COOR, VELEM, nullptr, MARK, STAMP, q,
                              outcome);
    if (flagged()) return;
  }
  if (NP > np_fixed && VELEM[NP - 1] == 0) --NP;
  if (VELEM[P - 1] > 0) {
    const kint len = ball_of(P, VELEM[P - 1]);
    if (len > 0)
      tet_remove_or_relax_point(k, ELEM, NEIG, NEMAX, nullptr, ball, len, COOR, VELEM, nullptr, MARK, STAMP,
                                P, outcome);
    if (flagged()) return;
  }
  if (NP > np_fixed && VELEM[NP - 1] < 1) {
    --NP;
  } else if (NP > np_fixed) {
    const kint len = ball_of(NP, VELEM[NP - 1]);
    if (len > 0) {
      redecp(k, ELEM, NEIG, NEMAX, nullptr, ball, len, nullptr, COOR, VELEM, nullptr, MARK, STAMP, NP,
             nullptr, done);
      if (flagged()) return;
      if (done == 1 && VELEM[NP - 1] == 0) --NP;
    }
  }
  if (VELEM[P - 1] > 0) {
    const kint len = ball_of(P, VELEM[P - 1]);
    if (len > 0)
      redecp(k, ELEM, NEIG, NEMAX, nullptr, ball, len, nullptr, COOR, VELEM, nullptr, MARK, STAMP, P, nullptr,
             done);
  }
}

// The link loop split at prev and next, each arc ear-cut into triangles
// (C, E, D) given as flat pairs (C, E, D, np + 1), (C, D, E, np + 1).
bool EdgePoints::link_arcs(kint, kint &prev, kint &next, kint n) {
  if (n < 1) return false;
  kint ip = 0, in = 0;
  for (kint i = 1; i <= n; ++i) {
    if (loop[2 * i - 2] == prev) ip = i;
    if (loop[2 * i - 2] == next) in = i;
  }
  if (ip == 0 || in == 0) return false;
  if (in < ip) std::swap(prev, next), std::swap(ip, in);
  const kint apex = NP + 1;
  // Both arcs (each closed by the chord next - prev) into the saved loop's
  // slice, which the gluing no longer reads: arc 1, then arc 2.
  kint m1 = 0, m2 = 0;
  kint *col1 = saved;
  for (kint i = ip; i <= in; ++i) col1[m1++] = loop[2 * i - 2];
  kint *col_b = col1 + m1;
  for (kint i = in;; i = i % n + 1) {
    col_b[m2++] = loop[2 * i - 2];
    if (i == ip) break;
  }
  const auto in_range = [&](kint c, kint v) {
    const kint L = points[2 * c - 2], s = points[2 * c - 1];
    return v >= s && v <= s + L - 2;
  };
  const auto cut = [&](kint *a, kint m) {
    kint live_count = m;
    kint pos = 0, refusals = 0;
    const auto next_live = [&](kint i) {
      for (kint s = 1; s <= m; ++s) {
        const kint j = (i + s) % m;
        if (a[j] > 0) return j;
      }
      return i;
    };
    const auto other_in = [&](kint c, kint C, kint D) {
      for (kint j = 0; j < m; ++j)
        if (a[j] > 0 && a[j] != C && a[j] != D && in_range(c, a[j])) return true;
      return false;
    };
    while (live_count >= 3) {
      if (a[pos] <= 0) pos = next_live(pos);
      const kint ie = next_live(pos), id = next_live(ie);
      const kint C = a[pos], E = a[ie], D = a[id];
      bool ok = true;
      if (live_count > 3) {
        const kint u = chain_of(C), v = chain_of(D), w = chain_of(E);
        const auto end_of = [&](kint c, kint x) { return ends[2 * c - 2] == x || ends[2 * c - 1] == x; };
        if (u != 0 && u == v)
          ok = !(end_of(u, E) || other_in(u, C, D));
        else if (u != 0 && v == 0)
          ok = !(end_of(u, D) && other_in(u, C, D));
        else if (u == 0 && v != 0)
          ok = !(end_of(v, C) && other_in(v, C, D));
        else if (u == 0 && v == 0 && w != 0)
          ok = !((end_of(w, C) && end_of(w, D)));
      }
      if (!ok) {
        pos = next_live(pos);
        if (++refusals > m) return false;  // a full turn without an ear
        continue;
      }
      if (NE + 2 > NEMAX) return false;
      const kint e1 = NE + 1, e2 = NE + 2;
      kint *r1 = row(e1), *r2 = row(e2), *n1 = nrow(e1), *n2 = nrow(e2);
      r1[0] = C, r1[1] = E, r1[2] = D, r1[3] = apex;
      r2[0] = C, r2[1] = D, r2[2] = E, r2[3] = apex;
      n1[0] = n1[1] = n1[2] = 0, n1[3] = e2;
      n2[0] = n2[1] = n2[2] = 0, n2[3] = e1;
      MARK[e1] = MARK[e2] = 0;
      NE += 2;
      a[ie] = -a[ie];
      --live_count;
      refusals = 0;
    }
    return true;
  };
  if (!cut(col1, m1)) return false;
  std::swap(prev, next);
  if (!cut(col_b, m2)) return false;
  std::swap(prev, next);
  return true;
}

int EdgePoints::split(kint P, kint n, kint &prev, kint &next) {
  if (2 * n > slice) {
    status = -1;
    return -1;
  }
  // 1. The link loop from the faces around P.
  std::fill(saved, saved + n, 0);  // used flags for now
  const auto others = [&](const Tri &f, kint &x, kint &y) {
    if (P == f.a)
      x = f.b, y = f.c;
    else if (P == f.b)
      x = f.a, y = f.c;
    else
      x = f.a, y = f.b;
  };
  kint built = 1;
  {
    const Tri f = entry(t, faces[0]);
    others(f, loop[0], loop[1]);
    saved[0] = 1;
  }
  while (built < n) {
    const kint y = loop[2 * built - 1];
    bool extended = false;
    for (kint j = 1; j < n && !extended; ++j) {
      if (saved[j]) continue;
      const Tri f = entry(t, faces[j]);
      if (!f.holds(y)) continue;
      kint u = 0, w = 0;
      others(f, u, w);
      loop[2 * built] = y;
      loop[2 * built + 1] = u == y ? w : u;
      saved[j] = 1;
      ++built;
      extended = true;
    }
    if (!extended) {
      trace(KernelLine().text(" stpoar pas trouve ").integer(y));
      for (kint j = 0; j < n; ++j)
        if (entry(t, faces[j]).holds(y)) drop(t, faces[j]);
      return 0;
    }
  }
  std::copy(loop, loop + 2 * n, saved);
  np0 = NP;
  kint centroids = 0;
  for (kint turns = 0;;) {
    // 2. and 3. The first side element and the loop's direction.
    kint e = find_face(loop[0], loop[1], P);
    if (e == 0) {
      trace(KernelLine().text(" stpoar, pas trouve ,stop "));
      status = -1;
      return -1;
    }
    face_last(e, loop[0], loop[1], P);
    const kint *v = row(e);
    kint d = 0;
    for (int j = 0; j < 3; ++j)
      if (v[j] == loop[0]) d = v[(j + 1) % 3] == loop[1] ? 1 : -1;
    const double ve = tet_element_volume_sorted(k, v, COOR);
    const kint o = nrow(e)[3];
    const double vo = o > 0 ? tet_element_volume_sorted(k, row(o), COOR) : 1.0;
    if (ve < 0 && vo < 0) {
      if (std::fabs(ve) <= 1000) {
        // One full turn of the loop without a usable sub-face: skipped.
        if (++turns > n) {
          skip(P);
          return 0;
        }
        for (kint i = 0; i < n; ++i) {
          const kint s = (i + 1) % n;
          loop[2 * i] = saved[2 * s], loop[2 * i + 1] = saved[2 * s + 1];
        }
        std::copy(loop, loop + 2 * n, saved);
        continue;
      }
      d = -d;
    }
    if (d == -1) {
      loop[0] = saved[1], loop[1] = saved[0];
      for (kint i = 1; i < n; ++i) {
        const kint s = n - i;
        loop[2 * i] = saved[2 * s + 1], loop[2 * i + 1] = saved[2 * s];
      }
      std::copy(loop, loop + 2 * n, saved);
    }
    // 4. The side pairs; entry 1 keeps the element its direction was read
    // from (a search would find either side).
    pairs[0] = e;
    for (kint i = 1; i < n; ++i) {
      const kint f = find_face(loop[2 * i], loop[2 * i + 1], P);
      if (f == 0) {
        trace(KernelLine().text(" stpoar, pas trouve ,stop "));
        status = -1;
        return -1;
      }
      face_last(f, loop[2 * i], loop[2 * i + 1], P);
      pairs[2 * i] = f;
    }
    const kint m = ++STAMP;
    kint twice = 0;
    for (kint i = 0; i < n && twice == 0; ++i) {
      const kint ep = pairs[2 * i];
      pairs[2 * i + 1] = 0;
      if (MARK[ep] == m) {
        twice = ep;
        break;
      }
      MARK[ep] = m;
      const kint em = nrow(ep)[3];
      if (em <= 0) continue;
      if (MARK[em] == m) {
        twice = em;
        break;
      }
      MARK[em] = m;
      pairs[2 * i + 1] = em;
      face_last(em, loop[2 * i], loop[2 * i + 1], P);
    }
    if (twice != 0) {
      kint sides = 1;
      tet_loop_arc_sides(k, n, loop, row(twice), prev, next, sides);
      if (sides == -10) {
        ++centroids;
        const kint c = np0 + centroids;
        if (c >= npmax) {
          status = 1;
          return -1;
        }
        kint st = 1;
        NP = c;
        tet_split_element_at_centroid(k, COOR, ELEM, NEIG, NE, NEMAX, c, 0, twice, VELEM, st);
        if (st != 0) {
          status = 1;
          trace(KernelLine().text(" sortie de stpoar ici "));
          return -1;
        }
        SIZE[c - 1] = SIZE[P - 1];
        if (centroids > n) {
          status = 1;
          return -1;
        }
        continue;
      }
      if (sides == 0) {
        tet_toggle_element_faces(k, row(twice), faces, n, t);
        return flagged() ? -1 : 0;
      }
    }
    break;
  }
  // 5. to 8. The ball of P, split by the flood across the listed faces.
  const kint len = ball_of(P, pairs[0]);
  if (len == 0) {
    status = -1;
    return -1;
  }
  const kint S = ++STAMP;
  for (kint i = 0; i < len; ++i) MARK[std::llabs(ball[i])] = S;
  ++STAMP;
  kint head = 0, tail = 0, crossings = 0;
  queue[tail++] = pairs[0];
  while (head < tail) {
    const kint x = queue[head++];
    if (MARK[x] == S + 1) continue;
    MARK[x] = S + 1;
    const kint *v = row(x);
    for (int j = 0; j < 4; ++j) {
      if (v[j] == P) continue;
      const kint nb = nrow(x)[j];
      if (nb <= 0 || MARK[nb] != S) continue;
      kint fv[3], c = 0;
      for (int s = 0; s < 4; ++s)
        if (s != j) fv[c++] = v[s];
      bool listed = false;
      for (kint i = 0; i < n && !listed; ++i) listed = same_face(entry(t, faces[i]), fv[0], fv[1], fv[2]);
      if (listed) {
        ++crossings;
        continue;
      }
      if (tail >= queue_room) {
        status = -1;
        return -1;
      }
      queue[tail++] = nb;
    }
  }
  kint plus = 0, minus = 0;
  for (kint i = 0; i < len; ++i) {
    const kint x = std::llabs(ball[i]);
    plus += MARK[x] == S + 1;
    minus += MARK[x] == S;
  }
  if (crossings != n || plus == 0 || minus == 0 || plus + minus != len) {
    trace(KernelLine()
              .text(" tempo, + et - ")
              .integer(plus)
              .integer(minus)
              .integer(len)
              .text(" point ")
              .integer(P)
              .integer(crossings));
    status = -1;
    return -1;
  }
  for (kint i = 1; i < n; ++i)
    if (MARK[pairs[2 * i]] != MARK[pairs[0]]) std::swap(pairs[2 * i], pairs[2 * i + 1]);
  for (kint i = 0; i < n; ++i)
    if (pairs[2 * i + 1] <= 0 || MARK[pairs[2 * i]] == MARK[pairs[2 * i + 1]]) {
      trace(KernelLine()
                .text(" stpoar: bad separation pour ")
                .integer(P)
                .integer(prev)
                .integer(next)
                .integer(i + 1));
      status = -1;
      r.m_utvor4.LERROR = true;
      return -1;
    }
  // 9. The re-triangulation; a failure is a failure, never a clean boundary.
  const kint ne0 = NE;
  if (!link_arcs(P, prev, next, n)) {
    NE = ne0;
    status = -1;
    return -1;
  }
  if (NP + 1 >= npmax) {
    NE = ne0;
    status = -1;
    return -1;
  }
  const kint Pp = ++NP;
  for (int c = 0; c < 3; ++c) COOR[3 * (Pp - 1) + c] = COOR[3 * (P - 1) + c];
  // 10. The flat pairs glued to one another, then to the two sides. A
  // link that does not close into one simple loop leaves a pair face
  // unglued: the split is undone and P skipped, never a mesh with a
  // dangling link.
  if (n > queue_room || !tet_glue_flat_pairs(ELEM, NEIG, ne0, NE, loop, pairs, n, queue)) {
    NE = ne0;
    --NP;
    trace(KernelLine().text(" stpoar: lien non simple, point saute ").integer(P));
    skip(P);
    return 0;
  }
  // 11. The faces around P leave the table, the new triangles enter it.
  for (kint i = 0; i < n; ++i) drop(t, faces[i]);
  for (kint e1 = ne0 + 1; e1 <= NE; e1 += 2) {
    kint *v = row(e1);
    VELEM[P - 1] = e1;
    v[3] = P;
    VELEM[Pp - 1] = e1 + 1;
    kint is_new = 0, index = 0;
    bdarfa(k, v[0], v[1], v[2], t.face_head_count, t.face_entries, t.face_heads, t.face_count,
           t.face_capacity, t.edge_head_count, t.edge_entries, t.edge_heads, t.edge_count, t.edge_capacity,
           is_new, index);
    if (flagged()) return -1;
  }
  // 12. P' takes the side the flood did not reach.
  SIZE[Pp - 1] = SIZE[P - 1];
  for (kint i = 0; i < len; ++i) {
    const kint x = std::llabs(ball[i]);
    if (MARK[x] != S) continue;
    for (int j = 0; j < 4; ++j)
      if (row(x)[j] == P) row(x)[j] = Pp;
    VELEM[Pp - 1] = x;
  }
  return 1;
}

// The slot of E's vertex off the face (x, y, z), -1 when E lacks one.
int slot_off(const kint *r, kint x, kint y, kint z) {
  for (int j = 0; j < 4; ++j)
    if (r[j] != x && r[j] != y && r[j] != z) return j;
  return -1;
}

constexpr kint kMaxAnalyses = 32;

int EdgePoints::stpoa1(kint P, kint n, kint &prev, kint &next) {
  np0 = NP;
  kint tries = 0, repairs = 0, nhistory = 0, len = 0, k_sep = 0;
  int result = 1;
  for (;;) {
    const int a = stpoa1_analysis(P, n, prev, next, tries, repairs, nhistory, len, k_sep);
    // A centroid split: the analysis again. Each split grows the ball, so
    // the repair count alone need not stop them: 32 analyses at most.
    if (a == 3 && tries < kMaxAnalyses) continue;
    if (a == 3) break;
    if (a < 0) return -1;
    if (a == 2) return 2;
    if (a == 4) return 1;  // the re-triangulation failed: no relaxation
    result = a;
    break;
  }
  relax(P);
  return flagged() ? -1 : result;
}

// One analysis (steps 3 to 18): 0 split, 1 not handled, 2 turned over,
// 3 a centroid split asks for another analysis, 4 re-triangulation failed,
// -1 an error flag.
int EdgePoints::stpoa1_analysis(kint P, kint n, kint &prev, kint &next, kint &tries, kint &repairs,
                                kint &nhistory, kint &len, kint &k_sep) {
  ++tries;
  if (2 * n > slice) return 1;
  // 4. The element of each listed face; face 1 the one of largest volume.
  kint best = 0;
  double vmax = -100.0;
  for (kint d = 0; d < n; ++d) {
    const Tri f = entry(t, faces[d]);
    const kint e = find_face(f.a, f.b, f.c);
    if (e == 0) {
      trace(KernelLine().text(" face ").integer(f.a).integer(f.b).integer(f.c).text(" echec surprise dans stpoa1 "));
      r.m_utvor6.NAMERR.assign("STPOA101");
      r.m_utvor4.LERROR = true;
      return -1;
    }
    pairs[2 * d] = e;
    const double v = std::fabs(tet_element_volume_sorted(k, row(e), COOR));
    if (v > vmax) vmax = v, best = d;
  }
  // 5. An element holding two listed faces: its faces toggled.
  for (kint i = 0; i < n; ++i)
    for (kint j = i + 1; j < n; ++j)
      if (pairs[2 * i] == pairs[2 * j]) {
        trace(KernelLine().text(" plus d'une fois !!!!!!!"));
        tet_toggle_element_faces(k, row(pairs[2 * i]), faces, n, t);
        return flagged() ? -1 : 2;
      }
  // 6. Face 1 first; (t1, t2, t3) E1's face 1 in the orientation it keeps.
  std::swap(faces[0], faces[best]);
  std::swap(pairs[0], pairs[2 * best]);
  const kint E1 = pairs[0];
  const Tri f1 = entry(t, faces[0]);
  kint t1 = 0, t2 = 0, t3 = 0;
  {
    const kint *v = row(E1);
    const int L1 = slot_off(v, f1.a, f1.b, f1.c);
    if (L1 < 0) return 1;
    static constexpr int kKeep[4][3] = {{1, 3, 2}, {0, 2, 3}, {0, 3, 1}, {0, 1, 2}};
    t1 = v[kKeep[L1][0]], t2 = v[kKeep[L1][1]], t3 = v[kKeep[L1][2]];
  }
  // 7. The sides: +S on E1, -S across face 1, the rest unclassified.
  len = ball_of(P, VELEM[P - 1]);
  if (len == 0) return 1;
  const kint S = STAMP;
  constexpr kint kUnset = -1234;
  for (kint i = 0; i < len; ++i) MARK[std::llabs(ball[i])] = kUnset;
  MARK[E1] = S;
  {
    const int L1 = slot_off(row(E1), f1.a, f1.b, f1.c);
    const kint across = nrow(E1)[L1];
    if (across > 0) MARK[across] = -S;
  }
  const auto listed_face = [&](kint x, kint y, kint z) {
    for (kint i = 0; i < n; ++i)
      if (same_face(entry(t, faces[i]), x, y, z)) return true;
    return false;
  };
  // 8. Walks around the fan's inner edges from each face whose element is
  // classified, passes until the classified faces counted reach n.
  {
    kint walked = 0;
    for (kint round = 0; walked < n && round <= n; ++round) {
      for (kint d = 0; d < n; ++d) {
        const kint E = pairs[2 * d];
        const kint m = MARK[E];
        if (m != S && m != -S) continue;
        ++walked;
        const Tri f = entry(t, faces[d]);
        kint vs[2];
        if (f.a == P)
          vs[0] = f.b, vs[1] = f.c;
        else if (f.b == P)
          vs[0] = f.a, vs[1] = f.c;
        else
          vs[0] = f.a, vs[1] = f.b;
        for (kint v : vs) {
          if (v == prev || v == next) continue;
          const kint w = f.a + f.b + f.c - v - P;
          // Away from the face with E's mark, then through it with the other.
          // x entered through the face (v, P, c): its next face around the
          // edge is (v, P, u), u its vertex off (v, P, c).
          const auto walk = [&](kint x, kint c, kint mark) {
            for (kint steps = 0; steps < len; ++steps) {
              const int cs = slot_off(row(x), v, P, c);
              if (cs < 0) return;
              const kint u = row(x)[cs];
              if (listed_face(v, P, u)) return;
              const int us = slot_off(row(x), v, P, u);
              const kint y = us >= 0 ? nrow(x)[us] : 0;
              if (y <= 0 || y == E) return;
              MARK[y] = mark;
              x = y, c = u;
            }
          };
          walk(E, w, m);
          const int ws = slot_off(row(E), v, P, w);
          const kint across = ws >= 0 ? nrow(E)[ws] : 0;
          if (across > 0) {
            MARK[across] = -m;
            walk(across, w, -m);
          }
        }
      }
    }
  }
  // 9. The rest by the side of face 1's plane their face off P lies on.
  for (kint i = 0; i < len; ++i) {
    const kint x = std::llabs(ball[i]);
    if (MARK[x] != kUnset) continue;
    const kint *xr = row(x);
    double g[3] = {0, 0, 0};
    for (int j = 0; j < 4; ++j)
      if (xr[j] != P)
        for (int c = 0; c < 3; ++c) g[c] += COOR[3 * (xr[j] - 1) + c] / 3.0;
    for (int c = 0; c < 3; ++c) COOR[3 * (npmax - 1) + c] = g[c];
    const kint probe[4] = {t1, t2, t3, npmax};
    MARK[x] = tet_element_volume_sorted(k, probe, COOR) <= 0 ? -S : S;
  }
  const auto count_listed = [&](kint x, kint &opposite) {
    const kint *xr = row(x);
    kint count = 0;
    tet_count_listed_faces_of_element(k, n, faces, t.face_entries, xr[3], xr[0], xr[1], xr[2], opposite, P, count);
    return count;
  };
  // 10. Smoothing: a free element with exactly two neighbours across
  // changes side (bounded: a pair of such elements could trade forever).
  MARK[0] = 0;
  for (kint changes = 0; changes <= len;) {
    bool changed = false;
    for (kint i = 0; i < len && !changed; ++i) {
      const kint x = std::llabs(ball[i]);
      kint o = 0;
      if (count_listed(x, o) != 0) continue;
      int across = 0;
      for (int j = 0; j < 4; ++j) {
        const kint y = nrow(x)[j];
        across += y > 0 && MARK[y] == -MARK[x];
      }
      if (across == 2) {
        MARK[x] = -MARK[x];
        changed = true;
        ++changes;
      }
    }
    if (!changed) break;
  }
  // 11. and 12. The separating faces, each held by its +S element turned
  // so that it is face 4; an element with several gets repaired.
  kint *sep = saved, *history = queue + queue_room / 2;
  const kint history_room = queue_room - queue_room / 2;
  const auto in_history = [&](kint x) {
    kint found = 0;
    tet_list_contains(k, x, history, nhistory, found);
    return found == 1;
  };
  const auto flip = [&](kint x, kint value) {
    if (nhistory >= history_room) return false;
    tet_set_mark_and_record(k, x, MARK[x], value, history, nhistory);
    return true;
  };
  const auto centroid_split = [&](kint x) {
    const kint c = np0 + tries;
    if (c >= npmax - 2) return 1;
    kint st = 1;
    VELEM[c - 1] = 0;
    NP = std::max(NP, c);
    tet_split_element_at_centroid(k, COOR, ELEM, NEIG, NE, NEMAX, c, 0, x, VELEM, st);
    SIZE[c - 1] = SIZE[P - 1];
    trace(KernelLine().text(" cassage cr4tet supple !!!!!!! ").integer(st).integer(c).integer(NE));
    return 3;
  };
  for (;;) {
    MARK[0] = 0;
    k_sep = 0;
    kint several = 0;
    for (kint i = 0; i < len && several == 0; ++i) {
      const kint x = std::llabs(ball[i]);
      const kint m = MARK[x];
      kint across = 0, slot = -1;
      for (int j = 0; j < 4; ++j) {
        const kint y = nrow(x)[j];
        if (y > 0 && MARK[y] == -m) ++across, slot = j;
      }
      if (across == 1) {
        if (slot != 3) tet_rotate_vertex_last(k, row(x), nrow(x), slot + 1);
        if (m > 0) {
          if (k_sep >= slice / 2) return 1;
          sep[k_sep++] = x;
        }
      } else if (across > 1) {
        several = x;
      }
    }
    if (several == 0) break;
    const kint E = several, m = MARK[E];
    trace(KernelLine().text(" plus d'une face separatrice !!! "));
    if (++repairs >= len) {
      trace(KernelLine().text(" stpoa1, non  traite a cette heure, point ").integer(P));
      return 1;
    }
    kint o = 0;
    const kint cE = count_listed(E, o);
    if (cE > 1) return centroid_split(E);
    kint F = 0, mF = 0;
    o = 0;
    for (int j = 0; j < 4; ++j) {
      const kint y = nrow(E)[j];
      if (y <= 0) continue;
      kint oy = 0;
      const kint c = count_listed(y, oy);
      if (c > 0) o = oy;
      if (c == 1) F = y, mF = MARK[y];
    }
    bool flipped = false;
    if (cE == 1) {
      if (F == 0) return centroid_split(E);
      for (int j = 0; j < 4; ++j) {
        const kint y = nrow(E)[j];
        if (y <= 0 || y == F || (MARK[y] != S && MARK[y] != -S)) continue;
        const kint *yr = row(y);
        if (std::find(yr, yr + 4, prev) == yr + 4 && std::find(yr, yr + 4, next) == yr + 4) {
          trace(KernelLine().text(" ON NE FAIT RIEN "));
          continue;
        }
        if (!in_history(y)) flipped = flip(y, -MARK[y]) || flipped;
      }
    } else if (F == 0) {
      if (!in_history(E)) {
        flipped = flip(E, -m);
      } else {
        for (int j = 0; j < 4 && !flipped; ++j) {
          const kint y = nrow(E)[j];
          if (y > 0 && MARK[y] == -m && !in_history(y)) flipped = flip(y, -MARK[y]);
        }
      }
    } else if (m != mF) {
      if (!in_history(E)) flipped = flip(E, mF);
    } else if (!in_history(E)) {
      flipped = flip(E, -m);
    } else {
      for (int j = 0; j < 4 && !flipped; ++j) {
        const kint y = nrow(E)[j];
        if (y <= 0 || y == F || MARK[y] != -m || in_history(y)) continue;
        const kint *yr = row(y);
        if (std::find(yr, yr + 4, o) != yr + 4) flipped = flip(y, -MARK[y]);
      }
    }
    if (!flipped) {
      trace(KernelLine().text(" ON NE FAIT RIEN "));
      return centroid_split(E);
    }
  }
  // 13. Every listed face a separating one; the loop from face 4 of each.
  {
    kint matched = 0;
    for (kint j = 0; j < k_sep; ++j) {
      const kint *v = row(sep[j]);
      for (kint i = 0; i < n; ++i)
        if (faces[i] > 0 && same_face(entry(t, faces[i]), v[0], v[1], v[2])) {
          faces[i] = -faces[i];
          ++matched;
          break;
        }
    }
    for (kint i = 0; i < n; ++i) faces[i] = std::llabs(faces[i]);
    if (matched < n) {
      trace(KernelLine().text(" stpoa1, manque la face separatrice ").integer(n - matched));
      return 1;
    }
  }
  if (k_sep < 3 || 2 * k_sep > slice) return 1;
  for (kint j = 0; j < k_sep; ++j) {
    const kint *v = row(sep[j]);
    if (v[0] == P)
      loop[2 * j] = v[1], loop[2 * j + 1] = v[2];
    else if (v[1] == P)
      loop[2 * j] = v[0], loop[2 * j + 1] = v[2];
    else
      loop[2 * j] = v[0], loop[2 * j + 1] = v[1];
    pairs[2 * j + 1] = sep[j];
  }
  // 14. The loop chained; one that does not close gives the point up.
  std::copy(loop, loop + 2 * k_sep, saved);
  pairs[0] = pairs[1];
  for (kint i = 1; i < k_sep; ++i) {
    const kint y = loop[2 * i - 1];
    kint q = 0;
    for (kint j = 1; j < k_sep && q == 0; ++j)
      if (saved[2 * j] > 0 && (saved[2 * j] == y || saved[2 * j + 1] == y)) q = j;
    if (q == 0) return 1;
    loop[2 * i] = y;
    loop[2 * i + 1] = saved[2 * q] == y ? saved[2 * q + 1] : saved[2 * q];
    pairs[2 * i] = pairs[2 * q + 1];
    saved[2 * q] = -saved[2 * q];
  }
  if (loop[2 * k_sep - 1] != loop[0]) return 1;
  std::copy(loop, loop + 2 * k_sep, saved);
  // 15. The loop's direction, read from entry 1's element.
  for (kint turns = 0;;) {
    const kint e = pairs[0];
    const kint *v = row(e);
    kint d = 0;
    for (int j = 0; j < 3; ++j)
      if (v[j] == loop[0]) d = v[(j + 1) % 3] == loop[1] ? 1 : -1;
    const double ve = tet_element_volume_sorted(k, v, COOR);
    const kint o = nrow(e)[3];
    const double vo = o > 0 ? tet_element_volume_sorted(k, row(o), COOR) : 1.0;
    if (ve < 0 && vo < 0 && std::fabs(ve) <= 1000) {
      trace(KernelLine().text(" --> autre tet d'orientation ").integer(n));
      if (++turns > k_sep) return 1;  // one full turn: given up
      const kint first_pair = pairs[0];
      for (kint i = 0; i < k_sep; ++i) {
        const kint s2 = (i + 1) % k_sep;
        loop[2 * i] = saved[2 * s2], loop[2 * i + 1] = saved[2 * s2 + 1];
        pairs[2 * i] = i + 1 < k_sep ? pairs[2 * (i + 1)] : first_pair;
      }
      std::copy(loop, loop + 2 * k_sep, saved);
      continue;
    }
    if (ve < 0 && vo < 0) d = -d;
    if (d == -1) {
      loop[0] = saved[1], loop[1] = saved[0];
      for (kint i = 1; i < k_sep; ++i) {
        const kint s2 = k_sep - i;
        loop[2 * i] = saved[2 * s2 + 1], loop[2 * i + 1] = saved[2 * s2];
      }
      for (kint i = 1, j = k_sep - 1; i < j; ++i, --j) std::swap(pairs[2 * i], pairs[2 * j]);
      std::copy(loop, loop + 2 * k_sep, saved);
    }
    break;
  }
  for (kint i = 0; i < k_sep; ++i) {
    pairs[2 * i + 1] = nrow(pairs[2 * i])[3];
    if (pairs[2 * i + 1] <= 0) return 1;
    if (MARK[pairs[2 * i]] != MARK[pairs[0]]) std::swap(pairs[2 * i], pairs[2 * i + 1]);
    face_last(pairs[2 * i], loop[2 * i], loop[2 * i + 1], P);
    face_last(pairs[2 * i + 1], loop[2 * i], loop[2 * i + 1], P);
  }
  // 16. The mesh checked before the surgery.
  conto3(k, NE, ELEM, NEIG);
  if (flagged()) return -1;
  // 17. The re-triangulation; P' its apex copy.
  const kint ne0 = NE;
  if (!link_arcs(P, prev, next, k_sep) || NP + 1 >= npmax) {
    NE = ne0;
    return 4;
  }
  const kint Pp = ++NP;
  for (int c = 0; c < 3; ++c) COOR[3 * (Pp - 1) + c] = COOR[3 * (P - 1) + c];
  SIZE[Pp - 1] = SIZE[P - 1];
  // 18.1 The flat pairs glued; a link that does not close undoes it all.
  if (k_sep > queue_room / 2 || !tet_glue_flat_pairs(ELEM, NEIG, ne0, NE, loop, pairs, k_sep, queue)) {
    NE = ne0;
    --NP;
    return 4;
  }
  // 18.2 The boundary edges around P, and the chord prev - next.
  for (kint d = 0; d < n; ++d) {
    const Tri f = entry(t, faces[d]);
    if (f.a == P)
      loop[2 * d] = f.c, loop[2 * d + 1] = f.b;
    else if (f.b == P)
      loop[2 * d] = f.a, loop[2 * d + 1] = f.c;
    else if (f.c == P)
      loop[2 * d] = f.a, loop[2 * d + 1] = f.b;
    else {
      trace(KernelLine().integer(P).text(" pas trouve dans la face ").integer(f.a).integer(f.b).integer(f.c));
      r.m_utvor6.NAMERR.assign("STPOA102");
      r.m_utvor4.LERROR = true;
      return -1;
    }
    drop(t, faces[d]);
  }
  loop[2 * n] = std::min(prev, next), loop[2 * n + 1] = std::max(prev, next);
  const kint entries = n + 1;
  // 18.3 The new triangles along those edges enter the table.
  for (kint e1 = ne0 + 1; e1 < NE; e1 += 2) {
    kint *v = row(e1);
    v[3] = P;
    VELEM[P - 1] = e1;
    VELEM[Pp - 1] = e1 + 1;
    const kint tri[3] = {v[0], v[1], v[2]};
    static constexpr int kEdges[3][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}};
    for (const auto &ed : kEdges) {
      const kint lo = std::min(tri[ed[0]], tri[ed[1]]), hi = std::max(tri[ed[0]], tri[ed[1]]), third = tri[ed[2]];
      kint match = -1;
      for (kint i = 0; i < entries && match < 0; ++i)
        if (loop[2 * i] == lo && loop[2 * i + 1] == hi) match = i;
      if (match < 0) continue;
      kint holder = -1;
      for (kint i = 0; i < entries && holder < 0; ++i)
        if (loop[2 * i] == third || loop[2 * i + 1] == third) holder = i;
      if (holder < 0) continue;
      loop[2 * match + (loop[2 * holder] == third ? 0 : 1)] = 0;
      kint is_new = 0, index = 0;
      bdarfa(k, tri[0], tri[1], tri[2], t.face_head_count, t.face_entries, t.face_heads, t.face_count,
             t.face_capacity, t.edge_head_count, t.edge_entries, t.edge_heads, t.edge_count, t.edge_capacity,
             is_new, index);
      if (flagged()) return -1;
      break;
    }
  }
  // 18.4 P' takes the other side.
  const kint side = MARK[pairs[0]];
  for (kint i = 0; i < len; ++i) {
    const kint x = std::llabs(ball[i]);
    if (MARK[x] != -side) continue;
    for (int j = 0; j < 4; ++j)
      if (row(x)[j] == P) row(x)[j] = Pp;
    VELEM[Pp - 1] = x;
  }
  return 0;
}

}  // namespace

void tet_count_listed_faces_of_element(const kint &, const kint &N, const kint *FACE_LIST,
                                       const kint *FACE_ENTRIES, const kint &X, const kint &A, const kint &B,
                                       const kint &C, kint &OPPOSITE, const kint &, kint &COUNT) {
  COUNT = 0;
  const kint quad[4] = {X, A, B, C};
  const kint tri[4][3] = {{A, B, C}, {B, C, X}, {A, C, X}, {A, B, X}};
  for (const auto &f : tri) {
    const kint lo = std::min({f[0], f[1], f[2]}), hi = std::max({f[0], f[1], f[2]}), sum = f[0] + f[1] + f[2];
    for (kint i = 0; i < N; ++i) {
      const kint *x = FACE_ENTRIES + 4 * (FACE_LIST[i] - 1);
      if (std::llabs(x[0]) != lo || x[1] != hi || x[2] != sum) continue;
      ++COUNT;
      for (kint v : quad)
        if (v != f[0] && v != f[1] && v != f[2]) OPPOSITE = v;
      break;
    }
  }
}

void tet_set_mark_and_record(const kint &, const kint &ELEMENT, kint &MARK_SLOT, const kint &VALUE,
                             kint *HISTORY, kint &HISTORY_COUNT) {
  MARK_SLOT = VALUE;
  HISTORY[HISTORY_COUNT++] = ELEMENT;
}

void tet_list_contains(const kint &, const kint &VALUE, const kint *LIST, const kint &COUNT, kint &FOUND) {
  FOUND = std::find(LIST, LIST + COUNT, VALUE) != LIST + COUNT ? 1 : 0;
}

void tet_loop_arc_sides(const kint &, const kint &N, const kint *LOOP, const kint *V, const kint &PREV,
                        const kint &NEXT, kint &RESULT) {
  RESULT = 1;
  if (N < 1) return;
  kint ip = 0, in = 0;
  for (kint i = 1; i <= N; ++i) {
    if (LOOP[2 * i - 2] == PREV) ip = i;
    if (LOOP[2 * i - 2] == NEXT) in = i;
  }
  const kint lo = std::min(ip, in), hi = std::max(ip, in);
  kint inside = 0, outside = 0;
  for (kint j = 1; j <= N; ++j) {
    const kint x = LOOP[2 * j - 2];
    if (std::find(V, V + 4, x) == V + 4) continue;
    if (j > lo && j < hi)
      ++inside;
    else if (j < lo || j > hi)
      ++outside;
  }
  if (inside == 1 && outside == 1)
    RESULT = -10;
  else if (inside + outside == 1 || inside + outside == 2)
    RESULT = 0;
}

void tet_toggle_element_faces(const kint &k, const kint *V, const kint *FACE_LIST, const kint &N,
                              const FaceTable &t) {
  const kint a1 = V[0], a2 = V[1], a3 = V[2], a4 = V[3];
  const kint cmp[4][3] = {{a3, a2, a4}, {a3, a1, a4}, {a4, a2, a1}, {a3, a2, a1}};
  bool present[4] = {false, false, false, false};
  for (kint i = 0; i < N; ++i) {
    const kint n = std::llabs(FACE_LIST[i]);
    if (n < 1 || !live(t, n)) continue;
    const Tri f = entry(t, n);
    for (int j = 0; j < 4; ++j)
      if (!present[j] && same_face(f, cmp[j][0], cmp[j][1], cmp[j][2])) {
        drop(t, n);
        present[j] = true;
        break;
      }
  }
  const kint add[4][3] = {{a2, a3, a4}, {a1, a3, a4}, {a2, a1, a4}, {a2, a3, a1}};
  KernelRecord &r = tet_sd_record(k);
  for (int j = 0; j < 4; ++j) {
    if (present[j]) continue;
    kint is_new = 0, index = 0;
    bdarfa(k, add[j][0], add[j][1], add[j][2], t.face_head_count, t.face_entries, t.face_heads, t.face_count,
           t.face_capacity, t.edge_head_count, t.edge_entries, t.edge_heads, t.edge_count, t.edge_capacity,
           is_new, index);
    if (r.m_utvor4.LERROR || r.m_utvor4.LPLMEM) return;
  }
}

void stpoar(const kint &k, const FaceTable &t, const kint *CHAIN_ENDS, const kint *CHAIN_POINTS,
            const kint &CHAIN_COUNT, double *COOR, double *SIZE, kint *VELEM, kint &NP, const kint &NP_FIXED,
            const kint &NP_AT_START, const kint &NPMAX, kint *ELEM, kint *NEIG, kint &NE, const kint &NEMAX,
            kint *WORK, const kint &SLICE, kint *MARK, kint &STAMP, kint &STATUS) {
  KernelRecord &r = tet_sd_record(k);
  STATUS = 0;
  const kint skip_room = std::clamp<kint>(NP_AT_START - NP_FIXED, 0, SLICE);
  EdgePoints ep{k,
                r,
                t,
                CHAIN_ENDS,
                CHAIN_POINTS,
                CHAIN_COUNT,
                COOR,
                SIZE,
                VELEM,
                NP,
                NP_FIXED,
                NPMAX,
                ELEM,
                NEIG,
                NE,
                NEMAX,
                WORK,
                WORK + SLICE,
                WORK + 2 * SLICE,
                WORK + 3 * SLICE,
                WORK + 4 * SLICE,
                WORK + 5 * SLICE,
                WORK + 5 * SLICE + skip_room,
                SLICE,
                skip_room,
                SLICE - skip_room,
                MARK,
                STAMP,
                STATUS};
  ep.np0 = NP;
  const kint limit = NP - NP_FIXED;
  kint start = 1;
  bool first = true;
  for (kint pass = 1;; ++pass) {
    kint count = 0;
    for (kint e = start; e <= t.face_count; ++e) {
      if (!live(t, e)) continue;
      const Tri f = entry(t, e);
      if (f.a == f.c || f.a == f.b || f.b == f.c) {
        drop(t, e);
        if (f.b > NP_FIXED) {
          ep.trace(KernelLine().text(" mais f2 ").integer(f.b).integer(NP_FIXED));
          STATUS = -1;
          r.m_utvor4.LERROR = true;
          return;
        }
        continue;
      }
      if (f.b > NP_FIXED) {
        ++count;
        if (!first) break;
      }
    }
    if (first || count == 0)
      ep.trace(KernelLine().text(" ===> STPOAR, ").integer(count).text(" faces avec pt sur arete  "));
    first = false;
    if (count == 0) {
      STATUS = 0;
      return;
    }
    // The limit is tested once the scan found work left: the pass after
    // the last point treated must still report a clean boundary.
    if (pass > limit) {
      STATUS = 1;
      ep.trace(KernelLine().text(" sortie de stpoar la ").integer(limit));
      return;
    }
    kint P = 0, from = 0;
    bool passed = false;
    for (kint e = start; e <= t.face_count && P == 0; ++e) {
      if (!live(t, e)) continue;
      const Tri f = entry(t, e);
      for (const kint v : {f.a, f.b, f.c}) {
        if (ep.is_skipped(v)) {
          passed = passed || v > NP_FIXED;
          continue;
        }
        if (v > NP_FIXED) {
          P = v, from = e;
          break;
        }
      }
    }
    if (P == 0) {
      STATUS = ep.nskipped;
      ep.trace(KernelLine().text(" stpoar : plus rien n'avance ").integer(ep.nskipped));
      return;
    }
    if (!passed) start = from;
    const kint chain = ep.chain_of(P);
    if (chain == 0) {  // a point on no split edge: nothing tells its ends
      ep.skip(P);
      continue;
    }
    const kint A = CHAIN_ENDS[2 * chain - 2], B = CHAIN_ENDS[2 * chain - 1];
    const kint L = CHAIN_POINTS[2 * chain - 2], s = CHAIN_POINTS[2 * chain - 1];
    kint n = 0;
    for (kint e = start; e <= t.face_count; ++e) {
      if (!live(t, e) || !entry(t, e).holds(P)) continue;
      if (n >= SLICE) {
        STATUS = -1;
        return;
      }
      ep.faces[n++] = e;
    }
    if (n == 1) {
      drop(t, ep.faces[0]);
      ep.relax(P);
      if (ep.flagged()) return;
      continue;
    }
    kint prev = 0, next = 0;
    if (L == 2) {
      prev = A, next = B;
    } else {
      for (kint i = 0; i < n; ++i) {
        const Tri f = entry(t, ep.faces[i]);
        for (const kint v : {f.a, f.b, f.c}) {
          if (v == P) continue;
          const bool in_chain = v >= s && v <= s + L - 2;
          if (in_chain && v < P && (prev == 0 || prev == A || P - v < P - prev))
            prev = v;
          else if (in_chain && v > P && (next == 0 || next == B || v - P < next - P))
            next = v;
          else if (v == A && prev == 0)
            prev = A;
          else if (v == B && next == 0)
            next = B;
        }
      }
    }
    kint ce = 0, cf = 0;
    for (kint i = 0; i < n; ++i) {
      const Tri f = entry(t, ep.faces[i]);
      ce += f.holds(prev);
      cf += f.holds(next);
    }
    bool handled = ce == cf;
    if (ce != cf) {
      ep.trace(KernelLine().text(" !!!!!! pour l'arete ").integer(A).integer(B));
      ep.trace(KernelLine()
                   .text(" les 2 aretes ")
                   .integer(P)
                   .integer(prev)
                   .text(" et ")
                   .integer(P)
                   .integer(next)
                   .text(" manif ")
                   .integer(ce)
                   .integer(cf));
      const auto first_holding = [&](kint x) {
        for (kint i = 0; i < n; ++i)
          if (entry(t, ep.faces[i]).holds(x)) return i;
        return kint{-1};
      };
      if (ce == 1) {
        drop(t, ep.faces[first_holding(prev)]);
        continue;
      }
      if (cf == 1) {
        drop(t, ep.faces[first_holding(next)]);
        continue;
      }
      const kint X = (ce == 3 && cf == 2) ? prev : (cf == 3 && ce == 2) ? next : 0;
      bool dropped = false;
      for (kint i = 0; i < n && X != 0 && !dropped; ++i) {
        const Tri f = entry(t, ep.faces[i]);
        if (!f.holds(X)) continue;
        const kint Y = f.a + f.b + f.c - X - P;
        kint in = 0;
        for (kint j = 0; j < n; ++j) in += entry(t, ep.faces[j]).holds(Y);
        if (in == 1) {
          drop(t, ep.faces[i]);
          ep.trace(KernelLine().text(" on remonte en 100 ").integer(ep.faces[i]));
          dropped = true;
        }
      }
      if (dropped) continue;
    }
    if (handled && ce == 1) {
      const int done = ep.stpoa1(P, n, prev, next);
      if (done < 0 || ep.flagged()) return;
      if (done == 1) ep.skip(P);
      continue;
    }
    if (!handled || ce != 2) {
      ep.trace(KernelLine().text(" cas non traite a cette heure (manifold!)").integer(ce));
      ep.skip(P);
      continue;
    }
    const int done = ep.split(P, n, prev, next);
    if (done < 0 || ep.flagged()) return;
    if (done == 0) continue;
    ep.relax(P);
    if (ep.flagged()) return;
  }
}

}  // namespace qv::tetra
