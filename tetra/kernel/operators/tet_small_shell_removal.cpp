/*
 * Decides whether the shell of an interior edge, three or five elements, can give way to better
 * ones. For three, one template finds the ring vertices and the survivors, asks a test passed in
 * as a callable, and only then rewrites ELEM, NEIG and VELEM; its three entry points differ in
 * that test. For five, only a choice is made: the ten possible ring triangles are measured once,
 * the five fans are compared, and the mesh arrays are not touched.
 */
#include "tetra/kernel/operators/tet_small_shell_removal.h"

#include <algorithm>
#include <utility>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/operators/tet_shell_rebalance.h"
#include "tetra/kernel/geometry/tet_dihedral.h"

namespace qv::tetra {
namespace {

using geom::orient_points;
using geom::shape_scale;
using geom::vertex;

// Rows are numbered from 1 with four entries each, so row 3 starts at A[8]. The same arithmetic
// serves ELEM and NEIG, where slot j of NEIG is the neighbour across the face opposite vertex j.
kint *row_of(kint *A, kint e) { return A + 4 * (e - 1); }

int slot_of(const kint *row, kint v) {
  for (int j = 0; j < 4; ++j)
    if (row[j] == v) return j;
  return -1;
}

// In the outside element across from `from`, the entry naming `from` now
// names `to`; the last entry when none of the first three does.
void repoint(kint *NEIG, kint outside, kint from, kint to) {
  if (outside <= 0) return;
  kint *n = row_of(NEIG, outside);
  int j = 0;
  while (j < 3 && n[j] != from) ++j;
  n[j] = to;
}

// The five-element fans: six (triangle, end) entries in examination order
// (triangles E1..E5 = 0..4, M1..M5 = 5..9; end 0 = A, 1 = B) and the
// triangles of the volume-ratio test.
struct Fan {
  // The fan at ring position f, counted from 0, takes the ears f and (f + 3) % 5 and the middle
  // triangle 5 + f: position 3 gives 3, 1 and 8. An ear belongs to two fans, a middle triangle to
  // one.
  int tet[6][2];
  int ratio[3];
  // Only this many entries of ratio are read; the zeros behind them are filler.
  int nratio;
};
constexpr Fan kFans[5] = {
    {{{0, 0}, {0, 1}, {3, 0}, {3, 1}, {5, 0}, {5, 1}}, {0, 5, 3}, 3},
    {{{1, 0}, {1, 1}, {6, 0}, {6, 1}, {4, 0}, {4, 1}}, {1, 6, 4}, 3},
    {{{2, 0}, {2, 1}, {7, 0}, {7, 1}, {0, 0}, {0, 1}}, {2, 7, 0}, 2},
    {{{3, 0}, {3, 1}, {8, 0}, {8, 1}, {1, 1}, {1, 0}}, {8, 0, 0}, 1},
    {{{4, 1}, {4, 0}, {9, 0}, {9, 1}, {2, 1}, {2, 0}}, {9, 0, 0}, 1},
};
constexpr double kVolumeRatio = 3200;

// The three-element shell of (E, F) replaced in place by two elements when
// test(R1, R2, R3) holds: SHELL(1) becomes (R2, R1, R3, E), the element
// holding R2 becomes (F, R2, R1, R3), the third is deleted.
template <class Test>
void remove_shell3(kint *ELEM, kint *NEIG, kint *VELEM, kint &OUT, const kint *SHELL, kint E, kint F, Test test) {
  OUT = 0;
  const kint e1 = SHELL[0];
  kint *r1 = row_of(ELEM, e1);
  const int se = slot_of(r1, E), sf = slot_of(r1, F);
  if (se < 0 || sf < 0) return;
  // The two other slots (x, y) of e1: (x, y, E, F) is even or odd.
  int others[2], n = 0;
  for (int j = 0; j < 4; ++j)
    if (j != se && j != sf) others[n++] = j;
  kint R1 = r1[others[0]], R2 = r1[others[1]];
  {
    // Counts the inversions between the row and the order (R1, R2, E, F), because an odd order
    // would mirror the new elements. A row (E, p, F, q) gives the probe 3 1 4 2 with three
    // inversions, so R1 becomes q and R2 becomes p.
    kint probe[4];
    probe[others[0]] = 1, probe[others[1]] = 2, probe[se] = 3, probe[sf] = 4;
    int inversions = 0;
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j) inversions += probe[i] > probe[j];
    if (inversions % 2 != 0) std::swap(R1, R2);
  }
  const kint a = SHELL[1], b = SHELL[2];
  // Of the two other elements, the one with R2 spans (R2, R3) and is kept; the other spans (R3,
  // R1) and is deleted.
  const bool a_survives = slot_of(row_of(ELEM, a), R2) >= 0;
  const kint s = a_survives ? a : b, d = a_survives ? b : a;
  kint *rs = row_of(ELEM, s), *rd = row_of(ELEM, d);
  kint R3 = 0;
  for (int j = 0; j < 4; ++j)
    if (rd[j] != R1 && rd[j] != E && rd[j] != F) R3 = rd[j];
  const int ds_e = slot_of(rd, E), ds_f = slot_of(rd, F), ss_e = slot_of(rs, E), ss_f = slot_of(rs, F);
  if (R3 == 0 || ds_e < 0 || ds_f < 0 || ss_e < 0 || ss_f < 0) return;
  // Nothing has been written yet, so a refusal here or above leaves the mesh as it was.
  if (!test(R1, R2, R3)) return;

  // The six outer links are read before their rows are overwritten. For example, d_f lies across
  // the face of d opposite F, which becomes the face (R1, R3, E) of e1.
  const kint e1_e = row_of(NEIG, e1)[se], e1_f = row_of(NEIG, e1)[sf];
  const kint s_e = row_of(NEIG, s)[ss_e], s_f = row_of(NEIG, s)[ss_f];
  const kint d_e = row_of(NEIG, d)[ds_e], d_f = row_of(NEIG, d)[ds_f];
  const kint new_e1[4] = {R2, R1, R3, E}, new_e1_n[4] = {d_f, s_f, e1_f, s};
  const kint new_s[4] = {F, R2, R1, R3}, new_s_n[4] = {e1, d_e, s_e, e1_e};
  std::copy(new_e1, new_e1 + 4, r1);
  std::copy(new_e1_n, new_e1_n + 4, row_of(NEIG, e1));
  std::copy(new_s, new_s + 4, rs);
  std::copy(new_s_n, new_s_n + 4, row_of(NEIG, s));
  rd[0] = 0;
  // Four outer faces change owner. Those behind e1_f and s_e stay with e1 and s, so their back
  // links are already right.
  repoint(NEIG, d_f, d, e1);
  repoint(NEIG, s_f, s, e1);
  repoint(NEIG, d_e, d, s);
  repoint(NEIG, e1_e, e1, s);
  // The five vertices are given live elements, since an old entry may name the deleted d.
  for (kint v : {R1, R2, R3, E}) VELEM[v - 1] = e1;
  VELEM[F - 1] = s;
  OUT = 1;
}

// Largest dihedral cosine a three-to-two removal may leave: one degree.
constexpr double kMinAngleCosine = 0.9998476;

}  // namespace

void tet_eval_shell3_removal(const kint &k, const double *R1, const double *R2, const double *R3,
                             const double *E, const double *F, kint &OUT) {
  OUT = 0;
  const double ve = orient_points(R1, R3, R2, E), vf = orient_points(R1, R2, R3, F);
  if (ve <= 0 || vf <= 0) return;
  // Two old volumes are computed and the third follows by subtraction: ve 5, vf 4, v12 3 and v23 2
  // leave 4 for v31.
  const double v12 = orient_points(R1, R2, E, F), v23 = orient_points(R2, R3, E, F);
  // The two new elements fill what the three old ones did.
  const double v31 = ve + vf - v12 - v23;
  const double q_old = std::min({v12 / shape_scale(R1, R2, E, F), v23 / shape_scale(R2, R3, E, F),
                                 v31 / shape_scale(R3, R1, E, F)});
  const double t = q_old / tet_sd_record(k).m_compte.FACTOR;
  // Quality is volume over shape scale, so the threshold is multiplied by the scale instead of
  // dividing. With q_old 0.2 and FACTOR 2, each new quality must exceed 0.1.
  if (!(ve > shape_scale(R1, R3, R2, E) * t)) return;
  if (vf > shape_scale(R1, R2, R3, F) * t) OUT = 1;
}

void tet_remove_shell3_edge(const kint &k, kint *ELEM, kint *NEIG, kint *VELEM, const double *COOR, kint &OUT,
                            const kint *SHELL, const kint &FIRST, const kint &SECOND) {
  const kint E = FIRST, F = SECOND;
  remove_shell3(ELEM, NEIG, VELEM, OUT, SHELL, E, F, [&](kint R1, kint R2, kint R3) {
    kint ok = 0;
    tet_eval_shell3_removal(k, vertex(COOR, R1), vertex(COOR, R2), vertex(COOR, R3), vertex(COOR, E),
                            vertex(COOR, F), ok);
    return ok == 1;
  });
}

void tet_remove_shell3_edge_if(kint *ELEM, kint *NEIG, kint *VELEM, kint &OUT, const kint *SHELL, const kint &FIRST,
                               const kint &SECOND, Shell3Test test, void *context) {
  remove_shell3(ELEM, NEIG, VELEM, OUT, SHELL, FIRST, SECOND,
                [&](kint R1, kint R2, kint R3) { return test(context, R1, R2, R3); });
}

void tet_remove_shell3_edge_min_angle(const kint &k, kint *ELEM, kint *NEIG, kint *VELEM, const double *COOR,
                                      kint &DONE, const kint *SHELL, const kint &E1, const kint &E2) {
  const kint E = E1, F = E2;
  remove_shell3(ELEM, NEIG, VELEM, DONE, SHELL, E, F, [&](kint R1, kint R2, kint R3) {
    kint balanced = 0;
    tet_apexes_balanced(k, COOR, R1, R2, R3, E, F, balanced);
    if (balanced != 1) return false;
    double cosines[6];
    const double worst =
        std::max(tet_dihedral_cosines(vertex(COOR, R2), vertex(COOR, R1), vertex(COOR, R3), vertex(COOR, E), cosines),
                 tet_dihedral_cosines(vertex(COOR, F), vertex(COOR, R2), vertex(COOR, R1), vertex(COOR, R3), cosines));
    // A small angle has a cosine near 1, so the larger value belongs to the sharpest angle: 2
    // degrees gives 0.99939 and passes, half a degree gives 0.99996 and is refused.
    return !(worst > kMinAngleCosine);
  });
}

void tet_eval_shell5_removal(const kint &k, const double *COOR, const kint *RING, const kint &A, const kint &B,
                             kint &OUT) {
  OUT = 0;
  const KernelRecord &rec = tet_sd_record(k);
  const double epsvol = rec.m_volbd.EPSVOL;
  // Ring triangles E1..E5, M1..M5 as ring positions.
  kint tri[10][3];
  for (int i = 0; i < 5; ++i) {
    tri[i][0] = RING[i], tri[i][1] = RING[(i + 1) % 5], tri[i][2] = RING[(i + 2) % 5];
    tri[5 + i][0] = RING[i], tri[5 + i][1] = RING[(i + 2) % 5], tri[5 + i][2] = RING[(i + 3) % 5];
  }
  // The new elements of a triangle: (x, z, y, A) and (x, y, z, B).
  auto points = [&](int t, int end, const double *(&p)[4]) {
    const kint *x = tri[t];
    if (end == 0) {
      p[0] = vertex(COOR, x[0]), p[1] = vertex(COOR, x[2]), p[2] = vertex(COOR, x[1]), p[3] = vertex(COOR, A);
    } else {
      p[0] = vertex(COOR, x[0]), p[1] = vertex(COOR, x[1]), p[2] = vertex(COOR, x[2]), p[3] = vertex(COOR, B);
    }
  };
  // Twenty candidates, ten triangles by two ends, are measured once up front because the fans
  // share ears.
  double vol[10][2];
  for (int t = 0; t < 10; ++t)
    for (int end = 0; end < 2; ++end) {
      const kint *x = tri[t];
      vol[t][end] = end == 0 ? tet_orient4_sorted(k, COOR, x[0], x[2], x[1], A)
                             : tet_orient4_sorted(k, COOR, x[0], x[1], x[2], B);
    }
  bool usable[5];
  bool any = false;
  for (int f = 0; f < 5; ++f) {
    const Fan &fan = kFans[f];
    bool ok = true;
    for (const auto &te : fan.tet) ok = ok && !(vol[te[0]][te[1]] < epsvol);
    double lo = vol[fan.ratio[0]][0], hi = lo;
    for (int i = 0; i < fan.nratio; ++i)
      for (int end = 0; end < 2; ++end) {
        lo = std::min(lo, vol[fan.ratio[i]][end]);
        hi = std::max(hi, vol[fan.ratio[i]][end]);
      }
    usable[f] = ok && hi <= kVolumeRatio * lo;
    any = any || usable[f];
  }
  if (!any) return;

  double q_old = 0;
  for (int i = 0; i < 5; ++i) {
    const double *p[4] = {vertex(COOR, RING[i]), vertex(COOR, RING[(i + 1) % 5]), vertex(COOR, A),
                          vertex(COOR, B)};
    const double q = orient_points(p[0], p[1], p[2], p[3]) / shape_scale(p[0], p[1], p[2], p[3]);
    q_old = i == 0 ? q : std::min(q_old, q);
  }
  if (q_old > rec.m_compte.REFUS) return;
  double bar = q_old / rec.m_compte.FACTOR;

  enum State : unsigned char { Unknown, Passed, Failed };
  // Verdicts are cached, because an ear judged for one fan returns in another; quality holds a
  // value only where state is no longer Unknown.
  State state[10][2] = {};
  double quality[10][2];
  for (int f = 0; f < 5; ++f) {
    if (!usable[f]) continue;
    const Fan &fan = kFans[f];
    bool skip = false;
    for (const auto &te : fan.tet) skip = skip || state[te[0]][te[1]] == Failed;
    if (skip) continue;
    double worst = 0;
    bool passed = true;
    for (int i = 0; i < 6 && passed; ++i) {
      const int t = fan.tet[i][0], end = fan.tet[i][1];
      if (state[t][end] == Unknown) {
        const double *p[4];
        points(t, end, p);
        quality[t][end] = vol[t][end] / shape_scale(p[0], p[1], p[2], p[3]);
        state[t][end] = quality[t][end] > bar ? Passed : Failed;
        passed = state[t][end] == Passed;
      }
      worst = i == 0 ? quality[t][end] : std::min(worst, quality[t][end]);
    }
    if (!passed) continue;
    OUT = f + 1;
    // Elements first judged after this are held to the worst quality of the fan just accepted: a
    // bar of 0.1 moves to 0.3 when that worst is 0.3.
    bar = worst;
  }
}

}  // namespace qv::tetra
