/*
 * Follows the straight line between two mesh vertices from element to element, using signed
 * volumes and the neighbour table. tet_pipe_start turns around the first vertex to the corner the
 * line runs through, then returns the first two elements, or the shell of an edge the line passes
 * too close to. tet_pipe_step takes an element and the one before it and sorts the way out into
 * face, edge or vertex; after 'F' the next call needs TRIPLE(2..3) moved down to TRIPLE(1..2).
 * Both preset a failure answer (1CONNU, 'R') and replace it once a case is settled.
 */
#include "tetra/kernel/recovery/tet_segment_pipe.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/mesh/tet_shell.h"

namespace qv::tetra {
namespace {

const kint *row_of(const kint *A, kint e) { return A + 4 * (e - 1); }

int slot_of(const kint *row, kint v) {
  for (int j = 0; j < 4; ++j)
    if (std::llabs(row[j]) == v) return j;
  return -1;
}

// Slots (0-based) of the face opposite slot j, in the order whose three
// side values below are positive for a segment crossing its inside.
constexpr int kFace[4][3] = {{3, 2, 1}, {0, 2, 3}, {3, 1, 0}, {0, 1, 2}};

// The side values of the segment (P1, P2) against the three edges of the
// face (f1, f2, f3): s[0] at the edge (f3, f1), s[1] at (f1, f2), s[2] at
// (f2, f3).
void side_values(const kint &k, const double *COOR, const kint *f, kint p1, kint p2, double *s) {
  s[0] = tet_orient4_sorted(k, COOR, f[2], p2, p1, f[0]);
  s[1] = tet_orient4_sorted(k, COOR, f[0], p2, p1, f[1]);
  s[2] = tet_orient4_sorted(k, COOR, f[1], p2, p1, f[2]);
}

}  // namespace

void tet_pipe_start(const kint &k, const kint *ELEM, const kint *NEIG, const double *COOR, const kint *SEG,
                    kint *L, kint &n, const kint &CAPACITY, const kint *VELEM, kstatus &STATE, kint *PAIR,
                    kint *MARK, kint &STAMP) {
  const KernelRecord &r = tet_sd_record(k);
  const kint p1 = SEG[0], p2 = SEG[1];
  // A new stamp makes earlier marks stale without clearing MARK. Marked elements are not entered
  // again, so the turn around P1 must end.
  const kint stamp = ++STAMP;
  MARK[0] = stamp;
  n = 0;
  STATE.assign(kPipeLost);
  kint e = VELEM[p1 - 1];
  // Slots replaced by P2 in the turning test, highest first.
  static constexpr int kTurn[4][3] = {{3, 2, 1}, {3, 2, 0}, {3, 1, 0}, {2, 1, 0}};
  int j = -1;
  while (true) {
    if (e <= 0 || row_of(ELEM, e)[0] == 0) return;
    MARK[e] = stamp;
    const kint *row = row_of(ELEM, e);
    if (slot_of(row, p2) >= 0) {
      STATE.assign(kExiste);
      return;
    }
    j = slot_of(row, p1);
    if (j < 0) return;
    kint next = 0;
    for (int i : kTurn[j]) {
      kint v[4] = {std::llabs(row[0]), row[1], row[2], row[3]};
      v[i] = p2;
      const kint across = row_of(NEIG, e)[i];
      // With P2 in place of vertex i, a negative value means that face i separates P2 from this
      // element, so the walk crosses it. Only faces through P1 are tried, which keeps the walk
      // around P1.
      if (across > 0 && MARK[across] != stamp && tet_orient4_sorted(k, COOR, v[0], v[1], v[2], v[3]) < -1e-6) {
        next = across;
        break;
      }
    }
    if (next == 0) break;
    e = next;
  }

  const kint *row = row_of(ELEM, e);
  const kint f[3] = {std::llabs(row[kFace[j][0]]), std::llabs(row[kFace[j][1]]), std::llabs(row[kFace[j][2]])};
  double t[3];
  side_values(k, COOR, f, p1, p2, t);
  // Side values 1, 60 and 39 sum to 100; with a GAMMA of 0.02 the bound is 2, so the 1 marks a
  // pass beside the edge (f3, f1), and that edge's shell is returned instead of a pipe.
  if (std::min({t[0], t[1], t[2]}) <= r.m_change.GAMMA * (t[0] + t[1] + t[2])) {
    // Ties go to (F3, F1), then (F1, F2).
    int m = t[0] < t[2] && t[0] <= t[1] ? 0 : t[1] < t[2] ? 1 : 2;
    static constexpr int kEdge[3][2] = {{2, 0}, {0, 1}, {1, 2}};
    PAIR[0] = f[kEdge[m][0]];
    PAIR[1] = f[kEdge[m][1]];
    STATE.assign(kPipeShell);
    tet_edge_shell_checked(k, e, PAIR[0], PAIR[1], ELEM, NEIG, n, CAPACITY, L);
    return;
  }
  STATE.assign(kPipeStart);
  PAIR[0] = j + 1;
  const kint across = row_of(NEIG, e)[j];
  if (across <= 0 || CAPACITY < 2) return;
  const kint *back = row_of(NEIG, across);
  int jb = 0;
  while (jb < 4 && back[jb] != e) ++jb;
  if (jb == 4) return;
  L[0] = e;
  L[1] = across;
  n = 2;
  if (std::llabs(row_of(ELEM, across)[jb]) == p2) STATE.assign(kPipeTwo);
}

void tet_pipe_step(const kint &k, const kint *ELEM, const kint *NEIG, const double *COOR, const kint &NPOLD,
                   const kint *SEG, kint *TRIPLE, char &KIND, kint &INDEX) {
  KIND = 'R';
  const kint prev = TRIPLE[0], u = TRIPLE[1];
  if (u <= 0) return;
  const kint *row = row_of(ELEM, u), *nb = row_of(NEIG, u);
  int entry = 0;
  while (entry < 4 && nb[entry] != prev) ++entry;
  if (entry == 4) return;
  KernelRecord &r = tet_sd_record(k);
  const kint p1 = SEG[0], p2 = SEG[1];
  // Slightly below zero, in proportion to the element's volume, so a line along an edge or through
  // a vertex still finds an exit face despite rounding.
  const double threshold = -1e-6 * tet_element_volume_sorted(k, row, COOR);
  int exit = -1;
  kint f[3];
  double s[3];
  for (int face = 0; face < 4 && exit < 0; ++face) {
    if (face == entry) continue;
    for (int i = 0; i < 3; ++i) f[i] = std::llabs(row[kFace[face][i]]);
    side_values(k, COOR, f, p1, p2, s);
    // The loop stops at the first face that passes, which leaves f and s holding that face's
    // vertices and side values for the tests below.
    if (s[0] > threshold && s[1] > threshold && s[2] > threshold) exit = face;
  }
  if (exit < 0) return;

  const double gamma = r.m_change.GAMMA;
  const double sum = s[0] + s[1] + s[2];
  if (std::min({s[0], s[1], s[2]}) > gamma * sum) {
    KIND = 'F';
    INDEX = exit + 1;
    TRIPLE[2] = nb[exit];
    return;
  }
  const double b[3] = {std::fabs(s[0] / sum), std::fabs(s[1] / sum), std::fabs(1 - s[0] / sum - s[1] / sum)};
  const bool small[3] = {b[0] <= gamma, b[1] <= gamma, b[2] <= gamma};
  if (small[0] + small[1] + small[2] == 1) {
    KIND = 'A';
    static constexpr int kEdge[3][2] = {{0, 2}, {0, 1}, {1, 2}};
    const int m = small[0] ? 0 : small[1] ? 1 : 2;
    TRIPLE[0] = f[kEdge[m][0]];
    TRIPLE[1] = f[kEdge[m][1]];
    TRIPLE[2] = u;
    return;
  }
  INDEX = 0;
  // A vertex is named only under the far tighter bound GAMMA cubed: with GAMMA 0.01 that is
  // 0.000001, and when no value falls to it INDEX stays 0. The first two values belong to edges
  // meeting at f1, so INDEX is 1 when just those vanish.
  const double tau = gamma * gamma * gamma;
  const bool t1 = b[0] <= tau, t2 = b[1] <= tau, t3 = b[2] <= tau;
  if (t1 && !t2) INDEX = 3;
  else if (t1 && t2) INDEX = t3 ? 2 : 1;
  else if (!t1 && t2 && t3) INDEX = 2;
  if (INDEX == 0) return;
  const kint w = f[INDEX - 1];
  if (w > NPOLD || w == p2) return;
  // The two coordinates that vanish at the vertex: a clear pass has them
  // of the same order (or both exactly 0: straight through it).
  static constexpr int kMeet[3][2] = {{0, 1}, {1, 2}, {0, 2}};
  const double x = b[kMeet[INDEX - 1][0]], y = b[kMeet[INDEX - 1][1]];
  // For 1e-8 and 5e-8 neither is a tenth of the other or less, so the vertex is reported; for 1e-8
  // and 2e-7 the call ends as 'R' with INDEX set but no error.
  if ((x > 0 || y > 0) && (x <= 0.1 * y || y <= 0.1 * x)) return;
  r.m_utvor1.CODERR = 3107;
  r.m_utvor4.LERROR = true;
  r.m_utvor5.INDERR(1) = w;
  r.m_utvor5.INDERR(2) = p1;
  r.m_utvor5.INDERR(3) = p2;
}

}  // namespace qv::tetra
