// The default recovery's main pass over missing required edges, with the
// mesh checker after every pass.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tetra/tests/recovery_fixture.h"
#include "tetra/kernel/recovery/tet_edge_recovery_passes.h"

namespace {

using namespace qv::tetra;

// Runs the edge recovery passes on small meshes and compares their counters with the mesh they
// leave. prepare loads a mesh and empties the tables, require or want fills them, and then a
// runner or a direct kernel call works on the shared arrays. In most passes a negative list entry
// means the edge is now in the mesh, while the legacy pass writes 0 instead. Entries that keep
// their positive pair number were not recovered.
struct EdgeRecovery : tetra_test::RecoveryTest {
  std::vector<kint> eent, ehead, pairs, list;
  // npipe2 and remain start at -1, which no count can be, so a test can tell a written 0 from an
  // untouched value. trial is handed in as 7 and expected back unchanged.
  kint npipe2 = -1, trial = 7, remain = -1;

  void prepare(tetra_kit::TestMesh mesh, kint elements = 600) {
    use(std::move(mesh), elements, 4);
    ehead.assign(2 * static_cast<std::size_t>(npmax) + 2, 0);
    eent.clear(), pairs.clear(), list.clear();
    KernelRecord &r = tet_sd_record(k);
    r.m_areski.NP2S2 = np;
    r.m_qhxpre.PRI8R8 = 1e-3;
    r.m_contr4.ABSOLU = 0;
    r.m_contr4.FLOUE = 5;
  }
  // Enters the edge in the hash without listing it as missing. Used alone, it protects an edge the
  // mesh already has; want calls it and also adds the pair to the list.
  void require(kint a, kint b) {
    const kint e = static_cast<kint>(eent.size() / 2) + 1;
    eent.insert(eent.end(), {std::min(a, b), ehead[a + b - 1]});
    // Chains go by vertex sum: (1, 2) is headed at ehead[2] and (3, 5) at ehead[7]. The new entry
    // points to the former head, so edges of equal sum stay reachable.
    ehead[a + b - 1] = e;
  }
  void want(kint a, kint b) {
    require(a, b);
    pairs.insert(pairs.end(), {a, b});
    list.push_back(static_cast<kint>(pairs.size() / 2));
  }
  void run(bool second = false) {
    // With no required edge eent is empty, and the added zero gives data() a real element to point
    // at. It is popped after the call to keep the entries in twos.
    eent.push_back(0);
    const kint nlist = static_cast<kint>(list.size());
    (second ? tat3tv : tet3tv)(k, eent.data(), ehead.data(), static_cast<kint>(ehead.size()), nullptr, m.elem.data(), m.neig.data(),
           nemax, ne, m.coor.data(), m.velem.data(), npmax, np, nlist, pairs.data(), list.data(), npipe2, trial, 0.6665,
           mark.data(), stamp, remain);
    eent.pop_back();
  }
};

TEST_F(EdgeRecovery, AnEmptyListReturnsAtOnce) {
  prepare(tetra_kit::box_five());
  run();
  EXPECT_EQ(remain, 0);
  EXPECT_EQ(trial, 7);
  // The name is set even though there is no edge to work on.
  EXPECT_EQ(tet_sd_record(k).m_no2facemo.NAME, "TET3TV");
}

TEST_F(EdgeRecovery, RecoversTheBoxDiagonalAndCountsAnExistingEdge) {
  prepare(tetra_kit::box_five());
  want(1, 6);  // an edge already
  // This edge needs a change of the mesh and the one before it none, yet both entries end
  // negative: the sign tells that the edge exists, not how it came about.
  want(1, 7);
  tet_sd_record(k).m_utvor1.IMPRE = -1;
  run();
  EXPECT_EQ(list, (std::vector<kint>{-1, -2}));
  EXPECT_TRUE(has_edge(1, 7));
  EXPECT_EQ(remain, 0);
  EXPECT_EQ(trial, 7);
  EXPECT_EQ(npipe2, 0);
  EXPECT_EQ(check(), "");
  // The first pass's report: one by a change, one found.
  ASSERT_GE(recorder.messages.size(), 1u);
  EXPECT_NE(recorder.messages[0].description.find("EDGES REGENERATED"), std::string::npos);
}

TEST_F(EdgeRecovery, CrossingRequiredEdgesAreAnError) {
  prepare(tetra_kit::wrapped_bipyramid(4, 0.7));
  // The axis is required but not listed, since the mesh has it already. Segment (3, 5) joins
  // opposite ring vertices and meets the axis, so it could only be made by removing a required
  // edge.
  require(1, 2);
  want(3, 5);  // through the axis
  run();
  KernelRecord &r = tet_sd_record(k);
  EXPECT_TRUE(r.m_utvor4.LERROR);
  EXPECT_EQ(r.m_utvor1.CODERR, 3103);
  EXPECT_EQ(check(), "");
}

TEST_F(EdgeRecovery, TheSecondPassCountsATwoElementPipe) {
  prepare(tetra_kit::box_five());
  want(1, 7);
  // Where the first pass makes this edge, the second only counts its pipe: the entry stays
  // positive, the mesh keeps its five elements and the edge is reported as remaining.
  run(true);
  EXPECT_EQ(npipe2, 1);
  EXPECT_EQ(list[0], 1);
  EXPECT_EQ(remain, 1);
  EXPECT_EQ(ne, 5);
  EXPECT_EQ(tet_sd_record(k).m_no2facemo.NAME, "TAT3TV");
  EXPECT_EQ(trial, 7);
}

// The legacy driver's pass: no name, recovered entries 0, a two-element
// pipe counted while no kernel advanced on the edge.
struct LegacyEdgeRecovery : EdgeRecovery {
  // This pass takes neither trial nor remain, so its outcome shows only in the list, npipe2 and
  // the mesh.
  void run_legacy() {
    eent.push_back(0);
    tet_recover_missing_edges_legacy(k, eent.data(), ehead.data(), static_cast<kint>(ehead.size()), nullptr,
                                     m.elem.data(), m.neig.data(), nemax, ne, m.coor.data(), m.velem.data(), npmax,
                                     np, static_cast<kint>(list.size()), pairs.data(), list.data(), npipe2, 0.6665,
                                     mark.data(), stamp);
    eent.pop_back();
  }
};

TEST_F(LegacyEdgeRecovery, FindsAnEdgeAndCountsATwoElementPipe) {
  prepare(tetra_kit::box_five());
  want(1, 6);  // an edge already
  want(1, 7);  // across one face
  // A marker that shows whether the pass writes the name.
  tet_sd_record(k).m_no2facemo.NAME.assign("BEFORE");
  run_legacy();
  // The edge found becomes 0. The other keeps its pair number 2 and is counted in npipe2 instead
  // of being flipped.
  EXPECT_EQ(list, (std::vector<kint>{0, 2}));
  EXPECT_EQ(npipe2, 1);
  EXPECT_EQ(ne, 5);
  EXPECT_EQ(tet_sd_record(k).m_no2facemo.NAME, "BEFORE");
  EXPECT_EQ(check(), "");
}

TEST_F(LegacyEdgeRecovery, RecoversSegmentsOfAJitteredGrid) {
  // Ten vertices a side over a length of 9 put them about one unit apart. The segment ends below
  // have coordinates from 3 to 6, about three cells from the hull.
  prepare(tetra_kit::jittered_grid(10, 9.0, 0.15, 21), 8000);
  const double ends[][6] = {{3, 3, 3, 4, 4, 5}, {4, 5, 3, 5, 6, 4}, {3, 6, 5, 4, 5, 6},
                            {5, 3, 5, 4, 4, 4}, {6, 6, 3, 5, 5, 4}, {3, 4, 4, 4, 3, 5}};
  for (const auto &e : ends) {
    const kint a = nearest(e[0], e[1], e[2]), b = nearest(e[3], e[4], e[5]);
    // The grid may already join two of these vertices; such a pair is left out so that each listed
    // segment is really missing.
    if (!has_edge(a, b)) want(a, b);
  }
  ASSERT_GT(list.size(), 2u);
  run_legacy();
  EXPECT_FALSE(tet_sd_record(k).m_utvor4.LERROR);
  EXPECT_EQ(check(), "");
  kint recovered = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    // An entry is either cleared or still its own 1-based number; no negative value is expected
    // from this pass.
    EXPECT_TRUE(list[i] == 0 || list[i] == static_cast<kint>(i) + 1) << i;
    if (list[i] == 0) {
      EXPECT_TRUE(has_edge(pairs[2 * i], pairs[2 * i + 1])) << i;
    }
    recovered += list[i] == 0;
  }
  EXPECT_GT(recovered, 0);
}

TEST_F(LegacyEdgeRecovery, CrossingRequiredEdgesAreAnError) {
  prepare(tetra_kit::wrapped_bipyramid(4, 0.7));
  require(1, 2);
  want(3, 5);  // through the axis
  run_legacy();
  EXPECT_EQ(tet_sd_record(k).m_utvor1.CODERR, 3103);
  EXPECT_TRUE(tet_sd_record(k).m_utvor4.LERROR);
  EXPECT_EQ(check(), "");
}

TEST_F(EdgeRecovery, TwoThreeFlipsOfTwoElementPipes) {
  prepare(tetra_kit::box_five());
  want(1, 7);
  want(1, 6);  // present
  // A low fraction lets the flip through. The next test refuses the same flip with 0.5.
  tet_sd_record(k).m_change.GAMMA = 0.01;
  tet_sd_record(k).m_change.ALPHA = 0.25;
  tet3t2(k, m.elem.data(), m.neig.data(), ne, m.coor.data(), m.velem.data(), 2, pairs.data(), list.data(),
         mark.data(), stamp);
  EXPECT_EQ(list, (std::vector<kint>{-1, -2}));
  EXPECT_EQ(ne, 6);
  EXPECT_TRUE(has_edge(1, 7));
  EXPECT_EQ(check(), "");
  EXPECT_EQ(tet_sd_record(k).m_change.ALPHA, 0.25);
}

TEST_F(EdgeRecovery, TwoThreeFlipsKeepAVolumeFraction) {
  prepare(tetra_kit::box_five());
  want(1, 7);
  tet_sd_record(k).m_change.GAMMA = 0.5;  // no element of three can hold half
  tet3t2(k, m.elem.data(), m.neig.data(), ne, m.coor.data(), m.velem.data(), 1, pairs.data(), list.data(),
         mark.data(), stamp);
  // A refused flip leaves the entry positive and the mesh as it was.
  EXPECT_EQ(list[0], 1);
  EXPECT_EQ(ne, 5);
}

TEST_F(EdgeRecovery, AnEdgeTheFlipsCannotTreatIsAWarning) {
  prepare(tetra_kit::box_five());
  want(1, 7);
  // velem gives the element from which the search around a vertex starts. With a wrong one for
  // vertex 1 the segment cannot be followed, which gives a warning and not an error.
  m.velem[0] = 5;  // an element without vertex 1
  KernelRecord &r = tet_sd_record(k);
  r.m_utvor1.IMPRE = -1;
  r.m_change.ALPHA = 0.25;
  tet3t2(k, m.elem.data(), m.neig.data(), ne, m.coor.data(), m.velem.data(), 1, pairs.data(), list.data(),
         mark.data(), stamp);
  EXPECT_EQ(list[0], 1);
  EXPECT_TRUE(r.m_utvor4.LWARNI);
  EXPECT_EQ(r.m_utvor6.NAMERR, "TET3T2");
  // The warning names the edge by its two ends, 1 and 7.
  EXPECT_EQ(r.m_utvor5.INDERR(1), 1);
  EXPECT_EQ(r.m_utvor5.INDERR(2), 7);
  EXPECT_EQ(r.m_change.ALPHA, 0.25);
}

TEST_F(EdgeRecovery, PipeRetriangulationPasses) {
  // 9000 elements of room are enough for the 8192 the pass asks for; the second half of the test
  // goes below that with 8000.
  prepare(tetra_kit::box_five(), 9000);
  want(1, 6);
  want(1, 7);
  kint remain2 = -1;
  eent.push_back(0);
  tet_retriangulate_pipes_pass(k, eent.data(), ehead.data(), static_cast<kint>(ehead.size()), nullptr, m.elem.data(),
                               m.neig.data(), nemax, ne, m.coor.data(), m.velem.data(), 2, pairs.data(), list.data(),
                               npipe2, 0.975, mark.data(), stamp, remain2);
  EXPECT_EQ(npipe2, 0);
  EXPECT_EQ(list[0], -1);
  EXPECT_EQ(check(), "");
  // Whether (1, 7) is recovered is left open. The test only asks that the count, the sign of the
  // entry and the mesh agree.
  EXPECT_EQ(remain2, list[1] > 0 ? 1 : 0);
  if (list[1] < 0) {
    EXPECT_TRUE(has_edge(1, 7));
  }
  // Without 8192 elements of head-room nothing is tried.
  prepare(tetra_kit::box_five(), 8000);
  want(1, 7);
  eent.push_back(0);
  tet_retriangulate_pipes_pass(k, eent.data(), ehead.data(), static_cast<kint>(ehead.size()), nullptr, m.elem.data(),
                               m.neig.data(), nemax, ne, m.coor.data(), m.velem.data(), 1, pairs.data(), list.data(),
                               npipe2, 0.975, mark.data(), stamp, remain2);
  EXPECT_EQ(tet_sd_record(k).m_utvor1.CODERR, 3108);
  EXPECT_TRUE(tet_sd_record(k).m_utvor4.LPLMEM);
  EXPECT_EQ(list[0], 1);
}

struct CrossedEdges : EdgeRecovery {
  // No face is required here: the face tables hold only zeros and their counts are passed as 0.
  std::vector<kint> fent{0, 0, 0}, fhead{0}, work;
  void clear(double base = 0.6665) {
    eent.push_back(0);
    // Cleared again before each call, so nothing carries over from an earlier one.
    work.assign(3 * static_cast<std::size_t>(npmax) + 2, 0);
    tet_clear_crossed_edges(k, fent.data(), fhead.data(), 0, 0, eent.data(), ehead.data(),
                            static_cast<kint>(ehead.size()), nullptr, m.elem.data(), m.neig.data(), nemax, ne,
                            m.coor.data(), m.velem.data(), npmax, np, nullptr, static_cast<kint>(list.size()),
                            pairs.data(), list.data(), npipe2, base, work.data(), mark.data(), stamp);
    eent.pop_back();
  }
};

TEST_F(CrossedEdges, SegmentsThroughGridEdgesAreRecovered) {
  // Five vertices a side over a length of 4 give a spacing of exactly 1, with no jitter, so the
  // segments below meet grid edges exactly.
  const double lo[3] = {0, 0, 0}, hi[3] = {4, 4, 4};
  prepare(tetra_kit::box_grid(lo, hi, 5, 5, 5), 2000);
  // Each runs through the middle of an axis edge of the grid.
  const double ends[][6] = {{1, 1, 2, 3, 2, 2}, {2, 1, 1, 2, 3, 2}, {1, 3, 1, 2, 3, 3}};
  // The first segment, (1, 1, 2) to (3, 2, 2), has its middle at (2, 1.5, 2), which is the middle
  // of the grid edge from (2, 1, 2) to (2, 2, 2).
  for (const auto &e : ends) want(nearest(e[0], e[1], e[2]), nearest(e[3], e[4], e[5]));
  clear();
  EXPECT_FALSE(tet_sd_record(k).m_utvor4.LERROR);
  EXPECT_EQ(check(), "");
  kint recovered = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Checked in both directions: a negative entry must be an edge, and a positive one must not
    // be.
    EXPECT_EQ(list[i] < 0, has_edge(pairs[2 * i], pairs[2 * i + 1])) << i;
    recovered += list[i] < 0;
  }
  EXPECT_GT(recovered, 0);
  // The base of 0.6665 ends multiplied by 1.2 or by 12, about 0.8 or 8; the test accepts either.
  const double factor = tet_sd_record(k).m_compte.FACTOR;
  EXPECT_TRUE(factor == 1.2 * 0.6665 || factor == 12 * 0.6665) << factor;
}

TEST_F(CrossedEdges, LongListsAreSampledEverySecondEntryFirst) {
  prepare(tetra_kit::box_five());
  // Every second entry of 2049 makes 1025 visited first, positions 1, 3 and so on to 2049, and
  // leaves 1024 for the second pass. The pairs are added by hand because want would also put 2049
  // copies of the edge in one hash chain.
  for (int i = 0; i < 2049; ++i) {
    pairs.insert(pairs.end(), {1, 6});  // present
    list.push_back(static_cast<kint>(pairs.size() / 2));
  }
  require(1, 6);
  tet_sd_record(k).m_utvor1.IMPRE = -1;
  clear();
  EXPECT_TRUE(std::all_of(list.begin(), list.end(), [](kint e) { return e < 0; }));
  // The second pass found those the first skipped.
  EXPECT_EQ(tet_sd_record(k).m_utvor5.INDERR(2), 1024);
  EXPECT_EQ(npipe2, 0);
}

// The parameter goes to run: false takes tet3tv and true tat3tv.
struct BothPasses : EdgeRecovery, testing::WithParamInterface<bool> {};

TEST_P(BothPasses, RecoverSegmentsOfAJitteredGrid) {
  // Segments well inside, so that every shell they meet is closed and
  // wrapped.
  // The re-triangulation kernels assume every face near the segment has an
  // element beyond it, as inside the enclosing box.
  prepare(tetra_kit::jittered_grid(10, 9.0, 0.15, 21), 8000);
  const double ends[][6] = {{3, 3, 3, 4, 4, 5}, {4, 5, 3, 5, 6, 4}, {3, 6, 5, 4, 5, 6},
                            {5, 3, 5, 4, 4, 4}, {6, 6, 3, 5, 5, 4}, {3, 4, 4, 4, 3, 5}};
  for (const auto &e : ends) {
    const kint a = nearest(e[0], e[1], e[2]), b = nearest(e[3], e[4], e[5]);
    if (!has_edge(a, b)) want(a, b);
  }
  ASSERT_GT(list.size(), 2u);
  run(GetParam());
  EXPECT_FALSE(tet_sd_record(k).m_utvor4.LERROR) << tet_sd_record(k).m_utvor1.CODERR << " "
                                                 << tet_sd_record(k).m_utvor5.INDERR(1) << " "
                                                 << tet_sd_record(k).m_utvor5.INDERR(2) << " "
                                                 << tet_sd_record(k).m_utvor5.INDERR(3) << " "
                                                 << tet_sd_record(k).m_utvor5.INDERR(4) << " " << tet_sd_record(k).m_utvor6.NAMERR.view();
  EXPECT_EQ(check(), "");
  kint recovered = 0;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i] < 0) {
      EXPECT_TRUE(has_edge(pairs[2 * i], pairs[2 * i + 1])) << i;
      ++recovered;
    }
  // Only the first pass has to recover something. The second may just count two-element pipes, so
  // zero is accepted there.
  if (!GetParam()) {
    EXPECT_GT(recovered, 0);
  }
  // Holds for both passes: every entry not turned negative counts as remaining, whatever stopped
  // it.
  EXPECT_EQ(remain, static_cast<kint>(list.size()) - recovered);
  EXPECT_EQ(trial, 7);
}

INSTANTIATE_TEST_SUITE_P(EdgeRecovery, BothPasses, testing::Values(false, true));

}  // namespace
