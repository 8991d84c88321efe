// The kept element qualities of the worst-quality scans: after vertex moves,
// rewritten rows and elements added, with or without vertex prints, every
// answer is the one a direct evaluation gives, bit for bit.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <utility>

#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/optimisation/tet_quality_memo.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;

struct QualityMemoTest : tetra_test::SessionTest {};

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_F(QualityMemoTest, AnswersAsTheDirectEvaluation) {
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  tetra_kit::TestMesh m = tetra_kit::box_grid(lo, hi, 4, 4, 4);
  const kint ne = m.ne(), np = static_cast<kint>(m.coor.size() / 3);
  // Room for fewer elements than the mesh has: the table grows as they come.
  QualityMemo memo(k, ne / 3);
  std::mt19937 random(7);
  std::uniform_int_distribution<kint> vertex(1, np), element(1, ne);
  std::uniform_real_distribution<double> push(-0.05, 0.05);
  const double eps = tet_sd_record(k).m_volbd.EPSVOL;
  // Scans with vertex prints and full fingerprints alternate, so that each
  // kind reads entries the other wrote.
  int scans = 0;
  auto check_all = [&](const char *when) {
    const int kind = scans++ % 3;
    if (kind > 0) {
      ASSERT_TRUE(memo.begin_scan(m.coor.data(), np, eps));
    }
    for (kint e = 1; e <= ne; ++e) {
      const double kept = memo.quality(k, e, m.row(e), m.coor.data(), eps);
      const double direct = tet_element_shape_quality(k, m.row(e), m.coor.data());
      ASSERT_TRUE(same_bits(kept, direct)) << when << " (scan kind " << kind << "): element " << e << " " << kept
                                           << " " << direct;
    }
    memo.end_scan();
  };
  check_all("first scan");
  check_all("unchanged");
  check_all("unchanged, printed");
  for (int round = 0; round < 30; ++round) {
    // A few vertices moved, by one ulp for some.
    for (int i = 0; i < 5; ++i) {
      double &x = m.coor[3 * (vertex(random) - 1) + i % 3];
      x = i == 0 ? std::nextafter(x, 2.0) : x + push(random);
    }
    // A row rewritten: two of its vertices exchanged (the element turned
    // over), or one replaced by another vertex.
    kint *row = m.row(element(random));
    if (round % 2 == 0)
      std::swap(row[0], row[1]);
    else
      row[3] = vertex(random);
    check_all("after changes");
  }
}

}  // namespace
