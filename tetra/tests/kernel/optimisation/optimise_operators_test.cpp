// The optimisation operators and the phase driver on small meshes, the
// mesh checker run after each call.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tetra/kernel/messages/interface_words.h"
#include "tetra/kernel/messages/kernel_lines.h"
#include "tetra/tests/optimise_fixture.h"
#include "tetra/tests/run_fixture.h"
#include "tetra/kernel/optimisation/tet_bad_elements.h"
#include "tetra/kernel/optimisation/tet_operators.h"

namespace {

using namespace qv::tetra;
using tetra_test::OptimiseMeshTest;

// Runs the optimisation operators, and then the driver that chains them, on small grids held in
// the fixture's arrays, and judges the results by the mesh checker, the worst quality and the text
// or messages the kernel sends out. The helpers hand over the fixture's own arrays and counts,
// which the operators change in place, so a second call in a test works on the mesh the first one
// left. The quality target, COPTIM and the print level go through the session instead of the
// arguments and must be set before the call. Snapshots let several runs start from one mesh.
struct Operators : OptimiseMeshTest {
  struct TestMeshState {
    std::vector<double> coor, size;
    std::vector<kint> elem, neig, velem;
    kint ne, np;
  };
  TestMeshState save() const { return {coor, size, elem, neig, velem, ne, np}; }
  // Puts back the arrays and counts taken by save(). The marks are not in the snapshot, so they
  // are cleared here; otherwise the next run would start with those of the run before. qual is not
  // covered either and keeps its last values.
  void restore(const TestMeshState &s) {
    coor = s.coor, size = s.size, elem = s.elem, neig = s.neig, velem = s.velem, ne = s.ne, np = s.np;
    std::fill(mark.begin(), mark.end(), 0);
  }
  void SetUp() override {
    OptimiseMeshTest::SetUp();
    load(tetra_kit::jittered_grid(6, 1000.0, 0.3, 11));
    ASSERT_EQ(check(), "");
  }
  void run_optra4(double calitm, kint quadratic = 0) {
    optra4(k, hashes.eent.data(), hashes.ehead.data(), nv2, hashes.na(), hashes.fent.data(), hashes.fhead.data(),
           nv3, hashes.nf(), velem.data(), npfix, elem.data(), neig.data(), quadratic, nemax, ne, coor.data(),
           size.data(), npmax, np, mark.data(), calitm, qual.data());
  }
  void run_light(double calitm) {
    tet_optimise_light_pass(k, hashes.eent.data(), hashes.ehead.data(), nv2, hashes.na(), hashes.fent.data(),
                            hashes.fhead.data(), nv3, hashes.nf(), velem.data(), npfix, elem.data(), neig.data(), 0,
                            nemax, ne, coor.data(), size.data(), npmax, np, mark.data(), calitm);
  }
  void run_optra5(double calitm) {
    optra5_old(k, hashes.eent.data(), hashes.ehead.data(), nv2, hashes.na(), hashes.fent.data(), hashes.fhead.data(),
               nv3, hashes.nf(), velem.data(), npfix, elem.data(), neig.data(), nemax, ne, coor.data(), size.data(),
               npmax, np, mark.data(), calitm, qual.data());
  }
  void run_optrav() {
    optrav(k, hashes.eent.data(), hashes.ehead.data(), nv2, hashes.na(), hashes.fent.data(), hashes.fhead.data(),
           nv3, hashes.nf(), velem.data(), npfix, elem.data(), neig.data(), 0, nemax, ne, coor.data(), size.data(),
           npmax, np, mark.data(), 2.0);
  }
};

TEST_F(Operators, Optra4ImprovesTheWorstElementAndSizesItsNewPoints) {
  const double before = worst();
  const kint np0 = np;
  run_optra4(7.0);
  EXPECT_EQ(check(), "");
  EXPECT_LT(worst(), before);
  // Points above np0 were inserted by the operator. A size of 0 stands for not yet set, so a
  // positive value shows that the interpolation reached the point.
  for (kint v = np0 + 1; v <= np; ++v) { EXPECT_GT(size[v - 1], 0) << v; }
  // Rows whose first entry is not positive are removed elements and have no quality to test.
  for (kint e = 1; e <= ne; ++e)
    if (elem[4 * (e - 1)] > 0) { EXPECT_GT(qual[e - 1], 0) << e; }
  EXPECT_EQ(tet_sd_record(k).m_utvor4.LERROR, 0);
}

// Arrays with almost no room: the operators stay inside them.
TEST_F(Operators, TightArraysAreNeverOverrun) {
  nemax = ne + 12, npmax = np + 12;
  // The new limits lie 12 above the counts, so cutting the vectors down loses no live element or
  // point.
  elem.resize(4 * nemax), neig.resize(4 * nemax), qual.resize(nemax + 1), mark.assign(2 * nemax + 2, 0);
  coor.resize(3 * npmax), size.resize(npmax), velem.resize(npmax);
  // Without this the vectors keep their old capacity, and a write past the new end would land in
  // memory they still own, where a memory checker may not see it.
  elem.shrink_to_fit(), neig.shrink_to_fit(), coor.shrink_to_fit();
  const double before = worst();
  run_optra4(2.0);
  // The older operator reads its target and its cycle setting from the session, so both are set
  // between the two runs.
  tet_set_qualok(k, 1.0);
  tet_sd_record(k).m_utvor7.COPTIM = 2;
  run_optra5(2.0);
  EXPECT_LE(ne, nemax);
  EXPECT_LE(np, npmax);
  EXPECT_EQ(check(), "");
  EXPECT_LE(worst(), before);
}

TEST_F(Operators, WorstElementPassLeavesAMeshBelowItsFactor) {
  const double a[3] = {0, 0, 0}, b[3] = {1000, 1000, 1000};
  load(tetra_kit::box_grid(a, b, 4, 4, 4));
  const std::vector<kint> elements(elem);
  const auto m = mesh();
  // 4.0, as the WorstElementFactor test shows, which is well above the worst element of this
  // regular grid.
  const double factor = tet_worst_element_factor(20.0, 2.0);
  // Starts at a value the pass does not return here, so that the 0 expected below proves it was
  // written.
  double w = -1;
  tet_treat_worst_elements(k, m, 0, 20.0, factor, w);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(elem, elements);
  // Every grid element is below 1.96 and is left for the next passes.
  for (kint e = 1; e <= ne; ++e) { EXPECT_EQ(mark[e], -100) << e; }
}

TEST_F(Operators, NegativeCountSelectsTheRestrictedMode) {
  const kint ne0 = ne, np0 = np;
  // The sign of ne is an input flag: the operator reads the mode from it and hands the count back
  // positive. That is why it is negated again before the second run.
  ne = -ne;
  run_light(2.0);
  EXPECT_EQ(ne, ne0);
  EXPECT_EQ(np, np0);
  EXPECT_EQ(check(), "");
  ne = -ne;
  // At print level -1 the operators write their trace, and the message looked for below is part of
  // it.
  tet_sd_record(k).m_trava1.IMPRE = -1;
  run_optra4(2.0);
  EXPECT_NE(out.find(" OPTRA4 NPVACO != NP"), std::string::npos) << out;
  EXPECT_EQ(check(), "");
}

TEST_F(Operators, OlderOperatorStopsAtOnceWhenTheTargetIsMet) {
  // Quality values grow as elements get worse, so a target of 1e6 is already met by the input and
  // no cycle may move a point.
  tet_set_qualok(k, 1e6);
  tet_sd_record(k).m_trava1.IMPRE = -1;
  tet_sd_record(k).m_utvor7.COPTIM = 5;
  const std::vector<double> points(coor);
  run_optra5(2.0);
  EXPECT_EQ(coor, points);
  EXPECT_NE(out.find("    ** INTERRUPTED * quality target    1.0000E+06 reached:"), std::string::npos) << out;
}

TEST_F(Operators, OlderOperatorCyclesImproveTheMesh) {
  tet_set_qualok(k, 1.5);
  tet_sd_record(k).m_utvor7.COPTIM = 3;
  const double before = worst();
  run_optra5(2.0);
  EXPECT_EQ(check(), "");
  EXPECT_LT(worst(), before);
}

// The worst-quality scans of the older operator on the run's threads give
// the one-thread mesh bit for bit (the scans go to the threads from a size
// lowered to this mesh's).
struct ThreadedScans : Operators {
  void SetUp() override {
    // Calls the base set-up directly and passes over the one of Operators, which would load and
    // check the small grid first.
    OptimiseMeshTest::SetUp();
    load(tetra_kit::jittered_grid(16, 1000.0, 0.3, 5));
    // A mesh below the limit set next would be scanned on one thread in both runs, and the
    // comparison would show nothing.
    ASSERT_GT(ne, 20000);
    tet_set_threaded_scan_items(20000);
    tet_set_qualok(k, 1.5);
    tet_sd_record(k).m_utvor7.COPTIM = 2;
  }
  void TearDown() override {
    // The setter takes no session, so the lowered limit would carry over into later tests.
    tet_set_threaded_scan_items(0);
    Operators::TearDown();
  }
};

TEST_F(ThreadedScans, OlderOperatorMakesTheOneThreadMesh) {
  tet_sd_record(k).m_trava1.IMPRE = -1;  // the trace prints each scan's worst
  const TestMeshState input = save();
  run_optra5(2.0);
  const TestMeshState one = save();
  const std::string trace = out;
  // The second run has to start from the very same coordinates and rows, and the output is cleared
  // so that only its own trace is compared.
  restore(input);
  out.clear();
  session->parameters->max_number_of_threads = 4;
  run_optra5(2.0);
  session->parameters->max_number_of_threads = 0;
  EXPECT_EQ(check(), "");
  EXPECT_EQ(out, trace);
  // Equal traces prove little if they are empty, so the iteration lines have to be there.
  EXPECT_NE(trace.find("iter de regul"), std::string::npos);
  EXPECT_EQ(coor, one.coor);
  EXPECT_EQ(elem, one.elem);
  EXPECT_EQ(ne, one.ne);
  // Shows that the operator changed the mesh; two untouched copies would also be equal.
  EXPECT_NE(one.coor, input.coor);
}

TEST_F(Operators, VertexOperatorMovesPointsOnly) {
  const std::vector<kint> elements(elem);
  run_optrav();
  EXPECT_EQ(check(), "");
  EXPECT_EQ(elem, elements);
}

TEST_F(Operators, NewPointSizeIsTheInverseDistanceMean) {
  const auto m = mesh();
  // Point 1 is a corner of the box: give it size 0 and read it back.
  const kint p = npfix + 1;
  // A size of 0 asks for interpolation. With all neighbours at size 1 the weighted mean is 1
  // whatever the distances, so the expected 1.01 holds a further factor of 1.01.
  size[p - 1] = 0;
  tet_interpolate_new_point_sizes(k, m, p, p);
  EXPECT_NEAR(size[p - 1], 1.01, 1e-12);  // every neighbour has size 1
  // A size already set is kept: 3 stays 3 although the neighbours would give 1.01.
  size[p - 1] = 3;
  tet_interpolate_new_point_sizes(k, m, p, p);
  EXPECT_EQ(size[p - 1], 3);
}

TEST(WorstElementFactor, FloorsOfTheOperators) {
  // The cases fit the larger of a fifth of the first argument and the second: 7 / 5 = 1.4 gives
  // way to 2, while 20 / 5 = 4 wins.
  EXPECT_EQ(tet_worst_element_factor(7.0, 2.0), 2.0);
  EXPECT_EQ(tet_worst_element_factor(20.0, 2.0), 4.0);
  EXPECT_DOUBLE_EQ(tet_worst_element_factor(10.05, 2.01), 2.01);
  EXPECT_EQ(tet_worst_element_factor(10.0, 2.0), 2.0);
  // A NaN quality must fall back to the floor and not spread into the factor.
  EXPECT_EQ(tet_worst_element_factor(std::nan(""), 2.0), 2.0);
}

TEST(OptimSettings, LevelTable) {
  struct Case {
    kint level, loop, ne;
    double calite, qualok;
    kint coptim;
    double calitm, target;
    kint rounds;
  };
  // The first five values of a row are inputs, the other four the expected results. The target is
  // both: a qualok of 0 at level 7 becomes the calite of 3, whereas the 2 given at level 8 is
  // kept.
  const Case cases[] = {
      {6, -1, 2000000, 20, 0, 181, 2.0, 2.0, 0},  {6, -1, 333333, 20, 0, 100, 2.0, 2.0, 0},
      {6, -1, 333334, 5, 0, 100, 1.0, 1.0, 0},     {5, -1, 10, 2.4, 0, 20, 1.0, 1.0, 0},
      {3, -1, 10, 3, 0, -1, 3, 0, 0},              {7, -1, 10, 3, 0, -1, 3, 3, 1},
      {8, -1, 10, 3, 2, -1, 3, 2, 2},              {1, -1, 10, 3, 0, -2, 3, 0, 0},
      {9, -1, 10, 3, 0, -10, 3, 0, 0},             {4, 5, 10, 3, 0, 5, 3, 3, 0},
      {0, -7, 10, 3, 0, -1, 3, 3, 0},
  };
  for (const Case &c : cases) {
    double target = c.qualok, calitm = 0;
    // None of the rows expects 77 or -1 here, so an output left unwritten fails the comparison.
    kint coptim = 77, rounds = -1;
    ASSERT_TRUE(tet_optim_settings(c.level, c.loop, c.ne, c.calite, target, coptim, calitm, rounds)) << c.level;
    EXPECT_EQ(coptim, c.coptim) << c.level << " " << c.ne;
    EXPECT_EQ(calitm, c.calitm) << c.level;
    EXPECT_EQ(target, c.target) << c.level;
    EXPECT_EQ(rounds, c.rounds) << c.level;
  }
  double target = 0, calitm = 0;
  kint coptim = 77, rounds = 0;
  // Level 0 with loop -1 means no optimisation at all; the row above with level 0 and loop -7
  // still returns true.
  EXPECT_FALSE(tet_optim_settings(0, -1, 10, 3, target, coptim, calitm, rounds));
  // An unknown level is accepted but leaves coptim as the caller set it, hence the 77 below.
  EXPECT_TRUE(tet_optim_settings(42, -1, 10, 3, target, coptim, calitm, rounds));
  EXPECT_EQ(coptim, 77);
}

struct PhaseDriver : Operators {
  void run(kint level, kint mode = 1, kint loop = -1, kint quadratic = 0) {
    double target = 0;
    optim(k, level, loop, target, mode, hashes.eent.data(), hashes.ehead.data(), nv2, hashes.na(), hashes.fent.data(),
          hashes.fhead.data(), nv3, hashes.nf(), nullptr, nullptr, elem.data(), neig.data(), quadratic, nemax, ne,
          coor.data(), size.data(), npmax, np, npfix, mark.data(), velem.data(), 2.0, qual.data());
  }
  // Whole percentages reported, in order (the first stage spans 10).
  std::vector<double> progress() const {
    std::vector<double> p;
    for (const auto &m : recorder.messages)
      if (m.code == 1009001) p.push_back(m.reals.at(0));
    return p;
  }
};

TEST_F(PhaseDriver, StandardLevelReportsItsThreeOperators) {
  // 0 stands for no target given; the driver then stores the 2.0 that run() passes as calite, and
  // it stays in the session afterwards.
  tet_set_qualok(k, 0);
  const double before = worst();
  run(3);
  EXPECT_EQ(progress(), (std::vector<double>{3, 6, 9, 10}));
  EXPECT_EQ(tet_get_qualok(k), 2.0);  // the target defaults to calite
  EXPECT_EQ(tet_sd_record(k).m_utvor7.COPTIM, 1);
  EXPECT_EQ(check(), "");
  EXPECT_LT(worst(), before);
}

TEST_F(PhaseDriver, StandardPlusRunsAPreliminaryRound) {
  tet_set_qualok(k, 0);
  // Level 7 has one preliminary round in the level table. Its steps at 11 % and 16 % of the first
  // 10 become 1.1 and 1.6, and the second is not reported.
  run(7);
  // 11 % and 16 % of the first round fall in the same whole percent.
  EXPECT_EQ(progress(), (std::vector<double>{1.1, 2, 3, 6, 9, 10}));
  EXPECT_EQ(check(), "");
}

// Every branch of the dispatch leaves a valid mesh no worse than it was.
TEST_F(PhaseDriver, EveryBranchKeepsTheMeshValid) {
  struct Case {
    kint level, mode, loop, quadratic;
  };
  const Case cases[] = {{1, 1, -1, 0},   {4, 1, -1, 0},  {5, 1, -1, 0}, {8, 1, -1, 0}, {9, 1, -1, 0},
                        {20, 1, 2, 0},   {3, -103, -1, 0}, {3, 1, -1, 1}, {4, 1, 0, 0},  {6, -106, -1, 1}};
  const TestMeshState start = save();
  for (const Case &c : cases) {
    restore(start);
    // The run before left its own target in the session, so it is cleared for each case; restore()
    // does not touch it.
    tet_set_qualok(k, 0);
    const double before = worst();
    run(c.level, c.mode, c.loop, c.quadratic);
    EXPECT_EQ(check(), "") << c.level << " " << c.mode << " " << c.loop << " " << c.quadratic;
    EXPECT_LE(worst(), before) << c.level;
    EXPECT_EQ(tet_sd_record(k).m_utvor4.LERROR, 0) << c.level;
  }
}

TEST_F(PhaseDriver, NoneOnlyMakesTheCountPositive) {
  tet_set_qualok(k, 0.5);
  const std::vector<double> points(coor);
  const kint ne0 = ne;
  // Level 0 runs no operator, yet callers may still pass a negative count, so the driver has to
  // undo the sign before it returns.
  ne = -ne;
  run(0);
  EXPECT_EQ(ne, ne0);
  EXPECT_EQ(coor, points);
  EXPECT_TRUE(progress().empty());
  EXPECT_EQ(tet_get_qualok(k), 0.5);
}

TEST_F(PhaseDriver, AnErrorStopsTheSequenceButTheDriverStillCloses) {
  tet_set_qualok(k, 0);
  // A recognisable value: the driver must give it back at the end even when the sequence stops on
  // an error.
  kw::IMPREA(k) = 5;
  // The consistency check of debug mode fails on a broken link after the
  // first operator; no later operator may run on that mesh.
  tet_sd_record(k).m_trava1.IMPRE = -1;
  neig[0] = 0;
  run(3);
  EXPECT_NE(tet_sd_record(k).m_utvor4.LERROR, 0);
  EXPECT_EQ(kw::IMPREA(k), 5);
  // The closing 10 is reported after an error as well, so a caller following the progress sees the
  // stage end.
  EXPECT_EQ(progress().back(), 10);
}

}  // namespace

// A flat slab of slivers: the edge sweeps of the bad-element pass swap
// some three hundred edges each, sweep after sweep, without winning; they
// end once a sweep wins less than a tenth over the one before.
TEST_F(Operators, EdgeSweepsEndWhenTheyStopWinning) {
  struct Case {
    double thickness, lift;
  } cases[] = {{20.0, 0.3}, {100.0, 0.45}};
  for (const Case &c : cases) {
    const double a[3] = {0, 0, 0}, b[3] = {1000, 1000, c.thickness};
    // Four point levels give three layers, each a third of the thickness high.
    load(tetra_kit::box_grid(a, b, 9, 9, 4));
    // Inner points move by -1, 0 or +1 times lift layers, according to their number: with
    // thickness 20 and lift 0.3 that is 2 up or down in a layer of 6.67. As lift stays below 0.5,
    // two points one above the other cannot pass each other.
    for (kint v = npfix + 1; v <= np; ++v) coor[3 * (v - 1) + 2] += (v % 3 - 1) * c.lift * c.thickness / 3;
    tet_sd_record(k).m_trava1.IMPRE = -1;  // each sweep reports its swaps
    // Sweeps reported for the case before must not be counted with this one.
    recorder.messages.clear();
    tet_optimise_bad_elements_older(k, mesh(), np, 2.0, qual.data());
    EXPECT_EQ(check(), "") << c.thickness;
    const std::string text = recorder.text();
    std::vector<long> swaps;
    for (std::size_t p = text.find(" OPTIMIZATIONS"); p != std::string::npos;
         p = text.find(" OPTIMIZATIONS", p + 1)) {
      // Steps back over the blanks to the last digit of the count, and the loop then goes on to
      // its first: in "  312 OPTIMIZATIONS" s goes from the 2 to the 3.
      std::size_t s = text.find_last_not_of(' ', p);
      while (s > 0 && std::isdigit(static_cast<unsigned char>(text[s - 1]))) --s;
      swaps.push_back(std::atol(text.c_str() + s));
    }
    ASSERT_GE(swaps.size(), 2u) << text;
    EXPECT_GT(swaps[0], 100) << c.thickness;  // the slab does swap
    EXPECT_LE(swaps.size(), 4u) << c.thickness;
    // The last sweep is left out because it is the one allowed to win too little. With 300, 250,
    // 240 only 2500 <= 2700 is tested, and 240, above nine tenths of 250, ends the run. Whole
    // numbers avoid a rounded quotient.
    for (std::size_t i = 1; i + 1 < swaps.size(); ++i) EXPECT_LE(10 * swaps[i], 9 * swaps[i - 1]) << i;
  }
}
