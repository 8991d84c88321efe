// Periodic correspondences of a CAD model: classes of faces, edges and
// points, edge-pair orientations and their closure, and their hand-over to
// the edge mesher.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "plexura/tests/generation_fixture.h"
#include "quorvane/cad_periodicity.h"
#include "plexura/kernel/sizing/pxr_gradation.h"

namespace {

// The box's faces 1 (z = 0) and 2 (z = 6) are images by a translation along
// z: the edges of face 1 (1, 2, 3, 4) match those of face 2 (8, 7, 6, 5),
// each in the opposite direction; corner point c + 1 matches c + 5.
constexpr int kBottomEdges[4] = {1, 2, 3, 4};
// Read in step with kBottomEdges: entry i of the two arrays forms one declared pair, so reordering
// one array alone would pair edges that are not images.
constexpr int kTopEdges[4] = {8, 7, 6, 5};

// Helpers over the periodicity record of the imported model. Lookups that find nothing come back
// as 0, which cannot be confused with a class number (classes count from 1) or with an orientation
// (1 or -1).
struct Periodicity : generation_test::LineicFixture {
  pxr_periodicity *record() { return model().periodicity; }
  int klass(qv::int_map *map, int id) {
    int k = 0;
    return qv::int_map_find(map, id, &k) ? k : 0;
  }
  // Ranks in the multimap run from 1 to the count, and the first integer of an entry is the
  // member's id. The set makes comparisons independent of insertion order, but it also hides a
  // member stored twice.
  std::set<int> members(qv::key_multimap *map, int k) {
    std::set<int> out;
    const int n = qv::key_multimap_count(map, k);
    for (int i = 1; i <= n; ++i) out.insert(qv::key_multimap_get(map, k, i)[0]);
    return out;
  }
  // The pair is looked up in the order given, so (a, b) and (b, a) are separate entries and the
  // tests ask for both.
  int orientation(int a, int b) {
    int o = 0;
    return dcm_pair_map_find(record()->edge_orientation, a, b, &o) ? o : 0;
  }
  // Stops after the import, so each caller runs pxr_periodicity_build itself and can check its
  // result.
  void translate_box(int declared_orientation) {
    box.build(cad);
    quorvane_cad_add_face_periodicity(cad, 1, 2);
    for (int i = 0; i < 4; ++i)
      quorvane_cad_add_edge_periodicity(cad, 1, kBottomEdges[i], 2, kTopEdges[i], declared_orientation);
    import();
  }
  // The translated box with its classes and its lines.
  void translated_lines() {
    translate_box(-1);
    ASSERT_EQ(pxr_periodicity_build(&model()), 0);
    uniform(0.7);
    ASSERT_EQ(pxr_lineic_step(&model()), 0);
  }
  // Faces 1 and 2 with three interior points each: global vertices 3f+0..2.
  void hand_meshed_faces() {
    // Gives both faces the smallest mesh the id and size tests need: four boundary points, then
    // three interior ones. The interior points borrow the first six global vertices instead of
    // creating new ones, so those six are no longer usable as plain corners in a test that calls
    // this.
    for (int f = 0; f < 2; ++f) {
      pxr_face &face = model().faces[f];
      face.uvmesh = qv::alloc_array<pxr_uvmesh>(1);
      face.uvmesh->boundary_point_count = 4;
      face.uvmesh->point_count = 7;
      ASSERT_EQ(pxr_face_local_map_resize(&face, 7), 0);
      face.local_map_used = 7;
      // Local points 4 to 6 are the interior ones. On the second face (f = 1), local 5 gets global
      // 3 * 1 + 1 = 4, whose image on the first face is global 1.
      for (int k = 4; k < 7; ++k) face.local_map[k] = 3 * f + (k - 4);
    }
  }
};

TEST_F(Periodicity, NoDeclarationBuildsNothing) {
  import_box();
  // Set beforehand so that the 0 expected below proves the build clears the flag when nothing is
  // declared.
  model().periodic = 1;
  EXPECT_EQ(pxr_periodicity_build(&model()), 0);
  EXPECT_EQ(model().periodic, 0);
  EXPECT_EQ(record(), nullptr);
}

TEST_F(Periodicity, PointsOnlyMakeAPointClassAndNoPair) {
  box.build(cad);
  quorvane_cad_add_point_periodicity(cad, 0, 1, 0, 5);
  import();
  ASSERT_EQ(pxr_periodicity_build(&model()), 0);
  EXPECT_EQ(model().periodic, 1);
  ASSERT_NE(record(), nullptr);
  EXPECT_EQ(klass(record()->point_class, 1), 1);
  EXPECT_EQ(klass(record()->point_class, 5), 1);
  EXPECT_EQ(members(record()->point_members, 1), (std::set<int>{1, 5}));
  // Point declarations alone must not invent edge pairs, even where both ends of two edges could
  // be matched.
  EXPECT_EQ(record()->edge_orientation->pairs->count, 0);
  EXPECT_EQ(record()->edge_classes, 0);
  EXPECT_EQ(record()->face_classes, 0);
}

TEST_F(Periodicity, TranslatedFacesGetOneClassAndOppositeEdgePairs) {
  translate_box(-1);
  ASSERT_EQ(pxr_periodicity_build(&model()), 0);
  EXPECT_EQ(klass(record()->face_class, 1), 1);
  EXPECT_EQ(klass(record()->face_class, 2), 1);
  EXPECT_EQ(klass(record()->face_class, 3), 0);
  EXPECT_EQ(members(record()->face_members, 1), (std::set<int>{1, 2}));
  // This map holds zero-based positions, so face 2 is at 1. Face 1 could not be checked this way:
  // its position 0 is also what klass returns for a missing key.
  EXPECT_EQ(klass(record()->face_index, 2), 1);
  EXPECT_EQ(record()->face_master->count, 0);
  for (int i = 0; i < 4; ++i) {
    const int e = kBottomEdges[i], p = kTopEdges[i];
    // Classes are numbered as edges are visited: edge 1 opens class 1 and brings in 8, edge 2
    // opens class 2 and brings in 7, and so on.
    EXPECT_EQ(klass(record()->edge_class, e), i + 1);
    EXPECT_EQ(klass(record()->edge_class, p), i + 1);
    EXPECT_EQ(orientation(e, p), -1);
    EXPECT_EQ(orientation(p, e), -1);
  }
  // Four declared pairs, each stored in both orders, with no entry pairing an edge with itself.
  EXPECT_EQ(record()->edge_orientation->pairs->count, 8);
}

TEST_F(Periodicity, ClosureChainsOrientations) {
  box.build(cad);
  quorvane_cad_add_edge_periodicity(cad, 1, 1, 2, 8, -1);
  quorvane_cad_add_edge_periodicity(cad, 2, 8, 3, 9, -1);
  import();
  ASSERT_EQ(pxr_periodicity_build(&model()), 0);
  EXPECT_EQ(members(record()->edge_members, 1), (std::set<int>{1, 8, 9}));
  // Edges 1 and 9 are never declared together. Their orientation is the product along the chain 1,
  // 8, 9: (-1) * (-1) = 1.
  EXPECT_EQ(orientation(1, 9), 1);
  EXPECT_EQ(orientation(9, 1), 1);
  EXPECT_EQ(orientation(8, 9), -1);
  // Three members give 3 * 2 = 6 ordered pairs once the closure is complete.
  EXPECT_EQ(record()->edge_orientation->pairs->count, 6);
}

// Orientations declared as 0 are read from the periodicity of the ends.
TEST_F(Periodicity, UndeclaredOrientationFromEndPoints) {
  for (const auto &[first_image, expected] : {std::tuple{5, -1}, std::tuple{7, 1}}) {
    SCOPED_TRACE(first_image);
    // Each case needs a fresh context and CAD model, otherwise the declarations of the first case
    // would still be there in the second.
    TearDown();
    SetUp();
    box.build(cad);
    quorvane_cad_add_edge_periodicity(cad, 1, 1, 2, 8, 0);
    // Edge 1 runs 1 -> 3, edge 8 runs 7 -> 5.
    quorvane_cad_add_point_periodicity(cad, 1, 1, 8, first_image);
    // With first_image 5, start 1 maps to end 5 and end 3 to start 7, so the edges run opposite
    // ways: -1. With first_image 7, start maps to start and end to end: 1.
    quorvane_cad_add_point_periodicity(cad, 1, 3, 8, first_image == 5 ? 7 : 5);
    import();
    ASSERT_EQ(pxr_periodicity_build(&model()), 0);
    EXPECT_EQ(orientation(1, 8), expected);
    EXPECT_EQ(orientation(8, 1), expected);
  }
}

TEST_F(Periodicity, UndeclaredOrientationWithoutPointsFails) {
  box.build(cad);
  quorvane_cad_add_edge_periodicity(cad, 1, 1, 2, 8, 0);
  import();
  // With neither a declared orientation nor periodic end points, nothing fixes the direction, and
  // the build fails instead of assuming one.
  EXPECT_EQ(pxr_periodicity_build(&model()), -1);
  EXPECT_EQ(count_of("ERROR, misses some periodicity information\n"), 1);
}

// A closed edge starts and ends at the same point, so matching end points would fit both
// directions and cannot replace a declared orientation.
TEST_F(Periodicity, ClosedPartnerNeedsADeclaredOrientation) {
  process_test::build_seamed_cylinder(cad);
  quorvane_cad_add_edge_periodicity(cad, 1, 1, 1, 3, 0);
  import();
  EXPECT_EQ(pxr_periodicity_build(&model()), -1);
  EXPECT_EQ(count_of("WARNING : misses orientation between closed edges 3 and 1\n"), 1);
}

TEST_F(Periodicity, FaceClassJoinedThroughACommonPartner) {
  box.build(cad);
  quorvane_cad_add_face_periodicity(cad, 1, 3);
  quorvane_cad_add_face_periodicity(cad, 2, 3);
  import();
  ASSERT_EQ(pxr_periodicity_build(&model()), 0);
  for (int f : {1, 2, 3}) EXPECT_EQ(klass(record()->face_class, f), 1);
  EXPECT_EQ(members(record()->face_members, 1), (std::set<int>{1, 2, 3}));
  EXPECT_EQ(record()->face_classes, 1);
}

// Edge 3 is visited after 1 and 2, whose partners 5 and 6 sit in classes
// 1 and 2: a third class takes every member and the old ones are emptied.
TEST_F(Periodicity, PartnersInTwoClassesAreMerged) {
  box.build(cad);
  quorvane_cad_add_edge_periodicity(cad, 1, 1, 2, 5, 1);
  quorvane_cad_add_edge_periodicity(cad, 1, 2, 2, 6, 1);
  quorvane_cad_add_edge_periodicity(cad, 1, 3, 2, 5, 1);
  quorvane_cad_add_edge_periodicity(cad, 1, 3, 2, 6, 1);
  import();
  ASSERT_EQ(pxr_periodicity_build(&model()), 0);
  // Counts the classes ever opened, not those still populated: numbers 1 and 2 stay used up after
  // their members move to class 3.
  EXPECT_EQ(record()->edge_classes, 3);
  EXPECT_EQ(qv::key_multimap_count(record()->edge_members, 1), 0);
  EXPECT_EQ(qv::key_multimap_count(record()->edge_members, 2), 0);
  EXPECT_EQ(members(record()->edge_members, 3), (std::set<int>{1, 2, 3, 5, 6}));
  for (int e : {1, 2, 3, 5, 6}) EXPECT_EQ(klass(record()->edge_class, e), 3);
  // Follows from the chain 1, 5, 3, 6, 2, whose four links are all declared 1. The closure
  // therefore has to run across the merged classes.
  EXPECT_EQ(orientation(1, 2), 1);
}

// The edge mesher's segments of one class are twins of each other, each
// directed against the class's first member.
TEST_F(Periodicity, EdgeMesherTwinsTheClassSegments) {
  translate_box(-1);
  ASSERT_EQ(pxr_periodicity_build(&model()), 0);
  dcm *d = process->edge_mesher;
  ASSERT_EQ(dcm_load_cad(d), 0);
  ASSERT_EQ(pxr_set_dcm_periodicities(&model()), 0);
  ASSERT_NE(d->periodic_uses, nullptr);
  int o = 0;
  // The pair orientations reach the mesher as well, here asked for from the partner's side.
  ASSERT_TRUE(dcm_pair_map_find(d->periodic_groups, 8, 1, &o));
  EXPECT_EQ(o, -1);
  for (int i = 0; i < 4; ++i) {
    // A use is stored as a face index and a position among that face's uses. Rank 1 picks the
    // first of the edge's two uses.
    auto first_segment = [d](int edge) {
      const int *use = qv::key_multimap_get(d->edge_uses_by_id, edge, 1);
      return d->faces[use[0]].uses[use[1]].first_segment;
    };
    const dcm_segment *a = first_segment(kBottomEdges[i]), *b = first_segment(kTopEdges[i]);
    // Compares pointers: the segments must share one twin array, not hold equal copies.
    ASSERT_EQ(a->twins, b->twins);
    ASSERT_EQ(a->twin_count, 4);  // two uses of each edge
    // Directed against the first member; the two edges run opposite ways.
    const int first = qv::key_multimap_get(d->periodic_uses, i + 1, 1)[0];
    for (int m = 0; m < a->twin_count; ++m) {
      const dcm_segment *t = a->twins[m];
      // If edge 1 is the first member of class 1, a segment of edge 8 with orientation -1 gets
      // (-1) * (-1) = 1, the same as a segment of edge 1 with orientation 1.
      EXPECT_EQ(t->direction_class, (t->use->edge_id == first ? 1 : -1) * t->orientation) << i;
    }
  }
}

// Through the lineic step, images of an edge get the same number of points.
TEST_F(Periodicity, ImagesGetEqualPointCounts) {
  translated_lines();
  // Indexed directly by edge id, 1 to 12; slot 0 stays unused.
  std::vector<int> counts(13, 0);
  for (int f = 0; f < model().face_count; ++f)
    for (int p = 0; p < model().faces[f].edge_count; ++p)
      counts[model().faces[f].edges[p].id] = model().faces[f].edges[p].line_vertex_count;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(counts[kBottomEdges[i]], counts[kTopEdges[i]]) << i;
}

}  // namespace

namespace {

// Edge 99 lies on no face of the box, so the declaration cannot be resolved and the build must
// fail.
TEST_F(Periodicity, PartnerWithoutOccurrenceFails) {
  box.build(cad);
  quorvane_cad_add_edge_periodicity(cad, 1, 1, 7, 99, 1);
  import();
  EXPECT_EQ(pxr_periodicity_build(&model()), -1);
}

}  // namespace

namespace {

// The global vertex of CAD point id, -1 when none.
int cad_vertex_of(const pxr_process_cad &cs, int point_id) {
  // The position in cs.vertices is also the global vertex number, which is why callers index the
  // periodic ids with the result. They must pass an existing point, since -1 is not a valid index.
  for (int i = 0; i < cs.vertex_count; ++i)
    if (cs.vertices[i].id == point_id) return i;
  return -1;
}

// Interior points of the two faces (three each, here numbered by hand),
// interior positions of every edge pair, and CAD vertices without a class.
TEST_F(Periodicity, ImagesShareOnePeriodicId) {
  translated_lines();
  hand_meshed_faces();
  pxr_process_cad &cs = model();
  ASSERT_EQ(pxr_periodic_vertex_ids(&cs), 0);
  const int *ids = cs.periodicity->vertex_periodic_ids;
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(ids[k], k + 1);
    EXPECT_EQ(ids[3 + k], k + 1);
  }
  std::set<int> seen;
  for (int i = 0; i < 4; ++i) {
    const pxr_face_edge *a = pxr_edge_first_use(&cs, kBottomEdges[i]);
    const pxr_face_edge *b = pxr_edge_first_use(&cs, kTopEdges[i]);
    ASSERT_EQ(a->line_vertex_count, b->line_vertex_count);
    const int n = a->line_vertex_count;
    // Without an interior position the loop below would run zero times and check nothing.
    ASSERT_GT(n, 2);
    for (int l = 1; l < n - 1; ++l) {
      // Equal links mean both lines list their points the same way. Otherwise positions are
      // mirrored: with n = 6, position 1 matches 6 - 1 - 1 = 4.
      const int mirror = a->dcm_link == b->dcm_link ? l : n - 1 - l;
      const int id = ids[a->vertex_ids[l]];
      // The face interiors have already taken ids 1 to 3, so edge positions are numbered after
      // them.
      EXPECT_GT(id, 3);
      EXPECT_EQ(ids[b->vertex_ids[mirror]], id);
      // The image is the translated point.
      EXPECT_NEAR(cs.vertex_xyz[3 * b->vertex_ids[mirror] + 2] - cs.vertex_xyz[3 * a->vertex_ids[l] + 2], 6, 1e-12);
      // An id may be shared by images only, so a repeat at another position or in another edge
      // pair fails here.
      EXPECT_TRUE(seen.insert(id).second);
    }
  }
  // No point periodicity was declared: the corners beyond the hand-numbered
  // ones keep 0, also at the ends of periodic edges.
  for (int i = 6; i < cs.vertex_count; ++i) EXPECT_EQ(ids[i], 0) << i;
}

TEST_F(Periodicity, PointImagesShareOneId) {
  box.build(cad);
  quorvane_cad_add_point_periodicity(cad, 0, 1, 0, 5);
  quorvane_cad_add_point_periodicity(cad, 0, 2, 0, 6);
  import();
  ASSERT_EQ(pxr_periodicity_build(&model()), 0);
  // Needs the classes but neither lines nor face meshes: CAD vertices get their ids from the point
  // classes alone.
  ASSERT_EQ(pxr_periodic_vertex_ids(&model()), 0);
  const int *ids = model().periodicity->vertex_periodic_ids;
  const int one = ids[cad_vertex_of(model(), 1)], two = ids[cad_vertex_of(model(), 2)];
  EXPECT_GT(one, 0);
  EXPECT_GT(two, 0);
  EXPECT_NE(one, two);
  EXPECT_EQ(ids[cad_vertex_of(model(), 5)], one);
  EXPECT_EQ(ids[cad_vertex_of(model(), 6)], two);
  EXPECT_EQ(ids[cad_vertex_of(model(), 3)], 0);
}

}  // namespace

namespace {

struct PeriodicSizes : Periodicity {
  // Each vertex owns nine floats. Slot 0 is the size used by the isotropic calls, slots 6 to 8 the
  // three sizes used by the metric call.
  float &h(int vertex, int j = 0) { return model().vertex_metrics[9 * vertex + j]; }
  // Clears just these two bits, so that a mark found after the spread was either set by the test
  // or spread from it.
  void clear_marks() {
    for (int f = 0; f < model().face_count; ++f) {
      model().faces[f].flags &= ~kPxrFaceToMesh;
      for (int p = 0; p < model().faces[f].edge_count; ++p) model().faces[f].edges[p].flags &= ~kPxrEdgeRediscretised;
    }
  }
};

TEST_F(PeriodicSizes, NotPeriodicChangesNothing) {
  import_box();
  ASSERT_EQ(pxr_periodicity_build(&model()), 0);
  uniform(0.7);
  ASSERT_EQ(pxr_lineic_step(&model()), 0);
  h(0) = 3;
  // Starts at -1 to show that the call writes 0 even when it has nothing to do.
  double change = -1;
  EXPECT_EQ(pxr_periodic_equalise_iso_sizes(&model(), model().vertex_metrics, &change), 0);
  EXPECT_EQ(change, 0);
  EXPECT_EQ(h(0), 3);
  EXPECT_EQ(count_of("pmove max : 0.000000\n"), 0);
  EXPECT_EQ(pxr_periodic_spread_marks(&model()), 0);
}

// Interior points k of the two faces: h1 2 and 3 become 2, both stamped; a
// zero size counts no change for itself.
TEST_F(PeriodicSizes, FaceImagesTakeTheSmallerSize) {
  box.build(cad);
  quorvane_cad_add_face_periodicity(cad, 1, 2);
  import();
  ASSERT_EQ(pxr_periodicity_build(&model()), 0);
  uniform(0.7);
  ASSERT_EQ(pxr_lineic_step(&model()), 0);
  hand_meshed_faces();
  // All sizes start equal, so the pair 0 and 3, changed next, is the only one whose sizes differ.
  for (int v = 0; v < 6; ++v) h(v, 6) = h(v, 7) = h(v, 8) = 4;
  h(0, 6) = 2;
  h(3, 6) = 3;
  std::vector<unsigned char> stamps(model().vertex_used, 0);
  double change = 0;
  ASSERT_EQ(pxr_periodic_equalise_metric_sizes(&model(), model().vertex_metrics, stamps.data(), 258, &change), 0);
  EXPECT_EQ(h(0, 6), 2);
  EXPECT_EQ(h(3, 6), 2);
  // The change is relative to the old size: vertex 3 goes from 3 to 2, so (3 - 2) / 3.
  EXPECT_NEAR(change, 1.0 / 3, 1e-7);
  // The stamp 258 is kept in one byte, 258 - 256 = 2. Every paired vertex is stamped, including
  // those whose size did not move.
  for (int v = 0; v < 6; ++v) EXPECT_EQ(stamps[v], 2) << v;
  EXPECT_EQ(count_of("pmove max : 0.333333\n"), 1);

  // Vertices 1 and 4 are images. The smaller size 0 wins, and vertex 4 changes by (5 - 0) / 5 = 1,
  // while vertex 1 must not add a division by its own zero size.
  h(1) = 0;
  h(4) = 5;
  ASSERT_EQ(pxr_periodic_equalise_iso_sizes(&model(), model().vertex_metrics, &change), 0);
  EXPECT_EQ(h(4), 0);
  EXPECT_EQ(change, 1);
}

TEST_F(PeriodicSizes, EdgeImagesMatchedAlongTheirLines) {
  translated_lines();
  const pxr_face_edge *a = pxr_edge_first_use(&model(), 1), *b = pxr_edge_first_use(&model(), 8);
  const int n = a->line_vertex_count;
  const int mirror = a->dcm_link == b->dcm_link ? 1 : n - 2;
  // 0.25 is exact in binary, so the image can be compared for equality. The image drops from about
  // 0.7, a relative change of roughly 0.64.
  h(a->vertex_ids[1]) = 0.25f;
  double change = 0;
  ASSERT_EQ(pxr_periodic_equalise_iso_sizes(&model(), model().vertex_metrics, &change), 0);
  EXPECT_EQ(h(b->vertex_ids[mirror]), 0.25f);
  EXPECT_GT(change, 0.5);
}

TEST_F(PeriodicSizes, MarksSpreadToEveryImage) {
  translated_lines();
  clear_marks();
  // Marks a single use of edge 8. The spread has to reach its other use, both uses of edge 1, and
  // the faces that carry them.
  const_cast<pxr_face_edge *>(pxr_edge_first_use(&model(), 8))->flags |= kPxrEdgeRediscretised;
  ASSERT_EQ(pxr_periodic_spread_marks(&model()), 0);
  for (int edge : {1, 8})
    for (pxr_face_edge *use : uses(qv::key_multimap_key_slot(model().edge_uses.uses, edge))) {
      EXPECT_NE(use->flags & kPxrEdgeRediscretised, 0u) << edge;
      EXPECT_NE(use->face->flags & kPxrFaceToMesh, 0u) << edge;
    }
  // Edge 2 belongs to another class and must stay unmarked.
  EXPECT_EQ(pxr_edge_first_use(&model(), 2)->flags & kPxrEdgeRediscretised, 0u);

  clear_marks();
  // Now only a face is marked, the second one; its image, the first face, must follow.
  model().faces[1].flags |= kPxrFaceToMesh;
  ASSERT_EQ(pxr_periodic_spread_marks(&model()), 0);
  EXPECT_NE(model().faces[0].flags & kPxrFaceToMesh, 0u);
  // The side faces share edges with the marked ones but are not their images, so the mark must not
  // leak to them.
  for (int f = 2; f < 6; ++f) EXPECT_EQ(model().faces[f].flags & kPxrFaceToMesh, 0u) << f;
}

}  // namespace
