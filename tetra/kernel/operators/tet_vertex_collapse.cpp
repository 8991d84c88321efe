/*
 * Removes vertex P by merging it into a neighbouring vertex. P is moved on trial onto one
 * candidate per ball element, and the first that keeps the remaining elements good enough and has
 * a closed shell is taken. The shell of that edge is then deleted, its outer neighbours are linked
 * to each other, and P is renamed in the rest of the ball.
 */
#include "tetra/kernel/operators/tet_vertex_collapse.h"

#include <cstdlib>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/mesh/tet_shell.h"

namespace qv::tetra {
namespace {

constexpr kint kBall = 512;

kint *row_of(kint *A, kint e) { return A + 4 * (e - 1); }

bool holds(const kint *row, kint v) {
  for (int j = 0; j < 4; ++j)
    if (std::llabs(row[j]) == v) return true;
  return false;
}

// NEIG(x)'s entry that named m now names y; false when none did.
bool relink(kint *NEIG, kint x, kint m, kint y) {
  kint *n = row_of(NEIG, x);
  for (int j = 0; j < 4; ++j)
    if (n[j] == m) {
      n[j] = y;
      return true;
    }
  return false;
}

}  // namespace

void kilcoq(const kint &k, kint *ELEM, kint *NEIG, const kint *, const kint &P, const kint &NKEEP, double *COOR,
            kint *VELEM, const kint *, kint *MARK, kint &STAMP, const double &FAC) {
  if (P <= NKEEP) return;
  kint ball[kBall], n = 0;
  boulem(k, ELEM, NEIG, P, VELEM[P - 1], ball, n, kBall, MARK, STAMP);
  if (n == 0) return;
  double *at = COOR + 3 * (P - 1);
  const double home[3] = {at[0], at[1], at[2]};
  auto put_back = [&] { at[0] = home[0], at[1] = home[1], at[2] = home[2]; };

  kint target = 0, e = 0;
  kint shell[kBall], len = 0;
  for (kint i = 0; i < n && target == 0; ++i) {
    e = ball[i];
    const kint *row = row_of(ELEM, e);
    kint o = 0;
    for (int j = 0; j < 4 && o == 0; ++j)
      if (std::llabs(row[j]) != P) o = std::llabs(row[j]);
    // Measured while P is at home, which is why put_back must follow each failed trial. Larger
    // values count as worse: FAC 1.5 and a value of 2 admit any s above 0 and below 3.
    const double bound = FAC * tet_element_shape_quality(k, row, COOR);
    const double *po = COOR + 3 * (o - 1);
    at[0] = po[0], at[1] = po[1], at[2] = po[2];
    bool fits = true;
    for (kint g = 0; g < n && fits; ++g) {
      const kint *rg = row_of(ELEM, ball[g]);
      // Elements that also hold o belong to the shell and will vanish, so their flattened shape
      // does not count.
      if (holds(rg, o)) continue;
      const double s = tet_element_shape_quality(k, rg, COOR);
      fits = s > 0 && s < bound;
    }
    // The shell of (P, o) must close for the collapse to glue its sides.
    if (fits) tet_edge_shell_checked(k, e, P, o, ELEM, NEIG, len, kBall, shell);
    if (fits && len > 0)
      target = o;
    else
      put_back();
  }
  if (target == 0) return;

  KernelRecord &r = tet_sd_record(k);
  for (kint i = 0; i < len; ++i) {
    const kint m = shell[i];
    kint *row = row_of(ELEM, m);
    // When P falls onto target, the faces opposite the two become one, so the neighbours behind
    // them must name each other.
    kint across_p = 0, across_o = 0;
    for (int j = 0; j < 4; ++j) {
      if (std::llabs(row[j]) == P) across_p = row_of(NEIG, m)[j];
      if (std::llabs(row[j]) == target) across_o = row_of(NEIG, m)[j];
    }
    row[0] = 0;
    for (const auto &[x, y] : {std::pair{across_p, across_o}, std::pair{across_o, across_p}}) {
      if (x <= 0) continue;
      if (!relink(NEIG, x, m, y)) {
        r.m_utvor1.CODERR = 9999;
        r.m_utvor4.LERROR = true;
        r.m_utvor6.NAMERR.assign("KILCOQ  ");
        return;
      }
      const kint *rx = row_of(ELEM, x);
      // These vertices may still name the deleted m, so they are given the live x.
      for (int j = 0; j < 4; ++j) VELEM[std::llabs(rx[j]) - 1] = x;
    }
  }
  for (kint i = 0; i < n; ++i) {
    kint *row = row_of(ELEM, ball[i]);
    // This loop must follow the shell loop, since a first vertex of 0 is what tells deleted
    // elements from survivors.
    if (row[0] == 0) continue;
    // A negative entry keeps its sign: -17 with target 5 becomes -5.
    for (int j = 0; j < 4; ++j)
      if (std::llabs(row[j]) == P) row[j] = row[j] < 0 ? -target : target;
    VELEM[target - 1] = ball[i];
  }
  VELEM[P - 1] = 0;
}

}  // namespace qv::tetra
