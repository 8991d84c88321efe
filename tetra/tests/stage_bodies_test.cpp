/*
 * Runs the stage bodies of the mesher on a small session whose kernel routines are replaced
 * through the fakes table, and checks the status, counts and output kind each stage leaves behind.
 * A fake picks its arguments by position, writes an outcome into them or into the kernel words,
 * and the stage turns that into a return value and session fields. The fakes capture nothing, so
 * they share file-level variables with the tests, and these must be reset before a run is counted.
 * Later tests put the library's own upkeep routines back to compare a compaction that carries
 * links along with a full rebuild. The last ones check boundary faces and inverted elements on
 * hand-made meshes.
 */
#include "tetra/src/stage_bodies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "tetra/src/boundary_faces.h"
#include "tetra/tests/run_fixture.h"
#include "tetra/src/session_arrays.h"
#include "tetra/kernel/mesh/tet_upkeep.h"

namespace {

using tetra_test::RunTest;

int g_calls = 0;
std::int64_t g_level = 0;

// Recovery outcome handed to the fake tetra3.
struct Recovery {
  // The defaults describe a complete recovery without a hole, an added vertex or an error; a test
  // changes only what it needs, and SetUp restores them.
  tet_kint ifro = 1, hole = 0, added = 0;
  bool error = false;
} g_recovery;

struct Bodies : RunTest {
  void SetUp() override {
    RunTest::SetUp();
    g_calls = 0;
    g_level = 0;
    g_recovery = {};
    // Capacity comes before nv: the 100 vertices then sit in arrays with room left for those a
    // fake adds.
    ASSERT_EQ(tet_reallocate_arrays(session, 1000, 100, 10, 10, 4000), 0);
    session->nv = 100;
    // The lambda becomes a plain function pointer, so its parameter types are deduced from the
    // table entry and reference parameters stay references. Writes through std::tie therefore
    // reach the stage. A capture would prevent the conversion.
    fakes.tetra3 = [](auto... a) {
      // The indices below follow the parameter order of tetra3. Inserting a parameter there shifts
      // them, and the compiler notices only where the types disagree.
      auto args = std::tie(a...);
      const tet_kint slot = std::get<0>(args);
      std::get<17>(args) += g_recovery.added;  // nv
      std::get<25>(args) = g_recovery.ifro;
      std::get<31>(args) = g_recovery.hole;
      if (g_recovery.error) kw::LERROR(slot) = 1;
    };
    fakes.optim = [](auto... a) {
      ++g_calls;
      g_level = std::get<1>(std::tie(a...));
    };
  }
};

TEST_F(Bodies, RecoveryGivesSteinerVerticesATinySize) {
  g_recovery.added = 3;
  EXPECT_EQ(tet_run_boundary_recovery(session), 0);
  EXPECT_EQ(session->nv, 103);
  // Index 99 is the last vertex that existed before the recovery and must keep its size; only 100
  // to 102, the three added ones, get 1e-8.
  EXPECT_EQ(session->sizes[99], 0.0);
  for (int i = 100; i < 103; ++i) EXPECT_EQ(session->sizes[i], 1e-8);
  EXPECT_EQ(session->typeout, 0);
}

TEST_F(Bodies, RecoveryErrorWithEveryBoundaryFacePresentIsAccepted) {
  // The recovery is complete (ifro 1) but reports a hole and an error. The face check then
  // decides: nothing missing gives 0, a missing face gives -1 unless output is forced.
  g_recovery = {1, 1, 0, true};
  EXPECT_EQ(tet_run_boundary_recovery(session), 0);
  // Argument 4 is the count of missing faces. The fake stays installed, so the forced run below
  // also sees one missing.
  fakes.tet_check_boundary_faces_present = [](auto... a) { std::get<4>(std::tie(a...)) = 1; };
  EXPECT_EQ(tet_run_boundary_recovery(session), -1);
  session->parameters->force_output_mesh = 1;
  EXPECT_EQ(tet_run_boundary_recovery(session), 0);
  EXPECT_EQ(session->typeout, 1);
  EXPECT_EQ(session->nsd, 1);
}

TEST_F(Bodies, IncompleteRecoveryKeepsTheBoxOnlyWhenForced) {
  g_recovery = {-1, 0, 0, true};
  EXPECT_EQ(tet_run_boundary_recovery(session), -1);
  session->parameters->force_output_mesh = 1;
  fakes.tet_prepare_failed_recovery_output = [](auto...) { ++g_calls; };
  // Forcing does not turn this into a success, unlike the complete recovery above: the status
  // stays -1, while typeout and nsd are set and the output is prepared once.
  EXPECT_EQ(tet_run_boundary_recovery(session), -1);
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(session->typeout, 1);
  EXPECT_EQ(session->nsd, 1);
}

TEST_F(Bodies, VolumeInsertionByOutputKind) {
  fakes.tetra4 = [](auto... a) {
    ++g_calls;
    // 2^32 + 7 does not fit in 32 bits, so a count narrowed on its way to the session would come
    // back as 7. The stage must also take the sign off.
    std::get<13>(std::tie(a...)) = -((tet_kint{1} << 32) + 7);  // nt, negated
  };
  // Adding 10 instead of 1 lets one counter tell which routine ran: 1 after tetra4, 11 after this
  // one, and still 11 when neither is called.
  fakes.tet_field_points_volume_mesh = [](auto...) { g_calls += 10; };
  session->typeout = 0;
  EXPECT_EQ(tet_run_volume_insertion(session), 0);
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(session->nt, (tet_kint{1} << 32) + 7);
  // The session's arrays hold nowhere near that many elements, so the count is cleared before
  // another stage can read it.
  session->nt = 0;
  // The first run moved typeout from 0 to 2, and that value is what sends the next run to the
  // field-point routine.
  EXPECT_EQ(session->typeout, 2);
  EXPECT_EQ(tet_run_volume_insertion(session), 0);
  EXPECT_EQ(g_calls, 11);
  session->typeout = 3;
  EXPECT_EQ(tet_run_volume_insertion(session), 0);
  EXPECT_EQ(g_calls, 11);
  EXPECT_EQ(session->typeout, 2);
}

TEST_F(Bodies, OptimisationLevels) {
  struct Case {
    std::int32_t level, verbose;
    // Levels 3 and 10 reach optim unchanged, 10 with either verbosity, while 11 and 12 reach it as
    // 3.
    std::int64_t optim_level;
  } cases[] = {{3, 10, 3}, {10, 2, 10}, {10, 10, 10}, {11, 10, 3}, {12, 10, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.level * 100 + c.verbose);
    g_calls = 0;
    session->parameters->optimisation_level = c.level;
    session->parameters->verbose = c.verbose;
    EXPECT_EQ(tet_run_optimisation(session), 0);
    EXPECT_EQ(g_calls, 1);  // the sequential pass runs at every level
    EXPECT_EQ(g_level, c.optim_level);
  }
}

// The marks hold 2 NEMAX + 2 words and the element quality table NEMAX + 1
// reals: the kernel may write every one of them.
TEST_F(Bodies, OptimisationWorkArraysFitTheElementCapacity) {
  fakes.optim = [](auto... a) {
    auto args = std::tie(a...);
    const tet_kint nemax = std::get<20>(args);
    tet_kint *marks = std::get<27>(args);
    double *quality = reinterpret_cast<double *>(std::get<40>(args));
    // With nemax 4000 this writes 8002 marks, and the next loop 4001 reals. The test compares no
    // contents; a block that is too short shows up as memory damage or in a memory checker.
    for (tet_kint i = 0; i < 2 * nemax + 2; ++i) marks[i] = -100;
    for (tet_kint i = 0; i <= nemax; ++i) quality[i] = 1.0;
  };
  session->parameters->optimisation_level = 3;
  EXPECT_EQ(tet_run_optimisation(session), 0);
}

TEST_F(Bodies, OptimisationMemoryShortIsMinusFive) {
  // The stage reads the memory shortage from this kernel word and gives it its own status,
  // distinct from the general -1.
  fakes.optim = [](auto... a) { kw::LPLMEM(std::get<0>(std::tie(a...))) = 1; };
  EXPECT_EQ(tet_run_optimisation(session), -5);
}

TEST_F(Bodies, QuadraticCapacitiesFollowTheElementCount) {
  session->meshp2 = 1;
  // The element capacity matches the larger of 5 percent and 100 as spare room: 2500 + 125 = 2625,
  // but 1500 + 100 = 1600, since 5 percent would be only 75. The vertex capacity is 100 + 2 nt,
  // here 5100 and then 3100, so a smaller mesh also lowers it.
  for (auto [nt, nt_max] : {std::pair<tet_kint, tet_kint>{2500, 2625}, {1500, 1600}}) {
    SCOPED_TRACE(nt);
    session->nt = nt;
    EXPECT_EQ(tet_run_quadratic(session), 0);
    EXPECT_EQ(session->nt_max, nt_max);
    EXPECT_EQ(session->nv_max, std::max<tet_kint>(1000, 100 + 2 * nt));
  }
  fakes.trp1p2_dist = [](auto... a) { std::get<23>(std::tie(a...)) = 1; };  // incomplete
  EXPECT_EQ(tet_run_quadratic(session), -1);
  session->parameters->force_output_quadratic_mesh = 1;
  EXPECT_EQ(tet_run_quadratic(session), 1);
  // Replacing the fake also drops the incomplete mark. A failed conversion gives -1 even though
  // both force parameters are now set, and the stage clears force_output_mesh itself.
  fakes.trp1p2_dist = [](auto... a) { std::get<24>(std::tie(a...)) = -1; };  // failed
  session->parameters->force_output_mesh = 1;
  EXPECT_EQ(tet_run_quadratic(session), -1);
  EXPECT_EQ(session->parameters->force_output_mesh, 0);
}

TEST(JacobianMode, FromTheRectificationParameters) {
  struct Case {
    std::int32_t rectify, surface, type, respect;
    // Without rectification the mode is 0 whatever the rest says. With it, surface 0 and respect 1
    // give 1; surface 1 gives 4 for type 3 and 2 for type 1; respect 0 gives 4 even with surface
    // 0.
    std::int64_t mode;
  } cases[] = {{0, 1, 3, 1, 0}, {1, 0, 3, 1, 1}, {1, 1, 3, 1, 4}, {1, 1, 1, 1, 2}, {1, 0, 1, 0, 4}};
  for (const Case &c : cases) {
    tet_param_block p{};
    p.rectify_jacobian = c.rectify;
    p.rectify_surface_jacobian = c.surface;
    p.rectify_surface_jacobian_type = c.type;
    p.jacobian_rectification_respect_input_surface_mesh = c.respect;
    EXPECT_EQ(tet_jacobian_mode(p), c.mode) << c.rectify << c.surface << c.type << c.respect;
  }
}

// An upkeep routine failing as kernel routines fail gives the error status.
TEST_F(Bodies, UpkeepFailuresGiveTheErrorStatus) {
  fakes.tet_build_vertex_to_tetra = [](auto... a) {
    tet_kernel_standin_failure(std::get<0>(std::tie(a...)), "tet_build_vertex_to_tetra");
  };
  fakes.tet_compact_tetra_neighbours = [](auto... a) {
    tet_kernel_standin_failure(std::get<0>(std::tie(a...)), "tet_compact_tetra_neighbours");
  };
  fakes.tet_build_element_neighbours = [](auto... a) {
    tet_kernel_standin_failure(std::get<0>(std::tie(a...)), "tet_build_element_neighbours");
  };
  EXPECT_EQ(tet_rebuild_vertex_tetra(session), -1);
  EXPECT_EQ(tet_compact_tetras(session), -1);
  EXPECT_EQ(tet_rebuild_neighbours(session), -1);
  tet_kint nt = 1, nv = 4;
  tet_kint tetras[4] = {1, 2, 3, 4}, neighbours[4] = {};
  EXPECT_EQ(tet_rebuild_neighbours_of(k, nt, nv, tetras, neighbours), -1);
  // Only the first eight characters are matched, which both build routines share.
  EXPECT_TRUE(said("tet_buil")) << recorder.text();
}

// The library's upkeep routines run: two elements linked across their face.
TEST_F(Bodies, UpkeepWithTheLibrarysKernels) {
  // Without a table the calls go to the library's own routines instead of the fakes.
  session->kernels = nullptr;
  tet_kint nt = 2, nv = 5;
  tet_kint tetras[8] = {1, 2, 3, 4, 2, 3, 4, 5}, neighbours[8] = {};
  EXPECT_EQ(tet_rebuild_neighbours_of(k, nt, nv, tetras, neighbours), 0);
  // Entry j of a row is the 1-based element across the face opposite vertex j, or 0 for none. Face
  // 2 3 4 lies opposite position 0 of the first element and position 3 of the second.
  const tet_kint linked[8] = {2, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_TRUE(std::equal(neighbours, neighbours + 8, linked));
  EXPECT_EQ(tet_rebuild_vertex_tetra(session), 0);
  EXPECT_EQ(tet_compact_tetras(session), 0);
  EXPECT_EQ(tet_drop_flagged_tetras(session), 0);
}

int g_rebuilds = 0;

// A cube of 4 x 4 x 4 cells, six elements each along its diagonal, rows
// turned as the kernel leaves them (an even permutation of the rebuild's
// order) with their links: what the subdomain stage compacts.
struct Relinking : Bodies {
  static constexpr int kCells = 4, kSide = kCells + 1;
  void SetUp() override {
    Bodies::SetUp();
    fakes.tet_clear_flagged_tetra = qv::tetra::tet_clear_flagged_tetra;
    fakes.tet_compact_tetra_neighbours = qv::tetra::tet_compact_tetra_neighbours;
    // The real rebuild runs behind a counter, so a test can tell whether the compaction kept its
    // links or fell back to rebuilding them.
    fakes.tet_build_element_neighbours = [](auto... a) {
      ++g_rebuilds;
      qv::tetra::tet_build_element_neighbours(a...);
    };
    // Numbers run along i, then j, then l, starting at 1: (1,2,3) gives 1 + 1 + 5 * (2 + 15) = 87.
    auto vertex = [](int i, int j, int l) { return 1 + i + kSide * (j + kSide * l); };
    // Each row is an order of stepping along the axes from a cell's low corner to its high one.
    // The order 0, 1, 2 in the first cell visits vertices 1, 2, 7 and 32.
    const int axes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    tet_kint nt = 0;
    for (int l = 0; l < kCells; ++l)
      for (int j = 0; j < kCells; ++j)
        for (int i = 0; i < kCells; ++i)
          for (const auto &a : axes) {
            int at[3] = {i, j, l};
            tet_kint *row = session->tetras + 4 * nt++;
            row[0] = vertex(at[0], at[1], at[2]);
            for (int c = 0; c < 3; ++c) {
              ++at[a[c]];
              row[c + 1] = vertex(at[0], at[1], at[2]);
            }
          }
    session->nt = nt;
    session->nv = kSide * kSide * kSide;
    // The links are built while all rows are whole; the turning, flagging and removal below then
    // start from a consistent mesh.
    ASSERT_EQ(tet_rebuild_neighbours(session), 0);
    // A three-cycle of the first three positions, on every other row.
    for (tet_kint e = 0; e < nt; e += 2) {
      tet_kint *r = session->tetras + 4 * e, *n = session->neighbours + 4 * e;
      std::rotate(r, r + 1, r + 3);
      // Links turn together with their vertices, so that link j still belongs to the face opposite
      // vertex j.
      std::rotate(n, n + 1, n + 3);
    }
    // The elements of one corner flagged (an outer subdomain), two removed
    // as the kernel removes them (a hole no link names).
    auto in_corner = [](tet_kint v) {
      // Inverts the numbering above: vertex 87 gives 86, hence i = 1, j = 17 % 5 = 2 and l = 3.
      const tet_kint i = (v - 1) % kSide, j = (v - 1) / kSide % kSide, l = (v - 1) / (kSide * kSide);
      return i <= 2 && j <= 2 && l <= 2;
    };
    for (tet_kint e = 0; e < nt; ++e) {
      const tet_kint *r = session->tetras + 4 * e;
      // A negative first vertex is the flag. The corner spans 2 x 2 x 2 cells, so 48 elements are
      // flagged, and their links stay as they are.
      if (std::all_of(r, r + 4, in_corner)) session->tetras[4 * e] = -session->tetras[4 * e];
    }
    // The holes are 0-based rows while links hold 1-based numbers, hence hole + 1 below. Both rows
    // lie outside the flagged corner, so they add two to the 48 elements that go.
    for (const tet_kint hole : {tet_kint{20}, tet_kint{nt - 7}}) {
      for (int j = 0; j < 4; ++j) {
        const tet_kint n = session->neighbours[4 * hole + j];
        for (int m = 0; m < 4 && n > 0; ++m)
          if (session->neighbours[4 * (n - 1) + m] == hole + 1) session->neighbours[4 * (n - 1) + m] = 0;
      }
      session->tetras[4 * hole] = 0;
    }
    // The rebuild in this SetUp was counted too.
    g_rebuilds = 0;
  }
  std::vector<tet_kint> rows() const { return {session->tetras, session->tetras + 4 * session->nt}; }
  std::vector<tet_kint> links() const { return {session->neighbours, session->neighbours + 4 * session->nt}; }
};

// The kept links carried through the compaction give what the rebuild
// gives; links that do not hold are rebuilt.
TEST_F(Relinking, GivesTheRebuildsNeighboursAndOrder) {
  const tet_kint nt = session->nt;
  const std::vector<tet_kint> elem0(session->tetras, session->tetras + 4 * nt),
      neig0(session->neighbours, session->neighbours + 4 * nt);
  // A live element away from the corner and the holes, and its first
  // neighbour.
  constexpr tet_kint kSpoilt = 300;
  ASSERT_GT(elem0[4 * kSpoilt], 0);
  const tet_kint other = neig0[4 * kSpoilt] - 1;
  const int back = static_cast<int>(
      std::find(neig0.begin() + 4 * other, neig0.begin() + 4 * other + 4, kSpoilt + 1) - (neig0.begin() + 4 * other));
  struct Case {
    const char *name;
    void (*spoil)(tet_kint *links, tet_kint other, int back);
    int rebuilds;
  } cases[] = {
      {"links as kept", [](tet_kint *, tet_kint, int) {}, 0},
      {"a link to the wrong element", [](tet_kint *n, tet_kint, int) { n[4 * kSpoilt] = 200; }, 1},
      {"a face unlinked on one side", [](tet_kint *n, tet_kint, int) { n[4 * kSpoilt] = 0; }, 1},
      {"a face unlinked on both sides",
       [](tet_kint *n, tet_kint o, int b) {
         // Clearing both sides leaves links that agree with each other, so a check for symmetry
         // alone would accept them. The rebuild is still expected, because two elements share the
         // face.
         n[4 * kSpoilt] = 0;
         n[4 * o + b] = 0;
       },
       1},
  };
  ASSERT_GE(other, 0);
  ASSERT_LT(back, 4);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto restore = [&] {
      std::copy(elem0.begin(), elem0.end(), session->tetras);
      std::copy(neig0.begin(), neig0.end(), session->neighbours);
      session->nt = nt;
      c.spoil(session->neighbours, other, back);
    };
    restore();
    // The reference result takes the long way: drop the flagged elements, close the gaps, then
    // rebuild every link from the rows, which the spoilt links cannot affect.
    ASSERT_EQ(tet_drop_flagged_tetras(session), 0);
    ASSERT_EQ(tet_compact_tetras(session), 0);
    ASSERT_EQ(tet_rebuild_neighbours(session), 0);
    const tet_kint rebuilt_nt = session->nt;
    const std::vector<tet_kint> rebuilt_rows = rows(), rebuilt_links = links();
    restore();
    // The reference run went through the counting rebuild, so the count must start again before
    // the call under test.
    g_rebuilds = 0;
    ASSERT_EQ(tet_compact_relinking(session), 0);
    EXPECT_EQ(g_rebuilds, c.rebuilds);
    ASSERT_EQ(session->nt, rebuilt_nt);
    // 384 elements less two holes and 48 flagged ones leave 334.
    EXPECT_EQ(rebuilt_nt, nt - 2 - 48);
    EXPECT_EQ(rows(), rebuilt_rows);
    EXPECT_EQ(links(), rebuilt_links);
  }
}

}  // namespace

namespace {

struct BoundaryFaces : tetra_test::SessionTest {
  bool said_any(const std::string &text) const { return recorder.text().find(text) != std::string::npos; }
};

TEST_F(BoundaryFaces, EveryBoundaryFaceMustBeAFaceOfALiveElement) {
  ASSERT_EQ(tet_reallocate_arrays(session, 10, 0, 0, 0, 4), 0);
  const std::int64_t tetras[] = {1, 2, 3, 4, -5, 6, 7, 8};  // the second is flagged
  std::copy(std::begin(tetras), std::end(tetras), session->tetras);
  session->nt = 2;
  kw::MAXERR(k) = 100;
  struct Case {
    const char *name;
    // Three vertex numbers per face. The triple 9 9 0 is an edge, marked by its zero, and is
    // passed over although no element has vertex 9. The case with nothing missing stands first,
    // since the loop does not clear LERROR.
    std::vector<std::int64_t> faces;
    std::int64_t missing;
  } cases[] = {
      {"present in any order, edges ignored", {3, 1, 2, 4, 2, 3, 9, 9, 0}, 0},
      {"a face of no element", {1, 2, 3, 1, 2, 5}, 1},
      {"a face of a flagged element only", {6, 7, 8}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    recorder.messages.clear();
    std::vector<std::int64_t> faces = c.faces;
    // Starting missing at -1 shows that the check writes the count even when it is 0.
    std::int64_t nf = static_cast<std::int64_t>(faces.size() / 3), voffset = 0, missing = -1;
    tet_check_boundary_faces_present(k, faces.data(), nf, voffset, missing);
    EXPECT_EQ(missing, c.missing);
    EXPECT_EQ(static_cast<std::int64_t>(kw::LERROR(k)), c.missing);
    EXPECT_TRUE(said_any("HOLE CHECKING COMPLETED"));
    EXPECT_EQ(said_any("IS MISSING"), c.missing == 1) << recorder.text();
  }
}

}  // namespace

namespace {

// An element of a folded sphere after the conversion moved its vertices:
// its straight tetrahedron is turned, its ten-node map valid.
constexpr double kCurvedOnTurned[10][3] = {
    {-0.18247826450331917, 0.40942646881030709, -0.24267577186258743},
    {-0.21421061112011375, 0.20698088565733019, -0.017743708779971321},
    {-0.23189018542299322, 0.71580936499952164, 0.10510592465491275},
    {-0.16732501916268649, 0.20395994367346693, -0.0018436905300923624},
    {-0.19292642542609778, 0.31090106485671365, -0.12452329131316224},
    {-0.11444845121979563, 0.29315798626162937, 0.011498050710862934},
    {-0.14634227043218639, 0.4293839313022445, -0.055618824971252284},
    {-0.1907460425092965, 0.31949506887805668, -0.095110619595294738},
    {-0.18367162437444373, 0.19883098997939219, -0.010161536847933299},
    {-0.15021240333333774, 0.35352989101264964, 0.026388679147480769}};

// The mesh handed out is judged by the exact sign of each straight element,
// but a quadratic element by its own map: the curved one passes, the same
// element straightened (nodes at the midpoints) or read as linear does not.
TEST_F(Bodies, AValidCurvedElementOnATurnedStraightOneIsHandedOut) {
  // The six mid-edge nodes of the element; its corners are vertices 1 to 4.
  std::vector<tet_kint> nodes = {5, 6, 7, 8, 9, 10};
  tet_kint *const kept = session->tetras_p2;
  const tet_kint kept_order = session->meshp2;
  session->nt = 1;
  session->nv = 10;
  for (int j = 0; j < 4; ++j) session->tetras[j] = j + 1;
  // Mid-edge node 4 + j (0-based) belongs to the edge between these two corners, so this order
  // must match the rows of kCurvedOnTurned.
  constexpr int kEnds[6][2] = {{0, 1}, {1, 2}, {0, 2}, {0, 3}, {1, 3}, {2, 3}};
  struct Case {
    bool quadratic, straightened, handed_out;
  };
  for (const Case c : {Case{true, false, true}, Case{true, true, false}, Case{false, false, false}}) {
    SCOPED_TRACE(testing::Message() << c.quadratic << c.straightened);
    for (int i = 0; i < 10; ++i)
      for (int a = 0; a < 3; ++a) session->coords[3 * i + a] = kCurvedOnTurned[i][a];
    // Moving the mid-edge nodes to the midpoints makes the quadratic map equal to the straight
    // one, and the element is then as turned as its straight tetrahedron.
    if (c.straightened)
      for (int j = 0; j < 6; ++j)
        for (int a = 0; a < 3; ++a)
          session->coords[3 * (4 + j) + a] =
              0.5 * (kCurvedOnTurned[kEnds[j][0]][a] + kCurvedOnTurned[kEnds[j][1]][a]);
    session->meshp2 = c.quadratic ? 1 : 0;
    session->tetras_p2 = c.quadratic ? nodes.data() : nullptr;
    const int status = tet_refuse_inverted_elements(session);
    EXPECT_EQ(status == 0, c.handed_out) << status;
    // The error is cleared so that a refusal in one case does not carry into the next.
    session->error_status = 0;
  }
  // The session must get its own pointer back before nodes is destroyed, or it would be left
  // pointing into a dead vector.
  session->tetras_p2 = kept;
  session->meshp2 = kept_order;
}

}  // namespace
