#include "tetra/kernel/mesh/tet_walks.h"

#include <cmath>
#include <cstdlib>

#include "common/predicates/robust_predicates.h"
#include "tetra/kernel/state/kernel_views.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/mesh/tet_shell.h"

namespace qv::tetra {
namespace {

using geom::vertex;

// The sub-volumes of P in the element: lambda[i] is the orientation value
// with vertex i + 1 replaced by P; v the element's own.
struct SubVolumes {
  double v, lambda[4];
};
SubVolumes sub_volumes(const double *COOR, const kint *row, const double *p) {
  const double *x1 = vertex(COOR, std::llabs(row[0])), *x2 = vertex(COOR, row[1]), *x3 = vertex(COOR, row[2]),
               *x4 = vertex(COOR, row[3]);
  double a[3], b[3], c[3], q[3];
  for (int i = 0; i < 3; ++i) a[i] = x2[i] - x1[i], b[i] = x3[i] - x1[i], c[i] = x4[i] - x1[i], q[i] = p[i] - x1[i];
  const double bc[3] = {b[1] * c[2] - b[2] * c[1], b[2] * c[0] - b[0] * c[2], b[0] * c[1] - b[1] * c[0]};
  const double ab[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  const double aq[3] = {a[1] * q[2] - a[2] * q[1], a[2] * q[0] - a[0] * q[2], a[0] * q[1] - a[1] * q[0]};
  SubVolumes s;
  s.v = a[0] * bc[0] + a[1] * bc[1] + a[2] * bc[2];
  s.lambda[1] = q[0] * bc[0] + q[1] * bc[1] + q[2] * bc[2];
  s.lambda[2] = c[0] * aq[0] + c[1] * aq[1] + c[2] * aq[2];
  s.lambda[3] = q[0] * ab[0] + q[1] * ab[1] + q[2] * ab[2];
  s.lambda[0] = s.v - s.lambda[1] - s.lambda[2] - s.lambda[3];
  return s;
}

// The vertex slot (0-based) with the largest sub-volume, a tie going to the
// later slot.
int nearest_vertex(const SubVolumes &s) {
  int best = 0;
  for (int i = 1; i < 4; ++i)
    if (s.lambda[i] >= s.lambda[best]) best = i;
  return best;
}

// Whether the exit through face `i` (0-based) that the rounded sub-volume
// shows is a rounding artefact: the point is on the face's plane or on the
// element's side of it. Only marginal values are decided exactly.
bool rounding_exit(const double *COOR, const kint *row, const double *p, const SubVolumes &s, int i) {
  if (!(s.v > 0)) return false;
  const double scale = s.v + std::fabs(s.lambda[0]) + std::fabs(s.lambda[1]) + std::fabs(s.lambda[2]) +
                       std::fabs(s.lambda[3]);
  if (s.lambda[i] < -1e-6 * scale) return false;
  const double *x[4] = {vertex(COOR, std::llabs(row[0])), vertex(COOR, row[1]), vertex(COOR, row[2]),
                        vertex(COOR, row[3])};
  x[i] = p;
  return qv::orient3d_sign(x[0], x[1], x[2], x[3]) >= 0;
}

// The walk again after the marked walk gave up, each marginal exit decided
// exactly. lambda[0] is the element's volume less the other three, so near
// a face or an edge of a large element its error can pass the walk's
// tolerance: the elements around an edge then send the point round in a
// circle and the marked walk gives up on a point that lies strictly inside
// one of them. Exits decided exactly cannot circle in a Delaunay mesh; the
// steps are bounded all the same, and no mark is written (the caller's
// stamps stay as they were). True, with CURRENT, when an element holds P.
bool exact_walk(const double *COOR, kint NE, const kint *ELEM_, const kint *NEIG_, kint start, const double *p,
                double eps, kint &CURRENT) {
  const const_elem_view ELEM(ELEM_), NEIG(NEIG_);
  kint cur = start;
  for (kint step = 0; step <= NE; ++step) {
    if (cur <= 0 || cur > NE || ELEM(1, cur) == 0) return false;
    const kint *row = ELEM.row(cur);
    const SubVolumes s = sub_volumes(COOR, row, p);
    const double t = -eps * s.v;
    int exit = 0;
    for (int face : {2, 3, 4, 1})
      if (s.lambda[face - 1] < t && !rounding_exit(COOR, row, p, s, face - 1)) {
        exit = face;
        break;
      }
    if (exit == 0) {
      CURRENT = cur;
      return true;
    }
    cur = NEIG(exit, cur);
  }
  return false;
}

enum class Walk { Checked, Plain, Classified };

// The shared walk: CURRENT and STATUS as the variants state.
void walk(Walk kind, const kint &k, const double *COOR, kint NE, const kint *ELEM_, const kint *NEIG_, kint &START,
          kint &CURRENT, kint &STATUS, kint *MARK, kint STAMP) {
  const const_elem_view ELEM(ELEM_), NEIG(NEIG_);
  const KernelRecord &r = tet_sd_record(k);
  const double p[3] = {r.m_sittes.P1, r.m_sittes.P2, r.m_sittes.P3};
  const double eps = kind == Walk::Checked ? 1e-15 : kind == Walk::Plain ? 1e-14 : 1e-8;
  STATUS = -1;
  CURRENT = START;
  kint cur = START, prev = START, blocked = 1;
  while (true) {
    if (cur <= 0 || ELEM(1, cur) == 0) {
      CURRENT = cur;
      return;
    }
    MARK[cur] = STAMP;
    const kint *row = ELEM.row(cur);
    const SubVolumes s = sub_volumes(COOR, row, p);
    const double t = -eps * s.v;
    int exit = 0;
    for (int face : {2, 3, 4, 1})
      if (s.lambda[face - 1] < t) {
        exit = face;
        break;
      }

    if (exit == 0) {
      CURRENT = cur;
      STATUS = 0;
      if (kind == Walk::Plain) return;
      if (kind == Walk::Checked) {
        int small = 0;
        for (double l : s.lambda) small += l <= 100 * eps * s.v;
        if (small >= 3) STATUS = -std::llabs(row[nearest_vertex(s)]);
        return;
      }
      bool zero[4];
      int zeros = 0;
      for (int i = 0; i < 4; ++i) zeros += zero[i] = s.lambda[i] <= 1e-6;
      if (zeros >= 3) {
        STATUS = -std::llabs(row[nearest_vertex(s)]);
      } else if (zeros == 1) {
        for (int i = 0; i < 4; ++i)
          if (zero[i]) STATUS = i + 1;
      } else if (zeros == 2) {
        // The two faces the point lies on: STATUS - 10 and START.
        static constexpr int kCodes[4][4][2] = {
            {{0, 0}, {11, 2}, {13, 1}, {11, 4}},
            {{11, 2}, {0, 0}, {12, 3}, {12, 4}},
            {{13, 1}, {12, 3}, {0, 0}, {13, 4}},
            {{11, 4}, {12, 4}, {13, 4}, {0, 0}},
        };
        int i = 0;
        while (!zero[i]) ++i;
        int j = i + 1;
        while (!zero[j]) ++j;
        STATUS = kCodes[i][j][0];
        START = kCodes[i][j][1];
      }
      return;
    }

    const kint n = NEIG(exit, cur);
    CURRENT = n;
    if (MARK[n] != STAMP) {
      prev = cur, cur = n;
      continue;
    }
    if (exit == 2 || exit == 4) ++blocked;

    // Fallbacks past a blocked exit.
    kint candidates[3] = {0, 0, 0};
    int count = 0;
    if (kind != Walk::Plain) {
      static constexpr int kFallback[5][3] = {{}, {0, 0, 0}, {1, 3, 4}, {1, 4, 0}, {1, 0, 0}};
      for (int j : kFallback[exit])
        if (j) candidates[count++] = NEIG(j, cur);
    } else if (exit != 1) {
      // The neighbours of a missing N are missing too.
      auto of = [&NEIG](kint e, int j) { return e > 0 ? NEIG(j, e) : kint{0}; };
      candidates[count++] = of(n, 1);
      if (exit == 2) candidates[count++] = of(n, 3);
      if (exit != 4) {
        kint m = n;
        for (int i = 0; i < count; ++i)
          if (candidates[i]) m = candidates[i];
        candidates[count++] = of(m, 4);
      }
    }
    // The last candidate: the final one of the plain walk's list even when
    // missing, else the last one present (N when none is).
    kint last = n, next = 0;
    for (int i = 0; i < count; ++i) {
      const kint c = candidates[i];
      if (kind == Walk::Plain) last = c;
      if (c == 0) continue;
      last = c;
      CURRENT = c;
      if (MARK[c] != STAMP) {
        next = c;
        break;
      }
    }
    if (next) {
      prev = cur, cur = next;
      continue;
    }

    if (exit == 3 || exit == 1) ++blocked;
    if (kind == Walk::Classified) {
      if (blocked >= NE) return;
      kint e = NE;
      while (e >= 1 && (MARK[e] == STAMP || ELEM(1, e) == 0)) --e;
      if (e < 1) return;
      prev = cur = e;
      continue;
    }
    if (kind == Walk::Checked && blocked > 1999) return;
    if (prev == last) {
      CURRENT = cur;
      STATUS = ELEM(1, cur) > 0 ? 0 : -1;
    }
    return;
  }
}

// Side tests of face j (1..4) of the row for the line through A and B.
bool line_meets_face(const double *COOR, const kint *row, int j, kint A, kint B) {
  static constexpr int kPairs[4][3][2] = {
      {{2, 1}, {1, 3}, {3, 2}}, {{3, 0}, {0, 2}, {2, 3}}, {{1, 0}, {0, 3}, {3, 1}}, {{2, 0}, {0, 1}, {1, 2}}};
  for (const auto &xy : kPairs[j - 1])
    if (!(tet_orient4_sorted(0, COOR, std::llabs(row[xy[0]]), B, A, std::llabs(row[xy[1]])) >= 0)) return false;
  return true;
}

}  // namespace

void tet_find_edge_in_ball(const kint &, const kint &A, const kint &B, const kint *ELEM_, const kint *,
                           const kint *NEIG_, kint *L, kint &n, const kint &CAPACITY, const kint &START, kint &OUT,
                           kint *MARK, kint &STAMP) {
  const const_elem_view ELEM(ELEM_), NEIG(NEIG_);
  n = 0;
  OUT = 0;
  if (START <= 0) return;
  if (CAPACITY < 1) {
    OUT = -1;
    return;
  }
  ++STAMP;
  MARK[0] = MARK[START] = STAMP;
  L[0] = START;
  n = 1;
  for (kint i = 1;;) {
    const kint last = n;
    if (3 * last - 2 * i > CAPACITY - 2) {
      OUT = -1;
      return;
    }
    for (kint pos = i; pos <= last; ++pos) {
      const kint e = L[pos - 1];
      const kint *row = ELEM.row(e);
      const kint v[4] = {std::llabs(row[0]), row[1], row[2], row[3]};
      int sa = 0;
      while (sa < 4 && v[sa] != A) ++sa;
      if (sa == 4) continue;
      for (int s = 0; s < 4; ++s)
        if (s != sa && v[s] == B) {
          OUT = e;
          return;
        }
      for (int s = 0; s < 4; ++s) {
        const kint nb = NEIG(s + 1, e);
        if (s == sa || MARK[nb] == STAMP) continue;
        MARK[nb] = STAMP;
        L[n++] = nb;
      }
    }
    if (n < last + 1) return;
    i = last + 1;
  }
}

void tet_walk_locate_point_checked(const kint &k, const double *COOR, const kint &NE, const kint *ELEM,
                                   const kint *NEIG, const kint &START, kint &CURRENT, kint &STATUS, kint *MARK,
                                   const kint &STAMP) {
  kint start = START;
  walk(Walk::Checked, k, COOR, NE, ELEM, NEIG, start, CURRENT, STATUS, MARK, STAMP);
  if (STATUS != -1) return;
  const KernelRecord &r = tet_sd_record(k);
  const double p[3] = {r.m_sittes.P1, r.m_sittes.P2, r.m_sittes.P3};
  kint found = 0;
  if (!exact_walk(COOR, NE, ELEM, NEIG, START, p, 1e-15, found)) return;
  CURRENT = found;
  STATUS = 0;
  // As the marked walk: a point within reach of three faces is the vertex.
  const kint *row = ELEM + 4 * (found - 1);
  const SubVolumes s = sub_volumes(COOR, row, p);
  int small = 0;
  for (double l : s.lambda) small += l <= 100 * 1e-15 * s.v;
  if (small >= 3) STATUS = -std::llabs(row[nearest_vertex(s)]);
}

void tet_walk_locate_point(const kint &k, const double *COOR, const kint &NE, const kint *ELEM, const kint *NEIG,
                           const kint &START, kint &CURRENT, kint &STATUS, kint *MARK, const kint &STAMP) {
  kint start = START;
  walk(Walk::Plain, k, COOR, NE, ELEM, NEIG, start, CURRENT, STATUS, MARK, STAMP);
}

void tet_walk_locate_point_classified(const kint &k, const double *COOR, const kint &NE, const kint *ELEM,
                                      const kint *NEIG, kint &START, kint &CURRENT, kint &STATUS, kint *MARK,
                                      const kint &STAMP) {
  walk(Walk::Classified, k, COOR, NE, ELEM, NEIG, START, CURRENT, STATUS, MARK, STAMP);
}

void tet_walk_locate_stored_point(const kint &, const double *COOR, const kint &Q, const kint *ELEM_,
                                  const kint *NEIG_, kint &CURRENT, kint &STATUS, kint *MARK, kint &STAMP) {
  const const_elem_view ELEM(ELEM_), NEIG(NEIG_);
  STATUS = -1;
  kint cur = CURRENT;
  if (cur <= 0) return;
  MARK[cur] = STAMP;
  if (ELEM(1, cur) == 0) return;
  while (true) {
    const kint *row = ELEM.row(cur);
    const kint u1 = std::llabs(row[0]), u2 = row[1], u3 = row[2], u4 = row[3];
    int exit = 0;
    if (tet_orient4_sorted(0, COOR, u1, u2, Q, u4) < 0) {
      exit = 3;
    } else if (tet_orient4_sorted(0, COOR, u1, u2, u3, Q) < 0) {
      exit = 4;
    } else if (tet_orient4_sorted(0, COOR, u1, Q, u3, u4) < 0) {
      exit = 2;
    } else if (tet_orient4_sorted(0, COOR, Q, u2, u3, u4) < 0) {
      exit = 1;
    }
    if (exit == 0) {
      STATUS = 0;
      return;
    }
    cur = CURRENT = NEIG(exit, cur);
    if (MARK[cur] == STAMP) return;
    MARK[cur] = STAMP;
  }
}

void tet_edge_pipe(const kint &k, const double *COOR, const kint &A, const kint &B, const kint *ELEM_,
                   const kint *NEIG_, const kint &START, kint *MARK, kint &STAMP, kint *L, kint &n,
                   const kint &CAPACITY) {
  const const_elem_view ELEM(ELEM_), NEIG(NEIG_);
  n = 0;
  if (START <= 0 || ELEM(1, START) == 0 || CAPACITY < 2) return;
  kint found = 0, listed = 0;
  tet_find_edge_in_ball(k, A, B, ELEM_, nullptr, NEIG_, L, listed, CAPACITY, START, found, MARK, STAMP);
  if (found > 0) {
    n = 1;
    return;
  }

  kint first = 0, across = 0;
  for (kint i = 1; i <= listed && !first; ++i) {
    const kint e = L[i - 1];
    const kint *row = ELEM.row(e);
    int sa = 0;
    while (sa < 4 && row[sa] != A) ++sa;
    if (sa == 4) continue;
    kint beyond[4] = {std::llabs(row[0]), row[1], row[2], row[3]};
    beyond[sa] = B;
    if (!(tet_orient4_sorted(0, COOR, beyond[0], beyond[1], beyond[2], beyond[3]) < 0)) continue;
    if (!line_meets_face(COOR, row, sa + 1, A, B)) continue;
    first = e;
    across = NEIG(sa + 1, e);
  }
  // A face of the ball's border without a neighbour leads nowhere.
  if (!first || !across) return;

  L[0] = first, L[1] = across;
  n = 2;
  ++STAMP;
  MARK[0] = MARK[first] = STAMP;
  while (true) {
    const kint f = L[n - 1];
    MARK[f] = STAMP;
    if (n == CAPACITY) return;
    const kint *row = ELEM.row(f);
    if (std::llabs(row[0]) == B || row[1] == B || row[2] == B || row[3] == B) return;
    kint next = 0;
    for (int j = 1; j <= 4 && !next; ++j) {
      const kint nb = NEIG(j, f);
      if (MARK[nb] != STAMP && line_meets_face(COOR, row, j, A, B)) next = nb;
    }
    if (!next) {
      n = 0;
      return;
    }
    L[n++] = next;
  }
}

}  // namespace qv::tetra
