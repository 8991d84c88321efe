/*
 * Runs getgermesd on small face lists and checks how it rewrites the seed triangles in place. Each
 * seed of three vertices becomes 3, the entry number of its face and 1 or -1 for the orientation,
 * or three zeros if no face matches. The lookup is replaced by one that walks the tables the
 * routine has just built, so their layout is tested along with the result.
 */
#include "tetra/kernel/mesh/getgermesd.h"

#include <gtest/gtest.h>

#include <vector>

#include "tetra/tests/run_fixture.h"

namespace {

using tetra_test::RunTest;

// The face lookup over the hash getgermesd builds: the chain of the sum of
// IF1, IF2, IF3, the entry with their smallest and largest vertex.
tet_kint chain_lookup(const tet_kint &k, tet_kint *entries, tet_kint *heads) {
  // The middle vertex needs no comparison, as the sum fixes it: (4, 9, 7) lies in the chain of
  // heads[19] with 4 and 9 stored.
  const auto &f = qv::tetra::tet_sd_record(k).m_farski;
  const tet_kint low = std::min({f.IF1, f.IF2, f.IF3}), high = std::max({f.IF1, f.IF2, f.IF3});
  for (tet_kint e = heads[f.IF1 + f.IF2 + f.IF3 - 1]; e != 0; e = entries[3 * (e - 1) + 2])
    if (entries[3 * (e - 1)] == low && entries[3 * (e - 1) + 1] == high) return e;
  return 0;
}

struct Seeds : RunTest {
  std::vector<std::int64_t> entries, heads;

  void SetUp() override {
    RunTest::SetUp();
    fakes.tet_face_hash_lookup = chain_lookup;
    kw::MAXERR(k) = 100;
  }
  std::vector<std::int64_t> run(std::vector<std::int64_t> faces, std::vector<std::int64_t> seeds,
                                std::int64_t nvfix = 20) {
    std::int64_t nsd = static_cast<std::int64_t>(seeds.size() / 3),
                 nfaces = static_cast<std::int64_t>(faces.size() / 3);
    entries.assign(faces.size() + 3, -1);
    // Three vertices of at most nvfix add up to at most 3 * nvfix, 60 for the default. The -1 fill
    // exposes heads the routine fails to clear.
    heads.assign(static_cast<std::size_t>(3 * nvfix), -1);
    getgermesd(k, nsd, nvfix, nfaces, faces.data(), seeds.data(), entries.data(), heads.data());
    return seeds;
  }
  int reports(int code) const {
    int n = 0;
    for (const auto &m : recorder.messages) n += m.code == code;
    return n;
  }
};

TEST_F(Seeds, OrientationFollowsTheCyclicOrder) {
  const std::vector<std::int64_t> faces = {1, 2, 3, 4, 9, 7};
  // (9, 7, 4) is a rotation of the face (4, 9, 7) and gives 1; (7, 9, 4) runs the other way round
  // and gives -1.
  EXPECT_EQ(run(faces, {9, 7, 4}), (std::vector<std::int64_t>{3, 2, 1}));
  EXPECT_EQ(run(faces, {7, 9, 4}), (std::vector<std::int64_t>{3, 2, -1}));
  EXPECT_EQ(run(faces, {4, 9, 7, 3, 2, 1}), (std::vector<std::int64_t>{3, 2, 1, 3, 1, -1}));
  EXPECT_FALSE(kw::LERROR(k));
}

TEST_F(Seeds, DuplicatesAreEnteredOnceAndReportedUpToThirtyOne) {
  std::vector<std::int64_t> faces = {5, 6, 7};
  for (int i = 0; i < 33; ++i) faces.insert(faces.end(), {7, 5, 6});
  faces.insert(faces.end(), {1, 2, 0});  // an edge: ignored
  faces.insert(faces.end(), {1, 2, 3});
  kw::IMPRE(k) = -1;
  const auto seeds = run(faces, {1, 2, 3});
  EXPECT_EQ(reports(1005200), 31);  // warning 1000 in the current numbering
  // The 2 counts entered faces, not positions in the list: (1, 2, 3) is the 36th triple, but only
  // (5, 6, 7) was entered before it.
  EXPECT_EQ(seeds, (std::vector<std::int64_t>{3, 2, 1}));
  EXPECT_NE(out.find(" " + tetra_test::i20(33) + "  MULTIPLE FACETS"), std::string::npos) << out;
  EXPECT_TRUE(kw::LERROR(k));
}

TEST_F(Seeds, VertexOutsideTheFixedVerticesStopsTheRoutine) {
  // The fixed vertices run from 1 to 20, so these are the values just outside. A 0 in second place
  // is an error, whereas in third place it marks an edge.
  for (std::int64_t bad : {0, 21}) {
    SCOPED_TRACE(bad);
    recorder.messages.clear();
    kw::LERROR(k) = 0;
    const auto seeds = run({1, 2, 3, 4, bad, 6}, {1, 2, 3});
    EXPECT_EQ(seeds, (std::vector<std::int64_t>{1, 2, 3}));  // untouched
    EXPECT_TRUE(kw::LERROR(k));
    ASSERT_FALSE(recorder.messages.empty());
    EXPECT_EQ(recorder.messages.back().code, -1002211);  // error 1002
  }
}

TEST_F(Seeds, UnfoundSeedGetsNoDescription) {
  // A miss does not end the loop: the seed after it is still described.
  EXPECT_EQ(run({1, 2, 3}, {1, 2, 4, 3, 1, 2}), (std::vector<std::int64_t>{0, 0, 0, 3, 1, 1}));
  // A seed off the fixed vertices (the recovery road's keep the box's
  // numbering) is no triangle either: its sum lay past the heads.
  EXPECT_EQ(run({1, 2, 3}, {18, 19, 20, 1, 2, 3}, 6), (std::vector<std::int64_t>{0, 0, 0, 3, 1, 1}));
  EXPECT_FALSE(kw::LERROR(k));
}

}  // namespace
