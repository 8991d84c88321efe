/*
 * Moves single mesh points to repair or improve the elements around them, and computes element
 * circumspheres. A view of one point's ball measures V and Q straight from COOR, so a trial means
 * writing the point, measuring, and writing the old place back on refusal. kokolp builds the ball
 * of each eligible vertex, and tet_point_move_pass measures it and runs one of three smoothers. A
 * smoother keeps a step only when its own measure improves. kalrce stands apart and moves nothing.
 */
#include "tetra/kernel/recovery/tet_point_smoothing.h"

#include <algorithm>
#include <cmath>

#include "common/numerics/vec.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/operators/tet_flips.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {
namespace {

constexpr double kContributes = 0.1;  // V above it: the element pulls the point
constexpr double kFlat = 1e-4;

// A view, not a copy: V, Q and face read COOR at the moment of the call, so their results change
// after put. Element and vertex numbers are 1-based, and P must occur exactly once in each listed
// row.
struct Ball {
  const kint &k;
  const kint P;
  const kint *L;
  const kint n;
  const kint *ELEM;
  double *COOR;

  const kint *row(kint i) const { return ELEM + 4 * (L[i] - 1); }
  double V(kint i) const { return tet_element_volume_sorted(k, row(i), COOR); }
  double Q(kint i) const { return tet_element_shape_quality(k, row(i), COOR); }
  vec3 at() const { return vec3::of(COOR + 3 * (P - 1)); }
  void put(vec3 x) const { x.store(COOR + 3 * (P - 1)); }
  // The other three vertices of element i in stored order.
  void face(kint i, vec3 f[3]) const {
    int m = 0;
    for (int j = 0; j < 4; ++j)
      if (row(i)[j] != P) f[m++] = vec3::of(COOR + 3 * (row(i)[j] - 1));
  }
  // How V(i) grows with the point: the normal of the face opposite it,
  // turned towards the point (in stored order it is so only for the second
  // and fourth slots).
  vec3 gradient(kint i) const {
    vec3 f[3];
    face(i, f);
    const vec3 normal = cross(f[1] - f[0], f[2] - f[0]);
    const kint *x = row(i);
    return x[1] == P || x[3] == P ? normal : -normal;
  }
  bool target(vec3 &g) const {
    vec3 sum;
    kint count = 0;
    for (kint i = 0; i < n; ++i) {
      // The opposite faces do not contain P, so their centroids stay put while it moves; only this
      // choice of elements depends on its place. The callers compute g once, before the first
      // trial.
      if (!(V(i) > kContributes)) continue;
      vec3 f[3];
      face(i, f);
      sum += (f[0] + f[1] + f[2]) / 3.0;
      ++count;
    }
    if (count == 0) return false;
    g = sum / static_cast<double>(count);
    return true;
  }
  double smallest_v() const {
    double v = V(0);
    for (kint i = 1; i < n; ++i) v = std::min(v, V(i));
    return v;
  }
  // Every V strictly above `floor` (stops at the first that is not).
  bool all_above(double floor) const {
    for (kint i = 0; i < n; ++i)
      if (!(V(i) > floor)) return false;
    return true;
  }
  // The worst Q, or a value not above 0 when some Q is not above 0.
  double worst_q() const {
    double q = 0;
    for (kint i = 0; i < n; ++i) {
      const double x = Q(i);
      if (!(x > 0)) return x;
      q = std::max(q, x);
    }
    return q;
  }
};

}  // namespace

void tet_smooth_point_min_volume(const kint &k, const kint &POINT, const kint *BALL, const kint &N, const kint *ELEM,
                                 double *COOR, kint &MOVED) {
  MOVED = 0;
  const Ball b{k, POINT, BALL, N, ELEM, COOR};
  vec3 g;
  if (N < 1 || !b.target(g)) return;
  double v0 = b.smallest_v();
  vec3 base = b.at();
  b.put(g);
  if (b.smallest_v() > v0) {
    MOVED = 1;
    return;
  }
  b.put(base);
  double w = 0.5;
  // A refused step costs 1 of the budget and an accepted one 3, so there are 33 trials when all
  // fail and 11 when all succeed.
  for (int budget = 0; budget <= 32;) {
    ++budget;
    const vec3 trial = (1 - w) * base + w * g;
    b.put(trial);
    if (b.all_above(v0)) {
      // Raising v0 with each accepted step makes the smallest volume climb strictly. base moves
      // along, so two successes at w = 0.5 cover 3/4 of the way to g.
      v0 = b.smallest_v();
      base = trial;
      MOVED = 1;
      budget += 2;
    } else {
      b.put(base);
      w /= 1.95;
    }
  }
}

void tet_smooth_point_quality(const kint &k, const kint &POINT, const kint *BALL, const kint &N, const kint *ELEM,
                              double *COOR, kint &MOVED) {
  MOVED = 0;
  const Ball b{k, POINT, BALL, N, ELEM, COOR};
  vec3 g;
  if (N < 1 || !b.target(g)) return;
  double best = b.worst_q();
  if (!(best > 0)) return;
  vec3 base = b.at();
  b.put(g);
  // The full move must gain 0.025 percent, a relaxed step below 0.25 percent: with best at 2 the
  // limits are 1.9995 and 1.995.
  if (const double q = b.worst_q(); q > 0 && q < 0.99975 * best) {
    MOVED = 1;
    return;
  }
  b.put(base);
  double w = 0.75;
  for (int attempt = 0; attempt < 33; ++attempt) {
    const vec3 trial = (1 - w) * base + w * g;
    b.put(trial);
    if (const double q = b.worst_q(); q > 0 && q < 0.9975 * best) {
      base = trial;
      best = q;
      MOVED = 1;
      // With the division below, an accepted step multiplies w by 1.4, so 0.75 becomes 1.05 and
      // the next trial lies slightly past g. A refused one gives 0.6.
      w *= 1.75;
    }
    b.put(base);
    w /= 1.25;
  }
}

void tet_untangle_point(const kint &k, const kint &POINT, const kint *BALL, const kint &N, const kint *ELEM,
                        double *COOR, kint &MOVED) {
  MOVED = 0;
  const Ball b{k, POINT, BALL, N, ELEM, COOR};
  // F and the size of the deficit set at the point's present position.
  auto deficit = [&](double u, kint &count) {
    double f = 0;
    count = 0;
    for (kint i = 0; i < N; ++i)
      if (const double v = b.V(i); v <= u) f += (v - u) * (v - u), ++count;
    return f;
  };
  // Phase 1 works towards the fixed threshold kFlat. If 65 steps have not emptied the deficit set,
  // phase 2 gets up to 65 more with a threshold taken from the ball itself.
  for (int phase = 1, steps = 0;;) {
    kint low = 0;
    double vmin = 1e32;
    for (kint i = 0; i < N; ++i) {
      const double v = b.V(i);
      if (v <= kFlat)
        ++low;
      else
        vmin = std::min(vmin, v);
    }
    // Two low elements and a smallest good volume of 0.3 give 0.1 * 0.3 / 3 = 0.01 in phase 2.
    const double u = phase == 1 ? kFlat : 0.1 * vmin / static_cast<double>(low + 1);
    vec3 d;
    kint count = 0;
    const double f0 = deficit(u, count);
    if (count == 0) {
      if (phase == 2) MOVED = 1;
      return;
    }
    for (kint i = 0; i < N; ++i) {
      const double v = b.V(i);
      if (!(v <= u)) continue;
      // This sums to half the gradient of F. F falls against it, which is why the trial below is
      // start - s * d.
      d += (v - u) * b.gradient(i);
    }
    const double length = norm(d);
    if (length == 0) return;
    d = d / length;
    double top = 0, bottom = 0;
    for (kint i = 0; i < N; ++i) {
      const double v = b.V(i);
      if (!(v <= u)) continue;
      const double nd = dot(b.gradient(i), d);
      top += (v - u) * nd;
      bottom += nd * nd;
    }
    if (bottom == 0) return;
    const vec3 start = b.at();
    // V is linear in the point, so v - s * nd is the volume after the step, and this s brings the
    // volumes closest to u in the least-squares sense. One element with v = -0.4999, u = 0.0001
    // and a normal of length 2 has nd = -2, so s = 1 / 4 and the volume rises by 0.5, exactly to
    // u.
    double s = top / bottom;
    kint m = 0;
    for (int failed = 0;;) {
      b.put(start - s * d);
      // The deficit set is counted afresh at the trial position, so an element newly pushed under
      // u counts against the step. After 40 refusals the point is back at start and MOVED keeps
      // what earlier steps set.
      if (deficit(u, m) <= 0.9999 * f0) break;
      b.put(start);
      if (++failed >= 40) return;
      s *= 0.2;
    }
    MOVED = 1;
    if (phase == 2 && m == 0) return;
    if (++steps > 64) {
      if (phase == 2) return;
      phase = 2;
      steps = 0;
    }
  }
}

void tet_point_move_pass(const kint &k, const kint &POINT, const kint *BALL, const kint &N, const kint *ELEM,
                         double *COOR, kint &MOVED) {
  MOVED = 0;
  if (N < 1) return;
  double vmin = 0, vneg = 0, qworst = 0;
  tet_ball_volume_quality(k, BALL, N, ELEM, COOR, vmin, vneg, qworst);
  if (vneg > kContributes)
    tet_untangle_point(k, POINT, BALL, N, ELEM, COOR, MOVED);
  else if (vmin > kContributes)
    tet_smooth_point_quality(k, POINT, BALL, N, ELEM, COOR, MOVED);
  else
    tet_smooth_point_min_volume(k, POINT, BALL, N, ELEM, COOR, MOVED);
}

void kokolp(const kint &k, kint *ELEM, kint *NEIG, const kint *, const kint *, kint *BALL, kint &N, const kint &FIRST,
            double *COOR, kint *VELEM, const kint &CAPACITY, kint *MARK, kint &STAMP, const kint *, kint &MOVED) {
  MOVED = 0;
  tet_sd_record(k).m_no2facemo.NAME.assign("KOKOLP");
  // BALL brings the element in and is then overwritten by boulem, so the element number and its
  // vertices are saved before the loop.
  const kint e = BALL[0];
  if (e < 1 || ELEM[4 * (e - 1)] <= 0) return;
  kint vertices[4];
  std::copy(ELEM + 4 * (e - 1), ELEM + 4 * e, vertices);
  for (const kint v : vertices) {
    if (v < FIRST) continue;
    boulem(k, ELEM, NEIG, v, VELEM[v - 1], BALL, N, CAPACITY, MARK, STAMP);
    if (N < 1) continue;
    // The pass resets its own flag to 0, so passing MOVED itself would erase an earlier vertex's
    // success.
    kint moved = 0;
    tet_point_move_pass(k, v, BALL, N, ELEM, COOR, moved);
    if (moved) MOVED = 1;
  }
}

void kalrce(const kint &k, const kint *ELEM, const kint &NE, const kint *, const double *COOR, const kint *,
            double *CENT, double *RAD, kint &NFLAT) {
  NFLAT = 0;
  const KernelRecord &r = tet_sd_record(k);
  for (kint e = 1; e <= NE; ++e) {
    const kint *x = ELEM + 4 * (e - 1);
    if (x[0] <= 0) continue;
    vec3 a[4];
    for (int j = 0; j < 4; ++j) a[j] = vec3::of(COOR + 3 * (x[j] - 1));
    const double volume = tet_element_volume_sorted(k, x, COOR);
    vec3 centre;
    double radius = 0;
    // Flat elements are split off first because their three bisector normals nearly share a plane,
    // which drives det below towards 0.
    if (volume <= 0.001) {
      centre = (a[0] + a[1] + a[2] + a[3]) * 0.25;
      radius = 10 * dist2(a[3], a[0]);
      ++NFLAT;
      if (r.m_utvor1.IMPRE < 0) {
        tet_unit_write(k, KernelUnits::kStandardOutput,
                       KernelLine().text(" volume ds kalrce ").real(volume).text(" pour ").integer(e).view());
        tet_unit_write(k, KernelUnits::kStandardOutput,
                       KernelLine().text(" centre ").real(centre.x).real(centre.y).real(centre.z).text(" rayon ").real(radius).view());
      }
    } else {
      // The bisector planes of the three edges from A4: n_i . X = n_i . (A_i + A4) / 2.
      vec3 nrm[3];
      double rhs[3];
      for (int i = 0; i < 3; ++i) {
        nrm[i] = normalized(a[3] - a[i]);
        rhs[i] = dot(nrm[i], (a[i] + a[3]) * 0.5);
      }
      const vec3 c12 = cross(nrm[1], nrm[2]), c20 = cross(nrm[2], nrm[0]), c01 = cross(nrm[0], nrm[1]);
      const double det = dot(nrm[0], c12);
      // Cramer's rule for the three planes. With A4 at the origin and A1 at (2, 0, 0), the normal
      // is (-1, 0, 0) and rhs is -1, which puts the centre at x = 1, halfway along the edge.
      centre = (rhs[0] * c12 + rhs[1] * c20 + rhs[2] * c01) / det;
      radius = dist(centre, a[3]);
    }
    centre.store(CENT + 3 * (e - 1));
    RAD[e - 1] = radius;
  }
}

}  // namespace qv::tetra
