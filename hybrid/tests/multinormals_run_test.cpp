// Multinormals through the exported functions: layers grown out of the unit
// cube fan round its edges and corners, judged by the test kit's checker.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "hybrid/tests/hyb_fixture.h"
#include "hybrid/tests/hyb_output_reader.h"
#include "hybrid/tests/kit/mixed_mesh_check.h"
#include "quorvane/hybrid.h"
#include "quorvane/mesh.h"
#include "testing/surface_io.h"

namespace {

using HybridMultinormals = HybridSessionTest;

// Distance from p to the unit cube.
double cube_distance(const std::array<double, 3> &p) {
  double d2 = 0;
  for (double x : p) {
    // Only the part of a coordinate outside [0, 1] counts: -0.1 gives 0.1, 0.5 gives 0 and 1.2
    // gives 0.2. A point inside the cube therefore has distance 0, the same as one on its surface.
    const double out = std::max({0.0, -x, x - 1});
    d2 += out * out;
  }
  return std::sqrt(d2);
}

// `output` stays default-constructed unless the mesh was both computed and fetched, so check
// `status` before reading it.
struct Grown {
  int status = 0;
  hyb_test::Output output;
};

// Runs one session from the tagged unit cube to the output mesh. Failed settings are reported with
// EXPECT because the fatal ASSERT macros cannot be used in a function that returns a value; the
// run goes on and the caller judges `status`.
Grown grow(quorvane_context_t *context, quorvane_hybrid_session_t *s, bool multinormals, const char *verbose = "0") {
  std::vector<int> refs;
  quorvane_mesh_t *in = qv_surfaces::surface_in_memory(context, qv_surfaces::six_reference_box(1, refs));
  // `refs` is filled by the box builder on the line above, one entry per triangle. The mesh
  // interface numbers triangles from 1, hence the + 1.
  for (std::size_t t = 0; t < refs.size(); ++t) quorvane_mesh_set_triangle_tag(in, static_cast<int>(t) + 1, &refs[t]);
  EXPECT_EQ(quorvane_hybrid_set_surface_mesh(s, in), 0);
  // Two layers of height 0.1 with progression 1 end at 0.1 and 0.2 from the cube, the two
  // distances the first test accepts besides 0.
  for (const auto &[name, value] : std::vector<std::pair<const char *, const char *>>{
           {"element_generation", "extrusion_only"},
           {"activate_conformal_transition", "no"},
           {"number_of_boundary_layers", "2"},
           {"boundary_layer_size_mode", "global"},
           {"height_of_the_first_layer", "0.1"},
           {"boundary_layer_geometric_progression", "1"},
           {"add_multinormals", multinormals ? "yes" : "no"},
           {"verbose", verbose}})
    EXPECT_EQ(quorvane_hybrid_set_param(s, name, value), 0) << name;
  Grown r;
  r.status = quorvane_hybrid_compute_mesh(s);
  quorvane_mesh_t *out = nullptr;
  if (r.status == 0 && quorvane_hybrid_get_mesh(s, &out) == 0) r.output = hyb_test::read_output(out);
  return r;
}

// Matches the start of a description only, and only among messages of code 0: `rfind` with
// position 0 can find `start` nowhere but at the front. Text after the given line does not matter.
bool has(const qv_test::MessageRecorder &r, const std::string &start) {
  for (const auto &m : r.messages)
    if (m.code == 0 && m.description.rfind(start, 0) == 0) return true;
  return false;
}

TEST_F(HybridMultinormals, LayersFanRoundTheEdgesAndCornersOfTheCube) {
  // The messages looked up further down come from this run, made at verbose 5 instead of the
  // default 0.
  const Grown fanned = grow(context, session, true, "5");
  ASSERT_EQ(fanned.status, 0);
  const hyb_kit::Report r = hyb_kit::check(fanned.output.mesh);
  EXPECT_TRUE(r.valid()) << (r.faults.empty() ? "" : r.faults[0]);
  EXPECT_GT(r.elements, 0);
  // Every vertex of an element on the cube or one or two layer heights from
  // it. (A split corner's own vertex stays, used by no face, and the layer
  // stage grows it too: those vertices are used by no element.)
  const hyb_kit::Mesh &m = fanned.output.mesh;
  // Marks the vertices that at least one element of the four kinds refers to, so that the distance
  // test can skip the rest.
  std::vector<char> used(m.points.size(), 0);
  for (const auto &e : m.prisms)
    for (int v : e) used[static_cast<std::size_t>(v)] = 1;
  for (const auto &e : m.hexahedra)
    for (int v : e) used[static_cast<std::size_t>(v)] = 1;
  for (const auto &e : m.pyramids)
    for (int v : e) used[static_cast<std::size_t>(v)] = 1;
  for (const auto &e : m.tetrahedra)
    for (int v : e) used[static_cast<std::size_t>(v)] = 1;
  int off = 0;
  for (std::size_t v = 0; v < m.points.size(); ++v) {
    if (!used[v]) continue;
    const double d = cube_distance(m.points[v]);
    // The distance is Euclidean, which is what tells a fan from a single normal. A vertex pushed
    // out by 0.1 from both faces of an edge, such as (1.1, 1.1, 0.5), lies at about 0.141 and is
    // counted as off; a fanned one stays at 0.1.
    off += std::fabs(d) > 1e-9 && std::fabs(d - 0.1) > 1e-9 && std::fabs(d - 0.2) > 1e-9;
  }
  EXPECT_EQ(off, 0);
  for (const char *line : {"      ** compute ridges and corners\n", "         ridge angle min 90.000000 max 90.000000\n",
                           "         number of ridge lines : 12, opening 12, closed 0\n",
                           "         opening corners : 8\n"})
    EXPECT_TRUE(has(recorder, line)) << line;
  // The faces the split made grow layers of the first height too.
  ASSERT_GT(session->tag_heights->count, 0);
  // The cube's own faces carry tags 1 to 6, so the tag for the new faces is 7, and its pair is the
  // last in the list. The check of the count above keeps the index from becoming -1.
  EXPECT_EQ(session->tag_heights->items[session->tag_heights->count - 1].tag, 7);
  EXPECT_EQ(session->tag_heights->items[session->tag_heights->count - 1].height, 0.1);

  // The comparison run gets a session of its own, since the fixture's already holds the surface
  // and settings of the fanned run.
  quorvane_hybrid_session_t *plain = quorvane_hybrid_session_new(context);
  const Grown single = grow(context, plain, false);
  ASSERT_EQ(single.status, 0);
  // The surface and the number of layers are the same in both runs, so the extra points come from
  // the multinormals setting.
  EXPECT_GT(fanned.output.mesh.points.size(), single.output.mesh.points.size());
  quorvane_hybrid_session_delete(plain);
}

// A unit cube obstacle (tags 11 to 16, faces out) in the box [-1, 2]^3
// (tags 1 to 6, faces in): the space between is the volume.
TEST_F(HybridMultinormals, AnObstacleInABoxGetsFannedLayersAndIsFilled) {
  std::vector<int> outer_refs, inner_refs;
  qv_surfaces::Surface s = qv_surfaces::six_reference_box(4, outer_refs);
  // Maps 0 to -1 and 1 to 2, which turns the unit box into one of side 3 with the obstacle in its
  // middle, a gap of 1 on each side.
  for (auto &p : s.xyz)
    for (double &x : p) x = 3 * x - 1;
  // Exchanging two vertices reverses a triangle, so the outer box faces the volume. The obstacle's
  // triangles are appended unswapped and keep facing out of the obstacle, which is also into the
  // volume.
  for (auto &t : s.triangles) std::swap(t[1], t[2]);
  const qv_surfaces::Surface obstacle = qv_surfaces::six_reference_box(3, inner_refs);
  // Must be taken before the obstacle's points are appended: it is the offset that moves the
  // obstacle's triangles onto their own points.
  const int base = static_cast<int>(s.xyz.size());
  s.xyz.insert(s.xyz.end(), obstacle.xyz.begin(), obstacle.xyz.end());
  for (const auto &t : obstacle.triangles) s.triangles.push_back({t[0] + base, t[1] + base, t[2] + base});
  std::vector<int> tags = outer_refs;
  // Appended in the same order as the triangles, so that `tags[t]` belongs to triangle t + 1. The
  // shift by 10 keeps the obstacle's tags apart from the box's.
  for (int r : inner_refs) tags.push_back(r + 10);
  quorvane_mesh_t *in = qv_surfaces::surface_in_memory(context, s);
  for (std::size_t t = 0; t < tags.size(); ++t) quorvane_mesh_set_triangle_tag(in, static_cast<int>(t) + 1, &tags[t]);
  ASSERT_EQ(quorvane_hybrid_set_surface_mesh(session, in), 0);
  // Unlike `grow`, this leaves `element_generation` unset, so the space beyond the layers is
  // filled too.
  for (const auto &[name, value] : std::vector<std::pair<const char *, const char *>>{
           {"number_of_boundary_layers", "3"},
           {"boundary_layer_size_mode", "local"},
           {"boundary_layer_geometric_progression", "1.2"},
           {"add_multinormals", "yes"}})
    ASSERT_EQ(quorvane_hybrid_set_param(session, name, value), 0) << name;
  // Only the obstacle's tags are given a height. With progression 1.2 the three layers are
  // nominally 0.03, 0.036 and 0.0432 high, about 0.109 together, well within the gap of 1.
  for (int tag = 11; tag <= 16; ++tag) ASSERT_EQ(quorvane_hybrid_set_initial_height_on_surface_tag(session, tag, 0.03), 0);
  ASSERT_EQ(quorvane_hybrid_compute_mesh(session), 0);
  quorvane_mesh_t *out = nullptr;
  ASSERT_EQ(quorvane_hybrid_get_mesh(session, &out), 0);
  const hyb_test::Output o = hyb_test::read_output(out);
  const hyb_kit::Report r = hyb_kit::check(o.mesh);
  EXPECT_TRUE(r.valid()) << (r.faults.empty() ? "" : r.faults[0]);
  EXPECT_EQ(r.collapsed, 0);
  // One column per obstacle triangle would give exactly three prisms each, one for each layer.
  EXPECT_GT(o.mesh.prisms.size(), 3 * obstacle.triangles.size());  // the fans add columns
  // The box holds 27 and the obstacle takes away 1. The tolerance is one millionth of the result.
  EXPECT_NEAR(r.volume, 26.0, 26e-6);
  // This volume comes from the boundary faces instead of the elements, so it also shows that the
  // boundary encloses the same space.
  EXPECT_NEAR(r.boundary_volume, 26.0, 26e-6);
}

}  // namespace
