// Boundary recovery on conformed and coloured meshes of generated surfaces:
// targets on the sphere, ridges and corners of a box of six references,
// links per boundary face, independence from the thread count.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/plp/plp.h"
#include "hexa/kernel/conform/hex_topology.h"
#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/octree/hex_octree_ops.h"
#include "hexa/kernel/recovery/hex_recovery.h"
#include "hexa/kernel/subdomains/hex_subdomains.h"
#include "hexa/kernel/surface/hex_surface.h"
#include "hexa/tests/hexa_test_support.h"
#include "hexa/tests/kit/hex_test_kit.h"
#include "testing/alloc_hook.h"
#include "testing/surface_io.h"

namespace {

using hexa_test::Triangles;

// What one recovery run leaves behind for a test to inspect. The struct never frees its two mesh
// pointers, and either may still be null when a stage failed, so check status before following
// them.
struct Recovered {
  hexa_test::Fixture f;
  hex_mesh *surface = nullptr;
  hex_mesh *mesh = nullptr;
  int status = 0;
  std::string text;  // messages of the recovery
};

// Runs the chain in the order the stages feed each other: analysed surface, octree, conformed
// mesh, coloured subdomains, recovery. It runs under hex_guard_run, whose result becomes the
// status the tests check first.
void recover(Recovered &c, const Triangles &t, const std::function<void(hex_kernel *)> &tune) {
  hexa_test::load_kernel(c.f.session);
  hex_kernel *k = c.f.kernel();
  // Default levels, set before tune runs so that a test can override them.
  k->min_level = 4, k->max_level = 6;
  tune(k);
  // Read after tune, so it is the test's own verbosity that is put back before the recovery.
  const int verbose = k->verbose;
  c.status = hex_guard_run(k, [&] {
    k->verbose = 0;
    c.surface = hexa_test::kernel_mesh(k, t);
    hex_analyze_surface(k, c.surface);
    hex_octree *octree = octree_init_box(k, c.surface);
    octree_build(k, octree, c.surface, nullptr);
    c.mesh = hex_conform_octree(k, octree, c.surface);
    hex_colour_subdomains(k, c.mesh);
    // Dropping the earlier messages just before verbosity returns leaves only the recovery's own
    // lines in text. If an earlier stage fails, this is not reached and text holds what that stage
    // said.
    c.f.recorder.messages.clear();
    k->verbose = verbose;
    hex_recover_boundary(k, c.mesh);
  });
  for (const auto &m : c.f.recorder.messages) c.text += m.description;
}

// The box [0, 1]^3 in n x n squares a face, each face its own reference
// (1 -x, 2 +x, 3 -y, 4 +y, 5 -z, 6 +z), outward.
Triangles six_reference_box(int n) {
  Triangles t;
  // Keyed by rounded grid position, so faces meeting at an edge or corner share one vertex and the
  // box is closed. For n = 6 that gives 218 vertices and 432 triangles.
  std::map<std::array<long, 3>, int> index;
  auto vertex = [&](double x, double y, double z) {
    const std::array<long, 3> key{std::lround(x * n), std::lround(y * n), std::lround(z * n)};
    auto found = index.find(key);
    if (found != index.end()) return found->second;
    t.xyz.push_back({x, y, z});
    // The size after the push is the new vertex's number, so numbering starts at 1.
    return index[key] = static_cast<int>(t.xyz.size());
  };
  for (int axis = 0; axis < 3; ++axis)
    for (int side = 0; side < 2; ++side)
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
          // The two in-face directions follow the axis cyclically, so the turn from a to b is
          // counterclockwise seen from the positive side of the axis.
          auto at = [&](int a, int b) {
            double p[3];
            p[axis] = side;
            p[(axis + 1) % 3] = double(a) / n;
            p[(axis + 2) % 3] = double(b) / n;
            return vertex(p[0], p[1], p[2]);
          };
          const int v00 = at(i, j), v10 = at(i + 1, j), v11 = at(i + 1, j + 1), v01 = at(i, j + 1);
          // That winding looks outward on the side at 1; on the side at 0 the last two corners are
          // swapped to turn the normal round.
          if (side == 1) t.tria.push_back({v00, v10, v11}), t.tria.push_back({v00, v11, v01});
          else t.tria.push_back({v00, v11, v10}), t.tria.push_back({v00, v01, v11});
          // One tag for each of the two triangles: axis 1, side 1 gives 1 + 2 + 1 = 4, the +y
          // face.
          t.tags.push_back(1 + 2 * axis + side), t.tags.push_back(1 + 2 * axis + side);
        }
  return t;
}

// Every kept boundary face has exactly one link naming it.
void expect_one_link_per_boundary_face(const hex_mesh *m) {
  for (int i = 1; i <= m->hexahedron_count; ++i) {
    const hex_hexahedron &h = m->hexahedra[i];
    if (h.subdomain == 1) continue;
    int links[6] = {};
    for (const hex_boundary_face *l = h.boundary_faces; l; l = l->next) ++links[l->face];
    for (int k = 0; k < 6; ++k) {
      // A face between two kept subdomains differs from both sides, so each of its two hexahedra
      // must carry a link.
      const bool boundary = !h.neighbour[k] || h.neighbour[k]->subdomain != h.subdomain;
      // A failure here leaves only this helper; the calling test goes on.
      ASSERT_EQ(links[k], boundary ? 1 : 0) << "hexahedron " << i << " face " << k;
    }
  }
}

TEST(HexRecovery, SphereTargetsLieOnTheSphere) {
  Recovered r;
  recover(r, hexa_test::sphere(3), [](hex_kernel *k) { k->verbose = 2, k->subdomains_mode = 3; });
  ASSERT_EQ(r.status, 0) << r.text;
  int boundary = 0;
  for (int i = 1; i <= r.mesh->vertex_count; ++i) {
    const hex_vertex &v = r.mesh->vertices[i];
    if (v.kind == 0) continue;
    ++boundary;
    // A smooth sphere must give neither ridge (2) nor corner (4) vertices.
    ASSERT_EQ(v.kind, 1) << i;
    const double radius = std::sqrt(v.target->point[0] * v.target->point[0] + v.target->point[1] * v.target->point[1] +
                                    v.target->point[2] * v.target->point[2]);
    ASSERT_NEAR(radius, 1.0, 0.05) << i;
    // The normal points along the radius (either way).
    const double along = (v.target->normal[0] * v.target->point[0] + v.target->normal[1] * v.target->point[1] +
                          v.target->normal[2] * v.target->point[2]) / radius;
    // For a unit normal this is the cosine of its angle to the radius; 0.9 allows about 26
    // degrees.
    ASSERT_GT(std::fabs(along), 0.9) << i;
  }
  EXPECT_GT(boundary, 100);
  // Lines ending in a count must match it exactly; the others are only looked for by their label.
  for (const char *line : {" Associate triangles to quads      : ", " Set triangle to free quads        : ",
                           " Free vertices                     :            0\n", " Ridges set                        :            0\n",
                           " Corners set                       :            0\n", " Vertex projections canceled       : "})
    EXPECT_NE(r.text.find(line), std::string::npos) << line;
  expect_one_link_per_boundary_face(r.mesh);
  hex_kit::check_mesh(r.mesh, true);
}

TEST(HexRecovery, BoxRidgesAndCorners) {
  Recovered r;
  recover(r, six_reference_box(6), [](hex_kernel *k) { k->verbose = 2, k->subdomains_mode = 3; });
  ASSERT_EQ(r.status, 0) << r.text;
  auto on = [](double c) { return std::fabs(c) < 1e-6 || std::fabs(c - 1) < 1e-6; };
  int corners[8] = {}, kinds[9] = {};
  for (int i = 1; i <= r.mesh->vertex_count; ++i) {
    const hex_vertex &v = r.mesh->vertices[i];
    if (v.kind == 0) continue;
    ++kinds[v.kind];
    const double *p = v.target->point;
    // Counts the coordinates at 0 or 1: (0, 0.5, 1) gives 2, a point on an edge.
    const int planes = on(p[0]) + on(p[1]) + on(p[2]);
    if (v.kind == 4) {
      ASSERT_EQ(planes, 3) << i;
      // One bit per axis picks the corner: (1, 0, 1) goes to 1 + 4 = 5.
      ++corners[(p[0] > 0.5) + 2 * (p[1] > 0.5) + 4 * (p[2] > 0.5)];
    } else if (v.kind == 2) {
      ASSERT_GE(planes, 2) << i;
    } else {
      ASSERT_EQ(v.kind, 1) << i;
      ASSERT_GE(planes, 1) << i;
    }
  }
  // Exactly one vertex per corner: neither a missed corner nor two vertices sent to the same one.
  for (int c = 0; c < 8; ++c) EXPECT_EQ(corners[c], 1) << c;
  EXPECT_EQ(kinds[5], 0);
  EXPECT_EQ(kinds[6] + kinds[7] + kinds[8], 0);
  // The box has 12 edges, so this asks for more ridge vertices than one per edge.
  EXPECT_GT(kinds[2], 12);
  EXPECT_NE(r.text.find(" Corners set                       :            8\n"), std::string::npos);
  expect_one_link_per_boundary_face(r.mesh);
  hex_kit::check_mesh(r.mesh, true);
}

// The smoothing bodies write only their own items: one thread or eight
// give the same targets.
TEST(HexRecovery, TargetsDoNotDependOnTheThreadCount) {
  // Filled in vertex order, so the comparison also needs both runs to number their vertices alike.
  std::vector<std::array<double, 6>> targets[2];
  for (int run = 0; run < 2; ++run) {
    Recovered r;
    recover(r, six_reference_box(5), [&](hex_kernel *k) {
      k->verbose = 0, k->subdomains_mode = 3;
      // Set in tune, so the pool is in place before the first stage runs.
      k->worker_pool = run == 0 ? nullptr : plp_init(8);
    });
    ASSERT_EQ(r.status, 0);
    for (int i = 1; i <= r.mesh->vertex_count; ++i) {
      const hex_vertex &v = r.mesh->vertices[i];
      if (v.kind == 0) continue;
      targets[run].push_back({v.target->point[0], v.target->point[1], v.target->point[2], v.target->normal[0],
                              v.target->normal[1], v.target->normal[2]});
    }
    if (r.f.kernel()->worker_pool) plp_stop(r.f.kernel()->worker_pool);
    // Cleared so that the kernel keeps no pointer to the stopped pool when r is destroyed.
    r.f.kernel()->worker_pool = nullptr;
  }
  // Exact equality of doubles, with no tolerance: a difference in the last bit fails.
  EXPECT_EQ(targets[0], targets[1]);
}

}  // namespace
