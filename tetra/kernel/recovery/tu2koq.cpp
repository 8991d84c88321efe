/*
 * Removes the second vertex of an edge by moving both ends to one shared point on the edge's line
 * and keeping the first point that leaves valid elements. Each trial gathers the ball of A, then
 * that of B, into the same array, where judge flags the shared elements by negating them. Rows and
 * links are rewritten only after both balls have passed.
 */
#include "tetra/kernel/recovery/tu2koq.h"

#include <algorithm>
#include <cstdlib>

#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/recovery/pcierr.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {
namespace {

constexpr kint kBall = 1024;

int slot_of(const kint *row, kint v) {
  for (int s = 0; s < 4; ++s)
    if (row[s] == v) return s;
  return -1;
}

}  // namespace

void tu2koq(const kint &k, kint *ELEM, kint *NEIG, const kint *EDGE, double *COOR, kint *VELEM, kint *MARK,
            kint &STAMP) {
  const kint a = EDGE[0], b = EDGE[1];
  double *xa = COOR + 3 * (a - 1), *xb = COOR + 3 * (b - 1);
  const double sa[3] = {xa[0], xa[1], xa[2]}, sb[3] = {xb[0], xb[1], xb[2]};
  auto restore = [&] {
    std::copy_n(sa, 3, xa);
    std::copy_n(sb, 3, xb);
  };
  auto row = [&](kint e) { return ELEM + 4 * (e - 1); };
  auto nrow = [&](kint e) { return NEIG + 4 * (e - 1); };
  kint ball[kBall];
  // The ball of V with the elements holding W flagged (negated) and
  // stamped: false when an unflagged one turns over or a face would be
  // doubled.
  auto judge = [&](kint v, kint w, kint n) {
    // A fresh stamp per call keeps marks left by the other ball or an earlier trial from passing
    // as shell elements in the second loop.
    const kint s = ++STAMP;
    for (kint i = 0; i < n; ++i) {
      const kint e = ball[i];
      if (slot_of(row(e), w) >= 0) {
        MARK[e] = s;
        ball[i] = -e;
      } else if (!(tet_element_volume_sorted(k, row(e), COOR) > 0)) {
        return false;
      }
    }
    for (kint i = 0; i < n; ++i) {
      if (ball[i] > 0) continue;
      const kint e = -ball[i];
      const int sv = slot_of(row(e), v);
      const kint across = nrow(e)[sv];
      for (int j = 0; j < 4; ++j) {
        if (j == sv) continue;
        const kint m = nrow(e)[j];
        if (m <= 0 || MARK[m] == s) continue;
        const int mv = slot_of(row(m), v);
        // M would be glued to ACROSS in place of E, yet it already touches ACROSS through its face
        // opposite V, so the pair would share two faces.
        if (mv >= 0 && nrow(m)[mv] == across && across > 0) return false;
      }
    }
    return true;
  };
  double t = 0;
  for (int trial = 0; trial < 51; ++trial) {
    kint n = 0;
    if (VELEM[a - 1] < 1) return;
    // The ball of A is gathered anew in each trial, since judge negates its entries and the ball
    // of B overwrites them.
    boulem(k, ELEM, NEIG, a, VELEM[a - 1], ball, n, kBall, MARK, STAMP);
    if (n == 0) return;
    t += 0.02;
    // With A at x = 0 and B at x = 1, the first trial puts both at 0.02 and the last at 1.02, just
    // past B.
    for (int c = 0; c < 3; ++c) xa[c] = xb[c] = t * sb[c] + (1 - t) * sa[c];
    if (!judge(a, b, n)) {
      restore();
      continue;
    }
    // Without a shell AB is no edge: nothing to collapse.
    if (std::none_of(ball, ball + n, [](kint e) { return e < 0; })) {
      restore();
      return;
    }
    if (VELEM[b - 1] < 1) {
      restore();
      return;
    }
    boulem(k, ELEM, NEIG, b, VELEM[b - 1], ball, n, kBall, MARK, STAMP);
    if (n == 0) {
      restore();
      return;
    }
    if (!judge(b, a, n)) {
      restore();
      continue;
    }
    // The shell goes, its two outer neighbours glued.
    for (kint i = 0; i < n; ++i) {
      if (ball[i] > 0) continue;
      const kint e = -ball[i];
      // Both slots have to be read before the zero written to row(e)[0] erases a vertex number.
      const kint na = nrow(e)[slot_of(row(e), a)], nb = nrow(e)[slot_of(row(e), b)];
      row(e)[0] = 0;
      for (const auto &[from, to] : {std::pair{na, nb}, std::pair{nb, na}}) {
        if (from <= 0) continue;
        kint *links = nrow(from);
        kint *at = std::find(links, links + 4, e);
        if (at == links + 4) {
          KernelRecord &r = tet_sd_record(k);
          r.m_utvor4.LERROR = true;
          r.m_utvor1.CODERR = 23603;
          r.m_utvor6.NAMERR.assign("TU2KOQ  ");
          r.m_utvor5.INDERR(1) = a;
          r.m_utvor5.INDERR(2) = b;
          pcierr(k, 3, -1);
          return;
        }
        *at = to;
        // VELEM may still name the deleted element for these vertices, so it is pointed at a
        // survivor.
        for (int s = 0; s < 4; ++s) VELEM[std::llabs(row(from)[s]) - 1] = from;
      }
    }
    for (kint i = 0; i < n; ++i) {
      if (ball[i] < 0) continue;
      kint *x = row(ball[i]);
      std::replace(x, x + 4, b, a);
      VELEM[a - 1] = ball[i];
    }
    // Comes last because the gluing loop may have given B an element again.
    VELEM[b - 1] = 0;
    return;
  }
  restore();
}

}  // namespace qv::tetra
