/*
 * Checks how a kernel run answers keyword queries, opens its error file, traces messages, writes
 * its closing line and hands back its status, along with small geometry and memory helpers. The
 * session tests share one pattern: set fields in the record of k through the kw references, call a
 * routine, then read back the record, the captured text, the recorded messages or a file on disk.
 * Order matters for tracing: open_ortek turns it on, and after banend or close_ortek the error
 * file takes no more lines.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

#include "testing/capture.h"
#include "tetra/kernel/messages/interface_words.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/messages/run_end.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using tetra_test::i20;
using tetra_test::SessionTest;

std::string i10(long long v) { return i20(v).substr(10); }

// The stream is a temporary, so the file is truncated, written and closed before the next
// statement reads it.
void write_file(const char *path, const char *text) { std::ofstream(path) << text; }

TEST_F(SessionTest, KeywordQueriesAnswerTheirUnits) {
  std::string err;
  // Unknown iinfo keywords land in err while libinq complaints land in out, so the two texts can
  // be checked apart.
  session->units->redirect(KernelUnits::kStandardError, &err);
  kw::NFSAUV(k) = 9;
  kw::SOUFFL(k) = true;
  EXPECT_EQ(iinfo(k, "GRAND"), 2147483647);
  EXPECT_EQ(iinfo(k, "REEL2"), 2);
  EXPECT_EQ(iinfo(k, "IMPRIMANTE INITIALE"), 6);
  EXPECT_EQ(iinfo(k, "SAUVEGARDE   "), 9);
  EXPECT_EQ(iinfo(k, "IMPRIMANTE"), 0);
  EXPECT_EQ(iinfo(k, "XYZ"), 0);
  EXPECT_EQ(err, "IINFO : MOT CLE INCONNU : XYZ\n") << "the printer unit of a new record is 0";
  EXPECT_EQ(libinq(k, "SAUVE"), 9);
  EXPECT_EQ(libinq(k, "SOMETHING"), 1);
  EXPECT_EQ(libinq(k, "Z"), 0);
  EXPECT_EQ(out, "ERREUR LIBINQ ACTION INCONNUE : Z\n");
  inicom(k);
  EXPECT_EQ(kw::IMPRIM(k), 6);
}

TEST_F(SessionTest, ErrorFileKeepsItsLinesAndReceivesTracedRecords) {
  write_file("errors.txt", "old line\n");
  open_ortek(k, "errors.txt", 1);
  EXPECT_TRUE(kw::LTRACE(k));
  EXPECT_EQ(kw::FTRACE(k), 12);
  EXPECT_EQ(iinfo(k, "IMPRIMANTE"), 12);
  EXPECT_EQ(std::string(kw::NOMCAS(k), 12), "errors.txt  ");

  // The traced vertex numbers have PRCUBE taken off: 12 - 8 = 4 and 15 - 8 = 7.
  kw::PRCUBE(k) = 8;
  kw::INDERR(k)[0] = 12;
  kw::INDERR(k)[1] = 15;
  kw::CODERR(k) = 3009;
  prierr(k, 3, -1);
  kw::CODERR(k) = 0;
  prierr(k, 5, 5013);  // information lines are never traced
  banend(k, "END");
  EXPECT_EQ(qv_test::read_file("errors.txt"),
            "old line\n QVMESSAGE  -1008441  2 4 7 0\nEND\n\n\n\n  -- CAUTION : ERROR OR WARNING MESSAGES WERE ISSUED\n");
  EXPECT_EQ(out, "END\n\n\n\n  -- CAUTION : ERROR OR WARNING MESSAGES WERE ISSUED\n");
  // banend closed the file: later traced lines go nowhere.
  kw::CODERR(k) = 3009;
  prierr(k, 3, -1);
  // The first record's QVMESSAGE starts at offset 10, after the nine characters of the old line
  // and a blank, so searching from 30 finds only a second record.
  EXPECT_EQ(qv_test::read_file("errors.txt").find("QVMESSAGE", 30), std::string::npos);
}

TEST_F(SessionTest, ErrorFileThatCannotOpenLeavesTracingOff) {
  // A directory cannot be opened for writing, which forces the failure.
  open_ortek(k, ".", 1);
  EXPECT_FALSE(kw::LTRACE(k));
  EXPECT_EQ(iinfo(k, "IMPRIMANTE"), 0);
  open_ortek(k, "errors.txt", 0);
  EXPECT_FALSE(kw::LTRACE(k));
  EXPECT_EQ(qv_test::read_file("errors.txt"), "");
}

TEST_F(SessionTest, CloseWritesTheTraceLineAtPrintLevel20) {
  // The report before the line stores its rates: 50 elements in 1.5 s, the
  // whole run never timed (half the total).
  tet_set_cpu_clock(tetra_test::test_cpu_clock);
  tetra_test::test_cpu = 1.5;
  kw::IMPREA(k) = 20;
  kw::CALMIN(k) = 0.5;
  kw::CALMAX(k) = 12.25;
  // Neither 7 nor 8 appears in the expected line, because the report replaces them with rates per
  // minute: 50 / 1.5 s * 60 = 2000 and 50 / 0.75 s * 60 = 4000.
  kw::NELMN(k) = 7;
  kw::NELHT(k) = 8;
  kw::CPUTOT(k) = 1.5;
  std::string expected;
  for (long long count : {10, 20, 30, 50}) expected.append(" ").append(i10(count));
  expected.append("    0.5000    ").append("     12.25    ");
  for (long long speed : {2000, 4000}) expected.append(" ").append(i10(speed));
  expected.append("     1.5000    \n");
  // All three spellings must lead to cube.trace, so a mesh suffix is dropped and a bare name is
  // kept.
  for (const char *name : {"cube.meshb", "cube.mesh", "cube"}) {
    write_file("cube.trace", "stale contents that are longer than the line\n");
    close_ortek(k, name, 10, 30, -50);
    EXPECT_EQ(qv_test::read_file("cube.trace"), expected) << name;
  }
  // With the file gone, an empty read below proves that neither an empty name nor print level 5
  // writes a line.
  std::remove("cube.trace");
  close_ortek(k, "", 10, 30, -50);
  EXPECT_EQ(qv_test::read_file("cube.trace"), "");
  kw::IMPREA(k) = 5;
  close_ortek(k, "cube.mesh", 10, 30, 50);
  EXPECT_EQ(qv_test::read_file("cube.trace"), "");
  EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(SessionTest, CloseSummarisesIssuedMessagesAndClosesTheErrorFile) {
  open_ortek(k, "errors.txt", 1);
  // Five counted messages still give a single summary, and the error count restarts at zero.
  kw::NBWAR(k) = 2;
  kw::NBERR(k) = 3;
  kw::MAXERR(k) = 16;
  close_ortek(k, "cube.mesh", 0, 0, 0);
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(last().description, "\n   CAUTION : ERROR OR WARNING MESSAGES WERE ISSUED\n");
  EXPECT_EQ(kw::NBERR(k), 0);
  EXPECT_FALSE(session->units->is_open(KernelUnits::kErrorFile));
}

TEST(KernelUtilities, SmallRoutines) {
  EXPECT_EQ(tet_trimmed_length(1, "ab  ", 4), 2);
  EXPECT_EQ(tet_trimmed_length(1, "    ", 4), 0);
  EXPECT_EQ(tet_trimmed_length(1, "ab", -1), 0);
  // The explicit length 3 keeps the embedded NUL; only the final blank is trimmed, leaving two
  // characters.
  EXPECT_EQ(tet_trimmed_length(1, std::string("a\0 ", 3).c_str(), 3), 2) << "a NUL is not a blank";

  const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  double radius = 0;
  tet_tetra_inradius(1, o, x, y, z, radius);
  // Inradius is 3V / S: the volume is 1/6, three right faces add up to 1.5 and the slanted face
  // has area sqrt(3)/2.
  EXPECT_NEAR(radius, 3.0 * (1.0 / 6.0) / (1.5 + std::sqrt(3.0) / 2.0), 1e-12);
  EXPECT_NEAR(radius, 0.2113, 1e-4);
  // Swapping two vertices inverts the element, which yields the huge value 1e32 instead of a
  // negative radius.
  tet_tetra_inradius(1, o, x, z, y, radius);
  EXPECT_EQ(radius, 1e32);
  double shortest = 0;
  tet_tetra_shortest_edge(1, o, x, y, z, shortest);
  EXPECT_DOUBLE_EQ(shortest, 1.0);
  const double far[3] = {1e20, 0, 0}, nan[3] = {std::nan(""), 0, 0};
  // Three corners coincide, so the zero length must survive the comparisons with NaN edges.
  tet_tetra_shortest_edge(1, far, nan, far, far, shortest);
  EXPECT_DOUBLE_EQ(shortest, 0.0);

  std::int64_t source[3] = {1, 2, 3}, destination[3] = {9, 9, 9};
  tet_copy_words(1, source, destination, 0);
  EXPECT_EQ(destination[0], 9);
  tet_copy_words(1, source, destination, 3);
  EXPECT_EQ(destination[2], 3);
  const double times[2] = {0.0, 1e12};
  EXPECT_EQ(tet_elapsed_cpu(1, times), 1e-10);
}

TEST_F(SessionTest, StatusTakeReportsAndClearsTheKernelFlags) {
  // With both flags up the error wins, giving -1 rather than 1, and one take clears both, so the
  // next returns 0.
  kw::LERROR(k) = 1;
  kw::LPLMEM(k) = 1;
  kw::CODERR(k) = 3009;
  EXPECT_EQ(tet_take_core_status(k), -1);
  EXPECT_EQ(kw::CODERR(k), 0);
  EXPECT_EQ(tet_take_core_status(k), 0);
  kw::LPLMEM(k) = 1;
  EXPECT_EQ(tet_take_core_status(k), 1);
  EXPECT_FALSE(kw::LPLMEM(k));

  kw::CODERR(k) = 3000;
  tet_report_core_error(k);
  EXPECT_TRUE(recorder.messages.empty()) << "no error flagged";
  kw::LERROR(k) = 1;
  tet_report_core_error(k);
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(last().code, -1008480);
  EXPECT_TRUE(kw::LERROR(k)) << "the report leaves the flag";
}

TEST_F(SessionTest, ParameterWordsKeepTheirBits) {
  // This sum differs from 0.3 in its last bits, so comparing bit patterns exposes any rounding on
  // the way through the record.
  const double hmin = 0.1 + 0.2;
  tet_set_hmin(k, hmin);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(tet_get_hmin(k)), std::bit_cast<std::uint64_t>(hmin));
  tet_set_minspeed(k, 3.0);
  EXPECT_EQ(tet_get_minspeed(k), 3.0);
  tet_set_sortfacets(k, std::int64_t{4});
  EXPECT_EQ(tet_get_sortfacets(k), 4);
  // Reading the record directly shows that the setter writes the field the kernel uses, not a
  // separate copy.
  EXPECT_EQ(qv::tetra::tet_sd_record(k).m_parameters.SORTFACETS, 4);
  tet_set_olderrcodes(k, std::int64_t{1});
  EXPECT_EQ(kw::OLDERRCODES(k), 1);
}

}  // namespace
