#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "cleaner/kernel/clean/stl_bool.h"
#include "cleaner/kernel/collide/bounds.h"
#include "cleaner/kernel/mesh/overlap_zone.h"
#include "cleaner/tests/kit/fixtures.h"

namespace {

using namespace cln_test;

TEST(BoundVotes, TangentInternalOrUndecided) {
  struct Row {
    int tangent, internal, ends, vote;
  };
  const Row rows[] = {
      {11, 2, 1, 1},  // 5 x 2 < 11
      {5, 2, 0, 1},   // 2 x 2 < 5 without ends
      {5, 2, 1, 0},   // ... not with ends
      {5, 3, 0, 0},   // undecided
      {2, 5, 0, 4},   // 2 x 2 < 5 without ends
      {2, 5, 1, 0},   // ... not with ends
      {0, 3, 2, 4},   // no tangent: internal even with ends
  };
  for (const Row &r : rows) EXPECT_EQ(cln_bound_vote(r.tangent, r.internal, r.ends), r.vote) << r.tangent << " " << r.internal << " " << r.ends;
}

// A 3 x 3 grid whose free border has ghost triangles across it, its
// triangles chained in domain 1: one contour, walked once per pass; the
// border triangles voting internal paint every triangle round the border's
// vertices, never the middle square, which touches none.
TEST(BoundVotes, AContourVotedInternalIsPaintedRoundItsVertices) {
  Stl_Maillage m;
  grid(m, 3);
  Stl_Bool cleaner(&m, 0.05, 15.0, 0.1);
  std::vector<Stl_Triangle *> tris = real_triangles(m);
  cln_pool list{};
  cln_pool_init(&list, sizeof(std::uintptr_t), 64);
  for (Stl_Triangle *t : tris) *static_cast<std::uintptr_t *>(cln_pool_alloc(&list)) = cln_make_link(t, 0);
  m.createFreeEdge1(&list);
  cln_pool_free(&list);
  float far = 0;
  for (Stl_Triangle *t : tris)
    for (const Stl_Point *p : t->vertex) far = std::max(far, p->x);
  const auto onBorder = [&](const Stl_Triangle *t) {
    for (const Stl_Point *p : t->vertex)
      if (p->x == 0 || p->x == far || p->y == 0 || p->y == far) return true;
    return false;
  };
  const auto hasGhost = [](const Stl_Triangle *t) {
    for (std::uintptr_t link : t->neighbour)
      if (cln_link_triangle(link) && cln_link_triangle(link)->ghost()) return true;
    return false;
  };
  Stl_Triangle *head = nullptr;
  for (Stl_Triangle *t : tris) {
    cln_tri_set_link_code(t, nullptr, 0);
    if (hasGhost(t)) cln_tri_set_link_code(t, nullptr, 4);
    t->freeLink = reinterpret_cast<std::uint64_t>(head);
    head = t;
  }
  // Domain 0 and D + 1 name no chain: never read.
  Stl_Triangle *chains[3] = {reinterpret_cast<Stl_Triangle *>(0x10), head, reinterpret_cast<Stl_Triangle *>(0x10)};
  EXPECT_EQ(traverseAllBounds(cleaner, chains, -1, 1), 0);
  EXPECT_EQ(traverseAllBounds(cleaner, chains, 1, 1), 1);
  int painted = 0;
  for (Stl_Triangle *t : tris) {
    EXPECT_EQ(cln_tri_link_code(t) == 4, onBorder(t));
    painted += cln_tri_link_code(t) == 4;
  }
  EXPECT_EQ(painted, 16);  // all but the middle square's two
  for (Stl_Triangle *g : ghosts(m)) EXPECT_EQ(g->number, -1);
  for (Stl_Triangle *t : tris) t->freeLink = 0;
}

}  // namespace

namespace {

// Without new triangles the update only frees the replaced ones (one
// outside the pool is reported and left) and, asked to delete a zone,
// deletes nothing when no triangle is tangent.
TEST(OverlapZoneUpdate, WithoutNewTrianglesOnlyTheReplacedOnesGo) {
  Stl_Maillage m;
  grid(m, 4);
  Stl_Bool cleaner(&m, 0.05, 15.0, 0.1);
  recorder said(m);
  std::vector<Stl_Triangle *> tris = real_triangles(m);
  Stl_Triangle *replaced = tris[5];
  cln_tri_unlink_neighbours(Stl_Triedge(replaced, 0));
  Stl_Triangle outside{};
  cln_pool_init(&cleaner.workList, sizeof(Stl_Triangle *), 1000);
  for (Stl_Triangle *t : {replaced, &outside}) *static_cast<Stl_Triangle **>(cln_pool_alloc(&cleaner.workList)) = t;
  updateOverlapZone(cleaner, 400, 0x800000);
  EXPECT_TRUE(said.said("updateOverlapZone free T"));
  EXPECT_FALSE(said.said("required Tri overlap area"));
  EXPECT_EQ(real_triangles(m).size(), tris.size() - 1);
  EXPECT_EQ(cleaner.workList.liveCount, 0u) << "no tangent triangle listed";
}

}  // namespace

namespace {

// Two sheets of 2 x 2 squares 0.001 apart facing each other, each triangle
// linked to the one across (code 1 both ways), the lower sheet's border
// edges cut: one tangent component, the lower domain's zone A, the other
// zone B. Asked to, the update deletes the zone with fewer required marks:
// zone A when neither has any, zone B when A holds a required triangle.
TEST(OverlapZoneUpdate, OfTwoStackedSheetsTheOneWithFewerRequiredMarksGoes) {
  for (const bool required : {false, true}) {
    SCOPED_TRACE(required);
    std::vector<point3> points;
    std::vector<tri3> tris;
    append_sheet(points, tris, 2, {0, 0, 0}, 1);
    const int below = static_cast<int>(tris.size());
    append_sheet(points, tris, 2, {0, 0, 0.001}, 1);
    for (int k = below; k < static_cast<int>(tris.size()); ++k) std::swap(tris[k][1], tris[k][2]);  // facing down
    Stl_Maillage m;
    build(m, points, tris);
    link_opposite(m);
    m.refreshAllNormals();
    Stl_Bool cleaner(&m, 0.05, 15.0, 0.1);
    std::vector<Stl_Triangle *> all = real_triangles(m);
    ASSERT_EQ(all.size(), 16u);
    for (int k = 0; k < below; ++k) {
      Stl_Triangle *a = all[k], *b = all[k + below];
      a->flags = (a->flags & 0x7f) | (1 << 7);
      b->flags = (b->flags & 0x7f) | (2 << 7);
      cln_tri_set_link_code(a, b, 1);
      cln_tri_set_link_code(b, a, 1);
      for (int e = 0; e < 3; ++e)
        if (!a->neighbour[e]) a->edgeWord[e] = 1;
    }
    if (required) all[0]->edgeFlags[0] |= 0x04;
    recorder said(m);
    updateOverlapZone(cleaner, 400, 0x800000);
    const auto left = real_triangles(m);
    ASSERT_EQ(left.size(), 8u);
    for (const Stl_Triangle *t : left)
      for (const Stl_Point *p : t->vertex) EXPECT_EQ(p->z, required ? 0.0f : 0.001f);
    EXPECT_FALSE(said.said("required Tri overlap area"));
  }
}

}  // namespace

namespace {

// 25 single triangles each under a partner 0.001 above it (code 1 both
// ways, the lower one's edges cut), and 10 tangent triangles with no
// partner: 25 components with a partner, counted "pool10" and "pool20";
// the 10 without one are not counted, or "pool30" would be sent.
TEST(OverlapZoneUpdate, EveryTenthComponentWithAPartnerIsSent) {
  constexpr int paired = 25, lone = 10;
  std::vector<point3> points;
  std::vector<tri3> tris;
  const auto add = [&](double x, double y, double z, bool down) {
    const int n = static_cast<int>(points.size());
    points.push_back({x, y, z});
    points.push_back({x + 1, y, z});
    points.push_back({x, y + 1, z});
    tris.push_back(down ? tri3{n + 1, n + 3, n + 2} : tri3{n + 1, n + 2, n + 3});
  };
  for (int k = 0; k < paired; ++k) add(3.0 * k, 0, 0, false);
  for (int k = 0; k < paired; ++k) add(3.0 * k, 0, 0.001, true);
  for (int k = 0; k < lone; ++k) add(3.0 * k, 5, 0, false);
  Stl_Maillage m;
  build(m, points, tris);
  m.refreshAllNormals();
  Stl_Bool cleaner(&m, 0.05, 15.0, 0.1);
  std::vector<Stl_Triangle *> all = real_triangles(m);
  ASSERT_EQ(all.size(), static_cast<std::size_t>(2 * paired + lone));
  for (int k = 0; k < paired; ++k) {
    Stl_Triangle *a = all[k], *b = all[k + paired];
    a->flags = (a->flags & 0x7f) | (1 << 7);
    b->flags = (b->flags & 0x7f) | (2 << 7);
    cln_tri_set_link_code(a, b, 1);
    cln_tri_set_link_code(b, a, 1);
    for (std::uintptr_t &w : a->edgeWord) w = 1;
  }
  for (int k = 0; k < lone; ++k) cln_tri_set_link_code(all[2 * paired + k], nullptr, 1);
  static std::vector<std::string> steps;
  steps.clear();
  Stl_Report::install(
      &m,
      [](const std::int32_t *text, int, Stl_Report *) {
        std::string s;
        for (; *text; ++text) s += static_cast<char>(*text);
        steps.push_back(s);
      },
      [](const char *, Stl_Report *) {}, nullptr, nullptr, nullptr);
  m.setLevels(9, 3);
  updateOverlapZone(cleaner, 400, 0);
  std::vector<std::string> pools;
  for (const std::string &s : steps)
    if (s.find("pool") != std::string::npos) pools.push_back(s.substr(s.find("pool")));
  EXPECT_EQ(pools, (std::vector<std::string>{"pool10", "pool20"}));
  ASSERT_NE(m.overlapZones[0], nullptr);
  ASSERT_NE(m.overlapZones[1], nullptr);
  const auto members = [](Stl_OverlapZone &z) {
    int n = 0;
    cln_pool_iter it;
    cln_pool_iter_init(&it, &z.triangles);
    while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it))) n += *entry != nullptr;
    return n;
  };
  EXPECT_EQ(members(*m.overlapZones[0]), paired);  // the lower sheets, domain 1
  EXPECT_EQ(members(*m.overlapZones[1]), paired);
  EXPECT_EQ(real_triangles(m).size(), all.size()) << "nothing deleted unasked";
}

}  // namespace
