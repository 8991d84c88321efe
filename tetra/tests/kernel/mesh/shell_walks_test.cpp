// Balls and shells: the walks over NEIG, rings and normal forms, on the
// bipyramids of the kit with rows in scrambled even orders.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>
#include <vector>

#include "tetra/tests/kit/mesh_checker.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/mesh/tet_shell_form.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using tetra_kit::TestMesh;

// The twelve even orders of four slots.
std::vector<std::array<int, 4>> even_orders() {
  std::vector<std::array<int, 4>> out;
  std::array<int, 4> p{0, 1, 2, 3};
  do {
    int inv = 0;
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j) inv += p[i] > p[j];
    if (inv % 2 == 0) out.push_back(p);
  } while (std::next_permutation(p.begin(), p.end()));
  return out;
}

// Every row (and its NEIG row) turned by a random even order.
void scramble(TestMesh &m, unsigned seed) {
  std::mt19937 random(seed);
  const auto orders = even_orders();
  for (kint e = 1; e <= m.ne(); ++e) {
    const auto &o = orders[random() % orders.size()];
    kint r[4], n[4];
    for (int i = 0; i < 4; ++i) {
      r[i] = m.elem[4 * (e - 1) + o[i]];
      n[i] = m.neig[4 * (e - 1) + o[i]];
    }
    std::copy(r, r + 4, m.elem.begin() + 4 * (e - 1));
    std::copy(n, n + 4, m.neig.begin() + 4 * (e - 1));
  }
}

struct Shells : tetra_test::SessionTest {
  std::vector<kint> mark = std::vector<kint>(64, 0);
  kint stamp = 0;
  std::vector<kint> list = std::vector<kint>(64, 0);
};

// Bipyramid(5) around A = 1, B = 2: element i is (r_i, A, B, r_i+1).
TEST_F(Shells, BallWalksOfTheEdgeEnd) {
  TestMesh m = tetra_kit::bipyramid(5, 0.8);
  scramble(m, 1);
  kint len = -1;
  boulem(k, m.elem.data(), m.neig.data(), 1, 1, list.data(), len, 20, mark.data(), stamp);
  ASSERT_EQ(len, 5);
  EXPECT_EQ(list[0], 1);
  std::vector<kint> ball(list.begin(), list.begin() + 5);
  std::sort(ball.begin(), ball.end());
  EXPECT_EQ(ball, (std::vector<kint>{1, 2, 3, 4, 5}));
  EXPECT_EQ(mark[0], stamp);

  // The second pass test 3 x 5 - 2 x 4 = 7 > 7 - 2 fails.
  boulem(k, m.elem.data(), m.neig.data(), 1, 1, list.data(), len, 7, mark.data(), stamp);
  EXPECT_EQ(len, 0);
  tet_collect_marked_neighbours(k, m.elem.data(), m.neig.data(), 1, 1, list.data(), len, 3, mark.data(),
                                stamp);
  EXPECT_EQ(len, 3);
  EXPECT_EQ(list[0], 1);

  // A seed without P: empty ball, or the seed alone.
  boulem(k, m.elem.data(), m.neig.data(), 3 + 2, 1, list.data(), len, 20, mark.data(), stamp);
  EXPECT_EQ(len, 0);
  tet_collect_marked_neighbours(k, m.elem.data(), m.neig.data(), 3 + 2, 1, list.data(), len, 20, mark.data(),
                                stamp);
  EXPECT_EQ(len, 1);
  // A flagged element: boulem gives nothing, the collection everything.
  m.elem[4 * 2] = -m.elem[4 * 2];
  boulem(k, m.elem.data(), m.neig.data(), 1, 1, list.data(), len, 20, mark.data(), stamp);
  EXPECT_EQ(len, 0);
  tet_collect_marked_neighbours(k, m.elem.data(), m.neig.data(), 1, 1, list.data(), len, 20, mark.data(),
                                stamp);
  EXPECT_EQ(len, 5);
  // No seed.
  boulem(k, m.elem.data(), m.neig.data(), 1, 0, list.data(), len, 20, mark.data(), stamp);
  EXPECT_EQ(len, 0);
}

// Lists exactly MAXLEN long: a walk that would pass the end gives nothing
// and writes nothing beyond it.
TEST_F(Shells, WalksStayWithinTheirLists) {
  TestMesh m = tetra_kit::bipyramid(5, 0.8);
  for (kint maxlen : {0, 1, 2}) {
    SCOPED_TRACE(maxlen);
    std::vector<kint> tight(static_cast<std::size_t>(maxlen));
    kint len = -1;
    boulem(k, m.elem.data(), m.neig.data(), 1, 1, tight.data(), len, maxlen, mark.data(), stamp);
    EXPECT_EQ(len, 0);
    tet_collect_marked_neighbours(k, m.elem.data(), m.neig.data(), 1, 1, tight.data(), len, maxlen,
                                  mark.data(), stamp);
    EXPECT_EQ(len, maxlen);
    for (auto walk : {tet_edge_shell_oriented, tet_edge_shell_checked}) {
      walk(k, 1, 1, 2, m.elem.data(), m.neig.data(), len, maxlen, tight.data());
      EXPECT_EQ(len, 0);
    }
  }
}

TEST_F(Shells, ShellWalksInBothSensesAndTheirFailures) {
  TestMesh m = tetra_kit::bipyramid(5, 0.8);
  scramble(m, 2);
  kint len = -1;
  std::vector<kint> back(8);
  tet_edge_shell_oriented(k, 1, 1, 2, m.elem.data(), m.neig.data(), len, 20, list.data());
  ASSERT_EQ(len, 5);
  // Positive sense about A -> B: the ring order 1, 2, 3, 4, 5.
  EXPECT_EQ(std::vector<kint>(list.begin(), list.begin() + 5), (std::vector<kint>{1, 2, 3, 4, 5}));
  tet_edge_shell_oriented(k, 1, 2, 1, m.elem.data(), m.neig.data(), len, 20, back.data());
  ASSERT_EQ(len, 5);
  EXPECT_EQ(std::vector<kint>(back.begin(), back.begin() + 5), (std::vector<kint>{1, 5, 4, 3, 2}));

  tet_edge_shell_checked(k, 3, 1, 2, m.elem.data(), m.neig.data(), len, 20, list.data());
  ASSERT_EQ(len, 5);
  EXPECT_EQ(list[0], 3);
  std::vector<kint> all(list.begin(), list.begin() + 5);
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<kint>{1, 2, 3, 4, 5}));

  // From the slots: the edge of element 1 opposite its slots of r1 and r2.
  const kint *row = m.row(1);
  const kint f = std::find(row, row + 4, 3) - row + 1, p = std::find(row, row + 4, 4) - row + 1;
  tet_collect_edge_shell(k, 1, f, p, m.elem.data(), m.neig.data(), len, 20, list.data());
  EXPECT_EQ(len, 5);

  // An open shell (the edge A - r1 lies on the boundary), MAXLEN 4, an
  // element without the edge.
  for (auto walk : {tet_edge_shell_oriented, tet_edge_shell_checked}) {
    walk(k, 1, 1, 3, m.elem.data(), m.neig.data(), len, 20, list.data());
    EXPECT_EQ(len, 0);
    walk(k, 1, 1, 2, m.elem.data(), m.neig.data(), len, 4, list.data());
    EXPECT_EQ(len, 0);
  }
  tet_edge_shell_checked(k, 1, 1, 7, m.elem.data(), m.neig.data(), len, 20, list.data());
  EXPECT_EQ(len, 0);
  EXPECT_EQ(tetra_kit::check_mesh(m), "");
}

// A walk that closes through elements lacking B (the links of nearly
// coincident vertices) is no shell, wherever that element stands in the
// walk; the checked ring refuses the same lists and reads the good ones as
// the plain ring does.
TEST_F(Shells, ClosedWalksThroughAnElementLackingTheEdgeAreNoShell) {
  for (kint stray = 1; stray <= 5; ++stray)
    for (kint start = 1; start <= 5; ++start) {
      SCOPED_TRACE(std::to_string(stray) + " from " + std::to_string(start));
      TestMesh m = tetra_kit::bipyramid(5, 0.8);
      scramble(m, 10 + static_cast<unsigned>(stray));
      std::vector<kint> whole(8);
      kint len = -1;
      tet_edge_shell_checked(k, start, 1, 2, m.elem.data(), m.neig.data(), len, 20, whole.data());
      ASSERT_EQ(len, 5);
      kint ring[5], plain[5];
      EXPECT_TRUE(tet_shell_ring_held(m.elem.data(), whole.data(), 5, 1, 2, ring));
      tet_shell_ring(k, m.elem.data(), whole.data(), 5, 1, 2, plain);
      EXPECT_TRUE(std::equal(ring, ring + 5, plain));

      // B replaced in one row; its neighbour links still close the walk.
      kint *row = m.elem.data() + 4 * (stray - 1);
      *std::find(row, row + 4, 2) = 40;
      tet_edge_shell_checked(k, start, 1, 2, m.elem.data(), m.neig.data(), len, 20, list.data());
      EXPECT_EQ(len, 0);
      EXPECT_FALSE(tet_shell_ring_held(m.elem.data(), whole.data(), 5, 1, 2, ring));
    }
}

// The walk as a slot-by-slot loop: in across the first face towards the
// element left, out across the last slot holding the pivot.
void slotwise_walk(kint e, int first, kint w, const kint *elem, const kint *neig, kint &len, kint maxlen, kint *l,
                   bool checked, const kint *held) {
  len = 0;
  if (maxlen < 1) return;
  l[0] = e;
  kint n = 1, prev = e, cur = neig[4 * (e - 1) + first];
  bool both = true;
  while (cur != e) {
    if (cur <= 0 || n >= maxlen) return;
    const kint *r = elem + 4 * (cur - 1);
    if (checked && r[0] <= 0) return;
    l[n++] = cur;
    const kint *nr = neig + 4 * (cur - 1);
    int u = -1, sw = -1;
    bool ha = false, hb = false;
    for (int s = 0; s < 4; ++s) {
      if (nr[s] == prev && u < 0) u = s;
      if (std::llabs(r[s]) == w) sw = s;
      if (held) ha = ha || r[s] == held[0], hb = hb || r[s] == held[1];
    }
    both = both && (!held || (ha && hb));
    if (u < 0 || sw < 0) return;
    w = std::llabs(r[u]);
    prev = cur;
    cur = nr[sw];
  }
  if (both) len = n;
}

// On a grid whose links and rows are damaged at random (links to other
// elements or to nothing, flagged rows, vertices repeated or replaced), the
// three shell walks give the slot-by-slot walk's length and write the same
// list words, for every element, vertex pair and list length.
TEST_F(Shells, WalksMatchTheSlotwiseWalkOnDamagedMeshes) {
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  const TestMesh clean = tetra_kit::box_grid(lo, hi, 4, 4, 4);
  int closed = 0, refused = 0;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    TestMesh m = clean;
    scramble(m, seed);
    std::mt19937 random(seed);
    const kint ne = m.ne();
    for (int d = 0; d < 8 * static_cast<int>(seed); ++d) {
      const std::size_t at = random() % m.elem.size(), other = 4 * (at / 4) + (at + 1 + random() % 3) % 4;
      switch (random() % 5) {
        case 0: m.neig[at] = static_cast<kint>(random() % (ne + 1)); break;
        case 1: m.neig[at] = m.neig[other]; break;
        case 2: m.elem[4 * (at / 4)] = -std::llabs(m.elem[4 * (at / 4)]); break;
        case 3: m.elem[at] = m.elem[other]; break;
        default: m.elem[at] = static_cast<kint>(1 + random() % 64); break;
      }
    }
    for (kint e = 1; e <= ne; ++e)
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
          if (i == j) continue;
          const kint *r = m.row(e);
          const kint a = r[i], b = r[j];
          for (kint maxlen : {3, 6, 40}) {
            std::vector<kint> got(48, -7), want(48, -7);
            kint len = -1, expected = -1;
            // The checked walk: from the first slot other than A's and B's.
            tet_edge_shell_checked(k, e, a, b, m.elem.data(), m.neig.data(), len, maxlen, got.data());
            const int ia = static_cast<int>(std::find(r, r + 4, a) - r);
            const int ib = static_cast<int>(std::find(r, r + 4, b) - r);
            expected = 0;
            if (r[0] > 0 && ia < 4 && ib < 4 && ia != ib) {
              int first = -1, pivot = -1;
              for (int x = 0; x < 4; ++x)
                if (x != ia && x != ib) (first < 0 ? first : pivot) = x;
              const kint held[2] = {a, b};
              slotwise_walk(e, first, std::llabs(r[pivot]), m.elem.data(), m.neig.data(), expected, maxlen,
                            want.data(), true, held);
            }
            EXPECT_EQ(len, expected) << e << " " << a << " " << b;
            EXPECT_EQ(got, want) << e << " " << a << " " << b;
            (len > 0 ? closed : refused) += 1;
            // The walk from two slots, A's and B's as face and pivot.
            std::fill(got.begin(), got.end(), -7);
            std::fill(want.begin(), want.end(), -7);
            tet_collect_edge_shell(k, e, i + 1, j + 1, m.elem.data(), m.neig.data(), len, maxlen, got.data());
            slotwise_walk(e, i, std::llabs(r[j]), m.elem.data(), m.neig.data(), expected, maxlen, want.data(), false,
                          nullptr);
            EXPECT_EQ(len, expected);
            EXPECT_EQ(got, want);
            // The oriented walk: from the lead of the row's form.
            std::fill(got.begin(), got.end(), -7);
            std::fill(want.begin(), want.end(), -7);
            tet_edge_shell_oriented(k, e, a, b, m.elem.data(), m.neig.data(), len, maxlen, got.data());
            expected = 0;
            if (ia < 4 && ib < 4) {
              const shell::Form f = shell::form_of_slots(ia, ib);
              slotwise_walk(e, f.slot[0], std::llabs(r[f.slot[3]]), m.elem.data(), m.neig.data(), expected, maxlen,
                            want.data(), false, nullptr);
            }
            EXPECT_EQ(len, expected);
            EXPECT_EQ(got, want);
          }
        }
  }
  // Both outcomes are met.
  EXPECT_GT(closed, 1000);
  EXPECT_GT(refused, 1000);
}

// The normal form from either list direction and any even row order: rows
// (R_i, A, B, R_i+1), consecutive rows sharing their ring vertex; (B, A)
// gives the reversed ring.
TEST_F(Shells, JordonNormalFormInEitherSense) {
  for (bool reversed : {false, true})
    for (bool swap_ends : {false, true}) {
      SCOPED_TRACE(std::to_string(reversed) + std::to_string(swap_ends));
      TestMesh m = tetra_kit::bipyramid(6, 0.8);
      scramble(m, 3 + reversed);
      std::vector<kint> l =
          reversed ? std::vector<kint>{2, 1, 6, 5, 4, 3} : std::vector<kint>{2, 3, 4, 5, 6, 1};
      const kint a = swap_ends ? 2 : 1, b = swap_ends ? 1 : 2;
      kint n = 6;
      jordon(k, m.elem.data(), m.neig.data(), nullptr, l.data(), 20, n, a, b);
      ASSERT_EQ(n, 6);
      EXPECT_FALSE(kw::LERROR(k));
      EXPECT_EQ(l[0], 2);
      for (int i = 0; i < 6; ++i) {
        const kint *r = m.row(l[i]);
        EXPECT_EQ(r[1], a);
        EXPECT_EQ(r[2], b);
        EXPECT_EQ(r[3], m.row(l[(i + 1) % 6])[0]);
      }
      // Element 2 is (r2, A, B, r3) = (4, 1, 2, 5): seen from (B, A) the
      // ring turns the other way.
      EXPECT_EQ(m.row(2)[0], swap_ends ? 5 : 4);
      EXPECT_EQ(tetra_kit::check_mesh(m), "");

      // The ring builders agree, whatever the list direction.
      TestMesh fresh = tetra_kit::bipyramid(6, 0.8);
      scramble(fresh, 9);
      std::vector<kint> ring(6), ring_codes(6), codes(6);
      std::vector<kint> l2 =
          reversed ? std::vector<kint>{2, 1, 6, 5, 4, 3} : std::vector<kint>{2, 3, 4, 5, 6, 1};
      tet_shell_ring(k, fresh.elem.data(), l2.data(), 6, a, b, ring.data());
      for (int i = 0; i < 6; ++i) EXPECT_EQ(ring[i], m.row(l[i])[0]) << i;
      lisfac(k, fresh.elem.data(), 6, l2.data(), 6, a, b, ring_codes.data(), codes.data());
      EXPECT_EQ(ring_codes, ring);
      tet_normalise_shell_by_codes(k, codes.data(), fresh.elem.data(), fresh.neig.data(), 0, l2.data(), 6, a,
                                   b);
      EXPECT_EQ(l2, l);
      EXPECT_EQ(fresh.elem, m.elem);
      EXPECT_EQ(fresh.neig, m.neig);
    }
}

TEST_F(Shells, JordonOverflowAndAStrayElement) {
  TestMesh m = tetra_kit::bipyramid(5, 0.8);
  const TestMesh before = m;
  std::vector<kint> l{1, 2, 3, 4, 5};
  kint n = 5;
  jordon(k, m.elem.data(), m.neig.data(), nullptr, l.data(), 4, n, 1, 2);
  EXPECT_EQ(n, 0);
  EXPECT_FALSE(kw::LERROR(k));
  EXPECT_EQ(m.elem, before.elem);

  // Element 3 listed for the edge (A, r1), which it does not hold.
  n = 5;
  kw::IMPRE(k) = -5;
  jordon(k, m.elem.data(), m.neig.data(), nullptr, l.data(), 20, n, 1, 3);
  EXPECT_TRUE(kw::LERROR(k));
  EXPECT_EQ(kw::CODERR(k), 9999);
  EXPECT_EQ(std::string(kw::NAMERR(k), 8), "JORDON  ");
  EXPECT_NE(out.find(" jordon arete "), std::string::npos) << out;
  EXPECT_EQ(tetra_kit::check_mesh(m), "");
}

TEST_F(Shells, NormalisationLeavesANormalShellAndNeverReversesTwo) {
  TestMesh m = tetra_kit::bipyramid(5, 0.8);
  const TestMesh before = m;
  std::vector<kint> l{1, 2, 3, 4, 5};
  tet_shell_normalise(k, m.elem.data(), m.neig.data(), l.data(), 5, 1, 2);
  EXPECT_EQ(m.elem, before.elem);
  EXPECT_EQ(m.neig, before.neig);
  EXPECT_EQ(l, (std::vector<kint>{1, 2, 3, 4, 5}));
  // Neighbour slots after the normal form: 1 next, 4 previous.
  scramble(m, 5);
  std::vector<kint> l5{1, 5, 4, 3, 2};
  tet_shell_normalise_b(k, m.elem.data(), m.neig.data(), l5.data(), 5, 1, 2);
  EXPECT_EQ(l5, (std::vector<kint>{1, 2, 3, 4, 5}));
  for (kint i = 1; i <= 5; ++i) {
    EXPECT_EQ(m.neig[4 * (i - 1)], i % 5 + 1);
    EXPECT_EQ(m.neig[4 * (i - 1) + 3], (i + 3) % 5 + 1);
  }
  EXPECT_EQ(tetra_kit::check_mesh(m), "");
  std::vector<kint> two{2, 1};
  tet_shell_normalise(k, m.elem.data(), m.neig.data(), two.data(), 2, 1, 2);
  EXPECT_EQ(two, (std::vector<kint>{2, 1}));
}

TEST_F(Shells, SixElementRingRecordWritesThreeWordsInTurningOrder) {
  TestMesh m = tetra_kit::bipyramid(6, 0.8);
  scramble(m, 6);
  const TestMesh before = m;
  std::vector<kint> l{3, 1, 6, 2, 4, 5};
  tet_shell6_record_ring(k, m.elem.data(), m.neig.data(), l.data(), 1, 2);
  EXPECT_EQ(l, (std::vector<kint>{3, 4, 5, 6, 1, 2}));
  for (kint e = 1; e <= 6; ++e) {
    const kint *r = before.elem.data() + 4 * (e - 1);
    const kint *n = before.neig.data() + 4 * (e - 1);
    const int ia = static_cast<int>(std::find(r, r + 4, 1) - r),
              ib = static_cast<int>(std::find(r, r + 4, 2) - r);
    EXPECT_EQ(m.elem[4 * (e - 1)], e + 2);  // r_e
    EXPECT_EQ(m.neig[4 * (e - 1) + 1], n[ia]);
    EXPECT_EQ(m.neig[4 * (e - 1) + 2], n[ib]);
    for (int j : {1, 2, 3}) EXPECT_EQ(m.elem[4 * (e - 1) + j], r[j]);
    for (int j : {0, 3}) EXPECT_EQ(m.neig[4 * (e - 1) + j], n[j]);
  }
}

TEST_F(Shells, RotationPlaneValueAndStamping) {
  const struct {
    kint p;
    std::array<kint, 4> out;
  } cases[] = {{2, {1, 3, 4, 2}}, {3, {1, 4, 2, 3}}, {1, {2, 4, 3, 1}}, {7, {2, 4, 3, 1}}};
  for (const auto &c : cases) {
    std::array<kint, 4> a{1, 2, 3, 4}, b{11, 12, 13, 14};
    tet_rotate_vertex_last(k, a.data(), b.data(), c.p);
    EXPECT_EQ(a, c.out);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b[i], c.out[i] + 10);
  }

  TestMesh m = tetra_kit::two_tetrahedra();
  auto &rec = tet_sd_record(k);
  rec.m_sittes.P1 = rec.m_sittes.P2 = rec.m_sittes.P3 = 0.2;
  std::vector<double> f{3, 3, 3, 3, 3, 0};
  std::vector<kint> l{1, 2};
  tet_interpolate_point_value(k, l.data(), 2, 6, m.coor.data(), m.elem.data(), f.data());
  EXPECT_NEAR(f[5], 3.15, 1e-12);

  std::vector<double> cent(6, 0), rad(2, 0);
  tet_stamp_elements(k, 1, l.data(), 4, m.coor.data(), m.elem.data(), cent.data(), rad.data());
  EXPECT_EQ(m.elem[0], 4);
  m.elem[0] = 1;
  tet_stamp_elements(k, 1, l.data(), 1, m.coor.data(), m.elem.data(), cent.data(), rad.data());
  EXPECT_NEAR(rad[0], std::sqrt(3.0) / 2, 1e-12);
  EXPECT_NEAR(cent[0], 0.5, 1e-12);
}

}  // namespace
