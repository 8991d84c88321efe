// The check of the boundary input: the face and edge hashes it builds, its
// warnings for repeated entities and its refusals.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tetra/kernel/stages/tet_first_stages.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/tests/kit/hash_tables.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;

// Runs tetra1 over short lists of triangles and edges and looks the entries up in the face and
// edge hashes it fills. Heads are indexed by vertex sum, so entities with equal sums share a
// chain. check() rebuilds the tables for each run, but LERROR and CODERR persist in the session,
// which is why some tests clear them in between. Vertices up to kCorners are box corners and may
// not appear in the input.
constexpr kint kCorners = 4;
constexpr kint kPoints = 60;

struct InputHash : tetra_test::SessionTest {
  std::vector<kint> eent, ehead, fent, fhead;
  kint nf = -1, na = -1;

  // Sums of three vertices reach 180 and sums of two reach 120, which sets the number of heads. An
  // edge entry takes two numbers and a face entry three.
  void check(const std::vector<kint> &items, kint edge_room = 3 * kPoints, kint face_room = 2 * kPoints) {
    eent.assign(2 * edge_room, -7);
    fent.assign(3 * face_room, -7);
    ehead.assign(2 * kPoints, -7);
    fhead.assign(3 * kPoints, -7);
    const kint n = static_cast<kint>(items.size() / 3);
    recorder.messages.clear();
    kw::MAXERR(k) = 100;
    kw::NBERR(k) = 0;
    tetra1(k, items.data(), face_room, n, nf, edge_room, na, eent.data(), ehead.data(), 2 * kPoints, fent.data(),
           fhead.data(), 3 * kPoints, kCorners);
  }
  kint face(kint a, kint b, kint c) { return tetra_kit::face_entry(k, fent, fhead, a, b, c); }
  kint edge(kint a, kint b) { return tetra_kit::edge_entry(k, eent, ehead, a, b); }
  std::vector<kint> inderr(int n) {
    return std::vector<kint>(kw::INDERR(k), kw::INDERR(k) + n);
  }
};

TEST_F(InputHash, TrianglesAndEdgesEnterBothHashes) {
  // Two triangles with the same vertex sum share a chain and are both kept.
  check({10, 11, 15, 9, 12, 15, 30, 31, 0});
  EXPECT_EQ(nf, 2);
  EXPECT_EQ(na, 7);
  EXPECT_NE(face(15, 11, 10), 0);
  EXPECT_NE(face(12, 15, 9), 0);
  // 10 + 12 + 14 is also 36, so this lookup walks the chain of both triangles and must tell them
  // apart by their vertices.
  EXPECT_EQ(face(10, 12, 14), 0);
  for (auto [a, b] : {std::pair{10, 11}, {11, 15}, {10, 15}, {9, 12}, {12, 15}, {9, 15}, {31, 30}})
    EXPECT_NE(edge(a, b), 0) << a << "-" << b;
  EXPECT_TRUE(recorder.messages.empty());
  EXPECT_FALSE(kw::LERROR(k));
}

TEST_F(InputHash, RepeatedEntitiesWarnAndEnterOnce) {
  check({5, 9, 7, 9, 7, 5});
  EXPECT_EQ(nf, 1);
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(kw::CODERR(k), 1000);
  // A triangle is reported as its smallest, largest and middle vertex, whatever order the input
  // used.
  EXPECT_EQ(inderr(3), (std::vector<kint>{5, 9, 7}));
  EXPECT_TRUE(kw::LWARNI(k));

  // An edge entity after a triangle holding it warns; before it, not.
  check({12, 20, 14, 20, 12, 0});
  EXPECT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(kw::CODERR(k), 1001);
  EXPECT_EQ(inderr(2), (std::vector<kint>{20, 12}));
  EXPECT_EQ(na, 3);
  kw::CODERR(k) = 0;
  check({20, 12, 0, 12, 20, 14});
  EXPECT_TRUE(recorder.messages.empty());
  EXPECT_EQ(na, 3);
  EXPECT_EQ(nf, 1);
}

TEST_F(InputHash, FortyRepeatsGiveThirtyOneWarningsAndTheSummary) {
  kw::IMPRE(k) = -1;
  std::vector<kint> items;
  for (int i = 0; i <= 40; ++i) items.insert(items.end(), {20, 21, 22});
  check(items);
  // 41 copies make 40 repeats. The messages stop at 31, while the printed summary still counts all
  // 40.
  EXPECT_EQ(recorder.messages.size(), 31u);
  EXPECT_NE(out.find(" 40  MULTIPLE FACETS\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("MULTIPLE EDGES"), std::string::npos);
}

// A box corner, or an entity the caller's tables cannot hold, refuses the
// input at once: the hashes keep what came before.
TEST_F(InputHash, CornersAndFullTablesRefuseTheInput) {
  // With the edge entries full, the second triangle is already in as a face and shares 10-11; its
  // next edge takes the fourth entry and the last finds none, so nf is 2 and na is 4. With the
  // face entries full, none of its edges go in. The sum 10 + 11 + 170 = 191 lies past the 180 face
  // heads.
  const struct {
    const char *name;
    std::vector<kint> items;
    kint edge_room, face_room;
    std::vector<kint> data;
    kint nf, na;
  } cases[] = {
      {"a corner in a triangle", {10, 11, 12, 9, 4, 13, 20, 21, 22}, 60, 40, {4, 13, 9}, 1, 3},
      {"a corner in an edge", {30, 3, 0}, 60, 40, {30, 3, 0}, 0, 0},
      {"face entries full", {10, 11, 12, 13, 14, 15}, 60, 1, {13, 15, 14}, 1, 3},
      {"edge entries full", {10, 11, 12, 10, 11, 13}, 4, 40, {10, 13, 11}, 2, 4},
      {"a vertex sum past the heads", {10, 11, 170}, 60, 40, {10, 170, 11}, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    kw::LERROR(k) = 0;
    check(c.items, c.edge_room, c.face_room);
    EXPECT_TRUE(kw::LERROR(k));
    EXPECT_EQ(kw::CODERR(k), 1002);
    EXPECT_EQ(inderr(3), c.data);
    EXPECT_EQ(nf, c.nf);
    EXPECT_EQ(na, c.na);
  }
}

}  // namespace
