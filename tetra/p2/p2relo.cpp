// p2relo ("relocation"): invalid ten-node elements under a curved boundary
// face straightened ("redressements": the free opposite vertex moved
// towards the face's bulge, its edges made straight), the invalid elements
// turned between sweeps so that another all-fixed face comes first; then
// disparate free edge nodes pulled back towards their midpoints and every
// free edge node nudged off an end it sits close to.

#include <array>
#include <cmath>

#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/p2/p2_elements.h"

namespace qv::tetra {
namespace {

// The ball and shell buffers in p2relo have these sizes, and the same limits are handed to boulem
// and tet_edge_shell_checked.
constexpr kint kBallCapacity = 1024, kShellCapacity = 36;
constexpr int kSweeps = 5;

double *at(double *coor, kint p) { return coor + 3 * (p - 1); }

double squared(const double *a, const double *b) {
  return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
}

// The edge slot joining vertex slots a and b.
int edge_slot(int a, int b) {
  // Either order of the ends matches. The -1 comes back only when a and b are not two distinct
  // vertex slots, so turn must be given a true permutation.
  for (int j = 0; j < 6; ++j)
    if ((kP2EdgeEnds[j][0] == a && kP2EdgeEnds[j][1] == b) || (kP2EdgeEnds[j][0] == b && kP2EdgeEnds[j][1] == a))
      return j;
  return -1;
}

// Element e rewritten with the vertex slots in the order P (new slot i =
// old slot P[i]), its nodes and neighbours following.
void turn(kint *ELEM, kint *NEIG, kint *NODES, kint e, const std::array<int, 4> &p) {
  // The old rows are copied first because the new ones are written over them in place. An edge
  // node belongs to a pair of vertices, so its new slot is found through the old slots of its two
  // ends.
  kint *v = ELEM + 4 * (e - 1), *n = NEIG + 4 * (e - 1), *q = NODES + 6 * (e - 1);
  const std::array<kint, 4> v0 = {v[0], v[1], v[2], v[3]}, n0 = {n[0], n[1], n[2], n[3]};
  const std::array<kint, 6> q0 = {q[0], q[1], q[2], q[3], q[4], q[5]};
  for (int i = 0; i < 4; ++i) v[i] = v0[p[i]], n[i] = n0[p[i]];
  for (int j = 0; j < 6; ++j) q[j] = q0[edge_slot(p[kP2EdgeEnds[j][0]], p[kP2EdgeEnds[j][1]])];
}

}  // namespace

// Works in two stages on shared JAC values: up to five sweeps of straightening and turning, then
// one pass over the edge nodes of all elements. ELEM, NEIG and NODES are rewritten by the turns,
// but only in the order of slots within an element. JAC must be current on entry and is refreshed
// after each group of moves.
void p2relo(const kint &k, kint *ELEM, kint *NEIG, const kint &NT, double *JAC, double *COOR, const kint &,
            const kint &, const kint &NVFIX, kint *NODES, const char *&MODE, const kint &, const kint &, kint *MARK,
            kint &STAMP, const kint &, kint &CHANGES, kint &STATUS) {
  const KernelRecord &r = tet_sd_record(k);
  MODE = "NOEUDS";
  STAMP += 1;
  kint straightenings = 0, corrections = 0;
  std::array<kint, kBallCapacity> ball{};
  std::array<kint, kShellCapacity> shell{};
  auto value = [&](kint e, bool smallest) {
    double low = 0, v = 0;
    if (smallest)
      p2_jacobian_min_coefficient(k, e, NODES + 6 * (e - 1), ELEM + 4 * (e - 1), COOR, low, v);
    else
      p2_jacobian_bounds(k, e, NODES + 6 * (e - 1), ELEM + 4 * (e - 1), COOR, low, v);
    return v;
  };
  // The magnitudes of the non-positive values over the ball.
  auto negative_sum = [&](kint n) {
    // Measured from the coordinates and not read from JAC, so the same call serves before and
    // after a trial move. Valid elements add nothing, and a smaller sum is better.
    double sum = 0;
    for (kint i = 0; i < n; ++i) {
      const double v = value(ball[i], false);
      if (v <= 0) sum += std::fabs(v);
    }
    return sum;
  };
  // The closed shell of edge slot j of e, its values refreshed.
  auto refresh_shell = [&](kint e, int j) {
    const kint *v = ELEM + 4 * (e - 1);
    kint len = 0;
    tet_edge_shell_checked(k, e, v[kP2EdgeEnds[j][0]], v[kP2EdgeEnds[j][1]], ELEM, NEIG, len, kShellCapacity,
                           shell.data());
    // An empty shell leaves JAC as it was.
    if (len > 0) p2_update_jacobian_values(k, shell.data(), len, NODES, ELEM, COOR, JAC);
  };

  for (int sweep = 1; NT >= 1 && sweep <= kSweeps; ++sweep) {
    kint made = 0;
    for (kint l = 1; l <= NT; ++l) {
      if (!(JAC[l - 1] <= 0)) continue;
      const kint *v = ELEM + 4 * (l - 1), *q = NODES + 6 * (l - 1);
      int inverted = 0;
      for (kint c = 1; c <= 4; ++c) {
        double corner = 0;
        p2_corner_jacobian(k, l, q, v, "NOEUDS", COOR, c, corner);
        inverted += corner <= 0;
      }
      // Only elements folded at two corners or more are straightened; a single folded corner is
      // left to the second stage.
      if (inverted < 2) continue;
      // Slots 0, 1 and 2 are the edge nodes of the face V1, V2, V3, so the element qualifies when
      // that face is all fixed and the vertex opposite is free to move.
      if (v[3] <= NVFIX || q[0] > NVFIX || q[1] > NVFIX || q[2] > NVFIX) continue;
      const kint top = v[3];
      kint n = 0;
      boulem(k, ELEM, NEIG, top, l, ball.data(), n, kBallCapacity, MARK, STAMP);
      if (n < 1) continue;
      const double before = negative_sum(n);
      double bulge[3], old[3];
      double *x = at(COOR, top);
      for (int c = 0; c < 3; ++c) {
        // The bulge is the centroid of the face's edge nodes less that of its corners, and is zero
        // for a flat face with midpoint nodes. The vertex follows it by half.
        bulge[c] = (at(COOR, q[0])[c] + at(COOR, q[1])[c] + at(COOR, q[2])[c]) / 3 -
                   (at(COOR, v[0])[c] + at(COOR, v[1])[c] + at(COOR, v[2])[c]) / 3;
        old[c] = x[c];
        x[c] += 0.5 * bulge[c];
      }
      for (kint i = 0; i < n; ++i) {
        const kint *bv = ELEM + 4 * (ball[i] - 1), *bq = NODES + 6 * (ball[i] - 1);
        int slot = -1;
        for (int s = 0; s < 4; ++s)
          if (bv[s] == top) slot = s;
        if (slot < 0) continue;
        for (const int j : kP2EdgesAtVertex[slot]) {
          const int other = kP2EdgeEnds[j][0] == slot ? kP2EdgeEnds[j][1] : kP2EdgeEnds[j][0];
          double *node = at(COOR, bq[j]);
          const double *w = at(COOR, bv[other]);
          // Here x is already the moved vertex. A node shared by several elements is simply given
          // the same position again, so no marks are needed, unlike a shift added to the old
          // place.
          for (int c = 0; c < 3; ++c) node[c] = 0.5 * (w[c] + x[c]) + 0.005 * bulge[c];
        }
      }
      // The move counts only if the sum drops by at least 1%: from 2.0 it has to reach 1.98 or
      // less.
      if (negative_sum(n) > 0.99 * before) {
        for (int c = 0; c < 3; ++c) x[c] = old[c];
      } else {
        ++made;
      }
      // Needed on both outcomes, since the edge nodes around the vertex have been rewritten even
      // when the vertex itself went back.
      p2_update_jacobian_values(k, ball.data(), n, NODES, ELEM, COOR, JAC);
    }
    straightenings += made;
    // Another all-fixed face into the (V1, V2, V3) place.
    for (kint l = 1; l <= NT; ++l) {
      // NaN fails the first comparison, so it is tested apart to let such elements be turned too.
      if (!(JAC[l - 1] <= 0) && !std::isnan(JAC[l - 1])) continue;
      const kint *q = NODES + 6 * (l - 1);
      auto fixed = [&](int a, int b, int c) { return q[a] <= NVFIX && q[b] <= NVFIX && q[c] <= NVFIX; };
      if (fixed(0, 3, 4))
        turn(ELEM, NEIG, NODES, l, {0, 3, 1, 2});
      else if (fixed(2, 3, 5))
        turn(ELEM, NEIG, NODES, l, {0, 2, 3, 1});
      else if (fixed(1, 4, 5))
        turn(ELEM, NEIG, NODES, l, {1, 3, 2, 0});
    }
    if (made == 0) break;
  }

  // Disparate nodes pulled back, then every free node balanced.
  for (kint l = 1; l <= NT; ++l) {
    double current = JAC[l - 1];
    const kint *v = ELEM + 4 * (l - 1), *q = NODES + 6 * (l - 1);
    for (int j = 0; j < 6; ++j) {
      if (q[j] <= NVFIX) continue;
      double *x = at(COOR, q[j]);
      const double *e = at(COOR, v[kP2EdgeEnds[j][0]]), *d = at(COOR, v[kP2EdgeEnds[j][1]]);
      double mid[3];
      for (int c = 0; c < 3; ++c) mid[c] = 0.5 * (e[c] + d[c]);
      // A node is disparate when it lies further from the midpoint than about 0.354 of the edge
      // length. For an edge of length 2 the squared limit is 0.5: a node 0.8 away is pulled to
      // 0.72, then to 0.648, where the loop ends.
      const double limit = squared(e, d) / 8;
      bool resolved = false;
      for (int pull = 0; pull < 6 && squared(x, mid) > limit; ++pull) {
        double kept[3];
        for (int c = 0; c < 3; ++c) kept[c] = x[c], x[c] = 0.9 * x[c] + 0.1 * mid[c];
        const double now = value(l, true);
        if (now > 0) {
          ++corrections;
          refresh_shell(l, j);
          resolved = true;
          break;
        }
        // A pull that does not raise the value is undone and ends the pulling; one that does
        // becomes the new mark to beat.
        if (!(now > current)) {
          for (int c = 0; c < 3; ++c) x[c] = kept[c];
          break;
        }
        current = now;
        refresh_shell(l, j);
      }
      if (resolved) continue;
      const double m = squared(x, d), n = squared(x, e);
      // The ratio is of squared distances, so 0.5 means one end is at most about 0.71 times as far
      // as the other. On a straight edge of length 10, a node 3 from e gives 9/49 and moves to
      // 3.7, while one at 4.5 gives 0.67 and stays. If both distances are zero, the NaN ratio
      // selects no move.
      const double *toward = m > n ? (n / m <= 0.5 ? d : nullptr) : (m / n <= 0.5 ? e : nullptr);
      if (!toward) continue;
      // This nudge is kept without a test. A node is met once for each element that holds it, so
      // it may be nudged several times in the pass.
      for (int c = 0; c < 3; ++c) x[c] += 0.1 * (toward[c] - x[c]);
      refresh_shell(l, j);
      value(l, true);
    }
  }

  STATUS = 0;
  for (kint l = 1; l <= NT; ++l) STATUS += JAC[l - 1] <= 0;
  // The balancing nudges are not part of CHANGES, so zero does not mean that the coordinates are
  // untouched.
  CHANGES = corrections + straightenings;
  if (r.m_utvor1.IMPREA == 5 && CHANGES != 0) {
    tet_unit_write(k, KernelUnits::kStandardOutput,
                   KernelLine().text(" -- p2relo, # of redressements                  ").integer(straightenings).view());
    tet_unit_write(k, KernelUnits::kStandardOutput,
                   KernelLine()
                       .text(" -- p2relo, # of corrections  (disparate node)  ")
                       .integer(corrections)
                       .integer(STATUS)
                       .view());
  }
}

}  // namespace qv::tetra
