// The bubble fallback of a missing face: the ear removal of its border
// (newbor) and the classification of its candidate faces (bulfac), each as
// one table of cases on hand-made face tables.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "tetra/kernel/recovery/bulfac.h"
#include "tetra/kernel/recovery/newbor.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/tetra_fixture.h"

namespace tetra_test {
namespace {

using qv::tetra::kint;
using Tri = std::array<kint, 3>;

// Face records as the recovery's table holds them: a negative first
// vertex marks the entry (negated first word).
std::vector<kint> table(const std::vector<Tri> &faces) {
  std::vector<kint> out;
  for (const Tri &f : faces) {
    const bool marked = f[0] < 0;
    const Tri g = {std::llabs(f[0]), f[1], f[2]};
    const kint lo = std::min({g[0], g[1], g[2]}), hi = std::max({g[0], g[1], g[2]});
    out.insert(out.end(), {marked ? -lo : lo, hi, g[0] + g[1] + g[2], 0});
  }
  return out;
}

struct Bubble : SessionTest {
  std::vector<kint> entries;
  kint left = -1, found = -1;
  void clear_flags() {
    qv::tetra::KernelRecord &r = qv::tetra::tet_sd_record(k);
    r.m_utvor4.LERROR = false;
    r.m_utvor6.NAMERR.assign("");
    out.clear();
  }
  // newbor over the whole table; the polygon rewritten.
  void ears(std::vector<kint> &polygon, const std::vector<kint> &border, const std::vector<kint> &kinds,
            const std::vector<Tri> &faces) {
    entries = table(faces);
    std::vector<kint> list(3 * 64), scratch(64);
    kint n = static_cast<kint>(polygon.size());
    const kint count = static_cast<kint>(faces.size()), nborder = static_cast<kint>(border.size());
    found = 0;
    qv::tetra::newbor(k, polygon.data(), n, list.data(), 64, border.data(), nborder, kinds.data(),
                      scratch.data(), 64, left, entries.data(), count, 1, found, 0);
    polygon.resize(static_cast<std::size_t>(n));
  }
  void classify(const std::vector<kint> &polygon, const std::vector<Tri> &faces, kint inifa = 0) {
    entries = table(faces);
    std::vector<kint> list(2 * 64), saved(64), scratch(64);
    const kint count = static_cast<kint>(faces.size()), n = static_cast<kint>(polygon.size());
    qv::tetra::bulfac(k, polygon.data(), n, list.data(), 64, saved.data(), scratch.data(), 64, left,
                      entries.data(), count, 1, found, inifa);
  }
  kint first_word(kint entry) const { return entries[4 * (entry - 1)]; }
};

TEST_F(Bubble, EarRemovalAsATable) {
  qv::tetra::tet_sd_record(k).m_utvor1.IMPRE = -1;
  // Border 11..17 with the kinds 2 at positions 3 to 6 (one side); 30 a
  // point inside the face.
  const std::vector<kint> border = {11, 12, 13, 14, 15, 16, 17}, kinds = {-2, 1, 2, 2, 2, 2, 3};
  struct Row {
    const char *name;
    std::vector<kint> polygon;
    std::vector<Tri> faces;
    std::vector<kint> polygon_after;
    std::vector<kint> words;  // first words of the entries afterwards, by sign: -1, 0, 1
    const char *says;
  };
  const Row rows[] = {
      {"a quadrilateral in two ears", {1, 2, 3, 4}, {{1, 2, 3}, {1, 3, 4}}, {}, {-1, -1}, "sure , adresse"},
      {"a leftover candidate leaves the table",
       {1, 2, 3, 4},
       {{1, 2, 3}, {1, 3, 4}, {21, 22, 23}},
       {},
       {-1, -1, 0},
       " face non classee viree a l'adresse "},
      {"no ear", {1, 2, 3, 4}, {{1, 3, 30}}, {1, 2, 3, 4}, {1}, " fin   programme NEWBOR "},
      // Ear (13, 14, 16): its base 13-16 joins positions 3 and 6 of one side.
      {"a base along one side, not neighbours",
       {11, 12, 13, 14, 16, 17},
       {{13, 14, 16}},
       {11, 12, 13, 14, 16, 17},
       {1},
       " arete aberrante, face bulle non retenue "},
      // Ear (13, 30, 14): its base 13-14 joins positions 3 and 4.
      {"a base along one side, neighbours",
       {11, 12, 13, 30, 14, 15, 16, 17},
       {{13, 30, 14}},
       {11, 12, 13, 14, 15, 16, 17},
       {-1},
       " meme arete pour les 2 extremites "},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    clear_flags();
    std::vector<kint> polygon = row.polygon;
    // The initial border of the quadrilateral rows is the polygon itself.
    const bool own = row.polygon.size() == 4;
    const std::vector<kint> b = own ? row.polygon : border;
    const std::vector<kint> g = own ? std::vector<kint>{-2, 1, -3, -1} : kinds;
    ears(polygon, b, g, row.faces);
    EXPECT_EQ(polygon, row.polygon_after);
    EXPECT_EQ(left, static_cast<kint>(row.polygon_after.size()));
    EXPECT_EQ(found, static_cast<kint>(row.faces.size()));
    for (std::size_t i = 0; i < row.words.size(); ++i) {
      const kint w = first_word(static_cast<kint>(i) + 1);
      EXPECT_EQ((w > 0) - (w < 0), row.words[i]) << "entry " << i + 1;
    }
    EXPECT_NE(out.find(row.says), std::string::npos) << out;
    EXPECT_FALSE(qv::tetra::tet_sd_record(k).m_utvor4.LERROR);
  }
  // Silent at print level 0.
  clear_flags();
  qv::tetra::tet_sd_record(k).m_utvor1.IMPRE = 0;
  std::vector<kint> polygon = {1, 2, 3, 4};
  ears(polygon, polygon, {-2, 1, -3, -1}, {{1, 2, 3}, {1, 3, 4}});
  EXPECT_EQ(left, 0);
  EXPECT_TRUE(out.empty());
}

TEST_F(Bubble, ClassificationAsATable) {
  qv::tetra::tet_sd_record(k).m_utvor1.IMPRE = -1;
  struct Row {
    const char *name;
    std::vector<kint> polygon;
    std::vector<Tri> faces;
    kint left, found;
    std::vector<kint> words;  // first words afterwards, by sign
    const char *says;
  };
  const Row rows[] = {
      {"one candidate on the three border edges", {1, 2, 3}, {{1, 2, 3}}, 0, 1, {1}, " SURE "},
      // 2-3 is touched by (2, 3, 4) alone: sure; (1, 2, 5) shares 1-2 with
      // (1, 2, 4) and is never sure through it; it is killed at the end.
      {"two candidates on one border edge",
       {1, 2, 3},
       {{1, 2, 4}, {1, 2, 5}, {2, 3, 4}},
       3,
       2,
       {1, 0, 1},
       " arete du bord multiple "},
      {"no sure face, none with two border edges",
       {1, 2, 3},
       {{1, 2, 4}, {1, 2, 5}},
       3,
       0,
       {0, 0},
       "------   bulfac rien trouve avec 2 bords "},
      {"a face accepted by the ear removal gets its word back", {1, 2, 3}, {{-1, 2, 3}}, 3, 0, {1}, ""},
      // A quadrilateral whose two triangles touch every edge of it once
      // but whose diagonal the two share: both sure.
      {"a quadrilateral", {1, 2, 3, 4}, {{1, 2, 3}, {1, 3, 4}}, 0, 2, {1, 1}, " on boucle "},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    clear_flags();
    found = -1;
    classify(row.polygon, row.faces);
    EXPECT_EQ(left, row.left);
    EXPECT_EQ(found, row.found);
    for (std::size_t i = 0; i < row.words.size(); ++i) {
      const kint w = first_word(static_cast<kint>(i) + 1);
      EXPECT_EQ((w > 0) - (w < 0), row.words[i]) << "entry " << i + 1;
    }
    EXPECT_NE(out.find(row.says), std::string::npos) << out;
  }
  // INIFA entries are no candidates: the border stays, the entry too.
  clear_flags();
  classify({1, 2, 3}, {{1, 2, 3}}, 1);
  EXPECT_EQ(left, 3);
  EXPECT_EQ(first_word(1), 1);
  // No polygon: an immediate return, FOUND untouched.
  clear_flags();
  found = 77;
  classify({}, {{1, 2, 3}});
  EXPECT_EQ(left, 0);
  EXPECT_EQ(found, 77);
  EXPECT_TRUE(out.empty());
}

// Scratch too small is refused before anything is written past it.
TEST_F(Bubble, ShortScratchIsRefused) {
  qv::tetra::KernelRecord &r = qv::tetra::tet_sd_record(k);
  std::vector<kint> polygon = {1, 2, 3, 4}, list(3 * 2), scratch(1);
  entries = table({{1, 2, 3}, {1, 3, 4}});
  kint n = 4;
  const std::vector<kint> kinds = {-2, 1, -3, -1};
  qv::tetra::newbor(k, polygon.data(), n, list.data(), 2, polygon.data(), 4, kinds.data(), scratch.data(), 1,
                    left, entries.data(), 2, 1, found, 0);
  EXPECT_TRUE(r.m_utvor4.LERROR);
  EXPECT_TRUE(r.m_utvor6.NAMERR == "NEWBOR  ");
  clear_flags();
  qv::tetra::bulfac(k, polygon.data(), 4, list.data(), 2, scratch.data(), scratch.data(), 1, left,
                    entries.data(), 2, 1, found, 0);
  EXPECT_TRUE(r.m_utvor4.LERROR);
  EXPECT_TRUE(r.m_utvor6.NAMERR == "BULFAC  ");
  EXPECT_EQ(entries, table({{1, 2, 3}, {1, 3, 4}}));
}

}  // namespace
}  // namespace tetra_test
