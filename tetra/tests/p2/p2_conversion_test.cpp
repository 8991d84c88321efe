// Ten-node elements: the Jacobian tests, corners and shells, node creation
// and numbering, and the conversion through the exported functions checked
// by the kit's own Bernstein test.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "quorvane/context.h"
#include "quorvane/mesh.h"
#include "quorvane/tetra.h"
#include "quorvane/tetra_lifecycle.h"
#include "testing/alloc_hook.h"
#include "testing/full_tests.h"
#include "testing/message_recorder.h"
#include "testing/surface_io.h"
#include "tetra/kernel/messages/session_hooks.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/p2/p2_elements.h"
#include "tetra/tests/kit/kernel_record.h"
#include "tetra/tests/kit/p2_check.h"
#include "tetra/tests/kit/six_node_surface.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/tests/kit/volume_quality.h"

namespace {

using qv::tetra::kint;
const kint k1 = 1;

// Points 1..4 the vertices of a tetrahedron, 5..10 its edge midpoints.
struct Element {
  std::vector<double> coor;
  kint verts[4] = {1, 2, 3, 4};
  kint nodes[6] = {5, 6, 7, 8, 9, 10};
  explicit Element(std::array<std::array<double, 3>, 4> v) {
    for (auto &p : v) coor.insert(coor.end(), p.begin(), p.end());
    static constexpr int ends[6][2] = {{0, 1}, {1, 2}, {0, 2}, {0, 3}, {1, 3}, {2, 3}};
    for (auto &e : ends)
      for (int c = 0; c < 3; ++c) coor.push_back((v[e[0]][c] + v[e[1]][c]) * 0.5);
  }
  double *node(int j) { return coor.data() + 3 * (nodes[j - 1] - 1); }
  tetra_kit::TenNodes ten() const {
    tetra_kit::TenNodes t;
    for (int i = 0; i < 10; ++i)
      for (int c = 0; c < 3; ++c) t[i][c] = coor[3 * i + c];
    return t;
  }
};

Element reference() { return Element({{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}); }
Element skewed() { return Element({{{0.1, 0.2, 0}, {2, 0.1, 0.3}, {0.4, 1.5, 0.2}, {0.3, 0.2, 1.7}}}); }

struct P2 : ::testing::Test {
  qv::tetra::KernelRecord &r = tetra_kit::quiet_record_one();
  void bounds(Element &e, double &low, double &value) {
    qv::tetra::p2_jacobian_bounds(k1, k1, e.nodes, e.verts, e.coor.data(), low, value);
  }
};

TEST_F(P2, StraightElementsHaveTheirLinearJacobianEverywhere) {
  for (bool reversed : {false, true}) {
    Element e = skewed();
    if (reversed) std::swap(e.verts[1], e.verts[2]), std::swap(e.nodes[0], e.nodes[2]),
        std::swap(e.nodes[4], e.nodes[5]);
    const double det = qv::tetra::p2_linear_jacobian(k1, e.coor.data(), e.verts[0], e.verts[1], e.verts[2],
                                                     e.verts[3]);
    EXPECT_EQ(det > 0, !reversed);
    double low = 0, value = 0;
    bounds(e, low, value);
    for (double c : r.m_jacjac.SAVJAC) EXPECT_NEAR(c, det, 1e-12 * std::abs(det));
    EXPECT_NEAR(low, det, 1e-12 * std::abs(det));
    if (reversed)
      EXPECT_NEAR(value, 20 * det, 1e-11 * std::abs(det));
    else
      EXPECT_NEAR(value, 1.0, 1e-13);
    double l2 = 0, v2 = 0, l3 = 0, v3 = 0;
    qv::tetra::p2_jacobian_min_coefficient(k1, k1, e.nodes, e.verts, e.coor.data(), l2, v2);
    qv::tetra::p2_control_net_jacobian_bounds(k1, k1, e.nodes, e.verts, e.coor.data(), l3, v3);
    EXPECT_NEAR(l2, det, 1e-12 * std::abs(det));
    EXPECT_NEAR(l3, det, 1e-12 * std::abs(det));
    EXPECT_NEAR(v2, reversed ? det : 1.0, 1e-11 * std::abs(det));
    EXPECT_NEAR(v3, reversed ? 20 * det : 1.0, 1e-11 * std::abs(det));
  }
}

TEST_F(P2, InvalidElementsGiveTheSumOfTheirNonPositiveCoefficients) {
  // A vertex value below 0: N1 pulled beyond V2 folds the corner at V2.
  Element e = reference();
  e.node(1)[0] = 0.9;
  double low = 0, value = 0;
  bounds(e, low, value);
  EXPECT_LE(value, 0);
  double negatives = 0, sum = 0;
  for (double c : r.m_jacjac.SAVJAC) negatives += c <= 0 ? c : 0, sum += c;
  EXPECT_DOUBLE_EQ(value, negatives);
  EXPECT_DOUBLE_EQ(low, 0.05 * sum);
  EXPECT_FALSE(tetra_kit::p2_check_element(e.ten()).valid);
  // A degenerate element: every coefficient 0, invalid with 0.
  Element flat({{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}});
  bounds(flat, low, value);
  EXPECT_EQ(value, 0);
}

// Random curvings of the reference element: an element whose only
// non-positive coefficient is an edge one is valid after the refinement
// exactly when the kernel says so, and the kit's check agrees everywhere.
TEST_F(P2, EdgeRefinementClearsASlightlyNegativeEdgeCoefficient) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> shift(-0.22, 0.22);
  int refined = 0, face_negative = 0;
  for (int trial = 0; trial < 20000 && (refined < 3 || face_negative < 3); ++trial) {
    Element e = reference();
    for (int j = 1; j <= 6; ++j)
      for (int c = 0; c < 3; ++c) e.node(j)[c] += shift(random);
    double l0 = 0, plain = 0;
    qv::tetra::p2_jacobian_min_coefficient(k1, k1, e.nodes, e.verts, e.coor.data(), l0, plain);
    double low = 0, value = 0;
    bounds(e, low, value);
    if (plain > 0) {
      EXPECT_DOUBLE_EQ(value, plain);
      EXPECT_TRUE(tetra_kit::p2_check_element(e.ten()).valid);
      continue;
    }
    if (value > 0) {
      ++refined;
      // SAVJAC holds the refined list: all positive.
      for (double c : r.m_jacjac.SAVJAC) EXPECT_GT(c, 0);
      EXPECT_GE(value, 1.0);
      EXPECT_TRUE(tetra_kit::p2_check_element(e.ten()).valid);
    } else {
      bool face = false;
      for (int i = 16; i < 20; ++i) face |= r.m_jacjac.SAVJAC.data[i] <= 0;
      face_negative += face;
    }
  }
  EXPECT_GE(refined, 3);
  EXPECT_GE(face_negative, 3);
}

TEST_F(P2, CornerJacobiansFollowTheirEdgeNodes) {
  Element e = skewed();
  const double six_v = qv::tetra::p2_linear_jacobian(k1, e.coor.data(), 1, 2, 3, 4);
  double c[5];
  for (kint q = 0; q <= 4; ++q) qv::tetra::p2_corner_jacobian(k1, k1, e.nodes, e.verts, "NOEUDS", e.coor.data(), q, c[q]);
  for (int q = 1; q <= 4; ++q) EXPECT_NEAR(c[q], six_v, 1e-12 * six_v);
  EXPECT_NEAR(c[0], six_v / 8, 1e-12 * six_v);
  Element f = reference();
  double before[5], after[5];
  for (kint q = 1; q <= 4; ++q) qv::tetra::p2_corner_jacobian(k1, k1, f.nodes, f.verts, "NOEUDS", f.coor.data(), q, before[q]);
  // N1 moved 0.6 of the way toward V3.
  for (int c3 = 0; c3 < 3; ++c3) f.node(1)[c3] += 0.6 * (f.coor[6 + c3] - f.node(1)[c3]);
  for (kint q = 1; q <= 4; ++q) qv::tetra::p2_corner_jacobian(k1, k1, f.nodes, f.verts, "NOEUDS", f.coor.data(), q, after[q]);
  EXPECT_LT(after[1], 0);
  EXPECT_LT(after[2], 0);
  EXPECT_EQ(after[3], before[3]);
  EXPECT_EQ(after[4], before[4]);
}

// n elements (A, B, R_i, R_i+1) around the edge A = 1, B = 2; open when
// the ring does not close.
struct Ring {
  std::vector<kint> elem, neig;
  Ring(int n, bool closed) {
    const int m = closed ? n : n;
    for (int i = 0; i < m; ++i) {
      const kint ri = 3 + i, rj = 3 + (i + 1) % (closed ? n : n + 1);
      elem.insert(elem.end(), {1, 2, ri, closed ? rj : 3 + i + 1});
      const kint next = i + 2 <= m ? i + 2 : (closed ? 1 : 0), prev = i >= 1 ? i : (closed ? m : 0);
      neig.insert(neig.end(), {0, 0, next, prev});
    }
  }
  std::vector<kint> shell(kint seed, kint a, kint b, kint cap) {
    std::vector<kint> list(cap + 2);
    kint len = 0;
    qv::tetra::p2_edge_shell(k1, seed, a, b, elem.data(), neig.data(), len, cap, list.data());
    list.resize(len);
    return list;
  }
};

TEST_F(P2, EdgeShellsClosedAndOpen) {
  Ring closed(8, true);
  std::vector<kint> s = closed.shell(3, 1, 2, 8);
  ASSERT_EQ(s.size(), 8u);
  EXPECT_EQ(s[0], 3);
  std::vector<kint> t = closed.shell(3, 2, 1, 8);
  ASSERT_EQ(t.size(), 8u);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(t[i], s[8 - i]);
  EXPECT_TRUE(closed.shell(3, 1, 2, 7).empty());
  Ring open(6, false);
  std::vector<kint> o = open.shell(3, 1, 2, 16);
  ASSERT_EQ(o.size(), 6u);
  EXPECT_TRUE((o.front() == 1 && o.back() == 6) || (o.front() == 6 && o.back() == 1));
  EXPECT_EQ(open.shell(1, 1, 2, 16).size(), 6u);
  Ring lone(1, false);
  EXPECT_TRUE(lone.shell(1, 1, 2, 16).empty());
}

// One element, its four faces the boundary, the six surface nodes 5..10
// given off the midpoints.
struct OneElement : P2 {
  std::vector<double> coor = std::vector<double>(3 * 64, 0.0);
  std::vector<double> input;
  kint elem[4] = {1, 2, 3, 4}, neig[4] = {0, 0, 0, 0};
  kint faces[12] = {1, 3, 2, 1, 2, 4, 2, 3, 4, 1, 4, 3};
  // nodes of (1,3), (3,2), (2,1); (1,2), (2,4), (4,1); (2,3), (3,4), (4,2); (1,4), (4,3), (3,1)
  kint face_nodes[12] = {7, 6, 5, 5, 9, 8, 6, 10, 9, 8, 10, 7};
  kint nf = 4, ne_max = 64, nv = 10, nvp1 = 10, nvfix = 10, stamp = 0, mark_size = 63, tcap = 64;
  std::vector<kint> fhash = std::vector<kint>(64), fhead = std::vector<kint>(64), ehash = std::vector<kint>(128),
                    ehead = std::vector<kint>(64), ref = std::vector<kint>(64), kind = std::vector<kint>(64),
                    mark = std::vector<kint>(64), first = std::vector<kint>(64), next = std::vector<kint>(64),
                    head = std::vector<kint>(129), tnodes = std::vector<kint>(6);
  OneElement() {
    Element e = reference();
    for (int i = 0; i < 30; ++i) coor[i] = e.coor[i];
    for (int j = 5; j <= 10; ++j) coor[3 * (j - 1) + 2] += 0.01 * j;  // off the straight edges
    input.assign(coor.begin(), coor.begin() + 30);
  }
  void create(bool straight) {
    auto fn = straight ? qv::tetra::p2conod : qv::tetra::p2cono;
    const kint one = 1, estimate = 0;
    fn(k1, faces, face_nodes, nf, fhash.data(), fhead.data(), ne_max, ehash.data(), ehead.data(), elem, neig, one,
       coor.data(), input.data(), estimate, nv, nvp1, nvfix, ref.data(), kind.data(), stamp, mark.data(), mark_size,
       first.data(), next.data(), tcap, head.data());
  }
  void number() {
    kint one = 1;
    qv::tetra::p2nuno(k1, elem, one, nv, nvp1, tnodes.data(), ref.data(), kind.data(), coor.data(), first.data(),
                      next.data(), tcap, head.data());
  }
};

TEST_F(OneElement, BoundaryNodesStandForTheInputNodes) {
  for (bool straight : {false, true}) {
    SCOPED_TRACE(straight);
    nv = 10;
    coor.assign(3 * 64, 0.0);
    std::copy(input.begin(), input.end(), coor.begin());
    r.m_utvor4.LERROR = false;
    create(straight);
    ASSERT_FALSE(r.m_utvor4.LERROR) << r.m_utvor1.CODERR;
    EXPECT_EQ(nv, nvp1 + 6);
    for (kint n = 11; n <= 16; ++n) EXPECT_EQ(kind[n - 1], -1);
    number();
    const std::vector<kint> expected = {5, 6, 7, 8, 9, 10};
    EXPECT_EQ(tnodes, expected);
    static constexpr int ends[6][2] = {{1, 2}, {2, 3}, {1, 3}, {1, 4}, {2, 4}, {3, 4}};
    for (int j = 0; j < 6; ++j)
      for (int c = 0; c < 3; ++c) {
        const double mid = (input[3 * (ends[j][0] - 1) + c] + input[3 * (ends[j][1] - 1) + c]) * 0.5;
        EXPECT_DOUBLE_EQ(coor[3 * (5 + j - 1) + c], straight ? mid : input[3 * (5 + j - 1) + c]);
      }
    EXPECT_EQ(ref[0], 1);  // vertex 1 in element 1
  }
}

TEST_F(OneElement, ATriangleGivenTwiceFailsNodeCreation) {
  faces[9] = 1, faces[10] = 3, faces[11] = 2;
  r.m_utvor4.LERROR = false;
  create(false);
  EXPECT_TRUE(r.m_utvor4.LERROR);
  EXPECT_EQ(r.m_utvor1.CODERR, 1000);
  EXPECT_TRUE(r.m_utvor6.NAMERR == "P2CONO  ");
  r.m_utvor4.LERROR = false;
  r.m_utvor1.CODERR = 0;
}

// ---- End to end --------------------------------------------------------------

std::pair<int, int> ordered(int a, int b) { return {std::min(a, b), std::max(a, b)}; }

using tetra_kit::on_unit_sphere;
using tetra_kit::six_node_surface;

// The cylinder of radius 1 between z = 0 and z = 2 with its caps: m
// sectors, k layers; vertices 1 and 2 (0-based 0, 1) the cap centres.
qv_surfaces::Surface capped_cylinder(int m, int k) {
  qv_surfaces::Surface s;
  s.xyz.push_back({0, 0, 0});
  s.xyz.push_back({0, 0, 2});
  auto id = [&](int i, int j) { return 2 + j * m + (i % m); };
  for (int j = 0; j <= k; ++j)
    for (int i = 0; i < m; ++i)
      s.xyz.push_back({std::cos(2 * M_PI * i / m), std::sin(2 * M_PI * i / m), 2.0 * j / k});
  for (int j = 0; j < k; ++j)
    for (int i = 0; i < m; ++i) {
      s.triangles.push_back({id(i, j), id(i + 1, j), id(i + 1, j + 1)});
      s.triangles.push_back({id(i, j), id(i + 1, j + 1), id(i, j + 1)});
    }
  for (int i = 0; i < m; ++i) {
    s.triangles.push_back({0, id(i + 1, 0), id(i, 0)});
    s.triangles.push_back({1, id(i, k), id(i + 1, k)});
  }
  return s;
}

// Midpoints of edges away from the cap centres go onto the cylinder (the
// rim ones onto the rim circle); the others stay in their cap's plane.
std::array<double, 3> on_cylinder(std::array<double, 3> p) {
  const double r = std::hypot(p[0], p[1]);
  if (r < 0.75) return p;
  return {p[0] / r, p[1] / r, p[2]};
}

struct P2Case {
  const char *name;
  qv_surfaces::Surface surface;
  std::array<double, 3> (*project)(std::array<double, 3>);
};

std::vector<P2Case> p2_cases() {
  return {{"icosphere 1280", qv_surfaces::icosphere(3), on_unit_sphere},
          {"icosphere 5120", qv_surfaces::icosphere(4), on_unit_sphere},
          {"capped cylinder", capped_cylinder(24, 6), on_cylinder}};
}

// The ten-node mesh of a session checked by the kit: every element valid,
// the input vertices and edge nodes kept, every boundary edge node the
// input's own.
void expect_ten_node_mesh(quorvane_tetra_session_t *session, const qv_surfaces::Surface &s,
                          const std::vector<std::array<double, 3>> &points) {
  quorvane_mesh_t *out = nullptr;
  ASSERT_EQ(quorvane_tetra_get_mesh(session, &out), 0);
  int nv = 0, nt = 0;
  quorvane_mesh_get_vertex_count(out, &nv);
  quorvane_mesh_get_tetrahedron_count(out, &nt);
  ASSERT_GT(nt, 0);
  const int nin = static_cast<int>(points.size());
  std::vector<std::array<double, 3>> xyz(nv + 1);
  for (int v = 1; v <= nv; ++v) quorvane_mesh_get_vertex_coordinates(out, v, xyz[v].data());
  for (int v = 1; v <= nin; ++v)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(xyz[v][c], points[v - 1][c]) << v;
  // Every input edge node is the node of its edge in the volume.
  std::map<std::pair<int, int>, int> node_of;
  int invalid = 0;
  for (int t = 1; t <= nt; ++t) {
    int c[4], e[6], code = 0;
    quorvane_mesh_get_tetrahedron_vertices(out, t, c);
    ASSERT_EQ(quorvane_mesh_get_tetrahedron_extra_vertices(out, t, &code, e), 0);
    tetra_kit::TenNodes ten;
    for (int i = 0; i < 4; ++i) {
      // The input edge nodes are vertices of no element.
      EXPECT_TRUE(c[i] <= static_cast<int>(s.xyz.size()) || c[i] > nin) << c[i];
      ten[i] = xyz[c[i]];
    }
    static constexpr int ends[6][2] = {{0, 1}, {1, 2}, {0, 2}, {0, 3}, {1, 3}, {2, 3}};
    for (int j = 0; j < 6; ++j) {
      ASSERT_GE(e[j], 1);
      ASSERT_LE(e[j], nv);
      ten[4 + j] = xyz[e[j]];
      node_of[ordered(c[ends[j][0]], c[ends[j][1]])] = e[j];
    }
    invalid += !tetra_kit::p2_check_element(ten).valid;
  }
  EXPECT_EQ(invalid, 0);
  for (const auto &t : s.triangles)
    for (int i = 0; i < 3; ++i) {
      const auto key = ordered(t[i] + 1, t[(i + 1) % 3] + 1);
      ASSERT_TRUE(node_of.count(key));
      const int n = node_of[key];
      EXPECT_GT(n, static_cast<int>(s.xyz.size()));
      EXPECT_LE(n, nin);
    }
}

class P2Surface : public ::testing::TestWithParam<int> {};

TEST_P(P2Surface, BecomesAValidTenNodeMesh) {
  const P2Case c0 = p2_cases()[static_cast<std::size_t>(GetParam())];
  SCOPED_TRACE(c0.name);
  quorvane_context_t *context = quorvane_context_new();
  quorvane_tetra_session_t *session = quorvane_tetra_session_new(context);
  ASSERT_NE(session, nullptr);
  std::vector<std::array<double, 3>> points;
  const qv_surfaces::Surface &s = c0.surface;
  quorvane_mesh_t *input = six_node_surface(context, s, c0.project, points);
  ASSERT_EQ(quorvane_tetra_set_surface_mesh(session, input), 0);
  ASSERT_EQ(quorvane_tetra_set_param(session, "verbose", "0"), 0);
  ASSERT_EQ(quorvane_tetra_set_param(session, "element_order", "quadratic"), 0);
  ASSERT_EQ(quorvane_tetra_compute_mesh(session), 0);
  expect_ten_node_mesh(session, s, points);
  quorvane_tetra_session_delete(session);
  quorvane_context_delete(context);
}

INSTANTIATE_TEST_SUITE_P(Surfaces, P2Surface, ::testing::Values(0, 1, 2));

}  // namespace

namespace {

// The icosphere of 1,280 triangles (320 with LEVEL 2) whose first edge node
// is pulled to the centre: the elements on that edge fold, beyond repair
// since that node is the user's.
struct Folded {
  quorvane_context_t *context = quorvane_context_new();
  qv_test::MessageRecorder recorder;
  quorvane_tetra_session_t *session = nullptr;
  std::vector<std::array<double, 3>> points;
  Folded() {
    recorder.install(context);
    session = quorvane_tetra_session_new(context);
  }
  ~Folded() {
    quorvane_tetra_session_delete(session);
    quorvane_context_delete(context);
  }
  int run(const char *rectify, bool force, const char *verbose = "0", int level = 3) {
    const qv_surfaces::Surface s = qv_surfaces::icosphere(level);
    int count = 0;
    auto fold = [&](std::array<double, 3> p) {
      p = on_unit_sphere(p);
      if (count++ == 0)
        for (double &c : p) c *= 0.05;
      return p;
    };
    quorvane_mesh_t *input = six_node_surface(context, s, fold, points);
    quorvane_tetra_set_surface_mesh(session, input);
    quorvane_tetra_set_param(session, "verbose", verbose);
    quorvane_tetra_set_param(session, "element_order", "quadratic");
    quorvane_tetra_set_param(session, "rectify_jacobian", rectify);
    if (force) quorvane_tetra_set_param(session, "force_output_quadratic_mesh", "yes");
    return quorvane_tetra_compute_mesh(session);
  }
};

// Without correction the fold is never a success. With it, on the small
// sphere, the correction cascade repairs the elements around the fold
// (moving free nodes only): the independent check finds every element
// valid and the boundary nodes the user's.
TEST(P2Folded, AnInvalidConversionIsNeverASuccess) {
  {
    Folded f;
    ASSERT_NE(f.session, nullptr);
    const int status = f.run("no", false);
    EXPECT_NE(status, 0);
    EXPECT_NE(status, 1);
  }
  Folded f;
  ASSERT_NE(f.session, nullptr);
  const int status = f.run("yes", false, "0", 1);
  ASSERT_EQ(status, 0);
  expect_ten_node_mesh(f.session, qv_surfaces::icosphere(1), f.points);
}

TEST(P2Folded, TheInvalidElementsAreReportedOneByOne) {
  Folded f;
  ASSERT_NE(f.session, nullptr);
  EXPECT_LT(f.run("no", false, "5"), 0);
  const std::string text = f.recorder.text();
  EXPECT_NE(text.find("INVALID RESULTING MESH"), std::string::npos) << text;
  EXPECT_NE(text.find("NUMBER OF NEGATIVE JACOBIANS :"), std::string::npos) << text;
  std::size_t count = 0;
  for (std::size_t at = text.find(" HAS AN INVALID JACOBIAN"); at != std::string::npos;
       at = text.find(" HAS AN INVALID JACOBIAN", at + 1))
    ++count;
  EXPECT_GT(count, 0u) << text;
}

TEST(P2Folded, ForcedOutputHandsTheMeshOut) {
  Folded f;
  ASSERT_NE(f.session, nullptr);
  EXPECT_EQ(f.run("no", true), 1);
  quorvane_mesh_t *out = nullptr;
  ASSERT_EQ(quorvane_tetra_get_mesh(f.session, &out), 0);
  int nt = 0, invalid = 0, nv = 0;
  quorvane_mesh_get_tetrahedron_count(out, &nt);
  quorvane_mesh_get_vertex_count(out, &nv);
  ASSERT_GT(nt, 0);
  for (int t = 1; t <= nt; ++t) {
    int c[4], e[6], code = 0;
    quorvane_mesh_get_tetrahedron_vertices(out, t, c);
    ASSERT_EQ(quorvane_mesh_get_tetrahedron_extra_vertices(out, t, &code, e), 0);
    tetra_kit::TenNodes ten;
    for (int i = 0; i < 4; ++i) quorvane_mesh_get_vertex_coordinates(out, c[i], ten[i].data());
    for (int j = 0; j < 6; ++j) quorvane_mesh_get_vertex_coordinates(out, e[j], ten[4 + j].data());
    invalid += !tetra_kit::p2_check_element(ten).valid;
  }
  EXPECT_GT(invalid, 0);
}

}  // namespace

namespace {

// Eight straight elements around the edge (1, 2), its node pushed off the
// axis; every vertex fixed, so only edge nodes may move, and only the axis
// node has a closed shell.
struct Fan : ::testing::Test {
  qv::tetra::KernelRecord &r = tetra_kit::quiet_record_one();
  static constexpr int n = 8;
  std::vector<double> coor;
  std::vector<kint> elem, neig, nodes, ref, kind, mark = std::vector<kint>(4096);
  std::vector<double> jac;
  kint nv = 0, nvfix = 2 + n, stamp = 0, axis = 0;
  Fan() {
    auto add = [&](double x, double y, double z) {
      coor.insert(coor.end(), {x, y, z});
      return static_cast<kint>(coor.size() / 3);
    };
    add(0, 0, -1);
    add(0, 0, 1);
    for (int i = 0; i < n; ++i) add(std::cos(2 * M_PI * i / n), std::sin(2 * M_PI * i / n), 0);
    std::map<std::pair<kint, kint>, kint> node_of;
    auto node = [&](kint a, kint b) {
      const auto key = std::make_pair(std::min(a, b), std::max(a, b));
      auto it = node_of.find(key);
      if (it != node_of.end()) return it->second;
      const double *p = &coor[3 * (a - 1)], *q = &coor[3 * (b - 1)];
      const double m[3] = {(p[0] + q[0]) / 2, (p[1] + q[1]) / 2, (p[2] + q[2]) / 2};
      return node_of[key] = add(m[0], m[1], m[2]);
    };
    for (int i = 0; i < n; ++i) {
      const kint v[4] = {1, 2, 3 + i, 3 + (i + 1) % n};
      elem.insert(elem.end(), v, v + 4);
      neig.insert(neig.end(), {0, 0, (i + 1) % n + 1, (i + n - 1) % n + 1});
      static constexpr int ends[6][2] = {{0, 1}, {1, 2}, {0, 2}, {0, 3}, {1, 3}, {2, 3}};
      for (auto &e : ends) nodes.push_back(node(v[e[0]], v[e[1]]));
    }
    nv = static_cast<kint>(coor.size() / 3);
    ref.assign(nv, 0);
    kind.assign(nv, 0);
    for (kint e = 1; e <= n; ++e)
      for (int j = 0; j < 4; ++j) ref[elem[4 * (e - 1) + j] - 1] = e;
    for (kint e = 1; e <= n; ++e)
      for (int j = 0; j < 6; ++j) kind[nodes[6 * (e - 1) + j] - 1] = e;
    axis = nodes[0];
    coor[3 * (axis - 1) + 2] += 0.05;
    jac.resize(n);
    load();
  }
  void load() {
    for (kint e = 1; e <= n; ++e) {
      double low = 0;
      qv::tetra::p2_jacobian_bounds(k1, e, &nodes[6 * (e - 1)], &elem[4 * (e - 1)], coor.data(), low, jac[e - 1]);
    }
  }
  kint optimise(double threshold) {
    kint moves = 0, size = 4095;
    qv::tetra::p2opt2(k1, elem.data(), neig.data(), n, jac.data(), coor.data(), threshold, nv, nvfix, nodes.data(),
                      "NOEUDS", ref.data(), kind.data(), mark.data(), stamp, size, moves);
    return moves;
  }
};

TEST_F(Fan, TheOptimisationPullsTheAxisNodeBackAndNothingElse) {
  const double worst = *std::max_element(jac.begin(), jac.end());
  ASSERT_GT(worst, 1.1);
  const std::vector<double> before = coor;
  EXPECT_GT(optimise(1.1), 0);
  const std::vector<double> stored = jac;
  load();
  for (int e = 0; e < n; ++e) EXPECT_NEAR(jac[e], stored[e], 1e-12 * stored[e]);
  EXPECT_LT(*std::max_element(jac.begin(), jac.end()), 0.975 * worst);
  for (kint p = 1; p <= nv; ++p)
    if (p != axis) {
      for (int c = 0; c < 3; ++c) EXPECT_EQ(coor[3 * (p - 1) + c], before[3 * (p - 1) + c]) << p;
    }
}

TEST_F(Fan, NoPointOfAnInvalidElementMoves) {
  jac[3] = -1;
  const std::vector<double> before = coor;
  EXPECT_EQ(optimise(1.95), 0);
  EXPECT_EQ(coor, before);
  // Below the threshold nothing is tried either.
  load();
  EXPECT_EQ(optimise(1e6), 0);
  EXPECT_EQ(coor, before);
}

}  // namespace


namespace {

struct FanReports : Fan {
  std::string capture(const std::function<void()> &run) {
    r.m_utvor1.IMPRIM = 6;
    ::testing::internal::CaptureStdout();
    run();
    std::string text = ::testing::internal::GetCapturedStdout();
    r.m_utvor1.IMPRIM = 99;
    return text;
  }
};

TEST_F(FanReports, HistogramOfAStraightMesh) {
  coor[3 * (axis - 1) + 2] = 0;  // straight again
  double largest = 0;
  const std::string text = capture([&] { qv::tetra::p2j2j1(k1, elem.data(), nodes.data(), n, coor.data(), nv, largest); });
  EXPECT_NEAR(largest, 1.0, 1e-12);
  EXPECT_NE(text.find(" DEFORMATION HISTOGRAMM"), std::string::npos) << text;
  EXPECT_NE(text.find("  1.00  < L <   1.25   100%         8 " + std::string(36, '*')), std::string::npos) << text;
  EXPECT_NE(text.find("  5.00  < L <  10.00     0%         0 \n"), std::string::npos) << text;
  EXPECT_EQ(text.find("< L        "), std::string::npos) << text;
  // No element: zero counts, no histogram line.
  const kint none = 0;
  const std::string empty = capture([&] { qv::tetra::p2j2j1(k1, elem.data(), nodes.data(), none, coor.data(), nv, largest); });
  EXPECT_EQ(empty.find("< L <"), std::string::npos) << empty;
}

TEST_F(FanReports, CountsOfInvalidElements) {
  coor[3 * (axis - 1)] = 1.5;  // the axis node outside every element
  kint neg = 0;
  double sum = 0;
  qv::tetra::p2load(k1, elem.data(), nodes.data(), n, coor.data(), nv, "NOEUDS", "P2P2P2", neg, sum, jac.data());
  ASSERT_GT(neg, 0);
  EXPECT_GT(sum, 0);
  kint first = -200;
  double s2 = 1;
  qv::tetra::p2bilan(k1, elem.data(), nodes.data(), n, coor.data(), nv, "NOEUDS", "DEPART", first, s2);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(s2, 0);
  kint all = 0;
  qv::tetra::p2bilan(k1, elem.data(), nodes.data(), n, coor.data(), nv, "NOEUDS", "DEPART", all, s2);
  EXPECT_EQ(all, neg);
  EXPECT_DOUBLE_EQ(s2, sum);
  kint untouched = 42;
  qv::tetra::p2bilan(k1, elem.data(), nodes.data(), n, coor.data(), nv, "NOEUDS", "P2test", untouched, s2);
  EXPECT_EQ(untouched, 42);
  kint neg2 = 0;
  double sum2 = 0;
  qv::tetra::p2stat(k1, elem.data(), nodes.data(), n, jac.data(), coor.data(), nv, "P2STAT", neg2, sum2);
  EXPECT_EQ(neg2, neg);
  // The count line: only with a non-zero signed verbosity and level 5 or trace.
  for (auto [impre, imprea, shown] : {std::tuple{0, 5, false}, std::tuple{5, 6, false}, std::tuple{5, 5, true},
                                      std::tuple{-1, 6, true}}) {
    r.m_utvor1.IMPRE = impre;
    r.m_utvor1.IMPREA = imprea;
    const std::string text = capture([&] {
      qv::tetra::p2stat(k1, elem.data(), nodes.data(), n, jac.data(), coor.data(), nv, "P2STAT", neg2, sum2);
    });
    EXPECT_EQ(text.find("  %%") != std::string::npos, shown) << impre << " " << imprea << text;
    if (shown) {
      EXPECT_NE(text.find(" negatives after P2STAT, default = "), std::string::npos) << text;
    }
  }
  r.m_utvor1.IMPRE = 0;
  r.m_utvor1.IMPREA = 0;
}

}  // namespace

namespace {

// ---- The driver on one element ---------------------------------------------

// The kernel messages of a run: (code, number, first datum) per message.
struct Messages {
  // Code, message number, first datum, warning flag.
  static std::vector<std::array<std::int64_t, 4>> &seen() {
    static std::vector<std::array<std::int64_t, 4>> s;
    return s;
  }
  static void emit(std::int64_t, std::int64_t code, std::int64_t warning, std::int64_t number,
                   const std::int64_t *integers, const double *, std::int64_t, KernelLines::Raw &, std::int64_t *) {
    seen().push_back({code, number, integers ? integers[0] : 0, warning});
  }
  static KernelUnits *units(std::int64_t) { return nullptr; }
  static void progress(std::int64_t, std::int64_t, const std::int64_t *, double) {}
  static void poll(std::int64_t, std::int64_t &go_on) { go_on = 1; }
  static void clear(std::int64_t) {}
  static std::int64_t *grid(std::int64_t) { return nullptr; }
  const tet_session_hooks *before = tet_session_hooks_in_use();
  tet_session_hooks hooks{};
  Messages() {
    if (before) hooks = *before;
    hooks.units = units;
    hooks.emit_core_message = emit;
    hooks.report_progress = progress;
    hooks.poll_interrupt = poll;
    hooks.clear_progress_mark = clear;
    hooks.point_grid = grid;
    seen().clear();
    tet_set_session_hooks(&hooks);
  }
  ~Messages() { tet_set_session_hooks(before); }
  static bool has(std::int64_t code) {
    for (auto &m : seen())
      if (m[0] == code || m[1] == code) return true;
    return false;
  }
  static std::int64_t datum(std::int64_t code) {
    for (auto &m : seen())
      if (m[0] == code) return m[2];
    return -1;
  }
};

struct DriverCase {
  const char *name;
  bool fold, duplicate, empty;
  kint verbosity, option;
  kint status, neg;
  bool failure_flag;
};

void PrintTo(const DriverCase &c, std::ostream *out) { *out << c.name; }

class P2Driver : public OneElement, public ::testing::WithParamInterface<DriverCase> {
 public:
  std::vector<double> saved = std::vector<double>(3 * 64, 0.0);
  std::vector<kint> nodes = std::vector<kint>(6, 0), list = std::vector<kint>(64), values = std::vector<kint>(64);
  kint records[8] = {}, record_count = 0, neg = -7, status = -7, nv_entry = 0, list_count = 0, list_size = 64,
       values_size = 64, nv_max = 64;
  P2Driver() {
    // The input nodes at the midpoints: a straight element.
    for (int j = 0; j < 6; ++j)
      for (int c = 0; c < 3; ++c)
        input[3 * (4 + j) + c] =
            (input[3 * kP2EdgeEnds[j][0] + c] + input[3 * kP2EdgeEnds[j][1] + c]) * 0.5;
  }
  static constexpr int kP2EdgeEnds[6][2] = {{0, 1}, {1, 2}, {0, 2}, {0, 3}, {1, 3}, {2, 3}};
  kint option = 0;
  void run(kint ne, kint jacobian_option) {
    option = jacobian_option;
    std::copy(input.begin(), input.end(), coor.begin());
    std::copy(input.begin(), input.end(), saved.begin());
    kint nemax = 1;
    qv::tetra::trp1p2_dist(k1, elem, neig, ne, nemax, coor.data(), saved.data(), nv, nv_entry, nv_max, nvfix,
                           records, record_count, nodes.data(), faces, face_nodes, nf, fhash.data(), fhead.data(),
                           ne_max, ehash.data(), ehead.data(), option, neg, status, ref.data(), kind.data(),
                           list_count, list.data(), list_size, first.data(), next.data(), tcap, head.data(),
                           values.data(), values_size);
  }
};

TEST_P(P2Driver, OneElement) {
  const DriverCase &c = GetParam();
  Messages messages;
  if (c.fold) input[3 * 4] = 0.9;  // N1 beyond V2
  if (c.duplicate) faces[9] = 1, faces[10] = 3, faces[11] = 2;
  r.m_utvor1.IMPRE = c.verbosity;
  r.m_utvor1.IMPREA = c.verbosity;
  r.m_utvor4.LERROR = false;
  r.m_utvor3.NBERR = 0;
  r.m_utvor3.NBERR9 = 0;
  r.m_utvor3.MAXERR = 1000;
  run(c.empty ? 0 : 1, c.option);
  // Verbosity 5 runs as 6 (the step reports) and is 5 again on return.
  EXPECT_EQ(r.m_utvor1.IMPREA, c.verbosity);
  EXPECT_EQ(Messages::has(7020), c.verbosity >= 5);
  EXPECT_EQ(Messages::has(7090), c.verbosity > 4);
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(neg, c.neg);
  EXPECT_EQ(r.m_utvor4.LERROR, c.failure_flag);
  EXPECT_EQ(nv_entry, 10);
  if (c.duplicate) {
    EXPECT_EQ(option, 0);
    EXPECT_EQ(r.m_utvor1.CODERR, 1000);
    // The failure is told whatever the verbosity, as an error with its code.
    bool told = false;
    for (const auto &m : Messages::seen()) told = told || (m[0] == 1000 && m[1] == -1 && m[3] == 0);
    EXPECT_TRUE(told);
    // No renumbering: the node table is as it was.
    EXPECT_EQ(nodes, std::vector<kint>(6, 0));
  } else if (c.empty) {
    EXPECT_EQ(nv, nv_entry);
  } else {
    // The nodes are the input's, at the midpoints but for the folded one
    // (the corrections may turn the element, never move its fixed points).
    EXPECT_EQ(nv, nv_entry);
    std::vector<kint> sorted = nodes;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<kint>{5, 6, 7, 8, 9, 10}));
    if (c.option == 0) {
      EXPECT_EQ(nodes, (std::vector<kint>{5, 6, 7, 8, 9, 10}));
    }
    for (int j = 0; j < 3 * 10; ++j) EXPECT_EQ(coor[j], input[j]) << j;
  }
  if (c.fold) {
    EXPECT_TRUE(Messages::has(7000));
    EXPECT_EQ(Messages::datum(7000), 1);
    EXPECT_EQ(Messages::has(7007), c.verbosity > 4);
    if (c.verbosity > 4) {
      EXPECT_EQ(Messages::datum(7007), 1);
    }
  } else {
    EXPECT_FALSE(Messages::has(7000));
  }
  r.m_utvor4.LERROR = false;
  r.m_utvor1.CODERR = 0;
  r.m_utvor1.IMPRE = 0;
  r.m_utvor1.IMPREA = 0;
}

// The surface diagnostics run in trace mode only, once invalid elements
// are found, and leave the facet marks cleared.
std::string captured(qv::tetra::KernelRecord &r, const std::function<void()> &run);

struct P2DriverTrace : P2Driver {
  void TestBody() override {}
};

TEST(P2DriverSurfaceReports, OnlyInTraceModeOnAnInvalidMesh) {
  for (kint option : {0, 1})
  for (bool fold : {false, true})
    for (kint impre : {-1, 5}) {
      SCOPED_TRACE(testing::Message() << option << " " << fold << " " << impre);
      P2DriverTrace d;
      Messages messages;
      if (fold) d.input[3 * 4] = 0.9;  // N1 beyond V2
      d.r.m_utvor1.IMPRE = impre;
      d.r.m_utvor1.IMPREA = impre < 0 ? 5 : impre;
      d.r.m_utvor3.MAXERR = 1000;
      const std::string text = captured(d.r, [&] { d.run(1, option); });
      const bool shown = fold && impre < 0;
      // The surface correction follows when the option asks for a
      // correction (7064 at verbosity 5, which runs as 6), 7062 otherwise.
      EXPECT_EQ(text.find("    ** SURFACE CORRECTION") != std::string::npos, shown && option == 1) << text;
      EXPECT_EQ(text.find(" negatives after P2SIGA") != std::string::npos, shown && option == 1) << text;
      EXPECT_EQ(Messages::has(7064), fold && option == 1 && impre == 5);
      EXPECT_EQ(Messages::has(7062), fold && option == 0 && impre == 5);
      EXPECT_EQ(text.find("    ** P2COSU") != std::string::npos, shown) << text;
      EXPECT_EQ(text.find("    ** P2ANTR") != std::string::npos, shown) << text;
      if (shown) {
        EXPECT_LT(text.find("    ** P2COSU"), text.find("    ** P2ANTR"));
        EXPECT_NE(text.find("P2 SURFACE, :"), std::string::npos) << text;
        EXPECT_NE(text.find("(ANGLE) PRESUMABLY CORRECT"), std::string::npos) << text;
      }
      for (kint f = 1; f <= d.nf; ++f) EXPECT_EQ(d.list[f], 0) << f;
      d.r.m_utvor4.LERROR = false;
      d.r.m_utvor1.CODERR = 0;
      d.r.m_utvor1.IMPRE = 0;
      d.r.m_utvor1.IMPREA = 0;
    }
}

std::size_t occurrences(const std::string &text, const std::string &what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The vertex-move path of options 2 and 4 on one element whose straight
// tetrahedron is turned (V1 and V2 swapped, nodes at the midpoints): no
// stage can repair it, so every pass ends without progress and puts the
// input points back, the nodes are built again after the 20th pass (the
// node creation's trace lines once more), and the 21st ends the
// conversion. A folded edge node is straightened by the first try
// instead: progress, and warning 7008 names the input point that moved.
TEST(P2DriverVertexMoves, PassesWithoutProgressEndAfterTheRebuildAtPassTwenty) {
  for (kint option : {2, 4}) {
    SCOPED_TRACE(option);
    P2DriverTrace d;
    Messages messages;
    for (int c = 0; c < 3; ++c) std::swap(d.input[c], d.input[3 + c]);
    for (int j = 0; j < 6; ++j)
      for (int c = 0; c < 3; ++c)
        d.input[3 * (4 + j) + c] =
            (d.input[3 * P2Driver::kP2EdgeEnds[j][0] + c] + d.input[3 * P2Driver::kP2EdgeEnds[j][1] + c]) * 0.5;
    d.r.m_utvor1.IMPRE = -5;
    d.r.m_utvor1.IMPREA = 5;
    d.r.m_utvor3.MAXERR = 1000;
    const std::string text = captured(d.r, [&] { d.run(1, option); });
    EXPECT_EQ(d.neg, 1);
    EXPECT_EQ(d.option, 2);
    EXPECT_EQ(d.nv, d.nv_entry);
    EXPECT_EQ(occurrences(text, " RE-INIT DE DEPART"), 21u);
    EXPECT_EQ(occurrences(text, " Pas progresse 2"), 21u);
    EXPECT_EQ(occurrences(text, " on a progresse"), 0u);
    EXPECT_EQ(occurrences(text, " Progresse 2"), 0u);
    // Node creation at the start, and again between passes 20 and 21.
    const std::string built = "    NUMBER OF EDGES";
    ASSERT_EQ(occurrences(text, built), 2u) << text;
    std::size_t twentieth = 0;
    for (int i = 0; i < 20; ++i) twentieth = text.find(" Pas progresse 2", twentieth + 1);
    const std::size_t rebuilt = text.find(built, text.find(built) + 1);
    EXPECT_GT(rebuilt, twentieth);
    EXPECT_LT(rebuilt, text.find(" Pas progresse 2", twentieth + 1));
    for (int j = 0; j < 30; ++j) EXPECT_EQ(d.coor[j], d.input[j]) << j;
    EXPECT_NE(text.find(" %% WARNING: INVALID OUTPUT MESH "), std::string::npos);
    EXPECT_FALSE(Messages::has(7008));
    d.r.m_utvor4.LERROR = false;
    d.r.m_utvor1.CODERR = 0;
    d.r.m_utvor1.IMPRE = 0;
    d.r.m_utvor1.IMPREA = 0;
  }
  P2DriverTrace d;
  Messages messages;
  d.input[3 * 4] = 0.9;  // N1 beyond V2
  d.r.m_utvor1.IMPRE = -5;
  d.r.m_utvor1.IMPREA = 5;
  d.r.m_utvor3.MAXERR = 1000;
  const std::string text = captured(d.r, [&] { d.run(1, 2); });
  EXPECT_EQ(d.neg, 0);
  EXPECT_EQ(occurrences(text, " on a progresse"), 1u) << text;
  EXPECT_EQ(occurrences(text, " RE-INIT DE DEPART"), 2u);
  EXPECT_EQ(Messages::datum(7008), 5);
  EXPECT_EQ(text.find("INVALID OUTPUT MESH"), std::string::npos);
  d.r.m_utvor4.LERROR = false;
  d.r.m_utvor1.CODERR = 0;
  d.r.m_utvor1.IMPRE = 0;
  d.r.m_utvor1.IMPREA = 0;
}

INSTANTIATE_TEST_SUITE_P(
    Table, P2Driver,
    ::testing::Values(DriverCase{"straight", false, false, false, 0, 1, 1, 0, false},
                      DriverCase{"straight_verbose", false, false, false, 5, 1, 1, 0, false},
                      DriverCase{"folded_option0", true, false, false, 0, 0, 1, 1, true},
                      DriverCase{"folded_option0_verbose", true, false, false, 5, 0, 1, 1, true},
                      DriverCase{"folded_option1", true, false, false, 0, 1, 1, 1, false},
                      DriverCase{"node_creation_fails", false, true, false, 0, 1, -1, 0, true},
                      DriverCase{"node_creation_fails_verbose", false, true, false, 6, 1, -1, 0, true},
                      DriverCase{"no_element", false, false, true, 5, 1, 1, 0, false}),
    [](const auto &test) { return std::string(test.param.name); });

}  // namespace

namespace {

std::string captured(qv::tetra::KernelRecord &r, const std::function<void()> &run) {
  r.m_utvor1.IMPRIM = 6;
  ::testing::internal::CaptureStdout();
  run();
  std::string text = ::testing::internal::GetCapturedStdout();
  r.m_utvor1.IMPRIM = 99;
  return text;
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    out.push_back(text.substr(at, end - at));
  return out;
}

// Fifteen invalid elements (random curvings of the reference element, ten
// points each, apart) and five valid straight ones after them.
TEST_F(P2, BalanceOfFifteenInvalidElements) {
  std::vector<double> coor;
  std::vector<kint> elem, nodes;
  std::mt19937 random(11);
  std::uniform_real_distribution<double> shift(-0.6, 0.6);
  kint classes[5] = {0, 0, 0, 0, 0}, invalid = 0;
  while (invalid < 20) {
    Element e = reference();
    if (invalid < 15)
      for (int j = 1; j <= 6; ++j)
        for (int c = 0; c < 3; ++c) e.node(j)[c] += shift(random);
    double low = 0, value = 0;
    qv::tetra::p2_jacobian_bounds(k1, k1, e.nodes, e.verts, e.coor.data(), low, value);
    if ((value <= 0) != (invalid < 15)) continue;
    if (value <= 0) {
      int inverted = 0;
      for (kint q = 1; q <= 4; ++q) {
        double corner = 0;
        qv::tetra::p2_corner_jacobian(k1, k1, e.nodes, e.verts, "NOEUDS", e.coor.data(), q, corner);
        inverted += corner <= 0;
      }
      ++classes[inverted];
    }
    const kint base = static_cast<kint>(coor.size() / 3);
    for (int i = 0; i < 30; ++i) coor.push_back(e.coor[i] + (i % 3 == 0 ? 3.0 * invalid : 0.0));
    for (kint v : e.verts) elem.push_back(base + v);
    for (kint n : e.nodes) nodes.push_back(base + n);
    ++invalid;
  }
  const kint ne = 20, nv = static_cast<kint>(coor.size() / 3);
  kint status = -100;
  double sum = 0;
  const std::string text = captured(r, [&] {
    qv::tetra::p2bilan(k1, elem.data(), nodes.data(), ne, coor.data(), nv, "NOEUDS", "DEPART", status, sum);
  });
  EXPECT_EQ(status, 15);
  EXPECT_GT(sum, 0);
  const std::vector<std::string> lines = lines_of(text);
  // Eleven detail pairs (the element and its vertices, its four corners),
  // then one line per class present, in the order 1, 2, 3, 4, 0.
  std::size_t at = 0, pairs = 0;
  while (at < lines.size() && lines[at].find("# ") != std::string::npos) ++pairs, at += 2;
  EXPECT_EQ(pairs, 11u) << text;
  std::vector<std::pair<int, kint>> expected, shown;
  for (int j : {1, 2, 3, 4, 0})
    if (classes[j] > 0) expected.push_back({j, classes[j]});
  EXPECT_GE(expected.size(), 2u);
  for (; at < lines.size(); ++at) {
    long long count = 0;
    int j = -1;
    ASSERT_EQ(std::sscanf(lines[at].c_str(), " with %lld ( at %d )", &count, &j), 2) << lines[at];
    shown.push_back({j, static_cast<kint>(count)});
  }
  EXPECT_EQ(shown, expected) << text;
}

TEST_F(FanReports, HistogramUpToTheClassOfTheLargestRatio) {
  // The axis node pushed off until the largest ratio lies in (2, 2.2].
  const double z = coor[3 * (axis - 1) + 2] - 0.05;
  double worst = 0;
  for (double d = 0.05; d < 1 && !(worst > 2 && worst <= 2.2); d += 0.002) {
    coor[3 * (axis - 1) + 2] = z + d;
    load();
    worst = *std::max_element(jac.begin(), jac.end());
  }
  ASSERT_GT(worst, 2);
  ASSERT_LE(worst, 2.2);
  double largest = 0;
  const std::string text =
      capture([&] { qv::tetra::p2j2j1(k1, elem.data(), nodes.data(), n, coor.data(), nv, largest); });
  EXPECT_DOUBLE_EQ(largest, worst);
  for (const char *shown : {"  1.00  < L <   1.25", "  1.25  < L <   1.50", "  1.50  < L <   1.75",
                            "  1.75  < L <   2.00", "  2.00  < L <   3.50"})
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  EXPECT_EQ(text.find("  3.50  < L"), std::string::npos) << text;
  // One invalid element: the largest ratio is 1e32.
  coor[3 * (axis - 1)] = 1.5;
  capture([&] { qv::tetra::p2j2j1(k1, elem.data(), nodes.data(), n, coor.data(), nv, largest); });
  EXPECT_EQ(largest, 1e32);
}

// ---- Node creation on small patches ---------------------------------------

// Elements given with their neighbours and boundary triangles; every
// boundary edge gets a surface node numbered after the vertices.
struct Patch {
  qv::tetra::KernelRecord &r = tetra_kit::quiet_record_one();
  std::vector<kint> elem, neig, faces, face_nodes, tnodes;
  std::map<std::pair<kint, kint>, kint> surface;
  std::vector<double> coor = std::vector<double>(3 * 128, 0.0), input;
  kint nv = 0, nvp1 = 0, nvfix = 0;
  static constexpr kint cap = 128;
  std::vector<kint> fhash = std::vector<kint>(1024), fhead = std::vector<kint>(1024), ehash = std::vector<kint>(1024),
                    ehead = std::vector<kint>(1024), ref = std::vector<kint>(cap), kind = std::vector<kint>(cap),
                    mark = std::vector<kint>(cap), first = std::vector<kint>(cap), next = std::vector<kint>(cap),
                    head = std::vector<kint>(2 * cap + 1);
  Patch(std::vector<std::array<double, 3>> points, std::vector<kint> e, std::vector<kint> n,
        std::vector<kint> f)
      : elem(std::move(e)), neig(std::move(n)), faces(std::move(f)) {
    kint next_node = static_cast<kint>(points.size());
    for (std::size_t t = 0; t < faces.size(); t += 3)
      for (int s = 0; s < 3; ++s) {
        const kint a = faces[t + s], b = faces[t + (s + 1) % 3];
        auto key = std::make_pair(std::min(a, b), std::max(a, b));
        if (!surface.count(key)) {
          surface[key] = ++next_node;
          std::array<double, 3> m;
          for (int c = 0; c < 3; ++c) m[c] = (points[a - 1][c] + points[b - 1][c]) * 0.5 + 0.01;
          points.push_back(m);
        }
        face_nodes.push_back(surface[key]);
      }
    for (auto &p : points) input.insert(input.end(), p.begin(), p.end());
    std::copy(input.begin(), input.end(), coor.begin());
    nv = nvp1 = nvfix = next_node;
  }
  kint node(kint e, kint a, kint b) const {
    for (int j = 0; j < 6; ++j) {
      const kint p = elem[4 * (e - 1) + qv::tetra::kP2EdgeEnds[j][0]], q = elem[4 * (e - 1) + qv::tetra::kP2EdgeEnds[j][1]];
      if ((p == a && q == b) || (p == b && q == a)) return tnodes[6 * (e - 1) + j];
    }
    return 0;
  }
  bool convert() {
    const kint ne = static_cast<kint>(elem.size() / 4), nf = static_cast<kint>(faces.size() / 3), stamp_start = 0,
               estimate = 0, ne_max = 512;
    kint stamp = stamp_start;
    r.m_utvor4.LERROR = false;
    qv::tetra::p2cono(k1, faces.data(), face_nodes.data(), nf, fhash.data(), fhead.data(), ne_max, ehash.data(),
                      ehead.data(), elem.data(), neig.data(), ne, coor.data(), input.data(), estimate, nv, nvp1,
                      nvfix, ref.data(), kind.data(), stamp, mark.data(), cap - 1, first.data(), next.data(), cap,
                      head.data());
    if (r.m_utvor4.LERROR) return false;
    tnodes.assign(6 * ne, 0);
    kint count = ne;
    qv::tetra::p2nuno(k1, elem.data(), count, nv, nvp1, tnodes.data(), ref.data(), kind.data(), coor.data(),
                      first.data(), next.data(), cap, head.data());
    return true;
  }
};

TEST(P2Patch, AnInteriorEdgeBetweenBoundaryVerticesGetsAMidpointNode) {
  // Three elements around the axis (1, 2) of a triangular bipyramid: every
  // vertex on the boundary, the axis inside.
  Patch p({{{0, 0, -1}}, {{0, 0, 1}}, {{1, 0, 0}}, {{-0.5, 0.87, 0}}, {{-0.5, -0.87, 0}}},
          {1, 2, 3, 4, 1, 2, 4, 5, 1, 2, 5, 3}, {0, 0, 2, 3, 0, 0, 3, 1, 0, 0, 1, 2},
          {1, 4, 3, 1, 5, 4, 1, 3, 5, 2, 3, 4, 2, 4, 5, 2, 5, 3});
  ASSERT_TRUE(p.convert()) << p.r.m_utvor1.CODERR;
  const kint axis = p.node(1, 1, 2);
  EXPECT_GT(axis, p.nvp1);
  for (kint e = 2; e <= 3; ++e) EXPECT_EQ(p.node(e, 1, 2), axis);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(p.coor[3 * (axis - 1) + c], (p.input[c] + p.input[3 + c]) * 0.5);
  // Every other edge is a boundary edge: its node the surface node.
  for (kint e = 1; e <= 3; ++e)
    for (const auto &[key, node] : p.surface)
      if (const kint got = p.node(e, key.first, key.second)) {
        EXPECT_EQ(got, node);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(p.coor[3 * (node - 1) + c], p.input[3 * (node - 1) + c]);
      }
}

TEST(P2Patch, ABoundaryEdgeMetFirstAwayFromItsFacesGetsTheSurfaceNode) {
  // An open shell of three elements around the boundary edge (1, 2), its
  // middle element first: none of that one's faces on (1, 2) is a boundary face.
  Patch p({{{0, 0, 0}}, {{0, 0, 1}}, {{1, 0, 0}}, {{0.7, 0.7, 0}}, {{0, 1, 0}}, {{-0.7, 0.7, 0}}},
          {1, 2, 4, 5, 1, 2, 3, 4, 1, 2, 5, 6}, {0, 0, 3, 2, 0, 0, 1, 0, 0, 0, 0, 1},
          {1, 2, 3, 1, 6, 2, 1, 3, 4, 2, 4, 3, 1, 4, 5, 2, 5, 4, 1, 5, 6, 2, 6, 5});
  ASSERT_TRUE(p.convert()) << p.r.m_utvor1.CODERR;
  const kint surface = p.surface.at({1, 2});
  for (kint e = 1; e <= 3; ++e) EXPECT_EQ(p.node(e, 1, 2), surface) << e;
  for (int c = 0; c < 3; ++c) EXPECT_EQ(p.coor[3 * (surface - 1) + c], p.input[3 * (surface - 1) + c]);
  // No interior edge: no node beyond the surface ones.
  for (kint e = 1; e <= 3; ++e)
    for (int j = 0; j < 6; ++j) EXPECT_LE(p.tnodes[6 * (e - 1) + j], p.nvfix);
}

}  // namespace

namespace {

// The step-by-step road: boundary recovery, volume vertices, then the
// quadratic stage on its own (its triangle nodes numbered like the faces).
struct Road {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_tetra_session_t *session = quorvane_tetra_session_new(context);
  std::vector<std::array<double, 3>> points;
  quorvane_mesh_t *input = nullptr;
  explicit Road(const qv_surfaces::Surface &s) {
    input = six_node_surface(context, s, on_unit_sphere, points);
    quorvane_tetra_set_surface_mesh(session, input);
    quorvane_tetra_set_param(session, "verbose", "0");
    quorvane_tetra_set_param(session, "element_order", "quadratic");
  }
  ~Road() {
    quorvane_tetra_session_delete(session);
    quorvane_context_delete(context);
  }
  bool linear() {
    return quorvane_tetra_mesh_boundary_recovery(session) == 0 && quorvane_tetra_insert_volume_vertices(session) == 0;
  }
};

TEST(P2Road, RecoveryVolumeVerticesThenQuadratic) {
  const qv_surfaces::Surface s = qv_surfaces::icosphere(3);
  Road road(s);
  ASSERT_NE(road.session, nullptr);
  ASSERT_TRUE(road.linear());
  ASSERT_EQ(quorvane_tetra_mesh_meshp2(road.session), 0);
  expect_ten_node_mesh(road.session, s, road.points);
}

TEST(P2Road, AllocationFailuresOfTheQuadraticStage) {
  // Every run meshes the sphere first: level 1 unless QUORVANE_FULL_TESTS=1.
  const qv_surfaces::Surface s = qv_surfaces::icosphere(qv_test::full_or(2, 1));
  std::map<int, int> statuses;
  auto attempt = [&] {
    std::unique_ptr<Road> road;
    {
      qv_test::allocation_failures_held held;
      road = std::make_unique<Road>(s);
      // Arrays for 3,000 vertices, ample for this sphere, instead of the
      // 100,000 a session starts with: filling those cost more than the
      // stage; the same allocations fail with the same outcomes.
      ASSERT_EQ(quorvane_tetra_set_param(road->session, "maxnpmax", "3000"), 0);
      ASSERT_TRUE(road->linear());
    }
    const int status = quorvane_tetra_mesh_meshp2(road->session);
    qv_test::allocation_failures_held held;
    ++statuses[status];
    // A failed table is a memory failure; a block the stage can do
    // without leaves a sound mesh.
    if (status != 0) {
      EXPECT_TRUE(qv_test::allocation_failed());
      EXPECT_EQ(status, QUORVANE_STATUS_NOMEM);
      // The linear mesh is kept: sound, bounded by the input's triangles.
      quorvane_mesh_t *out = nullptr;
      ASSERT_EQ(quorvane_tetra_get_mesh(road->session, &out), 0);
      const tetra_kit::VolumeMesh linear = tetra_kit::read_volume(out);
      EXPECT_FALSE(linear.tets.empty());
      EXPECT_EQ(tetra_kit::check_volume_against_skin(linear, road->input), "");
    } else {
      expect_ten_node_mesh(road->session, s, road->points);
    }
    road.reset();
  };
  // Once whole first: what the process sets up once is not a leak.
  attempt();
  const int failures = qv_test::for_each_allocation_failure(attempt, [] {});
  EXPECT_GT(failures, 0);
  EXPECT_GT(statuses[QUORVANE_STATUS_NOMEM], 0);
}

}  // namespace

namespace {

// The conversion's opening and closing banners reach the caller's message
// callback when verbose, and only then.
TEST(P2Folded, TheBannersReachTheCallbackWhenVerbose) {
  for (const char *verbose : {"0", "5"}) {
    SCOPED_TRACE(verbose);
    Folded f;
    ASSERT_NE(f.session, nullptr);
    EXPECT_LT(f.run("no", false, verbose), 0);
    const std::string text = f.recorder.text();
    const bool loud = verbose[0] == '5';
    EXPECT_EQ(text.find("-- P2 POSTPROCESSING\n") != std::string::npos, loud) << text;
    EXPECT_EQ(text.find("P2 POSTPROCESSING COMPLETED") != std::string::npos, loud) << text;
  }
}

}  // namespace


namespace {

// Node creation and numbering write their counts to the output unit in
// trace mode only.
TEST_F(OneElement, TraceLinesOnlyInTraceMode) {
  for (kint impre : {0, 5, -1}) {
    SCOPED_TRACE(impre);
    nv = 10;
    coor.assign(3 * 64, 0.0);
    std::copy(input.begin(), input.end(), coor.begin());
    r.m_utvor4.LERROR = false;
    r.m_utvor1.IMPRE = impre;
    const std::string text = captured(r, [&] {
      create(false);
      number();
    });
    r.m_utvor1.IMPRE = 0;
    ASSERT_FALSE(r.m_utvor4.LERROR);
    const bool trace = impre < 0;
    EXPECT_EQ(text.find("NUMBER OF EDGES") != std::string::npos, trace) << text;
    EXPECT_EQ(text.find("NUMBER OF P2 TETS") != std::string::npos, trace) << text;
    if (!trace) {
      EXPECT_EQ(text, "");
    }
  }
}

}  // namespace

namespace {

// The final numbering: vertices keep their numbers (an input node among
// them), the nodes in use follow in order of first use over the elements
// and their local edges, a shared node one number, an unused node (9)
// dropped with its coordinates.
TEST(P2Renumbering, NodesByFirstUseUnusedOnesDropped) {
  std::vector<kint> nodes = {12, 6, 14, 7, 13, 10,  //
                             6, 11, 8, 3, 7, 10};
  kint nv = 14;
  const kint nv_entry = 5, ne = 2;
  std::vector<double> coor(3 * nv), saved(3 * nv);
  for (kint i = 1; i <= nv; ++i) coor[3 * (i - 1)] = static_cast<double>(i), coor[3 * (i - 1) + 1] = -1.0 * i;
  std::vector<kint> work(nv);
  qv::tetra::p2_renumber_nodes(nodes.data(), ne, coor.data(), saved.data(), nv, nv_entry, work.data());
  EXPECT_EQ(nv, 13);
  EXPECT_EQ(nodes, (std::vector<kint>{6, 7, 8, 9, 10, 11, 7, 12, 13, 3, 9, 11}));
  const double was[] = {1, 2, 3, 4, 5, 12, 6, 14, 7, 13, 10, 11, 8};
  for (kint i = 1; i <= nv; ++i) {
    EXPECT_EQ(coor[3 * (i - 1)], was[i - 1]) << i;
    EXPECT_EQ(coor[3 * (i - 1) + 1], -was[i - 1]) << i;
  }
}

}  // namespace

namespace {

// The node optimisation on a box grid whose edge nodes are all pushed off
// their midpoints (each element staying valid): its per-pass lines at
// verbosity 5 show the pass limits (2 at the threshold 5.0, 6 otherwise)
// and the stop after a pass of at most max(5, nv / 10000) moves; points up
// to nv_fix never move.
struct Grid {
  qv::tetra::KernelRecord &r = tetra_kit::quiet_record_one();
  tetra_kit::TestMesh m;
  std::vector<kint> nodes, ref, kind, mark = std::vector<kint>(1 << 16);
  std::vector<double> jac;
  kint nv = 0, vertices = 0, stamp = 0;
  explicit Grid(double push) {
    const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    m = tetra_kit::box_grid(lo, hi, 5, 5, 5);
    vertices = m.np();
    std::map<std::pair<kint, kint>, kint> node_of;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> offset(-push, push);
    static constexpr int ends[6][2] = {{0, 1}, {1, 2}, {0, 2}, {0, 3}, {1, 3}, {2, 3}};
    for (kint e = 1; e <= m.ne(); ++e)
      for (const auto &end : ends) {
        const kint a = m.row(e)[end[0]], b = m.row(e)[end[1]];
        const auto key = std::make_pair(std::min(a, b), std::max(a, b));
        auto it = node_of.find(key);
        if (it == node_of.end()) {
          const double *p = &m.coor[3 * (a - 1)], *q = &m.coor[3 * (b - 1)];
          const double d = std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
          it = node_of.emplace(key, m.add_vertex((p[0] + q[0]) / 2 + d * offset(random),
                                                 (p[1] + q[1]) / 2 + d * offset(random),
                                                 (p[2] + q[2]) / 2 + d * offset(random)))
                   .first;
        }
        nodes.push_back(it->second);
      }
    nv = m.np();
    ref.assign(nv, 0);
    kind.assign(nv, 0);
    for (kint e = 1; e <= m.ne(); ++e) {
      for (int j = 0; j < 4; ++j) ref[m.row(e)[j] - 1] = e;
      for (int j = 0; j < 6; ++j) kind[nodes[6 * (e - 1) + j] - 1] = e;
    }
    // The nodes of an element left invalid go back to their midpoints.
    for (bool again = true; again;) {
      load();
      again = false;
      for (kint e = 1; e <= m.ne(); ++e) {
        if (jac[e - 1] > 0) continue;
        again = true;
        for (int j = 0; j < 6; ++j) {
          const double *p = &m.coor[3 * (m.row(e)[ends[j][0]] - 1)], *q = &m.coor[3 * (m.row(e)[ends[j][1]] - 1)];
          double *x = &m.coor[3 * (nodes[6 * (e - 1) + j] - 1)];
          for (int c = 0; c < 3; ++c) x[c] = (p[c] + q[c]) / 2;
        }
      }
    }
  }
  void load() {
    jac.resize(m.ne());
    for (kint e = 1; e <= m.ne(); ++e) {
      double low = 0;
      qv::tetra::p2_jacobian_bounds(k1, e, &nodes[6 * (e - 1)], m.row(e), m.coor.data(), low, jac[e - 1]);
    }
  }
  bool all_valid() const { return *std::min_element(jac.begin(), jac.end()) > 0; }
  // (pass, moves) of each pass line.
  std::vector<std::array<double, 2>> optimise(double threshold, kint nvfix) {
    kint moves = 0, size = static_cast<kint>(mark.size()) - 1;
    r.m_utvor1.IMPREA = 5;
    r.m_utvor1.IMPRIM = 6;
    ::testing::internal::CaptureStdout();
    qv::tetra::p2opt2(k1, m.elem.data(), m.neig.data(), m.ne(), jac.data(), m.coor.data(), threshold, nv, nvfix,
                      nodes.data(), "NOEUDS", ref.data(), kind.data(), mark.data(), stamp, size, moves);
    const std::string text = ::testing::internal::GetCapturedStdout();
    r.m_utvor1.IMPREA = 0;
    r.m_utvor1.IMPRIM = 99;
    std::vector<std::array<double, 2>> out;
    for (const std::string &l : lines_of(text)) {
      const std::size_t at = l.find("-- p2opt2 :");
      if (at == std::string::npos) continue;
      std::istringstream in(l.substr(at + 11));
      double pass = 0, count = 0;
      in >> pass >> count;
      out.push_back({pass, count});
    }
    return out;
  }
};

TEST(P2Optimisation, PassLimitsAndFixedPoints) {
  // Nodes pushed by up to 0.1 of their edge keep every pass busy until the
  // limit; by up to 0.2 (fewer of them survive the validity reset) the
  // passes run out of moves before it.
  for (double push : {0.1, 0.2})
    for (double threshold : {5.0, 1.1}) {
      SCOPED_TRACE(::testing::Message() << push << " " << threshold);
      Grid g(push);
      ASSERT_TRUE(g.all_valid());
      const std::vector<double> before = g.m.coor;
      const kint nvfix = g.vertices;
      const auto passes = g.optimise(threshold, nvfix);
      ASSERT_FALSE(passes.empty());
      const std::size_t limit = threshold == 5.0 ? 2 : 6;
      EXPECT_LE(passes.size(), limit);
      for (std::size_t i = 0; i < passes.size(); ++i) EXPECT_EQ(passes[i][0], static_cast<double>(i + 1));
      // A pass follows another only after more than 5 moves.
      for (std::size_t i = 0; i + 1 < passes.size(); ++i) EXPECT_GT(passes[i][1], 5) << i;
      if (push == 0.1) {
        EXPECT_EQ(passes.size(), limit);
        EXPECT_GT(passes.back()[1], 5);
      } else {
        EXPECT_LE(passes.back()[1], 5);
        if (threshold != 5.0) {
          EXPECT_LT(passes.size(), limit);
        }
      }
      for (kint p = 1; p <= nvfix; ++p)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(g.m.coor[3 * (p - 1) + c], before[3 * (p - 1) + c]) << p;
      EXPECT_TRUE(g.all_valid());
    }
}

}  // namespace

namespace {

// The whole quadratic run through quorvane_tetra_compute_mesh with every
// allocation failing in turn (about a hundred on this sphere): -5 and no
// leak, or, where a block can be done without, a success with a valid
// ten-node mesh; never a crash.
TEST(P2Compute, AllocationFailuresThroughComputeMesh) {
  const qv_surfaces::Surface s = qv_surfaces::icosphere(1);
  std::map<int, int> statuses;
  quorvane_context_t *context = nullptr;
  quorvane_tetra_session_t *session = nullptr;
  std::vector<std::array<double, 3>> points;
  auto attempt = [&] {
    {
      qv_test::allocation_failures_held held;
      context = quorvane_context_new();
      session = quorvane_tetra_session_new(context);
      quorvane_tetra_set_surface_mesh(session, six_node_surface(context, s, on_unit_sphere, points));
      quorvane_tetra_set_param(session, "verbose", "0");
      quorvane_tetra_set_param(session, "element_order", "quadratic");
    }
    const int status = quorvane_tetra_compute_mesh(session);
    qv_test::allocation_failures_held held;
    ++statuses[status];
    if (status != 0) {
      EXPECT_EQ(status, QUORVANE_STATUS_NOMEM);
    } else {
      expect_ten_node_mesh(session, s, points);
    }
  };
  auto cleanup = [&] {
    quorvane_tetra_session_delete(session);
    quorvane_context_delete(context);
    session = nullptr;
    context = nullptr;
  };
  // Once whole first: what the process sets up once is not a leak.
  attempt();
  cleanup();
  const int failures = qv_test::for_each_allocation_failure(attempt, cleanup, 1);
  EXPECT_GT(failures, 0);
  EXPECT_GT(statuses[QUORVANE_STATUS_NOMEM], 0);
}

}  // namespace

namespace {

// The hollow ball (the unit sphere holding a reversed sphere of radius 0.5,
// the inner surface concave), its edge nodes on the exact spheres: the
// straight conversion leaves an element invalid; the correction cascade
// repairs it, every element valid by the independent check and the
// boundary nodes the user's.
tetra_kit::Point on_nested_spheres(tetra_kit::Point p) {
  const double n = std::hypot(p[0], p[1], p[2]), radius = n > 0.75 ? 1.0 : 0.5;
  return {radius * p[0] / n, radius * p[1] / n, radius * p[2] / n};
}

TEST(P2Nested, TheCascadeRepairsTheHollowBall) {
  qv_surfaces::Surface s;
  ASSERT_TRUE(qv_surfaces::generate_surface("nested-1", s));
  for (const char *rectify : {"no", "yes"}) {
    SCOPED_TRACE(rectify);
    quorvane_context_t *context = quorvane_context_new();
    quorvane_tetra_session_t *session = quorvane_tetra_session_new(context);
    ASSERT_NE(session, nullptr);
    std::vector<std::array<double, 3>> points;
    ASSERT_EQ(quorvane_tetra_set_surface_mesh(session, six_node_surface(context, s, on_nested_spheres, points)), 0);
    quorvane_tetra_set_param(session, "verbose", "0");
    quorvane_tetra_set_param(session, "element_order", "quadratic");
    quorvane_tetra_set_param(session, "rectify_jacobian", rectify);
    quorvane_tetra_set_param(session, "force_output_quadratic_mesh", "yes");
    const int status = quorvane_tetra_compute_mesh(session);
    if (std::string(rectify) == "no") {
      EXPECT_EQ(status, 1);
    } else {
      EXPECT_EQ(status, 0);
      expect_ten_node_mesh(session, s, points);
    }
    quorvane_tetra_session_delete(session);
    quorvane_context_delete(context);
  }
}

}  // namespace

namespace {

// The boundary-sliver pass of phase 4 on whole quadratic runs: a torus and
// the hollow ball, their edge nodes on the exact surfaces; corrected in
// trace mode at level 5 (verbose -5: the session turns 3 to 9 into 10),
// where the pass prints its counts, and uncorrected.
tetra_kit::Point on_torus(tetra_kit::Point p) {
  const double rho = std::hypot(p[0], p[1]);
  const double c[3] = {p[0] / rho, p[1] / rho, 0};
  const double d[3] = {p[0] - c[0], p[1] - c[1], p[2]}, n = std::hypot(d[0], d[1], d[2]);
  return {c[0] + 0.35 * d[0] / n, c[1] + 0.35 * d[1] / n, 0.35 * d[2] / n};
}

// The elements the kit's check finds invalid in the session's mesh.
int kit_invalid_elements(quorvane_tetra_session_t *session) {
  quorvane_mesh_t *out = nullptr;
  if (quorvane_tetra_get_mesh(session, &out) != 0) return -1;
  int nv = 0, nt = 0, invalid = 0;
  quorvane_mesh_get_vertex_count(out, &nv);
  quorvane_mesh_get_tetrahedron_count(out, &nt);
  std::vector<std::array<double, 3>> xyz(nv + 1);
  for (int v = 1; v <= nv; ++v) quorvane_mesh_get_vertex_coordinates(out, v, xyz[v].data());
  for (int t = 1; t <= nt; ++t) {
    int c[4], e[6], code = 0;
    quorvane_mesh_get_tetrahedron_vertices(out, t, c);
    quorvane_mesh_get_tetrahedron_extra_vertices(out, t, &code, e);
    tetra_kit::TenNodes ten;
    for (int i = 0; i < 4; ++i) ten[i] = xyz[c[i]];
    for (int j = 0; j < 6; ++j) ten[4 + j] = xyz[e[j]];
    invalid += !tetra_kit::p2_check_element(ten).valid;
  }
  quorvane_tetra_regain_mesh(session, out);
  return invalid;
}

TEST(P2SliverPass, ReportedOnTheTorusAndTheHollowBall) {
  struct Case {
    const char *name;
    tetra_kit::Point (*project)(tetra_kit::Point);
  };
  // On torus-10x6 the pass splits a folded boundary sliver (two boundary
  // faces, an interior sixth edge): its split elements end valid.
  for (const Case c : {Case{"torus-24x8", on_torus}, Case{"nested-1", on_nested_spheres}, Case{"torus-10x6", on_torus}}) {
    SCOPED_TRACE(c.name);
    qv_surfaces::Surface s;
    ASSERT_TRUE(qv_surfaces::generate_surface(c.name, s));
    int invalid[2] = {0, 0};
    for (int rectify = 0; rectify < 2; ++rectify) {
      quorvane_context_t *context = quorvane_context_new();
      qv_test::MessageRecorder recorder;
      recorder.install(context);
      quorvane_tetra_session_t *session = quorvane_tetra_session_new(context);
      std::vector<std::array<double, 3>> points;
      ASSERT_EQ(quorvane_tetra_set_surface_mesh(session, six_node_surface(context, s, c.project, points)), 0);
      // The run without correction quiet: its warning carries the count.
      ASSERT_EQ(quorvane_tetra_set_param(session, "verbose", rectify ? "-5" : "0"), 0);
      quorvane_tetra_set_param(session, "element_order", "quadratic");
      quorvane_tetra_set_param(session, "rectify_jacobian", rectify ? "yes" : "no");
      quorvane_tetra_set_param(session, "force_output_quadratic_mesh", "yes");
      ::testing::internal::CaptureStdout();
      const int status = quorvane_tetra_compute_mesh(session);
      const std::string text = ::testing::internal::GetCapturedStdout() + recorder.text();
      if (rectify) {
        const std::size_t line = text.find(" %% optfr2 : # Of topo sliver topo proceeded ");
        ASSERT_NE(line, std::string::npos);
        long long proceeded = -1, among = -1;
        ASSERT_EQ(std::sscanf(text.c_str() + line + 45, "%lld among %lld", &proceeded, &among), 2);
        if (std::string(c.name) == "torus-10x6") {
          EXPECT_EQ(proceeded, 1);
          EXPECT_EQ(among, 1);
        }
      }
      ASSERT_TRUE(status == 0 || status == 1) << status;
      invalid[rectify] = kit_invalid_elements(session);
      // The count the run reports is the independent check's.
      const std::size_t at = text.find("NUMBER OF NEGATIVE JACOBIANS :");
      if (status == 1) {
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(std::atoi(text.c_str() + at + 30), invalid[rectify]);
      } else {
        EXPECT_EQ(invalid[rectify], 0);
      }
      quorvane_tetra_session_delete(session);
      quorvane_context_delete(context);
    }
    EXPECT_EQ(invalid[1], 0);
    EXPECT_GE(invalid[0], invalid[1]);
  }
}

}  // namespace

namespace {

// The whole conversion with its correction cascade on curved shapes whose
// edge nodes lie on the exact surface: the torus at three resolutions (the
// coarsest folds 19 elements when converted straight) and a coarser one
// whose folded boundary sliver the phase-4 pass splits (before, the cascade
// ended with it invalid: its corner's three nodes are the user's), the
// hollow ball at two levels, and a capped cylinder of eight long sides.
// With the default options every run ends 0 with every element valid by
// the kit's check; without correction the count that warning 7000 gives is
// the check's.
struct EndToEnd {
  const char *name;
  qv_surfaces::Surface surface;
  tetra_kit::Point (*project)(tetra_kit::Point);
};

qv_surfaces::Surface generated(const char *name) {
  qv_surfaces::Surface s;
  EXPECT_TRUE(qv_surfaces::generate_surface(name, s)) << name;
  return s;
}

std::vector<EndToEnd> end_to_end_cases() {
  return {{"torus-6x12", generated("torus-6x12"), on_torus},
          {"torus-24x8", generated("torus-24x8"), on_torus},
          {"torus-48x16", generated("torus-48x16"), on_torus},
          {"torus-8x6", generated("torus-8x6"), on_torus},
          {"nested-1", generated("nested-1"), on_nested_spheres},
          {"nested-2", generated("nested-2"), on_nested_spheres},
          {"cylinder 8x2", capped_cylinder(8, 2), on_cylinder}};
}

class P2EndToEnd : public ::testing::TestWithParam<int> {};

TEST_P(P2EndToEnd, ValidWithTheCascadeCountedWithout) {
  const EndToEnd c = end_to_end_cases()[static_cast<std::size_t>(GetParam())];
  SCOPED_TRACE(c.name);
  int invalid[2] = {-1, -1};
  for (int rectify = 0; rectify < 2; ++rectify) {
    quorvane_context_t *context = quorvane_context_new();
    qv_test::MessageRecorder recorder;
    recorder.install(context);
    quorvane_tetra_session_t *session = quorvane_tetra_session_new(context);
    std::vector<std::array<double, 3>> points;
    ASSERT_EQ(quorvane_tetra_set_surface_mesh(session, six_node_surface(context, c.surface, c.project, points)), 0);
    ASSERT_EQ(quorvane_tetra_set_param(session, "verbose", "0"), 0);
    quorvane_tetra_set_param(session, "element_order", "quadratic");
    if (!rectify) {
      quorvane_tetra_set_param(session, "rectify_jacobian", "no");
      quorvane_tetra_set_param(session, "force_output_quadratic_mesh", "yes");
    }
    const int status = quorvane_tetra_compute_mesh(session);
    const std::string text = recorder.text();
    if (rectify) {
      EXPECT_EQ(status, 0) << text;
      expect_ten_node_mesh(session, c.surface, points);
    }
    invalid[rectify] = kit_invalid_elements(session);
    const std::size_t at = text.find("NUMBER OF NEGATIVE JACOBIANS :");
    if (invalid[rectify] > 0) {
      EXPECT_EQ(status, 1);
      ASSERT_NE(at, std::string::npos);
      EXPECT_EQ(std::atoi(text.c_str() + at + 30), invalid[rectify]);
    } else {
      EXPECT_EQ(at, std::string::npos);
    }
    quorvane_tetra_session_delete(session);
    quorvane_context_delete(context);
  }
  // Without correction the coarsest torus and the smaller hollow ball keep
  // invalid elements: the cascade is what repaired them.
  if (std::string(c.name) == "torus-6x12" || std::string(c.name) == "nested-1") {
    EXPECT_GT(invalid[0], 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, P2EndToEnd, ::testing::Range(0, 7));

}  // namespace

namespace {

// The coarse torus by the default road's stages, then the quadratic stage
// alone: its optimised mesh leaves an element folded at one corner alone,
// on the surface, whose one free node is that of the interior edge; the
// grid search of the last escalations is what frees it.
TEST(P2Road, TheCoarseTorusFoldedAtOneCornerEndsValid) {
  qv_surfaces::Surface s;
  ASSERT_TRUE(qv_surfaces::generate_surface("torus-6x24", s));
  quorvane_context_t *context = quorvane_context_new();
  qv_test::MessageRecorder recorder;
  recorder.install(context);
  quorvane_tetra_session_t *session = quorvane_tetra_session_new(context);
  std::vector<std::array<double, 3>> points;
  ASSERT_EQ(quorvane_tetra_set_surface_mesh(session, six_node_surface(context, s, on_torus, points)), 0);
  quorvane_tetra_set_param(session, "verbose", "0");
  quorvane_tetra_set_param(session, "element_order", "quadratic");
  const int boundary = quorvane_tetra_mesh_boundary(session);
  ASSERT_TRUE(boundary == 0 || boundary == 1) << boundary;
  ASSERT_EQ(quorvane_tetra_insert_volume_vertices(session), 0);
  ASSERT_EQ(quorvane_tetra_optimise_volume_regular(session), 0);
  const int status = quorvane_tetra_mesh_meshp2(session);
  EXPECT_TRUE(status == 0 || status == 1) << status << recorder.text();
  EXPECT_EQ(recorder.text().find("INVALID RESULTING MESH"), std::string::npos);
  if (status == 0 || status == 1) expect_ten_node_mesh(session, s, points);
  quorvane_tetra_session_delete(session);
  quorvane_context_delete(context);
}

}  // namespace
