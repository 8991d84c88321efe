// Surface correction: the curvature of the boundary edge nodes spread into
// the volume. Each boundary node's offset from its straight edge's midpoint
// is propagated to the interior points by two in-place sweeps of a discrete
// Laplace averaging over the elements around each point (the weights are
// the products of the barycentric gradients), scaled so that the interior
// displacements stay no larger overall than the boundary ones.

#include <algorithm>
#include <array>
#include <cmath>

#include "common/numerics/vec.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/p2/p2_elements.h"

namespace qv::tetra {
namespace {

// An element seen from a point q: vertex slots a, b, c, d (an even
// reordering, q first, or q the node of (a, b)) and the node slots of
// (a,b), (a,c), (a,d), (b,c), (b,d).
struct Labelling {
  int v[4];
  int ab, ac, ad, bc, bd;
};
// Seen from V1..V4 and, the same rows, from N1..N4; then from N5, N6.
constexpr Labelling kLabels[6] = {
    {{0, 1, 2, 3}, 0, 2, 3, 1, 4}, {{1, 2, 0, 3}, 1, 0, 4, 2, 5}, {{2, 0, 1, 3}, 2, 1, 5, 0, 3},
    {{3, 0, 2, 1}, 3, 5, 4, 2, 0}, {{3, 1, 0, 2}, 4, 3, 5, 0, 1}, {{3, 2, 1, 0}, 5, 4, 3, 1, 2}};

qv::vec3 at(const double *X, kint p) {
  const double *a = X + 3 * (p - 1);
  return {a[0], a[1], a[2]};
}
void put(double *X, kint p, const qv::vec3 &v) {
  double *a = X + 3 * (p - 1);
  a[0] = v.x, a[1] = v.y, a[2] = v.z;
}

int node_slot(const kint *NODES, kint e, kint q) {
  for (int j = 0; j < 6; ++j)
    if (NODES[6 * (e - 1) + j] == q) return j;
  return -1;
}

// The element's share of point q's averaging: false when it is flat or
// inverted (FLAT then tells which).
bool add_element(const kint *ELEM, const kint *NODES, const double *COOR, const double *D, kint e,
                 const Labelling &l, bool vertex, qv::vec3 &S, double &W, bool &flat) {
  const kint *row = ELEM + 4 * (e - 1), *nodes = NODES + 6 * (e - 1);
  const qv::vec3 a = at(COOR, row[l.v[0]]), b = at(COOR, row[l.v[1]]), c = at(COOR, row[l.v[2]]),
                 d = at(COOR, row[l.v[3]]);
  const double v6 = qv::dot(b - a, qv::cross(c - a, d - a));
  if (!(v6 > 0)) {
    flat = v6 == 0;
    return false;
  }
  const qv::vec3 na = qv::cross(c - b, d - b), nb = qv::cross(a - c, d - c), nc = qv::cross(b - a, d - a),
                 nd = qv::cross(c - a, b - a);
  auto g = [&](const qv::vec3 &x, const qv::vec3 &y) { return qv::dot(x, y) / v6; };
  auto Dv = [&](int slot) { return at(D, row[l.v[slot]]); };
  auto Dn = [&](int slot) { return at(D, nodes[slot]); };
  if (vertex) {
    const double gab = g(na, nb), gac = g(na, nc), gad = g(na, nd);
    W += 3 * (gab + gac + gad);
    S = S + gab * (Dv(1) - 4.0 * Dn(l.ab)) + gac * (Dv(2) - 4.0 * Dn(l.ac)) + gad * (Dv(3) - 4.0 * Dn(l.ad));
  } else {
    const double gac = g(na, nc), gad = g(na, nd), gbc = g(nb, nc), gbd = g(nb, nd);
    W += gac + gad + gbc + gbd;
    const qv::vec3 mac = Dn(l.ac), mad = Dn(l.ad), mbc = Dn(l.bc), mbd = Dn(l.bd);
    S = S + 0.5 * (gac * (Dv(0) + Dv(2) - 2.0 * mac - 2.0 * mbc) + gad * (Dv(0) + Dv(3) - 2.0 * mad - 2.0 * mbd) +
                   gbc * (Dv(1) + Dv(2) - 2.0 * mac - 2.0 * mbc) + gbd * (Dv(1) + Dv(3) - 2.0 * mad - 2.0 * mbd));
  }
  return true;
}

}  // namespace

void p2siga(const kint &k, const kint *ELEM, const kint *NEIG, const kint &, double *COOR, double *D,
            const kint &NV, const kint &NVFIX, const kint *NODES, const kint *NODE_REF, const kint *NODE_KIND,
            kint *MARK, kint &STAMP, const kint &) {
  const KernelRecord &r = tet_sd_record(k);
  std::fill_n(D, 3 * NV, 0.0);
  // Boundary nodes to their edges' midpoints, their offsets kept in D.
  double b2 = 0;
  for (kint p = 1; p <= NVFIX; ++p) {
    const kint e = NODE_KIND[p - 1];
    if (e <= 0) continue;
    const int j = node_slot(NODES, e, p);
    if (j < 0) continue;
    const kint *row = ELEM + 4 * (e - 1);
    const qv::vec3 m = (at(COOR, row[kP2EdgeEnds[j][0]]) + at(COOR, row[kP2EdgeEnds[j][1]])) * 0.5;
    const qv::vec3 d = at(COOR, p) - m;
    put(D, p, d);
    put(COOR, p, m);
    b2 += qv::dot(d, d);
  }
  const double beta = std::sqrt(b2);

  std::array<kint, 1024> list;
  kint rejected = 0, flats = 0;
  for (int sweep = 0; sweep < 2; ++sweep)
    for (kint q = NVFIX + 1; q <= NV; ++q) {
      kint len = 0;
      const bool vertex = NODE_REF[q - 1] >= 1;
      kint e = vertex ? NODE_REF[q - 1] : NODE_KIND[q - 1];
      int slot = -1;
      if (vertex) {
        const kint cap = 1024;
        boulem(k, ELEM, NEIG, q, e, list.data(), len, cap, MARK, STAMP);
      } else if (e >= 1 && (slot = node_slot(NODES, e, q)) >= 0) {
        const kint *row = ELEM + 4 * (e - 1);
        const kint cap = 36;
        tet_edge_shell_checked(k, e, row[kP2EdgeEnds[slot][0]], row[kP2EdgeEnds[slot][1]], ELEM, NEIG, len, cap,
                               list.data());
      }
      qv::vec3 S{0, 0, 0};
      double W = 0;
      bool used = len > 0;
      for (kint i = 0; i < len && used; ++i) {
        const kint K = list[i];
        const kint *row = ELEM + 4 * (K - 1);
        int role = -1;
        if (vertex) {
          for (int s = 0; s < 4; ++s)
            if (row[s] == q) role = s;
        } else {
          role = node_slot(NODES, K, q);
        }
        if (role < 0) continue;  // not around q: no share
        bool flat = false;
        if (!add_element(ELEM, NODES, COOR, D, K, kLabels[role], vertex, S, W, flat)) {
          ++rejected;
          flats += flat ? 1 : 0;
          put(D, q, {0, 0, 0});
          used = false;
        }
      }
      if (used) put(D, q, S * (-1.0 / W));
    }

  double i2 = 0;
  for (kint q = NVFIX + 1; q <= NV; ++q) i2 += qv::norm2(at(D, q));
  const double iota = std::sqrt(i2);
  double rho = beta / iota;
  if (!(rho <= 1)) rho = 1;
  for (kint p = 1; p <= NVFIX; ++p) put(COOR, p, at(COOR, p) + at(D, p));
  for (kint q = NVFIX + 1; q <= NV; ++q) put(COOR, q, at(COOR, q) + rho * at(D, q));

  if (r.m_utvor1.IMPREA == 5 || r.m_utvor1.IMPRE < 0) {
    auto out = [&](const KernelLine &line) { tet_unit_write(k, r.m_utvor1.IMPRIM, line.view()); };
    out(KernelLine(KernelLine::Layout::fixed).blanks(2));
    out(KernelLine().text(" -- p2siga :").integer(rejected).integer(flats));
    out(KernelLine().text("    boundary displ.   ").real(beta));
    out(KernelLine().text("    internal displ.   ").real(iota).real(rho));
    out(KernelLine(KernelLine::Layout::fixed).blanks(1));
  }
}

}  // namespace qv::tetra
