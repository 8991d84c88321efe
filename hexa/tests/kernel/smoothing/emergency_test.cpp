// The emergency pass on hand-made grids: what it leaves alone, each of its
// three repairs on a case whose answer is known, and a jittered grid with
// inverted hexahedra brought back to a valid mesh.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "hexa/kernel/conform/hex_topology.h"
#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/smoothing/hex_smoothing.h"
#include "hexa/tests/hexa_test_support.h"
#include "hexa/tests/kit/hex_test_kit.h"

namespace {

struct Grid {
  hexa_test::Fixture f;
  hex_kernel *k = nullptr;
  hex_mesh *m = nullptr;
  int nx, ny;
  Grid(int x, int y, int z, double jitter = 0) : nx(x), ny(y) {
    hexa_test::load_kernel(f.session);
    k = f.kernel();
    k->verbose = 1;
    EXPECT_EQ(hex_guard_run(k, [&] { m = jitter > 0 ? hex_kit::jittered_grid(k, x, y, z, jitter, 7) : hex_kit::grid(k, x, y, z); }), 0);
    for (int i = 1; i <= m->hexahedron_count; ++i) m->hexahedra[i].subdomain = 2;
  }
  hex_vertex &at(int i, int j, int l) { return m->vertices[1 + i + (nx + 1) * (j + (ny + 1) * l)]; }
  hex_hexahedron &cell(int i, int j, int l) { return m->hexahedra[1 + i + nx * (j + ny * l)]; }
  std::vector<std::array<double, 3>> positions() const {
    std::vector<std::array<double, 3>> out;
    for (int i = 1; i <= m->vertex_count; ++i) out.push_back({m->vertices[i].x, m->vertices[i].y, m->vertices[i].z});
    return out;
  }
};

// Corners of the reference cube for the checks below.
constexpr int kRef[8][3] = {{0, 0, 1}, {1, 0, 1}, {1, 0, 0}, {0, 0, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}, {0, 1, 0}};

// The smallest scaled Jacobian of the eight corners, by code of its own.
double corner_jacobian(const hex_hexahedron &h) {
  double low = 1e300;
  for (int c = 0; c < 8; ++c) {
    double e[3][3];
    double sign = 1;
    for (int a = 0; a < 3; ++a) {
      int t[3] = {kRef[c][0], kRef[c][1], kRef[c][2]};
      t[a] = 1 - t[a];
      int o = 0;
      while (kRef[o][0] != t[0] || kRef[o][1] != t[1] || kRef[o][2] != t[2]) ++o;
      e[a][0] = h.v[o]->x - h.v[c]->x, e[a][1] = h.v[o]->y - h.v[c]->y, e[a][2] = h.v[o]->z - h.v[c]->z;
      if (t[a] < kRef[c][a]) sign = -sign;
    }
    const double det = e[0][0] * (e[1][1] * e[2][2] - e[1][2] * e[2][1]) -
                       e[0][1] * (e[1][0] * e[2][2] - e[1][2] * e[2][0]) +
                       e[0][2] * (e[1][0] * e[2][1] - e[1][1] * e[2][0]);
    double l = 1;
    for (auto &x : e) l *= std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    low = std::min(low, l > 0 ? sign * det / l : -1.0);
  }
  return low;
}

TEST(HexEmergency, GoodMeshesAreOnlyCountedAndReported) {
  Grid g(3, 3, 3);
  const auto before = g.positions();
  ASSERT_EQ(hex_guard_run(g.k, [&] { hex_emergency_results(g.k, g.m, 0.01); }), 0);
  EXPECT_EQ(g.positions(), before);
  EXPECT_EQ(g.m->invalid_hexahedron_count, 0);
  EXPECT_LE(g.m->min_quality, 1.0);
  EXPECT_NEAR(g.m->min_quality, 1.0, 1e-6);
  EXPECT_NE(g.f.recorder.text().find(" Emergency results                  : min quality =  1.000, invalid hexes = 0\n"),
            std::string::npos)
      << g.f.recorder.text();
  // Nothing is said below verbose 1; no mark stays behind.
  Grid quiet(2, 2, 2);
  quiet.k->verbose = 0;
  ASSERT_EQ(hex_guard_run(quiet.k, [&] { hex_emergency_results(quiet.k, quiet.m, 0.01); }), 0);
  EXPECT_EQ(quiet.f.recorder.text().find("Emergency"), std::string::npos);
  for (int i = 1; i <= quiet.m->hexahedron_count; ++i) EXPECT_EQ(quiet.m->hexahedra[i].state, 0);
}

// A hexahedron that the regularisation mends at its first blend (0.2) is
// left there, and the hexahedra round its corners join the list.
TEST(HexEmergency, RegularisationStopsAtTheFirstGoodBlend) {
  Grid g(2, 1, 1);
  hex_hexahedron &h = g.cell(0, 0, 0);
  // Squash the first cell along x (its far side at 0.7): poor, and a fifth
  // of the way to its regular shape better; that blend's quality is the
  // threshold, so the first trial is accepted.
  for (int j = 0; j <= 1; ++j)
    for (int l = 0; l <= 1; ++l) g.at(0, j, l).x = 0.7;
  double regular[8][3], kept[8][3], threshold = 0;
  std::vector<hex_hexahedron *> list(static_cast<std::size_t>(g.m->hexahedron_count) + 1);
  std::int32_t count = 0;
  ASSERT_EQ(hex_guard_run(g.k, [&] {
              for (int c = 0; c < 8; ++c) kept[c][0] = h.v[c]->x, kept[c][1] = h.v[c]->y, kept[c][2] = h.v[c]->z;
              double edges = 0;
              for (const auto &e : kHexEdgeCorners)
                edges += std::sqrt(std::pow(h.v[e[0]]->x - h.v[e[1]]->x, 2) + std::pow(h.v[e[0]]->y - h.v[e[1]]->y, 2) +
                                   std::pow(h.v[e[0]]->z - h.v[e[1]]->z, 2));
              h.size = static_cast<float>(edges / 12);
              hex_ideal_corners(&h, regular, 0);
              const double before = hex_element_min_corner_measure(g.k, &h);
              for (int c = 0; c < 8; ++c)
                h.v[c]->x = 0.2 * regular[c][0] + 0.8 * kept[c][0], h.v[c]->y = 0.2 * regular[c][1] + 0.8 * kept[c][1],
                h.v[c]->z = 0.2 * regular[c][2] + 0.8 * kept[c][2];
              threshold = hex_element_min_corner_measure(g.k, &h);
              ASSERT_GT(threshold, before);
              for (int c = 0; c < 8; ++c) h.v[c]->x = kept[c][0], h.v[c]->y = kept[c][1], h.v[c]->z = kept[c][2];
              h.quality = static_cast<float>(before);
              g.cell(1, 0, 0).quality = 1;
              h.state |= 8;
              list[0] = &h, count = 1;
              hex_emergency_regularise(g.k, list.data(), &count, threshold);
            }),
            0);
  for (int c = 0; c < 8; ++c) {
    EXPECT_DOUBLE_EQ(h.v[c]->x, 0.2 * regular[c][0] + 0.8 * kept[c][0]) << c;
    EXPECT_DOUBLE_EQ(h.v[c]->y, 0.2 * regular[c][1] + 0.8 * kept[c][1]) << c;
    EXPECT_DOUBLE_EQ(h.v[c]->z, 0.2 * regular[c][2] + 0.8 * kept[c][2]) << c;
  }
  ASSERT_EQ(count, 2);  // the neighbour round the moved corners joined
  EXPECT_EQ(list[1], &g.cell(1, 0, 0));
  EXPECT_GE(g.cell(1, 0, 0).quality, threshold);  // so it was not moved in turn
}

// The relocation with a threshold no trial can beat: an inverted vertex
// goes to the centroid of its neighbours, a poor one stays exactly put.
TEST(HexEmergency, RelocationOfInvertedAndPoorVertices) {
  struct Case {
    const char *name;
    double z;            // the centre vertex's height (1 in the grid)
    double expected_z;
  };
  const Case cases[] = {{"inverted", 2.6, 1.0}, {"poor", 1.3, 1.3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Grid g(2, 2, 2);
    hex_vertex &centre = g.at(1, 1, 1);
    centre.x = 1.0, centre.y = 1.0, centre.z = c.z;
    // The cell whose local corner 0, visited first, is the centre.
    hex_hexahedron &h = g.cell(1, 1, 0);
    ASSERT_EQ(h.v[0], &centre);
    std::vector<hex_hexahedron *> list(static_cast<std::size_t>(g.m->hexahedron_count) + 1);
    std::int32_t count = 1;
    list[0] = &h;
    ASSERT_EQ(hex_guard_run(g.k, [&] {
                for (int i = 1; i <= g.m->hexahedron_count; ++i)
                  g.m->hexahedra[i].quality = static_cast<float>(hex_element_min_corner_measure(g.k, &g.m->hexahedra[i]));
                h.state |= 8;
                hex_emergency_relocate_vertices(g.k, list.data(), &count, 1.5);
              }),
              0);
    EXPECT_DOUBLE_EQ(centre.x, 1.0);
    EXPECT_DOUBLE_EQ(centre.y, 1.0);
    EXPECT_DOUBLE_EQ(centre.z, c.expected_z);
    EXPECT_EQ(count, 8);  // every hexahedron round the centre listed
    for (int i = 1; i <= g.m->vertex_count; ++i) {
      if (&g.m->vertices[i] == &centre) continue;
      EXPECT_EQ(g.m->vertices[i].z, std::round(g.m->vertices[i].z)) << "vertex " << i << " moved";
    }
  }
}

// A jittered 10 x 10 x 10 grid with five cells turned inside out: the
// pass ends with every hexahedron valid, by the test's own measure too.
TEST(HexEmergency, JitteredGridWithInvertedCellsEndsValid) {
  Grid g(10, 10, 10, 0.15);
  const int pushed[5][3] = {{2, 2, 2}, {5, 3, 7}, {7, 7, 2}, {3, 8, 5}, {8, 4, 8}};
  for (const auto &p : pushed) {
    hex_vertex &v = g.at(p[0], p[1], p[2]);
    v.x += 1.3, v.y += 0.2;  // through the next vertex along x
  }
  int inverted = 0;
  for (int i = 1; i <= g.m->hexahedron_count; ++i) inverted += corner_jacobian(g.m->hexahedra[i]) <= 0;
  ASSERT_GE(inverted, 5);
  ASSERT_EQ(hex_guard_run(g.k, [&] { hex_emergency_results(g.k, g.m, 0.01); }), 0);
  EXPECT_EQ(g.m->invalid_hexahedron_count, 0);
  EXPECT_GT(g.m->min_quality, 0);
  EXPECT_LE(g.m->min_quality, 1.0);
  inverted = 0;
  for (int i = 1; i <= g.m->hexahedron_count; ++i) inverted += corner_jacobian(g.m->hexahedra[i]) <= 0;
  EXPECT_EQ(inverted, 0);
  // The boundary of the block is a box: its vertices were never pushed and
  // the grid stays linked and marked clean.
  hex_kit::check_mesh(g.m);
  EXPECT_NE(g.f.recorder.text().find(" Emergency results                  : min quality = "), std::string::npos);
  EXPECT_NE(g.f.recorder.text().find("invalid hexes = 0\n"), std::string::npos);
}

// Perfect cubes with a threshold above their quality: the loop lowers its
// threshold until it gives up, moves nothing it cannot better, and ends.
TEST(HexEmergency, AThresholdNoElementReachesEnds) {
  Grid g(3, 3, 3);
  ASSERT_EQ(hex_guard_run(g.k, [&] { hex_emergency_results(g.k, g.m, 2.0); }), 0);
  EXPECT_EQ(g.m->invalid_hexahedron_count, 0);
  EXPECT_LE(g.m->min_quality, 1.0);
  EXPECT_GT(g.m->min_quality, 0.5);
  for (int i = 1; i <= g.m->hexahedron_count; ++i) EXPECT_EQ(g.m->hexahedra[i].state & 0x48, 0);
}

// The driver's loop with scripted repairs: each round adds `gain` to the
// quality of every listed hexahedron and records its threshold and list.
struct ScriptedRounds {
  float gain = 0;
  const hex_hexahedron *first = nullptr;  // numbers count from it, 1 up
  std::vector<double> thresholds;
  std::vector<std::vector<int>> lists;  // hexahedron numbers, in list order
  static void round(hex_kernel *, hex_hexahedron **list, std::int32_t *count, double t, void *user) {
    auto *s = static_cast<ScriptedRounds *>(user);
    s->thresholds.push_back(t);
    s->lists.emplace_back();
    for (std::int32_t j = 0; j < *count; ++j) {
      list[j]->quality += s->gain;
      s->lists.back().push_back(static_cast<int>(list[j] - s->first) + 1);
    }
  }
};

// The threshold falls by a tenth after every round that gains nothing and
// stays while the deficit shrinks; the loop ends when the deficit reaches
// 0, when the list empties, or when it stalls with the threshold at 0.0001
// or below; the list keeps its order and its marks.
TEST(HexEmergency, ThresholdFallsByATenthPerStalledRound) {
  struct Case {
    const char *name;
    std::vector<float> qualities;
    double threshold;
    float gain;
    int rounds;          // the loop's count
    bool falling;        // each threshold 0.9 times the one before
    int left;            // listed at the end (a mended one stays listed)
  } cases[] = {
      // 0.9^7 = 0.478 is the first threshold at or below 0.5.
      {"poor, never mended", {0.5f}, 1.0, 0, 7, true, 0},
      // 0.01 * 0.9^44 is the first at or below 0.0001.
      {"inverted, never mended", {-1.0f}, 0.01, 0, 44, true, 1},
      {"mended in steps", {-0.3f}, 0.01, 0.1f, 4, false, 1},
      // Gains go on below 0.0001: the threshold stays until the deficit is 0.
      {"gaining at the floor", {-0.5f}, 0.0001, 0.1f, 6, false, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<hex_hexahedron> cells(c.qualities.size());
    std::vector<hex_hexahedron *> items, kept(cells.size());
    for (std::size_t j = 0; j < cells.size(); ++j) {
      cells[j].quality = c.qualities[j], cells[j].state = 0x08;
      items.push_back(&cells[j]);
    }
    auto count = static_cast<std::int32_t>(items.size());
    ScriptedRounds script;
    script.gain = c.gain;
    script.first = cells.data();
    const int rounds =
        hex_emergency_loop(nullptr, items.data(), kept.data(), &count, c.threshold, ScriptedRounds::round, &script);
    EXPECT_EQ(rounds, c.rounds);
    ASSERT_EQ(static_cast<int>(script.thresholds.size()), c.rounds);
    EXPECT_EQ(script.thresholds.front(), c.threshold);
    for (std::size_t r = 1; r < script.thresholds.size(); ++r)
      EXPECT_DOUBLE_EQ(script.thresholds[r], c.falling ? 0.9 * script.thresholds[r - 1] : c.threshold) << r;
    if (c.falling) {
      EXPECT_LE(0.9 * script.thresholds.back(), c.left ? 0.0001 : c.qualities[0]);
    }
    EXPECT_EQ(count, c.left);
    for (const hex_hexahedron &h : cells) EXPECT_EQ((h.state & 0x08) != 0, c.left > 0);
  }
  // Three cells, nothing mended: the first fall (to 0.9) drops the 0.95
  // one and clears its mark; the others stay listed in their order.
  hex_hexahedron cells[3];
  const float qualities[3] = {0.5f, 0.95f, 0.2f};
  hex_hexahedron *items[3], *kept[3];
  for (int j = 0; j < 3; ++j)
    cells[j].quality = qualities[j], cells[j].state = 0x08, items[j] = &cells[j];
  std::int32_t count = 3;
  ScriptedRounds script;
  script.first = cells;
  hex_emergency_loop(nullptr, items, kept, &count, 1.0, ScriptedRounds::round, &script);
  ASSERT_GE(script.lists.size(), 2u);
  EXPECT_EQ(script.lists[0], (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(script.lists[1], (std::vector<int>{1, 3}));
  EXPECT_EQ(cells[1].state & 0x08, 0);
  EXPECT_EQ(script.lists.back(), (std::vector<int>{3}));
}

}  // namespace
