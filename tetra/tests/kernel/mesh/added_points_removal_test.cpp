// The passes that take a recovery's added points out again (repoar,
// repofa) and the relax-then-remove of one point (redecp), on kit meshes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tetra/kernel/mesh/tet_element_split.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/recovery/tet_point_relaxation.h"
#include "tetra/tests/recovery_fixture.h"

namespace {

using qv::tetra::kint;

struct AddedPoints : tetra_test::RecoveryTest {
  static constexpr kint kSlice = 12;  // points a list holds, elements a ball walk may use
  kint work_size = 6 * (kSlice + 1);
  std::vector<kint> ball = std::vector<kint>(kSlice), list = std::vector<kint>(kSlice);
  kint np0 = 0, live0 = 0;

  // A jittered grid with `count` elements split at their centroids.
  void split(int count) {
    use(tetra_kit::jittered_grid(5, 4.0, 0.2, 13), 4 * count + 10, count + 2);
    np0 = np;
    live0 = live();
    for (int i = 0; i < count; ++i) {
      kint status = 1;
      const kint p = ++np;
      qv::tetra::tet_split_element_at_centroid(k, m.coor.data(), m.elem.data(), m.neig.data(), ne, nemax, p, 0,
                                               1 + 17 * i, m.velem.data(), status);
      ASSERT_EQ(status, 0);
    }
    ASSERT_EQ(check(), "");
  }
  kint present_added() const {
    kint n = 0;
    for (kint p = np0 + 1; p <= np; ++p) n += m.velem[p - 1] > 0;
    return n;
  }
  void repoar(const std::vector<kint> &faces) {
    kint status = -1;
    qv::tetra::repoar(k, faces.data(), static_cast<kint>(faces.size() / 4), nullptr, m.coor.data(), m.velem.data(), np,
                      nullptr, np0, nullptr, nullptr, m.elem.data(), m.neig.data(), nullptr, ball.data(),
                      list.data(), work_size, mark.data(), stamp, status);
    EXPECT_EQ(status, 0);
  }
  void repofa(const std::vector<kint> &faces, kint relax_from, kint relax_to) {
    kint status = -1;
    qv::tetra::repofa(k, faces.data(), static_cast<kint>(faces.size() / 4), nullptr, m.coor.data(), m.velem.data(), np,
                      relax_from, relax_to, np0, nullptr, m.elem.data(), m.neig.data(), nullptr, ball.data(),
                      list.data(), work_size, mark.data(), stamp, status);
    EXPECT_EQ(status, 0);
  }
};

// More added points than a list holds: all taken out, the lists never
// written past their slice (the sanitizer watches the exact-size vectors).
TEST_F(AddedPoints, BothPassesTakeOutEveryPointTheyCan) {
  for (bool face_pass : {false, true}) {
    SCOPED_TRACE(face_pass ? "repofa" : "repoar");
    split(20);
    const std::vector<kint> faces = {0, 0, 0, 0, 2, 9, 2 + 5 + 9, 0};  // an empty entry, then input points only
    if (face_pass)
      repofa(faces, np, np);
    else
      repoar(faces);
    EXPECT_FALSE(qv::tetra::tet_sd_record(k).m_utvor4.LERROR);
    EXPECT_EQ(present_added(), 0);
    EXPECT_EQ(live(), live0);
    EXPECT_EQ(tetra_kit::check_mesh(current(), {.velem = false}), "");
  }
}

TEST_F(AddedPoints, AFaceOnAnAddedPointStopsBothPasses) {
  split(3);
  const kint added = np0 + 2;
  // Its middle vertex (sum less the other two) is added; the smallest negated.
  const std::vector<kint> faces = {-3, 40, 3 + added + 40, 0};
  const std::vector<kint> elem0 = m.elem;
  const std::vector<double> coor0 = m.coor;
  repoar(faces);
  EXPECT_EQ(m.elem, elem0);
  EXPECT_EQ(m.coor, coor0);
  // repofa still treats its first range: the first added point goes.
  repofa(faces, np0, np0 + 1);
  EXPECT_EQ(m.velem[np0], 0);
  EXPECT_EQ(present_added(), 2);
  EXPECT_EQ(tetra_kit::check_mesh(current(), {.velem = false}), "");
}

// The axis end A = 1 of a bipyramid: its ball is the shell, every element
// holds B = 2, a box corner, so it is never collapsed; only the size of the
// ball decides whether it is treated.
TEST_F(AddedPoints, RedecpTreatsBallsUpTo1024Elements) {
  for (int n : {1024, 1025}) {
    SCOPED_TRACE(n);
    use(tetra_kit::bipyramid(n, 1.0), 0, 0);
    out.clear();
    qv::tetra::tet_sd_record(k).m_utvor1.IMPRE = -1;
    std::vector<kint> shell(n);
    for (int i = 0; i < n; ++i) shell[i] = i + 1;
    const std::vector<double> coor0 = m.coor;
    kint done = -1;
    qv::tetra::redecp(k, m.elem.data(), m.neig.data(), 0, nullptr, shell.data(), n, nullptr, m.coor.data(),
                      m.velem.data(), nullptr, mark.data(), stamp, 1, nullptr, done);
    EXPECT_EQ(qv::tetra::tet_sd_record(k).m_no2facemo.NAME.view(), "REDECP");
    EXPECT_EQ(m.coor, coor0);  // thin elements: no candidate keeps every volume above 0.1
    EXPECT_EQ(done, n == 1024 ? 1 : 0);  // stays with a worst quality above 1, or refused
    EXPECT_EQ(out.find("on deborde") != std::string::npos, n == 1025) << out;
    EXPECT_EQ(check(), "");
  }
}

}  // namespace
