/*
 * Places new vertices on edges that are long for the sizes at their ends, and fills in sizes that
 * vertices lack. The selection routines record an edge's number in SEL, its sign naming the
 * spacing rule, and turn the edge so that E1 holds the end with the larger size;
 * tet_create_edge_points depends on both. The other two creators choose and place in one pass. New
 * vertices go after NP through Writer; when the room check fails, warning 4000 is left in the
 * record and the routine stops early.
 */
#include "tetra/kernel/stages/tet_field_points.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/stages/tet_point_filter.h"
#include "common/numerics/vec.h"

namespace qv::tetra {
namespace {

constexpr double kNoSize = 1e-7;
constexpr kint kBatch = 32000;

void warn_full(KernelRecord &r) {
  r.m_utvor4.LWARNI = true;
  r.m_utvor1.CODERR = 4000;
}

// Writes vertex NP+1 at parameter t from a toward b, with its size.
struct Writer {
  double *COOR;
  double *SIZE;
  kint &NP;

  void point(kint a, kint b, double t, double size) {
    const double *pa = COOR + 3 * (a - 1), *pb = COOR + 3 * (b - 1);
    double *p = COOR + 3 * NP;
    for (int i = 0; i < 3; ++i) p[i] = pa[i] + t * (pb[i] - pa[i]);
    SIZE[NP] = size;
    ++NP;
  }
};

// The rules run from L, the end with the larger size sl, toward S.
void single_point(Writer &w, kint l, kint s, double sl, double ss) {
  // Sizes 2 and 1 put the point at t = 0.556 with size 1.44, nearer the smaller end.
  const double d = ss - sl, t = (sl + d / 3) / (sl + ss);
  w.point(l, s, t, sl + t * d);
}

// Returns the number of points made (0 to 2).
int linear_rule(Writer &w, kint l, kint s, double sl, double ss, kint n) {
  if (n < 1) return 0;
  if (n == 1) {
    single_point(w, l, s, sl, ss);
    return 1;
  }
  // Of the n points that would divide the edge only the first and the last are made. Point i lies
  // at ((i + 1) o + b) i, which reaches 1 for i = n + 1; equal sizes with n = 3 give 0.25 and
  // 0.75.
  const double d = ss - sl, nn = static_cast<double>(n);
  const double a = 1 / ((sl + ss) * (nn + 1)), o = d / (nn + 2) * a, b = 2 * sl * a;
  const double t1 = 2 * o + b, tn = n == 2 ? 2 * (t1 + o) : ((nn + 1) * o + b) * nn;
  w.point(l, s, t1, sl + t1 * d);
  w.point(l, s, tn, sl + tn * d);
  return 2;
}

int geometric_rule(Writer &w, kint l, kint s, double sl, double ss, kint n) {
  if (n < 1) return 0;
  if (n == 1) {
    single_point(w, l, s, sl, ss);
    return 1;
  }
  // Steps shrink by the factor q from L to S, and again only points 1 and n are made. Sizes 16 and
  // 1 with n = 2 give q = 0.5 and kk = 8/7, so the points lie at 4/7 and 6/7. Equal sizes would
  // make q = 1 and divide by zero, so this rule is for edges whose sizes differ clearly.
  const double nn = static_cast<double>(n);
  const double q = std::pow(ss / sl, 1 / (nn + 2)), r = std::pow(ss / sl, 1 / (nn + 1));
  const double kk = (sl * q / (1 - q)) / (ss / (q - 1) + sl * q / (1 - q));
  double qn = 1, rn = 1;
  for (kint i = 0; i < n; ++i) qn *= q, rn *= r;
  w.point(l, s, (1 - q) * kk, sl * r);
  w.point(l, s, (1 - qn) * kk, sl * rn);
  return 2;
}

// lround with a count that cannot overflow (a NaN or a huge ratio makes none).
kint count(double x) {
  if (!(x > -1e9 && x < 1e9)) return 0;
  return static_cast<kint>(std::lround(x));
}

double length(const double *COOR, kint a, kint b) {
  return std::sqrt(qv::dist2_3(COOR + 3 * (a - 1), COOR + 3 * (b - 1)));
}

// G: the number of geometric steps that the end sizes ask over the edge.
double geometric_steps(double sl, double ss, double len, double alpm) {
  // Sizes 4 and 1 with len / alpm = 2 give ln 4 / ln(6 / 3) = 2. Equal sizes would give 0 / 0, so
  // the size ratio is tested before each call.
  const double q = len / alpm;
  return std::log(sl / ss) / std::log((q + sl) / (q + ss));
}

bool unsized(double s) { return !(s > kNoSize); }

}  // namespace

namespace {

// The selection of both members; an edge with an end strictly between LOW
// and HIGH is skipped.
void select_edges(const kint &k, const kint &NEDGE, const double &FACT2, const double &ALPM, kint low, kint high,
                  const double &THRU, const double &THRG, double *RATIO, kint *SEL, kint *E1, kint *E2,
                  const double *COOR, const double *SIZE, const kint &MAXSEL, kint &NSEL) {
  KernelRecord &r = tet_sd_record(k);
  auto excluded = [&](kint v) { return v > low && v < high; };
  for (kint i = 1; i <= NEDGE; ++i) {
    const kint a = E1[i - 1], b = E2[i - 1];
    if (excluded(a) || excluded(b)) continue;
    const double sa = SIZE[a - 1], sb = SIZE[b - 1];
    const double l2 = qv::dist2_3(COOR + 3 * (a - 1), COOR + 3 * (b - 1));
    if (!(l2 > sa * sb * FACT2) || unsized(sa) || unsized(sb)) continue;
    if (NSEL >= MAXSEL) {
      warn_full(r);
      return;
    }
    const double sl = std::max(sa, sb), ss = sb > sa ? sa : sb, len = std::sqrt(l2), rho = len / (sa + sb);
    kint sel = 0;
    // The size ratio picks the rule: from 1.2 up the geometric one, stored as -i, below it the
    // linear one, stored as i. Sizes 1 and 1 over a length of 4 give rho = 2.
    if (sl >= 1.2 * ss) {
      if (geometric_steps(sl, ss, len, ALPM) >= THRG) sel = -i;
    } else if (rho >= THRU) {
      sel = i;
    }
    if (sel == 0) continue;
    // The spacing rules expect the larger size at the first end. Edges not selected keep their
    // order.
    if (sb > sa) std::swap(E1[i - 1], E2[i - 1]);
    SEL[NSEL] = sel;
    RATIO[NSEL] = rho;
    ++NSEL;
  }
}

}  // namespace

void tet_select_long_edges(const kint &k, const kint &NEDGE, const double &FACT2, const double &ALPM,
                           const double &THRU, const double &THRG, double *RATIO, kint *SEL, kint *E1, kint *E2,
                           const double *COOR, const double *SIZE, const kint *, const kint &MAXSEL,
                           kint &NSEL) {
  // No number is both above 0 and below 0, so the range 0, 0 excludes nothing.
  select_edges(k, NEDGE, FACT2, ALPM, 0, 0, THRU, THRG, RATIO, SEL, E1, E2, COOR, SIZE, MAXSEL, NSEL);
}

void tet_select_edges_to_split(const kint &k, const kint &NEDGE, const double &FACT2, const double &ALPM,
                               const kint &LOW, const kint &HIGH, const double &THRU, const double &THRG,
                               double *RATIO, kint *SEL, kint *E1, kint *E2, const double *COOR,
                               const double *SIZE, const kint *, const kint &MAXSEL, kint &NSEL) {
  select_edges(k, NEDGE, FACT2, ALPM, LOW, HIGH, THRU, THRG, RATIO, SEL, E1, E2, COOR, SIZE, MAXSEL, NSEL);
}

void tet_create_edge_points(const kint &k, const kint &NSEL, kint &NBATCH, const double &CU, const double &ALPM,
                            kint &NP, kint &NP0, const kint &MAXNP, const kint *, const kint *, const kint *SEL,
                            const double *RATIO, const kint *E1, const kint *E2, double *COOR, double *SIZE,
                            kint *VELEM, kint *HEAD, kint *NEXT, const kint *, kint &NTOT) {
  KernelRecord &r = tet_sd_record(k);
  Writer w{COOR, SIZE, NP};
  for (kint i = NSEL; i >= 1; --i) {
    if (NP > MAXNP) {
      warn_full(r);
      return;
    }
    const kint j = std::abs(SEL[i - 1]), a = E1[j - 1], b = E2[j - 1];
    const double sa = SIZE[a - 1], sb = SIZE[b - 1], rho = RATIO[i - 1];
    if (unsized(sa) || unsized(sb) || !(ALPM > 0)) continue;
    int made;
    if (SEL[i - 1] > 0) {
      made = linear_rule(w, a, b, sa, sb, count(rho * CU - 0.66));
    } else {
      // The length comes back from rho, which the selection got by dividing by sa + sb. The
      // quotient of logarithms equals geometric_steps with both parts scaled by ALPM; a value of 4
      // gives 2.18, hence 2 points.
      const double len = rho * (sa + sb);
      const kint n = count(std::log(sb / sa) / std::log((ALPM * sb + len) / (len + ALPM * sa)) - 1.82);
      made = geometric_rule(w, a, b, sa, sb, n);
    }
    NBATCH += made;
    // A full batch goes to the grid filter at once. e is read back as one past the last vertex
    // kept, so NTOT must be raised before NP0 moves; the next batch then starts behind the kept
    // ones. A last batch under the limit is not filtered here and stays counted in NBATCH.
    if (made == 2 && NBATCH > kBatch) {
      kint e = NP0 + 1;
      tet_filter_points_by_grid(k, COOR, SIZE, NP0 + 1, NP0 + NBATCH, ALPM, VELEM, HEAD, NEXT, e);
      NBATCH = 0;
      NTOT += (e - 1) - NP0;
      NP = NP0 = e - 1;
    }
  }
}

void tet_create_edge_points_by_size(const kint &k, const kint &NEDGE, const double &FACT2, const double &ALPM,
                                    const double &CU, const double &THRU, const double &THRG, const kint *E1,
                                    const kint *E2, double *COOR, double *SIZE, kint &NP, const kint &MAXNP) {
  KernelRecord &r = tet_sd_record(k);
  Writer w{COOR, SIZE, NP};
  for (kint i = 1; i <= NEDGE; ++i) {
    kint a = E1[i - 1], b = E2[i - 1];
    double sa = SIZE[a - 1], sb = SIZE[b - 1];
    const double l2 = qv::dist2_3(COOR + 3 * (a - 1), COOR + 3 * (b - 1));
    if (!(l2 > sa * sb * FACT2) || unsized(sa) || unsized(sb) || !(ALPM > 0)) continue;
    // The margin of 10 covers the two points at most that an edge makes.
    if (NP > MAXNP - 10) {
      warn_full(r);
      return;
    }
    if (sb > sa) std::swap(a, b), std::swap(sa, sb);
    const double len = std::sqrt(l2);
    if (sa >= 1.5 * sb) {
      const double g = geometric_steps(sa, sb, len, ALPM);
      if (g >= THRG) geometric_rule(w, a, b, sa, sb, count(g - 1.82));
    } else {
      const double rho = len / (sa + sb);
      if (rho >= THRU) linear_rule(w, a, b, sa, sb, count(rho * CU - 0.66));
    }
  }
}

void tet_create_edge_points_graded(const kint &k, const kint &NEDGE, const kint *, const double &ALPM,
                                   const kint *, const kint *, const kint *, const kint *E1, const kint *E2,
                                   double *COOR, double *SIZE, kint &NP, const kint &MAXNP) {
  KernelRecord &r = tet_sd_record(k);
  const double propa = r.m_utvor7.PROPA;
  if (!(propa > 0) || !std::isfinite(propa) || !(ALPM > 0)) return;
  const double g = propa < 1 ? 1 / propa : propa, lg = std::log(g);
  // (g - 1) / ln g tends to 1 as g nears 1, where the quotient would become 0 / 0. PROPA 0.8 is
  // taken as g = 1.25 and gives f = 1.12.
  const double f = lg * (g - 1) >= 1e-8 ? (g - 1) / lg : 1;
  // Grows t by steps multiplied by `factor` until 6 t + 3 step reaches 2;
  // a shrinking step that stops adding ends the growth too.
  auto grow = [](double &t, double step, double factor) {
    // The condition says that the middle of the next step is still within the first third of the
    // edge. From t = 0.1 with step 0.15 and factor 1.5, t moves to 0.25 and stops.
    while (6 * t + 3 * step < 2) {
      const double next = t + step;
      if (!(next > t)) break;
      t = next;
      step *= factor;
    }
  };
  Writer w{COOR, SIZE, NP};
  for (kint i = 1; i <= NEDGE; ++i) {
    const kint a = E1[i - 1], b = E2[i - 1];
    const double sa = SIZE[a - 1], sb = SIZE[b - 1];
    if (unsized(sa) || unsized(sb)) continue;
    const double len = length(COOR, a, b);
    // Simpson's rule for the edge length measured in the local size, with the size linear along
    // the edge; 8 / (sa + sb) is four times the inverse of the middle size. With both sizes 1,
    // edges shorter than 1.414 are passed over.
    if (!((1 / sa + 1 / sb + 8 / (sa + sb)) * len / 6 >= 1.4142135623730951)) continue;
    if (NP > MAXNP - 10) {
      warn_full(r);
      return;
    }
    const double h0 = ALPM * sa, hb = ALPM * sb;
    auto size_at = [&](double t) { return std::min(t * len * lg + h0, hb + (1 - t) * len * lg) / ALPM / propa; };
    double t = h0 * f / len;
    // The steps widen when sa is within what growth from b allows over the whole edge; otherwise a
    // is the coarse end and they narrow.
    if (sa <= (hb + lg * len) / ALPM) {
      grow(t, t * g, g);
    } else {
      t /= g;
      grow(t, t / g, 1 / g);
    }
    if (t > 0 && t < 1)
      w.point(a, b, t, size_at(t));
    else
      t = 0;
    double u = f * hb / len;
    if (sb <= (lg * len + h0) / ALPM) {
      grow(u, u * g, g);
    } else {
      u /= g;
      grow(u, u / g, 1 / g);
    }
    const double t2 = 1 - u;
    // Built from b in the same way, the second point is dropped when it would not lie beyond the
    // first, or beyond the start if there is no first.
    if (t < t2 && t2 < 1) w.point(a, b, t2, size_at(t2));
  }
}

void tet_fill_missing_sizes(const kint &, const kint &NE, const kint *, const kint *, const kint *, const kint *,
                            const kint *ELEM, double *SIZE) {
  // A size filled in counts as known for the next elements of the same pass. Sizes 1, 2 and 3 give
  // the fourth vertex 2; elements lacking two or more wait for another pass, which comes only if
  // this one filled something.
  for (;;) {
    kint unresolved = 0, resolved = 0;
    for (kint e = 0; e < NE; ++e) {
      const kint *v = ELEM + 4 * e;
      if (v[0] < 1) continue;
      int missing = 0, which = 0;
      double sum = 0;
      // The mean of the known sizes: a marker value of the unsized vertex
      // (zero or negative) stays out of it.
      for (int j = 0; j < 4; ++j) {
        if (unsized(SIZE[v[j] - 1]))
          ++missing, which = j;
        else
          sum += SIZE[v[j] - 1];
      }
      if (missing == 1) {
        SIZE[v[which] - 1] = sum / 3;
        ++resolved;
      } else if (missing > 1) {
        ++unresolved;
      }
    }
    // A group of elements out of reach of every sized vertex never fills.
    if (unresolved == 0 || resolved == 0) return;
  }
}

}  // namespace qv::tetra
