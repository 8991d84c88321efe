// Conformity to the input topology (tiny split pieces, identification of
// the pieces of one input edge) and the sewing that stops at face overlaps.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "testing/alloc_hook.h"
#include "testing/cad_shapes.h"
#include "plexura/dravik/tests/drv_cad_kit.h"
#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_containers.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/repair/drv_overlaps.h"
#include "plexura/dravik/kernel/model/drv_proximity.h"

namespace {

using dravik_test::count_texts;
using dravik_test::Kit;
using dravik_test::Uv;
using dravik_test::Xyz;

// Plane faces carrying straight edges given by their xyz.
struct Model {
  Kit kit;
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  drv_cad *cad = nullptr;
  int add_face() { return kit.face(cad_test::plane_surface, &plane); }
  // An edge of face f through the given points (uv: their x, y).
  void add_edge(int f, const std::vector<Xyz> &xyz) {
    std::vector<Uv> uv;
    for (const auto &p : xyz) uv.push_back({p[0], p[1]});
    kit.edge(f, uv, xyz);
  }
  void build() {
    cad = kit.working();
    kit.session->tolerances.trace_level = 100;
  }
  drv_edge *use(int curve) const { return drv_curve_edge(cad, curve); }
  drv_topo_class *cls(int curve) const { return drv_curve_class(cad, curve); }
  // Puts the ends of every listed curve in the point classes of the first's.
  void same_ends(const std::vector<int> &curves, bool swapped_last = false) {
    const drv_edge *a = use(curves[0]);
    for (size_t k = 1; k < curves.size(); ++k) {
      const drv_edge *b = use(curves[k]);
      const bool swap = swapped_last && k + 1 == curves.size();
      ASSERT_GE(drv_point_classes_merge(cad, a->end_point_ids[0], b->end_point_ids[swap ? 1 : 0]), 0);
      ASSERT_GE(drv_point_classes_merge(cad, a->end_point_ids[1], b->end_point_ids[swap ? 0 : 1]), 0);
    }
  }
  int texts(const char *text) const { return count_texts(kit.c.recorder, text); }
};

// E on face 1 and candidates parallel to it at mean squared distances
// d × 1e-4, each on its own face unless on E's face; a far edge widens the
// model so that all lie in one proximity cell.
struct Overlap : Model {
  std::vector<int> curves;  // E, then the candidates
  Overlap(const std::vector<double> &d, int on_e_face) {
    const int e_face = add_face();
    std::vector<std::array<int, 2>> where{{e_face, 0}};  // face, use within it
    add_edge(e_face, {{1, 1, 1}, {1.5, 1, 1}, {2, 1, 1}});
    for (size_t k = 0; k < d.size(); ++k) {
      const double h = std::sqrt(d[k] * 1e-4);
      const int f = static_cast<int>(k) == on_e_face ? e_face : add_face();
      where.push_back({f, f == e_face ? 1 : 0});
      add_edge(f, {{1, 1, 1 + h}, {1.5, 1, 1 + h}, {2, 1, 1 + h}});
    }
    add_edge(add_face(), {{10, 10, 10}, {11, 10, 10}});
    build();
    for (const auto &[f, i] : where) curves.push_back(drv_face_edge(drv_cad_face(cad, f), i)->curve_id);
    same_ends(curves);
    kit.session->tolerances.sewing_tolerance = 0.05;
    kit.session->tolerances.eps_topo = 0.01;
    kit.session->flags_b |= DRV_PROCESS_3D_TOPOLOGY;
    EXPECT_EQ(drv_build_topological_proximity(cad), 0);
    // Only E looks for partners.
    for (size_t k = 1; k < curves.size(); ++k) cls(curves[k])->mark = 1;
  }
  bool joined(int k) const { return cls(curves[0]) == cls(curves[k]); }
};

TEST(DrvFaceOverlaps, CandidateSharingAFaceMovesBeforeCloseOnes) {
  Overlap m({0.5, 1.6, 1.8}, 2);
  ASSERT_EQ(drv_correct_face_overlaps(m.cad, 1), 0);
  EXPECT_TRUE(m.joined(1));
  EXPECT_FALSE(m.joined(2));
  EXPECT_FALSE(m.joined(3));
  EXPECT_EQ(m.cls(m.curves[0])->mark, 1);  // stopped (5), bit 2 cleared
  EXPECT_EQ(m.texts("face overlap1 corrected for 1-1 \n"), 1);
}

TEST(DrvFaceOverlaps, RunOfCloseCandidatesMergesNone) {
  Overlap m({1.0, 1.6, 1.8}, 2);
  ASSERT_EQ(drv_correct_face_overlaps(m.cad, 1), 0);
  for (int k = 1; k <= 3; ++k) EXPECT_FALSE(m.joined(k)) << k;
  EXPECT_EQ(m.cls(m.curves[0])->mark, 1);
}

TEST(DrvFaceOverlaps, FarConflictStopsAfterTheFirstMerge) {
  Overlap m({1.0, 3.0}, 1);
  ASSERT_EQ(drv_correct_face_overlaps(m.cad, 1), 0);
  EXPECT_TRUE(m.joined(1));
  EXPECT_FALSE(m.joined(2));
  EXPECT_EQ(m.cls(m.curves[0])->mark, 1);
  EXPECT_EQ(m.texts("corrected for"), 0);
}

TEST(DrvFaceOverlaps, NoConflictMergesAllAndCompletes) {
  Overlap m({1.0, 3.0}, -1);
  ASSERT_EQ(drv_correct_face_overlaps(m.cad, 1), 0);
  EXPECT_TRUE(m.joined(1));
  EXPECT_TRUE(m.joined(2));
  EXPECT_EQ(m.cls(m.curves[0])->mark, 2);  // completed (6), bit 2 cleared
}

TEST(DrvFaceOverlaps, OffWithout3dTopologyProcessing) {
  Overlap m({0.5}, -1);
  m.kit.session->flags_b &= static_cast<std::uint8_t>(~DRV_PROCESS_3D_TOPOLOGY);
  ASSERT_EQ(drv_correct_face_overlaps(m.cad, 1), 0);
  EXPECT_FALSE(m.joined(1));
}

TEST(DrvFaceOverlaps, AllocationFailureReturnsMemoryStatus) {
  for (int n = 0; n < 6; ++n) {
    Overlap m({0.5, 1.6, 1.8}, 2);
    qv_test::fail_allocation_after(n);
    const int status = drv_correct_face_overlaps(m.cad, 1);
    qv_test::fail_allocation_after(-1);
    EXPECT_TRUE(status == -5 || status == 0) << n;
    if (n == 0) {
      EXPECT_EQ(status, -5);
    }
  }
}

// The maps the import gives: input edge -> original curves, original curve
// -> pieces.
struct Maps {
  drv_intmultimap *by_input_edge = drv_intmultimap_new(8, 8, 16, 2);
  drv_intmultimap *by_original = drv_intmultimap_new(8, 8, 16, 2);
  ~Maps() {
    drv_intmultimap_free(by_input_edge);
    drv_intmultimap_free(by_original);
  }
};

// One input edge (id 7) from (0,0,0) to (2,0,0): on face 1 split into A1,
// A2 (original curve oa), on face 2 into B1, B2 (original curve ob), or
// kept whole as B.
struct Split : Model {
  Maps maps;
  std::vector<int> a, b;
  explicit Split(bool b_split) {
    const int f1 = add_face(), f2 = add_face();
    add_edge(f1, {{0, 0, 0}, {1, 0, 0}});
    add_edge(f1, {{1, 0, 0}, {2, 0, 0}});
    if (b_split) {
      add_edge(f2, {{0, 0, 0}, {1, 0, 0}});
      add_edge(f2, {{1, 0, 0}, {2, 0, 0}});
    } else {
      add_edge(f2, {{0, 0, 0}, {2, 0, 0}});
    }
    build();
    for (int i = 0; i < 2; ++i) a.push_back(drv_face_edge(drv_cad_face(cad, 0), i)->curve_id);
    for (int i = 0; i < (b_split ? 2 : 1); ++i) b.push_back(drv_face_edge(drv_cad_face(cad, 1), i)->curve_id);
    const int oa = a[0], ob = b[0];
    for (int c : a) use(c)->original_curve_id = oa, drv_intmultimap_insert(maps.by_original, oa, c);
    for (int c : b) use(c)->original_curve_id = ob, drv_intmultimap_insert(maps.by_original, ob, c);
    drv_intmultimap_insert(maps.by_input_edge, 7, oa);
    drv_intmultimap_insert(maps.by_input_edge, 7, ob);
    drv_intmap_set(cad->original_edge_map, oa, 7);
    drv_intmap_set(cad->original_edge_map, ob, 7);
    // The vertices shared along the input edge.
    const auto p = [&](int c, int end) { return use(c)->end_point_ids[end]; };
    drv_point_classes_merge(cad, p(a[0], 1), p(a[1], 0));
    drv_point_classes_merge(cad, p(a[0], 0), p(b[0], 0));
    drv_point_classes_merge(cad, p(a[1], 1), p(b.back(), 1));
    if (b_split) drv_point_classes_merge(cad, p(a[0], 1), p(b[0], 1)), drv_point_classes_merge(cad, p(b[0], 1), p(b[1], 0));
  }
};

TEST(DrvInputTopology, SplitPiecesAreIdentifiedOneByOne) {
  Split m(true);
  ASSERT_EQ(drv_identify_edges_to_original_topology(m.cad, m.maps.by_input_edge, m.maps.by_original), 0);
  EXPECT_EQ(m.cls(m.a[0]), m.cls(m.b[0]));
  EXPECT_EQ(m.cls(m.a[1]), m.cls(m.b[1]));
  EXPECT_NE(m.cls(m.a[0]), m.cls(m.a[1]));
  EXPECT_EQ(m.texts("to conform original topology"), 2);
}

TEST(DrvInputTopology, PieceWithoutTwinBetweenItsPointsStaysAlone) {
  Split m(false);
  ASSERT_EQ(drv_identify_edges_to_original_topology(m.cad, m.maps.by_input_edge, m.maps.by_original), 0);
  EXPECT_NE(m.cls(m.a[0]), m.cls(m.b[0]));
  EXPECT_NE(m.cls(m.a[1]), m.cls(m.b[0]));
  qv_test::fail_allocation_after(0);
  const int status = drv_identify_edges_to_original_topology(m.cad, m.maps.by_input_edge, m.maps.by_original);
  qv_test::fail_allocation_after(-1);
  EXPECT_EQ(status, -5);
}

// Face 1: Z, tiny, and Z2, one original curve; face 2: the twin B of Z
// between the same two points, walked the other way geometrically.
struct Tiny : Model {
  Maps maps;
  int z = 0, z2 = 0, twin = 0;
  explicit Tiny(bool reversed) {
    const double s = 1e-6;
    const int f1 = add_face(), f2 = add_face();
    if (reversed) add_edge(f1, {{s, 0, 0}, {0, 0, 0}});
    else add_edge(f1, {{0, 0, 0}, {s, 0, 0}});
    add_edge(f1, {{s, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    add_edge(f2, {{0, 0, 0}, {s, 0, 0}});
    build();
    z = drv_face_edge(drv_cad_face(cad, 0), 0)->curve_id;
    z2 = drv_face_edge(drv_cad_face(cad, 0), 1)->curve_id;
    twin = drv_face_edge(drv_cad_face(cad, 1), 0)->curve_id;
    drv_cad_face(cad, 0)->xyz_diagonal = std::sqrt(2.0);  // the kit leaves face boxes empty
    use(z2)->original_curve_id = z;
    drv_intmultimap_insert(maps.by_original, z, z);
    drv_intmultimap_insert(maps.by_original, z, z2);
    drv_intmultimap_insert(maps.by_original, twin, twin);
    drv_intmultimap_insert(maps.by_input_edge, 7, z);
    drv_intmultimap_insert(maps.by_input_edge, 7, twin);
    drv_intmap_set(cad->original_edge_map, z, 7);
    drv_intmap_set(cad->original_edge_map, twin, 7);
    // Topologically Z runs from a to b like its twin.
    drv_point_classes_merge(cad, use(z)->end_point_ids[0], use(twin)->end_point_ids[0]);
    drv_point_classes_merge(cad, use(z)->end_point_ids[1], use(twin)->end_point_ids[1]);
  }
};

TEST(DrvInputTopology, TinyPieceReversedAgainstItsTwinIsCollapsed) {
  for (const bool reversed : {true, false}) {
    SCOPED_TRACE(reversed);
    Tiny m(reversed);
    ASSERT_EQ(drv_collapse_tiny_split_pieces(m.cad, m.maps.by_input_edge, m.maps.by_original), 0);
    EXPECT_EQ((m.use(m.z)->flags1 & DRV_EDGE_REMOVED) != 0, reversed);
    EXPECT_EQ(drv_point_rep_id(m.cad, m.use(m.z)->end_point_ids[0]) ==
                  drv_point_rep_id(m.cad, m.use(m.z)->end_point_ids[1]),
              reversed);
    EXPECT_FALSE(m.use(m.twin)->flags1 & DRV_EDGE_REMOVED);
  }
}

TEST(DrvInputTopology, TinyPiecesWithoutCurvesOrMemory) {
  Model empty;
  empty.add_face();
  empty.build();
  Maps maps;
  EXPECT_EQ(drv_collapse_tiny_split_pieces(empty.cad, maps.by_input_edge, maps.by_original), 0);
  Tiny m(true);
  qv_test::fail_allocation_after(0);
  const int status = drv_collapse_tiny_split_pieces(m.cad, m.maps.by_input_edge, m.maps.by_original);
  qv_test::fail_allocation_after(-1);
  EXPECT_EQ(status, -5);
  EXPECT_FALSE(m.use(m.z)->flags1 & DRV_EDGE_REMOVED);
}

}  // namespace
