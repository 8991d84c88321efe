// The kept element measures of the operators' passes: after vertex moves,
// rewritten rows and elements past the table, each kind answers as a direct
// evaluation does, bit for bit, and computes again exactly what changed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <utility>

#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/optimisation/tet_element_memo.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;

// The shape quality reads the session's volume threshold.
struct ElementMemoTest : tetra_test::SessionTest {};

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_F(ElementMemoTest, AnswersAsTheDirectEvaluation) {
  auto edge_quality = [this](const kint *row, const double *coor) {
    double q = 0;
    tet_element_edge_quality(k, row, coor, q);
    return q;
  };
  // A second kind with other values: the tables must never answer for each other.
  auto shape_quality = [this](const kint *row, const double *coor) { return tet_element_shape_quality(k, row, coor); };
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  tetra_kit::TestMesh m = tetra_kit::box_grid(lo, hi, 4, 4, 4);
  const kint ne = m.ne(), np = m.np();
  ElementMemo memo;
  std::mt19937 random(11);
  std::uniform_int_distribution<kint> vertex(1, np), element(1, ne);
  int scans = 0;
  // Scans of both kinds alternate; the first ones make room for a third of
  // the elements only, so that the others are computed and not kept.
  auto check_all = [&](const char *when, kint room, kint expected_computed) {
    const ElementMemo::Kind kind = scans++ % 2 == 0 ? ElementMemo::measure : ElementMemo::edge_ratio;
    auto direct = [&](const kint *row, const double *coor) {
      return kind == ElementMemo::measure ? edge_quality(row, coor) : shape_quality(row, coor);
    };
    const ElementMemo::Scan scan = ElementMemo::begin(&memo, kind, m.coor.data(), np, room);
    kint computed = 0;
    for (kint e = 1; e <= ne; ++e) {
      const double kept = scan.value(e, m.row(e), [&] {
        ++computed;
        return direct(m.row(e), m.coor.data());
      });
      const double fresh = direct(m.row(e), m.coor.data());
      ASSERT_TRUE(same_bits(kept, fresh)) << when << " (kind " << kind << "): element " << e << " " << kept << " "
                                          << fresh;
    }
    if (expected_computed >= 0) {
      EXPECT_EQ(computed, expected_computed) << when;
    }
  };
  check_all("first scan", ne / 3, ne);
  check_all("first scan, other kind", ne / 3, ne);
  // A bigger table: its old entries kept, its new ones empty.
  const kint small = ne / 3 + ne / 12 + 16;
  check_all("unchanged, more room", ne, ne - small);
  check_all("unchanged, more room, other kind", ne, ne - small);
  check_all("unchanged", ne, 0);
  check_all("unchanged, other kind", ne, 0);
  // Each change recomputes, in each kind, exactly the elements it touches.
  auto uses = [&](kint v) {
    kint n = 0;
    for (kint e = 1; e <= ne; ++e) n += std::count(m.row(e), m.row(e) + 4, v);
    return n;
  };
  for (int round = 0; round < 24; ++round) {
    kint *row = m.row(element(random));
    kint touched = 1;
    if (round % 3 == 0) {
      // One coordinate of one vertex one ulp further.
      const kint v = vertex(random);
      double &x = m.coor[3 * (v - 1) + round % 2];
      x = std::nextafter(x, 2.0);
      touched = uses(v);
    } else if (round % 3 == 1) {
      std::swap(row[0], row[1]);  // the element turned over
    } else {
      kint w = vertex(random);
      while (std::count(row, row + 4, w) > 0) w = vertex(random);
      row[3] = w;
    }
    check_all("after a change", ne, touched);
    check_all("after a change, other kind", ne, touched);
  }
}

}  // namespace
