/*
 * Removes the longest edge of badly shaped tetrahedra, quality being a number that grows as an
 * element gets worse. The driver sweeps the elements in up to 13 passes, finds the shell of
 * elements around the edge, and hands it to the evaluator for its size. The evaluators for four,
 * five and six elements only choose a new triangulation, which the driver then applies; the one
 * for three also performs the change. They share the kernel record, which carries the edge ends,
 * the surface vertex limit, the acceptance factor and the work data of shells of six. TRAY must
 * follow each change, because later decisions read it.
 */
#include "tetra/sizemap/saa/fasip2.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/support/qv_metric.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/mesh/tet_faces.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/operators/tet_shell6_screen.h"
#include "tetra/kernel/operators/tet_small_shell_removal.h"
#include "tetra/kernel/operators/tet_swap_update.h"
#include "tetra/kernel/reports/tet_reports.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/sizemap/saa/cauger.h"
#include "tetra/sizemap/saa/tet_aniso_quality.h"
#include "tetra/sizemap/saa/tet_aniso_relocate.h"

namespace qv::tetra {

namespace {
// A dihedral cosine beyond this leaves a new element flat at the surface.
constexpr double kFlatCosine = 0.995;

const kint *row_of(const kint *ELEM, kint e) { return ELEM + 4 * (e - 1); }

// Corner order matters to the callers: they pass (x, z, y, A) but (x, y, z, B), as the two ends
// lie on opposite sides of the ring triangle.
double quality_of(const kint &k, kint a, kint b, kint c, kint d, const double *COOR, const double *MET) {
  const kint row[4] = {a, b, c, d};
  double q = 0.0;
  tet_aniso_element_quality(k, row, COOR, MET, q);
  return q;
}

// The angle at edge (p, q) between the faces (p, q, r) and (p, q, s) is
// not flat.
bool open_angle(const kint &k, kint p, kint q, kint r, kint s, const double *COOR) {
  double c = 0.0;
  tet_dihedral_cos(k, p, q, r, s, COOR, c);
  // The cosine limit admits angles from about 5.7 to 174.3 degrees.
  return c >= -kFlatCosine && c <= kFlatCosine;
}

// For each end that is a surface vertex, the new element it makes with the
// ring triangle (x, y, z) is not flat at any edge of the triangle.
bool open_at_surface(const kint &k, kint x, kint y, kint z, kint A, kint B, const double *COOR) {
  const kint np2s2 = tet_sd_record(k).m_areski.NP2S2;
  for (kint end : {A, B}) {
    // Vertices numbered above NP2S2 are not on the surface, so their elements skip the angle test.
    if (end > np2s2) continue;
    if (!open_angle(k, x, y, end, z, COOR) || !open_angle(k, y, z, end, x, COOR) ||
        !open_angle(k, z, x, end, y, COOR))
      return false;
  }
  return true;
}

double shell_worst(const double *TRAY, const kint *SHELL, kint n) {
  // The first entry is read without a test, so n must be at least 1.
  double worst = TRAY[SHELL[0] - 1];
  for (kint i = 1; i < n; ++i) worst = std::max(worst, TRAY[SHELL[i] - 1]);
  return worst;
}

// A candidate of a shell of four or five, as ring positions (from 0).
struct Candidate {
  int tri[3][3];
  int count;
};

// The running-bound choice of the shells of four and five: candidates in
// order, each triangle's pair strictly below the bound, the bound lowered
// to the worst of each candidate that passes.
template <class Flat>
kint choose(const kint &k, const Candidate *cands, int n, const kint *ring, kint A, kint B, const double *COOR,
            const double *MET, double bound, Flat flat_ok) {
  // Choices are numbered from 1, leaving 0 for no candidate. With a bound of 8, a first candidate
  // whose worst is 5 becomes choice 1 and lowers the bound to 5; a second with pairs of 4 and 6
  // then fails at the 6.
  kint choice = 0;
  for (int c = 0; c < n; ++c) {
    if (!flat_ok(c)) continue;
    double worst = 0.0;
    bool ok = true;
    for (int t = 0; t < cands[c].count && ok; ++t) {
      const int *x = cands[c].tri[t];
      const double q = tet_aniso_apex_pair_quality(k, ring[x[0]], ring[x[1]], ring[x[2]], A, B, COOR, MET, bound);
      // The pair routine reports a bad volume or a quality at or over the bound as 0, so one
      // comparison covers both.
      ok = q > 0.0;
      worst = std::max(worst, q);
    }
    if (!ok) continue;
    choice = c + 1;
    bound = worst;
  }
  return choice;
}

// The six-fold volume of four points given relative to one origin.
double orient_rel(const double *p, const double *q, const double *r, const double *s) {
  const double u[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
  const double v[3] = {r[0] - p[0], r[1] - p[1], r[2] - p[2]};
  const double w[3] = {s[0] - p[0], s[1] - p[1], s[2] - p[2]};
  return u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) + u[2] * (v[0] * w[1] - v[1] * w[0]);
}

// Triangle t (1..20) of the ring of six passes the volume rule with both
// ends, from the geometry the set-up keeps relative to A.
bool shell6_triangle_valid(const KernelRecord &r, int t) {
  // Reads the ring and B from the record, so the set-up for the same edge must have run before. A
  // is the origin there, and B is stored as a difference from it.
  const double eps = r.m_volbd.EPSVOL;
  const double A[3] = {0.0, 0.0, 0.0};
  const double B[3] = {r.m_est68l.BX, r.m_est68l.BY, r.m_est68l.BZ};
  double p[3][3];
  for (int i = 0; i < 3; ++i) {
    // The triangle table holds ring positions from 1, which fit the record's DCOOR arrays
    // directly.
    const kint j = kShell6Triangles[t - 1][i];
    p[i][0] = r.m_est681.DCOOR1(j), p[i][1] = r.m_est682.DCOOR2(j), p[i][2] = r.m_est683.DCOOR3(j);
  }
  return orient_rel(p[0], p[2], p[1], A) >= eps && orient_rel(p[0], p[1], p[2], B) >= eps;
}

// The configuration counts from 0 here but the triangle from 1, as the table entries do.
bool uses(int config, int t) {
  for (int i = 0; i < 4; ++i)
    if (kShell6Configurations[config][i] == t) return true;
  return false;
}

void reject_holding(KernelRecord &r, int t) {
  // One failing triangle rules out each configuration that contains it, which spares the callers
  // from testing their other triangles.
  for (int c = 0; c < 14; ++c)
    if (uses(c, t)) r.m_est68r.REJETT(c + 1) = 1;
}

}  // namespace

kint tet_aniso_longest_edge(const kint &, const kint *ELEM4, const double *COOR, const double *MET) {
  double m[6] = {0, 0, 0, 0, 0, 0};
  // The sum serves as well as the mean, because a common scale does not change which edge is
  // longest. Squared lengths are compared for the same reason.
  for (int j = 0; j < 4; ++j)
    for (int c = 0; c < 6; ++c) m[c] += MET[6 * (std::llabs(ELEM4[j]) - 1) + c];
  kint best = 1;
  // Starting below zero lets the first edge win even if its length is 0, and the strict test below
  // leaves ties with the lower number.
  double longest = -1.0;
  for (int i = 0; i < 6; ++i) {
    const double *a = COOR + 3 * (std::llabs(ELEM4[kLocalEdges[i][0]]) - 1);
    const double *b = COOR + 3 * (std::llabs(ELEM4[kLocalEdges[i][1]]) - 1);
    const double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double l = qv::metric::square_length(m, d);
    if (l > longest) {
      longest = l;
      best = i + 1;
    }
  }
  return best;
}

double tet_aniso_apex_pair_quality(const kint &k, const kint &x, const kint &y, const kint &z, const kint &A,
                                   const kint &B, const double *COOR, const double *MET, const double &BOUND) {
  const double eps = tet_sd_record(k).m_volbd.EPSVOL;
  // Volumes are tested before the qualities are computed. Written as a negated greater-than, the
  // test also refuses a result that is not a number.
  if (!(tet_orient4_sorted(k, COOR, x, z, y, A) > eps) || !(tet_orient4_sorted(k, COOR, x, y, z, B) > eps)) return 0.0;
  const double qa = quality_of(k, x, z, y, A, COOR, MET);
  if (!(qa < BOUND)) return 0.0;
  const double qb = quality_of(k, x, y, z, B, COOR, MET);
  if (!(qb < BOUND)) return 0.0;
  return std::max(qa, qb);
}

bool tet_aniso_swap32_quality(const kint &k, const kint &x, const kint &y, const kint &z, const kint &A,
                              const kint &B, const double *COOR, const double *MET, const double &BOUND) {
  // Unlike the pair routine, this one tests no volume; the accept callback of the shell of three
  // does that beforehand.
  const double qa = quality_of(k, x, z, y, A, COOR, MET);
  if (!(qa > 0.0 && qa < BOUND)) return false;
  const double qb = quality_of(k, x, y, z, B, COOR, MET);
  return qb > 0.0 && qb < BOUND;
}

void tet_aniso_swap32(const kint &k, kint *ELEM, kint *NEIG, const double *MET, kint *TDEP, const double *COOR,
                      kint &DONE, double &BOUND, double *TRAY, const kint *SHELL, const kint &A, const kint &B) {
  DONE = 0;
  // This shell may get worse by up to half: a worst of 6 admits new elements below 9. The larger
  // shells use FACTOR instead.
  BOUND = 1.5 * shell_worst(TRAY, SHELL, 3);
  struct Test {
    const kint &k;
    const double *COOR, *MET;
    kint A, B;
    double bound;
  } test{k, COOR, MET, A, B, BOUND};
  // The lambda captures nothing so that it can be passed as a plain function; what it needs
  // travels through the context pointer to test, which lives until the removal returns.
  auto accept = [](void *context, kint R1, kint R2, kint R3) {
    const Test &t = *static_cast<const Test *>(context);
    const KernelRecord &r = tet_sd_record(t.k);
    const kint np2s2 = r.m_areski.NP2S2;
    // Only the angle at R2-R3 is examined for a surface end, so the order in which the removal
    // names the ring vertices matters.
    for (kint end : {t.A, t.B})
      if (end <= np2s2 && !open_angle(t.k, R2, R3, end, R1, t.COOR)) return false;
    const double eps = r.m_volbd.EPSVOL;
    if (!(tet_orient4_sorted(t.k, t.COOR, R1, R3, R2, t.A) > eps) ||
        !(tet_orient4_sorted(t.k, t.COOR, R1, R2, R3, t.B) > eps))
      return false;
    return tet_aniso_swap32_quality(t.k, R1, R2, R3, t.A, t.B, t.COOR, t.MET, t.bound);
  };
  tet_remove_shell3_edge_if(ELEM, NEIG, TDEP, DONE, SHELL, A, B, accept, &test);
  if (DONE != 1) return;
  for (kint i = 0; i < 3; ++i) {
    const kint *row = row_of(ELEM, SHELL[i]);
    // A deleted slot has a first entry that is not positive and keeps its old TRAY. The driver
    // does not refresh this shell, so the values have to be set here.
    if (row[0] > 0) TRAY[SHELL[i] - 1] = quality_of(k, row[0], row[1], row[2], row[3], COOR, MET);
  }
}

void tet_aniso_swap44_eval(const kint &k, const double *COOR, const double *MET, const double *TRAY, const kint *ELEM,
                           const kint *SHELL, const kint &A, const kint &B, kint &CHOICE) {
  kint ring[4];
  tet_shell_ring(k, ELEM, SHELL, 4, A, B, ring);
  // Ring positions count from 0: the first candidate cuts along r1-r3, the second along r2-r4.
  static constexpr Candidate kCands[2] = {{{{0, 1, 2}, {0, 2, 3}}, 2}, {{{0, 1, 3}, {1, 2, 3}}, 2}};
  const kint np2s2 = tet_sd_record(k).m_areski.NP2S2;
  const kint r1 = ring[0], r2 = ring[1], r3 = ring[2], r4 = ring[3];
  auto flat_ok = [&](int c) {
    for (kint e : {A, B}) {
      if (e > np2s2) continue;
      // Cutting along r1-r3 is checked at the ring edges r2-r3 and r4-r3; cutting along r2-r4 is
      // checked at the diagonal itself, once for each triangle beside it.
      const bool ok = c == 0 ? open_angle(k, r2, r3, e, r1, COOR) && open_angle(k, r4, r3, e, r1, COOR)
                             : open_angle(k, r2, r4, e, r1, COOR) && open_angle(k, r2, r4, e, r3, COOR);
      if (!ok) return false;
    }
    return true;
  };
  const double bound = tet_sd_record(k).m_compte.FACTOR * shell_worst(TRAY, SHELL, 4);
  CHOICE = choose(k, kCands, 2, ring, A, B, COOR, MET, bound, flat_ok);
}

void tet_aniso_swap56_eval(const kint &k, const double *COOR, const double *MET, const double *TRAY,
                           const kint *SHELL, const kint *RING, const kint &A, const kint &B, kint &CHOICE) {
  Candidate cands[5];
  for (int f = 0; f < 5; ++f) {
    cands[f].count = 3;
    for (int t = 0; t < 3; ++t) {
      // The three triangles of a fan share ring position f. For f = 3 they are (3, 4, 0), (3, 0,
      // 1) and (3, 1, 2).
      cands[f].tri[t][0] = f;
      cands[f].tri[t][1] = (f + t + 1) % 5;
      cands[f].tri[t][2] = (f + t + 2) % 5;
    }
  }
  auto flat_ok = [&](int c) {
    for (const auto &x : cands[c].tri)
      if (!open_at_surface(k, RING[x[0]], RING[x[1]], RING[x[2]], A, B, COOR)) return false;
    return true;
  };
  const double bound = tet_sd_record(k).m_compte.FACTOR * shell_worst(TRAY, SHELL, 5);
  CHOICE = choose(k, cands, 5, RING, A, B, COOR, MET, bound, flat_ok);
}

void tet_aniso_shell6_setup(const kint &k, const double *COOR, const kint *RING, const kint &A, const kint &B) {
  KernelRecord &r = tet_sd_record(k);
  const double *pa = COOR + 3 * (A - 1), *pb = COOR + 3 * (B - 1);
  // A keeps its absolute position, while B and the ring are stored as differences from it, the
  // form the volume rule expects.
  r.m_est68l.AX = pa[0], r.m_est68l.AY = pa[1], r.m_est68l.AZ = pa[2];
  r.m_est68l.BX = pb[0] - pa[0], r.m_est68l.BY = pb[1] - pa[1], r.m_est68l.BZ = pb[2] - pa[2];
  for (kint i = 1; i <= 6; ++i) {
    const double *p = COOR + 3 * (RING[i - 1] - 1);
    r.m_est681.DCOOR1(i) = p[0] - pa[0], r.m_est682.DCOOR2(i) = p[1] - pa[1], r.m_est683.DCOOR3(i) = p[2] - pa[2];
  }
  // The rejections of the previous shell must be cleared before this one adds its own.
  for (kint c = 1; c <= 14; ++c) r.m_est68r.REJETT(c) = 0;
  // The triangles on the ring edge P6-P1: every configuration holds one.
  for (int t = 1; t <= 20; ++t) {
    const kint *x = kShell6Triangles[t - 1];
    if (x[0] == 1 && x[2] == 6 && !shell6_triangle_valid(r, t)) reject_holding(r, t);
  }
}

kint tet_aniso_shell6_next(const kint &k) {
  KernelRecord &r = tet_sd_record(k);
  // Each triangle is tested once per call. Skipping a tested one loses nothing, since a failure
  // has already rejected the other configurations that hold it.
  bool tested[20] = {};
  kint last = 0;
  for (int c = 0; c < 14; ++c) {
    if (r.m_est68r.REJETT(c + 1)) continue;
    bool ok = true;
    for (int i = 0; i < 4; ++i) {
      const int t = static_cast<int>(kShell6Configurations[c][i]);
      if (tested[t - 1]) continue;
      tested[t - 1] = true;
      if (!shell6_triangle_valid(r, t)) {
        reject_holding(r, t);
        ok = false;
      }
    }
    // After the loop the configurations still admitted are exactly those whose four triangles
    // pass, so the returned number is a sufficient upper end for the choice that follows.
    if (ok && !r.m_est68r.REJETT(c + 1)) last = c + 1;
  }
  return last;
}

double tet_aniso_shell6_quality(const kint &k, const double *COOR, const double *MET, const kint *RING, const kint &A,
                                const kint &B) {
  double worst = 0.0;
  for (int i = 0; i < 6; ++i) {
    const kint p = RING[i], q = RING[(i + 1) % 6];
    const double v = tet_orient4_sorted(k, COOR, p, q, A, B);
    // A volume that is not positive ends the scan with a result of zero or less, which callers can
    // tell from a real quality by its sign.
    if (!(v > 0.0)) return -std::fabs(v);
    worst = std::max(worst, quality_of(k, p, q, A, B, COOR, MET));
  }
  return worst;
}

void tet_aniso_swap68_eval(const kint &k, const double *COOR, const double *MET, const kint *RING, const kint &A,
                           const kint &B, const kint &LAST, const double &BOUND, kint &CHOICE) {
  KernelRecord &r = tet_sd_record(k);
  CHOICE = 0;
  enum State : unsigned char { Unknown, Passed, Failed };
  // A triangle's verdict is kept for the configurations that share it, so at most 40 qualities are
  // computed for the 20 triangles.
  State state[20] = {};
  double kept[20] = {};
  double bound = BOUND;
  for (int c = 0; c < LAST; ++c) {
    if (r.m_est68r.REJETT(c + 1)) continue;
    bool all = true;
    for (int i = 0; i < 4 && all; ++i) {
      const int t = static_cast<int>(kShell6Configurations[c][i]) - 1;
      if (state[t] == Unknown) {
        const kint *x = kShell6Triangles[t];
        const kint p = RING[x[0] - 1], q = RING[x[1] - 1], s = RING[x[2] - 1];
        const double qa = quality_of(k, p, s, q, A, COOR, MET);
        // The second quality is computed only if the first passes; otherwise 0 stands in for it
        // and fails the test below.
        const double qb = qa > 0.0 && qa < bound ? quality_of(k, p, q, s, B, COOR, MET) : 0.0;
        const bool pass = qa > 0.0 && qa < bound && qb > 0.0 && qb < bound && open_at_surface(k, p, q, s, A, B, COOR);
        state[t] = pass ? Passed : Failed;
        if (pass) {
          kept[t] = std::min(qa, qb);
        } else {
          // Rejecting here lets the outer loop skip later configurations with this triangle
          // without looking at them.
          reject_holding(r, t + 1);
        }
      }
      all = state[t] == Passed;
    }
    if (!all) continue;
    CHOICE = c + 1;
    bound = 0.0;
    for (int i = 0; i < 4; ++i) bound = std::max(bound, kept[kShell6Configurations[c][i] - 1]);
  }
}

double fasip2(const kint &k, const kint *TCAR, const kint *TCA2, const kint &LTCA2, kint *ELEM, kint *NEIG,
              const kint &NEMAX, kint &NE, double *COOR, double *MET, double &T, const kint &, const kint &NP,
              const kint &NBV, kint *TDEP, double *TRAY, kint *TTRA, kint &STAMP) {
  KernelRecord &r = tet_sd_record(k);
  double &factor = r.m_compte.FACTOR;
  const double factor_in = factor;
  r.m_compte.REFUS = 0.1;
  // Shells of five and six add one and two elements, so they are allowed only while more than ten
  // slots remain free. Shells of three and four need no new slot.
  kint limit = NE < NEMAX - 10 ? 6 : 4;
  bool relocate = true;
  double vmin = 1.0;
  if (T < 0.0) {
    T = -T;
    relocate = false;
    vmin = 10.0;
  }
  kint &np2s2 = r.m_areski.NP2S2;
  // This writes the kernel record, where the flatness tests read the limit back; it has to precede
  // the first evaluation.
  np2s2 = LTCA2 / 2;
  kint &iex1 = r.m_areski.IEX1, &iex2 = r.m_areski.IEX2;
  // The factor starts at 0.8 of the caller's value and grows by a tenth after each pass, up to
  // 0.995, so early passes demand a larger gain. A caller's 0.8 gives 0.64, then 0.704.
  factor *= 0.8;
  const bool trace = kw::IMPRE(r) < 0;

  for (int pass = 1; pass <= 13; ++pass) {
    if (trace) prierr(k, 5, 5004);
    kint j = 0;
    // The count is frozen for the pass, so elements appended during it wait for the next one.
    const kint ne = NE;
    // Pass 1 visits elements 1, 3, 5 and so on; later passes visit all of them, even ones from the
    // last down to the first and odd ones upward.
    const bool forward = pass == 1 || pass % 2 == 1;
    const kint step = pass == 1 ? 2 : 1;
    for (kint i = 0; i < ne; i += step) {
      const kint e = forward ? 1 + i : ne - i;
      const kint *row = row_of(ELEM, e);
      // A slot whose first vertex is not positive is deleted and must not be used to index
      // coordinates.
      if (row[0] <= 0 || TRAY[e - 1] < T) continue;
      // Elements of small six-fold volume are put off: the threshold is 1, then 0.1, then 0.01 for
      // the rest, with one more step from 10 when T came in negative.
      if (tet_orient4_sorted(k, COOR, row[0], row[1], row[2], row[3]) < vmin) continue;
      const kint edge = tet_aniso_longest_edge(k, row, COOR, MET);
      const kint a = std::llabs(row[kLocalEdges[edge - 1][0]]), b = std::llabs(row[kLocalEdges[edge - 1][1]]);
      // The edge hash lookup below is given no vertices, so the ends must be in the record before
      // it is called.
      iex1 = a, iex2 = b;
      if (pass <= 2) {
        // The first two passes leave alone any edge touching the surface. Later ones skip an edge
        // only if both ends are surface vertices and the lookup finds it.
        if (a <= np2s2 || b <= np2s2) continue;
      } else if (a <= np2s2 && b <= np2s2 && tet_edge_hash_lookup_checked(k, TCAR, TCA2) != 0) {
        continue;
      }
      if (pass == 1 && TRAY[e - 1] > 2.0) {
        for (kint v : {a, b}) {
          // Vertices 1..NBV are never offered for moving. The copy vv is needed because the mover
          // takes its vertex by modifiable reference.
          if (v <= NBV) continue;
          kint vv = v, moves = 0;
          cauger(k, ELEM, NEIG, nullptr, nullptr, COOR, MET, nullptr, vv, moves, TDEP, TTRA, TRAY, STAMP);
        }
      }
      kint shell[6], s = 0;
      tet_edge_shell_checked(k, e, a, b, ELEM, NEIG, s, limit, shell);
      const kint EDGE[2] = {a, b};
      kint done = 0;
      kint fresh[8], nfresh = 0;
      if (s == 3) {
        // nfresh stays 0 in this branch, as the routine updates TRAY itself.
        double bound = 0.0;
        tet_aniso_swap32(k, ELEM, NEIG, MET, TDEP, COOR, done, bound, TRAY, shell, a, b);
      } else if (s == 4) {
        kint choice = 0;
        tet_aniso_swap44_eval(k, COOR, MET, TRAY, ELEM, shell, a, b, choice);
        if (choice != 0) {
          tet_swap_update_4_4(k, shell, choice, EDGE, ELEM, NEIG, TDEP);
          std::copy(shell, shell + 4, fresh);
          nfresh = 4;
          done = 1;
        }
      } else if (s == 5) {
        kint ring[5], choice = 0;
        tet_shell_ring_5(k, ELEM, shell, a, b, ring);
        tet_aniso_swap56_eval(k, COOR, MET, TRAY, shell, ring, a, b, choice);
        if (choice != 0) {
          tet_swap_update_5_6(k, shell, choice, EDGE, ELEM, NEIG, NE, TDEP);
          std::copy(shell, shell + 5, fresh);
          // The update has already raised NE, so the appended element is the last one; for a shell
          // of six it is the last two.
          fresh[5] = NE;
          nfresh = 6;
          done = 1;
        }
      } else if (s == 6) {
        kint ring[6], choice = 0;
        tet_shell_ring_6(k, ELEM, shell, a, b, ring);
        tet_aniso_shell6_setup(k, COOR, ring, a, b);
        const kint last = tet_aniso_shell6_next(k);
        if (last != 0) {
          // A flat old element makes the quality zero or negative, and so the bound too if factor
          // is positive. No positive quality is then below it, and the edge stays.
          const double bound = factor * tet_aniso_shell6_quality(k, COOR, MET, ring, a, b);
          tet_aniso_swap68_eval(k, COOR, MET, ring, a, b, last, bound, choice);
        }
        if (choice != 0) {
          tet_swap_update_6_8(k, shell, choice, EDGE, ELEM, NEIG, NE, TDEP);
          std::copy(shell, shell + 6, fresh);
          fresh[6] = NE - 1, fresh[7] = NE;
          nfresh = 8;
          done = 1;
        }
      }
      if (done != 1) continue;
      if (nfresh > 0) {
        double q[8];
        tet_aniso_quality_list(k, fresh, nfresh, ELEM, COOR, MET, q);
        // Later elements of the same pass take their bounds from TRAY, so the new qualities must
        // be in place before moving on.
        for (kint f = 0; f < nfresh; ++f) TRAY[fresh[f] - 1] = q[f];
      }
      ++j;
      // Room is checked again after each change, because NE may have grown; from here on larger
      // shells are left alone.
      if (NE >= NEMAX - 10) limit = 4;
    }
    if (trace) {
      kw::INDERR(r)[0] = j;
      prierr(k, 5, 5005);
      tet_unit_write(k, kw::IMPRIM(r), KernelLine().integer(pass).text(" :").integer(j).text(" shells ").view());
    }
    // A pass without any change ends the work. From pass 7 a small yield does too: with 50000
    // elements, 50 changes or fewer.
    if (j <= std::max<kint>(10, NE / 1000) && (pass > 6 || j == 0)) break;
    factor = std::min(1.1 * factor, 0.995);
    if (relocate && NP <= NEMAX) {
      double h = -std::max(T, 1.9);
      tet_aniso_relocate_vertices(k, ELEM, NEIG, NE, COOR, MET, NBV + 1, NP, h, TDEP, TTRA,
                                  reinterpret_cast<double *>(TTRA + NEMAX + 1), TRAY, STAMP);
    }
    vmin = std::max(0.1 * vmin, 0.01);
  }
  if (trace) tet_unit_write(k, kw::IMPRIM(r), "  ");
  // The factor lives in the shared record, so the caller's value is put back after the last pass,
  // whichever way the loop ended.
  factor = factor_in;
  return factor_in;
}

}  // namespace qv::tetra
