// Dihedral cosines and the sliver and overconstrained counts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tetra/tests/kit/hash_tables.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/optimisation/tet_slivers.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;

TEST(Dihedral, RegularAndFlatElements) {
  const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0.5, std::sqrt(3.0) / 2, 0},
               d[3] = {0.5, std::sqrt(3.0) / 6, std::sqrt(2.0 / 3.0)};
  double cos[6];
  EXPECT_NEAR(tet_tetra_quality(a, b, c, d, cos), 1.0 / 3, 1e-12);
  for (double x : cos) EXPECT_NEAR(x, 1.0 / 3, 1e-12);
  // Either orientation.
  EXPECT_NEAR(tet_tetra_quality(a, c, b, d, cos), 1.0 / 3, 1e-12);
  // The right corner: three right angles at the origin's edges.
  const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  tet_tetra_quality(a, x, y, z, cos);
  EXPECT_EQ(std::count_if(cos, cos + 6, [](double v) { return std::fabs(v) < 1e-15; }), 3);
  // Edges in the order (1,3) (1,2) (2,3) (1,4) (3,4) (2,4).
  const double r = 1 / std::sqrt(3.0), corner[6] = {0, 0, r, 0, r, r};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(cos[i], corner[i], 1e-15) << i;
  // A face of zero area gives -0 for the angles at its edges.
  EXPECT_GT(tet_tetra_quality(a, b, b, d, cos), -1);
  EXPECT_EQ(std::count_if(cos, cos + 6, [](double v) { return v == 0 && std::signbit(v); }), 5);
}

struct Hashes : tetra_kit::HashTables {
  void face(kint a, kint b, kint c) { add_face(a, b, c); }
  // The edges of (a, b, c, d) but the first `skip` of (a,b) (a,c) ...
  void edges(kint a, kint b, kint c, kint d, int skip) {
    const kint p[6][2] = {{a, b}, {a, c}, {a, d}, {b, c}, {b, d}, {c, d}};
    for (int i = skip; i < 6; ++i) add_edge(p[i][0], p[i][1]);
  }
};

struct Slivers : tetra_test::SessionTest {
  std::vector<double> coor;
  std::vector<kint> elem;
  Hashes h;
  kint nsltop = -1, nsl4p = -1, nsliv = -1, nsurc = -1;
  // A nearly flat square from vertex v, shifted along x.
  void square(double shift) {
    coor.insert(coor.end(), {shift, 0, 0, shift + 1, 0, 0, shift + 1, 1, 0.01, shift, 1, 0});
  }
  void run(kint nmax) {
    calsli(k, h.ehead.data(), h.eent.data(), static_cast<kint>(h.ehead.size()), elem.data(),
           static_cast<kint>(elem.size() / 4), h.fhead.data(), h.fent.data(), coor.data(), nmax, nsltop, nsl4p,
           nsliv, nsurc, 0.99);
  }
};

TEST_F(Slivers, CountsByKindAndRange) {
  for (int i = 0; i < 3; ++i) square(2.0 * i);                       // vertices 1..12
  coor.insert(coor.end(), {40, 0, 0, 41, 0, 0, 40, 1, 0, 40, 0, 1});  // 13..16, a right corner
  square(50);                                                         // 17..20
  square(60);                                                         // 21..24, beyond NP2S2
  elem = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
  h.edges(1, 2, 3, 4, 0);  // all six edges and two faces: topological, overconstrained
  h.face(1, 2, 3);
  h.face(2, 3, 4);
  h.edges(5, 6, 7, 8, 1);  // one edge through the volume: still topological
  h.edges(9, 10, 11, 12, 2);  // two: a four-point sliver
  h.edges(13, 14, 15, 16, 0);  // not a sliver, yet overconstrained through its last face
  h.face(13, 14, 15);
  h.face(16, 14, 15);
  h.edges(17, 18, 19, 20, 6);
  tet_sd_record(k).m_farski.NNP3 = 80;
  kw::IMPRE(k) = -1;
  run(24);
  EXPECT_EQ(tet_sd_record(k).m_areski.NP2S2, 20);
  EXPECT_EQ(nsliv, 5);
  EXPECT_EQ(nsltop, 2);
  EXPECT_EQ(nsl4p, 2);
  EXPECT_EQ(nsurc, 2);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 7) << out;
  EXPECT_NE(out.find(" # DE SURCONTRAINTS ARETE    " + tetra_test::i20(8) + " " + tetra_test::i20(6)),
            std::string::npos);

  // The box's vertices and those above NMAX are left out of every count.
  tet_sd_record(k).m_utvor2.PRCUBE = 1;
  kw::IMPRE(k) = 0;
  out.clear();
  run(23);
  EXPECT_EQ(nsliv, 3);
  EXPECT_EQ(nsltop, 1);
  EXPECT_EQ(nsl4p, 2);
  EXPECT_EQ(nsurc, 1);
  EXPECT_TRUE(out.empty());
}

}  // namespace
