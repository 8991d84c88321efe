// Re-splitting leftover pairs: the diagonal swap of two triangles and the
// best triangle and quadrangle of a pentagon, checked by geometry of the
// test's own.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "cleaner/tavrel/srcMesh/element_rewrite.h"
#include "cleaner/tavrel/tests/tavrel_kit.h"

namespace tavrel_test {
namespace {

using TavrelElementRewrite = Tavrel;

// One ":ELM" record: subdomain, nodes, side and vertex references, code.
std::vector<word> elm_record(word subdomain, std::vector<word> nodes, std::vector<word> sides,
                             std::vector<word> vertices) {
  std::vector<word> r(14, 0);
  r[0] = subdomain;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    r[1 + i] = nodes[i];
    r[5 + i] = sides[i];
    r[9 + i] = vertices[i];
  }
  r[13] = static_cast<word>(nodes.size());
  return r;
}

double signed_area(const std::vector<double> &xy, const word *nodes, int n) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) {
    const double *p = &xy[static_cast<std::size_t>(2 * (nodes[i] - 1))];
    const double *q = &xy[static_cast<std::size_t>(2 * (nodes[(i + 1) % n] - 1))];
    s += p[0] * q[1] - p[1] * q[0];
  }
  return 0.5 * s;
}

// The directed outer sides of the elements with their references, and the
// vertex references by node; a side seen in both directions is inner.
struct references {
  std::map<std::pair<word, word>, word> outer;
  std::map<word, word> vertex;
  std::vector<word> inner_refs;
};
references collect(const std::vector<word> &elm) {
  references r;
  std::map<std::pair<word, word>, word> sides;
  for (std::size_t k = 0; k < elm.size() / 14; ++k) {
    const word *e = &elm[14 * k];
    int n = static_cast<int>(e[13]);
    for (int i = 0; i < n; ++i) {
      sides[{e[1 + i], e[1 + (i + 1) % n]}] = e[5 + i];
      r.vertex[e[1 + i]] = e[9 + i];
    }
  }
  for (auto &[side, ref] : sides) {
    if (sides.count({side.second, side.first})) r.inner_refs.push_back(ref);
    else r.outer[side] = ref;
  }
  return r;
}

// Both records sound after a change: counter-clockwise, the union's area
// kept, the outer sides and corners with their references, the inner side 0 both ways.
void expect_same_union(const std::vector<double> &xy, const std::vector<word> &before,
                       const std::vector<word> &after) {
  double area_before = 0.0, area_after = 0.0;
  for (int k = 0; k < 2; ++k) {
    area_before += signed_area(xy, &before[static_cast<std::size_t>(14 * k + 1)], static_cast<int>(before[14 * k + 13]));
    double a = signed_area(xy, &after[static_cast<std::size_t>(14 * k + 1)], static_cast<int>(after[14 * k + 13]));
    EXPECT_GT(a, 0.0);
    area_after += a;
    EXPECT_EQ(after[14 * k + 13], before[14 * k + 13]);   // a triangle stays a triangle
    EXPECT_EQ(after[14 * k], before[14 * k]);
  }
  EXPECT_NEAR(area_after, area_before, 1e-14);
  references b = collect(before), a = collect(after);
  EXPECT_EQ(a.outer, b.outer);
  EXPECT_EQ(a.vertex, b.vertex);
  EXPECT_EQ(a.inner_refs, (std::vector<word>{0, 0}));   // both ways round
}

TEST_F(TavrelElementRewrite, TrianglePairSwapsOnlyForAStrictGain) {
  struct row {
    const char *what;
    std::vector<double> xy;   // points a, b, e, d (nodes 1..4)
    word result;
  } rows[] = {
      {"poor diagonal of a convex kite", {0, 0, 4, 0, 2, 0.5, 2, -0.5}, 0},
      {"square: equal sums", {0, 0, 1, 1, 0, 1, 1, 0}, -1},
      {"non-convex: a new triangle would fold", {0, 0, 1, 0, 3, 1, 3, -1}, -1},
      {"a flat triangle swapped away", {0, 0, 2, 0, 1, 0.5, 1, 0}, 0},
  };
  for (const row &r : rows) {
    // t1 = (a, b, e) sides (ab 0, be 11, ea 12); t2 = (b, a, d) sides
    // (ba 0, ad 21, db 22); vertex references a 1, b 2, e 3, d 4.
    std::vector<word> elm = elm_record(5, {1, 2, 3}, {0, 11, 12}, {1, 2, 3});
    std::vector<word> t2 = elm_record(5, {2, 1, 4}, {0, 21, 22}, {2, 1, 4});
    elm.insert(elm.end(), t2.begin(), t2.end());
    const std::vector<word> before = elm;
    word result = 7;
    tavrel::pm_swap_tri_pair(r.xy.data(), elm.data(), 1, 2, 2, 4, result);
    EXPECT_EQ(result, r.result) << r.what;
    if (result != 0) {
      EXPECT_EQ(elm, before) << r.what;
      continue;
    }
    EXPECT_EQ(elm, (std::vector<word>{5, 1, 4, 3, 0, 21, 0, 12, 0, 1, 4, 3, 0, 3,
                                      5, 2, 3, 4, 0, 11, 0, 22, 0, 2, 3, 4, 0, 3}))
        << r.what;
    expect_same_union(r.xy, before, elm);
  }
}

TEST_F(TavrelElementRewrite, PentagonTakesItsBestTriangleAndQuadrangle) {
  // Triangle (a, b, e), quadrangle (b, a, q3, q4): nodes a 1, b 2, e 3,
  // q3 4, q4 5; side references a-q3 31, q3-q4 32, q4-b 33, b-e 34,
  // e-a 35; vertex references 41..45 by node.
  struct row {
    const char *what;
    std::vector<double> xy;
    word result;
  } rows[] = {
      {"house: square and equilateral roof", {0, 1, 1, 1, 0.5, 1.8660254037844386, 0, 0, 1, 0}, -1},
      {"sliver ear on a square", {0, 0, 0, 1, -0.05, 0.5, 1, 0, 1, 1}, 0},
      {"fan of a stretched pentagon", {0, 0, 3, 0.2, 1.5, 0.6, 0.5, -1, 2.5, -1}, 0},
  };
  for (const row &r : rows) {
    std::vector<word> elm = elm_record(2, {1, 2, 3}, {0, 34, 35}, {41, 42, 43});
    std::vector<word> q = elm_record(2, {2, 1, 4, 5}, {0, 31, 32, 33}, {42, 41, 44, 45});
    elm.insert(elm.end(), q.begin(), q.end());
    const std::vector<word> before = elm;
    ASSERT_GT(signed_area(r.xy, &before[1], 3), 0.0) << r.what;
    ASSERT_GT(signed_area(r.xy, &before[15], 4), 0.0) << r.what;
    word result = 7;
    tavrel::pm_resplit_tri_quad(r.xy.data(), elm.data(), 1, 2, 2, 5, result);
    EXPECT_EQ(result, r.result) << r.what;
    if (result != 0) {
      EXPECT_EQ(elm, before) << r.what;
      continue;
    }
    expect_same_union(r.xy, before, elm);
    // The triangle's three and the quadrangle's four nodes are distinct
    // corners of the pentagon, and the pair changed.
    EXPECT_NE(elm, before) << r.what;
    EXPECT_EQ(elm[4], 0);   // a triangle's fourth node stays empty
  }
}

}  // namespace
}  // namespace tavrel_test
