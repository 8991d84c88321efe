// The boundary-sliver pass of phase 4 on quadratic runs: an element whose
// four vertices are on the boundary may turn invalid once its boundary
// edges take the curved nodes of the input triangles; while the mesh is
// still linear, such an element gets an interior edge split (optfr2, "opt"
// for optimisation, "fr" for frontier). c2sco4 is the second split tried
// after the kernel's casco4: it refuses edges without sizes, prefers a
// longer edge of the seed element and places the new point by a pattern
// search away from a reference plane.

#include <cmath>
#include <cstdlib>

#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/geometry/tet_swap_tests.h"
#include "tetra/kernel/optimisation/tet_edge_split.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/timer_control.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/optimisation/tet_slivers.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/p2/p2_elements.h"

namespace qv::tetra {
namespace {

constexpr kint kShellCapacity = 512;
constexpr kint kLocalVerts[4] = {1, 2, 3, 4};
constexpr kint kLocalNodes[6] = {5, 6, 7, 8, 9, 10};
constexpr kint kMidpointNode = -1;  // an interior edge's node: its midpoint

const double *at(const double *COOR, kint p) { return COOR + 3 * (p - 1); }
double distance(const double *a, const double *b) {
  return std::sqrt((b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]) + (b[2] - a[2]) * (b[2] - a[2]));
}

// The entry of boundary edge (a, b) in the edge hash, or 0; the edge-key
// words are left on the pair.
kint boundary_edge(const kint &k, const kint *EENT, const kint *EHEAD, kint a, kint b) {
  auto &w = tet_sd_record(k).m_areski;
  w.IEX1 = a;
  w.IEX2 = b;
  return tet_edge_hash_lookup_checked(k, EENT, EHEAD);
}

// The boundary triangle (a, b, c), or 0; the head table holds NV3 slots.
kint boundary_face(const kint &k, const kint *FENT, const kint *FHEAD, const kint &NV3, kint a, kint b, kint c) {
  KernelRecord &r = tet_sd_record(k);
  const kint bound = r.m_areski.NP2S2;
  if (a > bound || b > bound || c > bound || a + b + c > NV3) return 0;
  r.m_farski.IF1 = a;
  r.m_farski.IF2 = b;
  r.m_farski.IF3 = c;
  return tet_face_hash_lookup(k, FENT, FHEAD);
}

// The node of the boundary triangle T on its edge (a, b), or 0.
kint triangle_node(const kint *TRIA, const kint *TRIA_P2, kint t, kint a, kint b) {
  const kint *v = TRIA + 3 * (t - 1);
  for (int i = 0; i < 3; ++i) {
    const kint p = v[i], q = v[(i + 1) % 3];
    if ((p == a && q == b) || (p == b && q == a)) return TRIA_P2[3 * (t - 1) + i];
  }
  return 0;
}

}  // namespace

void p2_edge_shell_from_key(const kint &k, const kint &SEED, const kint *ELEM, const kint *NEIG, kint &LEN,
                            const kint &MAXLEN, kint *L) {
  const auto &w = tet_sd_record(k).m_areski;
  p2_edge_shell(k, SEED, w.IEX1, w.IEX2, ELEM, NEIG, LEN, MAXLEN, L);
}

void p2_split_point_search(const kint &k, double *COOR, const kint *RING, const kint &P, const kint &n,
                           const kint &A, const kint &B, const double *PLANE, kint &FAIL) {
  tet_place_split_point(k, COOR, RING, P, n, A, B, 0, 0, PLANE, FAIL);
  if (FAIL == 0) return;
  // A place where every new element is positive is a success too.
  double vmin = 1e30;
  for (kint i = 1; i <= n; ++i)
    vmin = std::min(vmin, tet_shell_pair_min_volume(k, COOR, RING[i - 1], A, P, RING[i], B));
  if (n >= 1 && vmin > 0) FAIL = 0;
}

void c2sco4(const kint &k, kint &A, kint &B, const kint &O1, const kint &O2, const kint &n, kint *L, kint *ELEM,
            kint *NEIG, double *COOR, double *SIZE, const kint &NEMAX, kint &NE, const kint &NPMAX, kint &NP,
            const kint &BOUND, kint *VELEM, const kint *EENT, const kint *EHEAD, kint &RESULT) {
  RESULT = 0;
  KernelRecord &r = tet_sd_record(k);
  if (VELEM[A - 1] == 0 || VELEM[B - 1] == 0) {
    if (r.m_utvor1.IMPRE < 0)
      tet_unit_write(k, KernelUnits::kStandardOutput,
                     KernelLine().text(" BIZARE C2SCO4 DEPART NUL").integer(A).integer(B).view());
    return;
  }
  if (n == 0 || n > 255 || NEMAX < n + NE) return;
  // The new point takes slot NP + 1, which must exist.
  if (NP + 1 > NPMAX) return;
  const bool sized = SIZE[0] != -123;
  if (!(SIZE[A - 1] > 1e-7) || !(SIZE[B - 1] > 1e-7)) return;
  const kint P = NP + 1;
  double *x = COOR + 3 * (P - 1);
  if (sized) {
    const double *pa = at(COOR, A), *pb = at(COOR, B);
    const double length = distance(pa, pb);
    if (length >= SIZE[A - 1] + SIZE[B - 1]) {
      const double t = SIZE[A - 1] / length;
      for (int c = 0; c < 3; ++c) x[c] = pa[c] + (pb[c] - pa[c]) * t;
      SIZE[P - 1] = SIZE[A - 1] + (SIZE[B - 1] - SIZE[A - 1]) * t;
      coquep(k, A, B, P, n, L, ELEM, NEIG, COOR, NEMAX, NE, 0, NP, VELEM, RESULT);
      return;
    }
    // A long edge of the seed element of A, unless it is a boundary edge.
    const kint E = VELEM[A - 1];
    const kint *v = ELEM + 4 * (E - 1);
    static constexpr int kPairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    for (const auto &pair : kPairs) {
      const kint u = std::llabs(v[pair[0]]), w = v[pair[1]];
      if (!(SIZE[u - 1] > 1e-7) || !(SIZE[w - 1] > 1e-7)) continue;
      const double d = distance(at(COOR, u), at(COOR, w));
      if (d < SIZE[u - 1] + SIZE[w - 1]) continue;
      if (u <= BOUND && w <= BOUND && boundary_edge(k, EENT, EHEAD, u, w) != 0) break;
      VELEM[u - 1] = E;
      A = u;
      B = w;
      const double t = SIZE[u - 1] / d;
      for (int c = 0; c < 3; ++c) x[c] = at(COOR, u)[c] + (at(COOR, w)[c] - at(COOR, u)[c]) * t;
      SIZE[P - 1] = SIZE[u - 1] + (SIZE[w - 1] - SIZE[u - 1]) * t;
      RESULT = 100;
      return;
    }
  }
  const double *pa = at(COOR, A), *pb = at(COOR, B);
  for (int c = 0; c < 3; ++c) x[c] = (pa[c] + pb[c]) / 2;
  SIZE[P - 1] = (SIZE[A - 1] + SIZE[B - 1]) / 2;
  double plane_a[4], plane_b[4];
  tet_triangle_plane(k, COOR, O1, O2, A, plane_a);
  tet_triangle_plane(k, COOR, O1, O2, B, plane_b);
  auto off = [](const double *q, const double *p) { return std::fabs(q[0] * p[0] + q[1] * p[1] + q[2] * p[2] + q[3]); };
  const double *plane = off(plane_a, pb) < off(plane_b, pa) ? plane_a : plane_b;
  kint ring[257], codes[256];
  lisfac(k, ELEM, NEMAX, L, n, A, B, ring, codes);
  if (r.m_utvor4.LERROR) return;
  ring[n] = ring[0];
  kint fail = 1;
  p2_split_point_search(k, COOR, ring, P, n, A, B, plane, fail);
  if (fail) return;
  coquep(k, A, B, P, n, L, ELEM, NEIG, COOR, NEMAX, NE, 0, NP, VELEM, RESULT);
}

void optfr2(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NV2, const kint *FENT,
            const kint *FHEAD, const kint &NV3, const kint *TRIA, const kint *TRIA_P2, kint *VELEM, kint *ELEM, kint *NEIG,
            const kint &NEMAX, kint &NE, double *COOR, double *SIZE, const kint &NPMAX, kint &NP) {
  KernelRecord &r = tet_sd_record(k);
  kint SHELL[kShellCapacity];
  const kint bound = NV2 / 2;
  r.m_areski.NP2S2 = bound;
  r.m_compte.FACTOR = 0.99;
  r.m_compte.REFUS = 0.024;
  kint budget = r.m_utvor1.IMPRE < 0 ? 100 : (r.m_utvor1.IMPREA == 5 ? 12 : 0);
  kint among = 0, proceeded = 0;
  // Edges e1..e6 as pairs of slots, and the opposite edge of each.
  static constexpr int kEdges[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
  static constexpr int kOpposite[6][2] = {{2, 3}, {1, 3}, {1, 2}, {0, 3}, {0, 2}, {0, 1}};
  // Faces F1..F4 and, for each node slot N1..N6, its edge's vertex slots.
  static constexpr int kFaces[4][3] = {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}};
  for (kint e = 1; e <= NE; ++e) {
    kint v[4];
    for (int i = 0; i < 4; ++i) v[i] = ELEM[4 * (e - 1) + i];
    if (v[0] <= 0 || v[0] > bound) continue;
    bool all_boundary = true;
    int interior = -1;
    for (int i = 0; i < 6 && all_boundary; ++i) {
      const kint a = v[kEdges[i][0]], b = v[kEdges[i][1]];
      if (a > bound || b > bound) {
        all_boundary = false;
        break;
      }
      if (boundary_edge(k, EENT, EHEAD, a, b) == 0) interior = i;
    }
    if (!all_boundary) continue;
    kint node[6] = {0, 0, 0, 0, 0, 0};
    kint faces = 0;
    for (const auto &f : kFaces) {
      const kint t = boundary_face(k, FENT, FHEAD, NV3, v[f[0]], v[f[1]], v[f[2]]);
      if (t == 0) continue;
      ++faces;
      for (int i = 0; i < 3; ++i) {
        const kint a = v[f[i]], b = v[f[(i + 1) % 3]];
        for (int j = 0; j < 6; ++j) {
          const kint p = v[kP2EdgeEnds[j][0]], q = v[kP2EdgeEnds[j][1]];
          if ((p == a && q == b) || (p == b && q == a)) node[j] = triangle_node(TRIA, TRIA_P2, t, a, b);
        }
      }
    }
    for (int j = 0; j < 6; ++j) {
      if (node[j] != 0) continue;
      const kint a = v[kP2EdgeEnds[j][0]], b = v[kP2EdgeEnds[j][1]];
      // An interior edge gets its midpoint from the conversion, so the
      // element is judged with it: otherwise no element with an interior
      // edge, the one the split needs, would ever be judged.
      if (boundary_edge(k, EENT, EHEAD, a, b) == 0) {
        node[j] = kMidpointNode;
        continue;
      }
      if (faces == 2) continue;
      kint len = 0;
      p2_edge_shell_from_key(k, e, ELEM, NEIG, len, kShellCapacity, SHELL);
      for (kint s = 0; s < len && node[j] == 0; ++s)
        for (int i = 0; i < 4 && node[j] == 0; ++i) {
          const kint w = std::llabs(ELEM[4 * (SHELL[s] - 1) + i]);
          if (w > bound || w == a || w == b) continue;
          if (const kint t = boundary_face(k, FENT, FHEAD, NV3, a, b, w)) node[j] = triangle_node(TRIA, TRIA_P2, t, a, b);
        }
    }
    bool known = true;
    for (kint n : node) known = known && n != 0;
    if (!known) continue;
    double local[30];
    for (int i = 0; i < 4; ++i)
      for (int c = 0; c < 3; ++c) local[3 * i + c] = at(COOR, v[i])[c];
    for (int j = 0; j < 6; ++j)
      for (int c = 0; c < 3; ++c)
        local[3 * (4 + j) + c] = node[j] == kMidpointNode ? (local[3 * kP2EdgeEnds[j][0] + c] + local[3 * kP2EdgeEnds[j][1] + c]) / 2
                                                         : at(COOR, node[j])[c];
    double corner[4], lowest = 1e300;
    bool invalid = false;
    for (kint c = 1; c <= 4; ++c) {
      p2_corner_jacobian(k, e, kLocalNodes, kLocalVerts, "NOEUDS", local, c, corner[c - 1]);
      if (std::isnan(corner[c - 1])) invalid = true;
      lowest = std::min(lowest, corner[c - 1]);
    }
    if (!invalid && lowest > 0) continue;
    if (faces > 2 && budget > 0) {
      --budget;
      for (int c = 0; c < 4; ++c) {
        if (!(corner[c] <= 0) && !std::isnan(corner[c])) continue;
        const char *text = c == 0 ? " ERR 320,  INVALID FACET(S) AROUND " : " ERR 32001, INVALID FACET(S) AROUND ";
        tet_unit_write(k, KernelUnits::kStandardOutput, KernelLine().text(text).integer(v[c] - 8).view());
      }
    }
    ++among;
    if (interior < 0) continue;
    kint a = v[kEdges[interior][0]], b = v[kEdges[interior][1]];
    const kint o1 = v[kOpposite[interior][0]], o2 = v[kOpposite[interior][1]];
    kint len = 0;
    tet_edge_shell_checked(k, e, a, b, ELEM, NEIG, len, kShellCapacity, SHELL);
    kint ok = 0;
    casco4(k, a, b, o1, o2, len, SHELL, ELEM, NEIG, COOR, SIZE, NEMAX, NE, NPMAX, NP, VELEM, ok);
    if (ok != 1) c2sco4(k, a, b, o1, o2, len, SHELL, ELEM, NEIG, COOR, SIZE, NEMAX, NE, NPMAX, NP, bound, VELEM,
                        EENT, EHEAD, ok);
    if (ok == 1) ++proceeded;
  }
  if (r.m_utvor1.IMPREA == 5)
    tet_unit_write(k, r.m_utvor1.IMPRIM,
                   KernelLine()
                       .text(" %% optfr2 : # Of topo sliver topo proceeded ")
                       .integer(proceeded)
                       .text(" among ")
                       .integer(among)
                       .view());
}

void p2_topo_sliver_pass(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NV2, const kint *FENT,
                         const kint *FHEAD, const kint &NV3, const kint *TRIA, const kint *TRIA_P2, kint *VELEM, kint *ELEM,
                         kint *NEIG, const kint &NEMAX, kint &NE, double *COOR, double *SIZE, const kint &NPMAX,
                         kint &NP) {
  KernelRecord &r = tet_sd_record(k);
  tet_cpu_timer(k, 1, r.m_chrono1.CPU_FOSIP2.data);
  r.m_compte.REFUS = 0.1;
  r.m_compte.FACTOR = 0.95;
  optfr2(k, EENT, EHEAD, NV2, FENT, FHEAD, NV3, TRIA, TRIA_P2, VELEM, ELEM, NEIG, NEMAX, NE, COOR, SIZE, NPMAX, NP);
  if (r.m_utvor1.IMPRE < 0) slitet(k, EENT, EHEAD, nullptr, nullptr, ELEM, nullptr, NE, FENT, FHEAD, nullptr, nullptr, COOR);
  tet_cpu_timer(k, 2, r.m_chrono1.CPU_FOSIP2.data);
}

}  // namespace qv::tetra
