// Sliver removal on small fixtures: the selection, the topological
// treatment, the edge removals around the selection and the whole phase,
// each followed by the mesh checker.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "tetra/tests/optimise_fixture.h"
#include "quorvane/tetra.h"
#include "tetra/kernel/geometry/tet_circumsphere.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/optimisation/tet_overconstrained.h"
#include "tetra/kernel/optimisation/tet_sliver_removal.h"
#include "tetra/kernel/optimisation/tet_slivers.h"
#include "tetra/kernel/geometry/tet_volume_ratio.h"

namespace {

using namespace qv::tetra;
using tetra_kit::TestMesh;

// An angle below 15 or above 165 degrees has a cosine larger than this in absolute value, so one
// bound catches both ends.
constexpr double kCos15 = 0.9659258262890683;

// Two elements on the triangle (A, B, C) of circumradius 1, apexes at
// heights +H and -H over its centre: both are slivers of fixed points for a
// small H, and their shared face is overconstrained.
TestMesh flat_double_pyramid(double h) {
  // The base has inradius 0.5, so the angle at a base edge has tangent h / 0.5. For h = 0.1 that
  // is 11.3 degrees with cosine 0.981, above kCos15, and both elements count as slivers.
  TestMesh m;
  const double s = std::sqrt(3.0) / 2;
  const kint a = m.add_vertex(1, 0, 0), b = m.add_vertex(-0.5, s, 0), c = m.add_vertex(-0.5, -s, 0),
             d = m.add_vertex(0, 0, h), e = m.add_vertex(0, 0, -h);
  m.add_positive(a, b, c, d);
  m.add_positive(a, b, c, e);
  tetra_kit::link_mesh(m);
  return m;
}

// The base fixture holds the mesh; this one adds the arrays that the sliver routines take, sized
// by load(). The run_ methods pass them all on, so a test prepares marks, aspect or cosine, runs
// one routine and reads the same members afterwards. An element is selected when its entry in
// marks equals select.
struct SliverRemoval : tetra_test::OptimiseMeshTest {
  std::vector<double> aspect, cosine, cent, rad;
  std::vector<kint> work, ephead, ea, eb, vlist, marks, vmark;
  // The counts start at -1, so that a zero found after a run was written by that run and is not
  // left from the start.
  kint q = -1, rr = -1, s = -1, nface = -1, select = 0;
  double ratio = 1.0;

  // Must come before any run_ call, since the arrays take their lengths from the nemax and npmax
  // of the loaded mesh. aspect, cosine and marks are indexed by the element number and have one
  // entry more; cent and rad start at element 1 in slot 0. Slot 0 of cosine belongs to no element
  // and carries the bound kCos15.
  void load(const TestMesh &m, kint room = 4) {
    OptimiseMeshTest::load(m, room);
    auto &r = tet_sd_record(k);
    r.m_utvor2.PRCUBE = 0;
    r.m_utvor4.LPLMEM = 0;
    r.m_volbd.VOLMIN = 1e-9;
    aspect.assign(nemax + 1, 0), cosine.assign(nemax + 1, 0), cosine[0] = kCos15;
    cent.assign(3 * nemax, 0), rad.assign(nemax, 0);
    work.assign(2 * nemax + 2, 0), marks.assign(nemax + 1, 0), vlist.assign(nemax + 1, 0);
    ephead.assign(2 * npmax, 0), ea.assign(5 * npmax, 0), eb.assign(5 * npmax, 0), vmark.assign(npmax + 1, 0);
  }
  KernelRecord &rec() { return tet_sd_record(k); }
  // A new stamp makes the marks of earlier selections stale without clearing them. A test that
  // wants an empty selection advances the stamp in the same way and writes no mark.
  void select_all() {
    select = ++stamp;
    for (kint e = 1; e <= ne; ++e) marks[e] = select;
  }
  // The tests use mode 1 for the face flips and mode 4 for the splitting of edges. The work arrays
  // are handed over as they are, so the selection has to be in marks and select beforehand.
  void run_slitop(kint mode) {
    slitop(k, 0.95, hashes.eent.data(), hashes.ehead.data(), nv2, hashes.na(), hashes.fent.data(),
           hashes.fhead.data(), elem.data(), neig.data(), nemax, ne, coor.data(), velem.data(), npmax, np, npfix,
           marks.data(), select, work.data(), stamp, ephead.data(), ea.data(), eb.data(), size.data(), cent.data(),
           rad.data(), mode, nface);
  }
  void run_optsli(kint mode = 1) {
    optsli(k, mode, hashes.eent.data(), hashes.ehead.data(), nv2, hashes.na(), hashes.fent.data(),
           hashes.fhead.data(), nv3, hashes.nf(), elem.data(), neig.data(), 0, nemax, ne, coor.data(), size.data(),
           npmax, np, npfix, work.data(), stamp, ea.data(), eb.data(), velem.data(), ephead.data(), cent.data(),
           rad.data(), vlist.data(), marks.data(), vmark.data(), ratio, aspect.data(), q, rr, s, cosine.data());
  }
  // Takes the aspect values as input, so qualities() has to fill them first, as long as the mesh
  // has not changed since.
  void run_carsli() {
    carsli(k, hashes.eent.data(), hashes.ehead.data(), nv2, hashes.na(), hashes.fent.data(), hashes.fhead.data(),
           nv3, hashes.nf(), elem.data(), neig.data(), nemax, ne, coor.data(), size.data(), npmax, np, npfix, 0,
           velem.data(), ratio, aspect.data(), marks.data(), work.data(), stamp);
  }
  void qualities() {
    kint mode = 2;
    qualites(k, mode, elem.data(), ne, coor.data(), aspect.data(), cosine.data());
  }
  // Topological plus four-point slivers at cos 15 degrees.
  kint slivers() {
    // The four counts come back through the arguments; the last two are dropped, as the tests
    // compare just the sum of the first two.
    kint topo = 0, four = 0, all = 0, over = 0;
    calsli(k, hashes.ehead.data(), hashes.eent.data(), nv2, elem.data(), ne, hashes.fhead.data(),
           hashes.fent.data(), coor.data(), npmax, topo, four, all, over, kCos15);
    return topo + four;
  }
  // Looks for edges between two fixed vertices that the edge table does not hold, which are those
  // running through the inside. An edge is met once in each element around it: one shared by six
  // elements adds 6, and 3 after the halving.
  kint overconstrained_edges() {
    kint count = 0;
    for (kint e = 1; e <= ne; ++e)
      for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j) {
          const kint a = elem[4 * (e - 1) + i], b = elem[4 * (e - 1) + j];
          // A first vertex that is not positive marks a deleted row, whose other entries must not
          // be looked up.
          if (elem[4 * (e - 1)] <= 0 || a > npfix || b > npfix) continue;
          count += tetra_kit::edge_entry(k, hashes.eent, hashes.ehead, std::min(a, b), std::max(a, b)) == 0;
        }
    return count / 2;  // an inner edge is seen from at least two elements; only the trend is used
  }
};

TEST(SliverThresholds, FallFromTheWorstToTheTargetInThreeSteps) {
  // The steps are equal: (0.999 - 0.9659258) / 3 = 0.0110247, so pass 1 gives 0.9879753 and pass 2
  // gives 0.9769506.
  const double expected[4] = {0.999, 0.98797527543, 0.97695055086, kCos15};
  for (int p = 0; p < 4; ++p) EXPECT_NEAR(tet_sliver_pass_threshold(0.999, kCos15, p), expected[p], 1e-10) << p;
  // The last pass must hit the target exactly; a rounding difference would have it work to another
  // bound than the one asked for.
  EXPECT_EQ(tet_sliver_pass_threshold(0.999, kCos15, 3), kCos15);
}

TEST_F(SliverRemoval, SelectionRules) {
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  load(tetra_kit::box_grid(lo, hi, 4, 4, 4));
  // Neutral values: an aspect of 1 and a cosine of 0 are below both limits, so whatever gets
  // selected comes from the entries set below. Slot 0 of cosine is left alone, since it holds the
  // bound.
  std::fill(aspect.begin(), aspect.end(), 1.0);
  std::fill(cosine.begin() + 1, cosine.end(), 0.0);
  // Row f covers the entries from 4 (f - 1) up to 4 f, as elements count from 1.
  auto shares_vertex = [&](kint e, kint f) {
    for (int i = 0; i < 4; ++i)
      if (std::count(&elem[4 * (f - 1)], &elem[4 * f], elem[4 * (e - 1) + i])) return true;
    return false;
  };
  // Element 1 by its aspect; a ball neighbour that comes later with a bad
  // cosine; an element far from it by its cosine, and one with a NaN aspect.
  const kint first = 1;
  kint near = 0, far = 0, nan = 0;
  // Picks the lowest element touching element 1, the lowest one not touching it, and a later one
  // touching neither of those two. The last two then cannot be marked through the ball of element
  // 1, nor the NaN element through the ball of the far one.
  for (kint e = 2; e <= ne; ++e) {
    if (shares_vertex(first, e)) {
      if (!near) near = e;
    } else if (!far) {
      far = e;
    } else if (!nan && !shares_vertex(far, e)) {
      nan = e;
    }
  }
  ASSERT_TRUE(near && far && nan);
  aspect[first] = 2.0, cosine[near] = 0.99, cosine[far] = 0.99;
  // A comparison with NaN is false, so the aspect cannot select this element; its cosine of 0.99
  // against the limit of 0.98 has to.
  aspect[nan] = std::nan(""), cosine[nan] = 0.99;
  kint sel = 0;
  const kint n = tet_select_slivers(k, elem.data(), neig.data(), ne, velem.data(), 1.5, 1.0, 0.98, aspect.data(),
                                    cosine.data(), marks.data(), work.data(), stamp, sel);
  // The ball neighbour bears the selection mark too, yet it is not part of the count.
  EXPECT_EQ(n, 3);
  EXPECT_EQ(aspect[first], 2.0);   // above 1.5 r: kept
  EXPECT_EQ(aspect[near], 1.0);    // marked through the ball: not examined
  EXPECT_EQ(aspect[far], 1.5);     // raised to 1.5 r
  EXPECT_EQ(aspect[nan], 1.5);
  EXPECT_EQ(marks[first], sel);
  EXPECT_EQ(marks[near], sel);
  kint untouched = 0;
  // The marks were 0 on entry, so -100 was written by the selection for elements that it left out.
  for (kint e = 1; e <= ne; ++e) untouched += marks[e] == -100;
  EXPECT_GT(untouched, 0);
}

TEST_F(SliverRemoval, EdgeStepSplitsTheSelectionsOverconstrainedEdgesInOnePass) {
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  load(tetra_kit::box_grid(lo, hi, 4, 4, 4));
  const kint before = overconstrained_edges(), np0 = np;
  ASSERT_GT(before, 0);
  select_all();
  run_slitop(4);
  EXPECT_FALSE(rec().m_utvor4.LPLMEM);
  EXPECT_FALSE(rec().m_utvor4.LERROR);
  EXPECT_EQ(check(), "");
  EXPECT_GT(np, np0);
  EXPECT_LT(overconstrained_edges(), before);
  // Each midpoint needs a size of its own, stored in slot v - 1.
  for (kint v = np0 + 1; v <= np; ++v) EXPECT_GT(size[v - 1], 0);
  // Nothing selected: nothing changes.
  const auto rows = elem;
  const kint np1 = np;
  // No element bears the new stamp, so the second run has nothing to work on, even if
  // overconstrained edges remain.
  select = ++stamp;
  run_slitop(4);
  EXPECT_EQ(np, np1);
  EXPECT_EQ(elem, rows);
}

TEST_F(SliverRemoval, FaceStepFlipsOnlySelectedElementsAndRefreshesTheirSpheres) {
  load(flat_double_pyramid(0.1));
  select = ++stamp;  // no element carries it
  run_slitop(1);
  EXPECT_EQ(ne, 2);
  EXPECT_EQ(nface, 0);
  select_all();
  run_slitop(1);
  // The flip replaces the shared face by the edge joining the two apexes, with one element on each
  // side of the triangle around it: two elements become three.
  ASSERT_EQ(ne, 3);
  EXPECT_EQ(check(), "");
  EXPECT_GE(nface, 1);
  // None of the three elements existed before the flip, so spheres kept from the old pair would
  // not match the direct computation.
  for (kint e = 1; e <= ne; ++e) {
    double c[3], r = 0;
    tet_element_circumsphere(k, coor.data(), &elem[4 * (e - 1)], c, r);
    EXPECT_NEAR(rad[e - 1], r, 1e-12) << e;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(cent[3 * (e - 1) + i], c[i], 1e-12) << e;
  }
}

// No slot for the midpoint: the split is refused with LPLMEM, nothing is
// written past the arrays (sized exactly here, for AddressSanitizer).
TEST_F(SliverRemoval, FullPointArraysStopTheEdgeStep) {
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  load(tetra_kit::box_grid(lo, hi, 4, 4, 4));
  // The limit is lowered to the present count before the arrays are cut and the edge tables
  // resized, so that limit and lengths agree when slitop gets them.
  npmax = np;
  coor.resize(3 * np), coor.shrink_to_fit();
  size.resize(np), size.shrink_to_fit();
  ephead.assign(2 * npmax, 0), ea.assign(5 * npmax, 0), eb.assign(5 * npmax, 0);
  select_all();
  run_slitop(4);
  EXPECT_TRUE(rec().m_utvor4.LPLMEM);
  // A refused split must leave no half-added vertex: the count stays and the mesh still passes the
  // check.
  EXPECT_EQ(np, npmax);
  EXPECT_EQ(check(), "");
}

// The phase leaves at once when a split finds no slot for its point, for
// the driver to grow the arrays.
TEST_F(SliverRemoval, FullPointArraysEndThePhaseWithLplmem) {
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 0.05};
  load(tetra_kit::box_grid(lo, hi, 6, 6, 2));
  npmax = np;
  coor.resize(3 * np), coor.shrink_to_fit();
  size.resize(np), size.shrink_to_fit();
  velem.resize(np), velem.shrink_to_fit();
  ephead.assign(2 * npmax, 0), ea.assign(5 * npmax, 0), eb.assign(5 * npmax, 0), vmark.assign(npmax + 1, 0);
  // At this print level a completed phase writes its closing line. Without it the search for that
  // line below would find nothing in either case.
  rec().m_utvor1.IMPREA = 5;
  run_optsli(1);
  EXPECT_TRUE(rec().m_utvor4.LPLMEM);
  EXPECT_FALSE(rec().m_utvor4.LERROR);
  EXPECT_EQ(np, npmax);
  EXPECT_EQ(tetra_kit::check_mesh(current(), {.velem = false}), "");
  EXPECT_EQ(recorder.text().find("PHASE 6 COMPLETED"), std::string::npos);
}

TEST_F(SliverRemoval, EdgeRemovalsMarkWhatTheyCreate) {
  load(tetra_kit::jittered_grid(5, 1.0, 0.3, 7));
  // The edge removals read the aspect values, so these are computed on the mesh just loaded.
  qualities();
  // Any value other than -100 would do here; the elements counted below then got their -100 from
  // the run.
  std::fill(marks.begin(), marks.end(), 1);
  ASSERT_EQ(check(), "");
  run_carsli();
  EXPECT_FALSE(rec().m_utvor4.LERROR);
  EXPECT_EQ(check(), "");
  kint finished = 0;
  for (kint e = 1; e <= ne; ++e) finished += marks[e] == -100;
  EXPECT_GT(finished, 0);
  EXPECT_NEAR(rec().m_compte.FACTOR, 1 / 1.02, 1e-15);
}

TEST_F(SliverRemoval, MeshWithoutSliversIsOnlyCompacted) {
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  load(tetra_kit::box_grid(lo, hi, 3, 3, 3));
  // A deleted element in the middle of the arrays.
  tetra_kit::TestMesh m = current();
  tetra_kit::delete_element(m, 5);
  // Just the rows and neighbours are copied back, so the arrays keep the length given by nemax
  // while one row in the middle is dead.
  std::copy(m.elem.begin(), m.elem.end(), elem.begin());
  std::copy(m.neig.begin(), m.neig.end(), neig.begin());
  kint live_rows = 0;
  for (kint e = 1; e <= ne; ++e) live_rows += elem[4 * (e - 1)] > 0;
  // With no sliver to treat, a change in ne can be put down to the compaction, which has to close
  // the gap of the deleted row.
  ASSERT_EQ(slivers(), 0);
  const kint np0 = np;
  run_optsli();
  EXPECT_EQ(ne, live_rows);
  EXPECT_EQ(np, np0);
  EXPECT_EQ(q + rr + s, 0);
  EXPECT_EQ(tetra_kit::check_mesh(current(), {.velem = false}), "");
}

TEST_F(SliverRemoval, ModeOneStopsOnceTheFaceFlipsLeaveNoSliver) {
  load(flat_double_pyramid(0.1));
  // All five vertices are fixed, so the new edge between the apexes is itself overconstrained. The
  // phase still has to stop, since no sliver is left.
  ASSERT_EQ(npfix, 5);
  ASSERT_EQ(slivers(), 2);
  rec().m_utvor1.IMPREA = 5;
  run_optsli(1);
  EXPECT_EQ(check(), "");
  EXPECT_EQ(ne, 3);
  EXPECT_EQ(np, 5);
  // The flip joins the two angles at each base edge: 2 x 11.3 = 22.6 degrees, cosine 0.923, now
  // below kCos15.
  EXPECT_EQ(slivers(), 0);
  // One pass begun, ended before its inner iterations and its count.
  const std::string text = recorder.text();
  EXPECT_NE(text.find("ITERATION   1"), std::string::npos) << text;
  EXPECT_EQ(text.find("ITERATION   2"), std::string::npos) << text;
  EXPECT_EQ(text.find("     ** topological slivers"), std::string::npos) << text;
  EXPECT_NE(text.find("PHASE 6 COMPLETED"), std::string::npos) << text;
}

// One layer of a thin slab: every vertex is fixed, every element flat.
TEST_F(SliverRemoval, PhaseKeepsAThinLayerValidAndLowersItsSlivers) {
  // Two grid points in z give one layer of cells, 0.2 by 0.2 and 0.05 thick.
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 0.05};
  load(tetra_kit::box_grid(lo, hi, 6, 6, 2));
  ASSERT_EQ(check(), "");
  const kint before = slivers();
  ASSERT_GT(before, 0);
  const kint np0 = np;
  run_optsli(1);
  EXPECT_FALSE(rec().m_utvor4.LERROR);
  EXPECT_EQ(check(), "");
  EXPECT_LT(slivers(), before);
  EXPECT_GT(np, np0);  // midpoints of overconstrained edges
  EXPECT_EQ(q + rr + s, 0);
}

// The stop is asked for through status; the return value reports that the callback itself worked.
quorvane_status_t stop_now(int *status, void *) {
  *status = 1;
  return QUORVANE_STATUS_OK;
}

TEST_F(SliverRemoval, InterruptionLeavesAValidMeshWithoutTheClosingMessage) {
  load(tetra_kit::jittered_grid(5, 1.0, 0.3, 5));
  ASSERT_EQ(check(), "");
  quorvane_tetra_set_interrupt_callback(session, stop_now, nullptr);
  tetra_test::test_now += 5;
  // The closing line would be printed at this level, so its absence shows that the phase did not
  // run to its end.
  rec().m_utvor1.IMPREA = 5;
  run_optsli(1);
  EXPECT_EQ(tetra_kit::check_mesh(current(), {.velem = false}), "");
  EXPECT_EQ(recorder.text().find("PHASE 6 COMPLETED"), std::string::npos) << recorder.text();
}

}  // namespace
