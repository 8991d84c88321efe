// Exact-sign orientation and in-circle tests. The fast path evaluates the
// determinant in doubles and accepts its sign when it exceeds a bound on the
// rounding error; otherwise the determinant is recomputed exactly as a sum of
// non-overlapping doubles (an expansion) and the sign of its largest
// component is taken.

#include "common/predicates/robust_predicates.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv {
namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon() / 2;  // 2^-53
constexpr double kOrientBound = (3.0 + 16.0 * kEpsilon) * kEpsilon;
constexpr double kIncircleBound = (10.0 + 96.0 * kEpsilon) * kEpsilon;
// Generous against the rounding of the three differences, the minors and
// the sum: the exact path only costs time.
constexpr double kOrient3dBound = (16.0 + 256.0 * kEpsilon) * kEpsilon;
// As generous for the lifted 4 x 4 determinant of the in-sphere test.
constexpr double kInsphereBound = (48.0 + 1024.0 * kEpsilon) * kEpsilon;
// Products that underflow lose up to 2^-1075 each, whatever their size; with
// every difference below 2^33 in magnitude (see below) a few hundred such
// losses times the largest cofactors stay far below this.
constexpr double kUnderflowBound = 0x1p-900;

// The power of two that brings the largest difference m near 1, or 0 when m
// already lies where no product of five differences over- or underflows
// beyond what kUnderflowBound covers. Clamped so that 2^k is a double.
inline int unit_exponent(double m) {
  if (!(m > 0) || (m >= 0x1p-32 && m <= 0x1p32)) return 0;
  return std::clamp(-std::ilogb(m), -1000, 1000);
}

// The same exponent without the free range: the exact paths always work
// near 1, where no product of their components over- or underflows.
// The larger magnitude of x and y, without the library's NaN handling.
inline double larger(double x, double y) {
  x = std::fabs(x), y = std::fabs(y);
  return x > y ? x : y;
}

inline int exact_exponent(double m) { return !(m > 0) ? 0 : std::clamp(-std::ilogb(m), -1000, 1000); }

// Coordinates beyond 2^1020 in magnitude: their differences could overflow,
// and infinite or NaN components break the expansions' bounds. The exact
// paths scale such points by 2^-16 first, which keeps every sign (exactly
// but for coordinates that fall below the normal range on the way). The
// fast paths need no such care: an overflow there leaves no sign that
// passes their bound. Infinite or NaN coordinates, outside what the
// predicates take, have no sign: 0.
constexpr double kHugeCoordinate = 0x1p1020;

template <int K, int D>
struct Shrunk {
  double x[K][D];
  bool any = false;
  bool broken = false;

  explicit Shrunk(const double *const (&p)[K]) {
    for (int r = 0; r < K; ++r)
      for (int i = 0; i < D; ++i) {
        any = any || std::fabs(p[r][i]) > kHugeCoordinate;
        broken = broken || !std::isfinite(p[r][i]);
      }
    if (!any || broken) return;
    for (int r = 0; r < K; ++r)
      for (int i = 0; i < D; ++i) x[r][i] = std::ldexp(p[r][i], -16);
  }
};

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

// h += f by merging the two by magnitude: linear in their lengths where
// accumulate is quadratic. Both are non-overlapping, smallest first.
template <int N, int L>
void merge_into(Expansion<N> &h, const Expansion<L> &f) {
  static_assert(N >= L, "room for the sum");
  double e[N];
  const int en = h.n;
  std::copy(h.c, h.c + en, e);
  int i = 0, j = 0, k = 0;
  // The next smaller-magnitude component of the two.
  auto next = [&]() {
    if (j >= f.n || (i < en && std::fabs(e[i]) <= std::fabs(f.c[j]))) return e[i++];
    return f.c[j++];
  };
  double q = next();
  while (i < en || j < f.n) {
    double sum = 0.0, err = 0.0;
    two_sum(q, next(), sum, err);
    if (err != 0.0) h.c[k++] = err;
    q = sum;
  }
  if (q != 0.0 || k == 0) h.c[k++] = q;
  h.n = k;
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

// e scaled by 2^k: exact while no component underflows.
Expansion<2> scaled(Expansion<2> e, int k) {
  for (int i = 0; i < e.n; ++i) e.c[i] = std::ldexp(e.c[i], k);
  return e;
}

// Differences of points of a line or plane, exact as two components each and
// scaled by a power of two that brings the largest near 1 (see below).
template <int K>
void scaled_differences(const double *const p[K], const double *o, int dim, Expansion<2> *out) {
  double largest = 0.0;
  for (int r = 0; r < K; ++r)
    for (int i = 0; i < dim; ++i) {
      Expansion<2> &x = out[r * dim + i];
      x = difference(p[r][i], o[i]);
      largest = std::max(largest, std::fabs(x.c[x.n - 1]));
    }
  const int scale = exact_exponent(largest);
  for (int r = 0; r < K * dim; ++r) out[r] = scaled(out[r], scale);
}

int orient2d_exact(const double a[2], const double b[2], const double c[2]) {
  if (const Shrunk<3, 2> s({a, b, c}); s.broken || s.any)
    return s.broken ? 0 : orient2d_exact(s.x[0], s.x[1], s.x[2]);
  const double *const p[2] = {a, b};
  Expansion<2> d[4];  // a - c, b - c
  scaled_differences<2>(p, c, 2, d);
  return cross(d[0], d[1], d[2], d[3]).sign();
}

int incircle_exact(const double a[2], const double b[2], const double c[2], const double d[2]) {
  if (const Shrunk<4, 2> s({a, b, c, d}); s.broken || s.any)
    return s.broken ? 0 : incircle_exact(s.x[0], s.x[1], s.x[2], s.x[3]);
  const double *const p[3] = {a, b, c};
  Expansion<2> diff[6];
  scaled_differences<3>(p, d, 2, diff);
  const Expansion<2> dx[3] = {diff[0], diff[2], diff[4]};
  const Expansion<2> dy[3] = {diff[1], diff[3], diff[5]};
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

int orient3d_exact(const double a[3], const double b[3], const double c[3], const double d[3]) {
  if (const Shrunk<4, 3> s({a, b, c, d}); s.broken || s.any)
    return s.broken ? 0 : orient3d_exact(s.x[0], s.x[1], s.x[2], s.x[3]);
  Expansion<2> u[3], v[3], w[3];
  double largest = 0.0;
  for (int i = 0; i < 3; ++i) {
    u[i] = difference(b[i], a[i]), v[i] = difference(c[i], a[i]), w[i] = difference(d[i], a[i]);
    largest = std::max({largest, std::fabs(u[i].c[u[i].n - 1]), std::fabs(v[i].c[v[i].n - 1]),
                        std::fabs(w[i].c[w[i].n - 1])});
  }
  // The sign is that of the determinant scaled by a power of two, where
  // the products of the components neither overflow nor underflow.
  const int scale = exact_exponent(largest);
  for (int i = 0; i < 3; ++i) u[i] = scaled(u[i], scale), v[i] = scaled(v[i], scale), w[i] = scaled(w[i], scale);
  Expansion<192> total;
  total.n = 1;
  total.c[0] = 0.0;
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    // u_i (v_j w_k - v_k w_j), the cyclic expansion along u.
    Expansion<64> term;
    multiply(u[i], cross(v[j], v[k], w[j], w[k]), term);
    accumulate(total, term);
  }
  return total.sign();
}

// e in place as a strongly non-overlapping expansion of the same value: a
// long sum of products shrinks back to the few components its value needs.
template <int N>
void compress(Expansion<N> &e) {
  if (e.n < 2) return;
  int bottom = e.n - 1;
  double q = e.c[bottom];
  for (int i = e.n - 2; i >= 0; --i) {
    double sum = 0.0, err = 0.0;
    two_sum(q, e.c[i], sum, err);
    if (err != 0.0) {
      e.c[bottom--] = sum;
      q = err;
    } else {
      q = sum;
    }
  }
  int top = 0;
  for (int i = bottom + 1; i < e.n; ++i) {
    double sum = 0.0, err = 0.0;
    two_sum(e.c[i], q, sum, err);
    if (err != 0.0) e.c[top++] = err;
    q = sum;
  }
  e.c[top++] = q;
  e.n = top;
}

// det [x; y; z] of exact rows of D components each.
template <int D>
Expansion<96 * D * D * D> det3(const Expansion<D> x[3], const Expansion<D> y[3], const Expansion<D> z[3]) {
  Expansion<96 * D * D * D> total;
  total.n = 1;
  total.c[0] = 0.0;
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    Expansion<4 * D * D> p, q;
    multiply(y[j], z[k], p);
    multiply(y[k], z[j], q);
    Expansion<8 * D * D> minor;
    minor.n = 1;
    minor.c[0] = 0.0;
    merge_into(minor, p);
    merge_into(minor, negated(q));
    compress(minor);
    Expansion<16 * D * D * D> term;
    multiply(x[i], minor, term);
    merge_into(total, term);
    compress(total);
  }
  return total;
}

// Sign of the lifted determinant det [u_r, |u_r|^2] (rows r = 0..3, the
// differences to e held exactly in D components each), expanded along the
// lift column.
template <int D>
int insphere_lifted_exact(const Expansion<D> u[4][3]) {
  // Room for a part beside any compressed sum (which needs a few dozen
  // components at most). Adding to a long expansion costs its length, so
  // the sum is compressed as soon as it grows.
  constexpr int kRoom = 2048 * D;
  Expansion<kRoom> total;
  total.n = 1;
  total.c[0] = 0.0;
  for (int r = 0; r < 4; ++r) {
    Expansion<12 * D * D> lift;
    lift.n = 1;
    lift.c[0] = 0.0;
    for (int i = 0; i < 3; ++i) {
      Expansion<4 * D * D> square;
      multiply(u[r][i], u[r][i], square);
      merge_into(lift, square);
    }
    compress(lift);
    int o[3], n = 0;
    for (int x = 0; x < 4; ++x)
      if (x != r) o[n++] = x;
    auto minor = det3<D>(u[o[0]], u[o[1]], u[o[2]]);
    compress(minor);
    const double sign = r % 2 == 0 ? -1.0 : 1.0;  // cofactor signs of the fourth column
    for (int j = 0; j < lift.n; ++j) {
      Expansion<2 * 96 * D * D * D> part;
      scale(minor, sign * lift.c[j], part);
      merge_into(total, part);
      if (total.n > 32) compress(total);
    }
  }
  return total.sign();
}

// A double-double value hi + lo (|lo| at most half an ulp of hi): about 106
// bits, enough to settle nearly every sign the plain doubles cannot, at a
// tenth of the exact path's cost.
struct Twofold {
  double hi = 0.0, lo = 0.0;
};

inline Twofold fold(double a, double b) {  // |a| >= |b| or a == 0
  Twofold r;
  r.hi = a + b;
  r.lo = b - (r.hi - a);
  return r;
}

inline Twofold operator+(Twofold a, Twofold b) {
  double s = 0.0, e = 0.0, t = 0.0, f = 0.0;
  two_sum(a.hi, b.hi, s, e);
  two_sum(a.lo, b.lo, t, f);
  e += t;
  Twofold r = fold(s, e);
  r.lo += f;
  return fold(r.hi, r.lo);
}

inline Twofold operator-(Twofold a) { return {-a.hi, -a.lo}; }
inline Twofold operator-(Twofold a, Twofold b) { return a + -b; }

inline Twofold operator*(Twofold a, Twofold b) {
  double p = 0.0, e = 0.0;
  two_product(a.hi, b.hi, p, e);
  e += a.hi * b.lo + a.lo * b.hi;
  return fold(p, e);
}

// The in-sphere determinant in double-double from differences held exactly
// as hi + lo; 0 when its error bound does not settle the sign. The bound is
// generous (about 55 units of 2^-106 of the permanent are needed): the exact
// path only costs time.
int insphere_twofold(const Twofold u[4][3], double permanent) {
  constexpr double kTwofoldBound = 512.0 * kEpsilon * kEpsilon;
  // Far from underflow and overflow, where the relative bounds hold.
  if (!(permanent > 1e-250 && permanent < 1e250)) return 0;
  Twofold det;
  for (int r = 0; r < 4; ++r) {
    int o[3], n = 0;
    for (int x = 0; x < 4; ++x)
      if (x != r) o[n++] = x;
    const Twofold *x = u[o[0]], *y = u[o[1]], *z = u[o[2]];
    Twofold minor;
    for (int i = 0; i < 3; ++i) {
      const int j = (i + 1) % 3, k = (i + 2) % 3;
      minor = minor + x[i] * (y[j] * z[k] - y[k] * z[j]);
    }
    const Twofold lift = u[r][0] * u[r][0] + u[r][1] * u[r][1] + u[r][2] * u[r][2];
    det = r % 2 == 0 ? det - lift * minor : det + lift * minor;
  }
  const double value = det.hi + det.lo, bound = kTwofoldBound * permanent;
  if (value > bound) return 1;
  if (-value > bound) return -1;
  return 0;
}

// The in-sphere determinant of the differences u to e in doubles, and its
// permanent (the same sum of products in magnitudes) for the error bound.
void insphere_doubles(const double u[4][3], double &det, double &permanent) {
  double lift[4];
  for (int r = 0; r < 4; ++r) lift[r] = u[r][0] * u[r][0] + u[r][1] * u[r][1] + u[r][2] * u[r][2];
  det = 0.0, permanent = 0.0;
  for (int r = 0; r < 4; ++r) {
    int o[3], n = 0;
    for (int x = 0; x < 4; ++x)
      if (x != r) o[n++] = x;
    const double *x = u[o[0]], *y = u[o[1]], *z = u[o[2]];
    double minor = 0.0, size = 0.0;
    for (int i = 0; i < 3; ++i) {
      const int j = (i + 1) % 3, k = (i + 2) % 3;
      minor += x[i] * (y[j] * z[k] - y[k] * z[j]);
      size += std::fabs(x[i]) * (std::fabs(y[j] * z[k]) + std::fabs(y[k] * z[j]));
    }
    det += (r % 2 == 0 ? -lift[r] : lift[r]) * minor;
    permanent += lift[r] * size;
  }
}

// The exact sign; differences that round exactly (nearby points, lattices)
// take the one-component path, sixteen times less work. The differences
// are scaled by a power of two that brings the largest near 1, where the
// products of five components neither overflow nor underflow (the sign of
// the homogeneous determinant does not change).
int insphere_lifted_exact(const double *const q[4], const double e[3]) {
  if (const Shrunk<5, 3> s({q[0], q[1], q[2], q[3], e}); s.broken || s.any) {
    if (s.broken) return 0;
    const double *const shrunk[4] = {s.x[0], s.x[1], s.x[2], s.x[3]};
    return insphere_lifted_exact(shrunk, s.x[4]);
  }
  Expansion<2> u2[4][3];
  double largest = 0.0;
  for (int r = 0; r < 4; ++r)
    for (int i = 0; i < 3; ++i) {
      u2[r][i] = difference(q[r][i], e[i]);
      largest = std::max(largest, std::fabs(u2[r][i].c[u2[r][i].n - 1]));
    }
  const int scale = exact_exponent(largest);
  Twofold t[4][3];
  double rounded[4][3];
  bool single = true;
  for (int r = 0; r < 4; ++r)
    for (int i = 0; i < 3; ++i) {
      u2[r][i] = scaled(u2[r][i], scale);
      single = single && u2[r][i].n == 1;
      t[r][i] = u2[r][i].n == 1 ? Twofold{u2[r][i].c[0], 0.0} : Twofold{u2[r][i].c[1], u2[r][i].c[0]};
      rounded[r][i] = t[r][i].hi;
    }
  double det = 0.0, permanent = 0.0;
  insphere_doubles(rounded, det, permanent);
  if (const int sign = insphere_twofold(t, permanent); sign != 0) return sign;
  if (!single) return insphere_lifted_exact<2>(u2);
  Expansion<1> u1[4][3];
  for (int r = 0; r < 4; ++r)
    for (int i = 0; i < 3; ++i) {
      u1[r][i].n = 1;
      u1[r][i].c[0] = u2[r][i].c[0];
    }
  return insphere_lifted_exact<1>(u1);
}

// The coordinate plane (dropped axis) in which the triangle keeps its area.
int projection_axis(const double a[3], const double b[3], const double c[3]) {
  for (int axis = 2; axis >= 0; --axis) {
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;
    const double pa[2] = {a[i], a[j]}, pb[2] = {b[i], b[j]}, pc[2] = {c[i], c[j]};
    if (orient2d_sign(pa, pb, pc) != 0) return axis;
  }
  return -1;
}

struct Flat {
  double p[2];
};

Flat flat(const double x[3], int axis) { return {{x[(axis + 1) % 3], x[(axis + 2) % 3]}}; }

// Whether x lies on the closed segment [a, b], all three collinear.
bool within(const Flat &a, const Flat &b, const Flat &x) {
  for (int i = 0; i < 2; ++i)
    if (x.p[i] < std::min(a.p[i], b.p[i]) || x.p[i] > std::max(a.p[i], b.p[i])) return false;
  return true;
}

bool segments_meet2d(const Flat &p, const Flat &q, const Flat &a, const Flat &b) {
  const int s1 = orient2d_sign(p.p, q.p, a.p), s2 = orient2d_sign(p.p, q.p, b.p);
  const int s3 = orient2d_sign(a.p, b.p, p.p), s4 = orient2d_sign(a.p, b.p, q.p);
  if (s1 * s2 < 0 && s3 * s4 < 0) return true;
  return (s1 == 0 && within(p, q, a)) || (s2 == 0 && within(p, q, b)) || (s3 == 0 && within(a, b, p)) ||
         (s4 == 0 && within(a, b, q));
}

bool inside2d(const Flat &a, const Flat &b, const Flat &c, const Flat &x) {
  const int s1 = orient2d_sign(a.p, b.p, x.p), s2 = orient2d_sign(b.p, c.p, x.p), s3 = orient2d_sign(c.p, a.p, x.p);
  return (s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0);
}

}  // namespace

int orient3d_sign(const double a[3], const double b[3], const double c[3], const double d[3]) {
  double ux = b[0] - a[0], uy = b[1] - a[1], uz = b[2] - a[2];
  double vx = c[0] - a[0], vy = c[1] - a[1], vz = c[2] - a[2];
  double wx = d[0] - a[0], wy = d[1] - a[1], wz = d[2] - a[2];
  // Differences far from 1 are brought near it by a power of two, as for
  // the in-sphere test, so that the products keep their relative bound.
  const double largest = larger(larger(larger(ux, uy), larger(uz, vx)), larger(larger(vy, vz), larger(wx, larger(wy, wz))));
  if (!(largest >= 0x1p-32 && largest <= 0x1p32))
    if (const int scale = unit_exponent(largest); scale != 0)
      for (double *x : {&ux, &uy, &uz, &vx, &vy, &vz, &wx, &wy, &wz}) *x = std::ldexp(*x, scale);
  const double m1 = vy * wz - vz * wy, m2 = vz * wx - vx * wz, m3 = vx * wy - vy * wx;
  const double det = ux * m1 + uy * m2 + uz * m3;
  const double permanent = std::fabs(ux) * (std::fabs(vy * wz) + std::fabs(vz * wy)) +
                           std::fabs(uy) * (std::fabs(vz * wx) + std::fabs(vx * wz)) +
                           std::fabs(uz) * (std::fabs(vx * wy) + std::fabs(vy * wx));
  const double bound = kOrient3dBound * permanent + kUnderflowBound;
  if (det > bound) return 1;
  if (-det > bound) return -1;
  if (permanent == 0.0 && det == 0.0) return 0;
  return orient3d_exact(a, b, c, d);
}

bool collinear3d(const double a[3], const double b[3], const double c[3]) { return projection_axis(a, b, c) < 0; }

int insphere_sign(const double a[3], const double b[3], const double c[3], const double d[3], const double e[3]) {
  const int orientation = orient3d_sign(a, b, c, d);
  if (orientation == 0) return 0;
  const double *const q[4] = {a, b, c, d};
  double u[4][3], largest = 0.0;
  for (int r = 0; r < 4; ++r)
    for (int i = 0; i < 3; ++i) u[r][i] = q[r][i] - e[i], largest = std::max(largest, std::fabs(u[r][i]));
  // Far from 1 the products of five differences would over- or underflow:
  // a power of two (exact but for underflow, which kUnderflowBound covers)
  // brings them back without changing the sign.
  if (const int scale = unit_exponent(largest); scale != 0)
    for (auto &row : u)
      for (double &x : row) x = std::ldexp(x, scale);
  double det = 0.0, permanent = 0.0;
  insphere_doubles(u, det, permanent);
  const double bound = kInsphereBound * permanent + kUnderflowBound;
  int lifted = 0;
  if (det > bound) {
    lifted = 1;
  } else if (-det > bound) {
    lifted = -1;
  } else if (permanent != 0.0 || det != 0.0) {
    lifted = insphere_lifted_exact(q, e);
  }
  // The lifted determinant is minus the orientation for a point inside.
  return -lifted * orientation;
}

bool segment_meets_triangle(const double p[3], const double q[3], const double a[3], const double b[3],
                            const double c[3]) {
  // Closed boxes apart along an axis share no point: no predicate needed
  // (most pairs a mesh check asks about are neighbours that only touch).
  for (int k = 0; k < 3; ++k)
    if (std::max(p[k], q[k]) < std::min({a[k], b[k], c[k]}) || std::max({a[k], b[k], c[k]}) < std::min(p[k], q[k]))
      return false;
  const int sp = orient3d_sign(a, b, c, p), sq = orient3d_sign(a, b, c, q);
  if (sp * sq > 0) return false;
  if (sp == 0 && sq == 0) {
    const int axis = projection_axis(a, b, c);
    if (axis < 0) return false;
    const Flat fp = flat(p, axis), fq = flat(q, axis), fa = flat(a, axis), fb = flat(b, axis), fc = flat(c, axis);
    return inside2d(fa, fb, fc, fp) || inside2d(fa, fb, fc, fq) || segments_meet2d(fp, fq, fa, fb) ||
           segments_meet2d(fp, fq, fb, fc) || segments_meet2d(fp, fq, fc, fa);
  }
  // The line through p and q pierces the plane once: inside the closed
  // triangle when it turns the same way round all three sides.
  const int s1 = orient3d_sign(p, q, a, b), s2 = orient3d_sign(p, q, b, c), s3 = orient3d_sign(p, q, c, a);
  return (s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0);
}

bool triangles_meet(const double *const t[3], const double *const u[3]) {
  for (int i = 0; i < 3; ++i) {
    if (segment_meets_triangle(t[i], t[(i + 1) % 3], u[0], u[1], u[2])) return true;
    if (segment_meets_triangle(u[i], u[(i + 1) % 3], t[0], t[1], t[2])) return true;
  }
  return false;
}

// With one corner in common, the side facing it in either triangle meets
// the other (the common part of two triangles through a point runs from
// that point to a side of one of them).
bool mesh_triangles_cross(const int nt[3], const double *const t[3], const int nu[3], const double *const u[3]) {
  int shared = 0, it = -1, iu = -1;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (nt[i] == nu[j]) ++shared, it = i, iu = j;
  if (shared == 0) return triangles_meet(t, u);
  if (shared == 3) return true;
  if (shared == 1)
    return segment_meets_triangle(t[(it + 1) % 3], t[(it + 2) % 3], u[0], u[1], u[2]) ||
           segment_meets_triangle(u[(iu + 1) % 3], u[(iu + 2) % 3], t[0], t[1], t[2]);
  int ft = 0, fu = 0;  // the corners not in common
  for (int i = 0; i < 3; ++i) {
    bool in_u = false, in_t = false;
    for (int j = 0; j < 3; ++j) in_u |= nt[i] == nu[j], in_t |= nu[i] == nt[j];
    if (!in_u) ft = i;
    if (!in_t) fu = i;
  }
  const double *s = t[(ft + 1) % 3], *e = t[(ft + 2) % 3];
  if (orient3d_sign(s, e, t[ft], u[fu]) != 0) return false;
  // Coplanar: any point off the plane turns the far corners the same way
  // round the common side exactly when they lie on one side of it.
  double d1[3], d2[3], n[3], scale = 0;
  for (int k = 0; k < 3; ++k) {
    d1[k] = e[k] - s[k], d2[k] = t[ft][k] - s[k];
    scale = std::max({scale, std::fabs(d1[k]), std::fabs(d2[k])});
  }
  n[0] = d1[1] * d2[2] - d1[2] * d2[1], n[1] = d1[2] * d2[0] - d1[0] * d2[2], n[2] = d1[0] * d2[1] - d1[1] * d2[0];
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (!(scale > 0)) scale = 1;
  for (int axis = -1; axis < 3; ++axis) {
    double lift[3];
    for (int k = 0; k < 3; ++k)
      lift[k] = s[k] + scale * (axis < 0 ? (length > 0 ? n[k] / length : 0) : (k == axis ? 1 : 0));
    const int side_t = orient3d_sign(s, e, lift, t[ft]), side_u = orient3d_sign(s, e, lift, u[fu]);
    if (side_t != 0 && side_u != 0) return side_t == side_u;
  }
  return false;
}

int orient2d_sign(const double a[2], const double b[2], const double c[2]) {
  double d[4] = {a[0] - c[0], a[1] - c[1], b[0] - c[0], b[1] - c[1]};
  // Differences far from 1 are brought near it by a power of two, as in 3D.
  const double largest = larger(larger(d[0], d[1]), larger(d[2], d[3]));
  if (!(largest >= 0x1p-32 && largest <= 0x1p32))
    if (const int scale = unit_exponent(largest); scale != 0)
      for (double &x : d) x = std::ldexp(x, scale);
  const double left = d[0] * d[3];
  const double right = d[1] * d[2];
  const double det = left - right;
  const double bound = kOrientBound * (std::fabs(left) + std::fabs(right)) + kUnderflowBound;
  if (det > bound) return 1;
  if (-det > bound) return -1;
  if (left == 0.0 && right == 0.0) return 0;
  return orient2d_exact(a, b, c);
}

int incircle_sign(const double a[2], const double b[2], const double c[2], const double d[2]) {
  double u[6] = {a[0] - d[0], a[1] - d[1], b[0] - d[0], b[1] - d[1], c[0] - d[0], c[1] - d[1]};
  const double largest = larger(larger(larger(u[0], u[1]), larger(u[2], u[3])), larger(u[4], u[5]));
  if (!(largest >= 0x1p-32 && largest <= 0x1p32))
    if (const int scale = unit_exponent(largest); scale != 0)
      for (double &x : u) x = std::ldexp(x, scale);
  const double adx = u[0], ady = u[1], bdx = u[2], bdy = u[3], cdx = u[4], cdy = u[5];
  const double bc1 = bdx * cdy, bc2 = cdx * bdy;
  const double ca1 = cdx * ady, ca2 = adx * cdy;
  const double ab1 = adx * bdy, ab2 = bdx * ady;
  const double alift = adx * adx + ady * ady;
  const double blift = bdx * bdx + bdy * bdy;
  const double clift = cdx * cdx + cdy * cdy;
  const double det = alift * (bc1 - bc2) + blift * (ca1 - ca2) + clift * (ab1 - ab2);
  const double permanent = (std::fabs(bc1) + std::fabs(bc2)) * alift + (std::fabs(ca1) + std::fabs(ca2)) * blift +
                           (std::fabs(ab1) + std::fabs(ab2)) * clift;
  const double bound = kIncircleBound * permanent + kUnderflowBound;
  if (det > bound) return 1;
  if (-det > bound) return -1;
  return incircle_exact(a, b, c, d);
}

}  // namespace qv
