/*
 * Improves a triangulation on a surface by exchanging the side shared by two triangles for the
 * other diagonal of the pair. Two drivers walk the triangles and their neighbours, judge each pair
 * before and after, and hand the accepted ones to pm_swap_diagonal, which has the last word on
 * orientation in the parameter plane and rewires corners and links. The driver behind swat25,
 * swat251 and swat252 refreshes the circles after each swap, while swat25n works in phases and
 * leaves them to its end. Within a sweep, mar records which triangles were visited.
 */
#include "cleaner/tavrel/srcMesh/swaps.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcC/pm_io.h"
#include "cleaner/tavrel/srcMesh/element_quality.h"
#include "cleaner/tavrel/srcMesh/patch_geometry.h"
#include "cleaner/tavrel/srcMesh/quality_stats.h"
#include "cleaner/tavrel/srcMesh/transform.h"

namespace tavrel {

namespace {

// Triangles and points count from 1, so triangle 4 starts at word 9. Link k of N lies across the
// side opposite corner k of V, a pairing that the corner arithmetic below depends on.
word *V(const pm_triangulation &T, word t) { return T.tri + 3 * (t - 1); }
word *N(const pm_triangulation &T, word t) { return T.voi + 3 * (t - 1); }
const double *P(const pm_triangulation &T, word p) { return T.uv + 2 * (p - 1); }

constexpr double kBad = 100.0;

double measure(const double *x, word a, word b, word c) {
  double q = 0.0;
  pm_tri_quality(3, x + 3 * (a - 1), x + 3 * (b - 1), x + 3 * (c - 1), 1, q);
  return q;
}

// Left squared because the sags divided by it are squared too: a ratio of 0.01 means a sag of one
// tenth of the length.
double squared(const double *x, word a, word b) {
  double s = 0.0;
  for (int c = 0; c < 3; ++c) {
    double d = x[3 * (b - 1) + c] - x[3 * (a - 1) + c];
    s += d * d;
  }
  return s;
}

// The squared distances from the surface, at the parameter midpoints of
// the diagonals (a, b) and (p, q), to the diagonals' 3D midpoints; false
// when the surface could not be evaluated (handle -1 evaluates nothing).
bool diagonal_sags(pm_memory M, word handle, const pm_triangulation &T, const double *x, word a, word b, word p,
                   word q, double &sa, double &sb) {
  double mid[4] = {(P(T, a)[0] + P(T, b)[0]) / 2, (P(T, a)[1] + P(T, b)[1]) / 2, (P(T, p)[0] + P(T, q)[0]) / 2,
                   (P(T, p)[1] + P(T, q)[1]) / 2};
  double on[6];
  word status = 1;
  pm_eval_surface_points(M, handle, 2, mid, on, status);
  if (status != 0) return false;
  const double *s3 = pm_state().scale_3d;
  // Brings the evaluated points into the coordinates of x, axis by axis, before they are compared
  // with midpoints taken from x.
  for (int i = 0; i < 2; ++i)
    for (int c = 0; c < 3; ++c) on[3 * i + c] = (on[3 * i + c] - s3[7 + 2 * c]) / s3[6 + 2 * c];
  sa = sb = 0.0;
  for (int c = 0; c < 3; ++c) {
    double ea = on[c] - (x[3 * (a - 1) + c] + x[3 * (b - 1) + c]) / 2;
    double eb = on[3 + c] - (x[3 * (p - 1) + c] + x[3 * (q - 1) + c]) / 2;
    sa += ea * ea;
    sb += eb * eb;
  }
  return true;
}

void trace_pair(word unit, word m, word o, word p, word a, word b, word q, double sa, double sb, double qa,
                double qb) {
  pm_write_list(unit, {" element", m});
  pm_write_list(unit, {"    voisin", o});
  pm_write_list(unit, {"    points", p, a, b, q});
  pm_write_list(unit, {" distances", sa, sb});
  pm_write_list(unit, {" qualites", qa, qb});
}

// The apex q of o across m's side opposite its corner k (0 when o does
// not hold that side's two points only).
word apex_across(const pm_triangulation &T, word m, int k, word o) {
  word a = V(T, m)[(k + 1) % 3], b = V(T, m)[(k + 2) % 3], q = 0;
  for (int j = 0; j < 3; ++j)
    if (V(T, o)[j] != a && V(T, o)[j] != b) q = V(T, o)[j];
  return q;
}

// The two fidelity kinds follow the same rule in sweeps and differ in the texts they print.
enum class family { shape, fidelity1, fidelity2 };

struct names {
  const char *enter, *leave, *fault;
};

names texts(family f) {
  switch (f) {
    case family::fidelity1:
      return {"(' ** ENTREE DANS SWAT251')", "(' ** SORTIE DE SWAT251')",
              "(' %% erreur swat251 : pb de critere de swap')"};
    case family::fidelity2:
      return {"(' ** ENTREE DANS SWAT252')", "(' ** SORTIE DE SWAT252')",
              "(' %% erreur swat252 : pb de critere de swap')"};
    default:
      return {"(' ** ENTREE DANS SWAT25')", "(' ** SORTIE DE SWAT25')",
              "(' %% erreur swat25 : pb de critere de swap')"};
  }
}

// A pair must have a side that is not imposed, yield both sags, meet the criterion of its family
// and then be accepted by pm_swap_diagonal, so tried can exceed swapped.
word sweeps(pm_memory M, pm_triangulation &T, const double *x, word *mar, double alpha_max, family kind) {
  word unit = pm_system_value("IMPRIMANTE");
  word talk = pm_system_value("BAVARD");
  names say = texts(kind);
  if (std::abs(talk) > 2) pm_write(unit, say.enter);
  word handle = pm_sticky_value(0);
  word total = 0;
  for (word it = 1; it <= 10; ++it) {
    if (talk < -1) pm_write_list(unit, {" iteration =", it});
    for (word t = 0; t < T.nt; ++t) mar[t] = 0;
    word tried = 0, swapped = 0;
    for (word m = 1; m <= T.nt; ++m) {
      mar[m - 1] = 1;
      if (V(T, m)[0] <= 0) continue;
      for (int k = 0; k < 3; ++k) {
        word o = N(T, m)[k];
        // A neighbour marked 1 has already had its turn, and the shared side was looked at from
        // there. With m = 2 and o = 5 the pair is judged at 2 and passed over at 5, unless a swap
        // cleared a mark in between.
        if (o <= 0 || V(T, o)[0] <= 0 || mar[o - 1] != 0) continue;
        word p = V(T, m)[k], a = V(T, m)[(k + 1) % 3], b = V(T, m)[(k + 2) % 3], q = apex_across(T, m, k, o);
        if (q == 0 || pm_edge_is_imposed(T, a, b)) continue;
        double q1 = measure(x, p, a, b), q2 = measure(x, a, b, q);
        // std::max returns its first argument when that is NaN, so q1 is tested first; a NaN in q2
        // loses the comparison by itself. The shorter diagonal below is guarded the same way.
        double qa = std::isnan(q1) ? q2 : std::max(q1, q2);
        double qb = std::max(measure(x, p, a, q), measure(x, p, q, b));
        double da = squared(x, a, b), db = squared(x, p, q);
        double sa = 0.0, sb = 0.0;
        // All three families need the sags, so when no surface point can be evaluated nothing is
        // swapped and the first sweep is also the last.
        if (!diagonal_sags(M, handle, T, x, a, b, p, q, sa, sb)) {
          if (unit > 1) pm_write(unit, say.fault);
          continue;
        }
        double alpha;
        // Zero doubles as a veto: it makes the shape test fail, and the fidelity test checks for
        // it explicitly. A new pair with a bad triangle is thus refused even when the old pair is
        // bad as well.
        if (qb >= kBad) {
          alpha = 0.0;
        } else if (qa >= kBad) {
          alpha = 1.0;
        } else {
          // alpha is the factor by which the worst quality may change, larger measures being
          // worse. With alpha_max = 2, ra = 0.04 and rb = 0.01 it is 2 - 0.25 = 1.75, so a new
          // diagonal closer to the surface may cost some shape; with the sags exchanged it is 1 /
          // 1.75, about 0.57, and the shape must improve clearly. Equal sags give 1.
          double r = std::isnan(da) ? db : std::min(da, db);
          double ra = sa / r, rb = sb / r;
          if (ra < 0.01 && rb < 0.01) alpha = 1.0;
          else if (ra > rb) alpha = alpha_max - (alpha_max - 1.0) * rb / ra;
          else alpha = 1.0 / (alpha_max - (alpha_max - 1.0) * ra / rb);
        }
        if (talk < -1) trace_pair(unit, m, o, p, a, b, q, sa, sb, qa, qb);
        bool attempt = kind == family::shape ? qb < alpha * qa : (sa >= sb && alpha != 0.0);
        if (!attempt) continue;
        ++tried;
        if (talk < -1) pm_write_list(unit, {"tentative de swap de", m, o});
        word res = -1;
        pm_swap_diagonal(T, m, o, p, q, 0.001, res);
        if (res == -1) {
          if (talk < -1) pm_write_list(unit, {" --> RATE !!!"});
          continue;
        }
        ++swapped;
        // Clearing both marks lets triangles visited later in this sweep take up the changed pair
        // again. The remaining turns of k read the new corners and links of m, which is why they
        // are fetched afresh each time.
        mar[m - 1] = 0;
        mar[o - 1] = 0;
        pm_refresh_circle(T, m);
        pm_refresh_circle(T, o);
      }
    }
    if (talk < -1) pm_write_list(unit, {" iteration", it, ",", tried, " tentes", swapped, " faits"});
    total += swapped;
    if (swapped == 0) break;
  }
  if (std::abs(talk) > 2) pm_write(unit, say.leave);
  return total;
}

}  // namespace

namespace {

// A triangle judged against its points' normals: the measure (1
// equilateral, larger worse) and whether it is flipped (clockwise or flat
// in the plane, turned against the normals, or void); a flipped one
// weighs |m| x 100000.
struct judged {
  double value;
  bool flipped;
};

// The factor lifts a flipped triangle above ordinary bad shapes: q = -0.5 becomes 50000, while q =
// 3 stays 3.
judged judge(const pm_triangulation &T, const double *x, const double *normals, word a, word b, word c) {
  const word tri[3] = {a, b, c};
  double q = 0.0, area = 0.0;
  word status = 0;
  pm_tri_shape_normals(T.uv, x, normals, tri, 1, q, area, status);
  if (q < 1.0) return {std::abs(q) * 100000.0, true};
  return {q, false};
}

}  // namespace

word swat25n(pm_memory M, pm_triangulation &T, const double *x, const double *normals, word *mar, double &alpha) {
  const double alpha0 = alpha;
  word unit = pm_system_value("IMPRIMANTE");
  word talk = pm_system_value("BAVARD");
  if (std::abs(talk) > 2) pm_write(unit, "(' ** ENTREE DANS SWAT25N')");
  word handle = pm_sticky_value(0);
  double qmin = 0.0, qmax = 0.0;
  auto measure_mesh = [&] { pm_shape_range_normals(T.uv, x, normals, T.tri, 1, T.nt, qmin, qmax); };
  measure_mesh();
  double qlim = std::min(std::max(std::abs(qmin), qmax), kBad), qlimp = qlim;
  double phase_min = qmin, phase_max = qmax;
  word phase = 0, sweep = 0, previous = 0, total = 0;
  bool final_first = false;
  for (;;) {
    ++sweep;
    double sweep_min = final_first ? qmax : qmin, sweep_max = qmax;
    final_first = false;
    if (talk < -1) pm_write_list(unit, {" iteration =", sweep});
    for (word t = 0; t < T.nt; ++t) mar[t] = 0;
    const bool flipped_mesh = qmin < 1.0;
    const double eps = flipped_mesh ? -1e30 : 0.001;
    word tried = 0, swapped = 0;
    for (word m = 1; m <= T.nt; ++m) {
      mar[m - 1] = 1;
      if (V(T, m)[0] <= 0) continue;
      for (int k = 0; k < 3; ++k) {
        word o = N(T, m)[k];
        if (o <= 0 || V(T, o)[0] <= 0 || mar[o - 1] != 0) continue;
        word p = V(T, m)[k], a = V(T, m)[(k + 1) % 3], b = V(T, m)[(k + 2) % 3], q = apex_across(T, m, k, o);
        if (q == 0 || pm_edge_is_imposed(T, a, b)) continue;
        judged ma = judge(T, x, normals, p, a, b), mb = judge(T, x, normals, a, b, q);
        judged na = judge(T, x, normals, p, a, q), nb = judge(T, x, normals, p, q, b);
        double qa = std::max(ma.value, mb.value), qb = std::max(na.value, nb.value);
        int fa = ma.flipped + mb.flipped, fb = na.flipped + nb.flipped;
        double sa = 0.0, sb = 0.0;
        bool attempt = false;
        if (flipped_mesh) {
          attempt = fb < fa || (fb == fa && fa > 0) || (fa == 0 && fb == 0 && qb < qa);
        } else if (qb >= qlim && qa < qlim) {
          attempt = false;
        } else if (qb >= qlim && qa >= qlim) {
          attempt = qb < qa && fa == 0 && fb == 0;
        } else if (qa >= qlim) {
          attempt = true;
        } else if (phase != 20) {
          attempt = qb < qa;
        } else {
          // The final phase weighs the swap by how each diagonal follows
          // the surface, each sag over its own diagonal's squared length.
          if (!diagonal_sags(M, handle, T, x, a, b, p, q, sa, sb)) {
            if (talk < -1) pm_write(unit, "(' %% erreur swat25n : pb de critere de swap')");
            continue;
          }
          // Both worst values are below qlim here, which equals alpha0 in this phase. Unlike in
          // sweeps, each sag is divided by its own diagonal, so a short diagonal is charged more
          // for the same sag.
          double ra = sa / squared(x, a, b), rb = sb / squared(x, p, q), w = 1.0;
          if (ra < 0.01 && rb < 0.01) w = 1.0;
          else if (ra > rb) w = alpha0 - (alpha0 - 1.0) * rb / ra;
          else w = 1.0 / (alpha0 - (alpha0 - 1.0) * ra / rb);
          attempt = qb < w * qa;
        }
        if (talk < -1) trace_pair(unit, m, o, p, a, b, q, sa, sb, qa, qb);
        if (!attempt) continue;
        ++tried;
        if (talk < -1) pm_write_list(unit, {"tentative de swap de", m, o});
        word res = -1;
        // Any diagonal may go while untangling, but a pair sound in the
        // plane stays sound there: normals alone (or none known) never
        // justify folding the parameter plane.
        bool plane_sound = pm_orient_2d(P(T, p), P(T, a), P(T, b)) > 0.0 && pm_orient_2d(P(T, q), P(T, b), P(T, a)) > 0.0;
        // With no flipped triangle in the mesh the margin is 0.001 for each pair. Otherwise a pair
        // sound in the plane gets max(-1e30, 0) = 0, and other pairs get -1e30, which in practice
        // turns the orientation test off.
        pm_swap_diagonal(T, m, o, p, q, plane_sound ? std::max(eps, 0.0) : eps, res);
        if (res == -1) {
          if (talk < -1) pm_write_list(unit, {" --> RATE !!!"});
          continue;
        }
        // The swap leaves cen and ray alone, so the circles of both triangles are out of date
        // until the loop before the return.
        ++swapped;
        mar[m - 1] = 0;
        mar[o - 1] = 0;
      }
    }
    if (talk < -1) pm_write_list(unit, {" iteration", sweep, ",", tried, " tentes", swapped, " faits"});
    total += swapped;
    measure_mesh();
    // The threshold follows the worst triangle down but does not drop below alpha0. With alpha0 =
    // 2, qlim = 100 and a worst value of 35 it becomes 35; with a worst value of 1.5 it becomes 2.
    double w = std::max(alpha0, std::min(qlim, std::max(std::abs(qmin), qmax)));
    bool same = qmin == sweep_min && qmax == sweep_max;
    // Ties can swap back and forth, so while the quality range stands still, another sweep needs a
    // swap count different from the last one. The limit on sweep ends the cycles this does not
    // catch.
    bool again = sweep <= 9 && swapped > 0 &&
                 ((qmin < 1.0 && swapped != previous) || (same && swapped != previous) ||
                  (!same && (qmax > alpha0 || qmin < 1.0)));
    previous = swapped;
    if (again) {
      qlim = w;
      continue;
    }
    bool final_next = qmax > alpha0 && qmin >= 1.0;
    if (phase == 20) break;
    // Ordinary phases run from 0 to at most 10 and continue while the threshold or the quality
    // range still moves. The jump to 20 marks the final phase, entered once nothing is flipped and
    // the worst value still exceeds alpha0; it is not repeated.
    if (phase <= 9 && ((qmax > alpha0 && w != qlimp) || qmin != phase_min || qmax != phase_max)) {
      ++phase;
      qlim = qlimp = w;
    } else if (final_next) {
      phase = 20;
      qlim = alpha0;
      final_first = true;
    } else {
      break;
    }
    sweep = 0;
    previous = 0;
    phase_min = qmin;
    phase_max = qmax;
  }
  // The kernel that follows reads circles in the plane, spheres on a surface.
  for (word t = 1; t <= T.nt; ++t)
    if (V(T, t)[0] > 0) pm_refresh_circle(T, t);
  if (std::abs(talk) > 2) pm_write(unit, "(' ** SORTIE DE SWAT25N')");
  alpha = alpha0;
  return total;
}

void pm_refresh_circle(pm_triangulation &T, word t) {
  if (T.xyz != nullptr) pm_circumcenter_3d(T.xyz, V(T, t), T.cen + 3 * (t - 1), T.ray[t - 1]);
  else pm_circumcenter_2d(T.uv, V(T, t), T.cen + 2 * (t - 1), T.ray[t - 1]);
}

// Nothing is written before the last test has passed, so a refusal leaves T as it was. Circles are
// the caller's task.
void pm_swap_diagonal(pm_triangulation &T, word t1, word t2, word p1, word p2, double eps, word &res) {
  res = -1;
  int c1 = -1;
  for (int k = 0; k < 3; ++k)
    if (V(T, t1)[k] == p1 || V(T, t1)[k] == p2) c1 = k;
  if (c1 < 0) return;
  int c2 = -1;
  if (N(T, t2)[1] == t1) c2 = 1;
  else if (N(T, t2)[0] == t1) c2 = 0;
  if (N(T, t2)[2] == t1) c2 = 2;
  if (c2 < 0) return;
  word A = V(T, t1)[c1], B = V(T, t1)[(c1 + 1) % 3], C = V(T, t1)[(c1 + 2) % 3];
  // The side opposite A runs from B to C in t1 and from B2 to A2's other neighbour in t2, so B2 is
  // C. VB lies across C-A, VC across A-B, VB2 across B-A2 and VC2 across A2-B2.
  word VB = N(T, t1)[(c1 + 1) % 3], VC = N(T, t1)[(c1 + 2) % 3];
  word A2 = V(T, t2)[c2], B2 = V(T, t2)[(c2 + 1) % 3];
  word VB2 = N(T, t2)[(c2 + 1) % 3], VC2 = N(T, t2)[(c2 + 2) % 3];
  (void)C;
  // Written as a negated comparison so that a NaN orientation is refused too.
  if (!(pm_orient_2d(P(T, A), P(T, B), P(T, A2)) > eps) || !(pm_orient_2d(P(T, A2), P(T, B2), P(T, A)) > eps)) return;
  word *v1 = V(T, t1), *v2 = V(T, t2), *n1 = N(T, t1), *n2 = N(T, t2);
  v1[0] = A, v1[1] = B, v1[2] = A2;
  n1[0] = VB2, n1[1] = t2, n1[2] = VC;
  v2[0] = A2, v2[1] = B2, v2[2] = A;
  n2[0] = VB, n2[1] = t1, n2[2] = VC2;
  // Two outer sides change owner: C-A passes from t1 to t2 and B-A2 from t2 to t1. Their outer
  // neighbours must follow or the links stop being reciprocal; VC and VC2 keep their triangle.
  if (VB > 0)
    for (int k = 0; k < 3; ++k)
      if (N(T, VB)[k] == t1) N(T, VB)[k] = t2;
  if (VB2 > 0)
    for (int k = 0; k < 3; ++k)
      if (N(T, VB2)[k] == t2) N(T, VB2)[k] = t1;
  res = 1;
  int hits = 0;
  for (int k = 0; k < 3; ++k) {
    hits += v1[k] == p1 || v1[k] == p2;
    hits += v2[k] == p1 || v2[k] == p2;
  }
  // Four hits mean that p1 and p2 are the ends of the new diagonal. The sweeps treat 0 and 1 alike
  // and test for -1 alone.
  if (hits == 4) res = 0;
}

word swat25(pm_memory M, pm_triangulation &T, const double *x, word *mar, double alpha) {
  return sweeps(M, T, x, mar, alpha, family::shape);
}

word swat251(pm_memory M, pm_triangulation &T, const double *x, word *mar, double alpha) {
  return sweeps(M, T, x, mar, alpha, family::fidelity1);
}

word swat252(pm_memory M, pm_triangulation &T, const double *x, word *mar, double alpha) {
  return sweeps(M, T, x, mar, alpha, family::fidelity2);
}

}  // namespace tavrel
