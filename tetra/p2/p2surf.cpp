// p2surf (surface corners): invalid ten-node elements with an inverted
// corner at a boundary vertex. With two of the corner's three edge nodes on
// the boundary, the interior one is pushed off the facet of the other two
// (p2_push_corner_node); with all three on it nothing can move and the
// corner is reported. Sweeps repeat while unmovable corners remain and
// pushes still mend elements, eleven at most.

#include <array>

#include "common/numerics/vec.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/p2/p2_elements.h"

namespace qv::tetra {
namespace {

// The node slots at each corner, in order.
constexpr const auto &kCorner = kP2EdgesAtVertex;
// Per corner and moved node (in the corner's order): the vertex slot at the
// other end of its edge and the node slots of c1 and c2.
constexpr int kPush[4][3][3] = {{{1, 2, 3}, {2, 3, 0}, {3, 0, 2}},
                                {{0, 4, 1}, {2, 0, 4}, {3, 1, 0}},
                                {{1, 5, 2}, {0, 1, 5}, {3, 2, 1}},
                                {{0, 5, 4}, {1, 3, 5}, {2, 4, 3}}};
constexpr kint kShellCapacity = 36;

qv::vec3 at(const double *X, kint p) { return qv::vec3::of(X + 3 * (p - 1)); }

}  // namespace

void p2_push_corner_node(const kint &k, const kint *VERTS, const kint *NODES, const kint &E, const kint &NVFIX,
                         double *COOR, const char *, const kint &CORNER, kint &CORNER_OUT, kint &OTHER,
                         kint &MOVED) {
  MOVED = 0;
  if (CORNER < 1 || CORNER > 4) return;
  int which = 0;
  while (which < 3 && NODES[kCorner[CORNER - 1][which]] <= NVFIX) ++which;
  if (which == 3) return;
  const int m = kCorner[CORNER - 1][which], w = kPush[CORNER - 1][which][0];
  CORNER_OUT = CORNER;
  OTHER = w + 1;
  const qv::vec3 P = at(COOR, VERTS[CORNER - 1]);
  // The control point of node slot j, whose edge joins the corner's vertex.
  auto control = [&](int j) {
    const int a = kP2EdgeEnds[j][0], b = kP2EdgeEnds[j][1];
    return (at(COOR, NODES[j]) * 4.0 - at(COOR, VERTS[a]) - at(COOR, VERTS[b])) * 0.5;
  };
  const qv::vec3 u = qv::cross(control(kPush[CORNER - 1][which][1]) - P, control(kPush[CORNER - 1][which][2]) - P);
  double *x = COOR + 3 * (NODES[m] - 1);
  // Three slightly different factors.
  x[0] += 0.01 * u.x;
  x[1] += 0.0101 * u.y;
  x[2] += 0.0099 * u.z;
  double low = 0, value = 0;
  p2_jacobian_bounds(k, E, NODES, VERTS, COOR, low, value);
  MOVED = value > 0 ? 1 : 0;
}

void p2surf(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NT, double *JAC, double *COOR,
            const kint &, const kint &NVFIX, const kint *NODES, const char *&MODE, kint &LAST, kint &TOTAL,
            kint &INVALID) {
  const KernelRecord &r = tet_sd_record(k);
  kint budget = r.m_utvor1.IMPRE < 0 ? 100 : r.m_utvor1.IMPREA == 5 ? 12 : 0;
  MODE = "NOEUDS";
  TOTAL = 0;
  std::array<kint, kShellCapacity> list{};
  kint unmovable = 0;
  for (kint sweep = 0;;) {
    LAST = 0;
    INVALID = 0;
    unmovable = 0;
    if (NT < 1) return;
    for (kint e = 1; e <= NT; ++e) {
      if (JAC[e - 1] > 0) continue;
      ++INVALID;
      const kint *verts = ELEM + 4 * (e - 1), *nodes = NODES + 6 * (e - 1);
      for (kint c = 1; c <= 4; ++c) {
        double value = 0;
        p2_corner_jacobian(k, e, nodes, verts, MODE, COOR, c, value);
        if (value > 0 || verts[c - 1] > NVFIX) continue;
        const int *at_corner = kCorner[c - 1];
        int boundary = 0;
        for (int i = 0; i < 3; ++i) boundary += nodes[at_corner[i]] <= NVFIX ? 1 : 0;
        if (boundary == 3) {
          ++unmovable;
          if (budget > 0) {
            --budget;
            tet_unit_write(k, KernelUnits::kStandardOutput,
                           KernelLine()
                               .text(" ERR 3201, INVALID FACET(S) AROUND ")
                               .integer(verts[c - 1])
                               .integer(nodes[at_corner[0]])
                               .integer(nodes[at_corner[1]])
                               .integer(nodes[at_corner[2]])
                               .view());
          }
        } else if (boundary == 2) {
          kint corner = 0, other = 0, moved = 0;
          p2_push_corner_node(k, verts, nodes, e, NVFIX, COOR, MODE, c, corner, other, moved);
          LAST += moved;
          if (other < 1) continue;
          kint len = 0;
          tet_edge_shell_checked(k, e, verts[c - 1], verts[other - 1], ELEM, NEIG, len, kShellCapacity,
                                 list.data());
          if (len > 0) p2_update_jacobian_values(k, list.data(), len, NODES, ELEM, COOR, JAC);
        }
      }
    }
    TOTAL += LAST;
    if (INVALID == 0 || unmovable == 0) return;
    if (sweep == 10) break;
    ++sweep;
    if (LAST == 0) break;
  }
  if (r.m_utvor1.IMPREA == 5)
    tet_unit_write(k, r.m_utvor1.IMPRIM,
                   KernelLine().text("    %% Warning invalid facets detected ").integer(unmovable).view());
  LAST = unmovable;
}

}  // namespace qv::tetra
