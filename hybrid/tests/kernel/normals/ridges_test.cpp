// Ridges of a front: sharp edges, their kinds, lines, opening counts and
// vertex types.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "hybrid/kernel/normals/hyb_ridges.h"
#include "quorvane/alloc.h"
#include "testing/surface_io.h"

namespace {

// Checks ridge detection on small generated surfaces whose sharp edges can be counted by hand.
// front_of turns a surface into a front with its adjacency built, and analyse runs
// hyb_front_find_ridges and then hyb_ridge_lines on it. The second call works on the records of
// the first and on the same stats, so their order is fixed. With inward set, the second and third
// corners of each triangle are swapped, which reverses its normal and makes a convex edge a closed
// one. The caller frees the front with hyb_front_free.
hyb_front *front_of(const qv_surfaces::Surface &s, bool inward) {
  std::vector<hyb_vertex_record> v(s.xyz.size());
  for (std::size_t i = 0; i < v.size(); ++i) v[i].x = s.xyz[i][0], v[i].y = s.xyz[i][1], v[i].z = s.xyz[i][2];
  std::vector<hyb_face_record> t(s.triangles.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    const auto &c = s.triangles[i];
    hyb_set_triangle_record(t.data(), static_cast<int>(i), c[0], inward ? c[2] : c[1], inward ? c[1] : c[2], 1);
    t[i].v[kHybFaceKind] = 3, t[i].v[kHybFaceVertex + 3] = -1;
  }
  hyb_front *f = hyb_front_new(static_cast<int>(t.size()), 0, t.data(), nullptr, static_cast<int>(v.size()), v.data());
  EXPECT_NE(f, nullptr);
  EXPECT_EQ(hyb_front_build_adjacency(f), 0);
  f->nbrefs = 2;
  return f;
}

// The records are held as they stand after both passes; status comes from hyb_ridge_lines alone.
struct Analysis {
  std::vector<hyb_front_edge_record> records;
  std::vector<int> types;
  hyb_ridge_stats stats{};
  int status = 0;
};

Analysis analyse(hyb_front *f, double threshold) {
  Analysis a;
  int n = -1;
  // Even a front without ridges must give a non-null array here, with n set to 0: the sphere case
  // passes through the same check.
  hyb_front_edge_record *r = hyb_front_find_ridges(f, &n, &a.stats);
  EXPECT_NE(r, nullptr);
  // The copy is taken before the line pass, so what that pass writes, such as word3, lands in
  // a.records and the returned array can be freed at once.
  a.records.assign(r, r + n);
  quorvane_free(r);
  a.types.assign(static_cast<std::size_t>(f->nbvert), 0);
  a.status = hyb_ridge_lines(f, a.records.data(), n, a.types.data(), &a.stats, threshold);
  return a;
}

TEST(HybridRidges, Table) {
  std::vector<int> refs;
  const qv_surfaces::Surface cube = qv_surfaces::six_reference_box(1, refs);
  {
    SCOPED_TRACE("cube, normals out");
    hyb_front *f = front_of(cube, false);
    const Analysis a = analyse(f, 30);
    EXPECT_EQ(a.status, 0);
    // One record per cube edge: the diagonals that split the faces are flat and give none.
    ASSERT_EQ(a.records.size(), 12u);
    for (const auto &r : a.records) {
      EXPECT_EQ(r.kind, 2);
      EXPECT_NEAR(r.angle, 90, 1e-9);
      EXPECT_EQ(r.word3, 2);  // trunc(90 / 30) - 1
    }
    EXPECT_EQ(a.stats.line_count, 12);
    EXPECT_EQ(a.stats.opening_lines, 12);
    EXPECT_EQ(a.stats.closed_lines, 0);
    EXPECT_EQ(a.stats.opening_corners, 8);
    for (int v = 0; v < f->nbvert; ++v) {
      EXPECT_EQ(f->verts[v].remap, 3);
      EXPECT_EQ(a.types[v], 3);
    }
    // A threshold above every angle opens nothing; none at all is refused.
    const Analysis b = analyse(f, 100);
    // trunc(90 / 100) - 1 would be -1; the count stops at 0.
    for (const auto &r : b.records) EXPECT_EQ(r.word3, 0);
    EXPECT_EQ(b.stats.opening_lines, 0);
    EXPECT_EQ(analyse(f, 0).status, -1);
    // Faces outside the layers (state 1) make no ridges.
    for (int i = 0; i < f->nbface; ++i) f->face_state[i] = 1;
    EXPECT_TRUE(analyse(f, 30).records.empty());
    hyb_front_free(f);
  }
  {
    SCOPED_TRACE("cube, normals in");
    hyb_front *f = front_of(cube, true);
    const Analysis a = analyse(f, 30);
    ASSERT_EQ(a.records.size(), 12u);
    for (const auto &r : a.records) {
      EXPECT_EQ(r.kind, 3);
      EXPECT_EQ(r.word3, 0);
    }
    EXPECT_EQ(a.stats.line_count, 12);
    EXPECT_EQ(a.stats.opening_lines, 0);
    EXPECT_EQ(a.stats.closed_lines, 12);
    EXPECT_EQ(a.stats.opening_corners, 0);
    // Three ridges meet at each corner here too, but closed ones leave remap at 0.
    for (int v = 0; v < f->nbvert; ++v) EXPECT_EQ(f->verts[v].remap, 0);
    hyb_front_free(f);
  }
  {
    SCOPED_TRACE("smooth sphere");
    hyb_front *f = front_of(qv_surfaces::icosphere(2), false);
    const Analysis a = analyse(f, 30);
    EXPECT_TRUE(a.records.empty());
    // With no ridge the extremes keep their empty values, so max_angle lies below min_angle and
    // neither is an angle.
    EXPECT_EQ(a.stats.max_angle, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(a.stats.min_angle, std::numeric_limits<double>::infinity());
    EXPECT_EQ(a.stats.line_count, 0);
    EXPECT_EQ(a.stats.opening_corners, 0);
    for (int v = 0; v < f->nbvert; ++v) EXPECT_EQ(f->verts[v].remap, 0);
    hyb_front_free(f);
  }
  {
    SCOPED_TRACE("cylinder: each cap's rim one line");
    qv_surfaces::Surface cyl;
    ASSERT_TRUE(qv_surfaces::generate_surface("cylinder-24", cyl));
    hyb_front *f = front_of(cyl, false);
    const Analysis a = analyse(f, 30);
    EXPECT_EQ(a.status, 0);
    // Along a rim the edges chain into one closed line, whereas each cube edge is a line of its
    // own because three meet at every corner.
    EXPECT_EQ(a.stats.line_count, 2);
    hyb_front_free(f);
  }
}

// Two triangles hinged on an edge: 59 degrees between their normals is
// no ridge, 60 is.
TEST(HybridRidges, SixtyDegreesMakeARidge) {
  for (const double degrees : {59.0, 60.0}) {
    SCOPED_TRACE(degrees);
    const double t = degrees * 3.141592653589793 / 180;
    qv_surfaces::Surface s;
    // The face normals are (0, 0, 1) and (0, sin t, cos t), so the angle between them is t.
    s.xyz = {{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}, {0.5, -std::cos(t), std::sin(t)}};
    s.triangles = {{0, 1, 2}, {1, 0, 3}};
    hyb_front *f = front_of(s, false);
    // The 30 reaches only hyb_ridge_lines; the 60 degree cut is made in hyb_front_find_ridges,
    // which takes no threshold.
    const Analysis a = analyse(f, 30);
    // The four open edges give no record at either angle.
    EXPECT_EQ(a.records.size(), degrees < 60 ? 0u : 1u);
    hyb_front_free(f);
  }
}

}  // namespace
