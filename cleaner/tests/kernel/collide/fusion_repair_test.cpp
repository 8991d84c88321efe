#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "cleaner/kernel/collide/pair_lists.h"
#include "cleaner/tests/kit/fixtures.h"
#include "cleaner/tests/kit/mesh_check.h"
#include "cleaner/kernel/base/cln_error.h"
#include "quorvane/alloc.h"
#include "testing/alloc_hook.h"

namespace {

using namespace cln_test;

std::vector<std::string> g_lines;
void keep_line(const char *text, Stl_Report *) { g_lines.emplace_back(text); }
bool said(const std::string &part) {
  for (const std::string &l : g_lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

// A the unit right triangle in z = 0, B given by its corners, each through
// its own points; defaultsFilter holds the pair (7, A, B).
struct FusionMesh {
  Stl_Maillage m;
  Stl_Triangle *a, *b;
  explicit FusionMesh(const std::vector<point3> &corners) : FusionMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, corners[0], corners[1], corners[2]}, {{1, 2, 3}, {4, 5, 6}}, 1) {}
  // The pair is the first triangle and triangle `other`.
  FusionMesh(const std::vector<point3> &points, const std::vector<tri3> &tris, int other) {
    build(m, points, tris);
    link_opposite(m);
    m.refreshAllNormals();
    m.tolerance = 1e-4;
    g_lines.clear();
    Stl_Report::install(&m, nullptr, keep_line, nullptr, nullptr, nullptr);
    m.setLevels(9, 9);
    a = real_triangles(m)[0], b = real_triangles(m)[static_cast<std::size_t>(other)];
    m.defaultsFilter = static_cast<cln_pool *>(quorvane_calloc(1, sizeof(cln_pool)));
    cln_pair_record_append(m.defaultsFilter, 7, a, b);
  }
  int run() { return m.fixCollisionsByFusion(1, 0.01, 0.1, 0.9); }
};

TEST(FixCollisionsByFusion, TheOtherVertexTakesThePointsCoordinates) {
  // B's first corner 0.001 beside A's corner (1, 0, 0).
  FusionMesh fm({{1.001, 0, 0.0005}, {2, 0, 0}, {1.5, 1, 0}});
  Stl_Point *p = fm.a->vertex[1], *v = fm.b->vertex[0];
  cln_pool *list = fm.m.defectLists[0];
  EXPECT_GE(fm.run(), 1);
  EXPECT_EQ(v->x, 1.0f);
  EXPECT_EQ(v->y, 0.0f);
  EXPECT_EQ(v->z, 0.0f);
  EXPECT_EQ(p->x, 1.0f);  // P stays
  EXPECT_EQ(fm.m.defectLists[0], list);  // the re-tests' list was a scratch one
  EXPECT_EQ(describe(check_mesh(fm.m)), "");
}

TEST(FixCollisionsByFusion, RequiredVerticesNeverMove) {
  for (bool bothRequired : {false, true}) {
    FusionMesh fm({{1.001, 0, 0.0005}, {2, 0, 0}, {1.5, 1, 0}});
    Stl_Point *p = fm.a->vertex[1], *v = fm.b->vertex[0];
    v->flags |= kPointRequired;
    if (bothRequired) p->flags |= kPointRequired;
    const int n = fm.run();
    EXPECT_EQ(v->x, 1.001f);
    EXPECT_EQ(v->z, 0.0005f);
    if (bothRequired) {
      EXPECT_GE(n, 1);  // counts as fused, neither moves
      EXPECT_EQ(p->x, 1.0f);
    } else {
      EXPECT_TRUE(said("fuse required points not done"));
      // Seen from the other side, P is the vertex that moves: onto the required one.
      EXPECT_EQ(p->x, 1.001f);
      EXPECT_EQ(p->z, 0.0005f);
    }
  }
}

// B's edge passes 0.005 above A's edge y = 0 at x = x0; no corner of either
// triangle lies near the other's corners or edges. Both edges have a
// neighbour (A' below y = 0, B' below z = 0), so that both can be split.
std::vector<point3> crossing_points(double x0) {
  return {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.5, -1, 0}, {x0, -0.5, 0.005}, {x0, 0.5, 0.005}, {x0, 0, 1}, {x0, 0, -1}};
}
const std::vector<tri3> kCrossingTris = {{1, 2, 3}, {2, 1, 4}, {5, 6, 7}, {6, 5, 8}};
FusionMesh crossing_edges(double x0) { return FusionMesh(crossing_points(x0), kCrossingTris, 2); }

TEST(FixCollisionsByFusion, ATriangleMarkedNotToBeModifiedTakesNoPoint) {
  FusionMesh fm({{1.001, 0, 0.0005}, {2, 0, 0}, {1.5, 1, 0}});
  fm.a->edgeFlags[0] |= 0x04;
  fm.b->edgeFlags[0] |= 0x04;
  EXPECT_EQ(fm.run(), 0);
  EXPECT_EQ(fm.b->vertex[0]->x, 1.001f);
  EXPECT_EQ(fm.a->vertex[1]->x, 1.0f);
}

TEST(FixCollisionsByFusion, ClosePassingEdgesAreBothSplit) {
  FusionMesh fm = crossing_edges(0.3);
  const auto before = fm.m.points.liveCount;
  EXPECT_EQ(fm.run(), 1);  // one pair of edges
  EXPECT_EQ(fm.m.points.liveCount, before + 1);
  EXPECT_EQ(real_triangles(fm.m).size(), 8u);
  // The new point, at the middle of the closest points, in both surfaces.
  bool found = false;
  for (Stl_Triangle *t : real_triangles(fm.m))
    for (Stl_Point *p : t->vertex)
      if (std::fabs(p->x - 0.3f) < 1e-6f && std::fabs(p->y) < 1e-6f && std::fabs(p->z - 0.0025f) < 1e-6f) found = true;
  EXPECT_TRUE(found);
  EXPECT_EQ(describe(check_mesh(fm.m)), "");
}

TEST(FixCollisionsByFusion, EdgesAreNotSplitNearAnEndNorWhenRequired) {
  {
    FusionMesh fm = crossing_edges(0.005);  // 0.005 from A's corner
    const auto before = fm.m.points.liveCount;
    fm.run();
    EXPECT_EQ(fm.m.points.liveCount, before);
  }
  {
    FusionMesh fm = crossing_edges(0.3);
    const int e = edge_from(fm.a, fm.a->vertex[0], fm.a->vertex[1]);
    fm.a->edgeFlags[e] |= kEdgeRequired;
    const auto before = fm.m.points.liveCount;
    EXPECT_EQ(fm.run(), 0);
    EXPECT_EQ(fm.m.points.liveCount, before);
    EXPECT_TRUE(said("edge required T"));
  }
}

TEST(FixCollisionsByFusion, NoFilterNothingDone) {
  Stl_Maillage m;
  EXPECT_EQ(m.fixCollisionsByFusion(1, 0.01, 0.1, 0.9), 0);
}

TEST(FixCollisionsByFusion, AllocationFailuresRaiseAndLeakNothing) {
  const int runs = qv_test::for_each_allocation_failure(
      [] {
        std::unique_ptr<FusionMesh> fm;
        {
          qv_test::allocation_failures_held hold;
          fm = std::make_unique<FusionMesh>(crossing_points(0.3), kCrossingTris, 2);
          fm->m.pPoolTriTest = static_cast<cln_pool *>(quorvane_calloc(1, sizeof(cln_pool)));
          cln_pair_record_append(fm->m.pPoolTriTest, 7, fm->a, fm->b);
        }
        cln_pool *list = fm->m.defectLists[0];
        try {
          fm->m.detectLocalColision(2, 0.1, 0.9);
          fm->run();
        } catch (const cln_error &e) {
          EXPECT_STREQ(e.text, kClnNoMemory);
        }
        EXPECT_EQ(fm->m.defectLists[0], list);
      },
      [] {});
  EXPECT_GT(runs, 0);
}

}  // namespace
