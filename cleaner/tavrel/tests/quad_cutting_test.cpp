// Cutting quadrangles into triangles: the poor ones, all of them, and the
// chevron and hourglass pairs; every result checked for its area kept and
// its triangles counter-clockwise.

#include <cmath>
#include <string>
#include <vector>

#include "cleaner/tavrel/srcMesh/quad_cutting.h"
#include "cleaner/tavrel/tests/tavrel_kit.h"
#include "testing/capture.h"

namespace tavrel_test {
namespace {

using namespace tavrel;

class QuadCutting : public Tavrel {
 protected:
  memory m{20000};
  pm_memory M = m.view();
  void SetUp() override {
    Tavrel::SetUp();
    praldy(M, 20000);
  }
};

std::vector<double> lift(const std::vector<double> &uv) {
  std::vector<double> x;
  for (std::size_t i = 0; i < uv.size(); i += 2) x.insert(x.end(), {uv[i], uv[i + 1], 0.0});
  return x;
}

double area(const std::vector<double> &xyz, const std::vector<word> &e, word ne) {
  double a = 0;
  for (word k = 0; k < ne; ++k) {
    const word *v = e.data() + 4 * k;
    word n = v[3] == 0 ? 3 : 4;
    double s = 0;
    for (word i = 0; i < n; ++i) {
      const double *p = xyz.data() + 3 * (v[i] - 1), *q = xyz.data() + 3 * (v[(i + 1) % n] - 1);
      s += (p[0] * q[1] - q[0] * p[1]) / 2;
    }
    EXPECT_GT(s, 0.0) << "element " << k + 1;
    a += s;
  }
  return a;
}

TEST_F(QuadCutting, PoorQuadranglesAndAllOfThem) {
  // A unit square, cut along 2-4 by both (equal areas and measures).
  std::vector<double> xyz = lift({0, 0, 1, 0, 1, 1, 0, 1});
  std::vector<word> e = {1, 2, 3, 4, 0, 0, 0, 0};
  word ne = 1;
  pm_split_poor_quads(0.0, ne, xyz.data(), e.data());
  EXPECT_EQ(ne, 2);
  EXPECT_EQ(e, (std::vector<word>{1, 2, 4, 0, 2, 3, 4, 0}));
  e = {1, 2, 3, 4, 0, 0, 0, 0};
  ne = 1;
  pm_split_poor_quads(1e9, ne, xyz.data(), e.data());  // nothing is poor enough
  EXPECT_EQ(ne, 1);
  cuttria(e.data(), xyz.data(), nullptr, 4, 0, ne, 2);
  EXPECT_EQ(e, (std::vector<word>{1, 2, 4, 0, 2, 3, 4, 0}));
  // The 1-3 cut covers more than 1.3 times the 2-4 cut's area (a dart
  // folded at 4): cut along 2-4.
  std::vector<double> dart = lift({0, 0, 2, 0, 2, 2, 1.5, 0.5});
  e = {1, 2, 3, 4, 0, 0, 0, 0};
  ne = 1;
  cuttria(e.data(), dart.data(), nullptr, 4, 0, ne, 2);
  EXPECT_EQ(e, (std::vector<word>{1, 2, 4, 0, 2, 3, 4, 0}));
  EXPECT_NEAR(area(dart, e, ne), 1.0, 1e-12);
  // The skip flag: nothing changes, nothing is said.
  print_to_stdout();
  e = {1, 2, 3, 4, 0, 0, 0, 0};
  ne = 1;
  qv_test::StdoutCapture out;
  cuttria(e.data(), xyz.data(), nullptr, 4, 1, ne, 5);
  EXPECT_EQ(out.finish(), "");
  EXPECT_EQ(ne, 1);
  // A count other than the one expected: the message.
  qv_test::StdoutCapture out2;
  cuttria(e.data(), xyz.data(), nullptr, 4, 0, ne, 5);
  EXPECT_NE(out2.finish().find(" %% ERREUR REDU : MAUVAISE TRIANGULATION"), std::string::npos);
}

TEST_F(QuadCutting, ChevronsAndHourglasses) {
  print_to_stdout();
  {
    // A 3 x 3 grid of squares: nothing to cut.
    std::vector<double> uv;
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i) uv.insert(uv.end(), {double(i), double(j)});
    std::vector<word> e;
    for (word j = 0; j < 3; ++j)
      for (word i = 0; i < 3; ++i) e.insert(e.end(), {4 * j + i + 1, 4 * j + i + 2, 4 * j + i + 6, 4 * j + i + 5});
    std::vector<double> xyz = lift(uv);
    word ne = 9;
    qv_test::StdoutCapture out;
    ASSERT_TRUE(chesab(M, xyz.data(), 16, ne, e.data()));
    std::string text = out.finish();
    EXPECT_EQ(ne, 9);
    EXPECT_NE(text.find("-- TRAITEMENT DES CHEVRONS/SABLIER"), std::string::npos);
    EXPECT_NE(text.find(" ELEMENT DECOUPES"), std::string::npos);
  }
  {
    // An hourglass pair across A(1)-B(2): both obtuse at A, acute at B.
    std::vector<double> xyz = lift({0, 0, 1, 0, 0.6, 0.6, -0.5, 0.6, -0.5, -0.6, 0.6, -0.6});
    std::vector<word> e = {1, 2, 3, 4, 2, 1, 5, 6, 0, 0, 0, 0};
    word ne = 2;
    double before = area(xyz, e, ne);
    qv_test::StdoutCapture out;
    ASSERT_TRUE(chesab(M, xyz.data(), 6, ne, e.data()));
    EXPECT_NE(out.finish().find(" 1  ELEMENT DECOUPES"), std::string::npos);
    EXPECT_EQ(ne, 3);
    word quads = (e[3] != 0) + (e[7] != 0);
    EXPECT_EQ(quads, 1);
    EXPECT_EQ(e[11], 0);
    EXPECT_NEAR(area(xyz, e, ne), before, 1e-12);
    // The pair is symmetric about A-B, so the first quadrangle's options
    // come first; its 2-4 cut would leave the long thin (1, 2, 4): cut
    // along 1-3, the new triangle (3, 4, 1).
    EXPECT_EQ(e, (std::vector<word>{1, 2, 3, 0, 2, 1, 5, 6, 3, 4, 1, 0}));
  }
  {
    // Triangles only: "0" splits.
    std::vector<double> xyz = lift({0, 0, 1, 0, 0, 1});
    std::vector<word> e = {1, 2, 3, 0};
    word ne = 1;
    qv_test::StdoutCapture out;
    ASSERT_TRUE(chesab(M, xyz.data(), 3, ne, e.data()));
    std::string text = out.finish();
    EXPECT_NE(text.find(" 0  ELEMENT DECOUPES"), std::string::npos) << text;
    EXPECT_EQ(ne, 1);
    EXPECT_EQ(e, (std::vector<word>{1, 2, 3, 0}));
  }
}

TEST_F(QuadCutting, NeighbourNotListingBackIsCode22) {
  // The hourglass pair, with a neighbour table in which quadrangle 1 lists
  // 2 across A-B but 2 lists nobody: the message, code 22 and the error
  // exit; nothing split, every work array released, and the next call
  // (with its own table) goes on as usual.
  print_to_stdout();
  std::vector<double> xyz = lift({0, 0, 1, 0, 0.6, 0.6, -0.5, 0.6, -0.5, -0.6, 0.6, -0.6});
  const std::vector<word> start = {1, 2, 3, 4, 2, 1, 5, 6, 0, 0, 0, 0};
  const std::vector<word> one_way = {0, 0, 0, 2, 0, 0, 0, 0};
  std::vector<word> e = start;
  word ne = 2;
  qv_test::StdoutCapture out;
  bool through_exit = false, answer = true;
  through_exit = left_through_exit([&] { answer = chesab(M, xyz.data(), 6, ne, e.data(), one_way.data()); });
  std::string text = out.finish();
  EXPECT_TRUE(through_exit);
  EXPECT_NE(text.find("NUMERO DU VOISIN INTROUVABLE"), std::string::npos) << text;
  EXPECT_EQ(text.find(" ELEMENT DECOUPES"), std::string::npos);
  EXPECT_EQ(cln_pm_get_error_code(), 22);
  EXPECT_EQ(ne, 2);
  EXPECT_EQ(e, start);
  for (const char *name : {"GEOM", "INDI", "VOIS", "HCOD", "ARET", "STAT"}) {
    word type = 0, address = 0, length = 0, flag = 0;
    trouve(type, name, address, length, flag, M);
    EXPECT_LE(address, 0) << name;
  }
  // Unarmed, the exit returns to chesab, which stops there.
  pm_set_error_code(0);
  EXPECT_FALSE(chesab(M, xyz.data(), 6, ne, e.data(), one_way.data()));
  EXPECT_EQ(cln_pm_get_error_code(), 22);
  EXPECT_EQ(e, start);
  // The reciprocal table of the same pair: the usual single split.
  const std::vector<word> both_ways = {0, 0, 0, 2, 0, 0, 0, 1};
  ASSERT_TRUE(chesab(M, xyz.data(), 6, ne, e.data(), both_ways.data()));
  EXPECT_EQ(ne, 3);
  EXPECT_NEAR(area(xyz, e, ne), area(xyz, start, 2), 1e-12);
}

}  // namespace
}  // namespace tavrel_test
