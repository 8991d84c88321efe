// Required faces and edges found in the mesh, on two tetrahedra sharing the
// face (2, 3, 4): element 1 = (1, 2, 3, 4), element 2 over it with vertex 5.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tetra/tests/kit/hash_tables.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/recovery/tet_face_analysis.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using tetra_kit::TestMesh;

// The required tables; a face comes with its edges unless told otherwise.
struct Required : tetra_kit::HashTables {
  void edge(kint a, kint b) { add_edge(a, b); }
  void face(kint a, kint b, kint c, bool with_edges = true) {
    add_face(a, b, c);
    if (with_edges) add_edge(a, b), add_edge(b, c), add_edge(c, a);
  }
};

struct FaceAnalysis : tetra_test::SessionTest {
  TestMesh m = tetra_kit::two_tetrahedra();
  std::vector<kint> efound = std::vector<kint>(16, -1), ffound = std::vector<kint>(16, -1);
  kint missing_edges = -1, missing_faces = -1;
  void SetUp() override {
    SessionTest::SetUp();
    tet_sd_record(k).m_areski.NP2S2 = 10;
  }
  void run(const Required &t, bool one_side, kint ne = -1) {
    kw::LERROR(k) = 0;
    if (ne < 0) ne = m.ne();
    if (one_side)
      fabilb(k, t.eent.data(), t.ehead.data(), nullptr, t.na(), t.fent.data(), t.fhead.data(), nullptr, t.nf(),
             m.elem.data(), m.neig.data(), ne, efound.data(), ffound.data(), missing_edges, missing_faces);
    else
      fabila(k, t.eent.data(), t.ehead.data(), nullptr, t.na(), t.fent.data(), t.fhead.data(), nullptr, t.nf(),
             m.elem.data(), ne, efound.data(), ffound.data(), missing_edges, missing_faces);
  }
};

TEST_F(FaceAnalysis, SharedFaceIsFoundFromEitherSide) {
  Required t;
  t.face(2, 3, 4);
  for (bool one_side : {false, true}) {
    run(t, one_side);
    EXPECT_FALSE(kw::LERROR(k));
    EXPECT_EQ(missing_faces, 0);
    EXPECT_EQ(missing_edges, 0);
    EXPECT_EQ(ffound[0], 1);
    EXPECT_EQ(std::count(efound.begin(), efound.begin() + 3, 1), 3);
  }
}

TEST_F(FaceAnalysis, HullFaceOnlyWhenEverySideIsVisited) {
  Required t;
  t.face(1, 2, 3);
  run(t, false);
  EXPECT_EQ(missing_faces, 0);
  EXPECT_EQ(missing_edges, 0);
  run(t, true);
  EXPECT_EQ(missing_faces, 1);
  EXPECT_EQ(ffound[0], 0);
  // Edge (2, 3) lies on the shared face too; (1, 2) and (3, 1) only on the hull.
  EXPECT_EQ(missing_edges, 2);

  // A required edge of the mesh with no required face around it, and one
  // that the mesh lacks.
  Required e;
  e.edge(1, 5);
  e.edge(2, 5);
  tet_sd_record(k).m_areski.NP2S2 = 5;
  kw::IMPRE(k) = -1;
  run(e, false);
  EXPECT_EQ(missing_edges, 1);
  EXPECT_EQ(efound[0], 0);
  EXPECT_EQ(efound[1], 1);
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_NE(recorder.messages[0].description.find("MISSING EDGES"), std::string::npos);

  // No elements, or only free and flagged ones: everything missing.
  run(t, false, 0);
  EXPECT_EQ(missing_faces, 1);
  EXPECT_EQ(missing_edges, 3);
  EXPECT_EQ(ffound[0], 0);
  m.elem[0] = 0;
  m.elem[4] = -m.elem[4];
  run(t, false);
  EXPECT_EQ(missing_faces, 1);
}

TEST_F(FaceAnalysis, ContradictoryTablesFail) {
  Required t;
  t.face(2, 3, 4, false);
  t.edge(2, 3);
  t.edge(2, 4);  // (3, 4) missing from the edge table
  for (bool one_side : {false, true}) {
    run(t, one_side);
    EXPECT_TRUE(kw::LERROR(k));
    EXPECT_EQ(kw::CODERR(k), 9999);
    EXPECT_EQ(std::string(kw::NAMERR(k), 8), one_side ? "FABILB  " : "FABILA  ");
    EXPECT_EQ(missing_faces, 1);
    EXPECT_EQ(missing_edges, 2);
  }
  EXPECT_TRUE(recorder.messages.empty());
}

}  // namespace
