// Forcing missing required edges: one pass at a time over the missing-edge
// list, on the five-element box and on jittered grids, with the mesh
// checker after every pass.

#include <gtest/gtest.h>

#include <vector>

#include "tetra/tests/recovery_fixture.h"
#include "tetra/kernel/recovery/tet_edge_forcing.h"
#include "tetra/kernel/recovery/tet_segment_pipe.h"

namespace {

using namespace qv::tetra;
using tetra_kit::TestMesh;

// Builds the tables the forcing kernels read and runs forco2, or its twin forcoq, one pass at a
// time on small meshes. A test loads a mesh with prepare, enters edges with want and calls pass,
// which lets the kernel change the mesh arrays and counts in place. The sign of a list entry
// carries the result: a negative one is an edge of the mesh, a positive one is still missing or
// was not visited. prepare empties the tables, so it has to come before want.
struct EdgeForcing : tetra_test::RecoveryTest {
  // Required edges are hashed by vertex sum. ehead holds the 1-based number of the first entry of
  // a chain; eent holds two values per entry, the smaller vertex and the next entry, with 0 ending
  // the chain. pairs keeps both ends of each listed segment, and list their 1-based numbers.
  std::vector<kint> eent, ehead, pairs, list, fent{0}, fhead, size_unused;
  std::vector<double> size;
  kint spare[1] = {0};
  double h = 1.0;

  // Head tables are sized for the largest vertex sums, twice npmax for edges and three times for
  // faces. fhead stays all zero, so no face is required.
  void prepare(TestMesh mesh, kint elements = 400, kint vertices = 60) {
    use(std::move(mesh), elements, vertices);
    size.assign(static_cast<std::size_t>(npmax), 1.0);
    ehead.assign(2 * static_cast<std::size_t>(npmax) + 2, 0);
    fhead.assign(3 * static_cast<std::size_t>(npmax) + 3, 0);
    eent.clear();
    pairs.clear();
    list.clear();
    KernelRecord &r = tet_sd_record(k);
    r.m_areski.NP2S2 = np;
    r.m_volbd.VOLMIN = 1e-3;
    r.m_change.ALPHA = 0.25;
  }
  // Edge (a, b) required and listed as missing.
  void want(kint a, kint b) {
    // For (1, 7) as the first edge, e = 1, the entry is {1, 0} and ehead[7] becomes 1. The larger
    // end is not stored, as it follows from the sum: 8 - 1 = 7. Another edge of sum 8 would take
    // over ehead[7] and chain to entry 1.
    const kint e = static_cast<kint>(eent.size() / 2) + 1;
    eent.insert(eent.end(), {std::min(a, b), ehead[a + b - 1]});
    ehead[a + b - 1] = e;
    pairs.insert(pairs.end(), {a, b});
    list.push_back(static_cast<kint>(pairs.size() / 2));
  }
  void pass(bool twin = false) {
    // The closing zero is there for the call alone. Left in place, it would make the next want
    // append its two values at an odd offset, and entry numbers would no longer match.
    eent.push_back(0);
    const kint nmiss = static_cast<kint>(list.size());
    const kint nehead = static_cast<kint>(ehead.size()), nfhead = static_cast<kint>(fhead.size());
    // Read from the record, where prepare put the starting vertex count, and not from np, which
    // can grow from pass to pass.
    const kint nfix = tet_sd_record(k).m_areski.NP2S2;
    if (twin)
      forcoq(k, eent.data(), ehead.data(), nehead, nullptr, fent.data(), fhead.data(), nfhead, nullptr,
             m.elem.data(), m.neig.data(), nemax, ne, m.coor.data(), size.data(), m.velem.data(), spare, np, nfix,
             nfix, 0, nmiss, pairs.data(), list.data(), h, mark.data(), stamp);
    else
      forco2(k, eent.data(), ehead.data(), nehead, nullptr, fent.data(), fhead.data(), nfhead, nullptr,
             m.elem.data(), m.neig.data(), nemax, ne, m.coor.data(), size.data(), m.velem.data(), spare, np, nfix,
             nfix, nmiss, pairs.data(), list.data(), h, mark.data(), stamp);
    eent.pop_back();
  }
  // Counts edges found as well as edges forced, since both turn the entry negative.
  kint negated() const {
    kint n = 0;
    for (kint e : list) n += e < 0;
    return n;
  }
};

TEST_F(EdgeForcing, TheBodyDiagonalOfTheBoxTakesOneFlip) {
  prepare(tetra_kit::box_five());
  want(1, 7);
  tet_sd_record(k).m_utvor1.IMPRE = -1;
  pass();
  EXPECT_EQ(list[0], -1);
  // A 2-3 flip puts three elements in place of two: 5 - 2 + 3 = 6.
  EXPECT_EQ(ne, 6);
  EXPECT_TRUE(has_edge(1, 7));
  EXPECT_EQ(check(), "");
  KernelRecord &r = tet_sd_record(k);
  EXPECT_EQ(r.m_utvor5.INDERR(1), 1);  // forced
  EXPECT_EQ(r.m_utvor5.INDERR(2), 0);  // found
  EXPECT_DOUBLE_EQ(r.m_change.ALPHA, 0.25);
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_NE(recorder.messages[0].description.find("EDGES REGENERATED"), std::string::npos);
}

TEST_F(EdgeForcing, AnExistingEdgeIsFoundWithoutChange) {
  prepare(tetra_kit::box_five());
  want(1, 6);
  // The body diagonal with its ends reversed, not yet an edge of the box. It takes the flip, hence
  // one forced and one found below.
  want(7, 1);
  tet_sd_record(k).m_utvor1.IMPRE = -1;
  pass();
  EXPECT_EQ(list, (std::vector<kint>{-1, -2}));
  EXPECT_EQ(tet_sd_record(k).m_utvor5.INDERR(1), 1);
  EXPECT_EQ(tet_sd_record(k).m_utvor5.INDERR(2), 1);
  // Nothing printed at IMPRE >= 0, and an empty list does nothing at all.
  recorder.messages.clear();
  tet_sd_record(k).m_utvor1.IMPRE = 0;
  pass();
  EXPECT_TRUE(recorder.messages.empty());
  list.clear();
  tet_sd_record(k).m_change.ALPHA = 3;
  pass();
  EXPECT_EQ(tet_sd_record(k).m_change.ALPHA, 3);
}

TEST_F(EdgeForcing, AFullTableStopsThePassBeforeTheFlip) {
  prepare(tetra_kit::box_five(), 0);
  // Nine free places are refused although the flip adds one element, so the reserve asked for is
  // larger than the flip's own need.
  nemax = ne + 9;  // NE = NEMAX - 9
  want(1, 7);
  tet_sd_record(k).m_change.ALPHA = 0.5;
  pass();
  KernelRecord &r = tet_sd_record(k);
  EXPECT_EQ(r.m_utvor1.CODERR, 3108);
  EXPECT_TRUE(r.m_utvor4.LPLMEM);
  EXPECT_EQ(list[0], 1);
  EXPECT_EQ(ne, 5);
  EXPECT_DOUBLE_EQ(r.m_change.ALPHA, 0.5);
  EXPECT_EQ(check(), "");
}

// Lists of an existing edge: every visited entry is negated.
TEST_F(EdgeForcing, LongListsAreSampled) {
  struct Case {
    kint nmiss;
    bool twin;
    kint visited;
  };
  // The counts fit strides taken back from the last position: 60 by 2 gives 30, 1001 by 10 gives
  // 101, 1001 by 6 gives 167 and 100 by 2 gives 50. A list of 50 is visited whole.
  for (const Case &c : {Case{60, false, 30}, Case{1001, false, 101}, Case{1001, true, 167}, Case{50, false, 50},
                        Case{100, true, 50}}) {
    SCOPED_TRACE(c.nmiss);
    prepare(tetra_kit::box_five());
    // The same present edge every time, so no flip interferes and the negated entries are exactly
    // the visited ones.
    for (kint i = 0; i < c.nmiss; ++i) want(1, 6);
    pass(c.twin);
    EXPECT_EQ(negated(), c.visited);
    EXPECT_LT(list.back(), 0);  // the last position is always visited
  }
}

// Three missing edges of a jittered grid that one flip each makes, and two
// present: the report line counts them apart.
TEST_F(EdgeForcing, ReportsForcedAndFoundEdges) {
  prepare(tetra_kit::jittered_grid(5, 4.0, 0.2, 3));
  std::vector<bool> used(static_cast<std::size_t>(nemax) + 1, false);
  int picked = 0;
  for (kint e = 1; e <= ne && picked < 3; ++e)
    for (int j = 0; j < 4 && picked < 3; ++j) {
      // Neighbour j lies across the face opposite vertex j; zero or less means there is no element
      // beyond it.
      const kint o = m.neig[4 * (e - 1) + j];
      if (o <= 0 || used[e] || used[o]) continue;
      const kint a = m.elem[4 * (e - 1) + j];
      const kint *ro = m.row(o);
      // b is the vertex of o opposite the shared face, found at the slot of o that points back to
      // e.
      kint b = 0;
      for (int s = 0; s < 4; ++s)
        if (m.neig[4 * (o - 1) + s] == e) b = ro[s];
      if (has_edge(a, b)) continue;
      const kint seg[2] = {b, a};
      kint l[512], n = 0, pair[2];
      kstatus state;
      // Separate marks and stamp, so that probing leaves alone those the pass will use.
      std::vector<kint> probe(static_cast<std::size_t>(nemax) + 1, 0);
      kint st = 0;
      tet_pipe_start(k, m.elem.data(), m.neig.data(), m.coor.data(), seg, l, n, 512, m.velem.data(), state, pair,
                     probe.data(), st);
      if (!(state == "TUYAU2")) continue;
      // Keep the pair and its neighbours out of the others' way.
      for (kint x : {e, o}) {
        used[x] = true;
        for (int s = 0; s < 4; ++s) used[m.neig[4 * (x - 1) + s]] = true;
      }
      want(a, b);
      ++picked;
    }
  ASSERT_EQ(picked, 3);
  // Edges of existing elements. A 2-3 flip removes a face but no edge, so these two are still
  // present whatever order the entries are treated in.
  want(m.row(1)[0], m.row(1)[1]);
  want(m.row(2)[2], m.row(2)[3]);
  tet_sd_record(k).m_utvor1.IMPRE = -1;
  pass();
  EXPECT_EQ(check(), "");
  EXPECT_EQ(tet_sd_record(k).m_utvor5.INDERR(1), 3);
  EXPECT_EQ(tet_sd_record(k).m_utvor5.INDERR(2), 2);
  ASSERT_EQ(recorder.messages.size(), 1u);
  const std::string &line = recorder.messages[0].description;
  EXPECT_NE(line.find("%%"), std::string::npos) << line;
  EXPECT_LT(line.find('3'), line.find('2')) << line;
  EXPECT_NE(line.find(" EDGES REGENERATED"), std::string::npos) << line;
  for (std::size_t i = 0; i < list.size(); ++i) { EXPECT_TRUE(has_edge(pairs[2 * i], pairs[2 * i + 1])); }
}

// Segments between grid vertices two and three cells apart: passes force
// them with flips, moves, shell repairs and Steiner points; the checker
// after every pass, and every negated entry an edge of the mesh.
TEST_F(EdgeForcing, RepeatedPassesForceLongSegments) {
  for (bool twin : {false, true}) {
    SCOPED_TRACE(twin);
    prepare(tetra_kit::jittered_grid(6, 5.0, 0.15, 21), 3000, 400);
    const double ends[][6] = {{1, 1, 1, 3, 2, 2}, {2, 3, 1, 4, 3, 3}, {1, 4, 3, 3, 2, 4},
                              {3, 1, 3, 1, 2, 1}, {4, 4, 1, 2, 3, 2}, {1, 2, 2, 4, 1, 4}};
    for (const auto &e : ends) want(nearest(e[0], e[1], e[2]), nearest(e[3], e[4], e[5]));
    const kint np0 = np;
    // Stops early once every entry is negative; otherwise twelve passes are the limit, and some
    // segments may stay missing.
    for (int p = 0; p < 12 && negated() < static_cast<kint>(list.size()); ++p) {
      pass(twin);
      ASSERT_FALSE(tet_sd_record(k).m_utvor4.LERROR) << tet_sd_record(k).m_utvor1.CODERR;
      ASSERT_EQ(check(), "") << "pass " << p;
      for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i] < 0) { EXPECT_TRUE(has_edge(pairs[2 * i], pairs[2 * i + 1])) << i; }
    }
    EXPECT_GT(negated(), 0);
    EXPECT_GE(np, np0);
  }
}

}  // namespace
