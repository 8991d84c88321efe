/*
 * Improves badly shaped elements by moving their vertices part of the way toward a target computed
 * from the surrounding ball; connectivity is not touched. The element-driven and vertex-driven
 * passes share one pattern: collect the ball with boulem, save the vertex, write the trial
 * position and metric into COOR and MET, measure the ball, then either commit the new qualities to
 * TRAY and WORST or restore the saved values. TRAY must hold current qualities on entry, since it
 * selects the elements and sets the acceptance bounds. The step is halved between sweeps, which
 * end early once few moves succeed.
 */
#include "tetra/sizemap/saa/tet_aniso_relocate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/numerics/vec.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/sizemap/saa/cauger.h"
#include "tetra/sizemap/saa/tet_aniso_quality.h"

namespace qv::tetra {

namespace {

// Capacity of the ball and quality arrays on the stack, and the limit handed to boulem; a vertex
// whose walk returns no elements stays where it is.
constexpr kint kBallLimit = 1024;

// Fills the three trace words before the message call. Code 5000 follows a sweep that another will
// follow, 5001 the last one.
void report(const kint &k, KernelRecord &r, kint first, kint np, kint moves, kint code) {
  kw::INDERR(r)[0] = first, kw::INDERR(r)[1] = np, kw::INDERR(r)[2] = moves;
  prierr(k, 5, code);
}

// The mean over the ball of v of its opposite faces' centres, each corner
// weighted by the squared length of the edge facing it.
void face_centre_target(const kint *ELEM, const double *COOR, const kint *ball, kint n, kint v, double T[3]) {
  T[0] = T[1] = T[2] = 0.0;
  for (kint i = 0; i < n; ++i) {
    const double *f[3];
    tet_aniso_opposite_face(ELEM + 4 * (ball[i] - 1), v, COOR, f);
    // For a 3-4-5 triangle with the right angle at f[0], the weights are 25, 16 and 9, so the
    // centre lies close to that corner; an equilateral face gives its centroid.
    const double wa = qv::dist2_3(f[1], f[2]), wb = qv::dist2_3(f[2], f[0]),
                 wc = qv::dist2_3(f[0], f[1]);
    const double w = wa + wb + wc;
    for (int x = 0; x < 3; ++x) T[x] += (wa * f[0][x] + wb * f[1][x] + wc * f[2][x]) / w;
  }
  for (int x = 0; x < 3; ++x) T[x] /= static_cast<double>(n);
}

// The slot (0..3) of the vertex facing the element's largest face; the
// lower slot on a tie.
int facing_largest_face(const kint *row, const double *COOR) {
  int best = 0;
  double largest = -1.0;
  for (int j = 0; j < 4; ++j) {
    const double *f[3];
    int c = 0;
    for (int i = 0; i < 4; ++i)
      if (i != j) f[c++] = COOR + 3 * (std::llabs(row[i]) - 1);
    double u[3], w[3], n[3];
    qv::sub3(f[1], f[0], u);
    qv::sub3(f[2], f[0], w);
    qv::cross3(u, w, n);
    // Squared length of the cross product, four times the squared area: enough for ranking, with
    // no square root. Starting from -1 lets even a face of zero area be chosen.
    const double a = qv::dot3(n, n);
    if (a > largest) {
      largest = a;
      best = j;
    }
  }
  return best;
}

// Relocation A (worst face) or B (every vertex).
template <bool kEveryVertex>
void relocation_pass(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NE, double *COOR, double *MET,
                     const kint &FIRST, const kint &TRACE_COUNT, double &THRESHOLD, const kint *TDEP, kint *MARK,
                     double *WORST, double *TRAY, kint &STAMP) {
  KernelRecord &r = tet_sd_record(k);
  // The sign has to be read before the next line removes it.
  const int sweep_limit = THRESHOLD > 0.0 ? 5 : 2;
  if (!(THRESHOLD > 0.0)) THRESHOLD = -THRESHOLD;
  const double h = THRESHOLD;
  double s = 0.32;
  kint ball[kBallLimit];
  double q[kBallLimit];
  kint moves = 0;
  // Tries one move of v. The bound comes from the ball's current TRAY values, so it reflects moves
  // already accepted in this sweep.
  auto move = [&](kint v) {
    kint n = 0;
    boulem(k, ELEM, NEIG, v, TDEP[v - 1], ball, n, kBallLimit, MARK, STAMP);
    if (n <= 0) return;
    double worst = TRAY[ball[0] - 1];
    for (kint i = 1; i < n; ++i) worst = std::max(worst, TRAY[ball[i] - 1]);
    // Stored before the trial, so a rejected move still leaves the ball's worst here.
    WORST[v - 1] = worst;
    double *P = COOR + 3 * (v - 1), *M = MET + 6 * (v - 1);
    double oldP[3], oldM[6], T[3], X[3], MX[6];
    std::copy(P, P + 3, oldP);
    std::copy(M, M + 6, oldM);
    face_centre_target(ELEM, COOR, ball, n, v, T);
    // With s = 0.32 the vertex covers 32% of the way to T in the first sweep, 16% in the second
    // and 8% in the third.
    for (int x = 0; x < 3; ++x) X[x] = P[x] + s * (T[x] - P[x]);
    // Evaluated while COOR and MET still describe the old vertex. The trial then goes into the
    // arrays themselves because the quality call reads its vertices from there.
    tet_aniso_ball_metric(k, ELEM, COOR, MET, ball, n, X, MX);
    std::copy(X, X + 3, P);
    std::copy(MX, MX + 6, M);
    // Leaves room for a slight loss: a ball whose worst is 4 accepts values below 4.4.
    const double bound = 1.1 * worst;
    double now = 0.0;
    for (kint i = 0; i < n; ++i) {
      tet_aniso_element_quality(k, ELEM + 4 * (ball[i] - 1), COOR, MET, q[i]);
      // Also rejects the -1234 of an inverted element and a NaN. TRAY needs no undo, because the
      // new qualities are still in q.
      if (!(q[i] > 0.0 && q[i] < bound)) {
        std::copy(oldP, oldP + 3, P);
        std::copy(oldM, oldM + 6, M);
        return;
      }
      now = std::max(now, q[i]);
    }
    ++moves;
    WORST[v - 1] = now;
    for (kint i = 0; i < n; ++i) TRAY[ball[i] - 1] = q[i];
  };
  for (int sweep = 1;; ++sweep) {
    moves = 0;
    const kint ne = NE;
    for (kint e = 1; e <= ne; ++e) {
      const kint *row = ELEM + 4 * (e - 1);
      // TRAY is read live, so an element already brought down to h by an earlier move in this
      // sweep is passed over.
      if (row[0] < 1 || TRAY[e - 1] <= h) continue;
      if constexpr (kEveryVertex) {
        // The threshold is not tested again between the four corners, so later ones are tried even
        // if the first move cured the element.
        for (int j = 0; j < 4; ++j)
          if (row[j] >= FIRST) move(row[j]);
      } else {
        const kint v = std::llabs(row[facing_largest_face(row, COOR)]);
        if (v >= FIRST) move(v);
      }
    }
    // Integer division: 5400 elements stop the sweeps at 5 moves or fewer, while below 1000
    // elements only a sweep without moves stops them early.
    if (moves <= ne / 1000 || sweep >= sweep_limit) break;
    if (kw::IMPRE(r) < 0) report(k, r, FIRST, TRACE_COUNT, moves, 5000);
    s *= 0.5;
  }
  if (kw::IMPRE(r) < 0) report(k, r, FIRST, TRACE_COUNT, moves, 5001);
}

}  // namespace

void tet_aniso_relocate_worst_face_vertices(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NE,
                                            double *COOR, double *MET, const kint &FIRST, const kint &TRACE_COUNT,
                                            double &THRESHOLD, const kint *TDEP, kint *MARK, double *WORST,
                                            double *TRAY, kint &STAMP) {
  relocation_pass<false>(k, ELEM, NEIG, NE, COOR, MET, FIRST, TRACE_COUNT, THRESHOLD, TDEP, MARK, WORST, TRAY, STAMP);
}

void tet_aniso_relocate_element_vertices(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NE,
                                         double *COOR, double *MET, const kint &FIRST, const kint &TRACE_COUNT,
                                         double &THRESHOLD, const kint *TDEP, kint *MARK, double *WORST, double *TRAY,
                                         kint &STAMP) {
  relocation_pass<true>(k, ELEM, NEIG, NE, COOR, MET, FIRST, TRACE_COUNT, THRESHOLD, TDEP, MARK, WORST, TRAY, STAMP);
}

// Driven by vertices, not elements: WORST and TDEP are seeded once from the bad elements, then the
// passes visit vertices by number.
void tet_aniso_relocate_vertices(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NE, double *COOR,
                                 double *MET, const kint &FIRST, const kint &NP, double &THRESHOLD, kint *TDEP,
                                 kint *MARK, double *WORST, double *TRAY, kint &STAMP) {
  KernelRecord &r = tet_sd_record(k);
  const int pass_limit = THRESHOLD > 0.0 ? 5 : 2;
  THRESHOLD = std::fabs(THRESHOLD);
  const double h = THRESHOLD;
  // A vertex touching no bad element keeps 0, which can never exceed h, so the passes skip it.
  std::fill_n(WORST, NP, 0.0);
  for (kint e = 1; e <= NE; ++e) {
    const kint *row = ELEM + 4 * (e - 1);
    if (row[0] <= 0 || !(TRAY[e - 1] > h)) continue;
    for (int j = 0; j < 4; ++j) {
      const kint v = std::llabs(row[j]);
      if (TRAY[e - 1] > WORST[v - 1]) {
        WORST[v - 1] = TRAY[e - 1];
        // Gives boulem a live element containing v to start from; on equal quality the
        // lower-numbered element stays.
        TDEP[v - 1] = e;
      }
    }
  }
  // Spreads successive moves over the numbering: FIRST = 1 and NP = 5000 give stride 4, visiting
  // 1, 5, 9 and so on, then 2, 6, 10. The floor of 1 keeps the inner loop advancing on short
  // ranges.
  const kint stride = std::max<kint>(1, (NP - FIRST) / 1000);
  double w = 0.32;
  // Per call: sessions in other slots may sweep at the same time.
  kint ball[kBallLimit];
  double q[kBallLimit];
  kint moves = 0;
  for (int pass = 1;; ++pass) {
    moves = 0;
    // Unlike the element-driven passes, a real gain is required: from a worst of 4, below 3.996 in
    // the first pass and below 3.8 afterwards.
    const double margin = pass == 1 ? 0.999 : 0.95;
    for (kint o = 0; o < stride; ++o) {
      for (kint u = FIRST + o; u <= NP; u += stride) {
        if (!(WORST[u - 1] > h)) continue;
        kint n = 0;
        boulem(k, ELEM, NEIG, u, TDEP[u - 1], ball, n, kBallLimit, MARK, STAMP);
        if (n <= 0) continue;
        double *P = COOR + 3 * (u - 1), *M = MET + 6 * (u - 1);
        double oldP[3], oldM[6];
        std::copy(P, P + 3, oldP);
        std::copy(M, M + 6, oldM);
        double T[3], X[3], MX[6];
        // Must run before M is overwritten, as the target is measured in the vertex's old metric.
        tet_aniso_ideal_target(ELEM, COOR, ball, n, u, M, T);
        for (int x = 0; x < 3; ++x) X[x] = P[x] + w * (T[x] - P[x]);
        tet_aniso_ball_metric(k, ELEM, COOR, MET, ball, n, X, MX);
        std::copy(X, X + 3, P);
        std::copy(MX, MX + 6, M);
        // WORST[u - 1] changes only at seeding and at u's own accepted moves; a neighbour's move
        // updates TRAY but not this bound.
        const double bound = margin * WORST[u - 1];
        double worst = 0.0;
        bool ok = true;
        // Stops at the first failure, leaving q partly filled, so q may be copied to TRAY only
        // when ok holds.
        for (kint i = 0; i < n && ok; ++i) {
          tet_aniso_element_quality(k, ELEM + 4 * (ball[i] - 1), COOR, MET, q[i]);
          ok = q[i] > 0.0 && q[i] < bound;
          worst = std::max(worst, q[i]);
        }
        if (!ok) {
          std::copy(oldP, oldP + 3, P);
          std::copy(oldM, oldM + 6, M);
          continue;
        }
        for (kint i = 0; i < n; ++i) TRAY[ball[i] - 1] = q[i];
        // Once this falls to h or below, later passes leave the vertex alone.
        WORST[u - 1] = worst;
        ++moves;
      }
    }
    // The limit follows the stride: 50 stops at 5 moves or fewer, and below 10 only a pass without
    // moves ends the loop early.
    if (moves <= stride / 10 || pass >= pass_limit) break;
    if (kw::IMPRE(r) < 0) report(k, r, FIRST, NP, moves, 5000);
    w *= 0.5;
  }
  if (kw::IMPRE(r) < 0) report(k, r, FIRST, NP, moves, 5001);
}

}  // namespace qv::tetra
