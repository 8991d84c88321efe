// p2face ("face" for the flattened pair of faces): an invalid ten-node
// element nearly flat across one of its edges has an end vertex of that edge
// and the edge nodes at it pushed away from the two faces in small steps,
// each step kept only when the element's Jacobian value improves.

#include <algorithm>
#include <cmath>

#include "common/numerics/vec.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/p2/p2_elements.h"

namespace qv::tetra {
namespace {

// One side of a flattened edge: its vertex slot, the two other node slots at
// it (moved with it) and the edge's node slot (moved twice as far).
struct Side {
  int vertex, with[2], node;
  int weight;  // tries counted per try
};
struct Edge {
  int node, faces[2];  // the edge's node slot, the normals (by opposite vertex slot)
  int sides;
  Side side[2];
};
// The V1 side is tried only at V1-V3; at V1-V2 and V1-V4 it gets the trace
// line alone.
constexpr Edge kEdges[6] = {
    {0, {2, 3}, 1, {{1, {1, 4}, 0, 1}, {}}},
    {1, {3, 0}, 2, {{1, {0, 4}, 1, 1}, {2, {2, 5}, 1, 1}}},
    {2, {1, 3}, 2, {{0, {0, 3}, 2, 2}, {2, {1, 5}, 2, 1}}},
    {3, {1, 2}, 1, {{3, {4, 5}, 3, 1}, {}}},
    {4, {0, 2}, 2, {{3, {3, 5}, 4, 1}, {1, {0, 1}, 4, 1}}},
    {5, {0, 1}, 2, {{2, {1, 2}, 5, 1}, {3, {3, 4}, 5, 1}}},
};

qv::vec3 at(const double *X, kint p) { return qv::vec3::of(X + 3 * (p - 1)); }
void put(double *X, kint p, const qv::vec3 &v) {
  double *a = X + 3 * (p - 1);
  a[0] = v.x, a[1] = v.y, a[2] = v.z;
}

}  // namespace

void p2face(const kint &k, const kint &E, const kint &, const kint *VERTS, const kint *NODES, double *COOR,
            const kint &NVFIX, const kint &, kint &FLAG) {
  FLAG = 0;
  const KernelRecord &r = tet_sd_record(k);
  const bool trace = r.m_utvor1.IMPRE == 5;
  const double scale = std::abs(tet_orient4_sorted(k, COOR, VERTS[0], VERTS[1], VERTS[2], VERTS[3]));
  auto value = [&] {
    double low = 0, v = 0;
    p2_jacobian_bounds(k, E, NODES, VERTS, COOR, low, v);
    return v;
  };
  double best = value();
  const qv::vec3 V1 = at(COOR, VERTS[0]), V2 = at(COOR, VERTS[1]), V3 = at(COOR, VERTS[2]),
                 V4 = at(COOR, VERTS[3]);
  // Inward normals of the faces opposite V1..V4, twice their areas long.
  const qv::vec3 normal[4] = {qv::cross(V2 - V3, V4 - V3), qv::cross(V3 - V1, V4 - V1),
                              qv::cross(V4 - V1, V2 - V1), qv::cross(V2 - V1, V3 - V1)};
  auto free_point = [&](kint p) { return p > NVFIX; };

  for (int j = 0; j < 6; ++j) {
    const Edge &edge = kEdges[j];
    if (!free_point(NODES[edge.node])) continue;
    const qv::vec3 &na = normal[edge.faces[0]], &nb = normal[edge.faces[1]];
    const double norms = qv::norm(na) * qv::norm(nb);
    if (!(norms > 0) || qv::dot(na, nb) < 0.966 * norms) continue;
    if (trace && free_point(VERTS[0]) && (j == 0 || j == 3)) {
      KernelLine line;
      if (j == 0)
        line.text(" p2face faire bouger1 ").integer(NODES[0]).text(" s1 >").integer(NVFIX).integer(VERTS[0]);
      else
        line.text(" p2face faire bouger4 ")
            .integer(NODES[3])
            .text(" s1 si >")
            .integer(NVFIX)
            .integer(VERTS[0])
            .integer(VERTS[3]);
      tet_unit_write(k, r.m_utvor1.IMPRIM, line.view());
    }
    const qv::vec3 n = na + nb;
    const double n2 = qv::dot(n, n);
    if (!(n2 > 0)) continue;
    for (int s = 0; s < edge.sides; ++s) {
      const Side &side = edge.side[s];
      if (!free_point(VERTS[side.vertex])) continue;
      // The side's points, each with its share of the step.
      kint points[4] = {VERTS[side.vertex], NODES[side.with[0]], NODES[side.with[1]], NODES[side.node]};
      const double share[4] = {1, 1, 1, 2};
      double f = 0.01, step = scale * f / n2;
      qv::vec3 saved[4];
      for (int tries = 0;;) {
        for (int i = 0; i < 4; ++i) {
          saved[i] = at(COOR, points[i]);
          if (free_point(points[i])) put(COOR, points[i], saved[i] - n * (share[i] * step));
        }
        const double a = value();
        if (a > 0) {
          FLAG = 1;
          return;
        }
        tries += side.weight;
        if (a <= best) {
          for (int i = 0; i < 4; ++i) put(COOR, points[i], saved[i]);
          f = std::min(2 * f, 0.5);
          if (tries > 19) break;
          step = scale * f / n2;
        } else {
          FLAG = 1;
          best = a;
          if (tries > 29) return;
        }
      }
    }
  }
}

}  // namespace qv::tetra
