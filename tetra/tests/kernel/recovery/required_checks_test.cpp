// The checks of required edges and faces on the five-element cube, whose
// edges are the cube's edges and the diagonals 1-3, 1-6, 1-8, 3-6, 3-8 and
// 6-8: the missing ones listed and reported, the pending edges longest
// first.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tetra/tests/kit/hash_tables.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/recovery/tet_required_checks.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using tetra_kit::TestMesh;

// Runs the checks for required edges and faces on a small cube mesh, and the ordering of pending
// edges on a row of points. The fixture supplies the mesh, a table of vertex pairs named by
// 1-based position, and the work array and stamp passed to the mesh checks. Each test fills a list
// or hash table, calls one kernel routine, then compares the rewritten arrays, counts and recorded
// messages. MAXERR and IMPRE steer the reporting, so tests set them before the call they affect.
struct RequiredChecks : tetra_test::SessionTest {
  TestMesh m = tetra_kit::box_five();
  std::vector<kint> mark = std::vector<kint>(16, 0);
  kint stamp = 0;
  // Edges 1..6: (1,2), (1,3), (3,8) present, (2,4), (1,7), (5,7) missing.
  std::vector<kint> pairs = {1, 2, 1, 3, 3, 8, 2, 4, 1, 7, 5, 7};

  void SetUp() override {
    SessionTest::SetUp();
    kw::MAXERR(k) = 100;
    kw::IMPRE(k) = 0;
  }
  // Counts messages rather than occurrences: a message holding the text twice adds one.
  std::size_t lines(const char *text) const {
    std::size_t n = 0;
    for (const auto &msg : recorder.messages) n += msg.description.find(text) != std::string::npos;
    return n;
  }
  // Rewrites the caller's list and count in place. Messages are cleared first, so later counts
  // cover this call alone.
  kint check_edges(std::vector<kint> &list, kint &missing) {
    recorder.messages.clear();
    tet_check_missing_edges(k, list.data(), pairs.data(), 6, static_cast<kint>(list.size()), m.elem.data(),
                            m.neig.data(), mark.data(), stamp, m.velem.data(), missing);
    return kw::CODERR(k);
  }
};

TEST_F(RequiredChecks, MissingEdgesMoveToTheFrontAndAreReported) {
  std::vector<kint> list = {1, 2, 0, 3};
  // A value no count can take, so an untouched output shows.
  kint missing = -7;
  // The code is 3009 here with nothing missing and again below with three missing, so it cannot
  // serve as the sign of a missing edge.
  EXPECT_EQ(check_edges(list, missing), 3009);
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(list, (std::vector<kint>{0, 0, 0, 0}));
  EXPECT_TRUE(recorder.messages.empty());

  // Edges 4, 5 and 6 keep their relative order at the front; 1, 3 and the entry -2 drop out. Only
  // the first three places are compared afterwards.
  list = {4, 1, 5, -2, 6, 3};
  kw::IMPRE(k) = -1;
  EXPECT_EQ(check_edges(list, missing), 3009);
  EXPECT_EQ(missing, 3);
  EXPECT_EQ(std::vector<kint>(list.begin(), list.begin() + 3), (std::vector<kint>{4, 5, 6}));
  EXPECT_EQ(lines("IS MISSING"), 3u);
  EXPECT_EQ(lines("AMONG"), 1u);

  // No line may be printed: the first missing edge ends the check.
  kw::IMPRE(k) = 0;
  kw::MAXERR(k) = 0;
  list = {1, 4, 5};
  missing = -7;
  check_edges(list, missing);
  EXPECT_EQ(missing, -7);
  EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(RequiredChecks, MissingFacesAreCountedThenListed) {
  tetra_kit::HashTables h(30);
  h.add_face(1, 3, 6);  // inside, between elements 1 and 3
  h.add_face(2, 3, 1);  // on the hull
  recorder.messages.clear();
  tet_check_missing_faces(k, h.fent.data(), h.fhead.data(), 30, 2, m.elem.data(), m.neig.data(), m.ne(),
                          m.velem.data(), mark.data(), stamp);
  EXPECT_EQ(kw::CODERR(k), 3019);
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0].integers.at(0), 0);

  // Each of these three faces needs 2-4 or 5-7, diagonals the mesh lacks, so none can exist.
  h.add_face(1, 2, 4);
  h.add_face(2, 4, 7);
  h.add_face(4, 5, 7);
  kw::MAXERR(k) = 1;
  recorder.messages.clear();
  tet_check_missing_faces(k, h.fent.data(), h.fhead.data(), 30, 5, m.elem.data(), m.neig.data(), m.ne(),
                          m.velem.data(), mark.data(), stamp);
  ASSERT_EQ(recorder.messages.size(), 3u);  // the count, then MAXERR + 1 faces
  // The count stays 3 although only two faces are listed: MAXERR limits the listing, not the
  // counting.
  EXPECT_EQ(recorder.messages[0].integers.at(0), 3);
  EXPECT_EQ(lines("IS MISSING"), 2u);
}

// Three missing edges: the faces are counted as well (a face seen from
// both its elements); four: the count stops at the edges.
TEST_F(RequiredChecks, RegeneratedEdgesCountFacesWhenFewEdgesAreMissing) {
  tetra_kit::HashTables h(30);
  h.add_face(1, 2, 4);
  h.add_face(1, 3, 6);
  tet_sd_record(k).m_farski.NP3S3 = 8;
  // Becomes edge 7, also absent from the mesh, for the round with four missing.
  pairs.insert(pairs.end(), {2, 5});
  for (kint missing_edges : {3, 4}) {
    SCOPED_TRACE(missing_edges);
    std::vector<kint> list = {1, 4, 5, 6, 2};
    if (missing_edges == 4) list.push_back(7);
    // The length goes in as 5 or 6 and comes back as the number of missing edges, 3 or 4.
    kint n = static_cast<kint>(list.size()), edges = -7, faces = -7;
    // Starting from 9 shows that both flags are written: 0 for the missing face, 1 for the present
    // one.
    std::vector<kint> flags(2, 9);
    tet_report_regenerated_edges(k, list.data(), pairs.data(), n, h.fent.data(), h.fhead.data(), 2, m.elem.data(),
                                 m.neig.data(), mark.data(), stamp, m.ne(), m.velem.data(), flags.data(), edges,
                                 faces);
    EXPECT_EQ(edges, missing_edges);
    EXPECT_EQ(n, missing_edges);
    // With four missing edges the face count keeps its starting -7, so a caller cannot read it as
    // zero missing faces.
    EXPECT_EQ(faces, missing_edges == 3 ? 1 : -7);
    if (missing_edges == 3) {
      EXPECT_EQ(flags, (std::vector<kint>{0, 1}));
    }
  }
}

TEST_F(RequiredChecks, PendingEdgesLongestFirstFromSum19) {
  TestMesh points;
  // Vertex i lies at x = i * i, so edge (i, j) has length |i * i - j * j|: for (5, 25), 625 - 25 =
  // 600. Whole numbers keep the squared keys exact.
  for (int i = 1; i <= 30; ++i) points.add_vertex(i * i, 0, 0);
  tetra_kit::HashTables h(60);
  h.add_edge(9, 10);                   // sum 19, length 19
  h.add_edge(3, 15);                   // sum 18: never listed
  h.add_edge(12, 20);                  // length 256
  const kint e4 = h.add_edge(20, 25);  // flagged present
  h.add_edge(5, 25);                   // length 600
  // Sized for every edge in the table, with two places per edge in the pair list.
  std::vector<kint> flags(h.na(), 0), listed(2 * h.na()), index(h.na());
  std::vector<double> keys(h.na());
  flags[e4 - 1] = 1;
  kint count = -1;
  tet_sort_pending_edges(k, h.eent.data(), h.ehead.data(), 60, flags.data(), listed.data(), keys.data(), index.data(),
                         count, points.coor.data());
  ASSERT_EQ(count, 3);
  EXPECT_EQ(std::vector<double>(keys.begin(), keys.begin() + 3), (std::vector<double>{600.0 * 600, 256.0 * 256, 19.0 * 19}));
  // Pairs in hash order (sums 19, 30, 32), positions longest first.
  EXPECT_EQ(std::vector<kint>(listed.begin(), listed.begin() + 6), (std::vector<kint>{9, 10, 5, 25, 12, 20}));
  // Positions count from 1 into the pairs, which stay unsorted: 2 is (5, 25), 3 is (12, 20), 1 is
  // (9, 10).
  EXPECT_EQ(std::vector<kint>(index.begin(), index.begin() + 3), (std::vector<kint>{2, 3, 1}));
  // With the bound lowered to 18 no sum from 19 up is reached, so the count is reset to 0.
  tet_sort_pending_edges(k, h.eent.data(), h.ehead.data(), 18, flags.data(), listed.data(), keys.data(), index.data(),
                         count, points.coor.data());
  EXPECT_EQ(count, 0);
}

}  // namespace
