/*
 * Computes where added points go on a missing edge, then merges, renumbers and spaces the run of
 * such points. Both crossing functions take barycentric weights from the same segment-triangle
 * test, pass them through the 16-bit truncation and write into a coordinate slot the caller has
 * already numbered. posiab alternates merging and renumbering until the run stops shrinking, and
 * only then moves points, so the spacing can derive a point's share of A-B from its number.
 * Throughout, a VELEM entry of 0 marks a dead point, and that is how the code learns whether
 * tuecoq removed one.
 */
#include "tetra/kernel/recovery/tet_steiner_points.h"

#include <algorithm>
#include <cmath>

#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/geometry/tet_random.h"
#include "tetra/kernel/operators/tet_edge_collapse.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "common/numerics/vec.h"

namespace qv::tetra {
namespace {

// Faces by the vertex they are opposite to, seen positively from it.
constexpr int kFace[4][3] = {{2, 3, 4}, {3, 1, 4}, {1, 2, 4}, {1, 3, 2}};

// Capacity of the ball buffer in posiab. A point whose ball comes back with count 0 is skipped
// there, or renumbered by a full scan.
constexpr kint kBall = 512;

}  // namespace

// Takes the binary digits greedily from 1/2 down to 2^-16. The comparison is strict, so an exact
// 0.5 skips the first digit, takes all the others and gives 0.5 - 2^-16. Negative input gives 0,
// and anything from 1 upwards gives 1 - 2^-16.
double tet_truncate16(double x) {
  double result = 0, rest = x, power = 1;
  for (int i = 1; i <= 16; ++i) {
    power *= 0.5;
    if (rest > power) {
      result += power;
      rest -= power;
    }
  }
  return result;
}

void tet_point_on_edge_at_crossing(const kint &k, const kint *TRIANGLE, const kint *SEGMENT, kint &POINT,
                                   double *COOR, double &T) {
  const kint a = TRIANGLE[0], b = TRIANGLE[1], c = TRIANGLE[2];
  double d = 0, w[3] = {0, 0, 0};
  kint code = 0;
  tet_segment_crosses_triangle(k, COOR, nullptr, a, b, c, SEGMENT[0], SEGMENT[1], d, w, code);
  // Without a crossing only POINT changes; T and the coordinates keep their old values.
  if (code != 0) {
    POINT = 0;
    return;
  }
  const double *pa = COOR + 3 * (a - 1), *pb = COOR + 3 * (b - 1), *pc = COOR + 3 * (c - 1);
  const double sum = w[0] + w[1] + w[2];
  double x[3];
  for (int i = 0; i < 3; ++i) x[i] = (w[0] * pa[i] + w[1] * pb[i] + w[2] * pc[i]) / sum;
  // A ratio of distances, not a projection: the crossing lies in the triangle and may be off the
  // side A-B, but the point is then placed on A-B at that distance from A.
  double t = qv::dist3(x, pa) / qv::dist3(pb, pa);
  t = tet_truncate16(t);
  t = t <= 0.01 ? 0.01 : t >= 0.99 ? 0.99 : t;
  T = t;
  double *p = COOR + 3 * (POINT - 1);
  for (int i = 0; i < 3; ++i) p[i] = pa[i] + t * (pb[i] - pa[i]);
  const double da = qv::dist3(p, pa), db = qv::dist3(p, pb);
  // This limit is an absolute length, unlike the clamp on t. With |B - A| = 0.5 and t = 0.01 the
  // distance is 0.005 and POINT becomes A; with |B - A| = 2 it is 0.02 and the new point stays.
  // When both ends are within reach the nearer one wins. The slot's coordinates have been written
  // in either case.
  if (da <= 0.01) POINT = da < db ? a : b;
  if (db <= 0.01) POINT = db < da ? b : a;
}

void tet_point_on_face_at_crossing(const kint &k, const kint *LIST, const kint &POSITION, const kint *ELEM,
                                   const kint &FACE, const kint *EDGE, const kint &POINT, double *COOR) {
  if (FACE < 1 || FACE > 4) {
    tet_sd_record(k).m_utvor4.LERROR = true;
    return;
  }
  // LIST is 1-based, so this reads entry POSITION - 1, and POSITION must be at least 2.
  const kint *row = ELEM + 4 * (LIST[POSITION - 2] - 1);
  const kint t1 = row[kFace[FACE - 1][0] - 1], t2 = row[kFace[FACE - 1][1] - 1], t3 = row[kFace[FACE - 1][2] - 1];
  double d = 0, w[3] = {0, 0, 0};
  kint code = 0;
  tet_segment_crosses_triangle(k, COOR, nullptr, t1, t2, t3, EDGE[0], EDGE[1], d, w, code);
  const double sum = w[0] + w[1] + w[2];
  double w1 = w[0] / sum, w2 = w[1] / sum;
  const double *a = COOR + 3 * (EDGE[0] - 1), *b = COOR + 3 * (EDGE[1] - 1);
  const double *p1 = COOR + 3 * (t1 - 1), *p2 = COOR + 3 * (t2 - 1), *p3 = COOR + 3 * (t3 - 1);
  double *p = COOR + 3 * (POINT - 1);
  bool pinned = false;
  // An edge lying in a plane x, y or z = constant must keep its points exactly there;
  // interpolation from the face's vertices would add rounding error to that coordinate.
  for (int i = 0; i < 3; ++i) pinned = pinned || a[i] == b[i];
  auto place = [&](double b1, double b2) {
    const double b3 = 1 - b1 - b2;
    for (int i = 0; i < 3; ++i) p[i] = a[i] == b[i] ? a[i] : b1 * p1[i] + b2 * p2[i] + b3 * p3[i];
  };
  // The truncated crossing before any shift, kept as the fallback for the side test below.
  const double first1 = tet_truncate16(w1), first2 = tet_truncate16(w2);
  // Each pass shifts a little weight away from a dominant corner and tests again. A first weight
  // of 0.96 loses 0.00125 x 0.96 = 0.0012 and enters the next pass as 0.9588. The third weight is
  // the remainder, so it is lowered by raising the other two.
  for (bool moved = false;; moved = true) {
    const double b1 = tet_truncate16(w1), b2 = tet_truncate16(w2), b3 = 1 - b1 - b2;
    place(b1, b2);
    if (b1 > 0.95) {
      w1 = b1 - 0.00125 * b1;
      w2 = b2 + 0.00125 * b1;
    } else if (b2 > 0.95) {
      w2 = b2 - 0.00125 * b2;
      w1 = b1 + 0.00125 * b2;
    } else if (b3 > 0.95) {
      w1 = b1 + 0.00125 * b3;
      w2 = b2 + 0.00125 * b3;
    } else {
      // Moved off a corner with coordinates held to the edge, the point
      // leaves the face's plane; on A's side the walk from it meets this
      // face again and comes back to the same point, so it takes the
      // crossing itself.
      if (moved && pinned) {
        const double side_a = tet_orient4_sorted(k, COOR, t1, t2, t3, EDGE[0]);
        const double side_p = tet_orient4_sorted(k, COOR, t1, t2, t3, POINT);
        // Equal strict signs mean POINT ended on A's side of the face. A zero on either side
        // leaves the shifted position in place.
        if ((side_a > 0 && side_p > 0) || (side_a < 0 && side_p < 0)) place(first1, first2);
      }
      return;
    }
  }
}

// Independent of size, since h S and D both grow with the cube of the length. For a regular
// element of edge 1, h = 1, S = 3.464 and D = 0.7071, giving 4.899. Larger values are worse.
double tet_shape_measure(const kint &, const kint *V, const double *COOR, const double &PENALTY) {
  const double *p[4];
  for (int i = 0; i < 4; ++i) p[i] = COOR + 3 * (V[i] - 1);
  double e[3][3];
  for (int i = 0; i < 3; ++i)
    for (int c = 0; c < 3; ++c) e[i][c] = p[i + 1][c] - p[0][c];
  const double d = e[0][0] * (e[1][1] * e[2][2] - e[1][2] * e[2][1]) - e[0][1] * (e[1][0] * e[2][2] - e[1][2] * e[2][0]) +
                   e[0][2] * (e[1][0] * e[2][1] - e[1][1] * e[2][0]);
  // Written as a negation so that a NaN determinant also counts as bad. Callers pass their current
  // worst value as PENALTY, which makes an inverted element ten times worse than that.
  if (!(d > 0)) return 10 * PENALTY;
  double h = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) h = std::max(h, qv::dist3(p[i], p[j]));
  // Twice the area of the face (a, b, c).
  auto area2 = [](const double *a, const double *b, const double *c) {
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    return std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  };
  const double s = area2(p[1], p[2], p[3]) + area2(p[0], p[2], p[3]) + area2(p[0], p[1], p[3]) + area2(p[0], p[1], p[2]);
  return h * s / d;
}

// Needs the run to occupy the top of the numbering, because LAST is later taken from NP. On LERROR
// it returns at once, with the merges and renumbering done so far left in the mesh.
void posiab(const kint &k, kint &INTERVALS, kint *ELEM, kint *NEIG, const kint &, const kint &NE, double *COOR,
            const kint &, kint &NP, const kint *EDGE, const kint &FIRST, kint &LAST, const kint &MERGE_BOUND,
            kint *VELEM, kint *MARK, kint &STAMP) {
  KernelRecord &r = tet_sd_record(k);
  auto trace = [&](const KernelLine &line) {
    if (r.m_utvor1.IMPRE < 0) tet_unit_write(k, KernelUnits::kStandardOutput, line.view());
  };
  auto fail = [&](const char *tag) {
    r.m_utvor6.NAMERR.assign(tag);
    r.m_utvor4.LERROR = true;
  };
  const double *pa = COOR + 3 * (EDGE[0] - 1), *pb = COOR + 3 * (EDGE[1] - 1);
  const double ab[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
  const double length = qv::dist3(pa, pb);
  kint ball[kBall];
  // Refills the shared ball buffer, so an earlier point's list is lost with each call. Returns 0
  // for a dead point.
  auto collect = [&](kint v) {
    kint n = 0;
    if (VELEM[v - 1] >= 1) boulem(k, ELEM, NEIG, v, VELEM[v - 1], ball, n, kBall, MARK, STAMP);
    return n;
  };
  auto row = [&](kint e) { return ELEM + 4 * (e - 1); };
  auto holds = [&](kint e, kint v) {
    const kint *x = row(e);
    return std::find(x, x + 4, v) != x + 4;
  };
  // 1 - cos of the angle between P - A and B - A.
  auto off_line = [&](const double *p) {
    const double d[3] = {p[0] - pa[0], p[1] - pa[1], p[2] - pa[2]};
    const double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) * length;
    // A point coinciding with A, or an edge of length zero, has no angle and counts as on the
    // line.
    return n > 0 ? 1 - (d[0] * ab[0] + d[1] * ab[1] + d[2] * ab[2]) / n : 0.0;
  };
  // A merge gives the survivors new neighbours, so merging starts again after every shrink. It
  // ends when no point has died or at most one is left.
  for (;;) {
    const kint last0 = LAST;
    // Merging, from the top of the run down.
    for (kint u = LAST; FIRST < LAST && u > FIRST;) {
      if (VELEM[u - 1] == 0) {
        --u;
        continue;
      }
      const kint e = VELEM[u - 1];
      if (row(e)[0] <= 0) {
        trace(KernelLine().text(" bizarre stop ").integer(u).integer(row(e)[0]).integer(row(e)[1]).integer(row(e)[2])
                  .integer(row(e)[3]));
        fail("POSIAB01");
        return;
      }
      // The partner is the nearest living point below u; dead numbers in between are passed over.
      kint i = u - 1;
      while (i >= FIRST && VELEM[i - 1] == 0) --i;
      if (i < FIRST) break;
      const kint n = collect(u);
      if (n == 0) {
        trace(KernelLine().text(" boule trop 2 longue pour ").integer(u).text(" dans posiab"));
        --u;
        continue;
      }
      // The tolerance from the ball's flattest element.
      kint flattest = ball[0];
      double smallest = 1e300;
      bool joined = false;
      for (kint q = 0; q < n; ++q) {
        const kint *x = row(ball[q]);
        double sum = 0;
        for (int a = 0; a < 4; ++a)
          for (int b = a + 1; b < 4; ++b) {
            const double h = qv::dist3(COOR + 3 * (x[a] - 1), COOR + 3 * (x[b] - 1));
            sum += h * h;
          }
        // Volume over the summed squared edge lengths to the power 1.5 is free of scale, so small
        // and large elements compare fairly.
        const double value = tet_orient4_sorted(k, COOR, x[0], x[1], x[2], x[3]) / std::pow(sum, 1.5);
        if (value < smallest) smallest = value, flattest = ball[q];
        // A ball element holding i proves that the edge u-i exists in the mesh; without it the
        // pair is not offered to tuecoq.
        joined = joined || holds(ball[q], i);
      }
      if (!joined) {
        trace(KernelLine().text(" posiab pas trouve ").integer(u).integer(i).integer(n));
        --u;
        continue;
      }
      double v = tet_element_shape_quality(k, row(flattest), COOR);
      if (!(v > 0)) v = tet_shape_measure(k, row(flattest), COOR, smallest > 0 ? 1 / smallest : 1e10);
      tuecoq(k, ELEM, NEIG, u, i, MERGE_BOUND, COOR, VELEM, v * 12 / 1024, MARK, STAMP);
      if (r.m_utvor4.LERROR) return;
      // When u survives and i is gone, u stays in turn and meets the next living point below.
      if (VELEM[u - 1] != 0 && VELEM[i - 1] == 0) continue;
      --u;
    }
    // Renumbering from FIRST without a gap.
    kint next = FIRST;
    for (kint e = FIRST; e <= LAST; ++e) {
      if (VELEM[e - 1] == 0) {
        // Each dead number lowers NP by one. With FIRST 101, LAST 104 and 102 dead, 103 becomes
        // 102, 104 becomes 103, and NP and LAST end at 103.
        --NP;
        continue;
      }
      if (e == next) {
        ++next;
        continue;
      }
      const kint n = collect(e);
      if (n == 0) {
        // Without a ball list every living element is searched for the old number.
        for (kint q = 1; q <= NE; ++q)
          if (row(q)[0] != 0) std::replace(row(q), row(q) + 4, e, next);
      } else {
        for (kint q = 0; q < n; ++q) {
          if (!holds(ball[q], e)) {
            trace(KernelLine().text(" %% posiab: PAS TROUVE "));
            fail("POSIAB02");
            return;
          }
          std::replace(row(ball[q]), row(ball[q]) + 4, e, next);
        }
      }
      // Done after the elements are rewritten, since collect still needs the entry under the old
      // number. The target slot is free: its point is dead or has already moved down.
      VELEM[next - 1] = VELEM[e - 1];
      VELEM[e - 1] = 0;
      std::copy(COOR + 3 * (e - 1), COOR + 3 * e, COOR + 3 * (next - 1));
      ++next;
    }
    LAST = NP;
    if (LAST == last0) break;
    INTERVALS = LAST - FIRST + 2;
    if (INTERVALS <= 2) break;
  }
  // Spacing: each point moved toward its even share of A-B while its
  // ball's worst element does not get worse.
  // (A sweep must improve a worst element by 1 %: a bound on the sweeps
  // only guards against rounding.)
  for (int sweep = 0, improved = 1; improved && sweep < 1000; ++sweep) {
    improved = 0;
    const double parts = static_cast<double>(LAST - FIRST + 2);
    for (kint f = FIRST; f <= LAST; ++f) {
      if (VELEM[f - 1] == 0) continue;
      const kint n = collect(f);
      if (n == 0) {
        trace(KernelLine().text(" boule trop 4 longue pour ").integer(f).text(" dans posiab"));
        continue;
      }
      // The first element is measured with a huge penalty, the following ones with the worst value
      // found so far.
      double worst = 0, penalty = 1e10;
      for (kint q = 0; q < n; ++q) {
        worst = std::max(worst, tet_shape_measure(k, row(ball[q]), COOR, penalty));
        penalty = worst;
      }
      double *x = COOR + 3 * (f - 1);
      const double target = static_cast<double>(f - FIRST + 1) / parts;
      const double now = qv::dist3(x, pa) / length;
      double step[3];
      // One accepted move covers 1/128 of the gap to the even share. With three points the second
      // aims at 2/4; standing at 0.3 it moves by 0.2/128 of A-B, and later sweeps carry it on.
      for (int c = 0; c < 3; ++c) step[c] = (target - now) * ab[c] / 128;
      for (int attempt = 0; attempt < 10; ++attempt) {
        const double saved[3] = {x[0], x[1], x[2]};
        for (int c = 0; c < 3; ++c) x[c] += step[c];
        double fresh = 0;
        bool better = true;
        for (kint q = 0; q < n && better; ++q) {
          const double m = tet_shape_measure(k, row(ball[q]), COOR, worst);
          // Every ball element must beat the old worst strictly. An inverted one returns ten times
          // that value and so rejects the move.
          better = m < worst;
          fresh = std::max(fresh, m);
        }
        if (better) {
          // A smaller gain keeps the move but does not by itself call for another sweep.
          if (fresh <= 0.99 * worst) improved = 1;
          break;
        }
        std::copy_n(saved, 3, x);
        for (double &c : step) c /= 1.6;
      }
    }
  }
  // Points off the line pulled back onto it.
  for (kint g = LAST; g >= FIRST; --g) {
    if (VELEM[g - 1] == 0) continue;
    double *x = COOR + 3 * (g - 1);
    const double away = off_line(x);
    // 1 - cos above 1e-5 is an angle at A of more than about 0.26 degrees.
    if (!(away > 1e-5)) continue;
    const kint n = collect(g);
    if (n == 0) {
      trace(KernelLine().text(" boule trop longue pour ").integer(g).text(" dans posiab"));
      continue;
    }
    double t = qv::dist3(x, pa) / length;
    if (t > 1) {
      trace(KernelLine().text(" t_i non entre 0 et 1 ").real(x[0]).real(x[1]).real(x[2]));
      // Mirrors a point beyond B back inside: 1.1 becomes 0.9.
      t = 2 - t;
    }
    double candidate[3];
    for (int c = 0; c < 3; ++c) candidate[c] = pa[c] + t * ab[c];
    if (!(off_line(candidate) < away)) continue;
    const double saved[3] = {x[0], x[1], x[2]};
    std::copy_n(candidate, 3, x);
    for (kint q = 0; q < n; ++q) {
      const kint *y = row(ball[q]);
      // One element at or below the volume limit undoes the whole move.
      if (!(tet_orient4_sorted(k, COOR, y[0], y[1], y[2], y[3]) > r.m_volbd.EPSVOL)) {
        std::copy_n(saved, 3, x);
        break;
      }
    }
  }
}

void tet_collapse_added_point(const kint &k, kint &FIRST, kint &ADDED, kint *ELEM, kint *NEIG, double *COOR,
                              kint &NP, const kint &POINT, const kint &OTHER, kint *VELEM, kint *MARK, kint &STAMP,
                              kint &OUTCOME) {
  // By value: callers pass FIRST itself as the point, and raising FIRST
  // must not change which point the NP test below looks at.
  const kint point = POINT, other = OTHER;
  OUTCOME = 1;
  // The last remaining added point is never merged, nor is a number below the run or a dead point.
  if (ADDED == 1 || point < FIRST || VELEM[point - 1] == 0) return;
  const double tolerance = tet_element_shape_quality(k, ELEM + 4 * (VELEM[point - 1] - 1), COOR) * 128 / 1024;
  tuecoq(k, ELEM, NEIG, point, other, other, COOR, VELEM, tolerance, MARK, STAMP);
  if (VELEM[point - 1] != 0) return;
  --ADDED;
  OUTCOME = 0;
  // Only the ends of the run adjust the bounds; a point removed from the middle leaves its number
  // unused.
  if (point == FIRST) FIRST = point + 1;
  if (point == NP) NP = point - 1;
}

}  // namespace qv::tetra
