// The overconstrained and sliver stages after the default road, through the
// entry points: the cube, a thin slab, the bundled sphere and an icosphere.
// The mesh stays valid and conforming, no inner edge joins two input
// vertices unless a warning said so, and the topological slivers do not
// grow in number.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "testing/message_recorder.h"
#include "quorvane.h"
#include "quorvane/tetra.h"
#include "quorvane/tetra_lifecycle.h"
#include "tetra/kernel/optimisation/tet_slivers.h"
#include "tetra/tests/kit/volume_quality.h"

namespace {

using tetra_kit::VolumeMesh;
constexpr double kCos15 = 0.9659258262890683;
// Degrees in one radian, 180 / pi.
constexpr double kDegrees = 57.29577951308232;

// Built from the source directory, so the tests find their meshes whatever directory they are
// started in.
std::string data_path(const char *name) {
  return (std::filesystem::path(QV_SOURCE_DIR) / "examples/data" / name).string();
}

// The coordinates are packed by three from index 0, while the mesh counts vertices and triangles
// from 1. Both counts are set before the entries they make room for. The caller deletes the mesh.
quorvane_mesh_t *surface_from(quorvane_context_t *context, const std::vector<double> &xyz,
                              const std::vector<std::array<int, 3>> &tria) {
  quorvane_mesh_t *m = quorvane_mesh_new_in_memory(context);
  const int nv = static_cast<int>(xyz.size() / 3);
  quorvane_mesh_set_vertex_count(m, nv);
  for (int i = 0; i < nv; ++i) quorvane_mesh_set_vertex_coordinates(m, i + 1, &xyz[3 * i]);
  quorvane_mesh_set_triangle_count(m, static_cast<int>(tria.size()));
  for (std::size_t t = 0; t < tria.size(); ++t)
    quorvane_mesh_set_triangle_vertices(m, static_cast<int>(t) + 1, tria[t].data());
  return m;
}

// The skin of the box [0, size] cut into n[0] x n[1] x n[2] cells, outward
// triangles.
quorvane_mesh_t *box_surface(quorvane_context_t *context, const std::array<double, 3> &size,
                             const std::array<int, 3> &n) {
  std::vector<double> xyz;
  std::vector<std::array<int, 3>> tria;
  // Maps a grid point to its vertex number, so that faces meeting at an edge or corner of the box
  // share vertices and the skin is closed. For 12 x 12 x 1 cells this gives 338 vertices and 672
  // triangles.
  std::map<std::array<int, 3>, int> id;
  auto vertex = [&](std::array<int, 3> p) {
    // The size is read before the insertion, so the first point gets number 1. An already known
    // point keeps its number and adds no coordinates.
    auto [it, added] = id.emplace(p, static_cast<int>(id.size()) + 1);
    if (added)
      for (int c = 0; c < 3; ++c) xyz.push_back(size[c] * p[c] / n[c]);
    return it->second;
  };
  // Each face: the axis it is normal to, its side, and (u, v) with u x v outward.
  const struct {
    int axis, side, u, v;
  } faces[6] = {{0, 1, 1, 2}, {0, 0, 2, 1}, {1, 1, 2, 0}, {1, 0, 0, 2}, {2, 1, 0, 1}, {2, 0, 1, 0}};
  for (const auto &f : faces)
    for (int i = 0; i < n[f.u]; ++i)
      for (int j = 0; j < n[f.v]; ++j) {
        auto at = [&](int a, int b) {
          std::array<int, 3> p{};
          // The coordinate along the axis is 0 or n, depending on the side; the other two run over
          // the face.
          p[f.axis] = f.side * n[f.axis], p[f.u] = a, p[f.v] = b;
          return vertex(p);
        };
        const int p00 = at(i, j), p10 = at(i + 1, j), p11 = at(i + 1, j + 1), p01 = at(i, j + 1);
        // Both triangles go round in the sense from u to v, so their normals follow u x v and
        // point outward, as the order in the face table provides.
        tria.push_back({p00, p10, p11});
        tria.push_back({p00, p11, p01});
      }
  return surface_from(context, xyz, tria);
}

// The unit icosahedron divided `levels` times, projected on the sphere.
quorvane_mesh_t *icosphere(quorvane_context_t *context, int levels) {
  // The golden ratio; the twelve vertices are the cyclic permutations of (0, 1, g) with all signs.
  const double g = (1 + std::sqrt(5.0)) / 2;
  std::vector<double> xyz = {-1, g, 0, 1, g, 0, -1, -g, 0, 1, -g, 0, 0, -1, g, 0, 1, g,
                             0, -1, -g, 0, 1, -g, g, 0, -1, g, 0, 1, -g, 0, -1, -g, 0, 1};
  std::vector<std::array<int, 3>> tria = {{1, 12, 6}, {1, 6, 2},  {1, 2, 8},   {1, 8, 11}, {1, 11, 12},
                                          {2, 6, 10}, {6, 12, 5}, {12, 11, 3}, {11, 8, 7}, {8, 2, 9},
                                          {4, 10, 5}, {4, 5, 3},  {4, 3, 7},   {4, 7, 9},  {4, 9, 10},
                                          {5, 10, 6}, {3, 5, 12}, {7, 3, 11},  {9, 7, 8},  {10, 9, 2}};
  for (int l = 0; l < levels; ++l) {
    // Made anew at each level, since the edges of one level are no longer edges of the next. The
    // ordered pair as key gives the two triangles at an edge the same midpoint, without which the
    // surface would come apart.
    std::map<std::pair<int, int>, int> mid;
    auto middle = [&](int a, int b) {
      auto [it, added] = mid.emplace(std::minmax(a, b), static_cast<int>(xyz.size() / 3) + 1);
      if (added)
        for (int c = 0; c < 3; ++c) xyz.push_back((xyz[3 * (a - 1) + c] + xyz[3 * (b - 1) + c]) / 2);
      return it->second;
    };
    std::vector<std::array<int, 3>> finer;
    for (auto [a, b, c] : tria) {
      const int ab = middle(a, b), bc = middle(b, c), ca = middle(c, a);
      // Three corner triangles and the middle one, each in the sense of its parent, so the
      // orientation is kept. Three levels turn 20 triangles into 1280, with 642 vertices.
      finer.insert(finer.end(), {{a, ab, ca}, {b, bc, ab}, {c, ca, bc}, {ab, bc, ca}});
    }
    tria.swap(finer);
  }
  // The projection comes once, after the last level: midpoints are taken on the flat faces, then
  // every vertex is brought to distance 1 from the origin.
  for (std::size_t i = 0; i < xyz.size(); i += 3) {
    const double r = std::sqrt(xyz[i] * xyz[i] + xyz[i + 1] * xyz[i + 1] + xyz[i + 2] * xyz[i + 2]);
    for (int c = 0; c < 3; ++c) xyz[i + c] /= r;
  }
  return surface_from(context, xyz, tria);
}

// The status stays -1 when no session could be made, so such a run cannot pass for a success.
struct RoadRun {
  VolumeMesh mesh;
  std::string messages;
  int status = -1;
};

// The default road, the overconstrained stage and, when SLIVERS, the
// sliver stage.
RoadRun run(quorvane_context_t *context, quorvane_mesh_t *surface, bool slivers) {
  // Each stage runs only if those before it returned 0, and the first failure is the status handed
  // back. The recorder is declared before the session and outlives it, as the session holds a
  // pointer to it.
  RoadRun out;
  qv_test::MessageRecorder recorder;
  quorvane_tetra_session_t *session = quorvane_tetra_session_new(context);
  if (!session) return out;
  quorvane_tetra_set_message_callback(session, qv_test::MessageRecorder::callback, &recorder);
  int status = quorvane_tetra_set_surface_mesh(session, surface);
  if (status == 0) status = quorvane_tetra_mesh(session, 3);
  if (status == 0) status = quorvane_tetra_optimise_volume_overconstrained(session);
  if (status == 0 && slivers) status = quorvane_tetra_optimise_volume_sliver(session);
  quorvane_mesh_t *volume = nullptr;
  if (status == 0) status = quorvane_tetra_get_mesh(session, &volume);
  if (status == 0 && volume) {
    // The elements are copied out before the volume mesh goes back to the session, and the session
    // is deleted after that; the result holds no pointer into either.
    out.mesh = tetra_kit::read_volume(volume);
    quorvane_tetra_regain_mesh(session, volume);
  }
  quorvane_tetra_session_delete(session);
  out.status = status;
  out.messages = recorder.text();
  return out;
}

using Edge = std::pair<int, int>;

// Stores each edge with its smaller vertex first, so the two triangles sharing it give one entry.
// The vertex count goes back through nv, for the caller to tell input vertices from added ones.
std::set<Edge> surface_edges(quorvane_mesh_t *surface, int &nv) {
  quorvane_mesh_get_vertex_count(surface, &nv);
  int nt = 0;
  quorvane_mesh_get_triangle_count(surface, &nt);
  std::set<Edge> edges;
  for (int t = 1; t <= nt; ++t) {
    int v[3];
    quorvane_mesh_get_triangle_vertices(surface, t, v);
    for (int i = 0; i < 3; ++i) edges.insert(std::minmax(v[i], v[(i + 1) % 3]));
  }
  return edges;
}

struct Census {
  int inner_input_edges = 0;  // edges between two input vertices that are no input edges
  int topological = 0;        // slivers of input vertices with at most one such edge
  // The extremes start the wrong way round, so the first angle measured replaces both.
  double min_angle = 180, max_angle = 0;
};

Census census(const VolumeMesh &m, quorvane_mesh_t *surface) {
  int nv = 0;
  // The test relies on the input vertices keeping the numbers 1 to nv in the volume mesh; higher
  // numbers are points that the mesher added.
  const std::set<Edge> skin = surface_edges(surface, nv);
  Census c;
  std::set<Edge> inner;
  static constexpr int kEdges[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
  for (const auto &t : m.tets) {
    int off = 0;
    bool input = true;
    for (int v : t) input = input && v <= nv;
    for (const auto &e : kEdges) {
      const Edge edge = std::minmax(t[e[0]], t[e[1]]);
      // The pair is ordered, so testing its larger number covers both ends. The set counts an
      // inner edge once for the mesh, while off counts it again in each element that has it.
      if (edge.second <= nv && !skin.count(edge)) inner.insert(edge), ++off;
    }
    double cosines[6];
    const double *p[4];
    for (int i = 0; i < 4; ++i) p[i] = &m.xyz[3 * (t[i] - 1)];
    qv::tetra::tet_dihedral_cosines(p[0], p[1], p[2], p[3], cosines);
    double worst = 0;
    for (double x : cosines) {
      // The absolute value treats flat and sharp angles alike: 10 and 170 degrees both give 0.985.
      worst = std::max(worst, std::fabs(x));
      // Rounding can push a cosine slightly beyond 1, where acos returns NaN, hence the clamp.
      const double angle = std::acos(std::clamp(x, -1.0, 1.0)) * kDegrees;
      c.min_angle = std::min(c.min_angle, angle), c.max_angle = std::max(c.max_angle, angle);
    }
    // At most one edge off the skin means that at least five of the six edges belong to the input
    // surface.
    if (input && off <= 1 && worst > kCos15) ++c.topological;
  }
  c.inner_input_edges = static_cast<int>(inner.size());
  return c;
}

// The name also ends the name of the generated test, so it must be unique and made of letters,
// digits and underscores.
struct Case {
  const char *name;
  quorvane_mesh_t *(*make)(quorvane_context_t *);
};

quorvane_mesh_t *cube_file(quorvane_context_t *c) {
  return quorvane_mesh_new_read_mesh(c, data_path("cube.mesh").c_str());
}
quorvane_mesh_t *sphere_file(quorvane_context_t *c) {
  return quorvane_mesh_new_read_mesh(c, data_path("sphere.mesh").c_str());
}
// Cells of 0.083 by 0.083 across a thickness of 0.05, against 0.33 by 0.33 across 0.1 for the
// coarse slab.
quorvane_mesh_t *thin_slab(quorvane_context_t *c) { return box_surface(c, {1, 1, 0.05}, {12, 12, 1}); }
quorvane_mesh_t *coarse_slab(quorvane_context_t *c) { return box_surface(c, {1, 1, 0.1}, {3, 3, 1}); }
quorvane_mesh_t *fine_icosphere(quorvane_context_t *c) { return icosphere(c, 3); }

class SliverStage : public ::testing::TestWithParam<Case> {};

TEST_P(SliverStage, KeepsTheMeshValidConformingAndItsSliversFewer) {
  quorvane_context_t *context = quorvane_context_new();
  ASSERT_NE(context, nullptr);
  quorvane_mesh_t *surface = GetParam().make(context);
  ASSERT_NE(surface, nullptr);
  // Two sessions start from the same surface and differ just in the last stage, so the first
  // serves as the reference for what the sliver stage did.
  const RoadRun before = run(context, surface, false), after = run(context, surface, true);
  ASSERT_EQ(before.status, 0) << before.messages;
  ASSERT_EQ(after.status, 0) << after.messages;
  EXPECT_EQ(tetra_kit::check_volume_against_skin(after.mesh, surface), "");
  const Census a = census(before.mesh, surface), b = census(after.mesh, surface);
  // An inner edge between input vertices is left only with the warning.
  if (after.messages.find("OVERCONSTRAINED EDGES") == std::string::npos) {
    EXPECT_EQ(b.inner_input_edges, 0);
  }
  // The comparison is with the reference run and not with zero: slivers may remain, but their
  // number must not grow.
  EXPECT_LE(b.topological, a.topological);
  // Printed for the reader of the log; the element counts and angle ranges are not checked.
  std::printf("%s: %zu -> %zu elements, topological slivers %d -> %d, dihedral angles [%.2f, %.2f] -> "
              "[%.2f, %.2f] degrees\n",
              GetParam().name, before.mesh.tets.size(), after.mesh.tets.size(), a.topological, b.topological,
              a.min_angle, a.max_angle, b.min_angle, b.max_angle);
  // The surface was made from the context, so it is deleted first.
  quorvane_mesh_delete(surface);
  quorvane_context_delete(context);
}

INSTANTIATE_TEST_SUITE_P(Surfaces, SliverStage,
                         ::testing::Values(Case{"cube", cube_file}, Case{"thin_slab", thin_slab},
                                           Case{"coarse_slab", coarse_slab},
                                           Case{"sphere", sphere_file}, Case{"icosphere", fine_icosphere}),
                         [](const auto &case_info) { return std::string(case_info.param.name); });

}  // namespace
