// borpol, the check that the sub-faces of a recovered face tile its border
// exactly, as one table of cases.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "tetra/kernel/recovery/borpol.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/tetra_fixture.h"

namespace tetra_test {
namespace {

using qv::tetra::kint;

struct Tiling : SessionTest {
  // Face records as the recovery's table holds them.
  static std::vector<kint> table(const std::vector<std::array<kint, 3>> &faces) {
    std::vector<kint> out;
    for (const auto &f : faces) {
      const kint lo = std::min({f[0], f[1], f[2]}), hi = std::max({f[0], f[1], f[2]});
      out.insert(out.end(), {lo, hi, f[0] + f[1] + f[2], 0});
    }
    return out;
  }
  kint left = -1, result = -1;
  kint run(const std::vector<kint> &border, const std::vector<std::array<kint, 3>> &faces, kint room = 64) {
    const std::vector<kint> entries = table(faces);
    std::vector<kint> list(4 * room), active(64);
    const kint count = static_cast<kint>(faces.size()), nborder = static_cast<kint>(border.size());
    qv::tetra::borpol(k, list.data(), room, active.data(), 64, entries.data(), 1, count, border.data(), nborder, left,
                      result);
    return result;
  }
};

TEST_F(Tiling, BorderCheckAsATable) {
  const std::vector<kint> abc = {1, 2, 3};
  const std::vector<std::array<kint, 3>> star = {{1, 2, 4}, {2, 3, 4}, {3, 1, 4}};
  struct Row {
    const char *name;
    std::vector<kint> border;
    std::vector<std::array<kint, 3>> faces;
    kint result, left;
    bool error;
  };
  std::vector<std::array<kint, 3>> star_plus = star;
  star_plus.push_back({5, 6, 7});
  const Row rows[] = {
      {"three around a point", abc, star, 0, 0, false},
      {"the triangle itself", abc, {{1, 2, 3}}, 0, 0, false},
      {"a stray triangle left", abc, star_plus, 0, 0, false},
      {"a triangle missing", abc, {{1, 2, 4}, {2, 3, 4}}, 1, 3, false},
      {"four border entries on one triangle", {1, 2, 3, 1, 2, 3}, {{1, 2, 3}}, 1, 6, true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    qv::tetra::KernelRecord &r = qv::tetra::tet_sd_record(k);
    r.m_utvor4.LERROR = false;
    r.m_utvor6.NAMERR.assign("");
    EXPECT_EQ(run(row.border, row.faces), row.result);
    EXPECT_EQ(left, row.left);
    EXPECT_EQ(r.m_utvor4.LERROR, row.error);
    if (row.error) {
      EXPECT_TRUE(r.m_utvor6.NAMERR == "BORPOL  ");
    }
  }
}

// A list too short for the border and two entries a triangle is refused
// before anything is written past it (the entries would overflow it).
TEST_F(Tiling, ShortListIsRefused) {
  qv::tetra::KernelRecord &r = qv::tetra::tet_sd_record(k);
  EXPECT_EQ(run({1, 2, 3}, {{1, 2, 4}, {2, 3, 4}, {3, 1, 4}}, 8), 1);
  EXPECT_TRUE(r.m_utvor4.LERROR);
  EXPECT_TRUE(r.m_utvor6.NAMERR == "BORPOL  ");
  r.m_utvor4.LERROR = false;
  EXPECT_EQ(run({1, 2, 3}, {{1, 2, 4}, {2, 3, 4}, {3, 1, 4}}, 9), 0);
  EXPECT_FALSE(r.m_utvor4.LERROR);
}

}  // namespace
}  // namespace tetra_test
