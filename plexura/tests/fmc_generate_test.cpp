// Face mesher core generation end to end: planar, cylindrical and spherical
// faces meshed from their boundary, then optimised on the surface.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "alloc_hook.h"
#include "fmc_faces.h"
#include "fmc_fixture.h"
#include "quorvane/context.h"
#include "robust_predicates.h"

namespace {

using fmc_test::Face;

struct Snapshot {
  std::vector<double> coordinates;
  std::vector<int> triangles;
  // Compares the doubles exactly, with no tolerance.
  bool operator==(const Snapshot &) const = default;
};

// Dead slots are copied as well, so equal snapshots also mean equal numbering and order.
Snapshot snapshot(const pxr_fmc *r) {
  Snapshot s;
  for (int v = 1; v <= r->vertex_count; ++v) {
    const pxr_fmc_vertex &x = r->vertices[v];
    s.coordinates.insert(s.coordinates.end(), {x.u, x.v, x.x, x.y, x.z});
  }
  for (int t = 1; t <= r->triangle_count; ++t)
    s.triangles.insert(s.triangles.end(), r->triangles[t].v, r->triangles[t].v + 3);
  return s;
}

class FmcGenerateTest : public ::testing::TestWithParam<const char *> {
 protected:
  void SetUp() override {
    context = quorvane_context_new();
    ASSERT_NE(context, nullptr);
    const std::string name = GetParam();
    if (name == "square") {
      // The face keeps a pointer to the fixture's surface, and the empty last braces give the
      // default size of 0.1.
      face = Face{cad_test::plane_surface, &plane, {0, 0}, {1, 1}, {}};
    } else if (name == "cylinder") {
      face = Face{cad_test::cylinder_surface, &cylinder, {0, 0}, {M_PI, 1}, {}};
    } else {
      face = Face{cad_test::sphere_surface, &sphere, {0, -0.7}, {M_PI / 2, 0.7}, {}};
    }
  }
  // The tests delete their records before this point, while the context still exists.
  void TearDown() override { quorvane_context_delete(context); }

  // Generation and optimisation; the record after both.
  pxr_fmc *mesh(bool optimise, std::vector<pxr_fmc_vertex> *boundary) {
    int status = 0;
    pxr_fmc *r = fmc_test::prepare(context, face, &status);
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_EQ(status, 0);
    if (!r) return nullptr;
    // Copied before the generation, as the reference that check() compares the finished record
    // with.
    boundary->assign(r->vertices + 1, r->vertices + r->vertex_count + 1);
    EXPECT_EQ(pxr_fmc_generate(r), 0);
    if (optimise) {
      EXPECT_EQ(pxr_fmc_optimise(r), 0);
    }
    return r;
  }

  // A fatal assertion here leaves only this method, so the calling test still goes on to delete
  // the record.
  void check(pxr_fmc *r, const std::vector<pxr_fmc_vertex> &boundary) {
    // Boundary vertices keep their numbers and never move.
    for (size_t i = 0; i < boundary.size(); ++i) {
      // The copy counts from 0 and the record from 1.
      const pxr_fmc_vertex &a = boundary[i], &b = r->vertices[i + 1];
      ASSERT_EQ(a.u, b.u) << "vertex " << i + 1;
      ASSERT_EQ(a.v, b.v) << "vertex " << i + 1;
      ASSERT_EQ(a.x, b.x) << "vertex " << i + 1;
    }
    // Marks the neighbour links as stale, so that valid() judges links rebuilt from the final
    // triangles. The complement is an int, hence the cast back.
    r->flags &= static_cast<unsigned char>(~kFmcNeighboursValid);
    ASSERT_EQ(pxr_fmc_build_neighbours(r), 0);
    EXPECT_TRUE(fmc_test::valid(r));
    for (int e = 1; e <= r->edges->count; ++e) {
      const pxr_fmc_edge &edge = pxr_fmc_edge_at(r->edges, e);
      int t = 0;
      // The status only tells whether the search ran; a lost edge shows as t still being 0.
      ASSERT_EQ(pxr_fmc_edge_triangle(r, edge.a, edge.b, &t), 0);
      EXPECT_NE(t, 0) << "boundary edge " << edge.a << "-" << edge.b << " lost";
    }
    // A side between two inside triangles is counted twice, once from each, and a boundary side
    // once.
    int inside = 0, good = 0, sides = 0;
    for (int t = 1; t <= r->triangle_count; ++t) {
      const pxr_fmc_triangle &tri = r->triangles[t];
      if (tri.v[0] == 0 || (tri.flags & kFmcTriangleOutside)) continue;
      ++inside;
      EXPECT_GT(qv::orient2d_sign(pxr_fmc_uv(r, tri.v[0]), pxr_fmc_uv(r, tri.v[1]), pxr_fmc_uv(r, tri.v[2])), 0);
      for (int k = 0; k < 3; ++k) {
        const int a = tri.v[k], b = tri.v[(k + 1) % 3];
        double length = 0;
        pxr_fmc_size sa, sb;
        ASSERT_EQ(pxr_fmc_vertex_size(r, a, &sa), 0);
        ASSERT_EQ(pxr_fmc_vertex_size(r, b, &sb), 0);
        pxr_fmc_edge_length(r, &r->vertices[a].x, &sa, &r->vertices[b].x, &sb, &length);
        ++sides;
        // The length is measured relative to the size: at size 0.1, the range 0.5 to 2 means about
        // 0.05 to 0.2 in space.
        good += length >= 0.5 && length <= 2;
      }
    }
    // Without this an empty mesh would pass the next check, as 0 >= 0.9 * 0 holds.
    EXPECT_GT(inside, 50);
    // Of 300 sides, at least 270 must be in range.
    EXPECT_GE(good, 0.9 * sides) << good << " of " << sides << " sides within [0.5, 2]";
  }

  quorvane_context_t *context = nullptr;
  cad_test::Plane plane = fmc_test::unit_plane();
  cad_test::Cylinder cylinder{1};
  cad_test::Sphere sphere{1};
  // Points into the surfaces declared above, so it must not outlive the fixture.
  Face face{};
};

TEST_P(FmcGenerateTest, FaceIsMeshedInsideItsBoundaryAtTheSize) {
  std::vector<pxr_fmc_vertex> boundary;
  pxr_fmc *r = mesh(false, &boundary);
  ASSERT_NE(r, nullptr);
  check(r, boundary);
  // Taken by value, so it outlives the first record, which is deleted before the second run.
  const Snapshot first = snapshot(r);
  pxr_fmc_delete(r);
  r = mesh(false, &boundary);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(snapshot(r) == first) << "two runs differ";
  pxr_fmc_delete(r);
}

// The boundary copy dates from before both steps, so a vertex moved by either one is noticed.
TEST_P(FmcGenerateTest, OptimisedFaceStaysValidAndKeepsItsBoundary) {
  std::vector<pxr_fmc_vertex> boundary;
  pxr_fmc *r = mesh(true, &boundary);
  ASSERT_NE(r, nullptr);
  check(r, boundary);
  pxr_fmc_delete(r);
}

INSTANTIATE_TEST_SUITE_P(Faces, FmcGenerateTest, ::testing::Values("square", "cylinder", "sphere"));

}  // namespace
