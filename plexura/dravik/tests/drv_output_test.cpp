// The output CAD and discrete CAD built from the working CAD.

#include "plexura/dravik/src/drv_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "testing/alloc_hook.h"
#include "plexura/dravik/tests/drv_box.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "quorvane/tag_system.h"

namespace {

using dravik_test::Box;
using dravik_test::count_texts;
using dravik_test::Kit;

// Builds the output CAD, and often the discrete CAD, from the working CAD of a box, then reads the
// result back through the quorvane getters. Most tests first change the working CAD (removed or
// absorbed faces, tag flags, required abscissae) and then call drv_cad_build_output, whose status
// is asserted before the result is used. Output holds the two handles for the length of a test and
// deletes the discrete CAD first, because that one refers to the CAD. Helpers that take a use or
// face of the box count from 0, while the quorvane getters count from 1, so many index pairs
// differ by one.
struct Output {
  quorvane_cad_t *cad = nullptr;
  quorvane_dcad_t *dcad = nullptr;
  ~Output() {
    quorvane_dcad_delete(dcad);
    quorvane_cad_delete(cad);
  }
  // The index is a position in the output, from 1, and not a face id: once a face has been
  // removed, position 2 can hold id 3. The result stays null if the getter writes nothing.
  quorvane_cad_face_t *face(int i) const {
    quorvane_cad_face_t *f = nullptr;
    quorvane_cad_get_face(cad, i, &f);
    return f;
  }
  int face_count() const {
    int n = 0;
    quorvane_cad_get_face_count(cad, &n);
    return n;
  }
};

int face_id(quorvane_cad_face_t *f) {
  int id = 0;
  quorvane_cad_face_get_id(f, &id);
  return id;
}

quorvane_cad_edge_t *edge_of(quorvane_cad_face_t *f, int i) {
  quorvane_cad_edge_t *e = nullptr;
  quorvane_cad_face_get_edge(f, i, &e);
  return e;
}

TEST(DrvOutput, BoxKeepsFaceNumbersAndOneIdPerSharedEdge) {
  Box box;
  Output out;
  ASSERT_EQ(drv_cad_build_output(box.cad, &out.cad, &out.dcad), 0);
  ASSERT_EQ(out.face_count(), 6);
  std::map<int, int> uses_of_id;
  for (int f = 1; f <= 6; ++f) {
    quorvane_cad_face_t *face = out.face(f);
    EXPECT_EQ(face_id(face), f);
    // The start values differ from the expected ones, so a getter that wrote nothing would fail
    // the checks below.
    int edges = 0, original = 0, u_periodic = 1, v_periodic = 1;
    double u_period = 1, v_period = 1;
    quorvane_cad_face_get_edge_count(face, &edges);
    quorvane_cad_face_get_original_id(face, 1, &original);
    EXPECT_EQ(original, f);
    ASSERT_EQ(edges, 4);
    quorvane_cad_face_get_surface_periodicity(face, &u_periodic, &v_periodic, &u_period, &v_period);
    EXPECT_EQ(u_periodic + v_periodic, 0);
    for (int i = 1; i <= 4; ++i) {
      quorvane_cad_edge_t *e = edge_of(face, i);
      // The same use seen from both sides: output position i of face f is use i - 1 of working
      // face f - 1.
      drv_edge *use = box.use(f - 1, i - 1);
      int id = 0, v1 = 0, v2 = 0, co = 0, bounding = 1, original_edge = 0;
      quorvane_cad_edge_get_id(e, &id);
      quorvane_cad_edge_get_extremities(e, &v1, &v2);
      quorvane_cad_edge_get_coorientation(e, &co);
      quorvane_cad_edge_query_property(e, 1, &bounding);
      quorvane_cad_edge_get_original_id(e, 1, &original_edge);
      // The id is that of the curve's class representative, so both uses of a shared edge report
      // the same id, while the original id below stays that of the use's own curve.
      EXPECT_EQ(id, drv_curve_rep_id(box.cad, use->curve_id));
      EXPECT_EQ(original_edge, use->curve_id);  // the input edge of the use
      EXPECT_EQ(v1, drv_point_rep_id(box.cad, use->end_point_ids[0]));
      EXPECT_EQ(v2, drv_point_rep_id(box.cad, use->end_point_ids[1]));
      EXPECT_EQ(bounding, 0);
      // Against the representative's use: same start, same way.
      const drv_edge *ref = drv_curve_edge(box.cad, id);
      // Coorientation is 1 when the representative's edge starts in the same point class as this
      // use, and -1 when this use runs the other way.
      EXPECT_EQ(co, drv_point_rep_id(box.cad, ref->end_point_ids[0]) == v1 ? 1 : -1);
      ++uses_of_id[id];
    }
  }
  // Six faces with four edges each give 24 uses; shared in pairs they leave 12 ids, each seen
  // twice.
  EXPECT_EQ(uses_of_id.size(), 12u);
  for (const auto &[id, n] : uses_of_id) EXPECT_EQ(n, 2) << id;
  // The eight corners, numbered by their point classes.
  for (int c = 1; c <= 8; ++c) {
    int point = 0;
    // Corner c is an input number; the map leads to a working point, whose class representative
    // gives the output vertex number.
    drv_intmap_find(box.cad->input_point_map, c, &point);
    quorvane_cad_vertex_t *v = nullptr;
    ASSERT_EQ(quorvane_cad_get_vertex(out.cad, drv_point_rep_id(box.cad, point), &v), 0);
    ASSERT_NE(v, nullptr) << c;
    double xyz[3];
    quorvane_cad_vertex_get_coordinates(v, xyz);
    EXPECT_EQ(xyz[0], Box::corner(c)[0]);
    EXPECT_EQ(xyz[2], Box::corner(c)[2]);
  }
  // The discrete CAD has to refer to the very CAD returned with it, not to a copy.
  quorvane_cad_t *of_dcad = nullptr;
  quorvane_dcad_get_cad(out.dcad, &of_dcad);
  EXPECT_EQ(of_dcad, out.cad);
}

TEST(DrvOutput, RemovedFacesLeaveTheirNumbersUnused) {
  Box box;
  // Index 1 is the face with id 2. The five others keep their ids, so the second output face is
  // number 3.
  box.face(1)->flags |= DRV_FACE_REMOVED;
  Output out;
  ASSERT_EQ(drv_cad_build_output(box.cad, &out.cad, nullptr), 0);
  ASSERT_EQ(out.face_count(), 5);
  EXPECT_EQ(face_id(out.face(1)), 1);
  EXPECT_EQ(face_id(out.face(2)), 3);
}

TEST(DrvOutput, DiscardedTopologyCopiesNoVertexButKeepsIds) {
  Box box;
  box.cad->session->flags_a |= DRV_DISCARD_INPUT_TOPOLOGY;
  Output out;
  ASSERT_EQ(drv_cad_build_output(box.cad, &out.cad, nullptr), 0);
  // Goes through every working point number, since a vertex could turn up under any of them.
  for (int id = 1; id <= box.cad->point_count; ++id) {
    quorvane_cad_vertex_t *v = nullptr;
    quorvane_cad_get_vertex(out.cad, id, &v);
    EXPECT_EQ(v, nullptr);
  }
  int v1 = 0, v2 = 0;
  quorvane_cad_edge_get_extremities(edge_of(out.face(1), 1), &v1, &v2);
  // The edge still names its end points although no vertex with those numbers exists in the
  // output.
  EXPECT_NE(v1, 0);
}

// Face tags 1..6 (face 1 tagged 5, absorbing 2 and 3 tagged 3 and 4), edge
// tags 10 + input id, corner tags 100 + corner, wire tag 7.
void tag_everything(Kit &kit) {
  // Indexed by face position from 0: input faces 1, 2 and 3 get 5, 3 and 4, so exactly one tag of
  // the later merged face is even.
  const int face_tags[6] = {5, 3, 4, 6, 7, 8};
  for (int f = 0; f < 6; ++f) {
    quorvane_cad_face_set_tag(kit.faces[f].face, face_tags[f]);
    for (auto &e : kit.faces[f].edges) {
      int id = 0, v1 = 0, v2 = 0;
      quorvane_cad_edge_get_id(e.edge, &id);
      quorvane_cad_edge_set_tag(e.edge, 10 + id);
      quorvane_cad_edge_get_extremities(e.edge, &v1, &v2);
      // Both faces at an edge write its tags, each from the ids of its own edge, so a tag always
      // tells which input edge or corner it came from.
      quorvane_cad_edge_set_extremities_tag(e.edge, 100 + v1, 100 + v2);
    }
  }
  kit.wire({{0, 0, 2}, {1, 0, 2}});
  quorvane_cad_wire_set_tag(kit.wires[0].wire, 7);
}

// The absorbed list takes face ids counted from 1, whereas box.face counts from 0: ids 2 and 3 are
// the faces flagged through indices 1 and 2. Both steps are needed, as the list passes the tags on
// and the flag keeps the faces out of the output.
void absorb_faces_2_and_3(Box &box) {
  drv_face *one = box.face(0);
  one->absorbed_faces = drv_intarray_new(2);
  drv_intarray_push(one->absorbed_faces, 2);
  drv_intarray_push(one->absorbed_faces, 3);
  box.face(1)->flags |= DRV_FACE_REMOVED;
  box.face(2)->flags |= DRV_FACE_REMOVED;
}

int tag_of_face(quorvane_cad_face_t *f) {
  // Starts at -1 so that a tag of 0 really read from the face can be told from no answer.
  int tag = -1;
  quorvane_cad_face_get_tag(f, &tag);
  return tag;
}

TEST(DrvOutputTags, EvenTagsFirstWithoutCompositeTags) {
  Box box(tag_everything);
  absorb_faces_2_and_3(box);
  box.cad->session->tolerances.tag_flags = DRV_TAGS_RESPECT;
  Output out;
  ASSERT_EQ(drv_cad_build_output(box.cad, &out.cad, nullptr), 0);
  // The merged face has the tags 5, 3 and 4 to choose from; 4 wins as the only even one, although
  // the surviving face itself carried 5.
  EXPECT_EQ(tag_of_face(out.face(1)), 4);
  // Faces 2 and 3 are gone, so the second output face is input face 4 with its own tag 6.
  EXPECT_EQ(tag_of_face(out.face(2)), 6);
  int tag = 0, t1 = 0, t2 = 0;
  quorvane_cad_edge_t *e = edge_of(out.face(1), 1);
  quorvane_cad_edge_get_tag(e, &tag);
  quorvane_cad_edge_get_extremities_tag(e, &t1, &t2);
  EXPECT_EQ(tag, 11);  // input edge 1; its twin 9 went with face 3
  // Edge 1 runs from corner 1 to corner 2, hence 100 + 1 and 100 + 2.
  EXPECT_EQ(t1, 101);
  EXPECT_EQ(t2, 102);
  quorvane_cad_wire_t *w = nullptr;
  quorvane_cad_get_wire(out.cad, 1, &w);
  quorvane_cad_wire_get_tag(w, &tag);
  EXPECT_EQ(tag, 7);
  quorvane_tag_system_t *system = nullptr;
  quorvane_cad_get_tag_system(out.cad, &system);
  EXPECT_EQ(system, nullptr);  // the input has none, composite tags are off
}

TEST(DrvOutputTags, CompositeOfTheAbsorbedFacesTags) {
  Box box(tag_everything);
  absorb_faces_2_and_3(box);
  box.cad->session->tolerances.tag_flags = DRV_TAGS_RESPECT | DRV_CREATE_TAG_ON_COLLISION;
  Output out;
  ASSERT_EQ(drv_cad_build_output(box.cad, &out.cad, nullptr), 0);
  quorvane_tag_system_t *system = nullptr;
  quorvane_cad_get_tag_system(out.cad, &system);
  ASSERT_NE(system, nullptr);
  // The tags of input faces 3, 1 and 2, with the even one in front. Looking up this set must give
  // the tag that the merged face already carries.
  const int tags[3] = {4, 5, 3};
  int composite = 0;
  ASSERT_EQ(quorvane_tag_system_get_composite_tag(system, tags, 3, &composite), 0);
  EXPECT_NE(composite, 0);
  EXPECT_EQ(tag_of_face(out.face(1)), composite);
  EXPECT_EQ(tag_of_face(out.face(2)), 6);  // one base tag stands for itself
}

TEST(DrvOutputTags, ClearGivesZeroButHandsTheTagSystemOver) {
  Box box([](Kit &kit) {
    tag_everything(kit);
    // Gives the input model a tag system, so that the test can tell clearing the tags from
    // dropping the system.
    quorvane_cad_set_tag_system(kit.model, quorvane_tag_system_new(20));
  });
  box.cad->session->tolerances.tag_flags = DRV_TAGS_CLEAR;
  Output out;
  ASSERT_EQ(drv_cad_build_output(box.cad, &out.cad, nullptr), 0);
  for (int f = 1; f <= 6; ++f) {
    EXPECT_EQ(tag_of_face(out.face(f)), 0);
    for (int i = 1; i <= 4; ++i) {
      int tag = -1, t1 = -1, t2 = -1;
      quorvane_cad_edge_get_tag(edge_of(out.face(f), i), &tag);
      quorvane_cad_edge_get_extremities_tag(edge_of(out.face(f), i), &t1, &t2);
      // Each value starts at -1, so three untouched values would add up to -3 and not 0.
      EXPECT_EQ(tag + t1 + t2, 0);
    }
  }
  quorvane_cad_wire_t *w = nullptr;
  int tag = -1;
  quorvane_cad_get_wire(out.cad, 1, &w);
  quorvane_cad_wire_get_tag(w, &tag);
  EXPECT_EQ(tag, 0);
  quorvane_tag_system_t *system = nullptr, *input = nullptr;
  quorvane_cad_get_tag_system(out.cad, &system);
  quorvane_cad_get_tag_system(box.kit.model, &input);
  EXPECT_NE(system, nullptr);
  // The output must have a tag system object of its own, not a pointer to the one the input model
  // still holds.
  EXPECT_NE(system, input);
}

TEST(DrvOutput, PolygonalFaceWithFiveSidesIsCopied) {
  Box box([](Kit &kit) {
    // A pentagon in the plane z = 0: the unit square with an extra point at (0.5, 1.5) above its
    // far side.
    const double xyz[15] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0.5, 1.5, 0, 0, 1, 0};
    quorvane_cad_polygonal_face_t *p = quorvane_cad_polygonal_face_new(kit.model, 40, 5, xyz);
    const int points[5] = {1, 2, 4, 8, 3}, edges[5] = {1, 2, 3, 4, 5};
    quorvane_cad_polygonal_face_set_points_ids(p, points);
    quorvane_cad_polygonal_face_set_edges_ids(p, edges);
  });
  Output out;
  ASSERT_EQ(drv_cad_build_output(box.cad, &out.cad, nullptr), 0);
  quorvane_cad_polygonal_face_t *p = nullptr;
  ASSERT_EQ(quorvane_cad_get_polygonal_face(out.cad, 1, &p), 0);
  int n = 0, ids[5];
  quorvane_cad_polygonal_face_get_side_count(p, &n);
  EXPECT_EQ(n, 5);
  quorvane_cad_polygonal_face_get_edges_ids(p, ids);
  // Edge ids are translated on the way: input edge 5 appears as the representative of its curve
  // class.
  EXPECT_EQ(ids[4], drv_curve_rep_id(box.cad, 5));
}

// A required discretisation of the first use of face 1 (length 1 along x).
void require(Box &box, std::vector<double> abscissae) {
  drv_edge *e = box.use(0, 0);
  e->required = drv_required_discretization_new(static_cast<int>(abscissae.size()));
  for (std::size_t i = 0; i < abscissae.size(); ++i) {
    e->required->abscissae[i] = abscissae[i];
    // Tags count up from 50, so the second abscissa carries 51, which lets a test see which vertex
    // it got back.
    e->required->tags[i] = 50 + static_cast<int>(i);
  }
  e->flags2 |= DRV_EDGE_HAS_REQUIRED_DISCRETIZATION;
  // The total on the CAD has to grow with the array, because the build accounts for required
  // vertices that do not reach the output.
  box.cad->required_vertex_count += static_cast<int>(abscissae.size());
}

quorvane_dcad_edge_discretization_t *disc_of(const Output &out) {
  quorvane_dcad_edge_discretization_t *d = nullptr;
  quorvane_dcad_query_edge_discretization(out.dcad, edge_of(out.face(1), 1), &d);
  return d;
}

// Asks for the properties 1, 2 and 4 one at a time and packs the answers into one number. The
// tests below expect 1 in every case, 2 as well for a ghost start, and all three when both ends
// are ghosts.
int properties(quorvane_dcad_edge_discretization_t *d) {
  int bits = 0;
  for (int b : {1, 2, 4}) {
    int any = 0;
    quorvane_dcad_edge_discretization_query_property(d, b, &any);
    bits |= any ? b : 0;
  }
  return bits;
}

TEST(DrvOutputRequired, AbscissaeBeyondTheEndGiveTwoGhosts) {
  Box box;
  // The edge is 1 long, so both abscissae lie past its end: no vertex is left and each end becomes
  // a ghost.
  require(box, {1.5, 2.0});
  box.cad->required_vertex_dropped = 2;  // as if its twin had been removed
  box.cad->session->tolerances.valid = 1;
  Output out;
  ASSERT_EQ(drv_cad_build_output(box.cad, &out.cad, &out.dcad), 0);
  quorvane_dcad_edge_discretization_t *d = disc_of(out);
  ASSERT_NE(d, nullptr);
  // Starts at -1 so that the expected 0 must have been written by the getter.
  int n = -1;
  quorvane_dcad_edge_discretization_get_vertex_count(d, &n);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(properties(d), 1 | 2 | 4);
  EXPECT_EQ(box.cad->required_ghost_extremities, 2);
  EXPECT_EQ(count_texts(box.kit.c.recorder, "VALID.Dravik.dcad.inserted_ghost.count = 2\n"), 1);
}

TEST(DrvOutputRequired, FirstAbscissaWithinNanoToleranceTrimsTheRange) {
  Box box;
  // The first abscissa is 0.0005 from the start, inside the tolerance of 0.001 set below. It is
  // therefore taken as the start itself: the range becomes 0.0005 to 1.0, all three vertices are
  // kept and no ghost is added.
  require(box, {0.0005, 0.5, 1.0});
  box.cad->session->tolerances.nano_tolerance = 1e-3;
  box.cad->session->tolerances.trace_level = 20;
  Output out;
  ASSERT_EQ(drv_cad_build_output(box.cad, &out.cad, &out.dcad), 0);
  quorvane_dcad_edge_discretization_t *d = disc_of(out);
  int n = 0, tag = 0;
  double t = 0, uv[2], xyz[3], tmin = 0, tmax = 0;
  quorvane_dcad_edge_discretization_get_vertex_count(d, &n);
  ASSERT_EQ(n, 3);
  quorvane_dcad_edge_discretization_get_vertex_coordinates(d, 2, &t, uv, xyz);
  quorvane_dcad_edge_discretization_get_vertex_tag(d, 2, &tag);
  EXPECT_DOUBLE_EQ(t, 0.5);
  // The edge runs along x with length 1, so x equals the abscissa.
  EXPECT_DOUBLE_EQ(xyz[0], 0.5);
  EXPECT_EQ(tag, 51);
  quorvane_cad_edge_get_range(edge_of(out.face(1), 1), &tmin, &tmax);
  EXPECT_DOUBLE_EQ(tmin, 0.0005);
  EXPECT_DOUBLE_EQ(tmax, 1.0);
  EXPECT_EQ(properties(d), 1);
  EXPECT_EQ(box.cad->required_vertex_kept, 3);
  EXPECT_EQ(box.cad->required_ghost_extremities, 0);
  EXPECT_EQ(count_texts(box.kit.c.recorder, "dedgc0 @1 : "), 1);
}

TEST(DrvOutputRequired, FarFirstAbscissaIsAGhostStart) {
  Box box;
  // Here the gap at the start is 0.1, far above the tolerance of 0.001, so the start becomes a
  // ghost. The last abscissa falls on the end, which leaves one ghost and not two.
  require(box, {0.1, 1.0});
  box.cad->session->tolerances.nano_tolerance = 1e-3;
  box.use(0, 0)->start_abscissa = 0.0;
  Output out;
  ASSERT_EQ(drv_cad_build_output(box.cad, &out.cad, &out.dcad), 0);
  EXPECT_EQ(properties(disc_of(out)), 1 | 2);
  EXPECT_EQ(box.cad->required_ghost_extremities, 1);
}

TEST(DrvOutputRequired, CadAloneLosesTheRequiredVertices) {
  Box box;
  require(box, {0.0, 0.5, 1.0});
  Output out;
  // A non-null value that is no CAD at all. The failing build must reset it, as the destructor of
  // Output would otherwise delete it.
  out.cad = reinterpret_cast<quorvane_cad_t *>(&box);  // must be cleared
  // With no slot for a discrete CAD the three required vertices have nowhere to go, and the build
  // fails instead of dropping them silently.
  EXPECT_EQ(drv_cad_build_output(box.cad, &out.cad, nullptr), -1);
  EXPECT_EQ(out.cad, nullptr);
  EXPECT_EQ(count_texts(box.kit.c.recorder,
                        "ERROR : 3 points have been removed from required edges discretization (3 0 0)\n"),
            1);
}

TEST(DrvOutput, EveryAllocationFailureLeavesNothing) {
  Box box(tag_everything);
  absorb_faces_2_and_3(box);
  require(box, {0.0, 0.5, 1.0});
  // Composite tags, absorbed faces and a required discretisation are all switched on, so that the
  // allocations of these paths are among those made to fail.
  box.cad->session->tolerances.tag_flags = DRV_TAGS_RESPECT | DRV_CREATE_TAG_ON_COLLISION;
  Output out;
  // The first function is the build under test, the second the clean-up that empties both handles.
  // All runs share one box, so a failed build must leave the working CAD fit for the next.
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        const int status = drv_cad_build_output(box.cad, &out.cad, &out.dcad);
        if (status != 0) {
          EXPECT_EQ(out.cad, nullptr);
          EXPECT_EQ(out.dcad, nullptr);
        }
      },
      [&] {
        quorvane_dcad_delete(out.dcad);
        quorvane_cad_delete(out.cad);
        // Resetting the handles keeps the next run, and finally the destructor of Output, from
        // deleting them again.
        out.dcad = nullptr;
        out.cad = nullptr;
      });
  // Guards against a test that passes because hardly any allocation was reached.
  EXPECT_GT(failures, 10);
}

TEST(DrvOutput, IsolatedPointAndFreeWire) {
  quorvane_dcad_t *input = nullptr;
  Box box([&](Kit &kit) {
    // An edge with a single uv point. It follows the four sides of the face, which is why it is
    // found as use 4 further down.
    kit.edge(0, {{0.25, 0.5}});
    kit.wire({{0, 0, 2}, {1, 0, 2}, {2, 0, 2}});
    quorvane_cad_wire_set_extremities(kit.wires[0].wire, 11, 12);
    // The discrete CAD is made inside the setup function, while the kit's model and wire are at
    // hand, and kept in the outer variable for attaching later.
    input = quorvane_dcad_new(kit.model);
    quorvane_dcad_wire_discretization_t *d = nullptr;
    quorvane_dcad_get_wire_discretization(input, kit.wires[0].wire, &d);
    // The vertex count is set before the vertices are filled in. Only the two ends of the
    // three-point wire are given, at abscissae 0 and 2.
    quorvane_dcad_wire_discretization_set_vertex_count(d, 2);
    const double a[3] = {0, 0, 2}, b[3] = {2, 0, 2};
    quorvane_dcad_wire_discretization_set_vertex_coordinates(d, 1, 0.0, a);
    quorvane_dcad_wire_discretization_set_vertex_coordinates(d, 2, 2.0, b);
    quorvane_dcad_wire_discretization_set_vertex_tag(d, 2, 8);
  });
  box.cad->input_dcad = input;
  drv_wire *w = drv_cad_wire(box.cad, 0);
  // Marks the wire's discretisation as required; the output must then carry it with property 1
  // set.
  w->flags |= DRV_WIRE_REQUIRED_DISCRETIZATION;
  drv_edge *isolated = box.use(0, 4);
  ASSERT_TRUE(isolated->flags3 & DRV_EDGE_ISOLATED_POINT);
  Output out;
  ASSERT_EQ(drv_cad_build_output(box.cad, &out.cad, &out.dcad), 0);

  int points = 0, id = 0;
  quorvane_cad_face_get_point_count(out.face(1), &points);
  // The isolated point comes out as a point of the face, with its uv unchanged and its id taken
  // from the point class.
  ASSERT_EQ(points, 1);
  quorvane_cad_point_t *point = nullptr;
  double uv[2];
  quorvane_cad_face_get_point(out.face(1), 1, &point);
  quorvane_cad_point_get_id(point, &id);
  quorvane_cad_point_get_uv(point, uv);
  EXPECT_EQ(id, drv_point_rep_id(box.cad, isolated->end_point_ids[0]));
  EXPECT_EQ(uv[0], 0.25);
  EXPECT_EQ(uv[1], 0.5);

  quorvane_cad_wire_t *wire = nullptr;
  ASSERT_EQ(quorvane_cad_get_wire(out.cad, 1, &wire), 0);
  int v1 = 0, v2 = 0, n = 0, tag = 0, required = 0;
  quorvane_cad_wire_get_id(wire, &id);
  quorvane_cad_wire_get_extremities(wire, &v1, &v2);
  EXPECT_EQ(id, w->curve_id);
  EXPECT_EQ(v1, drv_point_rep_id(box.cad, w->end_point_ids[0]));
  quorvane_dcad_wire_discretization_t *d = nullptr;
  quorvane_dcad_query_wire_discretization(out.dcad, wire, &d);
  ASSERT_NE(d, nullptr);
  double t = 0, xyz[3];
  quorvane_dcad_wire_discretization_get_vertex_count(d, &n);
  quorvane_dcad_wire_discretization_get_vertex_coordinates(d, 2, &t, xyz);
  quorvane_dcad_wire_discretization_get_vertex_tag(d, 2, &tag);
  quorvane_dcad_wire_discretization_query_property(d, 1, &required);
  // The two given vertices are copied as they are; the wire's middle point at x = 1 is not added.
  EXPECT_EQ(n, 2);
  EXPECT_EQ(t, 2.0);
  EXPECT_EQ(xyz[0], 2.0);
  EXPECT_EQ(tag, 8);
  EXPECT_EQ(required, 1);
  // The test owns the input discrete CAD, so it is detached from the working CAD before being
  // deleted, and that happens while the box and its model still exist.
  box.cad->input_dcad = nullptr;
  quorvane_dcad_delete(input);
}

TEST(DrvOutput, BadArguments) {
  // A dummy non-null value shows that the output slot is cleared even when there is no working
  // CAD. A plain pointer is used here, so no destructor would act on it.
  quorvane_cad_t *cad = reinterpret_cast<quorvane_cad_t *>(1);
  EXPECT_EQ(drv_cad_build_output(nullptr, &cad, nullptr), -1);
  EXPECT_EQ(cad, nullptr);
}

}  // namespace
