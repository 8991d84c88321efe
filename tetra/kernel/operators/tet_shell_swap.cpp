#include "tetra/kernel/operators/tet_shell_swap.h"

#include <algorithm>

#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/operators/tet_shell6_removal.h"
#include "tetra/kernel/operators/tet_shell6_screen.h"
#include "tetra/kernel/operators/tet_small_shell_removal.h"
#include "tetra/kernel/operators/tet_swap_update.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {
namespace {

using geom::vertex;

const kint *row_of(const kint *A, kint e) { return A + 4 * (e - 1); }

bool holds(const kint *row, kint v) { return row[0] == v || row[1] == v || row[2] == v || row[3] == v; }

// Parity of the permutation taking `row` to (x, y, z, w).
bool even_order(const kint *row, kint x, kint y, kint z, kint w) {
  const kint want[4] = {x, y, z, w};
  int pos[4];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (row[j] == want[i]) pos[i] = j;
  int inversions = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) inversions += pos[i] > pos[j];
  return inversions % 2 == 0;
}

constexpr double kVolumeRatio = 3200;

// The four new elements of a four-element reconnection: their volumes and
// whether every one is at least EPSVOL.
struct Reconnection {
  kint el[4][4];
  double vol[4];
  bool admissible = true;
};

Reconnection reconnect(const kint &k, const double *COOR, const kint (&tri)[2][3], kint e1, kint e2) {
  Reconnection r;
  const double eps = tet_sd_record(k).m_volbd.EPSVOL;
  for (int i = 0; i < 2; ++i) {
    const kint a = tri[i][0], b = tri[i][1], c = tri[i][2];
    const kint rows[2][4] = {{b, a, c, e1}, {a, b, c, e2}};
    for (int j = 0; j < 2; ++j) {
      std::copy(rows[j], rows[j] + 4, r.el[2 * i + j]);
      r.vol[2 * i + j] = tet_orient4_sorted(k, COOR, rows[j][0], rows[j][1], rows[j][2], rows[j][3]);
      r.admissible = r.admissible && !(r.vol[2 * i + j] < eps);
    }
  }
  return r;
}

double shape_quality(const double *COOR, const kint *row, double six_v) {
  return six_v / geom::shape_scale(vertex(COOR, row[0]), vertex(COOR, row[1]), vertex(COOR, row[2]),
                                   vertex(COOR, row[3]));
}

// The worst quality of the reconnection when every element beats `bar` and
// its volumes are within the ratio; 0 otherwise.
bool passes(const double *COOR, const Reconnection &r, double bar, double &worst) {
  for (int i = 0; i < 4; ++i) {
    const double q = shape_quality(COOR, r.el[i], r.vol[i]);
    if (!(q > bar)) return false;
    worst = i == 0 ? q : std::min(worst, q);
  }
  const double lo = *std::min_element(r.vol, r.vol + 4), hi = *std::max_element(r.vol, r.vol + 4);
  return hi <= kVolumeRatio * lo;
}

}  // namespace

namespace {

// The ring (p, s, t, u) of a four-element shell of (E1, E2) as the swap
// test reads it: p, s from the first element in even order, t the ring
// vertex after s, u the last. False for a shell that is not one.
bool shell4_ring(const kint *ELEM, const kint *SHELL, kint E1, kint E2, kint &p, kint &s, kint &t, kint &u) {
  const kint *first = row_of(ELEM, SHELL[0]);
  p = s = t = u = 0;
  for (int j = 0; j < 4; ++j)
    if (first[j] != E1 && first[j] != E2) (p == 0 ? p : s) = first[j];
  if (p == 0 || s == 0 || !holds(first, E1) || !holds(first, E2)) return false;
  if (!even_order(first, E1, E2, p, s)) std::swap(p, s);
  auto ring_vertices = [&](auto visit) {
    for (int i = 1; i < 4; ++i) {
      const kint *row = row_of(ELEM, SHELL[i]);
      for (int j = 0; j < 4; ++j)
        if (row[j] != E1 && row[j] != E2 && row[j] != p && row[j] != s) visit(row, row[j]);
    }
  };
  ring_vertices([&](const kint *row, kint v) {
    if (holds(row, s)) t = v;
  });
  ring_vertices([&](const kint *, kint v) {
    if (v != t) u = v;
  });
  return t != 0 && u != 0 && t != u;
}

}  // namespace

bool tet_shell4_swap_diagonal(const kint *ELEM, const kint *SHELL, const kint &E1, const kint &E2,
                              const kint &CHOICE, kint *ENDS) {
  kint p = 0, s = 0, t = 0, u = 0;
  if ((CHOICE != 1 && CHOICE != 2) || !shell4_ring(ELEM, SHELL, E1, E2, p, s, t, u)) return false;
  ENDS[0] = CHOICE == 1 ? p : s;
  ENDS[1] = CHOICE == 1 ? t : u;
  return true;
}

void tet_test_shell4_swap(const kint &k, const double *COOR, const kint *ELEM, const kint *SHELL,
                          const kint &E1, const kint &E2, kint &CHOICE) {
  CHOICE = 0;
  kint p = 0, s = 0, t = 0, u = 0;
  if (!shell4_ring(ELEM, SHELL, E1, E2, p, s, t, u)) return;
  double worst_old = 0;
  for (int i = 0; i < 4; ++i) {
    const kint *row = row_of(ELEM, SHELL[i]);
    const double q = shape_quality(COOR, row, tet_orient4_sorted(k, COOR, row[0], row[1], row[2], row[3]));
    worst_old = i == 0 ? q : std::min(worst_old, q);
  }
  double bar = worst_old / tet_sd_record(k).m_compte.FACTOR;
  const kint tri1[2][3] = {{p, s, t}, {p, t, u}}, tri2[2][3] = {{p, s, u}, {s, t, u}};
  const Reconnection r1 = reconnect(k, COOR, tri1, E1, E2), r2 = reconnect(k, COOR, tri2, E1, E2);
  if (!r1.admissible && !r2.admissible) return;
  double worst = 0;
  if (r1.admissible && passes(COOR, r1, bar, worst)) {
    CHOICE = 1;
    bar = worst;
  }
  if (r2.admissible && passes(COOR, r2, bar, worst)) CHOICE = 2;
}

namespace {

// Whether the shell is what the swaps take for granted: n live elements,
// each holding both ends once, around a ring of n distinct other vertices.
// Nearly coincident vertices can leave a walk with elements that are not
// around the edge, whose ring would be read unset.
bool sound_shell(const kint *ELEM, kint NE, const kint *SHELL, kint n, kint a, kint b, const kint *ring) {
  for (kint i = 0; i < n; ++i) {
    if (SHELL[i] < 1 || SHELL[i] > NE) return false;
    const kint *row = row_of(ELEM, SHELL[i]);
    if (row[0] <= 0 || std::count(row, row + 4, a) != 1 || std::count(row, row + 4, b) != 1) return false;
    if (!ring) continue;
    if (ring[i] <= 0 || ring[i] == a || ring[i] == b || std::count(ring, ring + i, ring[i]) != 0)
      return false;
  }
  return true;
}

}  // namespace

void tet_try_shell_swap(const kint &k, kint *ELEM, kint *NEIG, kint &NE, const double *COOR, kint *VELEM,
                        const kint *EDGE, kint *SHELL, const kint &n, kint &DONE) {
  DONE = 0;
  const kint a = EDGE[0], b = EDGE[1];
  if (n < 3 || !sound_shell(ELEM, NE, SHELL, n, a, b, nullptr)) return;
  if (n == 3) {
    tet_remove_shell3_edge(k, ELEM, NEIG, VELEM, COOR, DONE, SHELL, a, b);
    return;
  }
  if (n == 4) {
    kint choice = 0;
    tet_test_shell4_swap(k, COOR, ELEM, SHELL, a, b, choice);
    if (choice == 0) return;
    tet_swap_update_4_4(k, SHELL, choice, EDGE, ELEM, NEIG, VELEM);
    DONE = 1;
    return;
  }
  kint ring[6] = {};
  if (n == 5) {
    tet_shell_ring_5(k, ELEM, SHELL, a, b, ring);
    if (!sound_shell(ELEM, NE, SHELL, n, a, b, ring)) return;
    kint fan = 0;
    tet_eval_shell5_removal(k, COOR, ring, a, b, fan);
    if (fan == 0) return;
    tet_swap_update_5_6(k, SHELL, fan, EDGE, ELEM, NEIG, NE, VELEM);
    DONE = 1;
    return;
  }
  // Larger shells are not built by the callers; a longer list is refused
  // rather than read as its first six elements.
  if (n != 6) return;
  tet_shell_ring_6(k, ELEM, SHELL, a, b, ring);
  if (!sound_shell(ELEM, NE, SHELL, n, a, b, ring)) return;
  const double q = tet_shell6_screen(k, COOR, a, b, ring);
  if (!(q <= tet_sd_record(k).m_compte.REFUS)) return;
  kint h = 0;
  tet_shell6_valid_triangulations(k, h);
  if (h == 0) return;
  tet_eval_shell6_removal(k, q, h);
  if (h == 0) return;
  tet_swap_update_6_8(k, SHELL, h, EDGE, ELEM, NEIG, NE, VELEM);
  DONE = 1;
}

}  // namespace qv::tetra
