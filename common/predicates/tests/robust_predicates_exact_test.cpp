// The orientation and in-sphere signs against an independent rational
// evaluation (GMP): the in-sphere reference solves for the circumcentre and
// compares distances, so it shares neither code nor formula with the
// predicates.

#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "common/predicates/robust_predicates.h"

namespace {

using Point = std::array<double, 3>;

// A small owner of mpq_t values.
struct Q {
  mpq_t v;
  // mpq_init also sets the value to 0, and the running sums pp, ra and re further down start from
  // that without being assigned.
  Q() { mpq_init(v); }
  // explicit keeps a double from turning into a Q unnoticed, so the conversion has to be written
  // before the arithmetic. mpq_set_d is exact for a finite double; infinities and NaN have no
  // rational value and must not reach it.
  explicit Q(double x) {
    mpq_init(v);
    mpq_set_d(v, x);
  }
  // An mpq_t holds pointers to its digits, so a memberwise copy would leave two destructors
  // clearing the same memory.
  Q(const Q &o) {
    mpq_init(v);
    mpq_set(v, o.v);
  }
  // The target is already initialised here, so it is only set; another mpq_init would leak its
  // digits.
  Q &operator=(const Q &o) {
    mpq_set(v, o.v);
    return *this;
  }
  ~Q() { mpq_clear(v); }
};

Q operator-(const Q &a, const Q &b) {
  Q r;
  mpq_sub(r.v, a.v, b.v);
  return r;
}
Q operator+(const Q &a, const Q &b) {
  Q r;
  mpq_add(r.v, a.v, b.v);
  return r;
}
Q operator*(const Q &a, const Q &b) {
  Q r;
  mpq_mul(r.v, a.v, b.v);
  return r;
}
int sign(const Q &a) { return mpq_sgn(a.v); }

Q det3(const Q m[3][3]) {
  // Cofactor expansion along the first row. With exact arithmetic neither the order of the terms
  // nor cancellation can affect the sign.
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

int reference_orient3d(const Point &a, const Point &b, const Point &c, const Point &d) {
  Q m[3][3];
  for (int i = 0; i < 3; ++i) {
    // Both operands become rationals before the subtraction, since subtracting as doubles could
    // round and move the reference itself. For a at the origin and b, c, d the unit points on x,
    // y, z, the matrix is the identity and the sign is +1.
    m[0][i] = Q(b[i]) - Q(a[i]);
    m[1][i] = Q(c[i]) - Q(a[i]);
    m[2][i] = Q(d[i]) - Q(a[i]);
  }
  return sign(det3(m));
}

// +1 when e is strictly closer to the circumcentre than a, 0 on the
// sphere or for a flat tetrahedron, -1 farther.
int reference_insphere(const Point &a, const Point &b, const Point &c, const Point &d, const Point &e) {
  // 2 (p - a) . x = |p|^2 - |a|^2 for p = b, c, d, by Cramer's rule.
  const Point *p[3] = {&b, &c, &d};
  Q m[3][3], rhs[3];
  Q aa = Q(a[0]) * Q(a[0]) + Q(a[1]) * Q(a[1]) + Q(a[2]) * Q(a[2]);
  for (int r = 0; r < 3; ++r) {
    Q pp;
    for (int i = 0; i < 3; ++i) {
      const Q diff = Q((*p[r])[i]) - Q(a[i]);
      // Adding diff to itself supplies the factor 2 of the equation exactly.
      m[r][i] = diff + diff;
      pp = pp + Q((*p[r])[i]) * Q((*p[r])[i]);
    }
    rhs[r] = pp - aa;
  }
  const Q det = det3(m);
  // The determinant vanishes just when the four points lie in one plane. There is then no unique
  // centre, and the mpq_div below would divide by zero.
  if (sign(det) == 0) return 0;
  Q centre[3];
  for (int col = 0; col < 3; ++col) {
    // Cramer's rule: n is m with column col replaced by the right-hand side, and its determinant
    // over det is that coordinate of the centre.
    Q n[3][3];
    for (int r = 0; r < 3; ++r)
      for (int i = 0; i < 3; ++i) n[r][i] = i == col ? rhs[r] : m[r][i];
    mpq_div(centre[col].v, det3(n).v, det.v);
  }
  Q ra, re;
  for (int i = 0; i < 3; ++i) {
    const Q da = Q(a[i]) - centre[i], de = Q(e[i]) - centre[i];
    ra = ra + da * da;
    re = re + de * de;
  }
  // Squared distances compare like distances, so no root is needed. With a, b, c, d = (1,0,0),
  // (-1,0,0), (0,1,0), (0,0,1) the centre is the origin; e there gives 1 - 0, hence +1. The
  // orientation of the four points plays no part.
  return sign(ra - re);
}

struct Case {
  Point a, b, c, d, e;
};

Point on_sphere(std::mt19937_64 &rng, const Point &centre, double radius) {
  // Three independent normal samples scaled to one length give a direction uniform over the
  // sphere. Rounding leaves the point slightly off the exact sphere, which is why the expected
  // sign is computed, not assumed to be 0.
  std::normal_distribution<double> n(0.0, 1.0);
  Point p{n(rng), n(rng), n(rng)};
  const double len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
  for (int i = 0; i < 3; ++i) p[i] = centre[i] + radius * p[i] / len;
  return p;
}

// Moves each coordinate by -1, 0 or +1 ulp.
Point nudge(std::mt19937_64 &rng, Point p) {
  std::uniform_int_distribution<int> step(-1, 1);
  for (double &x : p) {
    // A step is drawn for each coordinate on its own, so a point may also come back unchanged.
    const int s = step(rng);
    if (s != 0) x = std::nextafter(x, s > 0 ? INFINITY : -INFINITY);
  }
  return p;
}

std::vector<Case> cospherical(std::mt19937_64 &rng, const Point &centre, double radius, int count) {
  std::vector<Case> cases;
  for (int k = 0; k < count; ++k) {
    Case c{on_sphere(rng, centre, radius), on_sphere(rng, centre, radius), on_sphere(rng, centre, radius),
           on_sphere(rng, centre, radius), on_sphere(rng, centre, radius)};
    // Even cases keep only the rounding of on_sphere; odd ones move e and a a little further.
    if (k % 2) c.e = nudge(rng, c.e), c.a = nudge(rng, c.a);
    cases.push_back(c);
  }
  return cases;
}

// d one ulp or so off the plane of a, b, c.
std::vector<Case> nearly_flat(std::mt19937_64 &rng, int count) {
  std::uniform_real_distribution<double> u(-1.0, 1.0), w(0.0, 1.0);
  std::vector<Case> cases;
  for (int k = 0; k < count; ++k) {
    Case c;
    c.a = {u(rng), u(rng), u(rng)}, c.b = {u(rng), u(rng), u(rng)}, c.c = {u(rng), u(rng), u(rng)};
    // t is drawn below 1 - s, so d falls inside triangle a, b, c. With s = 0.25 and a second draw
    // of 0.5, t is 0.375 and d weighs a, b, c by 0.375, 0.25, 0.375.
    const double s = w(rng), t = w(rng) * (1 - s);
    for (int i = 0; i < 3; ++i) c.d[i] = c.a[i] + s * (c.b[i] - c.a[i]) + t * (c.c[i] - c.a[i]);
    c.d = nudge(rng, c.d);
    c.e = {u(rng), u(rng), u(rng)};
    cases.push_back(c);
  }
  return cases;
}

Case scaled(const Case &c, double f) {
  Case r = c;
  // The pointers lead into the copy r, so the caller's case keeps its coordinates.
  for (Point *p : {&r.a, &r.b, &r.c, &r.d, &r.e})
    for (double &x : *p) x *= f;
  return r;
}

void expect_agree(const std::vector<Case> &cases, const char *what) {
  int wrong_orient = 0, wrong_sphere = 0;
  for (const Case &c : cases) {
    // The reference reads the same doubles as the predicate, so rounding done while building or
    // scaling a case is part of the input and not an error. Matching by value requires the
    // predicates to return exactly -1, 0 or +1.
    const int o = reference_orient3d(c.a, c.b, c.c, c.d);
    if (qv::orient3d_sign(c.a.data(), c.b.data(), c.c.data(), c.d.data()) != o) ++wrong_orient;
    const int s = reference_insphere(c.a, c.b, c.c, c.d, c.e);
    if (qv::insphere_sign(c.a.data(), c.b.data(), c.c.data(), c.d.data(), c.e.data()) != s) ++wrong_sphere;
  }
  EXPECT_EQ(wrong_orient, 0) << what;
  EXPECT_EQ(wrong_sphere, 0) << what;
}

TEST(PredicatesAgainstRationals, NearlyCosphericalPoints) {
  std::mt19937_64 rng(7);
  expect_agree(cospherical(rng, {0, 0, 0}, 1.0, 400), "unit sphere");
  expect_agree(cospherical(rng, {0.3, -0.7, 0.1}, 3.7, 400), "offset sphere");
}

TEST(PredicatesAgainstRationals, SphereFarFromTheOrigin) {
  std::mt19937_64 rng(11);
  expect_agree(cospherical(rng, {1e6, -1e6, 1e6}, 1.0, 400), "1e6 offset");
  // Doubles near 1e6 are about 1.2e-10 apart, so a radius of 1e-3 spans only some millions of
  // steps and the points sit coarsely on their sphere.
  expect_agree(cospherical(rng, {1e6 + 0.5, 2e6, -3e6}, 1e-3, 200), "small sphere at 1e6");
}

TEST(PredicatesAgainstRationals, NearlyFlatTetrahedra) {
  std::mt19937_64 rng(13);
  expect_agree(nearly_flat(rng, 400), "flat");
}

// Degree-five products of differences near 1e-150 underflow and near 1e150
// overflow; the signs must not change with the scale.
TEST(PredicatesAgainstRationals, HugeAndTinyMagnitudes) {
  std::mt19937_64 rng(17);
  std::vector<Case> base = cospherical(rng, {0.25, 0.5, -0.125}, 1.0, 60);
  const std::vector<Case> flat = nearly_flat(rng, 60);
  base.insert(base.end(), flat.begin(), flat.end());
  // The scaled coordinates themselves stay within the normal range of a double; it is their
  // products that leave it. Factors that are not powers of two round the coordinates, so
  // expect_agree works out the reference afresh at each scale.
  for (double f : {1e-150, 0x1p-500, 1e-100, 1e-60, 1e60, 1e100, 0x1p500, 1e150}) {
    std::vector<Case> cases;
    for (const Case &c : base) cases.push_back(scaled(c, f));
    char label[32];
    std::snprintf(label, sizeof label, "scale %g", f);
    expect_agree(cases, label);
  }
  // The same configuration at every scale gives the same sign.
  const Case c = base[1];
  const int at_one = qv::insphere_sign(c.a.data(), c.b.data(), c.c.data(), c.d.data(), c.e.data());
  for (double f : {0x1p-500, 0x1p-300, 0x1p300, 0x1p500}) {
    // Powers of two scale these coordinates without rounding, so the shape is exactly similar and
    // the sign at scale one must hold. The case used has an odd index, so it is a nudged one.
    const Case s = scaled(c, f);
    EXPECT_EQ(qv::insphere_sign(s.a.data(), s.b.data(), s.c.data(), s.d.data(), s.e.data()), at_one) << f;
  }
}

// The in-sphere sign ignores the order of the four sphere points; the
// orientation follows the parity of their permutation.
TEST(PredicatesAgainstRationals, PermutationsOfTheSamePoints) {
  std::mt19937_64 rng(19);
  std::vector<Case> cases = cospherical(rng, {1e6, 0, 0}, 1.0, 20);
  const std::vector<Case> flat = nearly_flat(rng, 20);
  cases.insert(cases.end(), flat.begin(), flat.end());
  for (const Case &c : cases) {
    const Point *p[4] = {&c.a, &c.b, &c.c, &c.d};
    const int s = reference_insphere(c.a, c.b, c.c, c.d, c.e);
    const int o = reference_orient3d(c.a, c.b, c.c, c.d);
    // next_permutation returns false on wrapping round to sorted order, so starting sorted is what
    // makes the loop visit all 24 orders.
    std::array<int, 4> perm{0, 1, 2, 3};
    do {
      // The parity of the inversions is that of the permutation: {1, 0, 2, 3} has one and expects
      // -o, {1, 2, 0, 3} has two and expects o.
      int inversions = 0;
      for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j) inversions += perm[i] > perm[j];
      const double *q[4];
      for (int i = 0; i < 4; ++i) q[i] = p[perm[i]]->data();
      EXPECT_EQ(qv::insphere_sign(q[0], q[1], q[2], q[3], c.e.data()), s);
      EXPECT_EQ(qv::orient3d_sign(q[0], q[1], q[2], q[3]), inversions % 2 ? -o : o);
    } while (std::next_permutation(perm.begin(), perm.end()));
  }
}

int reference_orient2d(const double a[2], const double b[2], const double c[2]) {
  // Positive for a counter-clockwise triangle: (1,0), (0,1), (0,0) gives 1 * 1 - 0 * 0, hence +1.
  return sign((Q(a[0]) - Q(c[0])) * (Q(b[1]) - Q(c[1])) - (Q(a[1]) - Q(c[1])) * (Q(b[0]) - Q(c[0])));
}

// The in-circle sign from the circumcentre, times the orientation of a, b, c
// (the documented sign is for a counter-clockwise triangle).
int reference_incircle(const double a[2], const double b[2], const double c[2], const double d[2]) {
  const int o = reference_orient2d(a, b, c);
  // det below is four times this orientation's determinant, so returning here also keeps the
  // divisions from a zero divisor.
  if (o == 0) return 0;
  // 2 (p - a) . x = |p|^2 - |a|^2 for p = b, c.
  Q m[2][2], rhs[2];
  const double *p[2] = {b, c};
  for (int r = 0; r < 2; ++r) {
    for (int i = 0; i < 2; ++i) {
      const Q diff = Q(p[r][i]) - Q(a[i]);
      m[r][i] = diff + diff;
    }
    rhs[r] = Q(p[r][0]) * Q(p[r][0]) + Q(p[r][1]) * Q(p[r][1]) - Q(a[0]) * Q(a[0]) - Q(a[1]) * Q(a[1]);
  }
  const Q det = m[0][0] * m[1][1] - m[0][1] * m[1][0];
  Q x, y;
  mpq_div(x.v, (rhs[0] * m[1][1] - m[0][1] * rhs[1]).v, det.v);
  mpq_div(y.v, (m[0][0] * rhs[1] - rhs[0] * m[1][0]).v, det.v);
  const Q ax = Q(a[0]) - x, ay = Q(a[1]) - y, dx = Q(d[0]) - x, dy = Q(d[1]) - y;
  // For a, b, c = (1,0), (0,1), (-1,0) and d at the origin, o is +1 and the distances give 1 - 0,
  // so +1; swapping a and b turns only o, and the result is -1.
  return o * sign(ax * ax + ay * ay - dx * dx - dy * dy);
}

TEST(PredicatesAgainstRationals, PlaneSignsAtEveryScale) {
  std::mt19937_64 rng(23);
  std::uniform_real_distribution<double> angle(0.0, 6.283185307179586), u(-1.0, 1.0), w(0.0, 1.0);
  int wrong_orient = 0, wrong_circle = 0;
  for (int k = 0; k < 300; ++k) {
    // Every third round centres the circle near 1e6 in size, where the coordinates keep far fewer
    // digits of the unit radius.
    const double cx = k % 3 == 0 ? 1e6 : 0.3, cy = k % 3 == 0 ? -1e6 : 0.1;
    double p[4][2];
    for (auto &q : p) {
      const double t = angle(rng);
      q[0] = cx + std::cos(t), q[1] = cy + std::sin(t);
    }
    if (k % 2) p[3][0] = std::nextafter(p[3][0], INFINITY);
    // A third point one ulp or so off the line of the first two.
    double l[3][2] = {{u(rng), u(rng)}, {u(rng), u(rng)}, {0, 0}};
    const double s = w(rng);
    for (int i = 0; i < 2; ++i) l[2][i] = l[0][i] + s * (l[1][i] - l[0][i]);
    if (k % 2) l[2][1] = std::nextafter(l[2][1], -INFINITY);
    for (double f : {1.0, 1e-150, 0x1p-500, 1e-100, 1e100, 0x1p500, 1e150}) {
      double q[4][2], m[3][2];
      for (int r = 0; r < 4; ++r)
        for (int i = 0; i < 2; ++i) q[r][i] = p[r][i] * f;
      for (int r = 0; r < 3; ++r)
        for (int i = 0; i < 2; ++i) m[r][i] = l[r][i] * f;
      // Each comparison adds 0 or 1, so the totals count disagreements over all rounds and scales.
      wrong_orient += qv::orient2d_sign(m[0], m[1], m[2]) != reference_orient2d(m[0], m[1], m[2]);
      wrong_orient += qv::orient2d_sign(q[0], q[1], q[2]) != reference_orient2d(q[0], q[1], q[2]);
      wrong_circle += qv::incircle_sign(q[0], q[1], q[2], q[3]) != reference_incircle(q[0], q[1], q[2], q[3]);
      // Swapping the first two points reverses the triangle, so both orientations are tried on the
      // same circle.
      wrong_circle += qv::incircle_sign(q[1], q[0], q[2], q[3]) != reference_incircle(q[1], q[0], q[2], q[3]);
    }
  }
  EXPECT_EQ(wrong_orient, 0);
  EXPECT_EQ(wrong_circle, 0);
}

}  // namespace
