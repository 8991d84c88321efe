// Small shared routines of the older path: sorted searches, label merge,
// heap sort, projections, areas, the segment test, the simultaneous
// reduction of two metrics, the cube layers of the search grid, the hashed
// edge stack, the size laws, the element kinds and the patch mesh record.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/numerics/number_io.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/xoqms_m/xow.h"
#include "common/support/side_file.h"

namespace {

constexpr char kUnit[] = "xoshare";

double dot2(const double a[2], const double b[2]) { return a[0] * b[0] + a[1] * b[1]; }

// Gives the point of segment AB nearest to P: t is its parameter, kept within [0, 1], and d2 the
// squared distance.
template <int D>
void project_point_segment(const double *P, const double *A, const double *B, double *t, double *d2) {
  double ab[D], ap[D];
  double l2 = 0, s = 0;
  for (int i = 0; i < D; ++i) {
    ab[i] = B[i] - A[i];
    ap[i] = A[i] - P[i];
    l2 += ab[i] * ab[i];
    s += ap[i] * ab[i];
  }
  auto sq = [&](const double *X) {
    double d = 0;
    for (int i = 0; i < D; ++i) d += (X[i] - P[i]) * (X[i] - P[i]);
    return d;
  };
  // ap points from P to A, hence the minus sign. For P (1, 1), A (0, 0) and B (4, 0), s = -4 and
  // l2 = 16, so u = 0.25 and d2 = 1. A segment of length 0 falls back to A.
  const double u = l2 == 0 ? 0 : -s / l2;
  if (l2 == 0 || u <= 0) {
    *t = 0;
    *d2 = sq(A);
  } else if (u >= 1) {
    *t = 1;
    *d2 = sq(B);
  } else {
    *t = u;
    double d = 0;
    for (int i = 0; i < D; ++i) {
      const double x = A[i] + u * ab[i] - P[i];
      d += x * x;
    }
    *d2 = d;
  }
}

}  // namespace

// Needs ascending values from index 1, which leaves 0 free to mean not found. The search closes in
// on the first value not below x, so duplicates give the lowest index: 5 in 2, 5, 5, 9 gives 2.
int pxr_find_sorted_int(const std::int32_t *values, int n, std::int32_t x) {
  if (n <= 0) return 0;
  int lo = 1, hi = n;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (values[mid] < x)
      lo = mid + 1;
    else
      hi = mid;
  }
  return values[lo] == x ? lo : 0;
}

// Returns lo with values[lo] <= x < values[lo + 1] when x is in range. An x outside still gets an
// end interval, 1 or n - 1, and so does x equal to the last value. With n below 2 it returns 1
// without reading the array.
int pxr_find_interval(const double *values, int n, double x) {
  int lo = 1, hi = n;
  while (hi > lo + 1) {
    const int mid = lo + (hi - lo) / 2;
    if (x < values[mid])
      hi = mid;
    else
      lo = mid;
  }
  return lo;
}

void merge_labels(std::int32_t *labels, int n, int i, int j) {
  // The labels are copied first because the loop overwrites them. The indices i and j count as
  // labels too: for i = 2, j = 5 with labels 2 and 3, the entries equal to 3 or 5 all become 2.
  const std::int32_t four[4] = {i, j, labels[i], labels[j]};
  const std::int32_t keep = *std::min_element(four, four + 4);
  for (int k = 1; k <= n; ++k) {
    const std::int32_t v = labels[k];
    if (v != keep && (v == four[0] || v == four[1] || v == four[2] || v == four[3])) labels[k] = keep;
  }
}

void pxr_heapsort_ints(std::int32_t *values, int n) {
  if (n < 2) return;
  // The array is 1-based for callers; the shift makes the root index 0, on which the child formula
  // 2 * root + 1 depends.
  std::int32_t *a = values + 1;
  auto sift = [a](int root, int end) {
    while (2 * root + 1 < end) {
      int child = 2 * root + 1;
      if (child + 1 < end && a[child] < a[child + 1]) ++child;
      if (a[root] >= a[child]) return;
      std::swap(a[root], a[child]);
      root = child;
    }
  };
  // First builds a heap with the largest value on top, starting from the last parent. The second
  // loop then moves the top behind the shrinking heap.
  for (int i = n / 2 - 1; i >= 0; --i) sift(i, n);
  for (int end = n - 1; end > 0; --end) {
    std::swap(a[0], a[end]);
    sift(0, end);
  }
}

void pxr_rotate_quarter_2d(double v[2]) {
  const double x = v[0];
  v[0] = -v[1];
  v[1] = x;
}

void pxr_project_point_segment_2d(const double P[2], const double A[2], const double B[2], double *t, double *d2) {
  project_point_segment<2>(P, A, B, t, d2);
}

void pxr_project_point_segment_3d(const double P[3], const double A[3], const double B[3], double *t, double *d2) {
  project_point_segment<3>(P, A, B, t, d2);
}

// Signed: positive when A, B, C turn anticlockwise, so (0, 0), (1, 0), (0, 1) gives 0.5. The 3D
// version has no sign.
double pxr_triangle_area_2d(const double A[2], const double B[2], const double C[2]) {
  return ((B[0] - A[0]) * (C[1] - A[1]) - (B[1] - A[1]) * (C[0] - A[0])) / 2;
}

double pxr_triangle_area_3d(const double A[3], const double B[3], const double C[3]) {
  const double u[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
  const double v[3] = {C[0] - A[0], C[1] - A[1], C[2] - A[2]};
  const double c[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  return 0.5 * std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
}

// Tells whether edges PQ and RS cross or touch, where edges that share an end do not count as
// crossing. The tolerance is a millionth of the shorter edge, so the answer does not depend on the
// scale. An edge of length 0 gives false.
bool AreteCoupe(xow *w, const double P[2], const double Q[2], const double R[2], const double S[2]) {
  const double L1 = std::hypot(Q[0] - P[0], Q[1] - P[1]);
  const double L2 = std::hypot(S[0] - R[0], S[1] - R[1]);
  const double eps = 1e-6 * std::min(L1, L2);
  if (eps == 0) {
    if (w->xo2d.verb >= 20)
      xo_send(w, "AreteCoupe: zero length for edge PQ or RS - P %g %g Q %g %g R %g %g S %g %g\n", P[0], P[1], Q[0],
              Q[1], R[0], R[1], S[0], S[1]);
    return false;
  }
  auto d2 = [](const double *a, const double *b) {
    return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]);
  };
  const double e2 = eps * eps;
  // Must stay ahead of the collinear test: edges with a common end return false even if they
  // overlap.
  if (d2(R, P) <= e2 || d2(S, P) <= e2 || d2(R, Q) <= e2 || d2(S, Q) <= e2) return false;
  const double u[2] = {(Q[0] - P[0]) / L1, (Q[1] - P[1]) / L1};
  // u has unit length, so dR and dS are signed distances from line PQ and can be compared with
  // eps.
  const double dR = u[0] * (R[1] - P[1]) - u[1] * (R[0] - P[0]);
  const double dS = u[0] * (S[1] - P[1]) - u[1] * (S[0] - P[0]);
  if (std::fabs(dR) < eps && std::fabs(dS) < eps) {
    const double rp[2] = {R[0] - P[0], R[1] - P[1]}, sp[2] = {S[0] - P[0], S[1] - P[1]};
    const double sR = dot2(u, rp), sS = dot2(u, sp);
    if ((sR >= 0 && sR <= L1) || (sS >= 0 && sS <= L1)) return true;
    // Neither R nor S falls within PQ, yet the edges overlap when one lies before P and the other
    // beyond Q.
    return (sR < 0 && sS > L1) || (sS < 0 && sR > L1);
  }
  if (dR * dS > 0) return false;
  const double a = S[1] - R[1], b = R[0] - S[0], c = (S[0] - R[0]) * R[1] - R[0] * (S[1] - R[1]);
  // P and Q are put into the equation of line RS. Opposite signs mean a crossing, and 0 counts as
  // a touch.
  return (a * P[0] + b * P[1] + c) * (a * Q[0] + b * Q[1] + c) <= 0;
}

// Finds two directions that are orthogonal for both metrics, as the eigenvectors of inverse(A) *
// B. A metric is stored as its three distinct terms: first diagonal, off-diagonal, second
// diagonal. After an error e1 and e2 are not written.
void reduc_simu(xow *w, const double A[3], const double B[3], double e1[2], double e2[2]) {
  const double a = A[0], b = A[1], c = A[2], d = B[0], e = B[1], f = B[2];
  const double g = a * c - b * b;
  if (g == 0) {
    xo_raise_error(w, kUnit, __LINE__, 7, "reduc_simu1 %1.17e %1.17e %1.17e\nreduc_simu2 %1.17e %1.17e %1.17e\n", a,
                   b, c, d, e, f);
    return;
  }
  const double m11 = (c * d - b * e) / g, m22 = (a * f - b * e) / g;
  const double m12 = (c * e - b * f) / g, m21 = (a * e - b * d) / g;
  const double square = (m11 - m22) * (m11 - m22) + 4 * m12 * m21;
  // Rounding can push the square slightly below 0 when the eigenvalues coincide; that is taken as
  // 0 to avoid a NaN.
  const double t = square > 0 ? std::sqrt(square) : 0;
  const double v = (m11 + m22 + t) / 2, wv = (m11 + m22 - t) / 2;
  if (v == 0) {
    xo_raise_error(w, kUnit, __LINE__, 7, "reduc_simu3 %1.17e %1.17e %1.17e\nreduc_simu4 %1.17e %1.17e %1.17e\n", a,
                   b, c, d, e, f);
    return;
  }
  // B is then practically a multiple of A and has no directions of its own. e1 is the x axis and
  // e2 is (-b, a) scaled, which is orthogonal to it for A: a * (-b) + b * a = 0.
  if (t / v < 1e-10) {
    const double n = std::hypot(a, b);
    e1[0] = 1, e1[1] = 0;
    // a > 0 for a metric, so the norm is not 0 here.
    e2[0] = n > 0 ? -b / n : 0, e2[1] = n > 0 ? a / n : 1;
    return;
  }
  auto eigen = [&](double lambda, double out[2]) {
    const double x1 = m12, y1 = lambda - m11, x2 = lambda - m22, y2 = m21;
    const double n1 = std::hypot(x1, y1), n2 = std::hypot(x2, y2);
    // Either row of the matrix gives the eigenvector, but one may vanish. For m11 = 2, m22 = 5, no
    // cross terms and lambda = 5, the first is (0, 3) and the second (0, 0), so the longer one is
    // used.
    if (n1 > n2)
      out[0] = x1 / n1, out[1] = y1 / n1;
    else if (n2 > 0)
      out[0] = x2 / n2, out[1] = y2 / n2;
  };
  eigen(wv, e1);
  eigen(v, e2);
}

// Lists the cells exactly level steps from (i0, j0, k0) in the largest coordinate difference,
// clipped to the grid. Triples go to stack3_ijk from index 0 and their number to nstack3. A
// negative level or too little room leaves nstack3 as it was.
void set_cube_layer(xow *w, int i0, int j0, int k0, int level, int ni, int nj, int nk) {
  xos_glo_block &g = w->xos_glo;
  const int L = level;
  if (L < 0) return;
  // Room for the whole shell is checked at every level, not above 10 only.
  const long long shell = L == 0 ? 1 : 24LL * L * L + 2;
  const long long room = g.stack3_ijk ? g.jmax_stack : 0;
  // The full shell is (2L + 1)^3 - (2L - 1)^3 cells, 27 - 1 = 26 for level 1. Testing it unclipped
  // lets put write without a check of its own.
  if (shell > room) {
    xo_raise_error(w, kUnit, __LINE__, 2, "set_cube_layer: level %d is too high\n", L);
    return;
  }
  std::int32_t *out = g.stack3_ijk;
  int n = 0;
  auto put = [&](int i, int j, int k) {
    out[3 * n] = i, out[3 * n + 1] = j, out[3 * n + 2] = k;
    ++n;
  };
  // Handled apart because the low and high faces coincide here and would list the cell twice.
  if (L == 0) {
    if (i0 >= 0 && i0 < ni && j0 >= 0 && j0 < nj && k0 >= 0 && k0 < nk) put(i0, j0, k0);
    g.nstack3 = n;
    return;
  }
  const int jlo = std::max(j0 - L, 0), jhi = std::min(j0 + L, nj - 1);
  const int klo = std::max(k0 - L, 0), khi = std::min(k0 + L, nk - 1);
  const bool ilow = i0 - L >= 0, ihigh = i0 + L < ni;
  const bool jlow = j0 - L >= 0, jhigh = j0 + L < nj;
  // Between two faces, reaching the grid's side where a face lies outside it.
  const int ib = std::max(ilow ? i0 - L + 1 : 0, 0), ie = std::min(ihigh ? i0 + L - 1 : ni - 1, ni - 1);
  const int jb = std::max(jlow ? j0 - L + 1 : 0, 0), je = std::min(jhigh ? j0 + L - 1 : nj - 1, nj - 1);
  // The i faces take their edges and corners, the j faces leave those out, and the k faces leave
  // out both, so no cell comes twice. Level 1 inside the grid gives 18 + 6 + 2 = 26.
  for (int i : {i0 - L, i0 + L}) {
    if (i < 0 || i >= ni) continue;
    for (int j = jlo; j <= jhi; ++j)
      for (int k = klo; k <= khi; ++k) put(i, j, k);
  }
  for (int j : {j0 - L, j0 + L}) {
    if (j < 0 || j >= nj) continue;
    for (int i = ib; i <= ie; ++i)
      for (int k = klo; k <= khi; ++k) put(i, j, k);
  }
  for (int k : {k0 - L, k0 + L}) {
    if (k < 0 || k >= nk) continue;
    for (int i = ib; i <= ie; ++i)
      for (int j = jb; j <= je; ++j) put(i, j, k);
  }
  g.nstack3 = n;
}

// Returns the number of edge ab, adding it if new. Direction does not matter: (7, 3) and (3, 7)
// give the same number. Numbers start at 1, which leaves 0 for failure and for the end of a chain.
// Only the smaller vertex indexes edge_head, so only that one is range-checked.
int stock_a(xow *w, int a, int b) {
  xos_glo_block &g = w->xos_glo;
  const int s = std::min(a, b), l = std::max(a, b);
  if (s < 0 || s >= g.edge_head_capacity || !g.edge_head) {
    xo_raise_error(w, kUnit, __LINE__, 4, "stock_a: vertex %d out of range\n", s);
    return 0;
  }
  for (int e = g.edge_head[s]; e > 0 && e <= g.nedge; e = g.edge_stack[3 * e])
    if (g.edge_stack[3 * e + 2] == l) return e;
  if (g.nedge >= g.edge_capacity || !g.edge_stack) {
    xo_raise_error(w, kUnit, __LINE__, 2, "stock_a: stack overflow: %d\n", g.edge_capacity);
    return 0;
  }
  const int e = ++g.nedge;
  // A record holds the next edge of the chain, then the smaller and the larger vertex. The old
  // head must be saved here before edge_head is overwritten.
  g.edge_stack[3 * e] = g.edge_head[s];
  g.edge_stack[3 * e + 1] = s;
  g.edge_stack[3 * e + 2] = l;
  g.edge_head[s] = e;
  return e;
}

// Rounds a length to a number of pieces, at least 1. A return of 0 means the error was raised.
int EntierProche(xow *w, double x) {
  if (x <= 1) return 1;
  const double most = w->xos_glo.jmax_stack;
  if (!(x <= most)) {  // NaN too
    xo_raise_error(w, kUnit, __LINE__, 2, "EntierProche: L > xow->xos_glo.jmax_stack: %g > %g\n", x, most);
    return 0;
  }
  const int n = static_cast<int>(x);
  // For kinds starting with q, the step up comes at n + 0.707: 2.6 gives 2 and 2.8 gives 3.
  if (w->xo2d.element[0] == 'q') return (x - n) * (x - n) >= 0.5 ? n + 1 : n;
  // Otherwise the step lies at the geometric mean of n and n + 1: 2.4 gives 2 since 5.76 < 6, and
  // 2.45 gives 3 since 6.0025 > 6.
  return x * x > static_cast<double>(n) * (n + 1) ? n + 1 : n;
}

// The mean of 1/h along an edge whose size h follows the law of interpolate_size, so the two
// switches must stay in step. Both sizes must be positive. For a = 1 and b = 2, the linear default
// gives ln 2 = 0.693.
double mean_inverse_size(xow *w, double a, double b) {
  const double d = (b - a) / a;
  // For nearly equal sizes the logarithmic forms tend to 0/0, so their first-order expansion is
  // used.
  const bool far = std::fabs(d) > 1e-10;
  switch (w->xo2d.metric_interpol) {
    case 1: return far ? (1 / a - 1 / b) / std::log(b / a) : (2 - d) / (2 * a);
    case 2: return 1 / std::sqrt(a * b);
    case 3: return 1 / std::min(a, b);
    default: return far ? std::log(b / a) / (b - a) : (2 - d) / (2 * a);
  }
}

double interpolate_size(xow *w, double a, double b, double t) {
  switch (w->xo2d.metric_interpol) {
    case 1: {
      const double r = b / a;
      // With a ratio this near 1, the geometric law is replaced by the linear one, which has the
      // same end values.
      if (r > 0.83 && r < 1.2) return a + (b - a) * t;
      return a * std::pow(r, t);
    }
    case 2: return ((a - b) * std::cos(M_PI * t) + a + b) / 2;
    case 3: return std::min(a, b);
    default: return a + (b - a) * t;
  }
}

// Names must match exactly. An unknown or null kind raises an error and sets all three numbers to
// 0, which is also what the two count functions below then return.
void set_element_numbers(xow *w, const char *kind, int *edge_nodes, int *element_nodes, int *sub_triangles) {
  struct Row {
    const char *name;
    int edge, element, sub;
  };
  static const Row kRows[] = {{"p1", 2, 3, 1},   {"p2", 3, 6, 4},   {"q1.0", 2, 4, 2},
                              {"q1.1", 2, 4, 2}, {"q2.0", 3, 8, 8}, {"q2.1", 3, 8, 8}};
  for (const Row &r : kRows)
    if (kind && !std::strcmp(kind, r.name)) {
      *edge_nodes = r.edge, *element_nodes = r.element, *sub_triangles = r.sub;
      return;
    }
  xo_raise_error(w, kUnit, __LINE__, 4, "set_element_numbers: unknown element '%.80s'\n", kind ? kind : "");
  *edge_nodes = *element_nodes = *sub_triangles = 0;
}

int element_node_count(xow *w, const char *kind) {
  int e = 0, k = 0, s = 0;
  set_element_numbers(w, kind, &e, &k, &s);
  return k;
}

int edge_node_count(xow *w, const char *kind) {
  int e = 0, k = 0, s = 0;
  set_element_numbers(w, kind, &e, &k, &s);
  return e;
}

// Overwrites the pointers without releasing them, so it is meant for a fresh record; a filled one
// goes through free_ms.
void init_ms(xo_ms *ms) {
  *ms = xo_ms{};
  std::snprintf(ms->element, sizeof ms->element, "%s", "p1");
}

void free_ms(xo_ms *ms) {
  char element[sizeof ms->element];
  // The element kind survives the reset below, so a released record can be filled again with the
  // same kind. The arrays have to be released before that reset, which drops their pointers.
  std::memcpy(element, ms->element, sizeof element);
  for (void *p : {static_cast<void *>(ms->P), static_cast<void *>(ms->PRef), static_cast<void *>(ms->E),
                  static_cast<void *>(ms->ERef), static_cast<void *>(ms->F), static_cast<void *>(ms->FRef),
                  static_cast<void *>(ms->normals_xyz), static_cast<void *>(ms->normals_tri),
                  static_cast<void *>(ms->normals_ver), static_cast<void *>(ms->BP), static_cast<void *>(ms->AN),
                  static_cast<void *>(ms->BF), static_cast<void *>(ms->adjacency), static_cast<void *>(ms->degelem)})
    quorvane_free(p);
  *ms = xo_ms{};
  std::memcpy(ms->element, element, sizeof element);
}

void write_size_bb(xow *w, const double *sizes, int n) {
  if (w->xo2d.verb > 29) xo_send(w, "open %s (mode %s)\n", w->file_name, "w");
  std::FILE *f = w->file_name[0] ? qv::open_side_file(w->file_name, "w", qv::side_file_kind::whole) : nullptr;
  if (!f) {
    xo_raise_error(w, kUnit, __LINE__, 3, "fopen failed: filename %s (mode %s)\n", w->file_name, "w");
    return;
  }
  // The header order matches read_metricmap, which accepts only 3 and 1 in the first two places.
  // %g keeps six significant digits, so sizes read back are rounded.
  qv::print_c(f, "%d %d %d %d\n", 3, 1, n, 2);
  for (int i = 1; i <= n; ++i) qv::print_c(f, "%g\n", sizes[i]);
  std::fclose(f);
}

void xos_glo_release_shared(xow *w) {
  xos_glo_block &g = w->xos_glo;
  quorvane_free(g.echantil);
  quorvane_free(g.stack3_ijk);
  quorvane_free(g.edge_stack);
  quorvane_free(g.edge_head);
  // Resets the counts and capacities together with the freed pointers, so none of them describes
  // an array that is gone.
  g = xos_glo_block{};
}
