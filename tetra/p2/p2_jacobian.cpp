// Jacobian tests of ten-node tetrahedra: the determinant at a point, its
// Bernstein coefficients on the cubic lattice, corner values and shells.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/p2/p2_elements.h"

namespace qv::tetra {
namespace {

constexpr double kThird = 1.0 / 3.0;
constexpr double kTwoThirds = 2.0 / 3.0;
constexpr double kSixth = 0.16666666666666666;
constexpr double kTwo27 = 0.07407407407407407;

// The cubic lattice: vertices, edge thirds (near the first end first), face
// centres.
constexpr double kLattice[20][3] = {
    {0, 0, 0},          {1, 0, 0},          {0, 1, 0},          {0, 0, 1},
    {kThird, 0, 0},     {kTwoThirds, 0, 0}, {kTwoThirds, kThird, 0}, {kThird, kTwoThirds, 0},
    {0, kTwoThirds, 0}, {0, kThird, 0},     {0, 0, kThird},     {0, 0, kTwoThirds},
    {kTwoThirds, 0, kThird}, {kThird, 0, kTwoThirds}, {0, kTwoThirds, kThird}, {0, kThird, kTwoThirds},
    {kThird, kThird, 0}, {kThird, 0, kThird}, {0, kThird, kThird}, {kThird, kThird, kThird}};

// Edge k of the lattice: its first and second vertex (1-based lattice
// indices) and its two thirds points; coefficients 5 + 2k and 6 + 2k.
constexpr int kLatticeEdges[6][4] = {{1, 2, 5, 6},   {2, 3, 7, 8},   {3, 1, 9, 10},
                                     {1, 4, 11, 12}, {2, 4, 13, 14}, {3, 4, 15, 16}};
// Face centres 17..20: three vertices and six thirds points.
constexpr int kLatticeFaces[4][9] = {{1, 2, 3, 5, 6, 7, 8, 9, 10},
                                     {1, 2, 4, 5, 6, 11, 12, 13, 14},
                                     {1, 3, 4, 9, 10, 11, 12, 15, 16},
                                     {2, 3, 4, 7, 8, 13, 14, 15, 16}};
constexpr double kEdgeMidpoints[6][3] = {{0.5, 0, 0}, {0.5, 0.5, 0}, {0, 0.5, 0},
                                         {0, 0, 0.5}, {0.5, 0, 0.5}, {0, 0.5, 0.5}};

// The ten points of an element: V1..V4 then N1..N6.
struct TenPoints {
  double p[10][3];
};

TenPoints load(const kint *NODES, const kint *VERTS, const double *COOR) {
  TenPoints t;
  for (int i = 0; i < 4; ++i) std::memcpy(t.p[i], COOR + 3 * (VERTS[i] - 1), 3 * sizeof(double));
  for (int i = 0; i < 6; ++i) std::memcpy(t.p[4 + i], COOR + 3 * (NODES[i] - 1), 3 * sizeof(double));
  return t;
}

// Edge points given as control points c turned into nodes (a + b + 2c)/4.
void control_to_nodes(TenPoints &t) {
  for (int j = 0; j < 6; ++j)
    for (int c = 0; c < 3; ++c)
      t.p[4 + j][c] = (t.p[kP2EdgeEnds[j][0]][c] + t.p[kP2EdgeEnds[j][1]][c] + 2.0 * t.p[4 + j][c]) * 0.25;
}

double det_at(const TenPoints &t, double x, double y, double z) {
  const double s = 4.0 * (x + y + z) - 3.0;
  // Weights of V1..V4, N1..N6 in the three derivatives.
  const double wx[10] = {s, 4 * x - 1, 0, 0, 4 * (1 - 2 * x - y - z), 4 * y, -4 * y, -4 * z, 4 * z, 0};
  const double wy[10] = {s, 0, 4 * y - 1, 0, -4 * x, 4 * x, 4 * (1 - x - 2 * y - z), -4 * z, 0, 4 * z};
  const double wz[10] = {s, 0, 0, 4 * z - 1, -4 * x, 0, -4 * y, 4 * (1 - x - y - 2 * z), 4 * x, 4 * y};
  double a[3] = {0, 0, 0}, b[3] = {0, 0, 0}, c[3] = {0, 0, 0};
  for (int i = 0; i < 10; ++i)
    for (int d = 0; d < 3; ++d) {
      a[d] += wx[i] * t.p[i][d];
      b[d] += wy[i] * t.p[i][d];
      c[d] += wz[i] * t.p[i][d];
    }
  return a[0] * (b[1] * c[2] - b[2] * c[1]) + a[1] * (b[2] * c[0] - b[0] * c[2]) +
         a[2] * (b[0] * c[1] - b[1] * c[0]);
}

// J at the 20 lattice points into J[1..20], the coefficients into B[1..20]
// (index 0 unused).
void coefficients(const TenPoints &t, double *J, double *B) {
  for (int i = 0; i < 20; ++i) J[i + 1] = det_at(t, kLattice[i][0], kLattice[i][1], kLattice[i][2]);
  for (int i = 1; i <= 4; ++i) B[i] = J[i];
  for (int e = 0; e < 6; ++e) {
    const double ja = J[kLatticeEdges[e][0]], jb = J[kLatticeEdges[e][1]];
    const double jp = J[kLatticeEdges[e][2]], jq = J[kLatticeEdges[e][3]];
    B[5 + 2 * e] = (-5.0 * ja + 18.0 * jp - 9.0 * jq + 2.0 * jb) * kSixth;
    B[6 + 2 * e] = (2.0 * ja - 9.0 * jp + 18.0 * jq - 5.0 * jb) * kSixth;
  }
  for (int f = 0; f < 4; ++f) {
    const int *q = kLatticeFaces[f];
    double thirds = 0;
    for (int i = 3; i < 9; ++i) thirds += J[q[i]];
    B[17 + f] = 4.5 * (kTwo27 * (J[q[0]] + J[q[1]] + J[q[2]]) + J[17 + f] - thirds * kSixth);
  }
}

struct Summary {
  double low = 1e32, high = 0, sum = 0, negative_sum = 0;
};
Summary summarise(const double *B) {
  Summary s;
  for (int i = 1; i <= 20; ++i) {
    s.low = std::min(s.low, B[i]);
    s.high = std::max(s.high, B[i]);
    s.sum += B[i];
    if (B[i] <= 0) s.negative_sum += B[i];
  }
  return s;
}

// The bounds test on loaded points; SAVE receives the coefficients (or the
// refined list's first twenty) when not null. EARLY stops at a non-positive
// vertex value and refines only when no lattice value is non-positive.
void bounds(const TenPoints &t, double *SAVE, bool early, double &LOW, double &VALUE) {
  double J[21], B[21];
  if (early) {
    for (int i = 0; i < 4; ++i) {
      J[i + 1] = det_at(t, kLattice[i][0], kLattice[i][1], kLattice[i][2]);
      if (J[i + 1] <= 0) {
        VALUE = J[i + 1];
        return;
      }
    }
  }
  coefficients(t, J, B);
  if (SAVE) std::copy(B + 1, B + 21, SAVE);
  const Summary s = summarise(B);
  if (s.low > 0) {
    LOW = s.low;
    VALUE = s.high / s.low;
    return;
  }
  VALUE = s.negative_sum;
  LOW = 0.05 * s.sum;
  for (int i = 1; i <= 4; ++i)
    if (J[i] <= 0) return;
  if (early)
    for (int i = 1; i <= 20; ++i)
      if (J[i] <= 0) return;
  // One refinement: each edge with a non-positive coefficient split at its
  // middle (de Casteljau), the list W growing by three values per split.
  double W[20 + 3 * 12 + 1];
  std::copy(B, B + 21, W);
  int n = 20, open = 0;
  for (int i = 1; i <= 20; ++i)
    if (B[i] <= 0) ++open;
  for (int c = 5; c <= 16; ++c) {
    if (B[c] > 0) continue;
    const int e = (c - 5) / 2;
    const double jmid = det_at(t, kEdgeMidpoints[e][0], kEdgeMidpoints[e][1], kEdgeMidpoints[e][2]);
    if (jmid <= 0) continue;
    const int alpha = 5 + 2 * e, beta = 6 + 2 * e;
    const double ja = J[kLatticeEdges[e][0]], jb = J[kLatticeEdges[e][1]];
    const double l1 = (ja + B[alpha]) * 0.5, m = (B[alpha] + B[beta]) * 0.5, r2 = (jb + B[beta]) * 0.5;
    const double l2 = (l1 + m) * 0.5, r1 = (m + r2) * 0.5;
    if (l1 > 0 && r2 > 0 && l2 > 0 && r1 > 0) --open;
    W[alpha] = l1;
    W[beta] = r2;
    W[++n] = l2;
    W[++n] = r1;
    W[++n] = jmid;
  }
  if (open != 0) return;
  if (SAVE) std::copy(W + 1, W + 21, SAVE);
  double low = 1e32, high = 0;
  for (int i = 1; i <= n; ++i) {
    low = std::min(low, W[i]);
    high = std::max(high, W[i]);
  }
  LOW = low;
  VALUE = high / low;
}

}  // namespace

void p2_jacobian_at_point(const kint &, const kint &, const kint *NODES, const kint *VERTS, const double *COOR,
                          const double *P, double &, double &DET) {
  DET = det_at(load(NODES, VERTS, COOR), P[0], P[1], P[2]);
}

void p2_jacobian_bounds(const kint &k, const kint &, const kint *NODES, const kint *VERTS, const double *COOR,
                        double &LOW, double &VALUE) {
  bounds(load(NODES, VERTS, COOR), tet_sd_record(k).m_jacjac.SAVJAC.data, false, LOW, VALUE);
}

void p2_jacobian_ratio_early(const kint &, const kint &, const kint *NODES, const kint *VERTS,
                             const double *COOR, double &LOW, double &VALUE) {
  bounds(load(NODES, VERTS, COOR), nullptr, true, LOW, VALUE);
}

double p2_linear_jacobian(const kint &, const double *COOR, const kint &a, const kint &b, const kint &c,
                          const kint &d) {
  const double *pa = COOR + 3 * (a - 1), *pb = COOR + 3 * (b - 1), *pc = COOR + 3 * (c - 1),
               *pd = COOR + 3 * (d - 1);
  const double u[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
  const double v[3] = {pc[0] - pa[0], pc[1] - pa[1], pc[2] - pa[2]};
  const double w[3] = {pd[0] - pa[0], pd[1] - pa[1], pd[2] - pa[2]};
  return u[0] * (v[1] * w[2] - v[2] * w[1]) + u[1] * (v[2] * w[0] - v[0] * w[2]) +
         u[2] * (v[0] * w[1] - v[1] * w[0]);
}

namespace {
void unrefined(TenPoints t, bool control_net, double &LOW, double &VALUE) {
  if (control_net) control_to_nodes(t);
  double J[21], B[21];
  coefficients(t, J, B);
  const Summary s = summarise(B);
  if (s.low > 0) {
    LOW = s.low;
    VALUE = s.high / s.low;
  } else {
    LOW = s.sum * 0.05;
    VALUE = control_net ? s.negative_sum : s.low;
  }
}
}  // namespace

void p2_jacobian_negative_sum(const kint &, const kint &, const kint *NODES, const kint *VERTS, const double *COOR,
                              double *COEFFICIENTS, double &SUM) {
  double J[21], B[21];
  coefficients(load(NODES, VERTS, COOR), J, B);
  SUM = 0;
  for (int i = 1; i <= 20; ++i) {
    COEFFICIENTS[i - 1] = i <= 4 ? 0.0 : B[i];
    if (i > 4 && B[i] <= 0) SUM += B[i];
  }
}

void p2_jacobian_min_coefficient(const kint &, const kint &, const kint *NODES, const kint *VERTS,
                                 const double *COOR, double &LOW, double &VALUE) {
  unrefined(load(NODES, VERTS, COOR), false, LOW, VALUE);
}

void p2_control_net_jacobian_bounds(const kint &, const kint &, const kint *NODES, const kint *VERTS,
                                    const double *COOR, double &LOW, double &VALUE) {
  unrefined(load(NODES, VERTS, COOR), true, LOW, VALUE);
}

void p2_triangle_unit_normal(const kint &, const kint &i1, const kint &i2, const kint &i3, const double *COOR,
                             double &NX, double &NY, double &NZ) {
  const double *p = COOR + 3 * (i1 - 1), *q = COOR + 3 * (i2 - 1), *r = COOR + 3 * (i3 - 1);
  const double a[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]}, b[3] = {r[0] - p[0], r[1] - p[1], r[2] - p[2]};
  const double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  const double inv = 1.0 / std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  NX = n[0] * inv;
  NY = n[1] * inv;
  NZ = n[2] * inv;
}

void p2_update_jacobian_values(const kint &k, const kint *L, const kint &N, const kint *NODES, const kint *ELEM,
                               const double *COOR, double *JAC) {
  for (kint i = 0; i < N; ++i) {
    const kint e = L[i];
    double low = 0, value = 0;
    p2_jacobian_bounds(k, e, NODES + 6 * (e - 1), ELEM + 4 * (e - 1), COOR, low, value);
    JAC[e - 1] = value;
  }
}

void p2_corner_jacobian(const kint &k, const kint &, const kint *NODES, const kint *VERTS, const char *MODE,
                        const double *COOR, const kint &K, double &RESULT) {
  double local[30];
  const double *table = COOR;
  kint corner[4][4] = {{VERTS[0], NODES[0], NODES[2], NODES[3]},
                       {VERTS[1], NODES[1], NODES[0], NODES[4]},
                       {VERTS[2], NODES[2], NODES[1], NODES[5]},
                       {VERTS[3], NODES[4], NODES[3], NODES[5]}};
  if (MODE != nullptr && std::strncmp(MODE, "NOEUDS", 6) == 0) {
    TenPoints t = load(NODES, VERTS, COOR);
    for (int i = 0; i < 4; ++i) std::memcpy(local + 3 * i, t.p[i], 3 * sizeof(double));
    for (int j = 0; j < 6; ++j)
      for (int c = 0; c < 3; ++c)
        local[3 * (4 + j) + c] =
            (4.0 * t.p[4 + j][c] - t.p[kP2EdgeEnds[j][0]][c] - t.p[kP2EdgeEnds[j][1]][c]) * 0.5;
    const kint local_corner[4][4] = {{1, 5, 7, 8}, {2, 6, 5, 9}, {3, 7, 6, 10}, {4, 9, 8, 10}};
    std::memcpy(corner, local_corner, sizeof corner);
    table = local;
  }
  double v[4];
  for (int i = 0; i < 4; ++i) v[i] = tet_orient4_sorted(k, table, corner[i][0], corner[i][1], corner[i][2], corner[i][3]);
  if (K >= 1 && K <= 4) {
    RESULT = 8.0 * v[K - 1];
    return;
  }
  double m = std::nan("");
  for (double x : v)
    if (!std::isnan(x) && (std::isnan(m) || x < m)) m = x;
  RESULT = std::isnan(m) ? v[0] : m;
}

void p2_edge_shell(const kint &, const kint &SEED, const kint &A, const kint &B, const kint *ELEM,
                   const kint *NEIG, kint &LEN, const kint &MAXLEN, kint *L) {
  LEN = 0;
  if (SEED < 1) return;
  auto slot = [&](kint e, kint v) {
    for (int i = 0; i < 4; ++i)
      if (std::llabs(ELEM[4 * (e - 1) + i]) == v) return i;
    return -1;
  };
  const int ia = slot(SEED, A), ib = slot(SEED, B);
  if (ia < 0 || ib < 0 || ia == ib) return;
  int c = -1, d = -1;
  for (int i = 0; i < 4; ++i)
    if (i != ia && i != ib) (c < 0 ? c : d) = i;
  // Leave by the face (A, B, f) opposite o with (A, B, f, o) an odd order of
  // the seed's slots.
  auto odd = [](int p0, int p1, int p2, int p3) {
    const int q[4] = {p0, p1, p2, p3};
    int inversions = 0;
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j)
        if (q[i] > q[j]) ++inversions;
    return inversions % 2 == 1;
  };
  int o = odd(ia, ib, c, d) ? d : c;
  // Walks from element g entered beside vertex `entry` (a slot of g): the
  // face to leave by is the one opposite it.
  kint n = 0;
  auto walk = [&](kint g, int entry, bool closed_allowed) -> int {
    // 1 closed, 0 reached the boundary, -1 overflow or broken
    for (;;) {
      const kint next = NEIG[4 * (g - 1) + entry];
      if (closed_allowed && next == SEED) return 1;
      if (next < 1) return 0;
      if (n >= 2 && n >= MAXLEN) return -1;
      if (n >= 4 * 1024 * 1024) return -1;
      L[n++] = next;
      // In next, the vertex shared with g beside the edge: the face opposite
      // it leads on.
      const kint *gr = ELEM + 4 * (g - 1);
      int w = -1;
      for (int i = 0; i < 4; ++i) {
        const kint v = std::llabs(ELEM[4 * (next - 1) + i]);
        if (v == A || v == B) continue;
        bool in_g = false;
        for (int j = 0; j < 4; ++j) in_g |= std::llabs(gr[j]) == v;
        if (in_g) w = i;
      }
      if (w < 0 || slot(next, A) < 0 || slot(next, B) < 0) return -1;
      g = next;
      entry = w;
    }
  };
  L[n++] = SEED;
  const int first = walk(SEED, o, true);
  if (first == 1) {
    LEN = n;
    return;
  }
  if (first < 0) return;
  // Open: start again from the last element through its other face.
  const kint h = L[n - 1];
  int hc = -1, hd = -1;
  const int ha = slot(h, A), hb = slot(h, B);
  for (int i = 0; i < 4; ++i)
    if (i != ha && i != hb) (hc < 0 ? hc : hd) = i;
  // The face h failed to cross is opposite its entry slot; the other one is
  // opposite the other free slot.
  int failed = -1;
  for (int i : {hc, hd})
    if (NEIG[4 * (h - 1) + i] < 1 && (n == 1 ? i == o : true)) failed = i;
  if (failed < 0) return;
  const int other = failed == hc ? hd : hc;
  n = 0;
  L[n++] = h;
  if (walk(h, other, false) != 0 || n < 2) return;
  LEN = n;
}

}  // namespace qv::tetra
