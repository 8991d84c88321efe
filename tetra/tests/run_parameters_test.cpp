/*
 * Checks how the session's parameter block and problem sizes reach the kernel words of record k.
 * The transfer tests fill the block, call tet_transfer_run_parameters and read the words back,
 * covering defaults, clamps and scaled lengths. A transfer can also write a clamped value back
 * into the block, so gradation is read on both sides. The later tests drive
 * tet_set_core_problem_sizes and tet_push_problem_sizes, whose mode argument decides how much of
 * the record changes.
 */
#include "tetra/src/run_parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

#include "testing/case_name.h"
#include "tetra/kernel/messages/interface_words.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using qv::tetra::tet_sd_record;
using tetra_test::SessionTest;

TEST_F(SessionTest, FreshSessionTransfersTheDefaults) {
  tet_reset_parameter_words(k);
  // Zero is what marks NPCENT as unset, so it is cleared by hand to let the transfer fill it from
  // CENTRALPOINT. The second transfer below starts from 3 and must not touch it.
  kw::NPCENT(k) = 0;
  EXPECT_EQ(tet_transfer_run_parameters(session), 0);
  EXPECT_DOUBLE_EQ(kw::PROPA(k), 1.05);
  EXPECT_DOUBLE_EQ(session->parameters->gradation, 1.05);
  EXPECT_EQ(kw::MAXERR(k), 16);
  EXPECT_DOUBLE_EQ(kw::COPOID(k), 0.5001);
  EXPECT_EQ(kw::NPBLIN(k), 1);
  EXPECT_EQ(kw::IMPRE(k), 10);
  EXPECT_EQ(kw::IMPREA(k), 10);
  EXPECT_EQ(tet_get_maxerrprint(k), -1);
  EXPECT_EQ(tet_get_maxerrstop(k), -1);
  EXPECT_EQ(tet_get_centralpoint(k), 7500);
  EXPECT_EQ(kw::NPCENT(k), 7500) << "an unset NPCENT takes CENTRALPOINT";
  // Limits that were left unset reach the kernel as -1, not as zero.
  EXPECT_EQ(tet_get_hmin(k), -1.0);
  EXPECT_EQ(tet_get_maxpropa(k), -1.0);
  EXPECT_EQ(tet_get_minspeed(k), -1.0);
  EXPECT_EQ(tet_get_qualok(k), -1.0);
  kw::NPCENT(k) = 3;
  tet_transfer_run_parameters(session);
  EXPECT_EQ(kw::NPCENT(k), 3) << "a set NPCENT stays";
}

// One block setting (applied to a fresh block) and the record word it gives.
struct TransferCase {
  const char *what;
  // Plain function pointers are enough because the lambdas made by SET and READ capture nothing;
  // what they need arrives as arguments.
  void (*set)(quorvane_tetra_session_t *);
  // Integer and boolean words are widened to double so that one table can hold them; the integers
  // used here are exact in a double.
  double (*read)(std::int64_t k, const quorvane_tetra_session_t *);
  double expected;
};

// gtest finds this overload through the argument's namespace and prints the row's text instead of
// a dump of its bytes.
void PrintTo(const TransferCase &c, std::ostream *out) { *out << c.what; }

// The body may hold several statements separated by semicolons, but a comma outside parentheses
// would end the macro argument.
#define SET(body) [](quorvane_tetra_session_t *s) { body; }
#define READ(expr) [](std::int64_t k, const quorvane_tetra_session_t *s) -> double { (void)k; (void)s; return expr; }

// A positive gradation below 0.8 is raised to 0.8, zero or less gives the default 1.05, and NaN
// ends at 0.8. Scale multiplies 0.5001, with zero or less treated like 1. max_error_count is
// stored less one and held at 1000, so 2 gives 1 and 5000 gives 1000, while the stop word takes
// the full 7. Lengths are multiplied by coef[0], so 0.5 * 2 = 1.0; an unset hmin stays -1, and a
// zero coefficient leaves the length unscaled.
const TransferCase kTransfers[] = {
    {"gradation 0.5", SET(s->parameters->gradation = 0.5), READ(kw::PROPA(k)), 0.8},
    {"gradation 0.5 in the block", SET(s->parameters->gradation = 0.5), READ(s->parameters->gradation), 0.8},
    {"gradation 0.8", SET(s->parameters->gradation = 0.8), READ(kw::PROPA(k)), 0.8},
    {"gradation 1.2", SET(s->parameters->gradation = 1.2), READ(kw::PROPA(k)), 1.2},
    {"gradation 0", SET(s->parameters->gradation = 0), READ(kw::PROPA(k)), 1.05},
    {"gradation -3", SET(s->parameters->gradation = -3), READ(s->parameters->gradation), 1.05},
    {"gradation NaN", SET(s->parameters->gradation = std::numeric_limits<double>::quiet_NaN()),
     READ(kw::PROPA(k)), 0.8},
    {"scale 0", SET(s->parameters->scale = 0), READ(kw::COPOID(k)), 0.5001},
    {"scale -2", SET(s->parameters->scale = -2), READ(kw::COPOID(k)), 0.5001},
    {"scale 2", SET(s->parameters->scale = 2), READ(kw::COPOID(k)), 1.0002},
    {"max_error_count 1", SET(s->parameters->max_error_count = 1), READ(kw::MAXERR(k)), 0},
    {"max_error_count 2", SET(s->parameters->max_error_count = 2), READ(kw::MAXERR(k)), 1},
    {"max_error_count 1001", SET(s->parameters->max_error_count = 1001), READ(kw::MAXERR(k)), 1000},
    {"max_error_count 5000", SET(s->parameters->max_error_count = 5000), READ(kw::MAXERR(k)), 1000},
    {"max_error_count stops too", SET(s->parameters->max_error_count = 7), READ(tet_get_maxerrstop(k)), 7},
    {"verbose -3", SET(s->parameters->verbose = -3), READ(kw::IMPRE(k)), -3},
    {"verbose -3 absolute", SET(s->parameters->verbose = -3), READ(kw::IMPREA(k)), 3},
    {"hmin scaled", SET(s->parameters->hmin = 0.5; s->coef[0] = 2), READ(tet_get_hmin(k)), 1.0},
    {"hmax scaled", SET(s->parameters->hmax = 3; s->coef[0] = 2), READ(tet_get_hmax(k)), 6.0},
    {"hmin unset", SET(s->coef[0] = 2), READ(tet_get_hmin(k)), -1.0},
    {"hmin without scale", SET(s->parameters->hmin = 0.5; s->coef[0] = 0), READ(tet_get_hmin(k)), 0.5},
    {"Noblind -4", SET(s->parameters->Noblind = -4), READ(kw::NPBLIN(k)), 1},
    {"Noblind 0", SET(s->parameters->Noblind = 0), READ(kw::NPBLIN(k)), 0},
    {"minspeed", SET(s->parameters->minspeed = 12), READ(tet_get_minspeed(k)), 12.0},
    {"QualTarget", SET(s->parameters->QualTarget = 0.4), READ(tet_get_qualok(k)), 0.4},
    {"maxpropa", SET(s->parameters->maxpropa = 1.6), READ(tet_get_maxpropa(k)), 1.6},
    {"forcegradation", SET(s->parameters->forcegradation = 2), READ(tet_get_forcegradation(k)), 2},
    {"sort_facets", SET(s->parameters->sort_facets = 1), READ(tet_get_sortfacets(k)), 1},
    {"memory_stop", SET(s->parameters->memory_stop = 1), READ(tet_get_mstop(k)), 1},
    {"use_deprecated_errors", SET(s->parameters->use_deprecated_errors = 1), READ(tet_get_olderrcodes(k)), 1},
};

struct RunParameterTransfer : SessionTest, ::testing::WithParamInterface<TransferCase> {};

// The defaults go in before c.set, which they would otherwise overwrite. coef[0] starts at 1 so
// that lengths stay as given unless the row changes it.
TEST_P(RunParameterTransfer, ClampsAndCopies) {
  const TransferCase &c = GetParam();
  tet_reset_parameter_words(k);
  tet_param_block_set_defaults(session->parameters, static_cast<std::int32_t>(k));
  session->coef[0] = 1.0;
  c.set(session);
  tet_transfer_run_parameters(session);
  EXPECT_DOUBLE_EQ(c.read(k, session), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, RunParameterTransfer, ::testing::ValuesIn(kTransfers),
                         [](const ::testing::TestParamInfo<TransferCase> &param) {
                           // gtest accepts letters, digits and underscores in these names, so the
                           // free text of the row goes through case_name first.
                           return qv_test::case_name(param.param.what, param.index);
                         });

TEST_F(SessionTest, TransferLeavesTheKernelOwnedWordsAlone) {
  // Three different nonzero values make a reset visible, and also a mix-up between the words.
  tet_set_femcut(k, 3);
  tet_set_sliver(k, 4);
  tet_set_memory(k, 5);
  tet_transfer_run_parameters(session);
  EXPECT_EQ(tet_get_femcut(k), 3);
  EXPECT_EQ(tet_get_sliver(k), 4);
  EXPECT_EQ(tet_get_memory(k), 5);
}

TEST_F(SessionTest, GridSizeIsDerivedFromTheBucketGrid) {
  auto &grid = tet_sd_record(k).m_grilll;
  const std::int64_t zero = 0, mode = 2;
  // The expected sizes fit the integer mean of the three lengths plus one, held at the size
  // already stored. For 2, 5 and 9 that is 16 / 3 + 1 = 6, below 100; for three tens it is 11,
  // which gives way to a stored 7. An empty grid still yields 1.
  struct {
    std::int64_t long1, long2, long3, current, expected;
  } cases[] = {{10, 10, 10, 64, 11}, {10, 10, 10, 7, 7}, {2, 5, 9, 100, 6}, {0, 0, 0, 100, 1}};
  for (const auto &c : cases) {
    grid.LONG1 = c.long1;
    grid.LONG2 = c.long2;
    grid.LONG3 = c.long3;
    grid.INT64 = c.current;
    // No case expects -1, so a call that left the output unwritten would show.
    std::int64_t derived = -1;
    kw::NPOMAX(k) = 42;
    tet_set_core_problem_sizes(k, zero, zero, zero, derived, zero, zero, zero, zero, mode);
    EXPECT_EQ(grid.INT64, c.expected);
    EXPECT_EQ(derived, c.expected);
    EXPECT_EQ(kw::NPOMAX(k), 42) << "mode 2 changes nothing else";
  }
}

// Mode 1 copies the sizes, mode 3 also clears the counters, and mode 0 resets the run state as
// well. The steps build on one another, so their order matters.
TEST_F(SessionTest, ProblemSizesAndRunStateByMode) {
  auto &record = tet_sd_record(k);
  session->voffset = 8;
  session->nv_max = 100;
  session->nt_max = 600;
  session->grid = 12;
  session->nv2 = 5;
  session->nv3 = 6;
  session->nf = 7;
  session->ne = 9;
  // Fills the words with values that a reset would change, so that kept and reset words can be
  // told apart.
  auto dirty = [&] {
    record.m_resident.LOCVCOUNT = 4;
    record.m_contr7.PRECIS = 2;
    kw::NBERR(k) = 3;
    kw::LERROR(k) = true;
    kw::CODERR(k) = 77;
    kw::NPCENT(k) = 7500;
    kw::IMPRIM(k) = 12;
  };

  dirty();
  tet_push_problem_sizes(session, 1);
  EXPECT_EQ(record.m_grilll.INT64, 12);
  EXPECT_EQ(record.m_areski.NNP2, 5);
  EXPECT_EQ(record.m_farski.NNP3, 6);
  EXPECT_EQ(record.m_farski.NNF, 7);
  EXPECT_EQ(record.m_areski.NNA, 9);
  EXPECT_EQ(kw::PRCUBE(k), 8);
  EXPECT_EQ(kw::NFFMAX(k), 300);
  EXPECT_EQ(kw::NPOMAX(k), 100);
  EXPECT_EQ(kw::NELMAX(k), 600);
  EXPECT_EQ(record.m_resident.LOCVCOUNT, 4) << "mode 1 keeps the counters";
  EXPECT_EQ(kw::NBERR(k), 3);

  // dirty() is not called again on purpose: LOCVCOUNT still holds 4 after mode 1, so the zero
  // below must come from this push.
  tet_push_problem_sizes(session, 3);
  EXPECT_EQ(record.m_resident.LOCVCOUNT, 0);
  EXPECT_EQ(record.m_contr7.PRECIS, 0);
  EXPECT_EQ(kw::NBERR(k), 3) << "mode 3 keeps the run state";

  dirty();
  tet_set_mstop(k, 0);
  tet_push_problem_sizes(session, 0);
  EXPECT_EQ(record.m_resident.LOCVCOUNT, 0);
  EXPECT_EQ(kw::NBERR(k), 0);
  EXPECT_FALSE(kw::LERROR(k));
  EXPECT_EQ(kw::CODERR(k), 77) << "the error code stays";
  // A nonzero NPCENT goes up by one here, from 7500 to 7501; the last push of this test shows that
  // zero stays zero.
  EXPECT_EQ(kw::NPCENT(k), 7501);
  EXPECT_EQ(kw::IMPRIM(k), 6);
  // The largest value of a signed 32-bit integer.
  EXPECT_EQ(kw::IGRAND(k), 2147483647);
  EXPECT_DOUBLE_EQ(kw::PRI8R8(k), 0.001);
  EXPECT_DOUBLE_EQ(kw::PROPA(k), 1.05);
  EXPECT_EQ(kw::COPTIM(k), -1);
  EXPECT_TRUE(kw::MEMAUT(k));
  EXPECT_TRUE(kw::STANDA(k));

  // With memory_stop the kernel's memory stepping is stopped instead.
  kw::MEMAUT(k) = false;
  tet_set_mstop(k, 1);
  // A nonzero step is needed to see that the push clears it.
  tet_set_step(k, 4);
  kw::NPCENT(k) = 0;
  tet_push_problem_sizes(session, -1);
  EXPECT_FALSE(kw::MEMAUT(k));
  EXPECT_EQ(tet_get_step(k), 0);
  EXPECT_EQ(kw::NPCENT(k), 0);
}

}  // namespace
