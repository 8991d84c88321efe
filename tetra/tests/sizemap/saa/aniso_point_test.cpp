// Field points inserted in the metric: the cavity, its cap and room, the
// star under the quality threshold and the linking of the new elements.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/sizemap/saa/tet_aniso_insert.h"
#include "tetra/sizemap/saa/tet_aniso_point.h"
#include "tetra/tests/kit/hash_tables.h"
#include "tetra/tests/kit/mesh_checker.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using tetra_kit::TestMesh;

struct Work {
  TestMesh m;
  std::vector<double> met;
  kint ne = 0, nemax = 0, stamp = 0, start = 1;
  std::vector<kint> tnew, ttra, cods;
  tetra_kit::HashTables facets{1};

  Work(const TestMesh &mesh, kint capacity, kint extra, double metric) : m(mesh), ne(mesh.ne()), nemax(capacity) {
    m.elem.resize(4 * nemax, 0);
    m.neig.resize(4 * nemax, 0);
    const kint np = m.np() + extra;
    m.velem.resize(np, 0);
    for (kint v = 0; v < np; ++v) met.insert(met.end(), {metric, 0, metric, 0, 0, metric});
    tnew.assign(nemax + 1, 0);
    ttra.assign(nemax + 1, 0);
    cods.assign(2 * np + 2, 0);
    facets = tetra_kit::HashTables(3 * np + 3);
  }
  TestMesh live() const {
    TestMesh t = m;
    t.elem.resize(4 * ne);
    t.neig.resize(4 * ne);
    t.velem.resize(t.np());
    return t;
  }
  kint insert(kint k, kint p) {
    kint status = -9;
    const kint l3 = static_cast<kint>(facets.fhead.size());
    tet_aniso_insert_point(k, p, stamp, start, ne, m.coor.data(), m.elem.data(), m.neig.data(), met.data(), status,
                           tnew.data(), ttra.data(), nemax, facets.fent.data(), facets.fhead.data(), l3, nullptr,
                           cods.data(), m.velem.data());
    return status;
  }
  // The mesh without the holes its insertions left.
  TestMesh compact() const {
    TestMesh t = live();
    TestMesh out = t;
    out.elem.clear(), out.neig.clear();
    std::vector<kint> to(ne + 1, 0);
    kint n = 0;
    for (kint e = 1; e <= ne; ++e)
      if (t.elem[4 * (e - 1)] > 0) to[e] = ++n;
    for (kint e = 1; e <= ne; ++e) {
      if (!to[e]) continue;
      for (int j = 0; j < 4; ++j) {
        out.elem.push_back(t.elem[4 * (e - 1) + j]);
        const kint nb = t.neig[4 * (e - 1) + j];
        out.neig.push_back(nb > 0 ? to[nb] : 0);
      }
    }
    for (kint v = 1; v <= out.np(); ++v) out.velem[v - 1] = 0;
    for (kint e = 1; e <= n; ++e)
      for (int j = 0; j < 4; ++j) out.velem[out.elem[4 * (e - 1) + j] - 1] = e;
    return out;
  }
};

TestMesh scaled(TestMesh m, double f) {
  for (double &c : m.coor) c *= f;
  return m;
}

using AnisoPoint = tetra_test::SessionTest;

// A lattice inserted first (Euclidean, as the boundary points go in), then
// random field points in the metric: most go in, every one leaves the mesh
// valid.
TEST_F(AnisoPoint, ACloudInAConstantMetricGivesAValidMesh) {
  Work w(scaled(tetra_kit::box_five(), 100), 40000, 343 + 300, 1.0 / 100);
  tet_sd_record(k).m_etoile.EPSCON = 1e-9;
  std::vector<kint> mark(w.nemax + 1, 0), list(w.nemax + 1, 0), tdet(w.nemax + 1, 0), colo(w.m.np() + 700, 0);
  kint stamp = 0;
  for (int i = 1; i <= 7; ++i)
    for (int j = 1; j <= 7; ++j)
      for (int l = 1; l <= 7; ++l) {
        const kint p = w.m.add_vertex(12.5 * i + 0.01 * j, 12.5 * j + 0.01 * l, 12.5 * l + 0.01 * i);
        kint start = w.ne, result = 0;
        const kint nfhead = static_cast<kint>(w.facets.fhead.size()), nf = 0;
        tet_aniso_insert_boundary_point(k, p, stamp, start, w.ne, w.m.coor.data(), w.m.elem.data(), w.m.neig.data(),
                                        nullptr, result, list.data(), mark.data(), tdet.data(), colo.data(), w.nemax,
                                        w.facets.fent.data(), w.facets.fhead.data(), nfhead, nf, w.cods.data(),
                                        w.m.velem.data());
        ASSERT_EQ(result, 1);
      }
  w.stamp = stamp;
  std::mt19937 random(5);
  std::uniform_real_distribution<double> unit(5, 95);
  kint in = 0;
  for (int i = 0; i < 300; ++i) {
    const kint p = w.m.add_vertex(unit(random), unit(random), unit(random));
    w.start = w.ne;
    const kint status = w.insert(k, p);
    ASSERT_GE(status, 0) << i;
    ASSERT_EQ(kw::LERROR(k), 0);
    in += status == 1;
  }
  // Many fall within 0.6 of a lattice vertex or would make a worse star.
  EXPECT_GT(in, 30);
  EXPECT_EQ(tetra_kit::check_mesh(w.compact(), {.ball = true, .velem = false}), "");
}

// The star and its linking on the cavity the caller names, under a
// threshold that lets every element pass.
struct Star {
  Work &w;
  std::vector<kint> scratch;
  kint kept = 0, added = 0;
  explicit Star(Work &work) : w(work), scratch(40 * 64, 0) {}
  void run(kint k, kint p, std::vector<kint> cavity, double tau) {
    const kint s = ++w.stamp;
    for (kint e : cavity) w.ttra[e] = s;
    w.ttra[0] = -100;
    std::copy(cavity.begin(), cavity.end(), w.tnew.begin());
    kint n = static_cast<kint>(cavity.size());
    const kint base = 1;
    tet_aniso_cavity_star(k, w.tnew.data(), base, n, w.ne, p, w.m.coor.data(), w.met.data(), w.m.elem.data(),
                          w.m.neig.data(), s, w.ttra.data(), kept, added, scratch.data(), tau);
    if (kept == 0) return;
    kint *b = scratch.data();
    majrcv(k, w.m.elem.data(), w.m.neig.data(), p, kept, n, w.tnew.data(), added, w.m.velem.data(), w.cods.data(),
           w.m.coor.data(), b, b + 9 * 64, b + 18 * 64, b + 27 * 64);
  }
};

TEST_F(AnisoPoint, AOneElementCavityGivesFourLinkedElements) {
  Work w(scaled(tetra_kit::unit_right_tetrahedron(), 10), 64, 1, 1.0);
  const kint p = w.m.add_vertex(2, 2, 2);
  Star star(w);
  // The children of the split are worse than 1.2 times the element (1.3):
  // a threshold of 1.5 refuses them and nothing changes.
  const std::vector<kint> before = w.m.elem;
  star.run(k, p, {1}, 1.5);
  EXPECT_EQ(star.kept, 0);
  EXPECT_EQ(w.m.elem, before);
  star.run(k, p, {1}, 1e30);
  ASSERT_EQ(star.kept, 1);
  ASSERT_EQ(star.added, 3);
  ASSERT_EQ(w.ne, 4);
  EXPECT_EQ(tetra_kit::check_mesh(w.live(), {.ball = true, .velem = false}), "");
  for (kint e = 1; e <= 4; ++e) EXPECT_EQ(w.m.elem[4 * (e - 1)], p);
  EXPECT_EQ(w.m.velem[p - 1], 1);  // the kept slot
  for (kint h : w.cods) EXPECT_EQ(h, 0);  // the pair-sum heads are clear again
}

TEST_F(AnisoPoint, AFlatChildFailsWhateverTheThreshold) {
  Work w(scaled(tetra_kit::unit_right_tetrahedron(), 10), 64, 1, 1.0);
  const kint p = w.m.add_vertex(1e-9, 3, 3);  // 1e-9 off the face x = 0
  double q = 0;
  tet_aniso_tetra_quality(k, p, 1, 3, 4, w.m.coor.data(), w.met.data(), q);
  EXPECT_EQ(q, 1e64);  // six-fold volume 1e-7
  Star star(w);
  star.run(k, p, {1}, 1e60);
  EXPECT_EQ(star.kept, 0);
}

TEST_F(AnisoPoint, RefusalsAsTable) {
  {
    SCOPED_TRACE("within 0.6 of a vertex in both metrics");
    Work w(scaled(tetra_kit::unit_right_tetrahedron(), 10), 64, 1, 1.0);
    const kint p = w.m.add_vertex(std::sqrt(0.35 / 3), std::sqrt(0.35 / 3), std::sqrt(0.35 / 3));
    EXPECT_EQ(w.insert(k, p), 0);
    EXPECT_EQ(w.ne, 1);
  }
  {
    SCOPED_TRACE("the last free slots");
    // Slots 2..38 holes: ne = nemax - 2 with a one-element cavity.
    Work w(scaled(tetra_kit::unit_right_tetrahedron(), 10), 40, 1, 1.0);
    w.ne = 38;
    w.start = 38;  // a hole: the walk starts from the live element below
    const kint p = w.m.add_vertex(2, 2, 2);
    EXPECT_EQ(w.insert(k, p), -1);
    EXPECT_EQ(w.start, 1);
  }
  {
    SCOPED_TRACE("a point on a vertex");
    Work w(scaled(tetra_kit::unit_right_tetrahedron(), 10), 64, 1, 1.0);
    const kint p = w.m.add_vertex(10, 0, 0);
    EXPECT_EQ(w.insert(k, p), -2);
  }
}

TEST_F(AnisoPoint, ABrokenLinkIsReportedByTheLinking) {
  Work w(scaled(tetra_kit::two_tetrahedra(), 10), 64, 1, 1.0);
  const kint p = w.m.add_vertex(2, 2, 2);
  // Element 1 claims element 2 across a second face, and element 2 holds
  // no link back: the appended element there finds no slot to take.
  for (int j = 0; j < 4; ++j)
    if (w.m.neig[4 + j] == 1) w.m.neig[4 + j] = 0;
  w.m.neig[0] = 0;
  w.m.neig[1] = 2;
  Star star(w);
  star.run(k, p, {1}, 1e30);
  EXPECT_EQ(kw::LERROR(k), 1);
  EXPECT_EQ(kw::CODERR(k), 9999);
  EXPECT_EQ(std::string(kw::NAMERR(k), 8), "MAJRCV  ");
  for (kint h : w.cods) EXPECT_EQ(h, 0);
  kw::LERROR(k) = 0;
  kw::CODERR(k) = 0;
}

}  // namespace
