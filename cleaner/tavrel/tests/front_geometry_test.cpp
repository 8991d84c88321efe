// The plane paving's geometry: the grid following the front by operation
// code, the placement of a candidate point, and the element and segment
// checks.

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "cleaner/tavrel/srcMesh/closing.h"
#include "cleaner/tavrel/srcMesh/front.h"
#include "cleaner/tavrel/srcMesh/front_checks.h"
#include "cleaner/tavrel/srcMesh/front_geometry.h"
#include "cleaner/tavrel/srcMesh/point_grid.h"
#include "cleaner/tavrel/srcMesh/size_field.h"
#include "cleaner/tavrel/tests/tavrel_kit.h"
#include "testing/capture.h"

namespace tavrel_test {
namespace {

using namespace tavrel;

// The square [0, 8]^2 with unit sides (points 1..32 counter-clockwise from
// the origin), a square hole [2, 3]^2 (33..36, clockwise), a free point 37
// at (5.5, 5.5); room after them. Every size is 1.
class FrontGeometry : public Tavrel {
 protected:
  memory m{400000};
  pm_memory M = m.view();
  word f[10] = {}, record[kSizeRecordWords] = {};
  pm_paving_grid grid;
  std::vector<double> uv, xyz, sizes;
  word np = 0;
  static constexpr word kRoom = 2000;

  void add(double u, double v) {
    uv.insert(uv.end(), {u, v});
    xyz.insert(xyz.end(), {u, v, 0.0});
    sizes.push_back(1.0);
  }
  // The points, the front's loops (their points in order, their counts)
  // and the sides the size field is built on.
  virtual void layout(std::vector<word> &loops, std::vector<word> &counts, std::vector<word> &sides) {
    for (int k = 0; k < 8; ++k) add(k, 0);
    for (int k = 0; k < 8; ++k) add(8, k);
    for (int k = 0; k < 8; ++k) add(8 - k, 8);
    for (int k = 0; k < 8; ++k) add(0, 8 - k);
    add(2, 2), add(2, 3), add(3, 3), add(3, 2), add(5.5, 5.5);
    for (word k = 1; k <= 36; ++k) loops.push_back(k);
    counts = {32, 4};
    for (word k = 0; k < 32; ++k) sides.insert(sides.end(), {k + 1, (k + 1) % 32 + 1});
    for (word k = 0; k < 4; ++k) sides.insert(sides.end(), {33 + k, 33 + (k + 1) % 4});
  }
  void SetUp() override {
    Tavrel::SetUp();
    praldy(M, 400000);
    std::vector<word> loops, counts, sides;
    layout(loops, counts, sides);
    np = static_cast<word>(uv.size() / 2);
    uv.resize(2 * kRoom), xyz.resize(3 * kRoom), sizes.resize(kRoom, 1.0);
    ASSERT_TRUE(front_init(M, f, loops.data(), counts.data(), static_cast<word>(loops.size()),
                           static_cast<word>(counts.size())));
    word nsides = static_cast<word>(sides.size() / 2);
    control_init2(M, uv.data(), nsides, np - nsides, sides.data(), nsides, sizes.data(), 1, 0, 0, record);
    pm_set_patch_box(uv.data(), np);
    ASSERT_TRUE(pm_grid_build_2d(M, grid, kRoom, uv.data(), np));
  }
  void set(word k, double u, double v, double size = 1.0) {
    uv[2 * (k - 1)] = u, uv[2 * k - 1] = v;
    xyz[3 * (k - 1)] = u, xyz[3 * k - 2] = v, xyz[3 * k - 1] = 0.0;
    sizes[k - 1] = size;
  }
  bool in_grid(word k) {
    std::vector<word> list(100);
    word count = 100, nearest = 0;
    double distance = 0;
    pm_grid_find_near_2d(M, grid, uv.data(), k, 1e-9, list.data(), count, nearest, distance);
    return std::find(list.begin(), list.begin() + count, k) != list.begin() + count;
  }
  pm_placement place(double u, double v, const std::vector<word> &listed) {
    const double w[2] = {u, v}, x[3] = {u, v, 0.0};
    pm_placement out;
    pm_front_place_point_2d(M, w, x, record, np, uv.data(), xyz.data(), sizes.data(), 1, f, grid,
                            static_cast<word>(listed.size()), listed.data(), out);
    return out;
  }
};

TEST_F(FrontGeometry, GridFollowsTheFrontByCode) {
  // The element's points 1, 2, 3, 4: those a code removes must have been
  // in, those it adds not; code 10 and others change nothing.
  struct row {
    word code;
    std::vector<word> out, in;
  };
  const std::vector<row> rows = {{2, {2, 3}, {}}, {3, {2}, {4}}, {4, {2}, {}},    {23, {2}, {}}, {5, {3}, {1}},
                                 {6, {}, {1, 4}}, {7, {}, {1}},  {29, {}, {1}},  {8, {3}, {}},  {25, {3}, {}},
                                 {9, {}, {4}},    {30, {}, {4}}, {10, {}, {}},   {26, {}, {}}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.code);
    for (word k : r.in) voisin_eff2d(M, grid, k, uv.data() + 2 * (k - 1));
    pm_front_update_grid_2d(M, grid, r.code, 1, 2, 3, 4, uv.data());
    for (word k = 1; k <= 4; ++k) {
      bool removed = std::count(r.out.begin(), r.out.end(), k) > 0;
      EXPECT_EQ(in_grid(k), !removed) << k;
    }
    for (word k = 1; k <= 4; ++k)
      if (!in_grid(k)) pm_grid_insert_2d(M, grid, k, uv.data() + 2 * (k - 1));
  }
}

TEST_F(FrontGeometry, PlacementMergesCreatesOrReports) {
  // At 0.7 of the size from a listed point: merged; at 0.72: created.
  pm_placement p = place(6.2, 5.5, {37});
  EXPECT_EQ(p.chosen, 1);
  EXPECT_EQ(p.point, 37);
  EXPECT_EQ(p.list_position, 1);
  EXPECT_EQ(np, 37);
  p = place(6.22, 5.5, {37});
  EXPECT_EQ(p.chosen, 1);
  EXPECT_EQ(p.point, 38);
  EXPECT_EQ(p.too_close, 0);
  EXPECT_EQ(np, 38);
  EXPECT_EQ(uv[2 * 37], 6.22);
  EXPECT_EQ(sizes[37], 1.0);
  np = 37;
  // Near the hole (another loop): merged there, reported too close.
  p = place(1.8, 2.0, {});
  EXPECT_EQ(p.chosen, 1);
  EXPECT_EQ(p.too_close, 1);
  EXPECT_EQ(p.point, 33);
  // The cursor is the entry of point 1: its previous point 32 and the
  // point two ahead, 3, are reported; another point of its loop refuses.
  for (auto [u, v, point] : {std::tuple{0.3, 1.0, word{32}}, std::tuple{2.0, 0.3, word{3}}}) {
    p = place(u, v, {});
    EXPECT_EQ(p.chosen, 0);
    EXPECT_EQ(p.too_close, 1);
    EXPECT_EQ(p.point, point);
  }
  p = place(4.0, 0.3, {});
  EXPECT_EQ(p.chosen, 0);
  EXPECT_EQ(p.too_close, 0);
  EXPECT_EQ(p.point, 0);
  EXPECT_EQ(np, 37);
  // Beside a front side, within 5/7 of the size of it though farther from
  // its ends: too close as well.
  p = place(4.5, 0.6, {});
  EXPECT_EQ(p.point, 0);
  EXPECT_EQ(p.entry > 0, true);
  p = place(4.5, 0.8, {});
  EXPECT_EQ(p.chosen, 1);
  EXPECT_EQ(p.point, 38);
}

TEST_F(FrontGeometry, ElementCheckTestsTheSidesOfItsCode) {
  // A quadrangle whose side po-pd runs through the hole: code 3 never
  // tests that side and accepts it; code 6 does, refuses it and takes its
  // two new points back.
  set(38, 1.6, 2.5, 0.5), set(39, 3.4, 2.5, 0.5), set(40, 3.4, 3.6, 0.5), set(41, 1.6, 3.6, 0.5);
  np = 41;
  word accepted = -1;
  ASSERT_TRUE(pm_front_check_element_2d(M, 3, f, grid, 38, 39, 40, 41, 0, nullptr, uv.data(), xyz.data(),
                                        sizes.data(), 1, np, 0, nullptr, accepted));
  EXPECT_EQ(accepted, 1);
  EXPECT_EQ(np, 41);
  ASSERT_TRUE(pm_front_check_element_2d(M, 6, f, grid, 38, 39, 40, 41, 0, nullptr, uv.data(), xyz.data(),
                                        sizes.data(), 1, np, 0, nullptr, accepted));
  EXPECT_EQ(accepted, 0);
  EXPECT_EQ(np, 39);
  // The same quadrangle refused for a listed point inside it, and for the
  // hole's corner 34 within 0.6 of po's size of the side po-pu.
  np = 41;
  const word listed[] = {0, 35};
  ASSERT_TRUE(pm_front_check_element_2d(M, 3, f, grid, 38, 39, 40, 41, 0, nullptr, uv.data(), xyz.data(),
                                        sizes.data(), 1, np, 2, listed, accepted));
  EXPECT_EQ(accepted, 0);
  sizes[37] = 1.0;
  ASSERT_TRUE(pm_front_check_element_2d(M, 3, f, grid, 38, 39, 40, 41, 0, nullptr, uv.data(), xyz.data(),
                                        sizes.data(), 1, np, 0, nullptr, accepted));
  EXPECT_EQ(accepted, 0);
}

TEST_F(FrontGeometry, SegmentCheckMeasuresByTheSizeOfThePointFound) {
  // The segment (5, 6.5)-(6.5, 6.5) closing a triangle below it; point 37
  // lies 1 in front of it: refused when its own size is 2 (0.6 x 2 > 1),
  // kept at size 1, whatever the size of po.
  set(38, 5, 6.5, 5.0), set(39, 5.75, 5.8), set(40, 6.5, 6.5);
  np = 40;
  word accepted = -1;
  ASSERT_TRUE(pm_front_check_candidate_2d(M, f, grid, 38, 39, 40, 0, nullptr, uv.data(), xyz.data(), sizes.data(),
                                          1, np, 0, nullptr, accepted));
  EXPECT_EQ(accepted, 1);
  sizes[36] = 2.0;
  ASSERT_TRUE(pm_front_check_candidate_2d(M, f, grid, 38, 39, 40, 0, nullptr, uv.data(), xyz.data(), sizes.data(),
                                          1, np, 0, nullptr, accepted));
  EXPECT_EQ(accepted, 0);
  // A listed segment crossing (po, pu) refuses at once.
  set(41, 5.7, 7.0);
  std::vector<word> crossing = {37, 41};
  ASSERT_TRUE(pm_front_check_candidate_2d(M, f, grid, 38, 39, 40, 1, crossing.data(), uv.data(), xyz.data(),
                                          sizes.data(), 1, np, 0, nullptr, accepted));
  EXPECT_EQ(accepted, 0);
}

TEST_F(FrontGeometry, CornerClosingAndALoopWithoutPinch) {
  // The corner 8, 9, 10 at the square's corner (8, 0), from entry 8: the
  // first try, between 9 and the middle of 8-10, is accepted.
  auto points_from = [&](word e, int n) {
    std::vector<word> out;
    for (int i = 0; i < n; ++i, e = M[f[0] + 1 + f[1] * (e - 1)]) out.push_back(M[f[0] + 2 + f[1] * (e - 1)]);
    return out;
  };
  std::vector<word> elements(4 * 8, 0);
  word ne = 0;
  f[3] = 8;
  ASSERT_EQ(pm_front_close_corner_2d(M, np, ne, f, 8, 9, 10, uv.data(), xyz.data(), sizes.data(), 1, record, grid,
                                     elements.data()),
            1);
  EXPECT_EQ(np, 38);
  EXPECT_EQ(ne, 1);
  EXPECT_EQ(std::vector<word>(elements.begin(), elements.begin() + 4), (std::vector<word>{8, 9, 10, 38}));
  EXPECT_DOUBLE_EQ(uv[74], 7.75);
  EXPECT_DOUBLE_EQ(uv[75], 0.25);
  EXPECT_EQ(points_from(8, 3), (std::vector<word>{8, 38, 10}));
  EXPECT_FALSE(in_grid(9));
  EXPECT_TRUE(in_grid(38));
  // No point met twice: the loops are walked and left as they were, the
  // work arrays released.
  const std::vector<word> before = points_from(1, 32);
  elimpc2d(M, f, grid, record, uv.data(), xyz.data(), sizes.data(), 1, np, ne, elements.data(), 0, nullptr, 0,
           nullptr);
  EXPECT_EQ(ne, 1);
  EXPECT_EQ(np, 38);
  EXPECT_EQ(points_from(1, 32), before);
  for (const char *name : {"LILI", "ECHE"}) {
    word type = 0, address = 0, length = 0, flag = 0;
    trouve(type, name, address, length, flag, M);
    EXPECT_LE(address, 0) << name;
  }
}

TEST_F(FrontGeometry, AngleTestAgainstALoop) {
  // Seen from inside the outer loop every side turns clockwise from the
  // next point to the current one: each adds almost 2 pi.
  EXPECT_EQ(pm_front_component_angle_test(uv.data(), M, f, 1, 37), 1);
  EXPECT_EQ(pm_front_component_angle_test(uv.data(), M, f, 2, 37), 1);
}

// The square [0, 4]^2 (points 1..16) with a slit from point 2 (1, 0) up
// to point 17 (1, 1): the loop meets point 2 twice, 1 2 17 2 3 ... 16.
class PinchFront : public FrontGeometry {
 protected:
  void layout(std::vector<word> &loops, std::vector<word> &counts, std::vector<word> &sides) override {
    for (int k = 0; k < 4; ++k) add(k, 0);
    for (int k = 0; k < 4; ++k) add(4, k);
    for (int k = 0; k < 4; ++k) add(4 - k, 4);
    for (int k = 0; k < 4; ++k) add(0, 4 - k);
    add(1, 1);
    loops = {1, 2, 17, 2};
    for (word k = 3; k <= 16; ++k) loops.push_back(k);
    counts = {18};
    for (word k = 0; k < 16; ++k) sides.insert(sides.end(), {k + 1, (k + 1) % 16 + 1});
  }
};

TEST_F(PinchFront, TheEarAtThePointMetTwiceIsClosed) {
  // At the second visit of point 2 the ear (17, 2, 3) is refused: the
  // point two entries back, the first visit of 2, lies on it. The second
  // pass closes the ear at the first visit, (1, 2, 17), whose side 1-17 is
  // free: one triangle, point 2 once on the loop.
  std::vector<word> elements(4 * 8, 0);
  word ne = 0;
  elimpc2d(M, f, grid, record, uv.data(), xyz.data(), sizes.data(), 1, np, ne, elements.data(), 0, nullptr, 0,
           nullptr);
  ASSERT_EQ(ne, 1);
  EXPECT_EQ(std::vector<word>(elements.begin(), elements.begin() + 4), (std::vector<word>{1, 2, 17, 0}));
  std::vector<word> loop;
  word e = M[f[6]];
  do {
    loop.push_back(M[f[0] + 2 + f[1] * (e - 1)]);
    e = M[f[0] + 1 + f[1] * (e - 1)];
  } while (e != M[f[6]] && loop.size() < 40);
  EXPECT_EQ(std::count(loop.begin(), loop.end(), 2), 1);
  EXPECT_EQ(loop.size(), 17u);
}

// The closing of what the front leaves: the square [0, 8]^2 with its hole
// [2, 3]^2 of the default layout, the free point 37 given inside.
TEST_F(FrontGeometry, ClosingFillsTheOuterLoopAroundItsHole) {
  std::vector<word> elements(4 * 4000, 0);
  word ne = 0;
  const word lint[] = {37};
  print_to_stdout();
  pm_state().talk_level = 3;  // the memory library's: quiet during the call, then back
  ferm2d(M, uv.data(), xyz.data(), sizes.data(), np, kRoom, elements.data(), ne, 4000, f, 1, lint, 37, 0, nullptr,
         0, nullptr);
  EXPECT_EQ(pm_state().talk_level, 3);
  ASSERT_GT(ne, 0);
  double area = 0.0;
  std::vector<int> used(static_cast<std::size_t>(np + 1), 0);
  for (word e = 0; e < ne; ++e) {
    const word *v = elements.data() + 4 * e;
    ASSERT_EQ(v[3], 0);
    for (int c = 0; c < 3; ++c) {
      ASSERT_TRUE(v[c] >= 1 && v[c] <= np);
      used[static_cast<std::size_t>(v[c])] = 1;
    }
    const double *a = uv.data() + 2 * (v[0] - 1), *b = uv.data() + 2 * (v[1] - 1), *c = uv.data() + 2 * (v[2] - 1);
    double t = ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])) / 2;
    EXPECT_GT(t, 0.0);
    area += t;
  }
  EXPECT_NEAR(area, 64.0 - 1.0, 1e-9);
  for (word v = 1; v <= np; ++v) {
    EXPECT_EQ(used[static_cast<std::size_t>(v)], 1) << v;
    EXPECT_EQ(xyz[3 * (v - 1) + 2], 0.0);
  }
  EXPECT_GT(np, 37);  // interior points created
  for (const char *name : {"DOMAIN", "UV", "ELEM", "ZFRO"}) {
    word type = 0, address = 0, length = 0, flag = 0;
    trouve(type, name, address, length, flag, M);
    EXPECT_LE(address, 0) << name;
  }
}

// Two separate squares [0, 2]^2 (points 1..8) and [4, 6]^2 (9..16), both
// outer loops of the front.
class TwoOuterLoops : public FrontGeometry {
 protected:
  void layout(std::vector<word> &loops, std::vector<word> &counts, std::vector<word> &sides) override {
    for (double x0 : {0.0, 4.0}) {
      const double corner[8][2] = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};
      for (const auto &c : corner) add(x0 + c[0], c[1]);
    }
    for (word k = 1; k <= 16; ++k) loops.push_back(k);
    counts = {8, 8};
    for (word base : {word{0}, word{8}})
      for (word k = 0; k < 8; ++k) sides.insert(sides.end(), {base + k + 1, base + (k + 1) % 8 + 1});
  }
};

TEST_F(TwoOuterLoops, EachIsClosedAndTheCountIsSaidForEach) {
  print_to_stdout();
  std::vector<word> elements(4 * 4000, 0);
  word ne = 0;
  qv_test::StdoutCapture out;
  ferm2d(M, uv.data(), xyz.data(), sizes.data(), np, kRoom, elements.data(), ne, 4000, f, 0, nullptr, 16, 0, nullptr,
         0, nullptr);
  std::string text = out.finish();
  // Once per region, each with the count 2 (free format).
  const std::string line = " FERM2D LE NOMBRE DE COMPOSANTES EXTERNES VAUT";
  int said = 0;
  for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
    std::size_t value = text.find_first_not_of(' ', at + line.size());
    EXPECT_EQ(text.substr(value, 2), "2\n");
    ++said;
  }
  EXPECT_EQ(said, 2) << text;
  double area[2] = {0, 0};
  for (word e = 0; e < ne; ++e) {
    const word *v = elements.data() + 4 * e;
    const double *a = uv.data() + 2 * (v[0] - 1), *b = uv.data() + 2 * (v[1] - 1), *c = uv.data() + 2 * (v[2] - 1);
    area[a[0] > 3 ? 1 : 0] += ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])) / 2;
  }
  EXPECT_NEAR(area[0], 4.0, 1e-12);
  EXPECT_NEAR(area[1], 4.0, 1e-12);
}

TEST_F(TwoOuterLoops, NoRoomStopsTheFilling) {
  // Room for the 16 points and 10 more: the first region (8 points) fails
  // the check. Below verbosity 0 the run returns with nothing filled; at
  // verbosity 1 it takes the error exit; code 6 both ways.
  for (const char *talk : {"-1", "1"}) {
    SCOPED_TRACE(talk);
    ::setenv("KOLMAR_DEBUG", talk, 1);
    pm_close_trace_unit();
    pm_state().env_read = 0;
    pm_set_error_code(0);
    std::vector<word> elements(4 * 400, 0);
    word ne = 0, points = np;
    qv_test::StdoutCapture out;
    bool left = left_through_exit([&] {
      ferm2d(M, uv.data(), xyz.data(), sizes.data(), points, 34, elements.data(), ne, 400, f, 0, nullptr, 16, 0,
             nullptr, 0, nullptr);
    });
    std::string text = out.finish();
    EXPECT_NE(text.find(" %% FERM2D : PAS ASSEZ DE PLACE NPMAX NP        34        16"), std::string::npos) << text;
    EXPECT_EQ(cln_pm_get_error_code(), 6);
    EXPECT_EQ(left, talk[0] == '1');
    EXPECT_EQ(ne, 0);
  }
}

}  // namespace
}  // namespace tavrel_test
