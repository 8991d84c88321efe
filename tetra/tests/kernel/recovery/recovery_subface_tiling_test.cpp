// borpol, the check that the sub-faces of a recovered face tile its border
// exactly, and the disc test that confirms what the bubble fallback
// presumed, each as one table of cases.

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

// The disc test reads the table alone: a square fanned around its centre
// is a tiling, whatever the marks on the entries; a hole, a face doubled
// on the other side of an inner edge (what a border closed by counting
// faces already entered gives), a closed bubble beside the disc, or a
// disc on another rim is not. borpol accepts the stray triangle (with a
// warning); this test does not.
TEST_F(Tiling, DiscTestAsATable) {
  const std::vector<kint> square = {1, 2, 3, 4};
  const std::vector<std::array<kint, 3>> fan = {{1, 2, 5}, {2, 3, 5}, {3, 4, 5}, {4, 1, 5}};
  const auto with = [&](std::vector<std::array<kint, 3>> extra) {
    std::vector<std::array<kint, 3>> faces = fan;
    faces.insert(faces.end(), extra.begin(), extra.end());
    return faces;
  };
  struct Row {
    const char *name;
    std::vector<kint> border;
    std::vector<std::array<kint, 3>> faces;
    std::vector<kint> killed, marked;  // entries (1-based) zeroed or negated
    bool tiles;
  };
  const Row rows[] = {
      {"a fan around the centre", square, fan, {}, {}, true},
      {"two triangles on a diagonal", square, {{1, 2, 3}, {1, 3, 4}}, {}, {}, true},
      {"marked entries count", square, fan, {}, {1, 3}, true},
      {"a killed entry is no face", square, with({{1, 2, 3}}), {5}, {}, true},
      {"a hole", square, {{1, 2, 5}, {2, 3, 5}, {3, 4, 5}}, {}, {}, false},
      {"a face on the other side", square, with({{1, 5, 6}, {1, 2, 6}}), {}, {}, false},
      {"a closed bubble beside it", square, with({{6, 7, 8}, {6, 8, 9}, {6, 9, 7}, {7, 9, 8}}), {}, {}, false},
      {"the stray triangle borpol lets pass", square, with({{6, 7, 8}}), {}, {}, false},
      {"another rim", {1, 2, 3}, fan, {}, {}, false},
      {"no face", square, {}, {}, {}, false},
      {"a rim of two", {1, 2}, {{1, 2, 3}}, {}, {}, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<kint> entries = table(row.faces);
    for (kint e : row.killed) entries[4 * (e - 1)] = 0;
    for (kint e : row.marked) entries[4 * (e - 1)] = -entries[4 * (e - 1)];
    const kint count = static_cast<kint>(row.faces.size()), nborder = static_cast<kint>(row.border.size());
    EXPECT_EQ(qv::tetra::tet_sub_faces_tile_border(entries.data(), 1, count, row.border.data(), nborder), row.tiles);
  }
}

}  // namespace
}  // namespace tetra_test
