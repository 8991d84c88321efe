// The current pipeline's result turned into the internal mesh: vertices,
// tags and levels, the chains of mesh edges along CAD edges with their
// locations, the face elements, periodic ids, imposed discretisations and
// allocation failures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "testing/alloc_hook.h"
#include "testing/case_name.h"
#include "testing/message_recorder.h"
#include "plexura/tests/process_models.h"
#include "plexura/tests/process_results.h"
#include "plexura/kernel/pipeline/pxr_postprocess.h"
#include "plexura/kernel/pipeline/pxr_process.h"
#include "common/support/qv_memory.h"
#include "plexura/tests/transfer_fixture.h"

namespace {

using process_test::add_edge;
using process_test::ground_plane;
using transfer_test::TransferTest;
using transfer_test::two_squares;

// Mesh edges whose first location lies on the given CAD edge.
std::vector<int> edges_on(pxr_mesh *mesh, quorvane_cad_edge_t *cad_edge) {
  std::vector<int> found;
  for (int i = 1; i <= mesh->edge_count; ++i) {
    const pxr_edge &e = pxr_mesh_edge(mesh, i);
    for (int k = 0; k < e.location_count; ++k)
      if (mesh->edge_locations[e.locations[k]].cad_entity == cad_edge) {
        found.push_back(i);
        break;
      }
  }
  return found;
}

int locations_of_kind(pxr_mesh *mesh, int v, int kind) {
  const pxr_vertex &vertex = pxr_mesh_vertex(mesh, v);
  int n = 0;
  for (int k = 0; k < vertex.location_count; ++k) n += mesh->vertex_locations[vertex.locations[k]].kind == kind;
  return n;
}

// The internal vertex at a point, 0 when none.
int vertex_at(pxr_mesh *mesh, double x, double y, double z) {
  for (int i = 1; i <= mesh->vertex_count; ++i) {
    const double *p = pxr_mesh_vertex(mesh, i).xyz;
    if (std::fabs(p[0] - x) + std::fabs(p[1] - y) + std::fabs(p[2] - z) < 1e-12) return i;
  }
  return 0;
}

// Every location an edge has links vertex locations of its own two ends.
void expect_edge_locations_follow_ends(pxr_mesh *mesh) {
  for (int i = 1; i <= mesh->edge_count; ++i) {
    const pxr_edge &e = pxr_mesh_edge(mesh, i);
    for (int k = 0; k < e.location_count; ++k) {
      const pxr_edge_location &l = mesh->edge_locations[e.locations[k]];
      EXPECT_EQ(mesh->vertex_locations[l.end_locations[0]].vertex, e.vertices[0]) << "edge " << i;
      EXPECT_EQ(mesh->vertex_locations[l.end_locations[1]].vertex, e.vertices[1]) << "edge " << i;
      EXPECT_EQ(mesh->vertex_locations[l.end_locations[0]].cad_entity, l.cad_entity);
    }
  }
}

double normal_z(pxr_mesh *mesh, const pxr_element &e) {
  const double *a = pxr_mesh_vertex(mesh, e.nodes[0]).xyz, *b = pxr_mesh_vertex(mesh, e.nodes[1]).xyz,
               *c = pxr_mesh_vertex(mesh, e.nodes[2]).xyz;
  return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

bool tag_system_has(quorvane_tag_system_t *ts, int tag) {
  int count = 0, base[64];
  return quorvane_tag_system_get_composite_tag_definition(ts, tag, &count, base) == 0 && count == 1 &&
         base[0] == tag;
}

TEST_F(TransferTest, TwoSquaresSharingAnEdge) {
  transfer_test::TwoSquares model = two_squares(cad, 3);
  quorvane_cad_edge_set_extremities_tag(model.bottom_left, 101, 102);
  quorvane_cad_edge_set_extremities_required_property(model.bottom_left, 1, 0);
  const double origin[3] = {0, 0, 0}, corner[3] = {1, 0, 0};
  quorvane_cad_vertex_new(cad, 1, origin);
  quorvane_cad_vertex_new(cad, 2, corner);
  ASSERT_EQ(import(), 0);
  process_test::mesh_every_face(&state());
  ASSERT_EQ(transfer(), 0);

  // 6 corners, one inner point per CAD edge (7), one per face.
  ASSERT_EQ(mesh->vertex_count, 15);
  EXPECT_EQ(mesh->edge_count, 14);
  ASSERT_EQ(mesh->element_count, 16);

  const int v00 = vertex_at(mesh, 0, 0, 0), v10 = vertex_at(mesh, 1, 0, 0), mid = vertex_at(mesh, 1, 0.5, 0);
  ASSERT_TRUE(v00 && v10 && mid);
  EXPECT_EQ(pxr_mesh_vertex(mesh, v00).tag, 101);
  EXPECT_EQ(pxr_mesh_vertex(mesh, v00).flags & kPxrVertexLevel, 3);
  EXPECT_EQ(pxr_mesh_vertex(mesh, v10).tag, 102);
  EXPECT_EQ(pxr_mesh_vertex(mesh, v10).flags & kPxrVertexLevel, 0);
  const int centre = vertex_at(mesh, 0.5, 0.5, 0);
  ASSERT_TRUE(centre);
  EXPECT_EQ(pxr_mesh_vertex(mesh, centre).tag, 0);
  EXPECT_EQ(locations_of_kind(mesh, centre, kPxrOnFace), 1);

  // The CAD vertices are locations of the ends of every edge use.
  EXPECT_EQ(locations_of_kind(mesh, v00, kPxrOnVertex), 2);  // bottom and left edges of face 1
  EXPECT_EQ(locations_of_kind(mesh, v10, kPxrOnVertex), 4);  // both uses of x = 1, bottom of face 2

  // The shared edge: one chain, both uses on every vertex and every edge,
  // the second use running the other way.
  const std::vector<int> chain = edges_on(mesh, model.shared_in_first);
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(edges_on(mesh, model.shared_in_second), chain);
  for (int edge : chain) {
    const pxr_edge &e = pxr_mesh_edge(mesh, edge);
    ASSERT_EQ(e.location_count, 2);
    const std::set<void *> uses = {mesh->edge_locations[e.locations[0]].cad_entity,
                                   mesh->edge_locations[e.locations[1]].cad_entity};
    EXPECT_EQ(uses, (std::set<void *>{model.shared_in_first, model.shared_in_second}));
  }
  EXPECT_EQ(locations_of_kind(mesh, mid, kPxrOnEdge), 2);
  EXPECT_EQ(locations_of_kind(mesh, mid, kPxrOnFace), 2);
  expect_edge_locations_follow_ends(mesh);

  // Elements: the faces' tags, all facing +z, one face location each.
  std::multiset<int> tags;
  for (int i = 1; i <= mesh->element_count; ++i) {
    const pxr_element &e = pxr_mesh_element(mesh, i);
    ASSERT_EQ(e.corner_count, 3);
    EXPECT_GT(normal_z(mesh, e), 0) << i;
    EXPECT_EQ(e.location_count, 1);
    tags.insert(e.tag);
  }
  EXPECT_EQ(tags.count(11), 8u);
  EXPECT_EQ(tags.count(12), 8u);

  // A new tag system: exactly the tags met.
  std::set<int> met = {0, 11, 12};
  for (quorvane_cad_edge_t *edge : model.edges) {
    int tag = 0, t1 = 0, t2 = 0;
    quorvane_cad_edge_get_tag(edge, &tag);
    quorvane_cad_edge_get_extremities_tag(edge, &t1, &t2);
    met.insert({tag, t1, t2});
  }
  ASSERT_NE(mesh->tag_system, nullptr);
  for (int tag : met) EXPECT_TRUE(tag_system_has(mesh->tag_system, tag)) << tag;
  EXPECT_FALSE(tag_system_has(mesh->tag_system, 999));
  EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(TransferTest, TagSystemOfTheCadIsCloned) {
  quorvane_tag_system_t *own = quorvane_tag_system_new(10);
  quorvane_tag_system_add_base_tag(own, 77);
  quorvane_cad_set_tag_system(cad, own);
  two_squares(cad, 2);
  ASSERT_EQ(import(), 0);
  process_test::mesh_every_face(&state());
  ASSERT_EQ(transfer(), 0);
  ASSERT_NE(mesh->tag_system, nullptr);
  EXPECT_NE(mesh->tag_system, own);
  EXPECT_TRUE(tag_system_has(mesh->tag_system, 77));
  EXPECT_FALSE(tag_system_has(mesh->tag_system, 11));
}

TEST_F(TransferTest, UnmeshedFaceKeepsItsVerticesOnly) {
  transfer_test::TwoSquares model = two_squares(cad, 3);
  ASSERT_EQ(import(), 0);
  process_test::mesh_every_face(&state());
  state().faces[1].flags |= kPxrFaceFailed;
  ASSERT_EQ(transfer(), 0);
  EXPECT_EQ(mesh->element_count, 8);
  // Four CAD edges of face 1, two segments each.
  EXPECT_EQ(mesh->edge_count, 8);
  const int far = vertex_at(mesh, 2, 0.5, 0), centre = vertex_at(mesh, 1.5, 0.5, 0);
  ASSERT_TRUE(far && centre);
  EXPECT_EQ(pxr_mesh_vertex(mesh, centre).tag, 0);
  EXPECT_EQ(pxr_mesh_vertex(mesh, far).location_count, 0);
  EXPECT_EQ(pxr_mesh_vertex(mesh, centre).location_count, 0);
  EXPECT_EQ(locations_of_kind(mesh, vertex_at(mesh, 1, 0.5, 0), kPxrOnEdge), 1);
  EXPECT_TRUE(edges_on(mesh, model.shared_in_second).empty());
  for (int i = 1; i <= mesh->element_count; ++i) EXPECT_EQ(pxr_mesh_element(mesh, i).tag, 11);
}

// The shared edge's second segment collapses: the chain has two edges, and
// the reversed use still finds the edge of each segment.
TEST_F(TransferTest, SkippedSegmentDoesNotShiftTheReversedUse) {
  transfer_test::TwoSquares model = two_squares(cad, 4);
  ASSERT_EQ(import(), 0);
  pxr_process_cad &cs = state();
  process_test::discretise_edges(&cs);
  for (int f = 0; f < 2; ++f)
    for (int p = 0; p < 4; ++p) {
      pxr_face_edge &e = cs.faces[f].edges[p];
      if (e.cad_edge == model.shared_in_first) e.vertex_ids[2] = e.vertex_ids[1];
      if (e.cad_edge == model.shared_in_second) e.vertex_ids[1] = e.vertex_ids[2];
    }
  for (int f = 0; f < 2; ++f) process_test::fan_face(cs.faces[f]);
  ASSERT_EQ(transfer(), 0);
  const std::vector<int> chain = edges_on(mesh, model.shared_in_second);
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(edges_on(mesh, model.shared_in_first), chain);
  expect_edge_locations_follow_ends(mesh);
}

struct ElementCase {
  const char *name;
  int orientation;
  int element[5];                // kind, local points from 1
  int status;                    // of the transfer
  std::vector<int> corners;      // local points of the element made, none when dropped
  int face_locations;
};

// One square face, its loop (0,0), (1,0), (1,1), (0,1) as local points 1 to
// 4 and its centre as 5.
const ElementCase kElementCases[] = {
    {"triangle", 1, {3, 1, 2, 5}, 0, {1, 2, 5}, 1},
    {"reversed triangle", -1, {3, 1, 2, 5}, 0, {5, 2, 1}, 1},
    {"triangle with two equal vertices", 1, {3, 1, 1, 5}, 0, {}, 0},
    {"quadrangle", 1, {4, 1, 2, 3, 4}, 0, {1, 2, 3, 4}, 2},
    {"reversed quadrangle", -1, {4, 1, 2, 3, 4}, 0, {4, 3, 2, 1}, 2},
    {"quadrangle with two equal vertices", 1, {4, 1, 2, 2, 3}, 0, {1, 2, 3}, 1},
    {"quadrangle with two pairs", 1, {4, 1, 1, 2, 2}, 0, {}, 0},
    {"unknown kind", 1, {5, 1, 2, 3, 4}, -1, {}, 0},
    {"point out of the mesh", 1, {3, 1, 2, 6}, -1, {}, 0},
};

struct Elements : TransferTest, ::testing::WithParamInterface<ElementCase> {};

TEST_P(Elements, FromTheFaceMesh) {
  const ElementCase &c = GetParam();
  quorvane_cad_face_t *face = quorvane_cad_face_new(cad, 1, cad_test::plane_surface, ground_plane());
  add_edge(face, 1, 1, 2, {{0, 0}, {1, 0}}, 1);
  add_edge(face, 2, 2, 3, {{1, 0}, {1, 1}}, 1);
  add_edge(face, 3, 3, 4, {{1, 1}, {0, 1}}, 1);
  add_edge(face, 4, 4, 1, {{0, 1}, {0, 0}}, 1);
  ASSERT_EQ(import(), 0);
  pxr_face &f = state().faces[0];
  process_test::mesh_every_face(&state());
  f.orientation = c.orientation;
  std::copy(c.element, c.element + 5, f.uvmesh->elements);
  f.uvmesh->inside_count = 1;
  ASSERT_EQ(transfer(), c.status);
  if (c.status != 0) return;
  ASSERT_EQ(mesh->element_count, c.corners.empty() ? 0 : 1);
  EXPECT_EQ(pxr_mesh_setting(mesh, kPxrQuadrangleTwoLocations), c.face_locations == 2);
  if (c.corners.empty()) return;
  const pxr_element &e = pxr_mesh_element(mesh, 1);
  ASSERT_EQ(e.corner_count, c.corners.size());
  for (std::size_t k = 0; k < c.corners.size(); ++k)
    EXPECT_EQ(e.nodes[k], f.local_map[c.corners[k] - 1] + 1) << k;
  ASSERT_EQ(e.location_count, c.face_locations);
  // Each face location names the element's corners in order: 1 2 3, then 1 3 4.
  const int pattern[2][3] = {{0, 1, 2}, {0, 2, 3}};
  for (int l = 0; l < c.face_locations; ++l) {
    const pxr_element_location &loc = mesh->element_locations[e.locations[l]];
    EXPECT_EQ(loc.kind, kPxrElementOnFace);
    for (int k = 0; k < 3; ++k) {
      const pxr_vertex_location &corner = mesh->vertex_locations[loc.corner_locations[k]];
      EXPECT_EQ(corner.vertex, e.nodes[pattern[l][k]]);
      EXPECT_EQ(corner.cad_entity, f.cad_face);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Elements, ::testing::ValuesIn(kElementCases),
                         [](const auto &c) { return qv_test::case_name(c.param.name, c.index); });

TEST_F(TransferTest, SeamedCylinder) {
  const auto [seam, seam_back] = process_test::build_seamed_cylinder(cad);
  const double tau = 2 * M_PI;
  ASSERT_EQ(import(), 0);
  process_test::mesh_every_face(&state());
  ASSERT_EQ(transfer(), 0);
  // 2 CAD vertices, 7 inner points on each circle, the centre.
  EXPECT_EQ(mesh->vertex_count, 17);
  EXPECT_EQ(mesh->edge_count, 8 + 1 + 8);
  EXPECT_EQ(mesh->element_count, 18);
  const std::vector<int> chain = edges_on(mesh, seam);
  ASSERT_EQ(chain.size(), 1u);
  EXPECT_EQ(edges_on(mesh, seam_back), chain);
  expect_edge_locations_follow_ends(mesh);
  // A seam vertex lies twice on the face, a period apart.
  const int v = pxr_mesh_edge(mesh, chain[0]).vertices[0];
  std::vector<double> u;
  const pxr_vertex &vertex = pxr_mesh_vertex(mesh, v);
  for (int k = 0; k < vertex.location_count; ++k) {
    const pxr_vertex_location &l = mesh->vertex_locations[vertex.locations[k]];
    if (l.kind == kPxrOnFace) u.push_back(l.parameters[0]);
  }
  ASSERT_EQ(u.size(), 2u);
  EXPECT_DOUBLE_EQ(std::fabs(u[0] - u[1]), tau);
  // Every element keeps the counter-clockwise (u,v) order of the face mesh.
  for (int i = 1; i <= mesh->element_count; ++i) {
    const pxr_element_location &l = mesh->element_locations[pxr_mesh_element(mesh, i).locations[0]];
    const double *a = mesh->vertex_locations[l.corner_locations[0]].parameters,
                 *b = mesh->vertex_locations[l.corner_locations[1]].parameters,
                 *c = mesh->vertex_locations[l.corner_locations[2]].parameters;
    EXPECT_GT((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]), 0) << i;
  }
}

// Two squares a unit apart in z, meshed alike; their faces and their bottom
// edges are periodic images.
TEST_F(TransferTest, PeriodicPairMeshedAlike) {
  static cad_test::Plane lifted = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
  cad_test::Plane *planes[2] = {ground_plane(), &lifted};
  for (int f = 0; f < 2; ++f) {
    quorvane_cad_face_t *face = quorvane_cad_face_new(cad, f + 1, cad_test::plane_surface, planes[f]);
    const int c = 4 * f;
    add_edge(face, c + 1, c + 1, c + 2, {{0, 0}, {0.5, 0}, {1, 0}}, 1);
    add_edge(face, c + 2, c + 2, c + 3, {{1, 0}, {1, 1}}, 1);
    add_edge(face, c + 3, c + 3, c + 4, {{1, 1}, {0, 1}}, 1);
    add_edge(face, c + 4, c + 4, c + 1, {{0, 1}, {0, 0}}, 1);
  }
  ASSERT_EQ(import(), 0);
  pxr_process_cad &cs = state();
  process_test::mesh_every_face(&cs);
  transfer_test::make_periodic(cs, {{1, 1}, {5, 1}}, {{1, 7}, {2, 7}});

  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "reversed" : "same direction");
    cs.faces[1].edges[0].dcm_link = process_test::line_direction(reversed ? 2 : 1);
    ASSERT_EQ(transfer(), 0);
    // Elements: the k-th of each face gets the same id.
    ASSERT_EQ(mesh->element_count, 10);
    for (int k = 1; k <= 5; ++k) {
      EXPECT_EQ(pxr_mesh_element(mesh, k).periodic_id, k);
      EXPECT_EQ(pxr_mesh_element(mesh, k + 5).periodic_id, k);
    }
    // The bottom edges' segments, matched along or against each other.
    const std::vector<int> first = edges_on(mesh, cs.faces[0].edges[0].cad_edge),
                           second = edges_on(mesh, cs.faces[1].edges[0].cad_edge);
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(pxr_mesh_edge(mesh, first[0]).periodic_id, 1);
    EXPECT_EQ(pxr_mesh_edge(mesh, first[1]).periodic_id, 2);
    EXPECT_EQ(pxr_mesh_edge(mesh, second[0]).periodic_id, reversed ? 2 : 1);
    EXPECT_EQ(pxr_mesh_edge(mesh, second[1]).periodic_id, reversed ? 1 : 2);
    EXPECT_EQ(pxr_mesh_edge(mesh, edges_on(mesh, cs.faces[0].edges[1].cad_edge)[0]).periodic_id, 0);
    // Vertices: the ids the periodic numbering gave.
    for (int i = 1; i <= mesh->vertex_count; ++i)
      EXPECT_EQ(pxr_mesh_vertex(mesh, i).periodic_id, cs.periodicity->vertex_periodic_ids[i - 1]);
    discard_mesh();
  }
}

TEST_F(TransferTest, ImposedDiscretisationWithAFreeStart) {
  transfer_test::TwoSquares model = two_squares(cad, 3);
  quorvane_cad_edge_set_extremities_tag(model.bottom_left, 0, 0);
  dcad = quorvane_dcad_new(cad);
  quorvane_dcad_edge_discretization_t *disc = nullptr;
  ASSERT_EQ(quorvane_dcad_get_edge_discretization(dcad, model.bottom_left, &disc), 0);
  quorvane_dcad_edge_discretization_set_vertex_count(disc, 2);
  quorvane_dcad_edge_discretization_set_vertex_tag(disc, 1, 201);
  quorvane_dcad_edge_discretization_set_vertex_tag(disc, 2, 202);
  quorvane_dcad_edge_discretization_set_property(disc, 2);  // start end free
  ASSERT_EQ(import(), 0);
  process_test::mesh_every_face(&state());
  ASSERT_EQ(transfer(), 0);
  const int start = vertex_at(mesh, 0, 0, 0), inner = vertex_at(mesh, 0.5, 0, 0), end = vertex_at(mesh, 1, 0, 0);
  const pxr_vertex &s = pxr_mesh_vertex(mesh, start), &i = pxr_mesh_vertex(mesh, inner),
                   &e = pxr_mesh_vertex(mesh, end);
  EXPECT_TRUE(s.flags & kPxrVertexFreeEnd);
  EXPECT_EQ(s.flags & kPxrVertexLevel, 0);
  EXPECT_EQ(i.tag, 201);
  EXPECT_EQ(i.flags & kPxrVertexLevel, 3);
  EXPECT_FALSE(e.flags & kPxrVertexFreeEnd);
  EXPECT_EQ(e.tag, 202);
  EXPECT_EQ(e.flags & kPxrVertexLevel, 3);
  for (int edge : edges_on(mesh, model.bottom_left))
    EXPECT_EQ(pxr_mesh_edge(mesh, edge).flags & kPxrEdgeLevel, 3);
  EXPECT_TRUE(tag_system_has(mesh->tag_system, 201));
}

TEST_F(TransferTest, CadPointIsTaggedAndFixed) {
  transfer_test::TwoSquares model = two_squares(cad, 2);
  const double uv[2] = {0.25, 0.75};
  quorvane_cad_point_set_tag(quorvane_cad_point_new(model.faces[0], 40, uv), 404);
  ASSERT_EQ(import(), 0);
  process_test::mesh_every_face(&state());
  ASSERT_EQ(transfer(), 0);
  const int v = vertex_at(mesh, 0.25, 0.75, 0);
  ASSERT_TRUE(v);
  EXPECT_EQ(pxr_mesh_vertex(mesh, v).tag, 404);
  EXPECT_EQ(pxr_mesh_vertex(mesh, v).flags & kPxrVertexLevel, 3);
  EXPECT_EQ(locations_of_kind(mesh, v, kPxrOnFace), 1);
  EXPECT_TRUE(tag_system_has(mesh->tag_system, 404));
}

// An edge all of whose uses claim to be degenerate is left out of the edge
// count: its segments would pass it.
TEST_F(TransferTest, EdgesBeyondTheCountAreAnInconsistency) {
  transfer_test::TwoSquares model = two_squares(cad, 3);
  ASSERT_EQ(import(), 0);
  process_test::mesh_every_face(&state());
  for (int f = 0; f < 2; ++f)
    for (int p = 0; p < 4; ++p)
      if (state().faces[f].edges[p].id == 2) state().faces[f].edges[p].flags |= kPxrEdgeDegenerate;
  EXPECT_EQ(transfer(), -1);
}

// A free wire imposed by the discrete CAD, and a polygonal face whose last
// corner is the wire's start.
TEST_F(TransferTest, FreeWireAndPolygonalFace) {
  const double wire_xyz[] = {0, 0, 0, 3, 4, 0};
  quorvane_cad_wire_t *wire = quorvane_cad_wire_new_newton1(cad, 9, 2, wire_xyz);
  quorvane_cad_wire_set_extremities(wire, 21, 22);
  quorvane_cad_wire_set_extremities_tag(wire, 71, 72);
  quorvane_cad_wire_set_tag(wire, 90);
  const double square[] = {0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 0, 0};
  quorvane_cad_polygonal_face_t *quad = quorvane_cad_polygonal_face_new(cad, 4, 4, square);
  const int ids[4] = {11, 12, 13, 21}, tags[4] = {5, 6, 7, 8}, required[4] = {1, 0, 0, 0};
  quorvane_cad_polygonal_face_set_points_ids(quad, ids);
  quorvane_cad_polygonal_face_set_points_tags(quad, tags);
  quorvane_cad_polygonal_face_set_points_required_properties(quad, required);
  quorvane_cad_polygonal_face_set_tag(quad, 44);
  dcad = quorvane_dcad_new(cad);
  quorvane_dcad_wire_discretization_t *disc = nullptr;
  ASSERT_EQ(quorvane_dcad_get_wire_discretization(dcad, wire, &disc), 0);
  ASSERT_EQ(import(), 0);
  // The wire's line is its support polyline; the discrete CAD has its points.
  const int n = state().wires[0].support_count;
  quorvane_dcad_wire_discretization_set_vertex_count(disc, n);
  for (int j = 1; j <= n; ++j) quorvane_dcad_wire_discretization_set_vertex_tag(disc, j, 300 + j);
  process_test::mesh_every_face(&state());
  ASSERT_EQ(transfer(), 0);

  ASSERT_EQ(mesh->element_count, 1);
  const pxr_element &quad_element = pxr_mesh_element(mesh, 1);
  EXPECT_EQ(quad_element.corner_count, 4);
  EXPECT_EQ(quad_element.tag, 44);
  EXPECT_EQ(quad_element.flags & kPxrElementLevel, 3);
  ASSERT_EQ(quad_element.location_count, 1);
  EXPECT_EQ(mesh->element_locations[quad_element.locations[0]].kind, kPxrElementOnPolygon);
  const int corner = quad_element.nodes[0], shared = quad_element.nodes[3];
  EXPECT_EQ(pxr_mesh_vertex(mesh, corner).flags & kPxrVertexLevel, 3);
  EXPECT_EQ(pxr_mesh_vertex(mesh, corner).tag, 5);
  EXPECT_EQ(pxr_mesh_vertex(mesh, shared).tag, 8);
  EXPECT_EQ(locations_of_kind(mesh, corner, kPxrOnPolygon), 1);

  ASSERT_EQ(mesh->edge_count, n - 1);
  const int middle = state().wires[0].vertex_ids[1] + 1, end = vertex_at(mesh, 3, 4, 0);
  ASSERT_TRUE(end);
  EXPECT_EQ(pxr_mesh_vertex(mesh, middle).tag, 302);
  EXPECT_EQ(pxr_mesh_vertex(mesh, end).tag, 72);
  for (int v : {shared, middle, end}) {
    EXPECT_EQ(pxr_mesh_vertex(mesh, v).flags & kPxrVertexLevel, 3) << v;
    EXPECT_EQ(locations_of_kind(mesh, v, kPxrOnWire), 1) << v;
  }
  for (int i = 1; i <= mesh->edge_count; ++i) {
    const pxr_edge &e = pxr_mesh_edge(mesh, i);
    EXPECT_EQ(e.tag, 90);
    EXPECT_EQ(e.flags & kPxrEdgeLevel, 3);
    ASSERT_EQ(e.location_count, 1);
    EXPECT_EQ(mesh->edge_locations[e.locations[0]].kind, kPxrEdgeOnWire);
  }
  expect_edge_locations_follow_ends(mesh);
  for (int tag : {90, 72, 302, 44}) EXPECT_TRUE(tag_system_has(mesh->tag_system, tag)) << tag;
}

TEST_F(TransferTest, BadVertexIndexIsAnInconsistency) {
  two_squares(cad, 3);
  ASSERT_EQ(import(), 0);
  process_test::mesh_every_face(&state());
  state().faces[1].edges[2].vertex_ids[1] = state().vertex_used;
  EXPECT_EQ(transfer(), -1);
}

TEST_F(TransferTest, InvalidOverconstrainedAngleEndsTheTransfer) {
  two_squares(cad, 2);
  ASSERT_EQ(import(), 0);
  process_test::mesh_every_face(&state());
  session->params.split_overconstrained_surface_elements = 1;
  session->params.overconstrained_surface_element_threshold_angle = 91;
  EXPECT_EQ(transfer(), -1);
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0].code, 0);
  EXPECT_EQ(recorder.messages[0].description, "Unvalid argument for overconstrained element angle\n");
}

TEST(TransferMemory, EveryFailingAllocationGivesMinusFive) {
  for (const bool periodic : {false, true}) {
    SCOPED_TRACE(periodic ? "periodic" : "plain");
    transfer_test::Model model;
    two_squares(model.cad, 3);
    ASSERT_EQ(model.import(), 0);
    process_test::mesh_every_face(&model.state());
    if (periodic) transfer_test::make_periodic(model.state(), {{1, 1}, {5, 1}}, {{1, 1}, {2, 1}});
    pxr_mesh *mesh = nullptr;
    auto release = [&] {
      if (mesh) quorvane_tag_system_delete(mesh->tag_system);
      pxr_mesh_delete(mesh);
      mesh = nullptr;
    };
    // A first transfer makes what the CAD makes lazily.
    mesh = pxr_mesh_new(model.context);
    ASSERT_EQ(pxr_mesh_from_process(model.session, mesh), 0);
    release();
    const int failures = qv_test::for_each_allocation_failure(
        [&] {
          mesh = pxr_mesh_new(model.context);
          if (!mesh) return;
          const int status = pxr_mesh_from_process(model.session, mesh);
          if (qv_test::allocation_failed())
            EXPECT_EQ(status, -5);
          else
            EXPECT_EQ(status, 0);
        },
        release);
    EXPECT_GT(failures, 10);
  }
}

}  // namespace
