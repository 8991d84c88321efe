// The sequential passes by pieces on the workers, with the passes played by
// a fake that changes each piece the way the real ones can: it splits an
// inner element at its centroid (three elements and a vertex more), or
// merges such a split back (three elements fewer, a hole to fill), or
// fails. Whatever the pieces do, the sewn mesh must be sound (checked by
// the kit), fill the same volume and keep its boundary; a piece that
// failed, or does not fit, keeps its elements.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <tuple>
#include <vector>

#include "tetra/kernel/state/kernel_words.h"
#include "tetra/src/region_optimisation.h"
#include "tetra/src/session_arrays.h"
#include "tetra/src/threaded_optimiser.h"
#include "tetra/tests/kit/mesh_checker.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/tests/run_fixture.h"

namespace {

using tetra_kit::TestMesh;
using kint = std::int64_t;

// Piece runs still to fail, the first to start taking one.
std::atomic<int> g_failures{0};

// A free vertex (above npfix) whose ball is four elements: a split
// centroid. Its elements (0-based) go to ball.
bool split_centroid(const kint *elem, const kint *neig, kint ne, kint npfix, kint &v, kint ball[4]) {
  for (kint e = 0; e < ne; ++e) {
    if (elem[4 * e] <= 0) continue;
    for (int j = 0; j < 4; ++j) {
      v = elem[4 * e + j];
      if (v <= npfix) continue;
      // The three neighbours across the faces through v hold v too.
      int n = 0;
      ball[n++] = e;
      bool four = true;
      for (int m = 0; m < 4 && four; ++m) {
        if (m == j) continue;
        const kint t = neig[4 * e + m] - 1;
        four = t >= 0 && std::find(elem + 4 * t, elem + 4 * t + 4, v) != elem + 4 * t + 4;
        if (four) ball[n++] = t;
      }
      if (!four) continue;
      // ... and they meet each other: a ball of exactly four.
      bool closed = true;
      for (int a = 1; a < 4 && closed; ++a)
        for (int c = 0; c < 4 && closed; ++c) {
          const kint t = neig[4 * ball[a] + c] - 1;
          if (elem[4 * ball[a] + c] == v) continue;
          closed = t >= 0 && std::find(ball, ball + 4, t) != ball + 4;
        }
      if (closed) return true;
    }
  }
  return false;
}

void relink(kint *neig, kint outer, kint from, kint to) {
  if (outer <= 0) return;
  for (int c = 0; c < 4; ++c)
    if (neig[4 * (outer - 1) + c] == from) neig[4 * (outer - 1) + c] = to;
}

// The four elements around v back into one, in the first's slot.
void merge(kint *elem, kint *neig, kint v, const kint ball[4]) {
  const kint t0 = ball[0];
  const int j = static_cast<int>(std::find(elem + 4 * t0, elem + 4 * t0 + 4, v) - (elem + 4 * t0));
  // The corner missing from t0 is the one vertex of another that t0 lacks.
  kint corner = 0;
  for (int c = 0; c < 4; ++c) {
    const kint w = elem[4 * ball[1] + c];
    if (std::find(elem + 4 * t0, elem + 4 * t0 + 4, w) == elem + 4 * t0 + 4) corner = w;
  }
  kint merged[4], links[4];
  for (int c = 0; c < 4; ++c) merged[c] = c == j ? corner : elem[4 * t0 + c];
  // Across the face opposite corner c: the outer neighbour of the element
  // lacking it, across its face opposite v.
  for (int c = 0; c < 4; ++c) {
    kint owner = t0;
    if (c != j)
      for (int b = 1; b < 4; ++b)
        if (std::find(elem + 4 * ball[b], elem + 4 * ball[b] + 4, merged[c]) == elem + 4 * ball[b] + 4) owner = ball[b];
    const int at = static_cast<int>(std::find(elem + 4 * owner, elem + 4 * owner + 4, v) - (elem + 4 * owner));
    links[c] = neig[4 * owner + at];
    relink(neig, links[c], owner + 1, t0 + 1);
  }
  for (int b = 1; b < 4; ++b) {
    std::fill(elem + 4 * ball[b], elem + 4 * ball[b] + 4, 0);
    std::fill(neig + 4 * ball[b], neig + 4 * ball[b] + 4, 0);
  }
  std::copy(merged, merged + 4, elem + 4 * t0);
  std::copy(links, links + 4, neig + 4 * t0);
}

// Inner element e (0-based) cut into four at its centroid, vertex np + 1.
void split(kint *elem, kint *neig, kint &ne, double *coor, double *size, kint &np, kint e) {
  const kint c = ++np;
  for (int d = 0; d < 3; ++d) {
    double x = 0;
    for (int m = 0; m < 4; ++m) x += coor[3 * (elem[4 * e + m] - 1) + d];
    coor[3 * (c - 1) + d] = x / 4;
  }
  size[c - 1] = size[elem[4 * e] - 1];
  kint slot[4] = {e, ne, ne + 1, ne + 2};
  const kint row[4] = {elem[4 * e], elem[4 * e + 1], elem[4 * e + 2], elem[4 * e + 3]};
  const kint outer[4] = {neig[4 * e], neig[4 * e + 1], neig[4 * e + 2], neig[4 * e + 3]};
  ne += 3;
  // Child j is the element with corner j replaced by the centroid; across
  // the centroid's faces it meets the other children.
  for (int j = 0; j < 4; ++j) {
    for (int m = 0; m < 4; ++m) {
      elem[4 * slot[j] + m] = m == j ? c : row[m];
      neig[4 * slot[j] + m] = m == j ? outer[j] : slot[m] + 1;
    }
    relink(neig, outer[j], e + 1, slot[j] + 1);
  }
}

// The passes of a piece: merge a split back when there is one, else split
// the first inner element whose corners are all free; or fail.
tet_kernel_table fake_kernels() {
  tet_kernel_table t = tetra_test::quiet_kernels();
  t.optim = [](auto... a) {
    auto args = std::tie(a...);
    const kint k = std::get<0>(args);
    if (g_failures.fetch_sub(1) > 0) {
      kw::LERROR(k) = 1;
      return;
    }
    kint *elem = std::get<17>(args), *neig = std::get<18>(args);
    kint &ne = std::get<21>(args), &np = std::get<25>(args);
    const kint cap_e = std::get<20>(args), cap_v = std::get<24>(args), npfix = std::get<26>(args);
    kint v = 0, ball[4];
    if (split_centroid(elem, neig, ne, npfix, v, ball)) {
      merge(elem, neig, v, ball);
      return;
    }
    if (ne + 3 > cap_e || np + 1 > cap_v) return;
    for (kint e = 0; e < ne; ++e) {
      const kint *r = elem + 4 * e, *n = neig + 4 * e;
      if (r[0] > npfix && r[1] > npfix && r[2] > npfix && r[3] > npfix && n[0] > 0 && n[1] > 0 && n[2] > 0 &&
          n[3] > 0) {
        split(elem, neig, ne, std::get<22>(args), std::get<23>(args), np, e);
        return;
      }
    }
  };
  return t;
}

// Faces without a neighbour, and vertices no element holds.
kint open_faces(const TestMesh &m) { return std::count(m.neig.begin(), m.neig.end(), 0); }
kint unused_vertices(const TestMesh &m) {
  std::vector<char> used(static_cast<std::size_t>(m.np()) + 1, 0);
  for (kint v : m.elem) used[static_cast<std::size_t>(v)] = 1;
  return std::count(used.begin() + 1, used.end(), 0);
}

double volume(const TestMesh &m) {
  double sum = 0;
  for (kint e = 0; e < m.ne(); ++e) {
    const double *p[4];
    for (int c = 0; c < 4; ++c) p[c] = &m.coor[3 * (m.elem[4 * e + c] - 1)];
    double u[3], w[3], z[3];
    for (int d = 0; d < 3; ++d) u[d] = p[1][d] - p[0][d], w[d] = p[2][d] - p[0][d], z[d] = p[3][d] - p[0][d];
    sum += u[0] * (w[1] * z[2] - w[2] * z[1]) - u[1] * (w[0] * z[2] - w[2] * z[0]) + u[2] * (w[0] * z[1] - w[1] * z[0]);
  }
  return sum / 6;
}

struct RegionPieces : tetra_test::RunTest {
  TestMesh grid;
  kint boundary = 0;

  void SetUp() override {
    RunTest::SetUp();
    fakes = fake_kernels();
    // Pieces of a thousand elements: four slabs on this grid.
    tet_set_thread_limits({0, 1000, 0});
    const TestMesh m = tetra_kit::jittered_grid(10, 1.0, 0.2, 7);
    std::vector<kint> id;
    boundary = tetra_kit::boundary_first_numbering(m, id);
    grid = m;
    for (kint &v : grid.elem) v = id[v];
    for (kint v = 1; v <= m.np(); ++v)
      std::copy(&m.coor[3 * (v - 1)], &m.coor[3 * v], &grid.coor[3 * (id[v] - 1)]);
  }
  void TearDown() override {
    tet_set_thread_limits({});
    g_failures = 0;
    RunTest::TearDown();
  }

  // The grid in the session with room for `room` elements more.
  void load(const TestMesh &m, kint room) {
    session->nv = session->nt = 0;
    ASSERT_EQ(tet_reallocate_arrays(session, m.np() + 200, 10, 10, 10, m.ne() + room), 0);
    std::copy(m.coor.begin(), m.coor.end(), session->coords);
    std::copy(m.elem.begin(), m.elem.end(), session->tetras);
    std::copy(m.neig.begin(), m.neig.end(), session->neighbours);
    std::fill(session->sizes, session->sizes + m.np(), 0.1);
    session->nv = m.np();
    session->nt = m.ne();
    session->nv_fix = boundary;
  }
  TestMesh result() const {
    TestMesh r;
    r.elem.assign(session->tetras, session->tetras + 4 * session->nt);
    r.neig.assign(session->neighbours, session->neighbours + 4 * session->nt);
    r.coor.assign(session->coords, session->coords + 3 * session->nv);
    return r;
  }
  // One call of the passes by pieces on four threads; false when it did not
  // take the pieces' road.
  bool by_pieces() {
    bool done = false;
    const tet_region_passes passes{3, -1, 1, 0.0};
    EXPECT_EQ(tet_run_region_optimisation(session, passes, 4, done), 0);
    return done;
  }
};

TEST_F(RegionPieces, GrownShrunkFailedAndRefusedPiecesAreSewnSound) {
  struct Case {
    const char *what;
    kint room;
    int failures;
  } cases[] = {{"every piece sewn back", 1000, 0},
               {"one piece failing", 1000, 1},
               {"pieces that do not fit", 5, 0}};
  tetra_kit::CheckOptions options;
  options.velem = false;
  options.ball = true;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    load(grid, c.room);
    const double before = volume(grid);
    g_failures = c.failures;
    // The slabs split an element each; the bands and the last round then
    // merge back the splits they hold whole.
    ASSERT_TRUE(by_pieces());
    const TestMesh m = result();
    EXPECT_EQ(tetra_kit::check_mesh(m, options), "");
    EXPECT_NEAR(volume(m), before, 1e-12);
    EXPECT_EQ(open_faces(m), open_faces(grid));
    EXPECT_LE(m.ne(), grid.ne() + c.room);
    EXPECT_GT(m.ne(), grid.ne()) << "no piece came back grown";
    EXPECT_GT(m.np(), grid.np());
    // A merged centroid stays, unused: a piece came back with fewer
    // elements and its holes were filled.
    EXPECT_GT(unused_vertices(m), 0);
  }
}

}  // namespace
