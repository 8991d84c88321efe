// Rewriting the element array of a mesh structure: the split of poor
// quadrangles (sunoco, sunoc1), read back and checked record by record.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cleaner/tavrel/srcMesh/element_rewrite.h"
#include "cleaner/tavrel/srcModu/nopo.h"
#include "cleaner/tavrel/tests/tavrel_kit.h"
#include "testing/capture.h"

namespace tavrel_test {
namespace {

using namespace tavrel;

struct element {
  word code, subdomain;
  std::vector<word> nodes, sides, vertices;   // references may be empty
};

class Sunoco : public Tavrel {
 protected:
  memory m{40000};
  pm_memory M = m.view();
  std::vector<double> xy;
  void SetUp() override {
    Tavrel::SetUp();
    praldy(M, 40000);
  }
  word reserve(std::string_view name, word length) {
    word address = 0, unchanged = 0;
    readre(1, name, address, length, M, unchanged);
    return address;
  }
  void build(const std::vector<element> &elements, const std::vector<double> &points) {
    xy = points;
    word ne = static_cast<word>(elements.size()), np = static_cast<word>(xy.size() / 2), words = 0;
    for (const auto &e : elements) words += 2 + static_cast<word>(e.nodes.size());
    word a = reserve("ELEM", words), v = reserve("VREF", 4 * ne + 1), r = reserve("EREF", 4 * ne + 1),
         f = reserve("FREF", 1), c = reserve("COOR", 2 * np);
    word k = a, kv = v, kr = r;
    for (const auto &e : elements) {
      M[k++] = e.code;
      M[k++] = e.subdomain;
      for (std::size_t i = 0; i < e.nodes.size(); ++i) {
        M[k++] = e.nodes[i];
        M[kv++] = e.vertices.empty() ? 0 : e.vertices[i];
        M[kr++] = e.sides.empty() ? 0 : e.sides[i];
      }
    }
    M[kv] = M[kr] = M[f] = 0;
    for (word i = 0; i < 2 * np; ++i) M.set_real(c + i, xy[static_cast<std::size_t>(i)]);
    ASSERT_TRUE(conopo(M, 2, ne, np, a, v, r, f, c, 0, 1));
  }
  word header(word w) { return M[pm_state().nopo_table[3 * 2 + 2] + w - 1]; }
  // The element stream as records of words, read by the test itself.
  std::vector<std::vector<word>> records() {
    std::vector<std::vector<word>> out;
    const word *s = M.at(pm_state().nopo_table[3 * 5 + 2]);
    word length = pm_state().nopo_table[3 * 5 + 3], u = 0;
    for (word e = 0; e < header(5); ++e) {
      word n = 4 + s[u + 3] + s[u + 1];
      EXPECT_LE(u + n, length);
      out.emplace_back(s + u, s + u + n);
      u += n;
    }
    EXPECT_EQ(u, length);
    return out;
  }
  double area(const std::vector<word> &r) {
    double a = 0.0;
    word n = r[3];
    for (word i = 0; i < n; ++i) {
      const double *p = &xy[static_cast<std::size_t>(2 * (r[4 + i] - 1))];
      const double *q = &xy[static_cast<std::size_t>(2 * (r[4 + (i + 1) % n] - 1))];
      a += 0.5 * (p[0] * q[1] - p[1] * q[0]);
    }
    return a;
  }
};

// Two unit squares side by side and a triangle on top (points 1..7).
const std::vector<double> kStrip = {0, 0, 1, 0, 2, 0, 0, 1, 1, 1, 2, 1, 1, 2};

TEST_F(Sunoco, GoodQuadranglesAreCopiedAsTheyAre) {
  build({{4, 1, {1, 2, 5, 4}, {9, 0, 0, 8}, {}}, {4, 2, {2, 3, 6, 5}, {}, {}}, {3, 1, {4, 5, 7}, {}, {1, 2, 3}}},
        kStrip);
  const auto before = records();
  word ne = header(5), ntri = header(8), nqua = header(9);
  ASSERT_TRUE(sunoco(M, 0, 1));
  EXPECT_EQ(records(), before);
  EXPECT_EQ(header(5), ne);
  EXPECT_EQ(header(8), ntri);
  EXPECT_EQ(header(9), nqua);
  EXPECT_EQ(header(14), 2);   // two records carry references
}

TEST_F(Sunoco, BadCornersSplitIntoTwoPositiveTriangles) {
  struct row {
    const char *what;
    std::vector<double> xy;      // the quadrangle's points 1..4
    std::vector<word> diagonal;  // the split's shared nodes
  } rows[] = {
      {"reflex corner at N4", {0, 0, 2, 0, 2, 2, 1.5, 0.5}, {2, 4}},
      {"flat (N3, N4, N1)", {0, 0, 2, 0, 2, 2, 1, 1}, {2, 4}},
      {"reflex corner at N1: N1-N3 halves positive", {1.5, 1.5, 2, 0, 2, 2, 0, 2}, {1, 3}},
  };
  for (const row &r : rows) {
    SetUp();
    // With a good square beside it (points 5, 6 to the right of 2 and 3).
    std::vector<double> pts = r.xy;
    pts.insert(pts.end(), {4, 0, 4, 2});
    build({{4, 3, {1, 2, 3, 4}, {5, 0, 7, 0}, {}}, {4, 3, {2, 5, 6, 3}, {}, {}}}, pts);
    double quad_area = area(records()[0]);
    ASSERT_TRUE(sunoco(M, 0, 1)) << r.what;
    EXPECT_EQ(header(5), 3) << r.what;   // NE + 1
    EXPECT_EQ(header(8), 2) << r.what;   // NTRI + 2
    EXPECT_EQ(header(9), 1) << r.what;   // NQUA - 1
    auto out = records();
    ASSERT_EQ(out.size(), 3u);
    double sum = 0.0;
    for (int t = 0; t < 2; ++t) {
      const auto &tri = out[static_cast<std::size_t>(t)];
      EXPECT_EQ(tri[0], 3);
      EXPECT_EQ(tri[2], 3);   // subdomain kept
      EXPECT_GT(area(tri), 0.0) << r.what;
      sum += area(tri);
      int shared = 0;
      for (int i = 0; i < 3; ++i) shared += tri[4 + i] == r.diagonal[0] || tri[4 + i] == r.diagonal[1];
      EXPECT_EQ(shared, 2) << r.what;
      // Side references 5 (N1-N2) and 7 (N3-N4) stay on their sides; the
      // diagonal gets 0 (code 2: three sides, three vertices).
      ASSERT_EQ(tri[1], 7);
      EXPECT_EQ(tri[7], 2);
      for (int i = 0; i < 3; ++i) {
        word a = tri[4 + i], b = tri[4 + (i + 1) % 3], ref = tri[8 + i];
        word expect = (a == 1 && b == 2) ? 5 : ((a == 3 && b == 4) ? 7 : 0);
        EXPECT_EQ(ref, expect) << r.what << " side " << a << "-" << b;
      }
    }
    EXPECT_NEAR(sum, quad_area, 1e-14) << r.what;
    EXPECT_EQ(out[2][0], 4);
    EXPECT_EQ(header(14), 2);   // the two referenced triangles
  }
}

TEST_F(Sunoco, BannersFollowTheLibraryVerbosityAndAnotherCodeLeaves) {
  print_to_stdout();
  for (word verbosity : {0, 1}) {
    SetUp();
    print_to_stdout();
    pm_state().alloc_verbosity = verbosity;
    build({{4, 1, {1, 2, 5, 4}, {}, {}}}, kStrip);
    qv_test::StdoutCapture out;
    ASSERT_TRUE(sunoco(M, 0, 1));
    std::string text = out.finish();
    EXPECT_EQ(text.find(" MODULE SUNOCO : ") != std::string::npos, verbosity != 0) << text;
    EXPECT_EQ(text.find(" FIN DU MODULE SUNOCO : ") != std::string::npos, verbosity != 0) << text;
  }
  SetUp();
  print_to_stdout();
  pm_state().alloc_verbosity = 0;
  build({{4, 1, {1, 2, 5, 4}, {}, {}}, {2, 1, {5, 6}, {}, {}}}, kStrip);
  qv_test::StdoutCapture out;
  EXPECT_TRUE(left_through_exit([&] { EXPECT_FALSE(sunoco(M, 0, 1)); }));
  EXPECT_NE(out.finish().find(" %% ERREUR SUNOCO : L'ELEMENT      2 N'EST NI UN TRIANGLE, NI UN QUADRANGLE"),
            std::string::npos);
  // The structure is as it was and its work arrays are gone.
  EXPECT_EQ(header(5), 2);
  word type = 0, address = 0, length = 0, flag = 0;
  trouve(type, "N5SS", address, length, flag, M);
  EXPECT_EQ(address, 0);
}

TEST_F(Sunoco, BrokenHeadersPrintAndLeaveThroughTheExit) {
  struct row {
    word word_number, value;
    const char *line;
  } rows[] = {
      {4, 0, " %% ERREUR SUNOCO : POINTS ET NOEUDS NE COINCIDENT PAS."},
  };
  for (const row &r : rows) {
    SetUp();
    print_to_stdout();
    build({{4, 1, {1, 2, 5, 4}, {}, {}}}, kStrip);
    M[pm_state().nopo_table[3 * 2 + 2] + r.word_number - 1] = r.value;
    const auto before = records();
    qv_test::StdoutCapture out;
    EXPECT_TRUE(left_through_exit([&] { EXPECT_FALSE(sunoco(M, 0, 1)); }));
    std::string text = out.finish();
    EXPECT_NE(text.find(r.line), std::string::npos) << text;
    EXPECT_EQ(records(), before);
  }
}

TEST_F(Sunoco, LeftoverPairsResplitWithinTheirSubdomain) {
  // A kite cut along its long diagonal 1-2 (t1 (1, 2, 3), t2 (2, 1, 4)), and
  // beside it a sliver ear (5, 6, 7) on the unit square (6, 5, 8, 9).
  const std::vector<double> pts = {0, 0, 4, 0, 2, 0.5, 2, -0.5,      // kite 1..4
                                   10, 0, 10, 1, 9.95, 0.5, 11, 0, 11, 1};
  struct row {
    const char *what;
    word sub_t2, sub_quad;
    word changed;
  } rows[] = {{"same subdomains", 1, 1, 2}, {"different subdomains untouched", 2, 3, 0}};
  for (const row &r : rows) {
    SetUp();
    // Only the quadrangle carries references: a re-split hands them to the
    // triangle, so the rewritten array grows.
    build({{3, 1, {1, 2, 3}, {}, {}},
           {3, r.sub_t2, {2, 1, 4}, {0, 21, 22}, {1, 2, 3}},
           {3, 1, {5, 6, 7}, {}, {}},
           {4, r.sub_quad, {6, 5, 8, 9}, {0, 31, 32, 33}, {4, 5, 6, 7}}},
          pts);
    const auto before = records();
    double area_before = 0.0;
    for (const auto &e : before) area_before += area(e);
    const std::vector<word> pairs = {1, 2, 3, 4, 4, 3, 9, 1};   // (4, 3) starts on a quadrangle; 9 is no element
    word count = 0;
    ASSERT_TRUE(pm_improve_leftover_triangles(M, 0, 1, 4, pairs.data(), count)) << r.what;
    EXPECT_EQ(count, r.changed) << r.what;
    auto out = records();
    ASSERT_EQ(out.size(), 4u);
    if (r.changed == 0) {
      EXPECT_EQ(out, before) << r.what;
      continue;
    }
    double area_after = 0.0;
    for (std::size_t k = 0; k < 4; ++k) {
      EXPECT_EQ(out[k][0], before[k][0]);   // codes kept
      EXPECT_GT(area(out[k]), 0.0) << r.what << " " << k;
      area_after += area(out[k]);
    }
    EXPECT_NEAR(area_after, area_before, 1e-13);
    // The kite's new diagonal 3-4: t1 = (1, 4, 3), t2 = (2, 3, 4).
    EXPECT_EQ(std::vector<word>(out[0].begin() + 4, out[0].begin() + 7), (std::vector<word>{1, 4, 3}));
    EXPECT_EQ(std::vector<word>(out[1].begin() + 4, out[1].begin() + 7), (std::vector<word>{2, 3, 4}));
    // Side 1-4 keeps its reference 21 on t1, side 4-2 its 22 on t2.
    ASSERT_EQ(out[0][1], 7);
    EXPECT_EQ(out[0][8], 21);
    ASSERT_EQ(out[1][1], 7);
    EXPECT_EQ(out[1][10], 22);
    // The ear changed and every outer side of the pentagon kept its
    // reference: 31 (5-8), 32 (8-9), 33 (9-6), wherever they went.
    EXPECT_NE(out[2], before[2]);
    int found = 0;
    for (std::size_t k : {std::size_t{2}, std::size_t{3}}) {
      const auto &e = out[k];
      word n = e[3];
      if (e[1] == 0) continue;
      ASSERT_EQ(e[1], 1 + 2 * n);
      for (word i = 0; i < n; ++i) {
        word a = e[static_cast<std::size_t>(4 + i)], b = e[static_cast<std::size_t>(4 + (i + 1) % n)];
        word ref = e[static_cast<std::size_t>(4 + n + 1 + i)];
        word expect = (a == 5 && b == 8) ? 31 : (a == 8 && b == 9) ? 32 : (a == 9 && b == 6) ? 33 : 0;
        EXPECT_EQ(ref, expect) << a << "-" << b;
        found += ref != 0;
      }
    }
    EXPECT_EQ(found, 3);
    EXPECT_EQ(header(26), pm_state().nopo_table[3 * 5 + 3]);
  }
}

}  // namespace
}  // namespace tavrel_test
