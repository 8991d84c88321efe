// The floating required edges cut into their pieces, as a table.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tetra/kernel/recovery/tttr4a.h"
#include "tetra/tests/recovery_fixture.h"

namespace {

using namespace qv::tetra;
using tetra_test::RecoveryTest;

struct Tttr4a : RecoveryTest {
  std::vector<kint> run(std::vector<kint> edges, kint room, const std::vector<kint> &floating,
                        const std::vector<kint> &pieces) {
    const kint n = static_cast<kint>(edges.size() / 2);
    edges.resize(edges.size() + 2 * room, -7);
    tttr4a(k, room, edges.data(), n, floating.data(), pieces.data(), static_cast<kint>(floating.size() / 2));
    return edges;
  }
};

TEST_F(Tttr4a, NothingToCutLeavesTheListAlone) {
  struct Row {
    const char *what;
    std::vector<kint> floating, pieces;
  };
  const std::vector<kint> edges = {10, 11, 12, 13};
  for (const Row &row : {Row{"no floating edge", {}, {}}, Row{"one piece", {10, 11}, {1, 40}},
                         Row{"reversed", {11, 10}, {3, 40}}}) {
    SCOPED_TRACE(row.what);
    recorder.messages.clear();
    const auto after = run(edges, 4, row.floating, row.pieces);
    EXPECT_EQ(std::vector<kint>(after.begin(), after.begin() + 4), edges);
    EXPECT_EQ(after[4], -7);
    auto &r = tet_sd_record(k);
    EXPECT_FALSE(r.m_utvor4.LERROR);
    EXPECT_FALSE(r.m_utvor4.LPLMEM);
    EXPECT_EQ(r.m_utvor1.CODERR, 0);
    EXPECT_TRUE(recorder.messages.empty());
  }
}

TEST_F(Tttr4a, AnEdgeInThreePiecesIsRewrittenAndReported) {
  const auto after = run({10, 11, 12, 13}, 2, {5, 6, 12, 13}, {2, 90, 3, 40});
  EXPECT_EQ(after, (std::vector<kint>{10, 11, 12, 40, 40, 41, 41, 13}));
  auto &r = tet_sd_record(k);
  EXPECT_TRUE(r.m_utvor4.LERROR);
  EXPECT_EQ(r.m_utvor1.CODERR, 21004);
  EXPECT_EQ(r.m_utvor5.INDERR(1), 4);
  EXPECT_EQ(r.m_utvor5.INDERR(2), 2);
  EXPECT_NE(recorder.text().find(" : PROBLEME WITH EDGE PARTITION"), std::string::npos) << recorder.text();
}

TEST_F(Tttr4a, NoRoomStopsWithTheNameAndTheMemoryFlag) {
  const auto after = run({12, 13}, 1, {12, 13}, {3, 40});
  EXPECT_EQ(after, (std::vector<kint>{12, 13, -7, -7}));
  auto &r = tet_sd_record(k);
  EXPECT_TRUE(r.m_utvor4.LPLMEM);
  EXPECT_FALSE(r.m_utvor4.LERROR);
  EXPECT_EQ(r.m_utvor6.NAMERR.view(), "TTTR4A  ");
}

}  // namespace
