// Nudging and smoothing passes on jittered grids: the checker stays clean
// after every call, bad vertices improve, elements above 0.024 are flagged,
// a negative target makes one pass, and the progress lines; the last moves
// on the elements of small dihedral angles.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/kit/mesh_checker.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/optimisation/tet_vertex_passes.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using tetra_kit::TestMesh;

// 6V / S^1.5 of element e.
double shape_value(TestMesh &m, kint e) {
  const kint *r = m.row(e);
  double s = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j)
      for (int c = 0; c < 3; ++c) {
        const double d = m.coor[3 * (r[i] - 1) + c] - m.coor[3 * (r[j] - 1) + c];
        s += d * d;
      }
  return tet_element_volume_sorted(0, r, m.coor.data()) / (s * std::sqrt(s));
}

struct VertexPasses : tetra_test::SessionTest {
  TestMesh m = tetra_kit::jittered_grid(7, 1.0, 0.22, 21);
  std::vector<kint> flags, worst_element;
  std::vector<double> worst_value;
  kint stamp = 0;
  void SetUp() override {
    SessionTest::SetUp();
    tet_sd_record(k).m_volbd.EPSVOL = 1e-12;
    flags.assign(static_cast<std::size_t>(m.ne() + 1), 0);
    worst_element.assign(static_cast<std::size_t>(m.np()), 0);
    worst_value.assign(static_cast<std::size_t>(m.np()), 0);
    ASSERT_EQ(tetra_kit::check_mesh(m, {.ball = true}), "");
  }
  void smooth(kint first, kint last, double target) {
    tet_smooth_vertices(k, m.elem.data(), m.neig.data(), m.ne(), m.coor.data(), first, last, target,
                        worst_element.data(), flags.data(), worst_value.data(), stamp);
  }
  const std::vector<qv_test::RecordedMessage> &lines() const { return recorder.messages; }
  double worst() {
    double w = 1;
    for (kint e = 1; e <= m.ne(); ++e) w = std::min(w, shape_value(m, e));
    return w;
  }
};

TEST_F(VertexPasses, NudgeKeepsTheMeshValid) {
  const std::vector<double> start = m.coor;
  tet_nudge_vertices(k, m.elem.data(), m.neig.data(), m.coor.data(), 5, 4, m.velem.data(), flags.data(), stamp);
  EXPECT_EQ(m.coor, start);
  tet_nudge_vertices(k, m.elem.data(), m.neig.data(), m.coor.data(), 1, m.np(), m.velem.data(), flags.data(),
                     stamp);
  EXPECT_NE(m.coor, start);
  EXPECT_EQ(tetra_kit::check_mesh(m, {.ball = true}), "");
}

TEST_F(VertexPasses, FlagsElementsAboveTheBar) {
  // No vertex to move: only the flags change.
  smooth(1, 0, 30);
  int flagged = 0;
  for (kint e = 1; e <= m.ne(); ++e) {
    EXPECT_EQ(flags[e] == -100, shape_value(m, e) > 0.024) << e;
    flagged += flags[e] == -100;
  }
  EXPECT_GT(flagged, 0);
  EXPECT_LT(flagged, m.ne());
}

TEST_F(VertexPasses, SmoothingImprovesBadVertices) {
  tet_sd_record(k).m_utvor1.IMPRE = -1;
  const double before = worst();
  smooth(1, m.np(), 30);
  EXPECT_EQ(tetra_kit::check_mesh(m, {.ball = true}), "");
  EXPECT_GT(worst(), before);
  const auto c = lines();
  ASSERT_GE(c.size(), 2u);  // at least one pass report and the closing line
  // Every pass but the last says "DO AGAIN", the last "COMPLETED", each
  // with the vertex range.
  for (std::size_t i = 0; i < c.size(); ++i) {
    const bool last = i + 1 == c.size();
    EXPECT_NE(c[i].description.find(last ? "TIMES : COMPLETED" : "TIMES : DO AGAIN"), std::string::npos)
        << c[i].description;
    EXPECT_NE(c[i].description.find(" OPTIMIZATION "), std::string::npos);
    EXPECT_NE(c[i].description.find(std::to_string(m.np())), std::string::npos) << c[i].description;
  }
}

TEST_F(VertexPasses, NegativeTargetMakesOnePass) {
  tet_sd_record(k).m_utvor1.IMPRE = -1;
  smooth(1, m.np(), -30);
  EXPECT_EQ(lines().size(), 1u);  // the closing line only
  EXPECT_EQ(tetra_kit::check_mesh(m, {.ball = true}), "");
  // Quiet at IMPRE >= 0.
  recorder.messages.clear();
  tet_sd_record(k).m_utvor1.IMPRE = 0;
  smooth(1, m.np(), 30);
  EXPECT_TRUE(lines().empty());
}

// The unit right tetrahedron cut at an inner point 5 into four elements.
TestMesh four_ball(double x) {
  TestMesh m = tetra_kit::unit_right_tetrahedron();
  m.elem.clear();
  m.neig.clear();
  m.add_vertex(x, x, x);
  m.add_positive(5, 2, 3, 4);
  m.add_positive(1, 5, 3, 4);
  m.add_positive(1, 2, 5, 4);
  m.add_positive(1, 2, 3, 5);
  tetra_kit::link_mesh(m);
  return m;
}

std::vector<double> z_values(TestMesh &m) {
  std::vector<double> z;
  for (kint e = 1; e <= m.ne(); ++e) z.push_back(1 / shape_value(m, e));
  return z;
}

TEST_F(VertexPasses, SmoothOrRemove) {
  // Four elements around vertex 5: removed when removable, else kept.
  for (kint last_removable : {5, 4}) {
    TestMesh b = four_ball(0.1);
    std::vector<kint> f(5, 0), we(5, 0);
    std::vector<double> wv(5, 0), z = z_values(b);
    tet_smooth_or_remove_vertices(k, b.elem.data(), b.neig.data(), 0, b.ne(), b.coor.data(), 0, 5, 5,
                                  last_removable, 1.0, we.data(), z.data(), f.data(), wv.data(), b.velem.data(),
                                  stamp);
    int live = 0;
    for (kint e = 1; e <= b.ne(); ++e) live += b.row(e)[0] > 0;
    EXPECT_EQ(live, last_removable == 5 ? 1 : 4) << last_removable;
    EXPECT_EQ(tetra_kit::check_mesh(b, {.velem = false}), "") << last_removable;
  }
  // The jittered grid: every call leaves a valid mesh, the worst element
  // gets better.
  std::vector<double> z = z_values(m);
  const double before = worst();
  tet_smooth_or_remove_vertices(k, m.elem.data(), m.neig.data(), 0, m.ne(), m.coor.data(), 0, 1, m.np(), 0, 30.0,
                                worst_element.data(), z.data(), flags.data(), worst_value.data(), m.velem.data(),
                                stamp);
  EXPECT_EQ(tetra_kit::check_mesh(m, {.ball = true}), "");
  EXPECT_GT(worst(), before);
}

// The smallest dihedral angle of the mesh in degrees, from the face normals.
double smallest_dihedral(TestMesh &m) {
  double least = 180;
  for (kint e = 1; e <= m.ne(); ++e) {
    const kint *r = m.row(e);
    if (r[0] <= 0) continue;
    auto at = [&](int i, int c) { return m.coor[3 * (r[i] - 1) + c]; };
    double n[4][3];
    for (int f = 0; f < 4; ++f) {
      int v[3], j = 0;
      for (int i = 0; i < 4; ++i)
        if (i != f) v[j++] = i;
      double a[3], b[3];
      for (int c = 0; c < 3; ++c) a[c] = at(v[1], c) - at(v[0], c), b[c] = at(v[2], c) - at(v[0], c);
      n[f][0] = a[1] * b[2] - a[2] * b[1], n[f][1] = a[2] * b[0] - a[0] * b[2], n[f][2] = a[0] * b[1] - a[1] * b[0];
      // Outward: away from the vertex opposite the face.
      double side = 0;
      for (int c = 0; c < 3; ++c) side += n[f][c] * (at(f, c) - at(v[0], c));
      if (side > 0)
        for (double &x : n[f]) x = -x;
    }
    for (int f = 0; f < 4; ++f)
      for (int g = f + 1; g < 4; ++g) {
        double d = 0, nf = 0, ng = 0;
        for (int c = 0; c < 3; ++c) d += n[f][c] * n[g][c], nf += n[f][c] * n[f][c], ng += n[g][c] * n[g][c];
        least = std::min(least, 180 - std::acos(std::clamp(d / std::sqrt(nf * ng), -1.0, 1.0)) * 180 / M_PI);
      }
  }
  return least;
}

TEST_F(VertexPasses, LiftSmallDihedralsMovesFreeVerticesOnly) {
  // Vertex 5 near corner 1: its four elements are thin. Free, it moves and
  // the angles open; fixed (NPFIX 5), or with no candidate room, nothing moves.
  struct Case {
    kint npfix, capacity;
    bool moves;
  };
  for (const Case c : {Case{4, 64, true}, Case{5, 64, false}, Case{4, 0, false}}) {
    TestMesh b = four_ball(0.03);
    std::vector<kint> mark(static_cast<std::size_t>(b.ne() + 1), 0);
    const std::vector<double> start = b.coor;
    const double before = smallest_dihedral(b);
    kint moved = -1;
    tet_lift_small_dihedrals(k, b.elem.data(), b.neig.data(), b.ne(), b.coor.data(), c.npfix, mark.data(), 20.0,
                             c.capacity, moved);
    EXPECT_EQ(tetra_kit::check_mesh(b, {.velem = false}), "") << c.npfix;
    EXPECT_TRUE(std::equal(start.begin(), start.begin() + 12, b.coor.begin())) << "a fixed vertex moved";
    EXPECT_EQ(moved, c.moves ? 1 : 0) << c.npfix << " " << c.capacity;
    if (c.moves) {
      EXPECT_GT(smallest_dihedral(b), before + 5);
    } else {
      EXPECT_EQ(b.coor, start);
    }
  }
}

TEST_F(VertexPasses, LiftSmallDihedralsOpensTheWorstAnglesOfAGrid) {
  // The jittered grid's worst angles rise, its worst shape measure does not
  // grow, and the mesh stays valid.
  auto worst_z = [&] {
    std::vector<double> z = z_values(m);
    return *std::max_element(z.begin(), z.end());
  };
  const double before = smallest_dihedral(m), z_before = worst_z();
  ASSERT_LT(before, 20);
  kint moved = 0;
  tet_lift_small_dihedrals(k, m.elem.data(), m.neig.data(), m.ne(), m.coor.data(), 0, flags.data(), 20.0, 64,
                           moved);
  EXPECT_GT(moved, 0);
  EXPECT_EQ(tetra_kit::check_mesh(m, {.ball = true}), "");
  EXPECT_GT(smallest_dihedral(m), before);
  EXPECT_LE(worst_z(), z_before * (1 + 1e-9));
}

}  // namespace
