#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cleaner/src/clean/stl_bool.h"
#include "cleaner/src/collide/pair_lists.h"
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

}  // namespace
