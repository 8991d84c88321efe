/*
 * Splits a mesh edge by cutting each element of its closed shell in two at a new vertex. An entry
 * first places or tests the vertex, in most cases in the slot just past NP, and cuts only when its
 * tests pass; a refused split leaves NE and NP as they were, though that slot may hold trial
 * coordinates. Every cut goes through cut_shell, which needs rows in normal form and the shell in
 * turning order. The scored splits can then improve the mesh around the halves, while casco4
 * chooses a place and hands it to coquep.
 */
#include "tetra/kernel/optimisation/tet_edge_split.h"

#include <cmath>
#include <cstdlib>

#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/optimisation/tet_edge_passes.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/geometry/tet_swap_tests.h"
#include "tetra/kernel/messages/units.h"

namespace qv::tetra {
namespace {

// A ring is stored with its first vertex repeated at the end, so 512 slots serve shells of at most
// 511 elements.
constexpr kint kMaxSplitRing = 512;

kint *row_of(kint *A, kint e) { return A + 4 * (e - 1); }
double *point(double *COOR, kint v) { return COOR + 3 * (v - 1); }

// Cuts the shell, in normal form and turning order, at M: (x, a, b, y)
// becomes (x, a, M, y) and NE + i is (x, M, b, y).
void cut_shell(kint *ELEM, kint *NEIG, kint *VELEM, const kint *L, kint n, kint a, kint b, kint M, kint &NE) {
  const kint ne = NE;
  for (kint i = 1; i <= n; ++i) {
    const kint e = L[i - 1], f = ne + i;
    kint *row = row_of(ELEM, e), *nrow = row_of(NEIG, e);
    // Both links wrap round the ring. With n = 5 and i = 1 the next element is L[1] and the
    // previous L[4]; with i = 5 they are L[0] and L[3].
    const kint next = L[i % n], previous = L[(i + n - 2) % n];
    // Slot j of a NEIG row is the neighbour across the face opposite vertex j, so slot 1 is the
    // face (x, b, y). That face goes to the new half, and its link must be saved before slot 1 is
    // overwritten with f.
    const kint outer = nrow[1];
    kint *frow = row_of(ELEM, f), *fn = row_of(NEIG, f);
    frow[0] = row[0];
    frow[1] = M;
    frow[2] = b;
    frow[3] = row[3];
    row[2] = M;
    nrow[0] = next;
    nrow[1] = f;
    nrow[3] = previous;
    // New halves link to each other by number, even to rows not yet written: with ne = 100 and n =
    // 5, element 105 gets next 101 and previous 104.
    fn[0] = ne + i % n + 1;
    fn[1] = outer;
    fn[2] = e;
    fn[3] = ne + (i + n - 2) % n + 1;
    // The element beyond the outer face still names e, which no longer has that face, so its back
    // link moves to f. A zero link has no element behind it and is skipped.
    if (outer != 0) {
      kint *back = row_of(NEIG, outer);
      for (int j = 0; j < 4; ++j)
        if (back[j] == e) {
          back[j] = f;
          break;
        }
    }
  }
  // The old elements lose b, so its entry must move to a new one; L[0] still holds a, and ne + 1
  // holds both M and b.
  VELEM[a - 1] = L[0];
  VELEM[b - 1] = ne + 1;
  VELEM[M - 1] = ne + 1;
  NE = ne + n;
}

void set_midpoint(double *COOR, kint a, kint b, kint M) {
  for (int i = 0; i < 3; ++i) point(COOR, M)[i] = (point(COOR, a)[i] + point(COOR, b)[i]) / 2;
}

// The ring of the shell, closed by RING(n + 1) = RING(1).
void closed_ring(const kint &k, const kint *ELEM, const kint *SHELL, kint n, kint a, kint b, kint *ring) {
  tet_shell_ring(k, ELEM, SHELL, n, a, b, ring);
  ring[n] = ring[0];
}

// The split itself, once decided.
void split(const kint &k, kint a, kint b, kint n, kint *SHELL, kint *ELEM, kint *NEIG, kint M, kint &NE,
           kint &NP, kint *VELEM) {
  tet_shell_normalise(k, ELEM, NEIG, SHELL, n, a, b);
  cut_shell(ELEM, NEIG, VELEM, SHELL, n, a, b, M, NE);
  NP = M;
}

// Every other pair of halves: the improvement of one pair reaches its
// neighbours' edges too.
void reoptimise(const kint &k, kint n, const kint *SHELL, kint ne0, double threshold, kint *ELEM, kint *NEIG,
                double *COOR, kint &NE, kint *VELEM, const kint *EENT, const kint *EHEAD, kint first_movable,
                kint *MARK, kint &STAMP) {
  // With n = 5 this visits pairs 1, 3 and 5. ne0 is the count before the split, so ne0 + i still
  // names the new half even if NE has grown since.
  for (kint i = 1; i <= n; i += 2) {
    tet_improve_new_element(k, EENT, EHEAD, ELEM, NEIG, NE, COOR, first_movable, VELEM, SHELL[i - 1],
                            threshold, MARK, STAMP);
    tet_improve_new_element(k, EENT, EHEAD, ELEM, NEIG, NE, COOR, first_movable, VELEM, ne0 + i, threshold,
                            MARK, STAMP);
  }
}

}  // namespace

void tet_eval_edge_split(const kint &k, const kint &a, const kint &b, const kint &n, const kint *SHELL,
                         const kint *ELEM, double *COOR, const kint &M, const double &REF, double &SCORE) {
  SCORE = kNoSplitScore;
  if (n < 1 || n > 255) return;
  kint ring[256];
  closed_ring(k, ELEM, SHELL, n, a, b, ring);
  set_midpoint(COOR, a, b, M);
  kint accept = 0;
  tet_local_config_quality_b(k, ring, n, a, b, M, COOR, 4, REF, accept, SCORE);
}

void tet_split_edge(const kint &k, const kint &a, const kint &b, const kint &n, kint *SHELL, kint *ELEM,
                    kint *NEIG, double *COOR, const kint &NEMAX, kint &NE, const kint &NPMAX, kint &NP,
                    kint *VELEM, double &REF_SCORE, kint &FLAG, const kint *EENT, const kint *EHEAD,
                    const kint &FIRST_MOVABLE, kint *MARK, kint &STAMP, const TetChangeJudge *JUDGE) {
  // The sign of a is only the forced flag: with a = -7 the edge starts at vertex 7, and everything
  // below has to use ea.
  const bool forced = a < 0;
  const kint ea = forced ? -a : a;
  FLAG = 0;
  if (n < 1 || n >= kMaxSplitRing || NE + n > NEMAX || NP + 1 > NPMAX) return;
  const kint M = NP + 1;
  kint ring[kMaxSplitRing];
  closed_ring(k, ELEM, SHELL, n, ea, b, ring);
  set_midpoint(COOR, ea, b, M);
  kint accept = 0;
  double score = kNoSplitScore;
  tet_local_config_quality_b(k, ring, n, ea, b, M, COOR, 4, REF_SCORE, accept, score);
  if (!accept && !forced) return;
  if (JUDGE) {
    double before = 0, after = 0;
    for (kint i = 0; i < n; ++i) {
      const kint *row = ELEM + 4 * (SHELL[i] - 1);
      before += JUDGE->score(row);
      kint half[4];
      for (kint end : {ea, b}) {
        // Replacing a by M gives the half at b, replacing b by M the half at a: row (7, 3, 9, 8)
        // on edge (3, 9) yields (7, M, 9, 8) and (7, 3, M, 8). The rows are not yet normalised, so
        // the ends are sought in all four slots, by absolute value.
        for (int j = 0; j < 4; ++j) half[j] = std::llabs(row[j]) == end ? M : std::llabs(row[j]);
        after += JUDGE->score(half);
      }
    }
    if (!JUDGE->accept(before, n, after, 2 * n)) return;
  }
  FLAG = 1;
  REF_SCORE = score;
  const kint ne0 = NE;
  split(k, ea, b, n, SHELL, ELEM, NEIG, M, NE, NP, VELEM);
  // A forced split without a score has no threshold to re-optimise with.
  if (score == kNoSplitScore || JUDGE) return;
  reoptimise(k, n, SHELL, ne0, 1.1 * score, ELEM, NEIG, COOR, NE, VELEM, EENT, EHEAD, FIRST_MOVABLE, MARK,
             STAMP);
}

void tet_split_edge_checked(const kint &k, const kint &a, const kint &b, const kint &n, kint *SHELL,
                            kint *ELEM, kint *NEIG, double *COOR, const kint &NEMAX, kint &NE,
                            const kint &NPMAX, kint &NP, kint *VELEM, const double &FAC, kint &FLAG,
                            const double &REF, const kint *EENT, const kint *EHEAD, const kint &FIRST_MOVABLE,
                            kint *MARK, kint &STAMP) {
  FLAG = 0;
  if (n < 1 || n > 255 || NE + n > NEMAX || NP + 1 > NPMAX) return;
  const kint M = NP + 1;
  kint ring[256];
  closed_ring(k, ELEM, SHELL, n, a, b, ring);
  set_midpoint(COOR, a, b, M);
  kint accept = 0;
  double score = kNoSplitScore;
  tet_local_config_quality_b(k, ring, n, a, b, M, COOR, 16, REF, accept, score);
  if (!accept) return;
  double worst = 0;
  for (kint i = 1; i <= n; ++i) {
    const kint rows[2][4] = {{ring[i - 1], a, M, ring[i]}, {ring[i - 1], M, b, ring[i]}};
    for (const auto &row : rows) {
      // A larger measure is worse. The negated test refuses zero, negative and NaN values alike,
      // before the mesh is touched.
      const double q = tet_element_shape_quality_sorted(k, row, COOR);
      if (!(q > 0)) return;
      if (q > worst) worst = q;
    }
  }
  if (worst >= FAC * REF) return;
  FLAG = 1;
  const kint ne0 = NE;
  split(k, a, b, n, SHELL, ELEM, NEIG, M, NE, NP, VELEM);
  reoptimise(k, n, SHELL, ne0, 1.1 * worst, ELEM, NEIG, COOR, NE, VELEM, EENT, EHEAD, FIRST_MOVABLE, MARK,
             STAMP);
}

// ---- Split at a caller-placed vertex -----------------------------------------

void tet_place_split_point(const kint &k, double *COOR, const kint *RING, const kint &N, const kint &n,
                           const kint &A, const kint &B, const kint &, const kint &, const double *PLANE,
                           kint &FAIL) {
  FAIL = 1;
  const double v0 = 0.9 * tet_sd_record(k).m_volbd.VOLMIN;
  // c0 turns the volume bound into a length, about its cube root and at most 1: v0 = 0.001 gives
  // c0 near 0.1, hence a smallest step near 0.001 and a plane tolerance near 0.0001.
  const double c0 = v0 >= 1 ? 1.0 : std::pow(v0, 0.3333);
  const double smallest = 0.01 * c0, tolerance = 0.001 * c0;
  double *x = point(COOR, N);

  // Smallest half volume and distance to the nearest half centroid at the
  // current place of N.
  auto measure = [&](double &vmin, double &g) {
    vmin = 1e30;
    g = 1e15;
    double g2 = 1e30;
    for (kint i = 1; i <= n; ++i) {
      const kint r = RING[i - 1], s = RING[i];
      const double v = tet_shell_pair_min_volume(k, COOR, r, A, N, s, B);
      if (v < vmin) vmin = v;
      const kint halves[2][4] = {{r, A, N, s}, {r, N, B, s}};
      for (const auto &h : halves) {
        double c[3] = {0, 0, 0};
        for (kint w : h)
          for (int j = 0; j < 3; ++j) c[j] += point(COOR, w)[j] / 4;
        const double d2 =
            (c[0] - x[0]) * (c[0] - x[0]) + (c[1] - x[1]) * (c[1] - x[1]) + (c[2] - x[2]) * (c[2] - x[2]);
        if (d2 < g2) g2 = d2;
      }
    }
    if (n >= 1) g = std::sqrt(g2);
  };
  auto objective = [&](double vmin) {
    double plane = std::fabs(PLANE[0] * x[0] + PLANE[1] * x[1] + PLANE[2] * x[2] + PLANE[3]);
    // Places within the tolerance of the plane score zero, so any place farther off with positive
    // volumes beats them.
    if (plane <= tolerance) plane = 0;
    return vmin * plane;
  };

  double vmin = 0, g = 0;
  measure(vmin, g);
  const double start_objective = objective(vmin);
  double current = start_objective, lowest = 1e30, factor = 0.01;
  for (int iteration = 1;; ++iteration) {
    const double step = g * factor;
    const double here[3] = {x[0], x[1], x[2]};
    double best = current, best_place[3] = {here[0], here[1], here[2]};
    bool taken = false;
    lowest = 1e30;
    for (int i = -1; i <= 1; ++i)
      for (int j = -1; j <= 1; ++j)
        for (int l = -1; l <= 1; ++l) {
          x[0] = here[0] + i * step;
          x[1] = here[1] + j * step;
          x[2] = here[2] + l * step;
          double trial_vmin = 0, trial_g = 0;
          measure(trial_vmin, trial_g);
          const double f = objective(trial_vmin);
          if (f > best) {
            best = f;
            best_place[0] = x[0];
            best_place[1] = x[1];
            best_place[2] = x[2];
            taken = true;
            if (trial_vmin < lowest) lowest = trial_vmin;
          }
        }
    // x points into COOR and holds the last trial by now, so the best place has to be written back
    // before the next measure.
    for (int i = 0; i < 3; ++i) x[i] = best_place[i];
    measure(vmin, g);
    current = best;
    if (!taken) {
      // A sweep without gain halves the step for a finer look; one with gain doubles it (0.01,
      // 0.02, 0.04). At most 17 sweeps run.
      if (iteration <= 15 && step >= smallest) {
        factor *= 0.5;
        continue;
      }
      break;
    }
    if (iteration > 16) break;
    factor *= 2;
  }
  if (lowest <= v0) return;
  if (current > start_objective || current > 2 * lowest) FAIL = 0;
}

void coquep(const kint &k, const kint &A, const kint &B, const kint &N, const kint &n, kint *L, kint *ELEM,
            kint *NEIG, double *COOR, const kint &NEMAX, kint &NE, const kint &, kint &NP, kint *VELEM,
            kint &OK) {
  OK = 0;
  if (n < 1 || n > 255 || NE + n > NEMAX) return;
  KernelRecord &r = tet_sd_record(k);
  kint ring[256], codes[256];
  lisfac(k, ELEM, NEMAX, L, n, A, B, ring, codes);
  if (r.m_utvor4.LERROR) {
    if (r.m_utvor1.IMPRE < 0) tet_unit_write(k, r.m_utvor1.IMPRIM, " lerror dans lisfac");
    return;
  }
  // The test below reads the ring vertices from slots 0 and 3, so it can only follow the normal
  // form.
  tet_normalise_shell_by_codes(k, codes, ELEM, NEIG, 0, L, n, A, B);
  for (kint i = 1; i <= n; ++i) {
    const kint *row = row_of(ELEM, L[i - 1]);
    if (tet_shell_pair_min_volume(k, COOR, row[0], A, N, row[3], B) <= r.m_volbd.EPSVOL) return;
  }
  // Every half has passed by now, so the cut is not abandoned midway. The caller must pass N = NP
  // + 1 for the count to match.
  OK = 1;
  cut_shell(ELEM, NEIG, VELEM, L, n, A, B, N, NE);
  NP = NP + 1;
}

void crctet(const kint &k, const kint &A, const kint &B, kint &n, kint *L, kint *ELEM, kint *NEIG,
            const double *COOR, const kint &NEMAX, kint &NE, const kint &, const kint &P, kint *VELEM,
            kint &FAIL) {
  KernelRecord &r = tet_sd_record(k);
  r.m_no2facemo.NAME.assign("CRCTET");
  FAIL = 1;
  // The tests and the cut below rely on jordon leaving the rows as (x, A, B, y) and L in turning
  // order.
  jordon(k, ELEM, NEIG, nullptr, L, n, n, A, B);
  if (r.m_utvor4.LERROR || n < 1) return;
  const double eps = r.m_volbd.EPSVOL;
  for (kint i = 1; i <= n; ++i) {
    const kint *row = row_of(ELEM, L[i - 1]);
    if (!(tet_orient4_sorted(k, COOR, row[0], A, P, row[3]) > eps)) return;
    if (!(tet_orient4_sorted(k, COOR, row[0], P, B, row[3]) > eps)) return;
  }
  // This bound is stricter than coquep's: with NE = 990 and NEMAX = 1000, ten new elements are
  // refused here and accepted there.
  if (n + NE >= NEMAX) return;
  FAIL = 0;
  cut_shell(ELEM, NEIG, VELEM, L, n, A, B, P, NE);
}

void casco4(const kint &k, const kint &A, const kint &B, const kint &C, const kint &D, const kint &n, kint *L,
            kint *ELEM, kint *NEIG, double *COOR, double *SIZE, const kint &NEMAX, kint &NE,
            const kint &NPMAX, kint &NP, kint *VELEM, kint &OK) {
  OK = 0;
  KernelRecord &r = tet_sd_record(k);
  if (VELEM[A - 1] == 0 || VELEM[B - 1] == 0) {
    if (r.m_utvor1.IMPRE < 0)
      tet_unit_write(k, r.m_utvor1.IMPRIM,
                     KernelLine().text(" BIZARE CASCO4 DEPART NUL").integer(A).integer(B).view());
    return;
  }
  if (n < 1 || n > 255 || NE + n > NEMAX || NP + 1 > NPMAX) return;
  const kint N = NP + 1;
  double *pn = point(COOR, N);
  const double *pa = point(COOR, A), *pb = point(COOR, B);
  bool search = true;
  if (SIZE[0] != -123) {
    const double d = std::sqrt((pb[0] - pa[0]) * (pb[0] - pa[0]) + (pb[1] - pa[1]) * (pb[1] - pa[1]) +
                               (pb[2] - pa[2]) * (pb[2] - pa[2]));
    // The edge is long enough for both sizes: with d = 10, SIZE 2 at A and 4 at B, t = 0.2, so N
    // lies 2 from A and 8 from B and gets size 2.4.
    if (d >= SIZE[A - 1] + SIZE[B - 1]) {
      const double t = SIZE[A - 1] / d;
      for (int i = 0; i < 3; ++i) pn[i] = pa[i] + (pb[i] - pa[i]) * t;
      SIZE[N - 1] = SIZE[A - 1] + (SIZE[B - 1] - SIZE[A - 1]) * t;
      search = false;
    }
  }
  if (search) {
    for (int i = 0; i < 3; ++i) pn[i] = (pa[i] + pb[i]) / 2;
    SIZE[N - 1] = (SIZE[A - 1] + SIZE[B - 1]) / 2;
    double plane_a[4], plane_b[4];
    tet_triangle_plane(k, COOR, C, D, A, plane_a);
    tet_triangle_plane(k, COOR, C, D, B, plane_b);
    auto distance = [](const double *p, const double *q) {
      return std::fabs(p[0] * q[0] + p[1] * q[1] + p[2] * q[2] + p[3]);
    };
    // The plane kept is the one whose opposite end is nearer: with A at 3 from plane_b and B at 2
    // from plane_a, plane_a is used. A tie takes plane_b.
    const double *plane = distance(plane_b, pa) > distance(plane_a, pb) ? plane_a : plane_b;
    kint ring[257], codes[256];
    lisfac(k, ELEM, NEMAX, L, n, A, B, ring, codes);
    if (r.m_utvor4.LERROR) return;
    ring[n] = ring[0];
    kint fail = 1;
    tet_place_split_point(k, COOR, ring, N, n, A, B, C, D, plane, fail);
    if (fail) return;
  }
  // Both routes end here; on the size route coquep's volume test is the only check of the place.
  coquep(k, A, B, N, n, L, ELEM, NEIG, COOR, NEMAX, NE, 0, NP, VELEM, OK);
}

}  // namespace qv::tetra
