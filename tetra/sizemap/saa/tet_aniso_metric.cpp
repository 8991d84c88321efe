/*
 * Averages symmetric 3 x 3 metrics through their logarithms. Each metric is split into eigenvalues
 * and eigenvectors, rebuilt with the logarithms of its eigenvalues and added with its weight; the
 * sum is split again and rebuilt with exponentials. The eigenvalues are roots of the
 * characteristic cubic, and the kind of root (distinct, double, triple) that tet_aniso_cubic_roots
 * returns decides how tet_aniso_eigenvectors builds the axes. Stored metrics run m11, m12, m22,
 * m13, m23, m33, while the decomposition wants m13 before m22, so log_mean swaps those two entries
 * around its work. Failures return a code or false and may be described through AnisoTrace.
 */
#include "tetra/sizemap/saa/tet_aniso_metric.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string_view>
#include <utility>

#include "common/numerics/vec.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/state/kernel_words.h"

namespace qv::tetra {

void AnisoTrace::print(const char *format, ...) const {
  if (!write) return;
  // A longer message is cut to 511 characters by vsnprintf, not overrun.
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  write(data, text);
}

namespace {

// Tolerances of the root finder.
constexpr double kEpsDisc = 1e-10;    // relative test on a discriminant
constexpr double kEpsRes = 1e-12;     // a root's residual above which it is a problem
constexpr double kEpsDbl = 1e-15;     // a critical point's residual below which it is a double root
constexpr double kEpsNewton = 1e-18;  // a residual that ends Newton's iteration at once
constexpr double kEpsStep = 1e-7;     // a relative step that ends Newton's iteration
constexpr double kEpsEqual = 1e-5;    // relative distance under which two roots merge
constexpr int kNewtonSteps = 100;

constexpr double kTinyEntry = 1e-300;   // a matrix below it everywhere is zero
constexpr double kTinyEigen = 1e-100;   // an eigenvalue below it has no usable logarithm
// exp(690) is about 5e299 and exp(-690) about 2e-300, both within the normal range of a double, so
// the exponentials neither overflow nor vanish.
constexpr double kLargestExponent = 690.0;

struct Cubic {
  double a, b, c;
  double operator()(double x) const { return ((x + a) * x + b) * x + c; }
};

void print_cubic(const AnisoTrace &trace, const Cubic &p, double x) {
  trace.print("\t P(X)  =  X^3 + %12.8e*X^2 + %12.8e*X + %12.8e => %12.8e\n", p.a, p.b, p.c, p(x));
}

// The gap must be under 1e-5 of the mean magnitude: 1 and 1.000005 merge, 1 and 1.00002 do not.
bool equal_roots(double u, double v) { return (std::fabs(u) + std::fabs(v)) * kEpsEqual > 2.0 * std::fabs(u - v); }

// Of two equal roots the one with the smaller residual stands for both.
void merge(const Cubic &p, double &u, double &v) {
  if (std::fabs(p(v)) < std::fabs(p(u)))
    u = v;
  else
    v = u;
}

int deflate_and_merge(const Cubic &p, double root, double roots[3], const AnisoTrace &trace) {
  // Dividing P by (X - root) leaves X^2 + d X + (root d + b), and q is its discriminant. For roots
  // 1, 2, 4 (a = -7, b = 14) and root = 1: d = -6, the constant is 8, q = 4, and the other two
  // come out as 2 and 4.
  const double d = p.a + root;
  const double q = d * d - 4.0 * (root * d + p.b);
  // A discriminant that is only rounding noise, of either sign, counts as zero. The pair goes into
  // slots 0 and 1 and the simple root into slot 2, the layout tet_aniso_eigenvectors relies on for
  // kRootsDouble.
  if (d * d * kEpsDisc > std::fabs(q)) {
    roots[0] = roots[1] = -d / 2.0;
    roots[2] = root;
    return kRootsDouble;
  }
  if (q < 0.0) {
    trace.print("\n  ## WARNING Newton : Only one real root !\n");
    trace.print("\t Root 1   = %12.8e\n", root);
    trace.print("\t P(X)\t  = X^3 + %12.8e*X^2 + %12.8e*X + %12.8e\n", p.a, p.b, p.c);
    trace.print("\t P2(X)    = X^2 + %12.8e*X + %12.8e\n", d, root * d + p.b);
    trace.print("\t delta P2 = %12.8e  for eps = %12.8e\n", q, kEpsDisc);
    return kRootsFailed;
  }
  double x = -(d + std::sqrt(q)) / 2.0, y = root, z = (std::sqrt(q) - d) / 2.0;
  // Large residuals are only reported here; the roots are still returned.
  if (std::fabs(p(x)) > kEpsRes || std::fabs(p(z)) > kEpsRes) {
    trace.print("\n  ## WARNING Newton : Problem with obtained roots !\n");
    trace.print("\t Roots   = %12.8e %12.8e %12.8e\n", x, y, z);
    trace.print("\t P(Root) = %12.8e %12.8e %12.8e\n", p(x), p(y), p(z));
    trace.print("\t P(X)    = X^3 + %12.8e*X^2 + %12.8e*X + %12.8e\n", p.a, p.b, p.c);
  }
  int kind = kRootsDistinct;
  if (equal_roots(x, y)) {
    merge(p, x, y);
    kind = kRootsDouble;
    if (equal_roots(y, z)) {
      merge(p, y, z);
      x = y;
      kind = kRootsTriple;
    }
  } else if (equal_roots(y, z)) {
    // The pair must end in x and y. Here it sits in y and z, so swapping x with z moves the simple
    // root last.
    merge(p, y, z);
    std::swap(x, z);
    kind = kRootsDouble;
  } else if (equal_roots(x, z)) {
    // The pair is x and z: (3, 1, 3) becomes (3, 3, 1). The simple root has to be saved into z
    // before y is overwritten.
    merge(p, x, z);
    z = y;
    y = x;
    kind = kRootsDouble;
  }
  roots[0] = x;
  roots[1] = y;
  roots[2] = z;
  return kind;
}

// Internal order: 0 m11, 1 m12, 2 m13, 3 m22, 4 m23, 5 m33.
void shifted_rows(const double m[6], double lambda, double rows[3][3]) {
  const double r[3][3] = {{m[0] - lambda, m[1], m[2]}, {m[1], m[3] - lambda, m[4]}, {m[2], m[4], m[5] - lambda}};
  std::copy(&r[0][0], &r[0][0] + 9, &rows[0][0]);
}

double norm2(const double v[3]) { return qv::dot3(v, v); }

// A zero vector (only for a degenerate matrix) becomes the given axis.
void normalise(double v[3], int axis) {
  const double n = qv::norm3(v);
  if (n > 0.0 && std::isfinite(n)) {
    v[0] /= n;
    v[1] /= n;
    v[2] /= n;
  } else {
    v[0] = v[1] = v[2] = 0.0;
    v[axis] = 1.0;
  }
}

// Of three candidates the longest; a later one wins a tie.
void longest_of(const double c[3][3], double out[3]) {
  int best = 0;
  if (norm2(c[1]) >= norm2(c[best])) best = 1;
  if (norm2(c[2]) >= norm2(c[best])) best = 2;
  std::copy(c[best], c[best] + 3, out);
}

// The null direction of M - lambda I: its longest cross product of rows.
void null_direction(const double m[6], double lambda, double out[3], int axis) {
  // For a simple eigenvalue the shifted rows span a plane, and the cross product of two
  // independent rows is its normal, the eigenvector. Two rows may be parallel or zero, hence the
  // three tries: for diag(1, 2, 4) and lambda 1 the first row vanishes and only the last product,
  // (3, 0, 0), is usable.
  double rows[3][3], c[3][3];
  shifted_rows(m, lambda, rows);
  qv::cross3(rows[0], rows[2], c[0]);
  qv::cross3(rows[0], rows[1], c[1]);
  qv::cross3(rows[1], rows[2], c[2]);
  longest_of(c, out);
  normalise(out, axis);
}

// Exchanges m22 and m13, which turns stored order into internal order and, applied again, back.
void swap_order(double *m) { std::swap(m[2], m[3]); }

bool eigen_ok(const double lambda[3]) {
  return lambda[0] >= kTinyEigen && lambda[1] >= kTinyEigen && lambda[2] >= kTinyEigen;
}

// The log-mean of n stored metrics, each swapped to internal order for the
// work and back before the return.
bool log_mean(int n, const double *weights, double *const *metrics, double *result, const AnisoTrace &trace) {
  // The metrics must be distinct arrays: one passed twice would be swapped twice and read in the
  // wrong order. No path may return before the second swap below.
  for (int i = 0; i < n; ++i) swap_order(metrics[i]);
  double sum[6] = {0, 0, 0, 0, 0, 0};
  bool ok = true;
  for (int i = 0; i < n && ok; ++i) {
    double lambda[3], vectors[9], log_metric[6];
    ok = tet_aniso_eigen_decompose(metrics[i], lambda, vectors, trace) == 1 && eigen_ok(lambda);
    if (!ok) break;
    // Averaging logarithms gives a geometric mean: the identity and 16 times the identity, at
    // weights 0.5 each, have logarithms 0 and 2.77, mean 1.39, and the result is 4 times the
    // identity.
    for (double &l : lambda) l = std::log(l);
    tet_aniso_rebuild_metric(lambda, vectors, log_metric);
    for (int j = 0; j < 6; ++j) sum[j] += weights[i] * log_metric[j];
  }
  double mean[6];
  if (ok) {
    double lambda[3], vectors[9];
    // These are eigenvalues of a logarithm, so zero and negative ones are valid and eigen_ok is
    // not applied; only their size is limited.
    ok = tet_aniso_eigen_decompose(sum, lambda, vectors, trace) == 1;
    for (double l : lambda) ok = ok && std::fabs(l) <= kLargestExponent;
    if (ok) {
      for (double &l : lambda) l = std::exp(l);
      tet_aniso_rebuild_metric(lambda, vectors, mean);
      swap_order(mean);
    }
  }
  for (int i = 0; i < n; ++i) swap_order(metrics[i]);
  // Copied after the inputs are restored, so result may be one of them; on failure result is left
  // untouched.
  if (ok) std::copy(mean, mean + 6, result);
  return ok;
}

}  // namespace

int tet_aniso_cubic_roots(double roots[3], double a, double b, double c, const AnisoTrace &trace) {
  if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c)) return kRootsFailed;
  const Cubic p{a, b, c};
  const double e = 2.0 * a;
  // The discriminant of P' = 3 X^2 + e X + b. Its sign tells whether P has two turning points,
  // which three real roots that are not all equal require.
  const double delta = e * e - 12.0 * b;
  if (delta <= e * e * kEpsDisc) {
    // Clearly negative means P rises everywhere and has a single real root, which is a failure
    // here. Near zero leaves the triple root as the only accepted case: a = -3, b = 3, c = -1
    // gives delta = 0 and x = 1.
    if (std::fabs(delta) > e * e * kEpsDisc) {
      trace.print("\n  ## WARNING Newton 1 : No real roots !\n");
      trace.print("\t P'(X) = %12.8e*X^2 + %12.8e*X + %12.8e\n", 3.0, e, b);
      trace.print("\t delta = %12.8e\n", delta);
      return kRootsFailed;
    }
    const double x = -e / 6.0;
    if (std::fabs(p(x)) > kEpsRes) {
      trace.print("\n  ## WARNING Newton : Problem with triple root !\n");
      trace.print("\t X     = %12.8e\n", x);
      trace.print("\t P'(X) = %12.8e*X^2 + %12.8e*X + %12.8e => %12.8e\n", 3.0, e, b, (3.0 * x + e) * x + b);
      print_cubic(trace, p, x);
      return kRootsFailed;
    }
    roots[0] = roots[1] = roots[2] = x;
    return kRootsTriple;
  }

  const double s = std::sqrt(delta);
  // A turning point where P vanishes is a double root, and since the roots sum to -a the third is
  // -2r - a. For a = -4, b = 5, c = -2 the turning points are 5/3 and 1; P(1) = 0, so the roots
  // are 1, 1 and 2.
  for (const double r : {(s - e) / 6.0, (-e - s) / 6.0}) {
    if (std::fabs(p(r)) >= kEpsDbl) continue;
    const double simple = -2.0 * r - a;
    if (std::fabs(p(simple)) > kEpsRes) {
      trace.print("\n  ## WARNING Newton : Problem with double root !\n");
      trace.print("\t X     = %12.8e(d) %12.8e\n", r, simple);
      trace.print("\t P'(X) = %12.8e*X^2 + %12.8e*X + %12.8e => %12.8e(d) %12.8e\n", 3.0, e, b,
                  (3.0 * r + e) * r + b, (3.0 * simple + e) * simple + b);
      trace.print("\t P(X)  =  X^3 + %12.8e*X^2 + %12.8e*X + %12.8e => %12.8e(d) %12.8e\n", a, b, c, p(r),
                  p(simple));
      return kRootsFailed;
    }
    roots[0] = roots[1] = r;
    roots[2] = simple;
    return kRootsDouble;
  }

  // Newton from the inflection point, where P' is -delta/12, never 0.
  double t = -a / 3.0;
  // The iterate with the smallest residual is kept, because rounding can make the last step worse
  // than an earlier one.
  double best = t, best_residual = HUGE_VAL;
  for (int step = 1; step <= kNewtonSteps; ++step) {
    const double slope = (3.0 * t + e) * t + b;
    // With a zero slope the point stays where it is, and the step test or the step limit then ends
    // the loop.
    const double next = slope != 0.0 ? t - p(t) / slope : t;
    const double residual = std::fabs(p(next));
    if (residual < kEpsNewton) return deflate_and_merge(p, next, roots, trace);
    if (residual < best_residual) {
      best = next;
      best_residual = residual;
    }
    // Negated comparisons let a NaN step end the loop too; a best residual never set is still
    // HUGE_VAL and fails the next test.
    if (!(std::fabs(next - t) >= kEpsStep * std::fabs(next))) {
      if (!(best_residual <= kEpsRes)) {
        trace.print("\n  ## WARNING Newton : we haven't found a root !\n");
        trace.print("\t Best root = %12.8e\n", best);
        print_cubic(trace, p, best);
        trace.print("\t dist = %12.8e\n", std::fabs(next - t));
        return kRootsFailed;
      }
      return deflate_and_merge(p, best, roots, trace);
    }
    t = next;
  }
  if (!(best_residual <= kEpsRes)) {
    trace.print("\n  ## WARNING Newton : we haven't converged in 100 iterations !\n");
    trace.print("\t     Best root = %12.8e\n", best);
    trace.print("\t     P(X)  =  X^3 + %12.8e*X^2 + %12.8e*X + %12.8e => %12.8e\n", a, b, c, p(best));
    return kRootsFailed;
  }
  return deflate_and_merge(p, best, roots, trace);
}

int tet_aniso_eigenvectors(int kind, const double m[6], const double lambda[3], double v[9],
                           const AnisoTrace &trace) {
  double *e1 = v, *e2 = v + 3, *e3 = v + 6;
  switch (kind) {
    case kRootsTriple:
      std::fill(v, v + 9, 0.0);
      // With three equal eigenvalues the matrix is a multiple of the identity, so the coordinate
      // axes serve.
      e1[0] = e2[1] = e3[2] = 1.0;
      return 1;
    case kRootsDistinct:
      null_direction(m, lambda[0], e1, 0);
      null_direction(m, lambda[1], e2, 1);
      // Eigenvectors of different eigenvalues of a symmetric matrix are perpendicular, so the
      // third follows from the first two without another null direction.
      qv::cross3(e1, e2, e3);
      normalise(e3, 2);
      return 1;
    case kRootsDouble: {
      null_direction(m, lambda[2], e3, 2);
      double rows[3][3];
      shifted_rows(m, lambda[2], rows);
      longest_of(rows, e1);
      normalise(e1, 0);
      qv::cross3(e3, e1, e2);
      normalise(e2, 1);
      return 1;
    }
    default:
      trace.print("  ## ERROR: WRONG TYPE OF EIGENVALUES.\n");
      return 0;
  }
}

int tet_aniso_eigen_decompose(const double matrix[6], double lambda[3], double vectors[9], const AnisoTrace &trace) {
  // The root finder's residual limits are absolute, so the matrix is first divided by its largest
  // entry. This leaves the eigenvectors unchanged, and the eigenvalues are multiplied by g at the
  // end.
  double g = 0.0;
  for (int i = 0; i < 6; ++i) g = std::max(g, std::fabs(matrix[i]));
  if (!std::isfinite(g)) return 0;
  // A zero matrix is a valid input: the logarithms of identity metrics sum to one, and its zero
  // eigenvalues then become 1 under exp.
  if (g < kTinyEntry) {
    lambda[0] = lambda[1] = lambda[2] = 0.0;
    std::fill(vectors, vectors + 9, 0.0);
    vectors[0] = vectors[4] = vectors[8] = 1.0;
    return 1;
  }
  double m[6];
  for (int i = 0; i < 6; ++i) m[i] = matrix[i] / g;
  // Coefficients of the characteristic polynomial: minus the trace, the sum of the principal 2 x 2
  // minors, minus the determinant. diag(1, 0.5, 0.25) gives -1.75, 0.875 and -0.125.
  const double a = -(m[0] + m[3] + m[5]);
  const double b = m[0] * m[3] + m[0] * m[5] + m[3] * m[5] - m[1] * m[1] - m[2] * m[2] - m[4] * m[4];
  const double c = -(m[0] * (m[3] * m[5] - m[4] * m[4]) - m[1] * (m[1] * m[5] - m[4] * m[2]) +
                     m[2] * (m[1] * m[4] - m[3] * m[2]));
  const int kind = tet_aniso_cubic_roots(lambda, a, b, c, trace);
  if (kind == kRootsFailed) return 0;
  if (tet_aniso_eigenvectors(kind, m, lambda, vectors, trace) != 1) return 0;
  for (int i = 0; i < 3; ++i) lambda[i] *= g;
  return 1;
}

// Sums lambda e e^T over the three vectors, which must be orthonormal for the lambdas to be the
// result's eigenvalues. The output is in internal order, and negative lambdas are allowed, as
// log_mean needs for logarithms.
void tet_aniso_rebuild_metric(const double lambda[3], const double v[9], double m[6]) {
  std::fill(m, m + 6, 0.0);
  for (int i = 0; i < 3; ++i) {
    const double *e = v + 3 * i;
    const double l = lambda[i];
    m[0] += l * e[0] * e[0];
    m[1] += l * e[0] * e[1];
    m[2] += l * e[0] * e[2];
    m[3] += l * e[1] * e[1];
    m[4] += l * e[1] * e[2];
    m[5] += l * e[2] * e[2];
  }
}

// Takes stored order and does not scale, so the root finder's absolute limits apply to the
// metric's own magnitude. It returns the kind of root, and the eigenvalues are not sorted.
int tet_aniso_metric_eigenvalues(const double metric[6], double lambda[3], const AnisoTrace &trace) {
  const double m11 = metric[0], m12 = metric[1], m22 = metric[2], m13 = metric[3], m23 = metric[4],
               m33 = metric[5];
  const double a = -(m11 + m22 + m33);
  const double b = m11 * m22 + m11 * m33 + m22 * m33 - m12 * m12 - m13 * m13 - m23 * m23;
  const double c = -(m11 * (m22 * m33 - m23 * m23) - m12 * (m12 * m33 - m23 * m13) + m13 * (m12 * m23 - m22 * m13));
  return tet_aniso_cubic_roots(lambda, a, b, c, trace);
}

// The in-place forms reorder the inputs while they work, so nothing else may read those arrays
// during the call; they are put back on success and on failure alike.
bool tet_aniso_metric_mean2_inplace(const double w[2], double *m1, double *m2, double *result,
                                    const AnisoTrace &trace) {
  double *const metrics[2] = {m1, m2};
  return log_mean(2, w, metrics, result, trace);
}

bool tet_aniso_metric_mean3_inplace(const double w[3], double *m1, double *m2, double *m3, double *result,
                                    const AnisoTrace &trace) {
  double *const metrics[3] = {m1, m2, m3};
  return log_mean(3, w, metrics, result, trace);
}

bool tet_aniso_metric_mean4_inplace(const double w[4], double *m1, double *m2, double *m3, double *m4,
                                    double *result, const AnisoTrace &trace) {
  double *const metrics[4] = {m1, m2, m3, m4};
  return log_mean(4, w, metrics, result, trace);
}

// Works on copies, so the inputs can be const and the same metric may be given twice.
bool tet_aniso_metric_mean2(const double w[2], const double *m1, const double *m2, double *result,
                            const AnisoTrace &trace) {
  double c[2][6];
  std::copy(m1, m1 + 6, c[0]);
  std::copy(m2, m2 + 6, c[1]);
  return tet_aniso_metric_mean2_inplace(w, c[0], c[1], result, trace);
}

bool tet_aniso_metric_mean3(const double w[3], const double *m1, const double *m2, const double *m3, double *result,
                            const AnisoTrace &trace) {
  double c[3][6];
  std::copy(m1, m1 + 6, c[0]);
  std::copy(m2, m2 + 6, c[1]);
  std::copy(m3, m3 + 6, c[2]);
  return tet_aniso_metric_mean3_inplace(w, c[0], c[1], c[2], result, trace);
}

bool tet_aniso_metric_mean4(const double w[4], const double *m1, const double *m2, const double *m3,
                            const double *m4, double *result, const AnisoTrace &trace) {
  double c[4][6];
  std::copy(m1, m1 + 6, c[0]);
  std::copy(m2, m2 + 6, c[1]);
  std::copy(m3, m3 + 6, c[2]);
  std::copy(m4, m4 + 6, c[3]);
  return tet_aniso_metric_mean4_inplace(w, c[0], c[1], c[2], c[3], result, trace);
}

namespace {

// Writes each line of a text as one record of the trace unit.
void write_session_trace(void *data, const char *text) {
  // The pointer is not an address here but the session number itself, packed by
  // tet_aniso_session_trace.
  const auto k = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(data));
  auto &r = tet_sd_record(k);
  std::string_view rest(text);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    // Empty lines are written except for a newline that is the last character left: "\n text\n"
    // gives an empty record and then " text".
    if (end != 0 || rest.size() > 1) tet_unit_write(k, kw::FTRACE(r), line);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
}

}  // namespace

AnisoTrace tet_aniso_session_trace(std::int64_t k) {
  // With tracing off the empty AnisoTrace makes print return before any formatting.
  if (!kw::LTRACE(tet_sd_record(k))) return {};
  return {write_session_trace, reinterpret_cast<void *>(static_cast<std::intptr_t>(k))};
}

}  // namespace qv::tetra
