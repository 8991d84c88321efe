// The boundary-sliver pass (optfr2) and its split (c2sco4) on a hand-built
// cluster: four elements round the edge (a, b) = (9, 10), its ring
// 11..14 on the unit circle, every point a boundary point (numbers 1..8
// stand for the box); the split results judged by exact orientation.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/p2/p2_elements.h"
#include "tetra/tests/kit/hash_tables.h"
#include "tetra/tests/kit/kernel_record.h"

namespace {

using qv::tetra::kint;

constexpr kint kA = 9, kB = 10, kBound = 40;

// The proceeded and among counts of the pass's line, or {-1, -1}.
std::pair<long long, long long> counts(const std::string &text) {
  long long proceeded = -1, among = -1;
  const std::size_t at = text.find(" %% optfr2 : # Of topo sliver topo proceeded ");
  if (at == std::string::npos ||
      std::sscanf(text.c_str() + at + 45, "%lld among %lld", &proceeded, &among) != 2)
    return {-1, -1};
  return {proceeded, among};
}
using Counts = std::pair<long long, long long>;

struct Cluster : ::testing::Test {
  static constexpr kint k1 = 1;
  qv::tetra::KernelRecord &r = tetra_kit::quiet_record_one();
  std::vector<double> coor, size;
  std::vector<kint> elem, neig, velem, tria, tria_p2;
  tetra_kit::HashTables hashes{2 * kBound};
  kint ne = 4, np = 0, nemax = 64, npmax = 60;
  std::map<std::pair<kint, kint>, kint> node_of;
  std::set<std::pair<kint, kint>> edges;

  double *X(kint p) { return coor.data() + 3 * (p - 1); }
  kint add(double x, double y, double z) {
    coor.insert(coor.end(), {x, y, z});
    return static_cast<kint>(coor.size() / 3);
  }
  kint node(kint a, kint b) {
    const auto key = std::make_pair(std::min(a, b), std::max(a, b));
    if (!node_of.count(key)) node_of[key] = add((X(a)[0] + X(b)[0]) / 2, (X(a)[1] + X(b)[1]) / 2, (X(a)[2] + X(b)[2]) / 2);
    return node_of[key];
  }
  // A boundary triangle with its three nodes and its edges in the edge table
  // (the edge (a, b) left out: the pass takes it for an interior one).
  void triangle(kint p, kint q, kint s) {
    tria.insert(tria.end(), {p, q, s});
    tria_p2.insert(tria_p2.end(), {node(p, q), node(q, s), node(s, p)});
    EXPECT_EQ(hashes.add_face(p, q, s), static_cast<kint>(tria.size() / 3));
    for (auto [u, w] : {std::pair{p, q}, std::pair{q, s}, std::pair{s, p}}) {
      const auto key = std::make_pair(std::min(u, w), std::max(u, w));
      if (key != std::make_pair(kA, kB) && edges.insert(key).second) hashes.add_edge(u, w);
    }
  }
  double volume(kint e) {
    const kint *v = elem.data() + 4 * (e - 1);
    return qv::tetra::tet_orient4_sorted(k1, coor.data(), v[0], v[1], v[2], v[3]);
  }
  Cluster() {
    for (int i = 0; i < 8; ++i) add(10 + i, 10, 10);  // the box, far away
    EXPECT_EQ(add(0, 0, -1), kA);
    EXPECT_EQ(add(0, 0, 1), kB);
    add(1, 0, 0), add(0, 1, 0), add(-1, 0, 0), add(0, -1, 0);  // 11..14
    for (kint i = 0; i < 4; ++i) {
      const kint r1 = 11 + i, r2 = 11 + (i + 1) % 4;
      elem.insert(elem.end(), {kA, kB, r1, r2});
      if (volume(i + 1) < 0) std::swap(elem[4 * i + 2], elem[4 * i + 3]);
    }
    // Neighbours across the face opposite each slot.
    neig.assign(4 * ne, 0);
    for (kint e = 0; e < ne; ++e)
      for (kint f = 0; f < ne; ++f)
        for (int s = 0; s < 4 && f != e; ++s) {
          int shared = 0;
          for (int j = 0; j < 4; ++j)
            if (j != s) shared += std::count(elem.begin() + 4 * f, elem.begin() + 4 * f + 4, elem[4 * e + j]) > 0;
          if (shared == 3) neig[4 * e + s] = f + 1;
        }
    // Element 1 is (a, b, 11, 12): three of its faces are boundary
    // triangles, so every node of it is known.
    triangle(kB, 11, 12);
    triangle(kA, 11, 12);
    triangle(kA, kB, 12);
    // The outer faces of the other elements.
    for (kint i = 1; i < 4; ++i) {
      triangle(kA, 11 + i, 11 + (i + 1) % 4);
      triangle(kB, 11 + i, 11 + (i + 1) % 4);
    }
    // New points come above the boundary points.
    np = kBound;
    coor.resize(3 * npmax);
    size.assign(npmax, 10.0);
    velem.assign(npmax, 0);
    for (kint e = 1; e <= ne; ++e)
      for (int s = 0; s < 4; ++s) velem[elem[4 * (e - 1) + s] - 1] = e;
    elem.resize(4 * nemax);
    neig.resize(4 * nemax);
    tetra_kit::set_shell_tolerances(r, kBound);
  }
  // The node on (11, 12) pulled through element 1: its corners at 11 and 12
  // turn over.
  void fold() {
    double *m = X(node(11, 12));
    m[0] = -0.3, m[1] = -0.3;
  }
  std::string run(kint verbosity = 5, kint impre = 0) {
    r.m_utvor1.IMPREA = verbosity;
    r.m_utvor1.IMPRE = impre;
    r.m_utvor1.IMPRIM = 6;
    const kint nv2 = 2 * kBound, nv3 = 3 * kBound;
    ::testing::internal::CaptureStdout();
    qv::tetra::optfr2(k1, hashes.eent.data(), hashes.ehead.data(), nv2, hashes.fent.data(), hashes.fhead.data(), nv3,
                      tria.data(), tria_p2.data(), velem.data(), elem.data(), neig.data(), nemax, ne, coor.data(),
                      size.data(), npmax, np);
    std::string text = ::testing::internal::GetCapturedStdout();
    r.m_utvor1.IMPREA = 0;
    r.m_utvor1.IMPRE = 0;
    r.m_utvor1.IMPRIM = 99;
    return text;
  }
};

TEST_F(Cluster, AValidSliverIsCountedNowhere) {
  const auto before = elem;
  EXPECT_EQ(counts(run()), Counts(0, 0));
  EXPECT_EQ(elem, before);
  EXPECT_DOUBLE_EQ(r.m_compte.FACTOR, 0.99);
  EXPECT_DOUBLE_EQ(r.m_compte.REFUS, 0.024);
  EXPECT_EQ(r.m_areski.NP2S2, kBound);
}

TEST_F(Cluster, AnInvalidSliverHasItsInteriorEdgeSplit) {
  fold();
  const kint np0 = np;
  const std::string text = run();
  EXPECT_EQ(counts(text), Counts(1, 1)) << text;
  // The corner lines name the vertices in the input numbering.
  EXPECT_NE(text.find(" ERR 32001, INVALID FACET(S) AROUND "), std::string::npos) << text;
  EXPECT_EQ(ne, 8);
  EXPECT_EQ(np, np0 + 1);
  for (kint e = 1; e <= ne; ++e) EXPECT_GT(volume(e), 0) << e;
  // The edge (a, b) is gone: the new point stands between a and b.
  for (kint e = 1; e <= ne; ++e) {
    const kint *v = elem.data() + 4 * (e - 1);
    EXPECT_FALSE(std::count(v, v + 4, kA) && std::count(v, v + 4, kB)) << e;
  }
}

TEST_F(Cluster, NoPrintingWithoutTheVerbosityAndTheBudget) {
  fold();
  EXPECT_EQ(run(0), "");
  EXPECT_EQ(ne, 8);
}

TEST_F(Cluster, AVertexAboveTheBoundIsNeverExamined) {
  fold();
  // Element 1 starts with a vertex above the bound.
  for (int i = 0; i < 4; ++i)
    if (elem[i] == kA) elem[i] = kBound + 1;
  coor.resize(3 * npmax);
  std::copy_n(X(kA), 3, X(kBound + 1));
  EXPECT_EQ(counts(run()), Counts(0, 0));
  EXPECT_EQ(ne, 4);
}

// The triangle (a, b, 12) leaves the face table: element 1 keeps the two
// boundary faces (a, 11, 12) and (b, 11, 12) (the cap of the folded node).
// When (a, b) is a boundary edge its node is never searched, so the element
// is never judged; when it is an interior edge its node is its midpoint, so
// the element is judged and (a, b) split.
TEST_F(Cluster, TwoBoundaryFaces) {
  fold();
  hashes.fhead.assign(hashes.fhead.size(), 0);
  hashes.fent.clear();
  const auto t = tria, t2 = tria_p2;
  tria.clear(), tria_p2.clear();
  for (std::size_t i = 0; i < t.size(); i += 3) {
    if (t[i] == kA && t[i + 1] == kB) continue;
    tria.insert(tria.end(), {t[i], t[i + 1], t[i + 2]});
    tria_p2.insert(tria_p2.end(), {t2[i], t2[i + 1], t2[i + 2]});
    hashes.add_face(t[i], t[i + 1], t[i + 2]);
  }
  const auto elem0 = elem, neig0 = neig, velem0 = velem;
  const auto coor0 = coor;
  const kint ne0 = ne, np0 = np;
  EXPECT_EQ(counts(run()), Counts(1, 1));
  EXPECT_EQ(ne, 8);
  for (kint e = 1; e <= ne; ++e) EXPECT_GT(volume(e), 0) << e;
  elem = elem0, neig = neig0, velem = velem0, coor = coor0, ne = ne0, np = np0;
  hashes.add_edge(kA, kB);
  EXPECT_EQ(counts(run()), Counts(0, 0));
  EXPECT_EQ(ne, 4);
}

TEST_F(Cluster, AnOpenShellGivesNoSplit) {
  fold();
  // Element 3 leaves the cluster: the ring round (a, b) is open.
  for (int s = 0; s < 4; ++s) {
    elem[8 + s] = -elem[8 + s];
    for (kint e = 0; e < ne; ++e)
      if (neig[4 * e + s] == 3) neig[4 * e + s] = 0;
  }
  elem[8] = 0;
  for (auto &n : neig)
    if (n == 3) n = 0;
  EXPECT_EQ(counts(run()), Counts(0, 1));
  EXPECT_EQ(ne, 4);
}

// c2sco4 on the closed shell of (a, b).
TEST_F(Cluster, SecondSplitRefusals) {
  kint shell[8] = {1, 2, 3, 4}, a = kA, b = kB, result = 9;
  auto split = [&](kint n, kint bound = kBound) {
    a = kA, b = kB;
    qv::tetra::c2sco4(k1, a, b, 11, 12, n, shell, elem.data(), neig.data(), coor.data(), size.data(), nemax, ne,
                      npmax, np, bound, velem.data(), hashes.eent.data(), hashes.ehead.data(), result);
    return result;
  };
  const kint np0 = np;
  size[kA - 1] = 1e-7;
  EXPECT_EQ(split(4), 0);
  size[kA - 1] = 10;
  size[0] = -123, size[kB - 1] = -123;  // no sizes: the ends hold -123
  EXPECT_EQ(split(4), 0);
  size.assign(npmax, 10.0);
  EXPECT_EQ(split(0), 0);
  EXPECT_EQ(split(256), 0);
  np = npmax;  // no slot for the new point
  EXPECT_EQ(split(4), 0);
  np = np0;
  EXPECT_EQ(ne, 4);
  // A short edge whose seed element holds a long edge, (11, 12): chosen
  // when it is not a boundary edge (here its ends lie above the bound 8),
  // and nothing is split; as a boundary edge it is passed over.
  size.assign(npmax, 0.4);
  size[kA - 1] = size[kB - 1] = 1.5;
  velem[kA - 1] = 1;
  EXPECT_EQ(split(4, 8), 100);
  EXPECT_EQ(ne, 4);
  EXPECT_EQ(np, np0);
  EXPECT_EQ(std::minmax(a, b), std::minmax(kint{11}, kint{12}));
  EXPECT_EQ(split(4), 1);  // the midpoint search then splits (a, b)
  EXPECT_EQ(ne, 8);
  for (kint e = 1; e <= ne; ++e) EXPECT_GT(volume(e), 0) << e;
}

TEST_F(Cluster, SecondSplitOfALongEdgeCutsAtTheSizeOfItsFirstEnd) {
  kint shell[8] = {1, 2, 3, 4}, a = kA, b = kB, result = 0;
  size.assign(npmax, 0.5);
  size[kA - 1] = 0.5, size[kB - 1] = 1.0;
  const kint p = np + 1;
  qv::tetra::c2sco4(k1, a, b, 11, 12, 4, shell, elem.data(), neig.data(), coor.data(), size.data(), nemax, ne,
                    npmax, np, kBound, velem.data(), hashes.eent.data(), hashes.ehead.data(), result);
  EXPECT_EQ(result, 1);
  // 0.5 along the edge of length 2 from a.
  EXPECT_DOUBLE_EQ(X(p)[2], -0.5);
  EXPECT_DOUBLE_EQ(size[p - 1], 0.625);
}

}  // namespace
