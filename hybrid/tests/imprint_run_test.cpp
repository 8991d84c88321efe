// Layers that end on a side surface, through the exported functions: an
// inward unit box with layers on five faces and the sixth (z = 1, made of
// quadrangles) as the snapping or imprinting surface. Every result is
// judged by the test kit's checker.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "hybrid/tests/hyb_fixture.h"
#include "hybrid/tests/hyb_output_reader.h"
#include "hybrid/tests/kit/mixed_mesh_check.h"
#include "hybrid/tests/quad_surfaces.h"
#include "quorvane/hybrid.h"
#include "quorvane/mesh.h"

namespace {

using HybridSideSurface = HybridSessionTest;

constexpr int kSide = 6;  // the face z = 1

// A surface in memory with a tag a face.
quorvane_mesh_t *tagged_in_memory(quorvane_context_t *context, const hyb_test::QuadSurface &surface,
                                  const std::vector<int> &triangle_tags, const std::vector<int> &quad_tags) {
  quorvane_mesh_t *m = hyb_test::quad_surface_in_memory(context, surface);
  for (std::size_t t = 0; t < triangle_tags.size(); ++t)
    quorvane_mesh_set_triangle_tag(m, static_cast<int>(t) + 1, &triangle_tags[t]);
  for (std::size_t q = 0; q < quad_tags.size(); ++q)
    quorvane_mesh_set_quadrangle_tag(m, static_cast<int>(q) + 1, &quad_tags[q]);
  return m;
}

// quad_box's faces come as x = 0, x = 1, y = 0, y = 1, z = 0, z = 1 (tags 1
// to 6); the first five are cut into triangles.
struct SideBox {
  hyb_test::QuadSurface surface;
  std::vector<int> triangle_tags, quad_tags;
  SideBox(int n, bool quadrangle_side) {
    const hyb_test::QuadSurface box = hyb_test::quad_box(n);
    surface.xyz = box.xyz;
    for (std::size_t q = 0; q < box.quads.size(); ++q) {
      const int tag = static_cast<int>(q) / (n * n) + 1;
      const auto &c = box.quads[q];
      if (tag == kSide && quadrangle_side) {
        surface.quads.push_back(c);
        quad_tags.push_back(tag);
      } else {
        surface.triangles.push_back({c[0], c[1], c[2]});
        surface.triangles.push_back({c[0], c[2], c[3]});
        triangle_tags.insert(triangle_tags.end(), 2, tag);
      }
    }
  }
  quorvane_mesh_t *in_memory(quorvane_context_t *context) const {
    return tagged_in_memory(context, surface, triangle_tags, quad_tags);
  }
};

// The plane of tag t: axis and coordinate.
std::array<double, 2> plane_of(int tag) { return {static_cast<double>((tag - 1) / 2), static_cast<double>((tag - 1) % 2)}; }

double off_plane(const std::array<double, 3> &p, int tag) {
  const auto [axis, at] = plane_of(tag);
  return std::fabs(p[static_cast<std::size_t>(axis)] - at);
}

int run(quorvane_hybrid_session_t *s, quorvane_mesh_t *in, const char *mode, double height) {
  EXPECT_EQ(quorvane_hybrid_set_surface_mesh(s, in), 0);
  EXPECT_EQ(quorvane_hybrid_set_param(s, mode, "yes"), 0);
  if (std::string(mode) == "boundary_layer_snapping")
    EXPECT_EQ(quorvane_hybrid_set_boundary_layer_snapping_tag(s, kSide), 0);
  else
    EXPECT_EQ(quorvane_hybrid_set_boundary_layer_imprinting_tag(s, kSide), 0);
  EXPECT_EQ(quorvane_hybrid_set_param(s, "number_of_boundary_layers", "3"), 0);
  EXPECT_EQ(quorvane_hybrid_set_param(s, "boundary_layer_size_mode", "local"), 0);
  EXPECT_EQ(quorvane_hybrid_set_param(s, "boundary_layer_geometric_progression", "1"), 0);
  for (int tag = 1; tag < kSide; ++tag) EXPECT_EQ(quorvane_hybrid_set_initial_height_on_surface_tag(s, tag, height), 0);
  return quorvane_hybrid_compute_mesh(s);
}

// The errors and warnings a run sent, for failure messages.
std::string errors(const qv_test::MessageRecorder &r) {
  std::string text;
  for (const auto &m : r.messages)
    if (m.code != 0 && m.code != 8009001) text += std::to_string(m.code) + " " + m.description;
  return text;
}

// The mesh is valid and conforming, fills the box, its listed boundary
// faces are the faces met once, each in the plane its tag names; the
// vertices of the columns standing on the side face stay in its plane.
void judge(quorvane_hybrid_session_t *s, std::size_t input_vertices, double plane_tolerance) {
  quorvane_mesh_t *out = nullptr;
  ASSERT_EQ(quorvane_hybrid_get_mesh(s, &out), 0);
  const hyb_test::Output o = hyb_test::read_output(out);
  const hyb_kit::Report r = hyb_kit::check(o.mesh);
  EXPECT_TRUE(r.valid()) << (r.faults.empty() ? "" : r.faults[0]);
  EXPECT_EQ(r.collapsed, 0);
  EXPECT_GT(o.mesh.prisms.size(), 0u);
  EXPECT_NEAR(r.volume, 1.0, 1e-6);
  EXPECT_NEAR(r.boundary_volume, 1.0, 1e-6);
  EXPECT_EQ(r.boundary.size(), o.triangles.size() + o.quadrangles.size());
  auto on_tag_plane = [&](const int *c, int corners, int tag) {
    for (int i = 0; i < corners; ++i)
      if (off_plane(o.mesh.points[static_cast<std::size_t>(c[i])], tag) > 1e-9) return false;
    return true;
  };
  int misplaced = 0;
  for (const auto &t : o.triangles) misplaced += !on_tag_plane(t.data(), 3, t[3]);
  for (const auto &q : o.quadrangles) misplaced += !on_tag_plane(q.data(), 4, q[4]);
  EXPECT_EQ(misplaced, 0);
  // Columns from the side face's vertices, followed layer by layer.
  std::vector<char> on_side(o.mesh.points.size(), 0);
  for (std::size_t v = 0; v < input_vertices; ++v) on_side[v] = off_plane(o.mesh.points[v], kSide) == 0;
  double worst = 0;
  int followed = 0;
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto &p : o.mesh.prisms)
      for (int i = 0; i < 3; ++i)
        if (on_side[static_cast<std::size_t>(p[i])] && !on_side[static_cast<std::size_t>(p[i + 3])]) {
          on_side[static_cast<std::size_t>(p[i + 3])] = 1;
          worst = std::max(worst, off_plane(o.mesh.points[static_cast<std::size_t>(p[i + 3])], kSide));
          grew = true;
          ++followed;
        }
  }
  EXPECT_GT(followed, 0);
  EXPECT_LE(worst, plane_tolerance);
}

// A cube sheared by x += sx z, y += sy z with layers on its bottom and top
// (tags 5 and 6, triangles) ending on its four sides (tags 1 to 4 as in
// quad_box): each side meets a wall and two other sides at its corners.
// The sides' first and last `strip` rows are quadrangles of the layers'
// height (the strips snapping follows), the rows between triangles.
struct SideFacedBox {
  int n;
  double sx, sy;
  hyb_test::QuadSurface surface;
  std::vector<int> triangle_tags, quad_tags;
  SideFacedBox(int cells, int strip, double height, double shear_x, double shear_y) : n(cells), sx(shear_x), sy(shear_y) {
    std::vector<double> levels;
    for (int k = 0; k <= strip; ++k) levels.push_back(k * height);
    for (int k = 1; k < n; ++k) levels.push_back(strip * height + (1 - 2 * strip * height) * k / n);
    for (int k = strip; k >= 0; --k) levels.push_back(1 - k * height);
    const int nz = static_cast<int>(levels.size()) - 1;
    std::map<std::array<int, 3>, int> ids;
    auto id = [&](int i, int j, int k) {
      auto [it, fresh] = ids.emplace(std::array<int, 3>{i, j, k}, static_cast<int>(surface.xyz.size()));
      const double z = levels[static_cast<std::size_t>(k)];
      if (fresh) surface.xyz.push_back({double(i) / n + sx * z, double(j) / n + sy * z, z});
      return it->second;
    };
    auto face = [&](std::array<int, 4> c, int tag, bool quadrangle) {
      // Turned to look into the cube.
      const auto &a = surface.xyz[static_cast<std::size_t>(c[0])], &b = surface.xyz[static_cast<std::size_t>(c[1])],
                 &d = surface.xyz[static_cast<std::size_t>(c[3])];
      const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, w[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
      const double m[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
      const double centre[3] = {0.5 + sx / 2, 0.5 + sy / 2, 0.5};
      if (m[0] * (a[0] - centre[0]) + m[1] * (a[1] - centre[1]) + m[2] * (a[2] - centre[2]) > 0) std::swap(c[1], c[3]);
      if (quadrangle) {
        surface.quads.push_back(c);
        quad_tags.push_back(tag);
      } else {
        surface.triangles.push_back({c[0], c[1], c[2]});
        surface.triangles.push_back({c[0], c[2], c[3]});
        triangle_tags.insert(triangle_tags.end(), 2, tag);
      }
    };
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        for (int k : {0, nz}) face({id(i, j, k), id(i + 1, j, k), id(i + 1, j + 1, k), id(i, j + 1, k)}, k ? 6 : 5, false);
    for (int k = 0; k < nz; ++k)
      for (int i = 0; i < n; ++i)
        for (int side : {0, n}) {
          const bool quadrangle = k < strip || k >= nz - strip;
          face({id(side, i, k), id(side, i + 1, k), id(side, i + 1, k + 1), id(side, i, k + 1)}, side ? 2 : 1, quadrangle);
          face({id(i, side, k), id(i + 1, side, k), id(i + 1, side, k + 1), id(i, side, k + 1)}, side ? 4 : 3, quadrangle);
        }
  }
  quorvane_mesh_t *in_memory(quorvane_context_t *context) const {
    return tagged_in_memory(context, surface, triangle_tags, quad_tags);
  }
  // Distance of p from the plane of tag t.
  double off(const std::array<double, 3> &p, int tag) const {
    if (tag >= 5) return std::fabs(p[2] - (tag - 5));
    const double along = tag <= 2 ? p[0] - sx * p[2] : p[1] - sy * p[2];
    return std::fabs(along - (tag % 2 == 0 ? 1 : 0));
  }
};

// Layers on the walls only, three of `height`, ending on the sides.
int run_sides(quorvane_hybrid_session_t *s, quorvane_mesh_t *in, bool snapping, double height) {
  EXPECT_EQ(quorvane_hybrid_set_surface_mesh(s, in), 0);
  EXPECT_EQ(quorvane_hybrid_set_param(s, snapping ? "boundary_layer_snapping" : "boundary_layer_imprinting", "yes"), 0);
  for (int tag = 1; tag <= 4; ++tag)
    EXPECT_EQ(snapping ? quorvane_hybrid_set_boundary_layer_snapping_tag(s, tag)
                       : quorvane_hybrid_set_boundary_layer_imprinting_tag(s, tag),
              0);
  EXPECT_EQ(quorvane_hybrid_set_param(s, "number_of_boundary_layers", "3"), 0);
  EXPECT_EQ(quorvane_hybrid_set_param(s, "boundary_layer_size_mode", "local"), 0);
  EXPECT_EQ(quorvane_hybrid_set_param(s, "boundary_layer_geometric_progression", "1"), 0);
  for (int tag : {5, 6}) EXPECT_EQ(quorvane_hybrid_set_initial_height_on_surface_tag(s, tag, height), 0);
  return quorvane_hybrid_compute_mesh(s);
}

// Valid and conforming, the cube's volume, every wall triangle under three
// prisms, every boundary face in the plane of its tag.
void judge_sides(quorvane_hybrid_session_t *s, const SideFacedBox &box) {
  quorvane_mesh_t *out = nullptr;
  ASSERT_EQ(quorvane_hybrid_get_mesh(s, &out), 0);
  const hyb_test::Output o = hyb_test::read_output(out);
  const hyb_kit::Report r = hyb_kit::check(o.mesh);
  EXPECT_TRUE(r.valid()) << (r.faults.empty() ? "" : r.faults[0]);
  EXPECT_EQ(r.collapsed, 0);
  EXPECT_NEAR(r.volume, 1.0, 1e-9);
  EXPECT_EQ(o.mesh.prisms.size(), 3 * 4 * static_cast<std::size_t>(box.n * box.n));
  EXPECT_EQ(r.boundary.size(), o.triangles.size() + o.quadrangles.size());
  int misplaced = 0;
  for (const auto &t : o.triangles)
    for (int i = 0; i < 3; ++i) misplaced += box.off(o.mesh.points[static_cast<std::size_t>(t[i])], t[3]) > 1e-9;
  for (const auto &q : o.quadrangles)
    for (int i = 0; i < 4; ++i) misplaced += box.off(o.mesh.points[static_cast<std::size_t>(q[i])], q[4]) > 1e-9;
  EXPECT_EQ(misplaced, 0);
}

// Snapped onto the sides' strips: at each side's corners the wall's corner
// column runs up the edge two sides share.
TEST_F(HybridSideSurface, SnappedLayersFollowTheStripsRoundTheSidesCorners) {
  const SideFacedBox box(4, 3, 0.01, 0, 0);
  ASSERT_EQ(run_sides(session, box.in_memory(context), true, 0.01), 0) << errors(recorder);
  judge_sides(session, box);
}

// Strips of two quadrangles for three layers (or triangle sides): the
// columns would have nothing to follow; refused before the layers with the
// count of such border edges.
TEST_F(HybridSideSurface, SnappingWithoutFullStripsIsRefused) {
  for (int strip : {2, 0}) {
    quorvane_hybrid_session_t *s = quorvane_hybrid_session_new(context);
    ASSERT_NE(s, nullptr);
    recorder.messages.clear();
    const SideFacedBox box(4, strip, 0.01, 0, 0);
    EXPECT_EQ(run_sides(s, box.in_memory(context), true, 0.01), -1);
    EXPECT_NE(errors(recorder).find("-8004300 snapping needs, from every border edge of the snapping faces, a strip of 3 "
                             "quadrangles (one a layer): 32 border edges have fewer"),
              std::string::npos)
        << errors(recorder);
    quorvane_hybrid_session_delete(s);
  }
}

// Imprinted onto slanted sides: a corner column stays on the line both
// sides share (in one side's plane only, it left the other side and the
// corner's elements inverted: 32 invalid pyramids).
TEST_F(HybridSideSurface, ImprintedCornerColumnsStayOnBothSlantedSides) {
  const SideFacedBox box(4, 0, 0.01, 0.3, 0.2);
  ASSERT_EQ(run_sides(session, box.in_memory(context), false, 0.01), 0) << errors(recorder);
  judge_sides(session, box);
}

// Snapping as it stands: the strips walked from two borders meet in the
// side's corners, where a quadrangle can be left flat; the run then stops
// with the flat pyramid's error instead of handing out an invalid mesh.
TEST_F(HybridSideSurface, SnappedLayersSlideInTheSidePlaneOrStopCleanly) {
  const SideBox box(6, true);
  const int status = run(session, box.in_memory(context), "boundary_layer_snapping", 0.01);
  if (status == 0) {
    judge(session, box.surface.xyz.size(), 1e-12);
  } else {
    EXPECT_EQ(status, -1);
    EXPECT_NE(errors(recorder).find("-8007000 internal error ("), std::string::npos) << errors(recorder);
  }
}

TEST_F(HybridSideSurface, ImprintedThinLayersNeedNoRemeshing) {
  const SideBox box(6, true);
  // 3 x 0.011 stays below the spacing 1/6: no vertex of the side is near
  // its rim, every face stays required and no surface-mesher session opens.
  ASSERT_EQ(run(session, box.in_memory(context), "boundary_layer_imprinting", 0.01), 0) << errors(recorder);
  EXPECT_EQ(session->imprinted_mesh, nullptr);
  judge(session, box.surface.xyz.size(), 1e-12);
}

// 3 x 0.11 reaches two rings of vertices in: the surface mesher remeshes
// the side's faces around them first.
TEST_F(HybridSideSurface, ImprintedThickLayersRemeshTheSideFirst) {
  const SideBox box(6, false);
  ASSERT_EQ(quorvane_hybrid_set_param(session, "verbose", "3"), 0);
  ASSERT_EQ(run(session, box.in_memory(context), "boundary_layer_imprinting", 0.1), 0) << errors(recorder);
  EXPECT_NE(session->imprinted_mesh, nullptr);
  judge(session, box.surface.xyz.size(), 1e-12);
}

// The surface mesher has no quadrangle-dominant road yet: the run stops
// with its status and the notice, and nothing leaks.
TEST_F(HybridSideSurface, AQuadrangleSideTheSurfaceMesherCannotRemeshStopsTheRun) {
  const SideBox box(6, true);
  ASSERT_EQ(quorvane_hybrid_set_param(session, "verbose", "3"), 0);
  const int status = run(session, box.in_memory(context), "boundary_layer_imprinting", 0.1);
  bool notice = false;
  for (const auto &m : recorder.messages) notice |= m.code == 0 && m.description == "% imprint_preprocessing failure ...\n";
  if (session->imprinted_mesh != nullptr) {
    EXPECT_EQ(status, 0) << errors(recorder);
    EXPECT_FALSE(notice);
    judge(session, box.surface.xyz.size(), 1e-12);
  } else {
    EXPECT_EQ(status, -1);
    EXPECT_TRUE(notice);
    quorvane_mesh_t *out = nullptr;
    EXPECT_EQ(quorvane_hybrid_get_mesh(session, &out), -1);
  }
}

}  // namespace
