// Size propagation from the sized vertices of a mesh.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "tetra/kernel/messages/interface_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/kit/mesh_checker.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/stages/tet_size_propagation.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;

// The bipyramid over 18 ring vertices on the unit circle (20 vertices, so
// two tours may run), apexes A = 1 and B = 2 at height 1 sized, the ring
// 3..20 without sizes.
struct SizePropagation : tetra_test::SessionTest {
  tetra_kit::TestMesh mesh = tetra_kit::bipyramid(18, 1.0);
  std::vector<double> size;
  std::vector<kint> mark, list;

  void SetUp() override {
    SessionTest::SetUp();
    tetra_kit::link_mesh(mesh);
    size.assign(static_cast<std::size_t>(mesh.np()), 0.0);
    mark.assign(static_cast<std::size_t>(mesh.ne()) + 1, 0);
    list.assign(static_cast<std::size_t>(mesh.ne()), 0);
    KernelRecord &r = tet_sd_record(k);
    r.m_utvor7.PROPA = 1.2;
    r.m_utvor2.PRCUBE = 0;
    tet_set_hmin(k, 0.0);
    tet_set_hmax(k, 0.0);
  }
  void run() {
    dopropa(k, mesh.np(), mesh.coor.data(), mesh.velem.data(), mesh.ne(), mesh.elem.data(), mesh.neig.data(),
            mark.data(), size.data(), list.data());
    ASSERT_EQ(tetra_kit::check_mesh(mesh, {.velem = false}), "");
  }
};

TEST_F(SizePropagation, RingTakesTheSmallestProposal) {
  struct Case {
    double a, b, propa, hmax, expected;
  };
  const double rho = std::log(1.2), d = std::sqrt(2.0);
  const Case cases[] = {
      {1, 2, 1.2, 0, 1 + rho * d},      // the smaller apex wins
      {3, 1, 1 / 1.2, 0, 1 + rho * d},  // a rate below 1 acts as its inverse
      {1, 2, 1.2, 1.1, 1.1},            // capped
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expected);
    std::fill(size.begin(), size.end(), 0.0);
    size[0] = c.a, size[1] = c.b;
    tet_sd_record(k).m_utvor7.PROPA = c.propa;
    tet_set_hmax(k, c.hmax);
    run();
    for (int v = 3; v <= 20; ++v) EXPECT_NEAR(size[v - 1], c.expected, 1e-12);
    EXPECT_EQ(size[0], c.a);
    EXPECT_EQ(size[1], c.b);
  }
}

TEST_F(SizePropagation, SizedMeshStaysAsItIs) {
  for (std::size_t v = 0; v < size.size(); ++v) size[v] = 1 + static_cast<double>(v);
  const auto before = size;
  run();
  EXPECT_EQ(size, before);
}

TEST_F(SizePropagation, SteepRateBelowTheMinimum) {
  // Below HMIN the size grows at the steep rate (MAXPROPA here) to HMIN.
  size[0] = 0.5, size[1] = 0.5;
  tet_set_hmin(k, 0.6);
  tet_set_maxpropa(k, std::exp(1.0));
  run();
  const double a = (0.6 - 0.5) / 1.0, x = std::sqrt(2.0);
  EXPECT_NEAR(size[2], 0.6 + std::log(1.2) * (x - a), 1e-12);
}

TEST_F(SizePropagation, ViolationsWarnAndRaiseTheRateUnlessGradationIsForced) {
  const auto before = std::filesystem::directory_iterator(std::filesystem::current_path());
  std::vector<std::filesystem::path> files_before;
  for (const auto &f : before) files_before.push_back(f.path());
  for (kint force : {0, 1}) {
    SCOPED_TRACE(force);
    out.clear();
    recorder.messages.clear();
    std::fill(size.begin(), size.end(), 0.0);
    size[0] = 1, size[1] = 10;  // the ring cannot grow to B at this rate
    tet_set_forcegradation(k, force);
    tet_sd_record(k).m_utvor1.IMPRE = -6;
    run();
    EXPECT_NE(recorder.text().find("propagation from size"), std::string::npos);
    EXPECT_EQ(out.find("propagation increased") != std::string::npos, force == 0);
    EXPECT_NE(out.find("verif npfixe"), std::string::npos);
    EXPECT_FALSE(tet_sd_record(k).m_utvor4.LWARNI);
  }
  // The dump units were never opened: nothing lands in the directory.
  std::vector<std::filesystem::path> files_after;
  for (const auto &f : std::filesystem::directory_iterator(std::filesystem::current_path()))
    files_after.push_back(f.path());
  EXPECT_EQ(files_after, files_before);
}

TEST_F(SizePropagation, DumpGoesToTheUnitsTheApplicationOpened) {
  std::string inner, fixed;
  session->units->redirect(90, &inner);
  session->units->redirect(91, &fixed);
  size[0] = 1, size[1] = 2;
  tet_sd_record(k).m_utvor1.IMPRE = -1;
  run();
  // Every vertex is sized by then, so only the last is listed; its ball
  // holds vertex 19, past the fixed bound 18.
  EXPECT_NE(inner.find(" 20 "), std::string::npos);
  EXPECT_EQ(inner.find(" 19 "), std::string::npos);
  EXPECT_EQ(fixed, "");
}

TEST_F(SizePropagation, QuietBelowTheWarningLevel) {
  size[0] = 1, size[1] = 10;
  run();
  EXPECT_EQ(out, "");
  EXPECT_TRUE(recorder.messages.empty());
}

}  // namespace
