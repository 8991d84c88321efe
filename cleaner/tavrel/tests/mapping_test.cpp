// The structured mapping (algorithm 0): the side-count table through the
// patch entry, each mesh checked for orientation, area and contour by the
// test's own arithmetic; the numberings; the three-sided filling; the
// quality bound and the forced-point rule.

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "cleaner/tavrel/srcMesh/algorithms.h"
#include "cleaner/tavrel/srcMesh/mapping.h"
#include "cleaner/tavrel/tests/patch_kit.h"
#include "testing/capture.h"

namespace tavrel_test {
namespace {

using namespace tavrel;

class Mapping : public PatchEntry {
 protected:
  void SetUp() override {
    PatchEntry::SetUp();
    pm_set_work_words(200000);
  }
};

// A polygon with corners `corners` (counter-clockwise) and S(k) nodes on
// side k, corners shared, evenly spaced.
std::vector<double> polygon(const std::vector<double> &corners, const std::vector<word> &S) {
  std::vector<double> p;
  word ns = static_cast<word>(S.size());
  for (word k = 0; k < ns; ++k) {
    const double *a = &corners[2 * k], *b = &corners[2 * ((k + 1) % ns)];
    for (word j = 0; j + 1 < S[k]; ++j) {
      double w = static_cast<double>(j) / static_cast<double>(S[k] - 1);
      p.insert(p.end(), {a[0] + w * (b[0] - a[0]), a[1] + w * (b[1] - a[1])});
    }
  }
  return p;
}

double shoelace(const std::vector<double> &p) {
  double a = 0;
  std::size_t n = p.size() / 2;
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t j = (i + 1) % n;
    a += (p[2 * i] * p[2 * j + 1] - p[2 * j] * p[2 * i + 1]) / 2;
  }
  return a;
}

// Every element counter-clockwise with positive area, the areas summing to
// the polygon's, every inner side shared by two elements in opposite
// directions and the boundary sides exactly the contour's.
void expect_valid(const pm_patch_mesh &r, const std::vector<double> &rim) {
  const word nc = static_cast<word>(rim.size() / 2);
  std::map<std::pair<word, word>, int> sides;
  double area = 0;
  for (word e = 0; e < r.element_count; ++e) {
    const word *v = r.elements + 4 * e;
    word n = v[3] == 0 ? 3 : 4;
    double a = 0;
    for (word k = 0; k < n; ++k) {
      ASSERT_GE(v[k], 1);
      ASSERT_LE(v[k], r.vertex_count);
      const double *x = r.uv + 2 * (v[k] - 1), *y = r.uv + 2 * (v[(k + 1) % n] - 1);
      a += (x[0] * y[1] - y[0] * x[1]) / 2;
      ++sides[{v[k], v[(k + 1) % n]}];
    }
    EXPECT_GT(a, 0.0) << "element " << e + 1;
    area += a;
  }
  EXPECT_NEAR(area, shoelace(rim), 1e-12);
  for (const auto &[key, count] : sides) {
    EXPECT_EQ(count, 1);
    bool border = !sides.count({key.second, key.first});
    bool contour = key.first <= nc && key.second <= nc && key.second == key.first % nc + 1;
    EXPECT_EQ(border, contour) << key.first << "-" << key.second;
  }
  for (word i = 0; i < 2 * nc; ++i) EXPECT_EQ(r.uv[i], rim[static_cast<std::size_t>(i)]);
  for (word i = 0; i < nc; ++i) {
    EXPECT_EQ(r.xyz[3 * i], rim[static_cast<std::size_t>(2 * i)]);
    EXPECT_EQ(r.xyz[3 * i + 2], 0.0);
  }
}

struct outcome {
  word result = 0, points = 0, elements = 0, triangles = 0;
};

// A bent sheet: z = 0.1 u^2 + 0.05 u v.
double bent_z(double u, double v) { return 0.1 * u * u + 0.05 * u * v; }
int bent(word /*user_data*/, const double *uv, double *xyz, word count) {
  for (word i = 0; i < count; ++i) {
    xyz[3 * i] = uv[2 * i], xyz[3 * i + 1] = uv[2 * i + 1], xyz[3 * i + 2] = bent_z(uv[2 * i], uv[2 * i + 1]);
  }
  return 0;
}

outcome run(const std::vector<double> &rim, const std::vector<word> &S, word option, mesh_data &m,
            word interior = 0, bool on_sheet = false) {
  patch_data p;
  p.add_component(rim);
  if (on_sheet)
    for (std::size_t i = 0; i < rim.size() / 2; ++i) p.xyz[3 * i + 2] = bent_z(rim[2 * i], rim[2 * i + 1]);
  for (word i = 0; i < interior; ++i) p.add_interior(rim[0] + 0.1 * (i + 1) * (rim[4] - rim[0]) + 0.01, rim[1] + 0.01);
  p.sides = S;
  outcome o;
  o.result = DozaDidud_OnePatch(p.get(), 0, option, on_sheet ? bent : nullptr, on_sheet ? 1 : 0, m.get());
  o.points = m.mesh.vertex_count;
  o.elements = m.mesh.element_count;
  for (word e = 0; e < o.elements; ++e) o.triangles += m.mesh.elements[4 * e + 3] == 0 ? 1 : 0;
  return o;
}

const std::vector<double> kSquare = {0, 0, 2, 0, 2, 2, 0, 2};
const std::vector<double> kTriangle = {0, 0, 3, 0, 0, 3};

TEST_F(Mapping, SideCountTable) {
  struct row {
    std::vector<double> corners;
    std::vector<word> S;
    word option, result, points, elements, triangles;
  };
  const row rows[] = {
      {kSquare, {3, 3, 3, 3}, 1, 1, 9, 4, 0},
      {kSquare, {3, 3, 3, 3}, 0, 1, 9, 8, 8},
      {kSquare, {5, 4, 5, 4}, 0, 1, 20, 24, 24},
      {kSquare, {4, 3, 5, 3}, 1, 0, 0, 0, 0},
      {kTriangle, {4, 4, 5}, 1, 1, 14, 8, 0},
      {kTriangle, {4, 4, 5}, 0, 1, 14, 16, 16},
      {kTriangle, {3, 3, 3}, 1, 1, 7, 3, 0},
      {kTriangle, {3, 3, 4}, 1, 0, 0, 0, 0},
      {kTriangle, {3, 3, 5}, 1, 0, 0, 0, 0},
      {kTriangle, {5, 5, 5}, 0, 1, 15, 16, 16},   // the three-sided mapping
      {kTriangle, {5, 5, 5}, 1, 1, 19, 12, 0},    // qmapsx: one grid per corner
      {kTriangle, {5, 5, 6}, 0, 0, 0, 0, 0},      // qmapsx refuses E(1) = 6
      {{0, 0, 4, 0, 5, 2, 2, 4, -1, 2}, {3, 3, 3, 3, 3}, 1, 1, 11, 5, 0},
      {{0, 0, 4, 0, 5, 2, 4, 4, 0, 4, -1, 2}, {3, 3, 3, 3, 3, 3}, 1, 1, 13, 6, 0},
      {{0, 0, 4, 0, 5, 2, 2, 4, -1, 2}, {5, 5, 5, 5, 5}, 0, 1, 31, 40, 40},
  };
  for (const row &r : rows) {
    std::vector<double> rim = polygon(r.corners, r.S);
    SCOPED_TRACE(testing::Message() << r.S.size() << " sides, S(1) " << r.S[0] << " S(3) " << r.S[2] << " option "
                                    << r.option);
    mesh_data m(200, 400);
    outcome o = run(rim, r.S, r.option, m);
    EXPECT_EQ(r.result, o.result) << cln_pm_get_error_code();
    if (r.result == 0) continue;
    EXPECT_EQ(r.points, o.points);
    EXPECT_EQ(r.elements, o.elements);
    EXPECT_EQ(r.triangles, o.triangles);
    expect_valid(m.mesh, rim);
  }
}

TEST_F(Mapping, OnABentSheet) {
  // The inner points lie on the surface; the contour keeps the caller's
  // positions exactly.
  struct row {
    std::vector<double> corners;
    std::vector<word> S;
    word option, points;
  };
  const row rows[] = {{kSquare, {5, 5, 5, 5}, 0, 25}, {kTriangle, {5, 5, 5}, 0, 15}, {kTriangle, {4, 4, 5}, 1, 14}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.S.size());
    std::vector<double> rim = polygon(r.corners, r.S);
    mesh_data m(200, 400);
    outcome o = run(rim, r.S, r.option, m, 0, true);
    ASSERT_EQ(1, o.result) << cln_pm_get_error_code();
    ASSERT_EQ(r.points, o.points);
    const word nc = static_cast<word>(rim.size() / 2);
    for (word i = 0; i < nc; ++i) EXPECT_EQ(bent_z(rim[2 * i], rim[2 * i + 1]), m.mesh.xyz[3 * i + 2]);
    for (word i = nc; i < o.points; ++i) {
      const double *uv = m.mesh.uv + 2 * i, *xyz = m.mesh.xyz + 3 * i;
      EXPECT_NEAR(bent_z(uv[0], uv[1]), xyz[2], 1e-12) << i + 1;
      EXPECT_NEAR(uv[0], xyz[0], 1e-12);
    }
    for (word i = 0; i < 2 * nc; ++i) EXPECT_EQ(m.mesh.uv[i], rim[static_cast<std::size_t>(i)]);
    // Orientation and covering in the parameter plane.
    double area = 0;
    for (word e = 0; e < o.elements; ++e) {
      const word *v = m.mesh.elements + 4 * e;
      word n = v[3] == 0 ? 3 : 4;
      double a = 0;
      for (word k = 0; k < n; ++k) {
        const double *x = m.mesh.uv + 2 * (v[k] - 1), *y = m.mesh.uv + 2 * (v[(k + 1) % n] - 1);
        a += (x[0] * y[1] - y[0] * x[1]) / 2;
      }
      EXPECT_GT(a, 0.0);
      area += a;
    }
    EXPECT_NEAR(shoelace(rim), area, 1e-12);
  }
}

TEST_F(Mapping, TheStripAndItsRefusals) {
  // S = (5, 1, 5, 1): 8 contour points, point k facing point 10 - k.
  std::vector<double> rim;
  for (int i = 0; i < 5; ++i) rim.insert(rim.end(), {1.0 * i, 0.0});
  for (int i = 3; i >= 1; --i) rim.insert(rim.end(), {1.0 * i, 1.0});
  for (word option : {word{1}, word{0}}) {
    mesh_data m(50, 50);
    outcome o = run(rim, {5, 1, 5, 1}, option, m);
    ASSERT_EQ(1, o.result);
    EXPECT_EQ(8, o.points);
    const std::vector<word> first(m.elements.begin(), m.elements.begin() + 16);
    if (option == 1) {
      EXPECT_EQ(first, (std::vector<word>{1, 2, 8, 0, 2, 3, 7, 8, 3, 4, 6, 7, 4, 5, 6, 0}));
      EXPECT_EQ(4, o.elements);
    } else {
      EXPECT_EQ(6, o.elements);
      EXPECT_EQ(6, o.triangles);
    }
    expect_valid(m.mesh, rim);
  }
  // (2, 1, 2, 1) has nothing to map.
  mesh_data m(50, 50);
  EXPECT_EQ(0, run({0, 0, 1, 0, 1, 1, 0, 1}, {2, 1, 2, 1}, 1, m).result);
}

TEST_F(Mapping, FlatRegularSquareSplitsLikeAChequerboard) {
  const word n = 5;
  std::vector<double> rim = polygon(kSquare, {n, n, n, n});
  mesh_data m(200, 400);
  ASSERT_EQ(1, run(rim, {n, n, n, n}, 0, m).result);
  expect_valid(m.mesh, rim);
  std::vector<word> per2(n * n), quads(4 * (n - 1) * (n - 1)), perm(n * n);
  for (word i = 0; i < n * n; ++i) per2[i] = i + 1;
  pm_grid_numbering(n, n, per2.data(), quads.data(), perm.data());
  for (word q = 0; q < (n - 1) * (n - 1); ++q) {
    word k = q % (n - 1) + 1, l = q / (n - 1) + 1;
    const word *kept = m.mesh.elements + 4 * q;
    // Along 1-3 the first triangle keeps P3, along 2-4 it keeps P4.
    word expected = (k + l) % 2 == 0 ? quads[4 * q + 2] : quads[4 * q + 3];
    EXPECT_EQ(expected, kept[2]) << "row " << k << " column " << l;
  }
}

TEST_F(Mapping, GridNumbering) {
  // 3 x 3: boundary 1..8 down the first column, along the last row, up the
  // last column, back along the first row; the centre 9.
  std::vector<word> per2 = {1, 2, 3, 4, 5, 6, 7, 8, 9}, elements(16), perm(9);
  pm_grid_numbering(3, 3, per2.data(), elements.data(), perm.data());
  EXPECT_EQ(perm, (std::vector<word>{1, 8, 7, 2, 9, 6, 3, 4, 5}));
  EXPECT_EQ(elements, (std::vector<word>{1, 2, 9, 8, 2, 3, 4, 9, 8, 9, 6, 7, 9, 4, 5, 6}));
  word ne = 0;
  std::vector<word> nugl = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, tri(4 * 9), tperm(10);
  pm_triangle_grid_numbering(4, nugl.data(), ne, tri.data(), tperm.data());
  EXPECT_EQ(9, ne);
  EXPECT_EQ(tperm, (std::vector<word>{1, 2, 3, 4, 9, 10, 5, 8, 6, 7}));
  EXPECT_EQ(std::vector<word>(tri.begin(), tri.begin() + 8), (std::vector<word>{1, 2, 9, 0, 2, 10, 9, 0}));
  word npco[7] = {}, err = 0;
  const word s445[3] = {4, 4, 5};
  pm_polygon_split_counts(3, s445, npco, err);
  EXPECT_EQ(0, err);
  EXPECT_EQ(3, npco[0]);
  EXPECT_EQ(3, npco[1]);
  EXPECT_EQ(2, npco[2]);
  const word s4[4] = {3, 3, 3, 3}, s2[3] = {3, 3, 2};
  pm_polygon_split_counts(4, s4, npco, err);
  EXPECT_EQ(1, err);
  pm_polygon_split_counts(3, s2, npco, err);
  EXPECT_EQ(1, err);
}

TEST_F(Mapping, ThreeSidedFilling) {
  // Straight even sides A -> B, B -> C, A -> C: the nodes A + (i-1)/(n-1)
  // (B - A) + (j-1)/(n-1) (C - A).
  const double A[3] = {1, 1, 0}, B[3] = {5, 2, 1}, C[3] = {2, 6, -1};
  const word n = 6;
  auto side = [&](const double *p, const double *q) {
    std::vector<double> s;
    for (word k = 0; k < n; ++k)
      for (int c = 0; c < 3; ++c) s.push_back(p[c] + static_cast<double>(k) / (n - 1) * (q[c] - p[c]));
    return s;
  };
  std::vector<double> s1 = side(A, B), s2 = side(B, C), s3 = side(A, C), t1(n), t2(n), t3(n), out(3 * 20, -7.0);
  ASSERT_TRUE(pm_fill_three_sided(n, s1.data(), s2.data(), s3.data(), t1.data(), t2.data(), t3.data(), out.data(), 2));
  word slot = 2;
  for (word j = 2; j <= n - 2; ++j)
    for (word i = 2; i <= n - j; ++i, ++slot)
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(A[c] + (i - 1.0) / (n - 1) * (B[c] - A[c]) + (j - 1.0) / (n - 1) * (C[c] - A[c]),
                    out[3 * (slot - 1) + c], 1e-12)
            << i << " " << j;
  EXPECT_EQ(-7.0, out[0]);
  EXPECT_EQ(-7.0, out[3 * (slot - 1)]);
  EXPECT_DOUBLE_EQ(0.4, t1[2]);
  double a, b, c;
  pm_line_through_points(1, 2, 3, 5, a, b, c);
  EXPECT_EQ(3.0, a);
  EXPECT_EQ(-2.0, b);
  EXPECT_EQ(1.0, c);  // 3x - 2y + 1 = 0 through both
}

TEST_F(Mapping, ThreeSidedFillingStopsOnAParameterOutsideItsSide) {
  // Parameters inside their sides always give crossings inside them; a
  // side with a NaN point gives parameters no interval holds.
  const word n = 4;
  std::vector<double> s1(3 * n), s2(3 * n), s3(3 * n), t1(n), t2(n), t3(n), out(3 * 10, -7.0);
  for (word k = 0; k < n; ++k) {
    s1[3 * k] = k, s2[3 * k] = n - 1 - k, s2[3 * k + 1] = k, s3[3 * k + 1] = k;
  }
  s1[3] = std::nan("");
  pm_set_error_code(0);
  bool left = left_through_exit(
      [&] { pm_fill_three_sided(n, s1.data(), s2.data(), s3.data(), t1.data(), t2.data(), t3.data(), out.data(), 1); });
  EXPECT_TRUE(left);
  // Unarmed, the exit returns: the routine stops there, nothing written.
  EXPECT_FALSE(pm_fill_three_sided(n, s1.data(), s2.data(), s3.data(), t1.data(), t2.data(), t3.data(), out.data(), 1));
  EXPECT_EQ(-7.0, out[0]);
}

// qmapsx run in place of the entry's algorithm with a QMAXI of the test's.
double g_qmaxi = 10.0;
void qmapsx_double(const pm_algorithm_args &a) {
  qmapsx(pm_memory{a.memory}, *a.mesh, a.patch->vertex_count, a.patch->side_count, a.patch->side_vertex_counts,
         *a.option, g_qmaxi);
}

TEST_F(Mapping, QualityBound) {
  // A 100 x 1 rectangle on a 3 x 3 grid: its triangles are needles (worst
  // quality well below 0.1).
  std::vector<double> rim = polygon({0, 0, 100, 0, 100, 1, 0, 1}, {3, 3, 3, 3});
  pm_set_algorithm_double(qmapsx_double);
  for (double q : {10.0, 0.5, 100000.0}) {
    g_qmaxi = q;
    ::setenv("KOLMAR_DEBUG", "-1", 1);
    pm_close_trace_unit();
    pm_state().env_read = 0;
    mesh_data m(50, 50);
    qv_test::StdoutCapture out;
    outcome o = run(rim, {3, 3, 3, 3}, 0, m);
    std::string text = out.finish();
    SCOPED_TRACE(q);
    EXPECT_NE(std::string::npos, text.find("REGULARISATION FINALE")) << text;
    EXPECT_NE(std::string::npos, text.find("QMAXI QMAX 1/QMAXI")) << text;
    if (q == 10.0) {
      EXPECT_EQ(0, o.result);
      EXPECT_NE(std::string::npos, text.find(" QMAPSX Refus")) << text;
    } else {
      EXPECT_EQ(1, o.result);
      EXPECT_NE(std::string::npos, text.find(" QMAPSX Ok")) << text;
      expect_valid(m.mesh, rim);
    }
  }
  pm_set_algorithm_double(nullptr);
}

TEST_F(Mapping, ForcedPoints) {
  // Two forced points: a 4 x 7 grid adds 10 points and keeps its mesh
  // with the two lines; a 3 x 3 grid adds 1 and empties the counts.
  print_to_stdout();
  for (word e : {word{7}, word{3}}) {
    word n = e == 7 ? 4 : 3;
    std::vector<double> rim = polygon(kSquare, {n, e, n, e});
    mesh_data m(200, 400);
    qv_test::StdoutCapture out;
    outcome o = run(rim, {n, e, n, e}, 1, m, 2);
    std::string text = out.finish();
    if (e == 7) {
      EXPECT_EQ(1, o.result);
      EXPECT_EQ(28, o.points);
      EXPECT_EQ(18, o.elements);
      EXPECT_NE(std::string::npos, text.find(" TRAITEMENT A EFFECTUER POUR L'INTEGRATION DES\n POINTS FORCES"))
          << text;
    } else {
      EXPECT_EQ(0, o.result);
      EXPECT_EQ(std::string::npos, text.find("POINTS FORCES")) << text;
    }
  }
}

}  // namespace
}  // namespace tavrel_test
