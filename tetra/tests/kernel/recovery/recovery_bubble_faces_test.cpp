// The faces that close a bubble's border, trofac and trafac, on kit meshes:
// which faces enter the recovered-face table, which are killed, and how
// the border list ends.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "tetra/kernel/recovery/bdarfa.h"
#include "tetra/kernel/recovery/tet_bubble_faces.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/recovery_fixture.h"

namespace tetra_test {
namespace {

using namespace qv::tetra;

struct BubbleFaces : RecoveryTest {
  static constexpr kint kHeads = 64, kRoom = 64;
  std::vector<kint> fent = std::vector<kint>(4 * kRoom, 0), fhead = std::vector<kint>(kHeads, 0),
                    eent = std::vector<kint>(3 * 3 * kRoom, 0), ehead = std::vector<kint>(kHeads, 0);
  kint nf = 0, na = 0;
  FaceTable table{kHeads, fent.data(), fhead.data(), nf, kRoom, kHeads, eent.data(), ehead.data(), na, 3 * kRoom};
  std::vector<kint> border = std::vector<kint>(2 * 64, 0);
  kint nborder = 0, result = -1;

  void SetUp() override {
    RecoveryTest::SetUp();
    tet_sd_record(k).m_farski.NNP3 = kHeads;
    tet_sd_record(k).m_areski.NNP2 = kHeads;
  }
  void set_border(std::vector<std::array<kint, 2>> edges) {
    nborder = static_cast<kint>(edges.size());
    for (std::size_t i = 0; i < edges.size(); ++i) border[2 * i] = edges[i][0], border[2 * i + 1] = edges[i][1];
  }
  void run_trofac() {
    trofac(k, m.elem.data(), m.neig.data(), ne, m.velem.data(), border.data(), nborder, 64, mark.data(), stamp,
           result, table);
  }
  // The live faces of the table as sorted triples; sure (negated) ones too.
  std::vector<std::array<kint, 3>> faces(kint from = 1) const {
    std::vector<std::array<kint, 3>> found;
    for (kint f = from; f <= nf; ++f) {
      const kint s = std::llabs(fent[4 * (f - 1)]), l = fent[4 * (f - 1) + 1];
      if (s == 0) continue;
      found.push_back({s, fent[4 * (f - 1) + 2] - s - l, l});
    }
    std::sort(found.begin(), found.end());
    return found;
  }
};

TEST_F(BubbleFaces, TrofacAsATable) {
  use(tetra_kit::two_tetrahedra());
  // A three-edge border whose triangle is an element face: entered.
  const kint *r = m.row(1);
  const kint a = r[0], b = r[1], c = r[2];
  set_border({{a, b}, {b, c}, {c, a}});
  run_trofac();
  EXPECT_EQ(result, 0);
  std::array<kint, 3> abc = {a, b, c};
  std::sort(abc.begin(), abc.end());
  EXPECT_EQ(faces(), (std::vector<std::array<kint, 3>>{abc}));
  // Again: found, nothing new.
  run_trofac();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(nf, 1);

  // An empty border: closed, no face changed.
  set_border({});
  run_trofac();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(nf, 1);

  // The quadrilateral a-b-c-d around one element: four candidate faces,
  // two presumed, the other two killed as a bubble.
  const kint d = r[3];
  set_border({{a, b}, {b, c}, {c, d}, {d, a}});
  const kint before = nf;
  run_trofac();
  EXPECT_EQ(result, 0);
  const auto kept = faces(before + 1);
  ASSERT_EQ(kept.size(), 2u);
  // The two kept faces tile the quadrilateral: they share one diagonal.
  std::vector<kint> all;
  for (const auto &f : kept) all.insert(all.end(), f.begin(), f.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::unique(all.begin(), all.end()) - all.begin(), 4);
  // No live entry left (a removed entry has first vertex 0).
  for (kint i = 0; i < nborder; ++i) EXPECT_EQ(border[2 * i], 0);
  EXPECT_EQ(check(), "");
}

TEST_F(BubbleFaces, TrafacFailsAtOnceOnTheOuterBoundary) {
  use(tetra_kit::two_tetrahedra());
  // The shared face of the two elements, its vertices marked: each of its
  // edges lies on the mesh's outer boundary, whose ring never closes.
  kint shared[3] = {0, 0, 0}, n = 0;
  for (int j = 0; j < 4; ++j) {
    const kint v = m.row(1)[j];
    const kint *o = m.row(2);
    if (std::find(o, o + 4, v) != o + 4) shared[n++] = v;
  }
  ASSERT_EQ(n, 3);
  std::vector<kint> vmark(np, 0), work(1024, 0);
  for (kint v : shared) vmark[v - 1] = 7;
  set_border({{shared[0], shared[1]}, {shared[1], shared[2]}, {shared[2], shared[0]}});
  trafac(k, work.data(), vmark.data(), 7, m.elem.data(), m.neig.data(), m.velem.data(), border.data(), nborder, 64,
         shared, 3, mark.data(), stamp, result, 1, table);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(nf, 0);
  EXPECT_EQ(check(), "");
}

// Three collected faces on one edge: border edges a-b (two marked apexes
// x, y in its ring) and a-w (w an unmarked apex of a-b, b the marked apex
// of its ring) give a-b-x, a-b-y and a-w-b. trafac stops there, result 1,
// the trace naming the edge a-b. The rings are read from the elements.
TEST_F(BubbleFaces, TrafacFailsOnAnEdgeOfThreeCollectedFaces) {
  const double lo[3] = {0, 0, 0}, hi[3] = {3, 3, 3};
  use(tetra_kit::box_grid(lo, hi, 4, 4, 4), 400, 100);
  const kint a = nearest(1, 1, 1);
  auto ring = [&](kint p, kint q) {
    std::vector<kint> apexes;
    for (kint e = 1; e <= ne; ++e) {
      const kint *r = m.row(e);
      if (r[0] <= 0 || std::find(r, r + 4, p) == r + 4 || std::find(r, r + 4, q) == r + 4) continue;
      for (int j = 0; j < 4; ++j)
        if (r[j] != p && r[j] != q && std::find(apexes.begin(), apexes.end(), r[j]) == apexes.end())
          apexes.push_back(r[j]);
    }
    return apexes;
  };
  kint b = 0, x = 0, y = 0, w = 0;
  for (kint e = 1; e <= ne && w == 0; ++e) {
    const kint *r = m.row(e);
    if (std::find(r, r + 4, a) == r + 4) continue;
    for (int j = 0; j < 4 && w == 0; ++j) {
      if (r[j] == a) continue;
      const std::vector<kint> around = ring(a, r[j]);
      for (kint wc : around)
        for (kint xc : around)
          for (kint yc : around) {
            if (w != 0 || wc == xc || wc == yc || xc >= yc) continue;
            const std::vector<kint> other = ring(a, wc);
            const auto in = [&](kint v) { return std::find(other.begin(), other.end(), v) != other.end(); };
            if (in(xc) || in(yc)) continue;  // b the only marked apex of a-w
            b = r[j], x = xc, y = yc, w = wc;
          }
    }
  }
  ASSERT_NE(w, 0);
  std::vector<kint> vmark(np, 0), work(1024, 0);
  for (kint v : {b, x, y}) vmark[v - 1] = 7;
  set_border({{a, b}, {a, w}});
  const kint contour[3] = {a, b, w};
  tet_sd_record(k).m_utvor1.IMPRE = -1;
  trafac(k, work.data(), vmark.data(), 7, m.elem.data(), m.neig.data(), m.velem.data(), border.data(), nborder, 64,
         contour, 3, mark.data(), stamp, result, 1, table);
  tet_sd_record(k).m_utvor1.IMPRE = 0;
  EXPECT_EQ(result, 1);
  const std::vector<std::array<kint, 3>> expected = [&] {
    std::vector<std::array<kint, 3>> f = {{a, b, x}, {a, b, y}, {a, b, w}};
    for (auto &t : f) std::sort(t.begin(), t.end());
    std::sort(f.begin(), f.end());
    return f;
  }();
  EXPECT_EQ(faces(), expected);
  const std::size_t at = out.find("arete autre, bulle ?");
  ASSERT_NE(at, std::string::npos) << out;
  long p = 0, q = 0;
  ASSERT_EQ(std::sscanf(out.c_str() + at + 20, "%ld %ld", &p, &q), 2);
  EXPECT_EQ(std::minmax<long>(p, q), std::minmax<long>(a, b));
  EXPECT_EQ(check(), "");
}

// A collection longer than the list of 1,024 faces: every vertex of the
// middle plane of a 12 x 12 x 2 grid marked, the border every plane edge
// off the box's boundary (each gives four collected faces). The search
// ends with result 1, never writing past its list (mended).
TEST_F(BubbleFaces, TrafacEndsACollectionLongerThanItsList) {
  const double lo[3] = {0, 0, 0}, hi[3] = {12, 12, 2};
  use(tetra_kit::box_grid(lo, hi, 13, 13, 3), 4000, 600);
  std::vector<kint> vmark(np, 0), work(1024, 0);
  auto middle = [&](kint v) { return m.coor[3 * (v - 1) + 2] == 1.0; };
  auto inside = [&](kint v) {
    const double *x = m.coor.data() + 3 * (v - 1);
    return x[0] > 0 && x[0] < 12 && x[1] > 0 && x[1] < 12;
  };
  for (kint v = 1; v <= np; ++v) vmark[v - 1] = middle(v) ? 7 : 0;
  std::vector<std::array<kint, 2>> edges;
  for (kint e = 1; e <= ne; ++e) {
    const kint *r = m.row(e);
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j) {
        const kint p = std::min(r[i], r[j]), q = std::max(r[i], r[j]);
        if (middle(p) && middle(q) && (inside(p) || inside(q)) &&
            std::find(edges.begin(), edges.end(), std::array<kint, 2>{p, q}) == edges.end())
          edges.push_back({p, q});
      }
  }
  ASSERT_GT(4 * edges.size(), 1024u);
  const kint room = 4096, bcap = static_cast<kint>(edges.size()) + 8;
  std::vector<kint> fe(4 * room, 0), ee(3 * 3 * room, 0), lines(2 * bcap, 0);
  kint faces = 0, edge_count = 0, count = static_cast<kint>(edges.size());
  const FaceTable big{kHeads, fe.data(), fhead.data(), faces, room, kHeads, ee.data(), ehead.data(), edge_count,
                      3 * room};
  for (std::size_t i = 0; i < edges.size(); ++i) lines[2 * i] = edges[i][0], lines[2 * i + 1] = edges[i][1];
  const kint contour[3] = {edges[0][0], edges[0][1], edges[1][1]};
  tet_sd_record(k).m_utvor1.IMPRE = -1;
  trafac(k, work.data(), vmark.data(), 7, m.elem.data(), m.neig.data(), m.velem.data(), lines.data(), count, bcap,
         contour, 3, mark.data(), stamp, result, 1, big);
  tet_sd_record(k).m_utvor1.IMPRE = 0;
  EXPECT_EQ(result, 1);
  // Stopped by the full list: no other exit traced.
  EXPECT_NE(out.find("debut  programme trafac"), std::string::npos);
  for (const char *other : {"pas trouve", "aucunement", "arete autre", "trafac, # de bords"})
    EXPECT_EQ(out.find(other), std::string::npos) << other << out;
  EXPECT_GT(faces, 0);
  EXPECT_FALSE(tet_sd_record(k).m_utvor4.LERROR || tet_sd_record(k).m_utvor4.LPLMEM);
  // The border as it was: the closing pass, which removes entries, never ran.
  EXPECT_EQ(count, static_cast<kint>(edges.size()));
  for (std::size_t i = 0; i < edges.size(); ++i) EXPECT_EQ(lines[2 * i], edges[i][0]) << i;
  EXPECT_EQ(check(), "");
}

}  // namespace
}  // namespace tetra_test
