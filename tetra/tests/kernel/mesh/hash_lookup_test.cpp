// Edge and face lookups in chained tables keyed by the vertex sum.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "tetra/tests/kit/hash_tables.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;

struct HashTest : tetra_test::SessionTest {
  tetra_kit::HashTables t;
  kint e15 = 0, e24 = 0, e33 = 0, e26 = 0;
  void SetUp() override {
    SessionTest::SetUp();
    e15 = t.add_edge(1, 5);
    e24 = t.add_edge(2, 4);  // same chain as (1, 5), now in front of it
    e33 = t.add_edge(3, 3);
    e26 = t.add_edge(2, 6);
    KernelRecord &r = tet_sd_record(k);
    r.m_areski.NP2S2 = 20;
    r.m_farski.NNP3 = 40;
  }
  kint edge(kint a, kint b, kint (*lookup)(const kint &, const kint *, const kint *)) {
    KernelRecord &r = tet_sd_record(k);
    r.m_areski.IEX1 = a;
    r.m_areski.IEX2 = b;
    return lookup(k, t.eent.data(), t.ehead.data());
  }
  std::array<kint, 2> key() const {
    const KernelRecord &r = tet_sd_record(k);
    return {r.m_areski.IEX1, r.m_areski.IEX2};
  }
};

TEST_F(HashTest, EdgeLookups) {
  const struct {
    kint a, b, np2s2;
    kint plain, checked;
  } cases[] = {
      {5, 1, 20, e15, e15},                        // either order
      {1, 5, 20, e15, e15}, {4, 2, 20, e24, e24},  // same chain, other entry
      {3, 3, 20, e33, e33},                        // a loop edge in chain 6
      {1, 2, 20, 0, 0},                            // empty chain
      {2, 5, 20, 0, 0},                            // absent
      {6, 2, 5, e26, 0},                           // beyond NP2S2: only the unchecked lookup finds it
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << "-" << c.b);
    tet_sd_record(k).m_areski.NP2S2 = c.np2s2;
    EXPECT_EQ(edge(c.a, c.b, tet_edge_hash_lookup), c.plain);
    EXPECT_EQ(edge(c.a, c.b, tet_edge_hash_lookup_checked), c.checked);
  }
}

TEST_F(HashTest, SeveralPairsLeaveTheLastPairTriedInTheKey) {
  KernelRecord &r = tet_sd_record(k);
  auto either = [&](kint a, kint b, kint c, kint d) {
    r.m_areski.IEX1 = a;
    r.m_areski.IEX2 = b;
    return tet_edge_hash_lookup_either(k, t.eent.data(), t.ehead.data(), c, d);
  };
  EXPECT_EQ(either(1, 5, 2, 4), e15);
  EXPECT_EQ(key(), (std::array<kint, 2>{1, 5}));
  EXPECT_EQ(either(8, 1, 2, 4), e24);
  EXPECT_EQ(key(), (std::array<kint, 2>{2, 4}));
  EXPECT_EQ(either(8, 1, 7, 7), 0);
  EXPECT_EQ(key(), (std::array<kint, 2>{7, 7}));
  // A first pair beyond NP2S2 is skipped, not looked up.
  r.m_areski.NP2S2 = 5;
  EXPECT_EQ(either(2, 6, 3, 3), e33);

  r.m_areski.NP2S2 = 20;
  auto any3 = [&](kint a, kint b, kint c, kint d, kint e, kint f) {
    r.m_areski.IEX1 = a;
    r.m_areski.IEX2 = b;
    return tet_edge_hash_lookup_any3(k, t.eent.data(), t.ehead.data(), c, d, e, f);
  };
  EXPECT_EQ(any3(9, 9, 8, 8, 6, 2), e26);
  EXPECT_EQ(key(), (std::array<kint, 2>{6, 2}));
  EXPECT_EQ(any3(9, 9, 3, 3, 6, 2), e33);
  EXPECT_EQ(key(), (std::array<kint, 2>{3, 3}));
  EXPECT_EQ(any3(9, 9, 8, 8, 7, 7), 0);
  EXPECT_EQ(key(), (std::array<kint, 2>{7, 7}));
}

TEST_F(HashTest, FaceLookupsAndTheWalkOverEqualKeys) {
  const kint f123 = t.add_face(1, 2, 3);
  const kint f321 = t.add_face(3, 2, 1);  // the same triangle again, now first in its chain
  const kint f114 = t.add_face(1, 1, 4);
  const kint f145 = t.add_face(1, 4, 5);
  KernelRecord &r = tet_sd_record(k);
  auto face = [&](kint a, kint b, kint c, kint (*lookup)(const kint &, const kint *, const kint *)) {
    r.m_farski.IF1 = a;
    r.m_farski.IF2 = b;
    r.m_farski.IF3 = c;
    return lookup(k, t.fent.data(), t.fhead.data());
  };
  const struct {
    kint a, b, c, nnp3, np2s2;
    kint plain, checked;
  } cases[] = {
      {2, 1, 3, 40, 20, f321, f321},
      {5, 4, 1, 40, 20, f145, f145},
      {4, 1, 1, 40, 20, f114, f114},
      {1, 2, 4, 40, 20, 0, 0},
      {6, 4, 4, 10, 20, 0, 0} /* sum beyond NNP3 */,
      {1, 4, 5, 40, 4, f145, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << "-" << c.b << "-" << c.c);
    r.m_farski.NNP3 = c.nnp3;
    r.m_areski.NP2S2 = c.np2s2;
    EXPECT_EQ(face(c.a, c.b, c.c, tet_face_hash_lookup), c.plain);
    EXPECT_EQ(face(c.a, c.b, c.c, tet_face_hash_lookup_checked), c.checked);
  }
  // Walking all entries of (1, 2, 3): from the head slot, then from the next
  // word of the entry found.
  r.m_farski.IF1 = 3, r.m_farski.IF2 = 1, r.m_farski.IF3 = 2;
  const kint first = tet_face_hash_next_match(k, t.fent.data(), t.fhead[6 - 1]);
  EXPECT_EQ(first, f321);
  const kint second = tet_face_hash_next_match(k, t.fent.data(), t.fent[3 * first - 1]);
  EXPECT_EQ(second, f123);
  EXPECT_EQ(t.fent[3 * second - 1], 0);  // the end of the chain
}

}  // namespace
