// The working mesh and the boundary-layer front, on small tables and on
// closed generated surfaces checked with an edge map of their own.

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdio>
#include <tuple>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "hybrid/kernel/front/hyb_front.h"
#include "hybrid/kernel/kmesh/kmesh.h"
#include "hybrid/kernel/layers/hyb_front_advance.h"
#include "hybrid/kernel/layers/hyb_layer_vertices.h"
#include "hybrid/src/hyb_session.h"
#include "quorvane/alloc.h"
#include "quorvane/context.h"
#include "quorvane/mesh.h"
#include "testing/alloc_hook.h"
#include "testing/capture.h"
#include "testing/surface_io.h"

namespace {

// Builds small hand-written meshes and generated closed surfaces, then compares what the working
// mesh and the front hold with values worked out by hand or by a separate edge map. Data goes from
// a quorvane mesh through kmesh_new_from_mesh into zero-based records, and from those, or from
// record vectors written directly, into a front. Input meshes number vertices from 1, so expected
// record values are one lower than the numbers given to the setters. A front needs
// hyb_front_build_adjacency before its neighbours, orientation or sharp edges are asked for. The
// Context below owns the library context of one test, and fronts are released before the working
// mesh they came from.
struct Context {
  quorvane_context_t *ctx = quorvane_context_new();
  // Runs also when an ASSERT_ macro returns from a test early. As the first local of a test it is
  // destroyed last, after the meshes made from it have been deleted by hand.
  ~Context() { quorvane_context_delete(ctx); }
};

// Record i takes the position i of the list, so the zero-based numbers used in the triangle lists
// index straight into the result.
std::vector<hyb_vertex_record> vertices(const std::vector<std::array<double, 3>> &xyz) {
  std::vector<hyb_vertex_record> v(xyz.size());
  for (std::size_t i = 0; i < xyz.size(); ++i) hyb_add_vertex_record(v.data(), static_cast<int>(i), 0, xyz[i][0], xyz[i][1], xyz[i][2]);
  return v;
}

// Corner numbers are zero-based here, unlike those given to the quorvane setters. Every triangle
// gets the same ref.
std::vector<hyb_face_record> triangles(const std::vector<std::array<int, 3>> &t, int ref = 1) {
  std::vector<hyb_face_record> f(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) hyb_set_triangle_record(f.data(), static_cast<int>(i), t[i][0], t[i][1], t[i][2], ref);
  return f;
}

// Surface of n vertices on a line, and T triangles / Q quadrangles of
// arbitrary valid numbers, in a fresh in-memory mesh.
quorvane_mesh_t *counted_mesh(quorvane_context_t *ctx, int nv, int nt, int nq) {
  quorvane_mesh_t *m = quorvane_mesh_new_in_memory(ctx);
  quorvane_mesh_set_vertex_count(m, nv);
  for (int i = 1; i <= nv; ++i) {
    // Vertex i lies at x = i, which makes a record's origin readable from its coordinate: record
    // 41 must hold x = 42. The unit normals matter too, since a single zero normal makes the
    // loader drop them all.
    const double xyz[3] = {double(i), 0, 0}, n[3] = {0, 0, 1};
    quorvane_mesh_set_vertex_coordinates(m, i, xyz);
    quorvane_mesh_set_vertex_normal_coordinates(m, i, n);
  }
  quorvane_mesh_set_triangle_count(m, nt);
  for (int i = 1; i <= nt; ++i) {
    // All triangles repeat the same three corners, because the tests using this mesh look at
    // counts and sizes and not at its shape.
    const int c[3] = {1, 2, 3};
    quorvane_mesh_set_triangle_vertices(m, i, c);
  }
  quorvane_mesh_set_quadrangle_count(m, nq);
  for (int i = 1; i <= nq; ++i) {
    const int c[4] = {1, 2, 3, 4};
    quorvane_mesh_set_quadrangle_vertices(m, i, c);
  }
  return m;
}

TEST(Kmesh, CapacityRuleNormalsAndFreeSlots) {
  Context c;
  quorvane_mesh_t *m = counted_mesh(c.ctx, 100, 50, 10);
  kmesh *k = kmesh_new_from_mesh(c.ctx, m, 3, 0);
  ASSERT_NE(k, nullptr);
  // Vertices need one copy per layer plus the input: 100 * (3 + 1) = 400. Triangles get twice the
  // input faces, 2 * (50 + 10) = 120, and the pyramid and hexahedron lists get one element per
  // layer and face slot, 3 * (120 + 10) = 390.
  EXPECT_EQ(k->vertex_capacity, 400);
  EXPECT_EQ(k->triangle_capacity, 120);
  EXPECT_EQ(k->quadrangle_capacity, 10);
  EXPECT_EQ(k->pyramid_capacity, 390);
  EXPECT_EQ(k->hexahedron_capacity, 390);
  EXPECT_EQ(k->vertex_count, 100);
  EXPECT_EQ(k->triangle_count, 50);
  EXPECT_EQ(k->input_triangle_count, 50);
  EXPECT_EQ(k->quadrangle_count, 10);
  EXPECT_EQ(k->layer_count, 3);
  ASSERT_NE(k->normals, nullptr);
  // Normals are packed three doubles to a vertex, so this is the z of the last input vertex,
  // number 99.
  EXPECT_EQ(k->normals[3 * 99 + 2], 1.0);
  EXPECT_EQ(k->vertices[41].x, 42.0);
  EXPECT_EQ(k->quadrangles[9].v[kHybFaceVertex + 3], 3);
  // The quadrangle list has room for twice the capacity (a short list is an
  // overflow under the address sanitizer).
  EXPECT_EQ(k->quadrangles[19].v[kHybFaceVertex], 0);
  // Slot 19 is the last of the 2 * 10 slots, and the call returns the index after the one written.
  EXPECT_EQ(hyb_set_quad_record(k->quadrangles, 19, 1, 2, 3, 4, 5), 20);
  // The whole capacity is checked, not just the 100 loaded vertices, because layer vertices are
  // later added in slots that must already read as unlinked.
  for (int i = 0; i < k->vertex_capacity; ++i) {
    EXPECT_EQ(k->vertices[i].link, -1);
    EXPECT_EQ(k->vertices[i].aux, 0);
    EXPECT_EQ(k->partner[i], -1);  // none (zero would make every vertex follow vertex 0)
  }
  for (int i = 100; i < 400; ++i) EXPECT_EQ(k->vertices[i].x, 0.0);
  // The default height function multiplies by the progression.
  double progression = 1.5;
  // The function reads the progression through this pointer at each call, so the variable has to
  // outlive its use: 2.0 * 1.5 = 3.0.
  k->height_user_data = &progression;
  EXPECT_EQ(k->height_function(1, k->height_user_data, 2.0), 3.0);

  // Quadrangle caps: the pyramid and its four side triangles of ref 3.
  ASSERT_EQ(kmesh_cap_quad_with_new_apex(k, 9, 5, 6, 7, 8), 0);
  // The apex at (5, 6, 7) with ref 8 is appended after the 100 input vertices and so gets number
  // 100. The pyramid keeps it in its fifth corner, behind the four of the quadrangle.
  EXPECT_EQ(k->vertex_count, 101);
  EXPECT_EQ(k->vertices[100].ref, 8);
  EXPECT_EQ(k->pyramid_count, 1);
  const int *p = k->pyramids[0].v;
  EXPECT_EQ(p[kHybVolumeKind], 5);
  EXPECT_EQ(p[kHybVolumeVertex + 4], 100);
  ASSERT_EQ(k->triangle_count, 54);
  // Each side triangle takes one base edge in the quadrangle's own order and then the apex, the
  // last one wrapping from corner 3 to corner 0. They are appended behind the 50 input triangles,
  // in slots 50 to 53.
  const int expected[4][3] = {{0, 1, 100}, {1, 2, 100}, {2, 3, 100}, {3, 0, 100}};
  for (int t = 0; t < 4; ++t) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(k->triangles[50 + t].v[kHybFaceVertex + i], expected[t][i]);
    EXPECT_EQ(k->triangles[50 + t].v[kHybFaceRef], 3);
  }
  // Re-sizing keeps the records and clears the new slots.
  ASSERT_EQ(kmesh_resize_for_layers(k, 200, 60, 20, 2), 0);
  // The sizes follow the same rule with the new numbers: 200 * (2 + 1) = 600 vertices and 2 * (60
  // + 20) = 160 triangles.
  EXPECT_EQ(k->vertex_capacity, 600);
  EXPECT_EQ(k->triangle_capacity, 160);
  EXPECT_EQ(k->quadrangle_capacity, 20);
  EXPECT_EQ(k->hexahedron_capacity, 2 * (160 + 20));
  EXPECT_EQ(k->vertices[41].x, 42.0);
  // The last slot did not exist before the call, so it shows that the grown part is set to -1 and
  // not merely zeroed.
  EXPECT_EQ(k->vertices[599].link, -1);
  EXPECT_EQ(k->partner[599], -1);
  // INT_MAX * (3 + 1) does not fit an int, so the request is refused with -5. The mesh can still
  // be freed afterwards.
  EXPECT_EQ(kmesh_resize_for_layers(k, INT_MAX, 0, 0, 3), -5);
  kmesh_free(k);
  kmesh_free(nullptr);

  // One zero normal leaves the normals absent; triangles only: no quadrangle list.
  quorvane_mesh_t *t = counted_mesh(c.ctx, 4, 2, 0);
  const double zero[3] = {0, 0, 0};
  // Vertex 3 alone loses its normal; the other three keep theirs, yet the loaded mesh has no
  // normal array at all.
  quorvane_mesh_set_vertex_normal_coordinates(t, 3, zero);
  k = kmesh_new_from_mesh(c.ctx, t, 0, 0);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->normals, nullptr);
  EXPECT_EQ(k->quadrangles, nullptr);
  EXPECT_EQ(k->input_quadrangles, nullptr);
  // With no layers the rule leaves just the input vertices, 4 * (0 + 1) = 4, while triangles still
  // get double room, 2 * 2 = 4.
  EXPECT_EQ(k->vertex_capacity, 4);
  EXPECT_EQ(k->triangle_capacity, 4);
  kmesh_free(k);
  quorvane_mesh_delete(t);
  quorvane_mesh_delete(m);
}

TEST(Kmesh, VolumeInputLoadsEveryElementKind) {
  Context c;
  quorvane_mesh_t *m = counted_mesh(c.ctx, 8, 0, 0);
  quorvane_mesh_set_tetrahedron_count(m, 1);
  quorvane_mesh_set_hexahedron_count(m, 1);
  quorvane_mesh_set_prism_count(m, 1);
  quorvane_mesh_set_pyramid_count(m, 1);
  // Each element uses the first vertices in order, so corner i of a loaded record must hold i, one
  // below the number given here.
  const int tet[4] = {1, 2, 3, 4}, hex[8] = {1, 2, 3, 4, 5, 6, 7, 8}, pri[6] = {1, 2, 3, 4, 5, 6},
            pyr[5] = {1, 2, 3, 4, 5};
  const int tag = 7;
  quorvane_mesh_set_tetrahedron_vertices(m, 1, tet);
  quorvane_mesh_set_tetrahedron_tag(m, 1, &tag);
  quorvane_mesh_set_hexahedron_vertices(m, 1, hex);
  quorvane_mesh_set_prism_vertices(m, 1, pri);
  quorvane_mesh_set_pyramid_vertices(m, 1, pyr);
  // The last argument 1 asks for the volume elements to be loaded; with 0, as further down, the
  // same mesh is read as a surface.
  kmesh *k = kmesh_new_from_mesh(c.ctx, m, 2, 1);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->tetrahedron_count, 1);
  EXPECT_EQ(k->hexahedron_count, 1);
  EXPECT_EQ(k->prism_count, 1);
  EXPECT_EQ(k->pyramid_count, 1);
  // A volume input is sized to what it holds: the two layers asked for do not enlarge these lists.
  EXPECT_EQ(k->pyramid_capacity, 1);
  EXPECT_EQ(k->hexahedron_capacity, 1);
  EXPECT_EQ(k->tetrahedra[0].v[kHybVolumeRef], 7);
  EXPECT_EQ(k->tetrahedra[0].v[kHybVolumeVertex + 3], 3);
  EXPECT_EQ(k->hexahedra[0].v[kHybVolumeVertex + 7], 7);
  EXPECT_EQ(k->prisms[0].v[kHybVolumeKind], 6);
  EXPECT_EQ(k->prisms[0].v[kHybVolumeVertex + 5], 5);
  // A prism fills six of the shared corner slots, and the slot after them holds -1, not a zero
  // that would read as vertex 0.
  EXPECT_EQ(k->prisms[0].v[kHybVolumeVertex + 6], -1);
  EXPECT_EQ(k->pyramids[0].v[kHybVolumeVertex + 4], 4);
  kmesh_free(k);
  // The same mesh as a surface input keeps no element but sizes for the layers.
  k = kmesh_new_from_mesh(c.ctx, m, 2, 0);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->tetrahedron_count + k->hexahedron_count + k->prism_count + k->pyramid_count, 0);
  EXPECT_EQ(k->pyramid_capacity, 1);
  EXPECT_EQ(k->hexahedron_capacity, 2);
  EXPECT_EQ(k->tetrahedron_capacity, 1);
  EXPECT_EQ(k->prism_capacity, 1);
  kmesh_free(k);
  quorvane_mesh_delete(m);
}

// The count itself fits an int, so it is the capacity computed from it that overflows: half of
// INT_MAX times the 3 + 1 vertex copies, or twice the sum of two such face counts.
quorvane_status_t huge_count(int *n, void *) {
  *n = INT_MAX / 2;
  return 0;
}

TEST(Kmesh, OversizedInputAndAllocationFailures) {
  Context c;
  // This mesh answers through callbacks, so it can report a huge count without any data behind it.
  quorvane_mesh_t *m = quorvane_mesh_new(c.ctx);
  quorvane_mesh_set_get_vertex_count(m, huge_count, nullptr);
  EXPECT_EQ(kmesh_new_from_mesh(c.ctx, m, 3, 0), nullptr);
  quorvane_mesh_delete(m);
  m = quorvane_mesh_new(c.ctx);
  quorvane_mesh_set_get_triangle_count(m, huge_count, nullptr);
  quorvane_mesh_set_get_quadrangle_count(m, huge_count, nullptr);
  EXPECT_EQ(kmesh_new_from_mesh(c.ctx, m, 1, 0), nullptr);
  quorvane_mesh_delete(m);

  quorvane_mesh_t *s = counted_mesh(c.ctx, 10, 4, 2);
  kmesh *k = nullptr;
  // The first callback builds the mesh and demands a null result whenever an allocation failed in
  // it; the second releases what was built, relying on kmesh_free accepting null.
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        k = kmesh_new_from_mesh(c.ctx, s, 2, 0);
        if (qv_test::allocation_failed()) {
          EXPECT_EQ(k, nullptr);
        }
      },
      [&] {
        kmesh_free(k);
        k = nullptr;
      });
  // A lower bound on the failures seen, so that the check cannot pass by never reaching a failing
  // allocation.
  EXPECT_GE(failures, 10);
  quorvane_mesh_delete(s);
}

// Directed edge -> face of a closed surface's triangles, built independently.
std::map<std::pair<int, int>, int> directed_edges(const qv_surfaces::Surface &s) {
  // The key (a, b) stands for the edge run from a to b. On a closed, consistently oriented surface
  // a directed edge belongs to one face, so nothing is overwritten and the map holds every
  // undirected edge twice.
  std::map<std::pair<int, int>, int> e;
  for (std::size_t f = 0; f < s.triangles.size(); ++f)
    for (int i = 0; i < 3; ++i) e[{s.triangles[f][i], s.triangles[f][(i + 1) % 3]}] = static_cast<int>(f);
  return e;
}

// Needs a closed, consistently oriented surface with at least six triangles, since face 5 is
// turned over at the end. A failed ASSERT_ leaves this helper only, and the calling test goes on
// with its next surface.
void check_closed_front(const qv_surfaces::Surface &s) {
  Context c;
  quorvane_mesh_t *m = qv_surfaces::surface_in_memory(c.ctx, s);
  kmesh *k = kmesh_new_from_mesh(c.ctx, m, 2, 0);
  ASSERT_NE(k, nullptr);
  // The edge map numbers faces by their place in the surface, so the comparison below relies on
  // the mesh holding the same triangles in the same order.
  ASSERT_EQ(k->triangle_count, static_cast<int>(s.triangles.size()));
  hyb_front *front = hyb_front_new(k->triangle_count, k->quadrangle_count, k->triangles, k->quadrangles,
                                   k->vertex_count, k->vertices);
  ASSERT_NE(front, nullptr);
  ASSERT_EQ(hyb_front_build_adjacency(front), 0);
  EXPECT_EQ(front->nonmanifold, 0);
  const auto edges = directed_edges(s);
  for (int f = 0; f < front->nbface; ++f) {
    int cv[4];
    hyb_front_face_vertices(front, f, cv);
    for (int slot = 0; slot < 3; ++slot) {
      // A slot names the edge opposite the corner of that number: slot 0 is corners 1 and 2, slot
      // 1 is corners 2 and 0, slot 2 is corners 0 and 1.
      const int a = cv[(slot + 1) % 3], b = cv[(slot + 2) % 3];
      const int g = hyb_front_face_neighbour(front, f, slot);
      // The neighbour must run the edge the other way, hence the lookup of (b, a) for an edge this
      // face runs from a to b.
      ASSERT_EQ(g, edges.at({b, a})) << "face " << f << " slot " << slot;
      // This gives the slot of the same edge as seen from the neighbour, so asking the neighbour
      // at that slot has to lead back to f.
      const int back = hyb_front_face_adjacency2(front, f, slot);
      EXPECT_EQ(hyb_front_face_neighbour(front, g, back), f);
    }
  }
  EXPECT_EQ(hyb_front_orientation_conflict(front), 0);
  int ne = 0;
  hyb_front_edge_record *list = kmesh_build_edges(front, &ne);
  // Each undirected edge is in the map once per direction, so half the map size is the expected
  // count.
  EXPECT_EQ(ne, static_cast<int>(edges.size() / 2));
  quorvane_free(list);
  // Averages against a direct sum over the directed edges.
  std::vector<double> avg(front->nbvert), sum(front->nbvert, 0.0), cnt(front->nbvert, 0.0);
  for (const auto &[e, f] : edges) {
    const auto &p = s.xyz[e.first], &q = s.xyz[e.second];
    const double l = std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
    // Adding a length at the start vertex only is enough: on a closed surface each edge leaves
    // both its ends once, so every vertex counts each of its edges exactly once.
    sum[e.first] += l;
    cnt[e.first] += 1;
  }
  double lo, hi;
  // The result is the number of vertices that have an edge, here all of them.
  EXPECT_EQ(kmesh_vertex_edge_length_range(front, avg.data(), &lo, &hi), front->nbvert);
  for (int v = 0; v < front->nbvert; ++v) EXPECT_NEAR(avg[v], sum[v] / cnt[v], 1e-12);
  EXPECT_LE(lo, hi);

  // One triangle turned over: its neighbours now run the shared edges its way.
  std::swap(front->faces[5].v[kHybFaceVertex + 1], front->faces[5].v[kHybFaceVertex + 2]);
  // Swapping two corners changes which edge each slot of the face means, so the adjacency has to
  // be built again before the orientation is judged.
  ASSERT_EQ(hyb_front_build_adjacency(front), 0);
  EXPECT_EQ(hyb_front_orientation_conflict(front), 1);
  hyb_front_free(front);
  kmesh_free(k);
  quorvane_mesh_delete(m);
}

// The small constructors and helpers no stage calls yet, on one cube.
TEST(Front, SmallConstructorsCountsAndFollowers) {
  Context c;
  quorvane_mesh_t *m = qv_surfaces::surface_in_memory(c.ctx, qv_surfaces::cube());
  kmesh *k = kmesh_new_from_mesh(c.ctx, m, 1, 0);
  ASSERT_NE(k, nullptr);
  const int nv = k->vertex_count, nt = k->triangle_count;
  // The writer returns 1 on success and 0 when it cannot open the file, unlike the calls that
  // return 0 on success.
  ASSERT_EQ(kmesh_write_surface(k, "surface.mesh"), 1);
  const std::string text = qv_test::read_file("surface.mesh");
  EXPECT_NE(text.find("Triangles"), std::string::npos);
  EXPECT_EQ(text.find("Hexahedra"), std::string::npos);
  EXPECT_EQ(kmesh_write_surface(k, "no/such/dir/surface.mesh"), 0);

  // Pushes fill the room, then refuse.
  for (int v = nv; v < k->vertex_capacity; ++v) ASSERT_EQ(kmesh_push_vertex(k, 4, v, 0.5, 0.25), v);
  EXPECT_EQ(kmesh_push_vertex(k, 4, 0, 0, 0), -5);
  EXPECT_EQ(k->vertices[nv].ref, 4);
  EXPECT_EQ(k->vertices[nv].link, -1);
  // Puts the count back so that the fronts below see only the cube's own vertices and not the ones
  // just pushed.
  k->vertex_count = nv;

  // This front uses the mesh's own vertex array, which is read again later in the test. It is
  // therefore released with the shared form of the free call.
  hyb_front *shared = hyb_front_new_from_kmesh(k);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->verts, k->vertices);
  EXPECT_EQ(shared->nbface, nt);
  hyb_front_free_shared(shared);

  hyb_front *compact = hyb_front_new_compact(nt, 0, k->triangles, nullptr, nv, k->vertices);
  ASSERT_NE(compact, nullptr);
  EXPECT_EQ(compact->vert_capacity, 2 * nv);
  // Tags 1 and 2, states 0, -1, -2 and 1: the kept count and the flags.
  for (int f = 0; f < nt; ++f) compact->faces[f].v[kHybFaceRef] = 1 + f % 2;
  compact->faces[0].v[kHybFaceState] = -1;
  compact->faces[1].v[kHybFaceState] = -2;
  compact->faces[2].v[kHybFaceState] = 1;
  // Both start at -1 so that a count of 0 for the quadrangles shows it was really written.
  int kept_t = -1, kept_q = -1;
  hyb_front_count_kept_faces(compact, &kept_t, &kept_q);
  EXPECT_EQ(kept_t, nt - 1);
  EXPECT_EQ(kept_q, 0);
  // Even faces carry ref 1, which is missing from this list, and get flag 1; odd faces carry ref 2
  // and stay at 0.
  const int only_two[1] = {2};
  hyb_front_flag_untagged_faces(compact, 1, only_two);
  for (int f = 0; f < nt; ++f) EXPECT_EQ(compact->face_state[f], f % 2 == 0 ? 1 : 0);
  EXPECT_EQ(compact->nbrefs, 3);
  hyb_front_free(compact);

  // A window of the vertex array: numbers shifted down; a face outside refused.
  const std::vector<hyb_vertex_record> row = vertices({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}});
  const std::vector<hyb_face_record> tri = triangles({{1, 2, 4}});
  const int quad[4] = {1, 2, 3, 4};
  // The last two arguments bound the window, the end not included: 1 to 5 keeps four vertices, and
  // triangle corner 4 becomes 4 - 1 = 3. Triangles are stored first, so the quadrangle is face 1.
  hyb_front *window = hyb_front_new_from_records(1, tri.data(), 1, quad, row.data(), 1, 5);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->nbvert, 4);
  EXPECT_EQ(window->verts[0].x, 1.0);
  EXPECT_EQ(window->faces[0].v[kHybFaceVertex + 2], 3);
  EXPECT_EQ(window->faces[1].v[kHybFaceKind], 4);
  EXPECT_EQ(window->faces[1].v[kHybFaceVertex + 3], 3);
  // The argument counts quadrangles only; quadrangle 0 is face 1 because one triangle comes before
  // it.
  hyb_quad_mark_updated(window, 0);
  EXPECT_EQ(window->faces[1].v[kHybFaceState], -2);
  hyb_front_free(window);
  // Starting at 2 leaves out vertex 1, which both faces use, so no front is made.
  EXPECT_EQ(hyb_front_new_from_records(1, tri.data(), 1, quad, row.data(), 2, 5), nullptr);

  // A follower takes the followed vertex's place, or its partner's.
  k->partner[2] = 5;
  // Vertex 1 has no partner, so vertex 0 is linked to it directly. The second call replaces that
  // link, going through the partner of vertex 2 to vertex 5.
  hyb_layer_vertex_follow(k, 0, 1);
  EXPECT_EQ(k->vertices[0].link, 1);
  EXPECT_EQ(k->vertices[0].x, k->vertices[1].x);
  hyb_layer_vertex_follow(k, 0, 2);
  EXPECT_EQ(k->vertices[0].link, 5);
  EXPECT_EQ(k->vertices[0].z, k->vertices[5].z);
  kmesh_free(k);
  quorvane_mesh_delete(m);
}

TEST(Front, DebugDumps) {
  Context c;
  quorvane_mesh_t *m = qv_surfaces::surface_in_memory(c.ctx, qv_surfaces::cube());
  kmesh *k = kmesh_new_from_mesh(c.ctx, m, 1, 0);
  ASSERT_NE(k, nullptr);
  {
    qv_test::StdoutCapture out;
    EXPECT_EQ(kmesh_write_debug(k, "kmesh.mesh"), 1);
    // Output of the C library may still sit in its buffer, so it is flushed before the capture is
    // read.
    std::fflush(stdout);
    const std::string printed = out.finish();
    // A reverse search limited to position 0 tests only whether the text starts with this string.
    EXPECT_EQ(printed.rfind(" \n", 0), 0u);
  }
  const std::string text = qv_test::read_file("kmesh.mesh");
  EXPECT_NE(text.find("Vertices"), std::string::npos);
  EXPECT_NE(text.find("Triangles"), std::string::npos);
  hyb_front *front = hyb_front_new(k->triangle_count, 0, k->triangles, nullptr, k->vertex_count, k->vertices);
  front->verts[3].mark = 6;
  front->faces[0].v[kHybFaceState] = 2;
  // Three components for each of the cube's eight vertices.
  const double vectors[24] = {};
  EXPECT_EQ(hyb_front_write_mesh(front, "front.mesh", vectors, 8), 1);
  EXPECT_EQ(hyb_front_write_layers(front, "layers.mesh"), 1);
  EXPECT_NE(qv_test::read_file("front.mesh").find("Triangles"), std::string::npos);
  const std::string layers = qv_test::read_file("layers.mesh");
  EXPECT_NE(layers.find(" 6\n"), std::string::npos) << "the mark is the vertex reference";
  EXPECT_NE(layers.find(" 8\n"), std::string::npos) << "state 2 gives reference 8";
  hyb_front_free(front);
  kmesh_free(k);
  quorvane_mesh_delete(m);
}

TEST(Front, ClosedSurfacesAdjacencyEdgesAndOrientation) {
  check_closed_front(qv_surfaces::icosphere(2));
  check_closed_front(qv_surfaces::torus(16, 8));
}

TEST(Front, AdjacencyTable) {
  // The blocks below share these five vertices and differ only in their faces, so some vertices
  // are left unused.
  const auto v = vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}});
  {  // one triangle: no neighbour anywhere
    auto t = triangles({{0, 1, 2}});
    hyb_front *f = hyb_front_new(1, 0, t.data(), nullptr, 5, v.data());
    ASSERT_EQ(hyb_front_build_adjacency(f), 0);
    for (int s = 0; s < 3; ++s) EXPECT_EQ(f->faces[0].v[kHybFaceAdj + s], -1);
    EXPECT_EQ(f->nonmanifold, 0);
    // Unused vertices 3 and 4 get remap -1; the others keep theirs.
    EXPECT_EQ(f->vert_face[3], -1);
    EXPECT_EQ(f->verts[3].remap, -1);
    EXPECT_EQ(f->verts[0].remap, 0);
    EXPECT_EQ(f->face_capacity, 5);
    EXPECT_EQ(f->vert_capacity, 20);
    hyb_front_free(f);
  }
  {  // two triangles on edge 1-2: slot 0 of each (opposite c0)
    auto t = triangles({{0, 1, 2}, {3, 2, 1}});
    hyb_front *f = hyb_front_new(2, 0, t.data(), nullptr, 5, v.data());
    ASSERT_EQ(hyb_front_build_adjacency(f), 0);
    EXPECT_EQ(hyb_front_face_neighbour(f, 0, 0), 1);
    EXPECT_EQ(hyb_front_face_neighbour(f, 1, 0), 0);
    EXPECT_EQ(f->faces[0].v[kHybFaceAdjEdge], 1);
    EXPECT_EQ(f->faces[1].v[kHybFaceAdjEdge], 1);
    // An edge without a neighbour is answered with -2, although the stored slot of an open edge is
    // -1 as the block above shows. Code telling the two apart must know which one it reads.
    EXPECT_EQ(hyb_front_face_neighbour(f, 0, 1), -2);
    EXPECT_EQ(hyb_front_orientation_conflict(f), 0);
    int ne = 0;
    hyb_front_edge_record *e = kmesh_build_edges(f, &ne);
    // Two triangles have six sides, and the shared one is listed once: 6 - 1 = 5.
    ASSERT_EQ(ne, 5);
    EXPECT_EQ(e[0].v0, 1);  // first edge of the first triangle, as met
    EXPECT_EQ(e[0].v1, 2);
    quorvane_free(e);
    hyb_front_free(f);
  }
  {  // the same order along the shared edge: a conflict
    auto t = triangles({{0, 1, 2}, {3, 1, 2}});
    hyb_front *f = hyb_front_new(2, 0, t.data(), nullptr, 5, v.data());
    ASSERT_EQ(hyb_front_build_adjacency(f), 0);
    EXPECT_EQ(hyb_front_orientation_conflict(f), 1);
    hyb_front_free(f);
  }
  {  // three triangles on edge 1-2: a cycle, non-manifold
    auto t = triangles({{0, 1, 2}, {3, 2, 1}, {4, 2, 1}});
    hyb_front *f = hyb_front_new(3, 0, t.data(), nullptr, 5, v.data());
    ASSERT_EQ(hyb_front_build_adjacency(f), 0);
    // With more than two faces on an edge the links run in a ring, 0 to 1 to 2 and back to 0.
    // Going to a neighbour and back then no longer returns to the starting face.
    EXPECT_EQ(hyb_front_face_neighbour(f, 0, 0), 1);
    EXPECT_EQ(hyb_front_face_neighbour(f, 1, 0), 2);
    EXPECT_EQ(hyb_front_face_neighbour(f, 2, 0), 0);
    EXPECT_EQ(f->nonmanifold, 1);
    hyb_front_free(f);
  }
  {  // no face
    hyb_front *f = hyb_front_new(0, 0, nullptr, nullptr, 5, v.data());
    ASSERT_NE(f, nullptr);
    // A front without faces can be created, but building its adjacency is refused with -5.
    EXPECT_EQ(hyb_front_build_adjacency(f), -5);
    double averages[5], lo, hi;
    EXPECT_EQ(kmesh_vertex_edge_length_range(f, averages, &lo, &hi), 0);
    hyb_front_free(f);
  }
  {  // no vertex
    hyb_front *f = hyb_front_new(0, 0, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(f, nullptr);
    double lo = 0, hi = 0;
    EXPECT_EQ(kmesh_vertex_edge_length_range(f, nullptr, &lo, &hi), 0);
    // With nothing to average the range stays inverted, lower bound +infinity and upper bound
    // -infinity. A caller has to look at the returned 0 before using either.
    EXPECT_EQ(lo, std::numeric_limits<double>::infinity());
    EXPECT_EQ(hi, -std::numeric_limits<double>::infinity());
    hyb_front_free(f);
  }
  // The arguments add up to 2^29 faces, and four times that is already one past INT_MAX, so the
  // spare room a front reserves cannot be counted in an int.
  EXPECT_EQ(hyb_front_new(INT_MAX / 4, 1, nullptr, nullptr, 0, nullptr), nullptr);
  hyb_front_free(nullptr);
}

TEST(Front, AveragesWarpSharpEdgesAnglesAndTags) {
  // Vertex 1 has edges of lengths 1 (to 0) and 3 (to 2) in a flat triangle strip.
  const auto v = vertices({{0, 0, 0}, {1, 0, 0}, {4, 0, 0}, {1, 1, 0}});
  auto t = triangles({{0, 1, 3}, {1, 2, 3}});
  hyb_front *f = hyb_front_new(2, 0, t.data(), nullptr, 4, v.data());
  double avg[4], lo, hi;
  // No adjacency has been built at this point; the averages come out right without it.
  EXPECT_EQ(kmesh_vertex_edge_length_range(f, avg, &lo, &hi), 4);
  // Vertex 1 has edges to 0, 2 and 3. The edge 1-3 lies in both triangles but counts once, which
  // gives 5 / 3 and not 6 / 4.
  EXPECT_DOUBLE_EQ(avg[1], (1 + 3 + 1) / 3.0);
  hyb_front_free(f);
  {  // edges of lengths 1 and 3 at vertex 0 average to 2; vertex 3 has none
    const auto w = vertices({{0, 0, 0}, {1, 0, 0}, {0, 3, 0}, {9, 9, 9}});
    auto one = triangles({{0, 1, 2}});
    hyb_front *g = hyb_front_new(1, 0, one.data(), nullptr, 4, w.data());
    double a[4];
    EXPECT_EQ(kmesh_vertex_edge_length_range(g, a, &lo, &hi), 3);
    EXPECT_DOUBLE_EQ(a[0], 2.0);
    EXPECT_EQ(a[3], 0.0);
    // The three averages are 2, about 2.08 and about 3.08. The 0 stored for the unused vertex 3 is
    // kept out of the range, or the lower bound would be 0.
    EXPECT_DOUBLE_EQ(lo, 2.0);
    EXPECT_DOUBLE_EQ(hi, (3 + std::sqrt(10.0)) / 2);
    hyb_front_free(g);
  }

  // Quadrangle warp: flat 1, folded back onto itself 0.
  const auto q = vertices({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 0}});
  std::vector<hyb_face_record> quads(2);
  hyb_set_quad_record(quads.data(), 0, 0, 1, 2, 3, 4);
  hyb_set_quad_record(quads.data(), 1, 0, 1, 2, 3, 4);
  hyb_front *fq = hyb_front_new(0, 1, nullptr, quads.data(), 4, q.data());
  EXPECT_DOUBLE_EQ(hyb_front_quad_warp(fq, 0), 1.0);
  hyb_front_free(fq);
  // c3 folded over the diagonal 0-2 onto c1's side: the halves (0, 1, 2)
  // and (0, 2, 3) face opposite ways.
  const auto folded = vertices({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0.8, 0.2, 0}});
  // The z parts of the cross products are +1 for the half (0, 1, 2) and 0.2 - 0.8 = -0.6 for (0,
  // 2, 3), so the normals are exactly opposed.
  fq = hyb_front_new(0, 1, nullptr, quads.data(), 4, folded.data());
  EXPECT_NEAR(hyb_front_quad_warp(fq, 0), 0.0, 1e-15);
  EXPECT_EQ(hyb_front_quad_face(fq, 0), 0);
  EXPECT_EQ(hyb_face_is_triangle(fq, 0), 0);

  // Tag lists: starting -2 (every tag) 0, starting -1 (none) 1, empty 1,
  // holding the face's ref 0, not holding it 1.
  int items[2] = {-2, 0};
  hyb_tag_list list{2, 1, items};
  EXPECT_EQ(hyb_face_outside_tag_list(fq, 0, list.count, list.items), 0);
  items[0] = -1;
  EXPECT_EQ(hyb_face_outside_tag_list(fq, 0, list.count, list.items), 1);
  list.count = 0;
  EXPECT_EQ(hyb_face_outside_tag_list(fq, 0, list.count, list.items), 1);
  // The face has ref 4, found in second place. Cutting the count to 1 below hides it, though it is
  // still in the array.
  items[0] = 9, items[1] = 4, list.count = 2;
  EXPECT_EQ(hyb_face_outside_tag_list(fq, 0, list.count, list.items), 0);
  list.count = 1;
  EXPECT_EQ(hyb_face_outside_tag_list(fq, 0, list.count, list.items), 1);
  hyb_front_free(fq);

  // A ridge of 90 degrees is sharp, a 30-degree bend is not; the angle records.
  const double s30 = std::sin(M_PI / 6), c30 = std::cos(M_PI / 6);
  for (const auto &[top, sharp, angle] : {std::tuple{std::array<double, 3>{0, 0, 1}, 1, 90.0},
                                          std::tuple{std::array<double, 3>{0, c30, s30}, 0, 30.0}}) {
    // The bottom triangle has normal (0, 0, 1). The other has (0, -1, 0) for the upright top and
    // (0, -s30, c30) for the low one, so the recorded angle is the one between normals: 90 and 30
    // degrees, with 0 for a flat pair.
    const auto r = vertices({{0, 0, 0}, {1, 0, 0}, {0, -1, 0}, top});
    auto rt = triangles({{0, 2, 1}, {0, 1, 3}});
    hyb_front *fr = hyb_front_new(2, 0, rt.data(), nullptr, 4, r.data());
    ASSERT_EQ(hyb_front_build_adjacency(fr), 0);
    int slot = -1;
    for (int s = 0; s < 3; ++s)
      if (hyb_front_face_neighbour(fr, 0, s) == 1) slot = s;
    ASSERT_GE(slot, 0);
    // Face and slot are passed counting from 1. Face 0 is (0, 2, 1), its edge 0-1 lies opposite
    // corner 1, so the pair is {1, 2}.
    const int shared[2] = {1, slot + 1};
    EXPECT_EQ(hyb_front_sharp_edge(fr, shared), sharp);
    // Flagging the neighbour takes the edge out of the sharp ones whatever its angle. The flag is
    // cleared again before the angles are computed.
    fr->face_state[1] = 1;
    EXPECT_EQ(hyb_front_sharp_edge(fr, shared), 0);
    fr->face_state[1] = 0;
    hyb_pair_set *keys = hyb_pair_set_new(4, 4);
    hyb_pair_multimap *occ = hyb_multimap_new(4, 4, 2, 3);
    // The set turns the vertex pair 0-1 into a key, and the multimap lists under it the two faces
    // on that edge, each as a face and slot counted from 1.
    const int g = hyb_pair_set_insert(keys, 0, 1);
    hyb_pair_multimap_insert(occ, g, 1, slot + 1);
    hyb_pair_multimap_insert(occ, g, 2, 3);  // face 1 = (0, 1, 3): edge 0-1 is slot 2
    hyb_front_edge_record rec[1];
    double mn, mx;
    const int kind = hyb_front_edge_angles(fr, keys, occ, rec, &mn, &mx);
    EXPECT_NEAR(rec[0].angle, angle, 1e-9);
    EXPECT_EQ(rec[0].v0, 0);
    EXPECT_EQ(rec[0].v1, 1);
    EXPECT_EQ(kind, 3) << "the top vertex lies above the outward bottom face";
    // There is a single edge, so its angle is both the smallest and the largest.
    EXPECT_EQ(mn, mx);
    hyb_pair_multimap_free(occ);
    hyb_pair_set_free(keys);
    hyb_front_free(fr);
  }
}

TEST(Front, PushesGrowAndSplitQuads) {
  const auto v = vertices({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  std::vector<hyb_face_record> quads(1);
  hyb_set_quad_record(quads.data(), 0, 0, 1, 2, 3, 4);
  // Only one of the four vertices is handed over, so the pushes below start at index 1. The
  // quadrangle is cut along the diagonal 0-2 into (0, 1, 2) and (0, 2, 3).
  hyb_front *f = hyb_front_new_split_quads(0, 1, nullptr, quads.data(), 1, v.data());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->nbface, 2);
  EXPECT_EQ(f->faces[1].v[kHybFaceVertex + 1], 2);
  EXPECT_EQ(f->faces[1].v[kHybFaceVertex + 2], 3);
  EXPECT_EQ(f->vert_capacity, 4);
  {
    qv_test::StdoutCapture out;
    EXPECT_EQ(hyb_front_push_vertex(f, &v[1]), 1);
    EXPECT_EQ(hyb_front_push_vertex(f, &v[2]), 2);
    std::fflush(stdout);
    EXPECT_EQ(out.finish(), "");
  }
  {
    qv_test::StdoutCapture out;
    // Index 3 would still fit the four slots, yet this push already grows the array to 8: room is
    // made as the last slot is taken, not one push later.
    EXPECT_EQ(hyb_front_push_vertex(f, &v[3]), 3);
    std::fflush(stdout);
    EXPECT_EQ(out.finish(), "reallocation ! ");
  }
  EXPECT_EQ(f->vert_capacity, 8);
  EXPECT_EQ(f->verts[3].y, 1.0);
  // Pushing a face returns 0 for success, not the new index as pushing a vertex does. The pushed
  // quadrangles stay whole, next to the two triangles of the split one.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(hyb_front_push_face(f, &quads[0]), 0);
  EXPECT_EQ(f->nbface, 6);
  EXPECT_EQ(f->face_capacity, 12);
  EXPECT_EQ(f->faces[5].v[kHybFaceKind], 4);
  // A push that cannot grow reports -5 and stores nothing more.
  qv_test::fail_allocations_above(1);
  int status = 0;
  while (status == 0) status = hyb_front_push_face(f, &quads[0]);
  qv_test::fail_allocations_above(0);
  EXPECT_EQ(status, -5);
  // The refusal comes only once every slot is in use, and the count does not move past the
  // capacity.
  EXPECT_EQ(f->nbface, f->face_capacity);
  EXPECT_EQ(hyb_front_push_face(f, &quads[0]), -5);
  hyb_front_free(f);
}

}  // namespace
