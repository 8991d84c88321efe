// Edge nodes of the ten-node mesh: creation on every element edge (the
// boundary ones standing for the input surface nodes) and numbering.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "common/numerics/bucket_grid.h"

#include "tetra/kernel/mesh/tet_edge_list.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/mesh/tet_upkeep.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/stages/tet_first_stages.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/p2/p2_elements.h"

namespace qv::tetra {
namespace {

// Places one node on each element edge in two stages that share their arrays. create_nodes, behind
// both p2cono and p2conod, numbers the edges in a chained table, gives edge n the provisional node
// NVP1 + n, and stores in NODE_REF the input surface node that a boundary edge stands for. p2nuno
// has to run afterwards with the same NVP1 and edge table: it looks the edges up again, writes six
// node numbers per element and replaces the provisional numbers of boundary edges by the surface
// ones. Points, elements, edges and faces count from 1, so zero is free to mean "none".
void label_line(kint k, const KernelRecord &r, const char *label, std::initializer_list<std::int64_t> values) {
  KernelLine line;
  line.text(label);
  for (std::int64_t v : values) line.integer(v);
  tet_unit_write(k, r.m_utvor1.IMPRIM, line.view());
}

// The element-edge table: edge n's smaller end at TFIRST[n - 1], chained
// from THEAD[a + b - 1] through TNEXT, latest first.
linked_cells<const kint> edge_chains(const kint *TNEXT, const kint *THEAD) { return {THEAD, TNEXT}; }
std::size_t edge_slot(kint a, kint b) { return static_cast<std::size_t>(a + b - 1); }

// The edge {a, b} of the element-edge table, 0 when absent.
kint find_edge(const kint *TFIRST, const kint *TNEXT, const kint *THEAD, kint a, kint b) {
  const kint lo = std::min(a, b);
  // The slot fixes a + b, so matching the smaller end settles the larger one too. Edges {3, 8} and
  // {5, 6} share slot 10 and are told apart by 3 against 5.
  return edge_chains(TNEXT, THEAD).find(edge_slot(a, b), [&](kint n) { return TFIRST[n - 1] == lo; });
}

// Errors travel through the kernel record, not a return value, so callers return right after this.
// A CODERR of 1000 already set by a callee is kept; any other value becomes 9999. Both entry
// points report under the same name.
void fail(kint k, KernelRecord &r) {
  prierr(k, -777, 0);
  if (r.m_utvor1.CODERR != 1000) r.m_utvor1.CODERR = 9999;
  r.m_utvor6.NAMERR.assign("P2CONO  ");
  r.m_utvor4.LERROR = true;
}

// Faces of an element by opposite slot: F234, F134, F124, F123.
constexpr int kFaceSlots[4][3] = {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}};
// For each local edge, its two faces (by opposite slot) and the one used
// when both lie on the boundary.
constexpr int kEdgeFaces[6][3] = {{3, 2, 2}, {3, 0, 0}, {3, 1, 1}, {2, 1, 1}, {2, 0, 0}, {1, 0, 0}};

void create_nodes(const kint &k, bool straight, const kint *FACES, const kint *FACE_NODES, const kint &NF,
                  kint *FACE_HASH, kint *FACE_HEAD, const kint &NEMAX, kint *EDGE_HASH, kint *EDGE_HEAD,
                  const kint *ELEM, const kint *NEIG, const kint &NE, double *COOR, const double *COOR_INPUT,
                  kint &NV, const kint &NVP1, const kint &NVFIX, kint *NODE_REF, kint *NODE_KIND, kint &STAMP,
                  kint *MARK, const kint &MARK_SIZE, kint *TFIRST, kint *TNEXT, const kint &TCAP, kint *THEAD) {
  KernelRecord &r = tet_sd_record(k);
  std::fill_n(MARK, MARK_SIZE + 1, 0);
  MARK[0] = 1;
  STAMP = 1;
  // Slots run up to a + b - 1, below 2 * NVP1 for ends up to NVP1. Stale heads would lead
  // find_edge into chains of an earlier mesh.
  std::fill_n(THEAD, 2 * NVP1, 0);
  // Node numbers NVP1 + i must fit the point tables (TCAP points): edges
  // beyond that are left out and found missing below.
  const kint room = std::max<kint>(0, std::min(TCAP, TCAP - NVP1));
  kint count = 0;
  tet_number_element_edges(k, ELEM, NEIG, MARK, NE, room / 5, STAMP, count, TFIRST, TNEXT, THEAD);
  // The numbering leaves a lone element without edges: its six go in here.
  if (NE == 1 && count == 0 && ELEM[0] > 0 && room >= 6)
    for (const auto &ends : kP2EdgeEnds) {
      const kint a = ELEM[ends[0]], b = ELEM[ends[1]];
      ++count;
      TFIRST[count - 1] = std::min(a, b);
      linked_cells<kint>{THEAD, TNEXT}.push(edge_slot(a, b), count);
    }
  // Zero in NODE_KIND is what the element loop reads as "not created yet", and zero in NODE_REF as
  // "no surface node", so both must be cleared before it.
  std::fill_n(NODE_KIND, std::min(NV + count, TCAP), 0);
  std::fill_n(NODE_REF, std::min(NV + count, TCAP), 0);

  kint nf_out = 0, na = 0;
  // Lengths for the surface tables, whose keys are sums of two or three corner numbers, each at
  // most NVFIX.
  const kint le = 2 * NVFIX, lf = 3 * NVFIX, zero = 0;
  r.m_utvor1.CODERR = 0;
  tetra1(k, FACES, NF, NF, nf_out, NEMAX, na, EDGE_HASH, EDGE_HEAD, le, FACE_HASH, FACE_HEAD, lf, zero);
  if (r.m_utvor1.CODERR == 1000 || r.m_utvor4.LERROR) return fail(k, r);
  r.m_utvor1.CODERR = 0;

  const kint ne = NE;
  for (kint e = 1; e <= ne; ++e) {
    const kint *v = ELEM + 4 * (e - 1);
    kint edge[6];
    for (int j = 0; j < 6; ++j) {
      edge[j] = find_edge(TFIRST, TNEXT, THEAD, v[kP2EdgeEnds[j][0]], v[kP2EdgeEnds[j][1]]);
      // An edge left out of the table for lack of room ends the whole run here, before any node of
      // this element is written.
      if (edge[j] == 0) return fail(k, r);
    }
    kint face[4];
    for (int f = 0; f < 4; ++f) {
      const kint a = v[kFaceSlots[f][0]], b = v[kFaceSlots[f][1]], c = v[kFaceSlots[f][2]];
      const kint lo = std::min({a, b, c}), hi = std::max({a, b, c});
      // The sum picks the chain, and lo and hi then leave one possible middle corner: face {4, 9,
      // 6} is sought from slot 18 with 4 and 9. A corner above NVFIX is no input surface point,
      // and testing it first keeps the index inside the head array.
      face[f] = hi <= NVFIX ? tet_face_chain_find(FACE_HASH, FACE_HEAD[a + b + c - 1], lo, hi) : 0;
    }
    for (int j = 0; j < 6; ++j) {
      const kint n = NVP1 + edge[j];
      // An edge is met once per element around it; the first visit that creates its node wins.
      if (NODE_KIND[n - 1] != 0) continue;
      const kint a = v[kP2EdgeEnds[j][0]], b = v[kP2EdgeEnds[j][1]];
      NODE_KIND[n - 1] = e;
      NV = std::max(NV, n);
      // The faces on an edge are those opposite the two slots it does not use: local edge 0 lists
      // faces 3 and 2, which share slots 0 and 1. kEdgeFaces must therefore follow the edge order
      // of kP2EdgeEnds.
      const kint f1 = face[kEdgeFaces[j][0]], f2 = face[kEdgeFaces[j][1]];
      double *x = COOR + 3 * (n - 1);
      const double *pa = COOR + 3 * (a - 1), *pb = COOR + 3 * (b - 1);
      if (f1 == 0 && f2 == 0) {
        const kint lo = std::min(a, b);
        // This element touches the surface edge without having a boundary face on it, so it cannot
        // tell which surface node belongs there. Resetting the mark leaves the edge open for
        // another element.
        if (std::max(a, b) <= NVFIX && tet_edge_chain_find(EDGE_HASH, EDGE_HEAD[a + b - 1], lo) != 0) {
          NODE_KIND[n - 1] = 0;  // created from an element with a boundary face on it
          continue;
        }
        for (int c = 0; c < 3; ++c) x[c] = (pa[c] + pb[c]) * 0.5;
        continue;
      }
      // The sign separates the two kinds: -e for a node on the boundary, e for an interior one.
      NODE_KIND[n - 1] = -e;
      const kint f = f1 != 0 && f2 != 0 ? face[kEdgeFaces[j][2]] : (f1 != 0 ? f1 : f2);
      const kint *t = FACES + 3 * (f - 1);
      int position = 0;
      // FACE_NODES follows the corner order of the input facet, which may differ from the
      // element's, so the edge is sought in both directions. Position 2 means the facet's second
      // to third corner.
      for (int s = 0; s < 3; ++s) {
        const kint p = t[s], q = t[(s + 1) % 3];
        if ((p == a && q == b) || (p == b && q == a)) position = s + 1;
      }
      if (position == 0) return fail(k, r);
      const kint sn = FACE_NODES[3 * (f - 1) + position - 1];
      // Checked before use, since sn indexes COOR_INPUT below and the point arrays in p2nuno.
      if (sn < 1 || sn > NVFIX) return fail(k, r);
      NODE_REF[n - 1] = sn;
      if (straight) {
        for (int c = 0; c < 3; ++c) x[c] = (pa[c] + pb[c]) * 0.5;
      } else {
        for (int c = 0; c < 3; ++c) x[c] = COOR_INPUT[3 * (sn - 1) + c];
      }
    }
  }
  if (r.m_utvor1.IMPRE < 0) {
    label_line(k, r, "    NUMBER OF EDGES    ", {count});
    label_line(k, r, "    MAX VERTEX NUMBER  ", {NVP1});
    label_line(k, r, "    MAX NODE NUMBER    ", {NV});
  }
}

}  // namespace

void p2cono(const kint &k, const kint *FACES, const kint *FACE_NODES, const kint &NF, kint *FACE_HASH,
            kint *FACE_HEAD, const kint &NEMAX, kint *EDGE_HASH, kint *EDGE_HEAD, const kint *ELEM,
            const kint *NEIG, const kint &NE, double *COOR, const double *COOR_INPUT, const kint &, kint &NV,
            const kint &NVP1, const kint &NVFIX, kint *NODE_REF, kint *NODE_KIND, kint &STAMP, kint *MARK,
            const kint &MARK_SIZE, kint *TFIRST, kint *TNEXT, const kint &TCAP, kint *THEAD) {
  // Boundary nodes take their input positions, so the surface may be curved.
  create_nodes(k, false, FACES, FACE_NODES, NF, FACE_HASH, FACE_HEAD, NEMAX, EDGE_HASH, EDGE_HEAD, ELEM, NEIG, NE,
               COOR, COOR_INPUT, NV, NVP1, NVFIX, NODE_REF, NODE_KIND, STAMP, MARK, MARK_SIZE, TFIRST, TNEXT,
               TCAP, THEAD);
}

void p2conod(const kint &k, const kint *FACES, const kint *FACE_NODES, const kint &NF, kint *FACE_HASH,
             kint *FACE_HEAD, const kint &NEMAX, kint *EDGE_HASH, kint *EDGE_HEAD, const kint *ELEM,
             const kint *NEIG, const kint &NE, double *COOR, const double *COOR_INPUT, const kint &, kint &NV,
             const kint &NVP1, const kint &NVFIX, kint *NODE_REF, kint *NODE_KIND, kint &STAMP, kint *MARK,
             const kint &MARK_SIZE, kint *TFIRST, kint *TNEXT, const kint &TCAP, kint *THEAD) {
  // Boundary nodes go to the middle of their edge instead, yet still keep their link to the
  // surface node.
  create_nodes(k, true, FACES, FACE_NODES, NF, FACE_HASH, FACE_HEAD, NEMAX, EDGE_HASH, EDGE_HEAD, ELEM, NEIG, NE,
               COOR, COOR_INPUT, NV, NVP1, NVFIX, NODE_REF, NODE_KIND, STAMP, MARK, MARK_SIZE, TFIRST, TNEXT,
               TCAP, THEAD);
}

void p2nuno(const kint &k, kint *ELEM, kint &NE, const kint &, const kint &NVP1, kint *NODES, kint *NODE_REF,
            kint *NODE_KIND, double *COOR, const kint *TFIRST, const kint *TNEXT, const kint &TCAP,
            const kint *THEAD) {
  for (kint e = 1; e <= NE; ++e) {
    const kint *v = ELEM + 4 * (e - 1);
    for (int j = 0; j < 6; ++j)
      NODES[6 * (e - 1) + j] = NVP1 + find_edge(TFIRST, TNEXT, THEAD, v[kP2EdgeEnds[j][0]], v[kP2EdgeEnds[j][1]]);
  }
  for (kint e = 1; e <= NE; ++e)
    for (int j = 0; j < 6; ++j) {
      kint &n = NODES[6 * (e - 1) + j];
      const kint r = NODE_REF[n - 1];
      // The sign of NODE_REF tells the first visit from later ones. If node 107 stands for surface
      // node 12, the first element copies the position of 107 to 12, takes over the mark, frees
      // 107 and leaves -12; later elements read -12 and just write 12. A zero keeps the
      // provisional number.
      if (r > 0) {
        NODE_REF[n - 1] = -r;
        NODE_KIND[r - 1] = e;
        NODE_KIND[n - 1] = 0;
        std::copy(COOR + 3 * (n - 1), COOR + 3 * n, COOR + 3 * (r - 1));
        n = r;
      } else if (r < 0) {
        n = -r;
      }
    }
  kint unused = 0;
  // NODE_REF is handed over here and counted as vertex data below, so this must wait until the
  // pass above has used its surface links.
  tet_build_vertex_to_tetra(k, ELEM, NE, NODE_REF, unused);
  const KernelRecord &rec = tet_sd_record(k);
  if (rec.m_utvor1.IMPRE >= 0) return;
  kint vertices = 0, nodes = 0;
  for (kint p = 1; p <= TCAP; ++p) {
    vertices += NODE_REF[p - 1] > 0;
    nodes += NODE_KIND[p - 1] > 0;
  }
  label_line(k, rec, "    NUMBER OF VERTICES ", {vertices});
  label_line(k, rec, "    NUMBER OF NODES    ", {nodes});
  label_line(k, rec, "    NUMBER OF NON CONNECTED NODES    ", {TCAP, TCAP - nodes});
  label_line(k, rec, "    NUMBER OF P2 TETS  ", {NE});
}

}  // namespace qv::tetra
