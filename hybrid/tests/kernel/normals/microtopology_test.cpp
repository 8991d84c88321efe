// The microtopology update: vertices on opening ridges split into copies,
// zero-area split and corner triangles, multinormal fans and the strips
// paired into quadrangles. The unit cube is the golden case.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/support/qv_memory.h"
#include "hybrid/kernel/normals/hyb_microtopology.h"
#include "testing/alloc_hook.h"
#include "testing/capture.h"
#include "testing/surface_io.h"

namespace {

// A front over a surface (normals out, or in) and a working mesh holding
// its vertices' per-vertex arrays.
struct Front {
  kmesh *k = qv::alloc_array<kmesh>(1);
  hyb_front *front = nullptr;
  Front(const qv_surfaces::Surface &s, bool inward) {
    const int nv = static_cast<int>(s.xyz.size());
    k->vertex_capacity = k->vertex_count = nv;
    k->vertices = qv::alloc_array<hyb_vertex_record>(nv);
    k->heights = qv::alloc_array<double>(nv);
    k->partner = qv::alloc_array<int>(nv);
    k->normals = qv::alloc_array<double>(3LL * nv);
    for (int i = 0; i < nv; ++i) {
      const auto &p = s.xyz[static_cast<std::size_t>(i)];
      k->vertex_count = hyb_add_vertex_record(k->vertices, i, 0, p[0], p[1], p[2]);
      k->heights[i] = 0.1;
    }
    std::vector<hyb_face_record> t(s.triangles.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
      const auto &c = s.triangles[i];
      hyb_set_triangle_record(t.data(), static_cast<int>(i), c[0], inward ? c[2] : c[1], inward ? c[1] : c[2], 1);
    }
    front = hyb_front_new(static_cast<int>(t.size()), 0, t.data(), nullptr, nv, k->vertices);
    if (front && hyb_front_build_adjacency(front) != 0) {
      hyb_front_free(front);
      front = nullptr;
    }
    if (front) front->nbrefs = 2;
  }
  ~Front() {
    hyb_front_free(front);
    kmesh_free(k);
  }
  int update(int layers, double threshold = 30) {
    hyb_ridge_stats stats{};
    return hyb_update_microtopology(k, front, layers, &stats, threshold);
  }
  std::map<std::pair<int, int>, int> counts() const {  // (corners, state) -> faces
    std::map<std::pair<int, int>, int> c;
    for (int f = 0; f < front->nbface; ++f)
      ++c[{hyb_face_is_triangle(front, f) ? 3 : 4, front->faces[f].v[kHybFaceState]}];
    return c;
  }
  // Every edge of the faces not replaced used once each way.
  std::string closed_fault() const {
    std::map<std::pair<int, int>, int> directed;
    for (int f = 0; f < front->nbface; ++f) {
      if (front->faces[f].v[kHybFaceState] == -3) continue;
      const int n = hyb_face_is_triangle(front, f) ? 3 : 4;
      for (int i = 0; i < n; ++i)
        ++directed[{front->faces[f].v[kHybFaceVertex + i], front->faces[f].v[kHybFaceVertex + (i + 1) % n]}];
    }
    for (const auto &[e, c] : directed) {
      const auto back = directed.find({e.second, e.first});
      if (c != 1 || back == directed.end() || back->second != 1)
        return "edge " + std::to_string(e.first) + "-" + std::to_string(e.second) + " used " + std::to_string(c);
    }
    return "";
  }
};

qv_surfaces::Surface cube() {
  std::vector<int> refs;
  return qv_surfaces::six_reference_box(1, refs);
}

TEST(HybridMicrotopology, TheCubeOpensEveryEdgeAndCorner) {
  {
    SCOPED_TRACE("layers: fans and quadrangles");
    Front s(cube(), false);
    ASSERT_NE(s.front, nullptr);
    ASSERT_EQ(s.update(1), 0);
    EXPECT_EQ(s.front->nbvert, 88);  // 8 + 8 x 4 copies + 24 fans x 2 vertices
    const auto c = s.counts();
    EXPECT_EQ(c.at({4, -1}), 36);
    EXPECT_EQ(c.at({3, -3}), 72);
    EXPECT_EQ(c.at({3, -2}), 72);
    EXPECT_EQ(c.at({3, 0}), 12);
    EXPECT_EQ(c.size(), 4u);
    EXPECT_EQ(s.closed_fault(), "");
    // The front keeps the ridge records; every vertex names its source.
    EXPECT_EQ(s.front->nbedge, 12);
    for (int v = 0; v < 8; ++v) EXPECT_EQ(s.front->verts[v].link, -1);
    for (int v = 8; v < 88; ++v) {
      EXPECT_GE(s.front->verts[v].link, 0);
      EXPECT_LT(s.front->verts[v].link, 8);
    }
    // Every normal of a copy or fan vertex is a unit vector; the two fan
    // vertices of an edge step from one face's normal to the other's by 30
    // degrees: their sorted components are 0, 1/2 and sqrt(3)/2.
    for (int v = 8; v < 88; ++v) {
      const double *n = s.k->normals + 3 * v;
      EXPECT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1, 1e-12) << v;
      if (v < 40) continue;
      std::array<double, 3> a{std::fabs(n[0]), std::fabs(n[1]), std::fabs(n[2])};
      std::sort(a.begin(), a.end());
      EXPECT_NEAR(a[0], 0, 1e-12) << v;
      EXPECT_NEAR(a[1], 0.5, 1e-12) << v;
      EXPECT_NEAR(a[2], std::sqrt(3.0) / 2, 1e-12) << v;
    }
  }
  {
    SCOPED_TRACE("no layers: copies and zero-area triangles only");
    Front s(cube(), false);
    ASSERT_EQ(s.update(0), 0);
    EXPECT_EQ(s.front->nbvert, 40);
    const auto c = s.counts();
    EXPECT_EQ(c.at({3, -1}), 24);
    EXPECT_EQ(c.at({3, -2}), 24);
    EXPECT_EQ(c.at({3, 0}), 12);
    EXPECT_EQ(c.size(), 3u);
    EXPECT_EQ(s.closed_fault(), "");
    // A split triangle keeps its line's opening count as reference.
    for (int f = 12; f < s.front->nbface; ++f)
      EXPECT_EQ(s.front->faces[f].v[kHybFaceRef], s.front->faces[f].v[kHybFaceState] == -1 ? 2 : 2) << f;
  }
}

// The fan's normals: equal steps in the plane of the two sides; two copies
// with parallel (or opposite) normals give nu itself, never NaN.
TEST(HybridMicrotopology, FanNormalsStepEvenlyAndKeepNuOnParallelSides) {
  const double r = std::sqrt(0.5);
  struct Case {
    std::array<double, 3> nu, nw;
    int M;
    std::vector<std::array<double, 3>> expected;
  };
  const double c30 = std::cos(M_PI / 6), s30 = 0.5;
  const std::vector<Case> cases = {
      {{1, 0, 0}, {0, 1, 0}, 2, {{c30, s30, 0}, {s30, c30, 0}}},
      {{1, 0, 0}, {0, 0, 1}, 1, {{r, 0, r}}},
      {{0, r, r}, {0, r, r}, 3, {{0, r, r}, {0, r, r}, {0, r, r}}},
      {{0, 0, 1}, {0, 0, -1}, 2, {{0, 0, 1}, {0, 0, 1}}},
      {{0.6, 0.8, 0}, {0.6, 0.8, 1e-17}, 1, {{0.6, 0.8, 0}}},
  };
  for (const Case &c : cases)
    for (int i = 1; i <= c.M; ++i) {
      double out[3] = {NAN, NAN, NAN};
      hyb_fan_normal(c.nu.data(), c.nw.data(), i, c.M, out);
      for (int a = 0; a < 3; ++a) {
        ASSERT_TRUE(std::isfinite(out[a])) << i;
        EXPECT_NEAR(out[a], c.expected[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(a)], 1e-12)
            << c.nu[0] << " " << c.nu[1] << " " << c.nu[2] << " fan " << i << " axis " << a;
      }
    }
}

TEST(HybridMicrotopology, ClosingRidgesSmoothSurfacesAndBadThresholdsSplitNothing) {
  {
    Front s(cube(), true);  // inward: every ridge closes
    ASSERT_EQ(s.update(1), 0);
    EXPECT_EQ(s.front->nbvert, 8);
    EXPECT_EQ(s.front->nbface, 12);
    for (int v = 0; v < 8; ++v) EXPECT_EQ(s.front->verts[v].link, -1);
  }
  {
    Front s(qv_surfaces::icosphere(2), false);
    const int nv = s.front->nbvert, nf = s.front->nbface;
    ASSERT_EQ(s.update(2), 0);
    EXPECT_EQ(s.front->nbvert, nv);
    EXPECT_EQ(s.front->nbface, nf);
  }
  {
    // A threshold above every angle: lines of count 0 get copies but no
    // fans, and their copy edges stay out of the pairing.
    Front s(cube(), false);
    EXPECT_EQ(s.update(1, 100), 0);
    EXPECT_EQ(s.front->nbvert, 40);
    EXPECT_EQ(s.closed_fault(), "");
    EXPECT_EQ(s.counts().count({4, -1}), 0u);
  }
  {
    Front s(cube(), false);
    EXPECT_EQ(s.update(1, 0), -1);
    EXPECT_EQ(s.front->nbvert, 8);
  }
}

// The cube cut 2 x 2 a face: its edge midpoints sit inside ridge lines
// (type 2), its face centres on no ridge. With a threshold above 90 degrees
// every line opens 0 times: a midpoint splits into one copy a side and gets
// no fan; with 30 it gets its two copies and the fan between them.
TEST(HybridMicrotopology, AVertexInsideALineOfCountZeroGetsTwoCopiesAndNoFan) {
  std::vector<int> refs;
  const qv_surfaces::Surface box = qv_surfaces::six_reference_box(2, refs);
  for (const double threshold : {100.0, 30.0}) {
    SCOPED_TRACE(threshold);
    Front s(box, false);
    ASSERT_NE(s.front, nullptr);
    const int nv = s.front->nbvert;
    ASSERT_EQ(s.update(1, threshold), 0);
    int midpoints = 0;
    for (int v = 0; v < nv; ++v) {
      const auto &p = box.xyz[static_cast<std::size_t>(v)];
      int halves = 0;
      for (double c : p) halves += std::fabs(c - 0.5) < 1e-12;
      int copies = 0;
      for (int w = nv; w < s.front->nbvert; ++w) copies += s.front->verts[w].link == v;
      if (halves == 1) {
        ++midpoints;
        EXPECT_EQ(s.front->verts[v].remap, 2) << v;
        EXPECT_EQ(copies, threshold > 90 ? 2 : 4) << v;  // two copies, then two fan vertices at 30
      } else if (halves == 2) {
        EXPECT_EQ(copies, 0) << v;  // a face centre
      }
    }
    EXPECT_EQ(midpoints, 12);
    EXPECT_EQ(s.counts().count({4, -1}) == 1, threshold < 90);  // any quadrangle: a fan's strip
    EXPECT_EQ(s.closed_fault(), "");
  }
}

// The same cube with its top centre raised by 0.3: the top's rim edges
// open by 59 degrees only (no ridge), so the vertical edges' lines end at
// two top corners, which take type 1 and are not split; the vertices of
// type 2 and 3 still are.
TEST(HybridMicrotopology, ALineEndingInAFlatSurfaceLeavesItsEndUnsplit) {
  std::vector<int> refs;
  qv_surfaces::Surface tent = qv_surfaces::six_reference_box(2, refs);
  for (auto &p : tent.xyz)
    if (std::fabs(p[0] - 0.5) < 1e-12 && std::fabs(p[1] - 0.5) < 1e-12 && p[2] > 0.5) p[2] += 0.3;
  Front s(tent, false);
  ASSERT_NE(s.front, nullptr);
  const int nv = s.front->nbvert;
  ASSERT_EQ(s.update(1), 0);
  std::map<int, int> split_by_type, unsplit_by_type;
  for (int v = 0; v < nv; ++v) {
    int copies = 0;
    for (int w = nv; w < s.front->nbvert; ++w) copies += s.front->verts[w].link == v;
    ++(copies > 0 ? split_by_type : unsplit_by_type)[s.front->verts[v].remap];
  }
  const auto top_corner_type = [&](double x, double y) {
    for (int v = 0; v < nv; ++v) {
      const auto &p = tent.xyz[static_cast<std::size_t>(v)];
      if (p[0] == x && p[1] == y && p[2] == 1) return s.front->verts[v].remap;
    }
    return -1;
  };
  EXPECT_EQ(top_corner_type(0, 0), 1);
  EXPECT_EQ(top_corner_type(1, 1), 1);
  EXPECT_EQ(split_by_type.count(0) + split_by_type.count(1), 0u);
  EXPECT_GE(unsplit_by_type[1], 2);
  EXPECT_GT(split_by_type[2], 0);
  EXPECT_GT(split_by_type[3], 0);
  EXPECT_EQ(s.closed_fault(), "");
}

// A square pyramid turned like the cube: its base corners end three opening
// ridges (type 3) and split; its apex ends four (type 4) and keeps no copy.
TEST(HybridMicrotopology, AVertexOfFourRidgesIsNotSplit) {
  qv_surfaces::Surface p;
  p.xyz = {{-0.5, -0.5, 0}, {0.5, -0.5, 0}, {0.5, 0.5, 0}, {-0.5, 0.5, 0}, {0, 0, 0.5}};
  p.triangles = {{0, 2, 1}, {0, 3, 2}, {0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}};
  const bool turn = (qv_surfaces::surface_topology(p).volume > 0) != (qv_surfaces::surface_topology(cube()).volume > 0);
  for (auto &t : p.triangles)
    if (turn) std::swap(t[1], t[2]);
  Front s(p, false);
  ASSERT_NE(s.front, nullptr);
  ASSERT_EQ(s.update(1), 0);
  EXPECT_EQ(s.front->verts[4].remap, 4);  // the vertex types
  for (int v = 0; v < 4; ++v) EXPECT_EQ(s.front->verts[v].remap, 3) << v;
  int apex_copies = 0, corner_copies = 0;
  for (int v = 5; v < s.front->nbvert; ++v) {
    apex_copies += s.front->verts[v].link == 4;
    corner_copies += s.front->verts[v].link >= 0 && s.front->verts[v].link < 4;
  }
  EXPECT_EQ(apex_copies, 0);
  EXPECT_GE(corner_copies, 16);  // four copies at each corner, then the fans
  EXPECT_EQ(s.closed_fault(), "");
}

TEST(HybridMicrotopology, ABoxWithAThroughHoleStaysClosed) {
  std::vector<int> refs;
  const qv_surfaces::Surface s = qv_surfaces::box_with_hole(16, refs);
  for (int layers : {0, 2}) {
    SCOPED_TRACE(layers);
    Front f(s, false);
    ASSERT_EQ(f.update(layers), 0);
    EXPECT_GT(f.front->nbvert, static_cast<int>(s.xyz.size()));
    EXPECT_EQ(f.closed_fault(), "");
  }
}

// An open cube (one face gone): the walk round a vertex of the hole's rim
// meets the open edge and the split is refused; no dump without debug.
TEST(HybridMicrotopology, AFailedSplitIsReportedAndDumpedOnlyInDebugMode) {
  qv_surfaces::Surface s = cube();
  s.triangles.resize(10);
  Front f(s, false);
  qv_test::StdoutCapture out;
  EXPECT_EQ(f.update(1), -1);
  EXPECT_NE(out.finish().find("error with microtopo update: vertex "), std::string::npos);
  EXPECT_EQ(std::fopen("split.debug.mesh", "r"), nullptr);
  // In debug mode the split front goes to the caller's debug directory.
  const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "microtopo_debug";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string where = dir.string();
  Front g(s, false);
  g.k->debug = 1;
  g.k->debug_dir = where.c_str();
  qv_test::StdoutCapture debug_out;
  EXPECT_EQ(g.update(1), -1);
  EXPECT_NE(debug_out.finish().find("error with microtopo update: vertex "), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir / "split.debug.mesh"));
  std::filesystem::remove_all(dir);
}

TEST(HybridMicrotopology, EveryAllocationFailureGivesMinusFiveWithoutLeak) {
  Front *s = nullptr;
  int status = 0;
  qv_test::for_each_allocation_failure(
      [&] {
        {
          qv_test::allocation_failures_held held;
          s = new Front(cube(), false);
        }
        status = s->update(1);
        EXPECT_EQ(status, qv_test::allocation_failed() ? -5 : 0);
      },
      [&] {
        delete s;
        s = nullptr;
      });
}

}  // namespace
