// Regions of a mesh split by boundary triangles: classification after
// recovery and subdomain numbering.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "tetra/tests/kit/hash_tables.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/kit/mesh_checker.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/mesh/tet_components.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using tetra_kit::TestMesh;

// Labels by element centroid: 0 outside every volume.
using Labeller = std::function<int(double, double, double)>;

// The bounds are strict. That loses nothing, because the centroid of a grid tetrahedron lies
// strictly inside its cell and never on a grid plane.
bool inside(double x, double y, double z, double lo, double hi) {
  return x > lo && x < hi && y > lo && y < hi && z > lo && z < hi;
}
// A cube of cells [1, 3] in a grid of 5 vertices a side.
int closed_volume(double x, double y, double z) { return inside(x, y, z, 1, 3) ? 1 : 0; }
// The cube [1, 4] around the cavity [2, 3], 6 vertices a side.
int hollow_volume(double x, double y, double z) {
  // The inner cube has to be tested first: a centroid near (2.5, 2.5, 2.5) is inside both cubes
  // and would otherwise get label 1.
  return inside(x, y, z, 2, 3) ? 2 : inside(x, y, z, 1, 4) ? 1 : 0;
}
// Two cubes [1, 2] and [4, 5], 7 vertices a side.
int two_volumes(double x, double y, double z) {
  // Labels are only compared for equality, so the second cube can be 3 without a region 2.
  return inside(x, y, z, 1, 2) ? 1 : inside(x, y, z, 4, 5) ? 3 : 0;
}

// Call build() before classify() or identify(), and again before reusing the mesh: classification
// makes first vertices negative, and numbering the subdomains overwrites the first row of the
// neighbour table.
struct Components : tetra_test::SessionTest {
  TestMesh mesh;
  // Indexed by element number from 1; slot 0 is unused.
  std::vector<int> label;
  // The size 1 only lets the member be constructed; build() replaces the table with one sized for
  // the mesh.
  tetra_kit::HashTables hash{1};
  std::vector<kint> stack, mark;
  // The element at which the classification begins. Zero makes it fail with 3100.
  kint start = 0;

  // A box grid with the faces between differently labelled elements as the
  // boundary triangles.
  void build(int n, const Labeller &region) {
    // The box runs from 0 to n - 1 with n vertices a side, so the spacing is 1 and the
    // whole-number bounds of the regions fall on grid planes.
    const double a[3] = {0, 0, 0}, b[3] = {double(n - 1), double(n - 1), double(n - 1)};
    mesh = tetra_kit::box_grid(a, b, n, n, n);
    hash = tetra_kit::HashTables(static_cast<std::size_t>(2 * mesh.np()));
    label.assign(static_cast<std::size_t>(mesh.ne()) + 1, 0);
    for (kint e = 1; e <= mesh.ne(); ++e) {
      double c[3] = {0, 0, 0};
      for (int j = 1; j <= 4; ++j)
        for (int i = 1; i <= 3; ++i) c[i - 1] += mesh.COOR()(i, mesh.ELEM()(j, e)) / 4;
      label[e] = region(c[0], c[1], c[2]);
    }
    for (kint e = 1; e <= mesh.ne(); ++e)
      for (int j = 1; j <= 4; ++j) {
        const kint f = mesh.NEIG()(j, e);
        // A face inside the grid is seen from both of its elements, and only the lower-numbered
        // one adds it. The test also passes over faces without a neighbour, so the grid's outer
        // walls are not entered as boundary triangles.
        if (f <= e || label[f] == label[e]) continue;
        kint v[3], m = 0;
        // Neighbour j lies across the face opposite vertex j, so the shared face is made of the
        // other three vertices.
        for (int i = 1; i <= 4; ++i)
          if (i != j) v[m++] = mesh.ELEM()(i, e);
        hash.add_face(v[0], v[1], v[2]);
      }
    kw::IMPRE(k) = 1;
    kw::IMPREA(k) = 1;
    // Must follow the rebuilding of the hash, because the number of its head slots changes with
    // the mesh.
    tet_sd_record(k).m_farski.NNP3 = static_cast<kint>(hash.fhead.size());
    tet_sd_record(k).m_areski.NP2S2 = mesh.np();
    stack.assign(2 * static_cast<std::size_t>(mesh.ne()), 0);
    // 99 is a marker: an entry that still holds it was not written by the kernel.
    mark.assign(static_cast<std::size_t>(mesh.ne()) + 1, 99);
    // An element of the grid's corner vertex, as the box's corner gives it.
    for (kint v = 1; v <= mesh.np(); ++v)
      if (mesh.COOR()(1, v) == 0 && mesh.COOR()(2, v) == 0 && mesh.COOR()(3, v) == 0)
        start = mesh.velem[v - 1];
  }

  // On entry mode selects which regions to keep; on return it holds the number of components, or
  // -1 when the start element is missing.
  void classify(kint &mode, kint &flag) {
    rchfr3(k, stack.data(), mark.data(), mesh.elem.data(), mesh.neig.data(), nullptr, mesh.ne(), start,
           nullptr, hash.fent.data(), hash.fhead.data(), nullptr, nullptr, mode, flag);
  }
  // Each seed takes three vertex numbers. At capacity 0 one slot is still allocated, so the kernel
  // gets a pointer to real storage. The element count is a local copy, and a count lowered by the
  // kernel is lost here.
  void identify(kint capacity, kint &nsd, std::vector<kint> &seeds) {
    seeds.assign(3 * static_cast<std::size_t>(std::max<kint>(capacity, 1)), 0);
    kint ne = mesh.ne();
    tet_identify_subdomains(k, stack.data(), mark.data(), mesh.velem.data(), mesh.elem.data(),
                            mesh.neig.data(), nullptr, ne, mesh.np(), seeds.data(), capacity, 0,
                            hash.fent.data(), hash.fhead.data(), nullptr, nullptr, nsd);
  }
};

// The elements with a flagged label must come back with a negative first vertex. The number of
// components leaves out the outer region, so the mesh with a cavity has 2.
struct ClassifyCase {
  const char *name;
  int n;
  int (*region)(double, double, double);
  kint mode;
  kint components;
  std::vector<int> flagged_labels;
};

TEST_F(Components, ClassifiesOuterPrincipalAndInnerRegions) {
  const ClassifyCase cases[] = {
      {"closed, mode 0", 5, closed_volume, 0, 1, {0}},
      {"closed, keep all", 5, closed_volume, -1, 1, {0}},
      {"cavity, mode 0", 6, hollow_volume, 0, 2, {0, 2}},
      {"cavity, keep all", 6, hollow_volume, -1, 2, {0}},
      {"cavity, mode 1 reads as keep all", 6, hollow_volume, 1, 2, {0}},
      {"cavity, mode 2 removes the second", 6, hollow_volume, 2, 2, {0, 2}},
      {"two volumes, mode 0", 7, two_volumes, 0, 2, {0}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    build(c.n, c.region);
    kint mode = c.mode, flag = -1;
    classify(mode, flag);
    EXPECT_FALSE(kw::LERROR(k));
    EXPECT_EQ(mode, c.components);
    EXPECT_EQ(flag, 0);
    for (kint e = 1; e <= mesh.ne(); ++e) {
      const bool flagged = std::count(c.flagged_labels.begin(), c.flagged_labels.end(), label[e]) > 0;
      // Stops at the first wrong element, so that one misjudged region does not print a failure
      // for each of its elements.
      ASSERT_EQ(mesh.ELEM()(1, e) < 0, flagged) << "element " << e << " label " << label[e];
      // Each kept region holds one mark.
      if (!flagged) {
        // Finds the lowest element number with the same label. The search starts past the unused
        // slot 0, and subtracting begin() turns the position back into an element number.
        const auto first = std::find(label.begin() + 1, label.end(), label[e]) - label.begin();
        EXPECT_EQ(mark[e], mark[static_cast<std::size_t>(first)]);
      }
    }
  }
}

TEST_F(Components, KeptCavityHasItsOwnMark) {
  build(6, hollow_volume);
  kint mode = -1, flag = 0;
  classify(mode, flag);
  // Here the marks must match the labels exactly: 0 outside, 1 for the shell and 2 for the cavity.
  // The test over all the cases only asks for one mark per kept region.
  for (kint e = 1; e <= mesh.ne(); ++e) EXPECT_EQ(mark[e], label[e]) << e;
}

TEST_F(Components, FailuresOfTheClassification) {
  // With a single label no boundary triangle is added, so nothing separates the inside from the
  // outside. All elements are flagged as outer and the call ends with 3101.
  build(4, [](double, double, double) { return 0; });
  kint mode = 1, flag = -1;
  classify(mode, flag);
  EXPECT_EQ(kw::CODERR(k), 3101);
  EXPECT_TRUE(kw::LERROR(k));
  EXPECT_EQ(flag, 1);
  for (kint e = 1; e <= mesh.ne(); ++e) EXPECT_LT(mesh.ELEM()(1, e), 0);

  // A fresh mesh is needed because the failed run made every first vertex negative.
  build(4, closed_volume);
  kw::LERROR(k) = false;
  // Has to come after build(), which sets the start element itself.
  start = 0;
  mode = 1;
  classify(mode, flag);
  EXPECT_EQ(kw::CODERR(k), 3100);
  EXPECT_EQ(mode, -1);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(mark[1], 99);  // untouched
}

TEST_F(Components, VerboseClassificationReportsEveryStep) {
  build(6, hollow_volume);
  // Set after build(), which puts both print levels back to 1.
  kw::IMPRE(k) = -5;
  kw::IMPREA(k) = 5;
  kint mode = 0, flag = 0;
  classify(mode, flag);
  EXPECT_NE(out.find(" THERE ARE "), std::string::npos);
  EXPECT_NE(out.find(" NE, I,J, NBEXT"), std::string::npos);
  EXPECT_NE(recorder.text().find("CONNECTED COMPONENTS"), std::string::npos);
}

// The faces of element e, each sorted.
std::vector<std::array<kint, 3>> faces_of(TestMesh &mesh, kint e) {
  // Sorting each triple lets faces be compared without regard to the order or orientation of their
  // vertices.
  std::vector<std::array<kint, 3>> faces;
  for (int j = 1; j <= 4; ++j) {
    std::array<kint, 3> f{};
    for (int i = 1, m = 0; i <= 4; ++i)
      if (i != j) f[static_cast<std::size_t>(m++)] = mesh.ELEM()(i, e);
    std::sort(f.begin(), f.end());
    faces.push_back(f);
  }
  return faces;
}

TEST_F(Components, SubdomainsTagElementsAndKeepASeedFace) {
  build(6, hollow_volume);
  // The copy serves to show that counting leaves the neighbour table as it was, unlike the
  // numbering that follows.
  const TestMesh before = mesh;
  kint count = -1;
  tet_count_subdomains(k, stack.data(), mark.data(), mesh.velem.data(), mesh.elem.data(), mesh.neig.data(),
                       nullptr, mesh.ne(), mesh.np(), 0, hash.fent.data(), hash.fhead.data(), nullptr,
                       nullptr, count);
  // The outer region counts as a subdomain here, which gives 3 where the classification reports 2
  // for the same mesh.
  EXPECT_EQ(count, 3);
  EXPECT_EQ(mesh.neig, before.neig);
  EXPECT_EQ(tetra_kit::check_mesh(mesh), "");

  // The count goes in as 2, without the outer region, and comes back as 3 with it.
  kint nsd = 2;
  std::vector<kint> seeds;
  identify(3, nsd, seeds);
  EXPECT_FALSE(kw::LERROR(k));
  ASSERT_EQ(nsd, 3);
  // The corner's region first, then the shell, then the cavity.
  const kint tag_of_label[3] = {1, 2, 3};
  for (kint e = 1; e <= mesh.ne(); ++e) ASSERT_EQ(mesh.NEIG()(1, e), tag_of_label[label[e]]) << e;
  for (kint m = 1; m <= 3; ++m) {
    // Seed m takes places 3m - 3 to 3m - 1 of the list, so the seed of subdomain 2 is at 3, 4 and
    // 5.
    std::array<kint, 3> seed{seeds[3 * m - 3], seeds[3 * m - 2], seeds[3 * m - 1]};
    std::sort(seed.begin(), seed.end());
    bool found = false;
    // The seed must be a face of some element that carries its tag, so elements of other
    // subdomains are passed over.
    for (kint e = 1; e <= mesh.ne() && !found; ++e) {
      if (mesh.NEIG()(1, e) != m) continue;
      for (const auto &f : faces_of(mesh, e)) found = found || f == seed;
    }
    EXPECT_TRUE(found) << "seed of subdomain " << m;
  }
}

TEST_F(Components, OneRegionIsOneSubdomain) {
  build(4, [](double, double, double) { return 0; });
  kint nsd = 0;
  std::vector<kint> seeds;
  identify(1, nsd, seeds);
  EXPECT_EQ(nsd, 1);
  for (kint e = 1; e <= mesh.ne(); ++e) EXPECT_EQ(mesh.NEIG()(1, e), 1);
  // The first wall met: a face of the grid's boundary, on a side of it.
  const double *p[3];
  // Seeds hold vertex numbers counted from 1, while the coordinates are stored from 0, three to a
  // vertex.
  for (int i = 0; i < 3; ++i) p[i] = mesh.coor.data() + 3 * (seeds[static_cast<std::size_t>(i)] - 1);
  // Four vertices a side put the outer walls at 0 and 3. Three vertices that share a coordinate of
  // 1 or 2 lie on an inner grid plane and must not pass.
  bool on_side = false;
  for (int axis = 0; axis < 3; ++axis)
    on_side = on_side ||
              (p[0][axis] == p[1][axis] && p[1][axis] == p[2][axis] && (p[0][axis] == 0 || p[0][axis] == 3));
  EXPECT_TRUE(on_side);
}

TEST_F(Components, SubdomainSeedCapacity) {
  build(6, hollow_volume);
  kint nsd = 0;
  std::vector<kint> seeds;
  // Taken before the call, so that the check finds exactly one new message whatever was recorded
  // earlier.
  const std::size_t messages = recorder.messages.size();
  identify(0, nsd, seeds);
  EXPECT_EQ(kw::CODERR(k), 3123);
  EXPECT_TRUE(kw::LERROR(k));
  EXPECT_EQ(nsd, 0);
  EXPECT_EQ(recorder.messages.size(), messages + 1);

  // Fewer slots than regions, but the recovery counted as many: the
  // regions past the slots are dropped and the rest compacted.
  build(6, hollow_volume);
  // build() does not clear the error words, and the 3123 from the call above would otherwise spoil
  // the checks below.
  kw::LERROR(k) = false;
  kw::CODERR(k) = 0;
  nsd = 3;
  // A direct call instead of identify(), because the lowered element count is checked afterwards.
  kint ne = mesh.ne();
  seeds.assign(6, 0);
  tet_identify_subdomains(k, stack.data(), mark.data(), mesh.velem.data(), mesh.elem.data(), mesh.neig.data(),
                          nullptr, ne, mesh.np(), seeds.data(), 2, 0, hash.fent.data(), hash.fhead.data(),
                          nullptr, nullptr, nsd);
  EXPECT_FALSE(kw::LERROR(k));
  EXPECT_EQ(nsd, 1);
  const auto cavity = std::count(label.begin() + 1, label.end(), 2);
  // Only the cavity, the last region numbered, loses its elements. The mesh still reports the old
  // count because the kernel changed the local copy.
  EXPECT_EQ(ne, mesh.ne() - cavity);

  // No vertex with an element.
  build(4, closed_volume);
  // With these entries at zero no vertex leads to an element, so the search for the first region
  // has nowhere to begin.
  std::fill(mesh.velem.begin(), mesh.velem.end(), 0);
  identify(1, nsd, seeds);
  EXPECT_EQ(kw::CODERR(k), 3109);
}

}  // namespace
