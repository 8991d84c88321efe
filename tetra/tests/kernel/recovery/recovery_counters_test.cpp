// The element counters of the recovery mode and its chain test, as tables
// of cases.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tetra/kernel/recovery/tet_points_on_same_chain.h"
#include "tetra/kernel/recovery/wolqua.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using qv::tetra::kint;

struct Counters : tetra_test::SessionTest {
  // 1..4 the unit right tetrahedron (orientation value exactly 1), 5 its
  // apex raised to 1.0000001, 6 in the base plane, 7 not a number.
  std::vector<double> coor = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1.0000001, 0.3, 0.3, 0,
                              std::numeric_limits<double>::quiet_NaN(), 0, 1};
  std::vector<kint> elem = {1, 2, 3, 4,   // 1.0: listed
                            1, 2, 3, 5,   // 1.0000001: not
                            1, 3, 2, 4,   // -1: listed, negative
                            1, 2, 3, 6,   // 0: listed, null
                            1, 2, 3, 7,   // NaN: never
                            0, 3, 2, 4,   // deleted
                            -1, 3, 2, 4,  // flagged
                            2, 1, 3, 4};  // -1 again
  std::vector<kint> list = std::vector<kint>(8, 0);
  kint ne = 8, nlist = -1, nnull = -1, nneg = -1;
  void print_level(kint level) { qv::tetra::tet_sd_record(k).m_utvor1.IMPRE = level; }
};

TEST_F(Counters, WolquaListsTheSmallNegativeAndNullElements) {
  print_level(-1);
  qv::tetra::wolqua(k, elem.data(), ne, coor.data(), list.data(), nlist, nnull, nneg);
  EXPECT_EQ(std::vector<kint>(list.begin(), list.begin() + nlist), (std::vector<kint>{1, 3, 4, 8}));
  EXPECT_EQ(nnull, 1);
  EXPECT_EQ(nneg, 2);
  EXPECT_NE(out.find(" wolqua : "), std::string::npos) << out;
  EXPECT_NE(out.find("som des neg"), std::string::npos);
  // Nothing listed: nothing printed.
  out.clear();
  kint one = 1;
  qv::tetra::wolqua(k, elem.data() + 4, one, coor.data(), list.data(), nlist, nnull, nneg);
  EXPECT_EQ(nlist, 0);
  EXPECT_EQ(out, "");
}

TEST_F(Counters, WolqumSkipsATagAndFlagsNegatives) {
  // TAGS(1) stands for element 0.
  std::vector<kint> tags(ne + 1, 0);
  tags[4] = 7;  // element 4 skipped
  kint negflag = -1, skip = 7;
  qv::tetra::wolqum(k, elem.data(), ne, coor.data(), list.data(), nlist, nnull, negflag, tags.data(), skip);
  EXPECT_EQ(std::vector<kint>(list.begin(), list.begin() + nlist), (std::vector<kint>{1, 3, 8}));
  EXPECT_EQ(nnull, 0);
  EXPECT_EQ(negflag, 1);  // a flag, not the two negatives
  EXPECT_EQ(out, "");
  // At a negative print level its lines come even for an empty list.
  print_level(-1);
  kint one = 1;
  qv::tetra::wolqum(k, elem.data() + 4, one, coor.data(), list.data(), nlist, nnull, negflag, tags.data(), skip);
  EXPECT_EQ(nlist, 0);
  EXPECT_EQ(negflag, 0);
  EXPECT_NE(out.find(" wolquM : "), std::string::npos) << out;
  EXPECT_NE(out.find("     dont "), std::string::npos);
}

TEST(ChainTest, RefusesOnlyEarsThatJoinAChainToItself) {
  // Chain 1 splits 10-20 with inner points 100..102; chain 2 splits 30-40
  // with 200, 201.
  const kint ends[] = {10, 20, 30, 40}, points[] = {4, 100, 3, 200};
  struct Case {
    kint a, c, b;
    std::vector<kint> listed;  // first words of the polygon entries
    kint chains, refused;
  } cases[] = {
      {100, 5, 200, {}, 2, 0},             // two different chains
      {100, 10, 102, {}, 2, 1},            // one chain, C its end
      {100, 7, 102, {101}, 2, 1},          // a listed point of the chain
      {100, 7, 102, {100, 102, 200, -101}, 2, 0},
      {100, 7, 20, {101}, 2, 1},           // B the chain's end
      {100, 7, 20, {}, 2, 0},
      {100, 7, 30, {101}, 2, 0},           // B an end of another chain
      {10, 7, 101, {102}, 2, 1},           // A the chain's end
      {11, 7, 101, {102}, 2, 0},
      {30, 200, 40, {}, 2, 1},             // C between the ends A and B
      {40, 201, 30, {}, 2, 1},
      {30, 200, 41, {}, 2, 0},
      {100, 10, 102, {}, 0, 0},            // no chains
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.c << " " << c.b);
    std::vector<kint> entries;
    for (kint p : c.listed) entries.insert(entries.end(), {p, 0});
    const kint n = static_cast<kint>(c.listed.size());
    kint result = -1;
    qv::tetra::tet_points_on_same_chain(0, c.a, c.c, c.b, ends, points, c.chains, entries.data(), n, result);
    EXPECT_EQ(result, c.refused);
  }
}

}  // namespace
