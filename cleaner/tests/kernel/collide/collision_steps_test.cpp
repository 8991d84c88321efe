#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/clean/stl_bool.h"
#include "cleaner/kernel/collide/collide.h"
#include "cleaner/kernel/collide/pair_lists.h"
#include "cleaner/tests/kit/fixtures.h"

using namespace cln_test;

namespace {

std::vector<std::uint64_t> words(cln_pool &list) {
  std::vector<std::uint64_t> w;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &list);
  while (auto *p = static_cast<std::uint64_t *>(cln_pool_iter_next(&it))) w.push_back(*p);
  return w;
}

// Candidate pairs naming triangles a remeshing replaced: a seed whose first
// edge word names an entry of the remeshing list takes the new triangle
// held there (tag dropped); one naming something outside that list is
// warned "range" and kept; live triangles and records of code 4 (points on
// edges, whose elements are read otherwise) stay as they were.
TEST(CollisionSteps, CandidatePairsFollowTheSeedsToTheirNewTriangles) {
  Stl_Maillage mesh;
  grid(mesh, 2);
  recorder said(mesh);
  std::vector<Stl_Triangle *> t = real_triangles(mesh);
  ASSERT_EQ(t.size(), 8u);
  cln_pool_init(&mesh.remeshList, sizeof(Stl_Triangle *), 64);
  auto **entry = static_cast<Stl_Triangle **>(cln_pool_alloc(&mesh.remeshList));
  *entry = t[5];
  std::uint64_t elsewhere = 0;
  Stl_Triangle *replaced = t[0], *lost = t[1];
  replaced->edgeWord[0] = reinterpret_cast<std::uintptr_t>(entry);
  lost->edgeWord[0] = reinterpret_cast<std::uintptr_t>(&elsewhere);
  replaced->markReleased();
  lost->markReleased();

  cln_pool candidates{};
  cln_pair_record_append(&candidates, 7, reinterpret_cast<void *>(Stl_Triedge(replaced, 2).tagged()), t[3]);
  cln_pair_record_append(&candidates, 8, t[4], lost);
  cln_pair_record_append(&candidates, 4, replaced, t[6]);
  cln_pair_record_append(&candidates, 23, t[7], replaced);
  mesh.pPoolTriTest = &candidates;
  Stl_Bool cleaner(&mesh, 0.2, 10, 0.01);
  EXPECT_EQ(cleaner.updatePoolTriTest(), 2);
  const auto u = [](const Stl_Triangle *x) { return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(x)); };
  const std::vector<std::uint64_t> expected = {7,  u(t[5]), u(t[3]), 0, 8,  u(t[4]), u(lost), 0,
                                               4,  u(replaced), u(t[6]), 0, 23, u(t[7]), u(t[5]), 0};
  EXPECT_EQ(words(candidates), expected);
  EXPECT_EQ(said.count("range"), 1);
  EXPECT_TRUE(said.said("updatePoolTriTest"));
  mesh.pPoolTriTest = nullptr;
  cln_pool_free(&candidates);
}

// Triangles stacked in pairs 0.0007 apart, each pair far from the others and
// each triangle a domain of its own: one overlapping area a pair.
void stacked_pairs(Stl_Maillage &mesh, int pairs) {
  std::vector<point3> points;
  std::vector<tri3> tris;
  for (int k = 0; k < pairs; ++k)
    for (const double z : {0.0, 0.0007}) {
      const int base = static_cast<int>(points.size());
      points.push_back({3.0 * k, 0, z});
      points.push_back({3.0 * k + 1, 0, z});
      points.push_back({3.0 * k, 1, z});
      tris.push_back({base + 1, base + 2, base + 3});
    }
  build(mesh, points, tris);
  int domain = 0;
  for (Stl_Triangle *t : real_triangles(mesh)) t->flags = (t->flags & 0x7f) | (++domain << 7);
  mesh.refreshAllNormals();
  mesh.rebuildPointGrid(0.002);
  mesh.setStep(0, "  1.      ");
}

// Whether the run reaches the step labelled `step` (its early quit there).
template <class F>
bool reaches(Stl_Maillage &mesh, const char *step, F run) {
  Stl_BoolParams params(0.01);
  params.setEarlyQuit(step);
  mesh.report->runParams = &params;
  bool quit = false;
  try {
    run(params);
  } catch (const cln_error &) {
    quit = true;
  }
  mesh.report->runParams = nullptr;
  return quit;
}

// Planes about 0.4 shortest edges apart, as the driver counts them.
constexpr int kPlanes = 800;

// Past 100 areas the pass warns and leaves out its bad-point and bad-edge repairs.
TEST(CollisionSteps, MoreThanAHundredOverlappingAreasLeaveOutThePointAndEdgeRepairs) {
  for (const int pairs : {100, 101})
    for (const char *step : {"ovArea_remesh", "badPoint", "badEdge"}) {
      SCOPED_TRACE(testing::Message() << pairs << " " << step);
      Stl_Maillage mesh;
      recorder said(mesh);
      stacked_pairs(mesh, pairs);
      Stl_Bool cleaner(&mesh, 0.01, 15, 0.002);
      const bool quit = reaches(mesh, step, [&](const Stl_BoolParams &params) {
        detectColision(&cleaner, kPlanes, 0, params, kRunFixBit | 0x400000 | 0x200 | 0x400, 1);
      });
      EXPECT_EQ(quit, std::string(step) == "ovArea_remesh" || pairs <= 100);
      if (!quit) {
        EXPECT_TRUE(said.said("many overlaps"));
      }
    }
}

// The hole filling is asked for, but the pass hands the projection step
// (which it runs) a switch word without it; called with it, the step's
// repairs fill holes.
TEST(CollisionSteps, TheProjectionStepNeverFillsHoles) {
  const int word = kRunFixBit | 0x2000000 | 0x800;
  for (const char *step : {"projFreeBounds", "  holes"})
    for (const bool direct : {false, true}) {
      SCOPED_TRACE(testing::Message() << step << " " << direct);
      Stl_Maillage mesh;
      recorder said(mesh);
      stacked_pairs(mesh, 3);
      Stl_Bool cleaner(&mesh, 0.01, 15, 0.002);
      const bool quit = reaches(mesh, step, [&](const Stl_BoolParams &params) {
        std::int64_t id = 10;
        if (direct) cleaner.projFreeBounds(word, params, &id);
        else detectColision(&cleaner, kPlanes, 0, params, word, 1);
      });
      EXPECT_EQ(quit, direct || std::string(step) == "projFreeBounds");
    }
}

}  // namespace
