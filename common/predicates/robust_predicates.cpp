// Exact-sign orientation and in-circle tests. The fast path evaluates the
// determinant in doubles and accepts its sign when it exceeds a bound on the
// rounding error; otherwise the determinant is recomputed exactly as a sum of
// non-overlapping doubles (an expansion) and the sign of its largest
// component is taken.

#include "common/predicates/robust_predicates.h"

#include <cmath>
#include <limits>

namespace qv {
namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon() / 2;  // 2^-53
constexpr double kOrientBound = (3.0 + 16.0 * kEpsilon) * kEpsilon;
constexpr double kIncircleBound = (10.0 + 96.0 * kEpsilon) * kEpsilon;

// An exact value as a sum of non-overlapping components, smallest first.
template <int N>
struct Expansion {
  int n = 0;
  double c[N];

  int sign() const {
    for (int i = n - 1; i >= 0; --i)
      if (c[i] != 0.0) return c[i] > 0.0 ? 1 : -1;
    return 0;
  }
};

inline void two_sum(double a, double b, double &x, double &y) {
  x = a + b;
  const double bv = x - a;
  const double av = x - bv;
  y = (a - av) + (b - bv);
}

inline void two_product(double a, double b, double &x, double &y) {
  x = a * b;
  y = std::fma(a, b, -x);
}

// h += f. Growing h by one component at a time keeps it non-overlapping;
// each growth writes at or before the position it reads, so it runs in place.
template <int N, int L>
void accumulate(Expansion<N> &h, const Expansion<L> &f) {
  for (int j = 0; j < f.n; ++j) {
    double q = f.c[j];
    int k = 0;
    for (int i = 0; i < h.n; ++i) {
      double sum = 0.0;
      double err = 0.0;
      two_sum(q, h.c[i], sum, err);
      q = sum;
      if (err != 0.0) h.c[k++] = err;
    }
    if (q != 0.0 || k == 0) h.c[k++] = q;
    h.n = k;
  }
}

template <int N>
Expansion<N> negated(Expansion<N> e) {
  for (int i = 0; i < e.n; ++i) e.c[i] = -e.c[i];
  return e;
}

// h = e * b.
template <int N, int M>
void scale(const Expansion<M> &e, double b, Expansion<N> &h) {
  static_assert(N >= 2 * M, "room for the product");
  int k = 0;
  double q = 0.0;
  double lo = 0.0;
  two_product(e.c[0], b, q, lo);
  if (lo != 0.0) h.c[k++] = lo;
  for (int i = 1; i < e.n; ++i) {
    double p1 = 0.0;
    double p0 = 0.0;
    two_product(e.c[i], b, p1, p0);
    double sum = 0.0;
    double err = 0.0;
    two_sum(q, p0, sum, err);
    if (err != 0.0) h.c[k++] = err;
    two_sum(p1, sum, q, err);
    if (err != 0.0) h.c[k++] = err;
  }
  if (q != 0.0 || k == 0) h.c[k++] = q;
  h.n = k;
}

// h = e * f.
template <int N, int M, int L>
void multiply(const Expansion<M> &e, const Expansion<L> &f, Expansion<N> &h) {
  static_assert(N >= 2 * M * L, "room for the product");
  h.n = 1;
  h.c[0] = 0.0;
  for (int j = 0; j < f.n; ++j) {
    Expansion<2 * M> part;
    scale(e, f.c[j], part);
    accumulate(h, part);
  }
}

Expansion<2> difference(double a, double b) {
  Expansion<2> e;
  double x = 0.0;
  double y = 0.0;
  two_sum(a, -b, x, y);
  e.n = 0;
  if (y != 0.0) e.c[e.n++] = y;
  e.c[e.n++] = x;
  return e;
}

// x1 * y2 - y1 * x2 for exact two-component operands.
Expansion<16> cross(const Expansion<2> &x1, const Expansion<2> &y1, const Expansion<2> &x2, const Expansion<2> &y2) {
  Expansion<8> p;
  Expansion<8> q;
  multiply(x1, y2, p);
  multiply(y1, x2, q);
  Expansion<16> r;
  r.n = 1;
  r.c[0] = 0.0;
  accumulate(r, p);
  accumulate(r, negated(q));
  return r;
}

int orient2d_exact(const double a[2], const double b[2], const double c[2]) {
  return cross(difference(a[0], c[0]), difference(a[1], c[1]), difference(b[0], c[0]), difference(b[1], c[1])).sign();
}

int incircle_exact(const double a[2], const double b[2], const double c[2], const double d[2]) {
  const Expansion<2> dx[3] = {difference(a[0], d[0]), difference(b[0], d[0]), difference(c[0], d[0])};
  const Expansion<2> dy[3] = {difference(a[1], d[1]), difference(b[1], d[1]), difference(c[1], d[1])};
  Expansion<1536> total;
  total.n = 1;
  total.c[0] = 0.0;
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3;
    const int k = (i + 2) % 3;
    Expansion<8> xx;
    Expansion<8> yy;
    multiply(dx[i], dx[i], xx);
    multiply(dy[i], dy[i], yy);
    Expansion<16> lift;
    lift.n = 1;
    lift.c[0] = 0.0;
    accumulate(lift, xx);
    accumulate(lift, yy);
    const Expansion<16> minor = cross(dx[j], dy[j], dx[k], dy[k]);
    Expansion<512> term;
    multiply(lift, minor, term);
    accumulate(total, term);
  }
  return total.sign();
}

}  // namespace

int orient2d_sign(const double a[2], const double b[2], const double c[2]) {
  const double left = (a[0] - c[0]) * (b[1] - c[1]);
  const double right = (a[1] - c[1]) * (b[0] - c[0]);
  const double det = left - right;
  const double bound = kOrientBound * (std::fabs(left) + std::fabs(right));
  if (det > bound) return 1;
  if (-det > bound) return -1;
  if (left == 0.0 && right == 0.0) return 0;
  return orient2d_exact(a, b, c);
}

int incircle_sign(const double a[2], const double b[2], const double c[2], const double d[2]) {
  const double adx = a[0] - d[0], ady = a[1] - d[1];
  const double bdx = b[0] - d[0], bdy = b[1] - d[1];
  const double cdx = c[0] - d[0], cdy = c[1] - d[1];
  const double bc1 = bdx * cdy, bc2 = cdx * bdy;
  const double ca1 = cdx * ady, ca2 = adx * cdy;
  const double ab1 = adx * bdy, ab2 = bdx * ady;
  const double alift = adx * adx + ady * ady;
  const double blift = bdx * bdx + bdy * bdy;
  const double clift = cdx * cdx + cdy * cdy;
  const double det = alift * (bc1 - bc2) + blift * (ca1 - ca2) + clift * (ab1 - ab2);
  const double permanent = (std::fabs(bc1) + std::fabs(bc2)) * alift + (std::fabs(ca1) + std::fabs(ca2)) * blift +
                           (std::fabs(ab1) + std::fabs(ab2)) * clift;
  const double bound = kIncircleBound * permanent;
  if (det > bound) return 1;
  if (-det > bound) return -1;
  return incircle_exact(a, b, c, d);
}

}  // namespace qv
