/*
 * Renumbers randomly labelled tetrahedral meshes along a Hilbert curve with renhil and checks that
 * they are still the same meshes. Each test builds one with cube_mesh, keeps a copy, and calls
 * run, which changes the arrays in place and returns the new number of each old vertex and
 * element. These ranks link copy and result: ids, coordinates and neighbours are compared through
 * them, while volumes, face neighbours and curve keys are computed afresh from the result. The
 * calls use session slot 1, which the fixture allocates before each test and frees afterwards.
 */
#include "tetra/kernel/geometry/renhil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <numeric>
#include <random>
#include <vector>

#include "tetra/kernel/geometry/hilbert_sort.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace {

using namespace qv::tetra;

// A tetrahedral mesh of an n x n x n block of cubes, six positive
// tetrahedra per cube, with face neighbours (neighbour j faces vertex j),
// numbered at random as an insertion kernel would leave it.
struct Mesh {
  // Vertex and element numbers start at 1. A vertex owns three coordinates, one entry in each
  // values array and six metric entries; an element owns four ids and four neighbours, where 0
  // stands for a boundary face.
  kint nv = 0, ne = 0;
  std::vector<double> coordinates, values, values2, metrics;
  std::vector<kint> elements, neighbours;
};

double volume(const Mesh &m, const kint *t) {
  const double *p[4];
  // The absolute value lets a flagged row, with a negated id, be measured too. An id of 0 has no
  // vertex, so deleted rows must not come here.
  for (int j = 0; j < 4; ++j) p[j] = &m.coordinates[3 * (std::abs(t[j]) - 1)];
  double a[3], b[3], c[3];
  for (int d = 0; d < 3; ++d) {
    a[d] = p[1][d] - p[0][d];
    b[d] = p[2][d] - p[0][d];
    c[d] = p[3][d] - p[0][d];
  }
  // The determinant of the three edges from the first vertex, six times the signed volume; callers
  // rely on its sign.
  return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
}

std::vector<kint> face_neighbours(const std::vector<kint> &elements) {
  const kint ne = static_cast<kint>(elements.size() / 4);
  std::map<std::array<kint, 3>, std::vector<kint>> faces;
  for (kint e = 0; e < ne; ++e)
    for (int j = 0; j < 4; ++j) {
      std::array<kint, 3> f;
      int n = 0;
      for (int i = 0; i < 4; ++i)
        if (i != j) f[n++] = std::abs(elements[4 * e + i]);
      std::sort(f.begin(), f.end());
      // The slot keeps element and face in one number: slot 9 = 4 * 2 + 1 is face 1 of the third
      // element, and slot / 4 + 1 gives back 3.
      faces[f].push_back(4 * e + j);
    }
  std::vector<kint> nb(elements.size(), 0);
  for (auto &[f, slots] : faces)
    if (slots.size() == 2) {
      // Two elements that share a face name each other. A face met once lies on the boundary, and
      // its slot keeps the 0 from the allocation.
      nb[slots[0]] = slots[1] / 4 + 1;
      nb[slots[1]] = slots[0] / 4 + 1;
    }
  return nb;
}

Mesh cube_mesh(int n, unsigned seed) {
  Mesh m;
  const int side = n + 1;
  m.nv = side * side * side;
  std::mt19937 rng(seed);
  std::vector<kint> label(m.nv);
  std::iota(label.begin(), label.end(), 1);
  std::shuffle(label.begin(), label.end(), rng);
  m.coordinates.resize(3 * m.nv);
  auto id = [&](int x, int y, int z) { return label[(z * side + y) * side + x]; };
  for (int z = 0; z < side; ++z)
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) {
        kint v = id(x, y, z) - 1;
        // Spacings of 1, 0.5 and 2 give the block three different side lengths, so the curve is
        // tested in a box that is not a cube.
        m.coordinates[3 * v] = x;
        m.coordinates[3 * v + 1] = 0.5 * y;
        m.coordinates[3 * v + 2] = 2.0 * z;
      }
  // Six tetrahedra around the cube's main diagonal: conforming everywhere.
  static const int paths[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (int z = 0; z < n; ++z)
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x)
        for (auto &path : paths) {
          int c[3] = {x, y, z};
          kint t[4];
          t[0] = id(c[0], c[1], c[2]);
          for (int s = 0; s < 3; ++s) {
            ++c[path[s]];
            t[s + 1] = id(c[0], c[1], c[2]);
          }
          m.elements.insert(m.elements.end(), t, t + 4);
          // Odd axis orders produce a negative element, and exchanging its last two ids makes it
          // positive. The determinant is 1 or -1, since the spacings multiply to 1 * 0.5 * 2.
          if (volume(m, &m.elements[m.elements.size() - 4]) < 0)
            std::swap(m.elements[m.elements.size() - 1], m.elements[m.elements.size() - 2]);
        }
  m.ne = static_cast<kint>(m.elements.size() / 4);
  std::vector<kint> order(m.ne);
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), rng);
  std::vector<kint> shuffled;
  for (kint e : order) shuffled.insert(shuffled.end(), &m.elements[4 * e], &m.elements[4 * e] + 4);
  m.elements = shuffled;
  // Neighbours hold element numbers, so they can only be built once the elements are in their
  // shuffled order.
  m.neighbours = face_neighbours(m.elements);
  for (kint v = 0; v < m.nv; ++v) {
    m.values.push_back(m.coordinates[3 * v] + 10 * m.coordinates[3 * v + 1]);
    m.values2.push_back(-m.coordinates[3 * v + 2]);
    // No two metric entries are equal, so a row that lands in the wrong place cannot pass as the
    // right one.
    for (int c = 0; c < 6; ++c) m.metrics.push_back(v * 6.0 + c);
  }
  return m;
}

struct Renumbered {
  std::vector<kint> vertex_ranks, element_ranks;
};

Renumbered run(Mesh &m, std::string_view mode, kint nfix, kint threads = 3) {
  // A rank that is never written stays at -7 and makes is_permutation fail.
  Renumbered r{std::vector<kint>(m.nv, -7), std::vector<kint>(m.ne, -7)};
  std::vector<double> work(3 * (std::max(m.ne, m.nv) + 1));
  std::vector<kint> element_work(m.ne);  // the documented room: one word an element
  renhil(1, mode, threads, m.elements.data(), m.neighbours.data(), work.data(), m.ne, r.vertex_ranks.data(),
         m.values.data(), m.metrics.data(), m.values2.data(), m.coordinates.data(), m.nv, nfix, element_work.data(),
         r.element_ranks.data());
  return r;
}

bool is_permutation(const std::vector<kint> &rank) {
  std::vector<kint> sorted = rank;
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t i = 0; i < sorted.size(); ++i)
    if (sorted[i] != static_cast<kint>(i + 1)) return false;
  return true;
}

// Per-vertex rows of `width` moved with the vertices (or left alone).
template <class T>
void expect_moved(const std::vector<T> &before, const std::vector<T> &after, int width, const std::vector<kint> &rank,
                  bool moves) {
  for (std::size_t v = 0; v < rank.size(); ++v)
    for (int c = 0; c < width; ++c) {
      // Ranks lead from old to new: if vertex 1 has rank 5, its row must now stand at index 4. For
      // an array the mode does not move, the row is expected in its old place.
      std::size_t to = moves ? static_cast<std::size_t>(rank[v] - 1) : v;
      ASSERT_EQ(after[to * width + c], before[v * width + c]) << "vertex " << v + 1;
    }
}

// Same mesh under new numbers: elements and their neighbours follow, the
// result is conforming and positive, and both orders follow the curve.
void expect_renumbered(const Mesh &before, const Mesh &after, const Renumbered &r, kint nfix) {
  // The ranks are used as indices below, so they have to be proved a permutation first. A failed
  // ASSERT leaves this helper only, not the test that called it.
  ASSERT_TRUE(is_permutation(r.vertex_ranks));
  ASSERT_TRUE(is_permutation(r.element_ranks));
  for (kint v = 0; v < nfix; ++v) EXPECT_EQ(r.vertex_ranks[v], v + 1);
  expect_moved(before.coordinates, after.coordinates, 3, r.vertex_ranks, true);
  for (kint e = 0; e < before.ne; ++e) {
    const kint to = r.element_ranks[e] - 1;
    for (int j = 0; j < 4; ++j) {
      // The old ids index the rank table directly, so this check is for meshes without deleted or
      // flagged rows.
      ASSERT_EQ(after.elements[4 * to + j], r.vertex_ranks[before.elements[4 * e + j] - 1]);
      kint nb = before.neighbours[4 * e + j];
      // Real neighbours are translated to their new numbers, while the 0 of a boundary face stays.
      ASSERT_EQ(after.neighbours[4 * to + j], nb > 0 ? r.element_ranks[nb - 1] : nb);
    }
    ASSERT_GT(volume(after, &after.elements[4 * to]), 0);
  }
  // Rebuilding the neighbours from the new elements alone confirms them without relying on the
  // ranks.
  EXPECT_EQ(face_neighbours(after.elements), after.neighbours);

  // The keys need the bounding box, low corner first and then high. The mesh starts at the origin,
  // so the low corner can stay zero.
  double box[6] = {0, 0, 0, 0, 0, 0};
  for (int d = 0; d < 3; ++d)
    for (kint v = 0; v < after.nv; ++v) box[3 + d] = std::max(box[3 + d], after.coordinates[3 * v + d]);
  std::uint64_t previous = 0;
  // Fixed vertices keep their numbers wherever they lie, so the order along the curve is only
  // required after them.
  for (kint v = nfix; v < after.nv; ++v) {
    std::uint64_t key = plp_hilbert_key_3d(box, &after.coordinates[3 * v]);
    ASSERT_GE(key, previous) << "vertex " << v + 1;
    previous = key;
  }
  previous = 0;
  for (kint e = 0; e < after.ne; ++e) {
    double c[3] = {0, 0, 0};
    // An element's place on the curve is that of its centroid, the mean of its four renumbered
    // vertices.
    for (int j = 0; j < 4; ++j)
      for (int d = 0; d < 3; ++d) c[d] += after.coordinates[3 * (after.elements[4 * e + j] - 1) + d] / 4;
    std::uint64_t key = plp_hilbert_key_3d(box, c);
    ASSERT_GE(key, previous) << "element " << e + 1;
    previous = key;
  }
}

struct Renhil : ::testing::Test {
  void SetUp() override {
    // 99 is not a success value, so a call that leaves the status alone fails the check.
    kint status = 99;
    tet_sd_allocate_and_activate(1, status);
    ASSERT_EQ(status, 0);
  }
  void TearDown() override { tet_sd_free(); }
};

TEST_F(Renhil, MeshFollowsTheCurveAndStaysValid) {
  for (kint nfix : {0, 10}) {
    Mesh m = cube_mesh(5, 1);
    const Mesh before = m;
    Renumbered r = run(m, "QHXCLA", nfix);
    expect_renumbered(before, m, r, nfix);
    expect_moved(before.values, m.values, 1, r.vertex_ranks, true);
    // In this mode only the first values array follows the vertices; the second one and the
    // metrics stay in the old order.
    expect_moved(before.values2, m.values2, 1, r.vertex_ranks, false);
    expect_moved(before.metrics, m.metrics, 6, r.vertex_ranks, false);
  }
  EXPECT_FALSE(tet_sd_record(1).m_utvor4.LWARNI);
}

TEST_F(Renhil, ModesChooseWhatMoves) {
  struct Case {
    std::string_view mode;
    bool values, values2, metrics, neighbours;
  };
  const Case cases[] = {
      {"QHXISO", true, true, false, true},   {"QHXANI", false, true, true, true},
      {"QHXANB", false, false, false, false}, {"QHXISB", true, false, false, false},
      {"OTHER ", false, false, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.mode));
    Mesh m = cube_mesh(3, 2);
    const Mesh before = m;
    Renumbered r = run(m, c.mode, 4);
    expect_moved(before.values, m.values, 1, r.vertex_ranks, c.values);
    expect_moved(before.values2, m.values2, 1, r.vertex_ranks, c.values2);
    expect_moved(before.metrics, m.metrics, 6, r.vertex_ranks, c.metrics);
    if (c.neighbours) {
      // expect_renumbered also compares neighbours, so it cannot serve the modes that leave them
      // alone; for those only the unchanged array is checked.
      expect_renumbered(before, m, r, 4);
    } else {
      EXPECT_EQ(m.neighbours, before.neighbours);
    }
  }
}

TEST_F(Renhil, AllVerticesFixedStillReordersTheElements) {
  Mesh m = cube_mesh(3, 3);
  const Mesh before = m;
  Renumbered r = run(m, "QHXCLA", m.nv);
  EXPECT_EQ(m.coordinates, before.coordinates);
  expect_renumbered(before, m, r, m.nv);
  std::vector<kint> identity(m.ne);
  std::iota(identity.begin(), identity.end(), 1);
  // The elements were shuffled, so a result equal to the identity would mean that they had not
  // been sorted at all.
  EXPECT_NE(r.element_ranks, identity);
}

TEST_F(Renhil, NoWorkersSetsTheWarningAndTouchesNothing) {
  Mesh m = cube_mesh(2, 4);
  const Mesh before = m;
  plp_fail_thread_start_after(0);
  run(m, "QHXCLA", 0);
  // The forced failure is switched off again at once, so that later calls can start their threads.
  plp_fail_thread_start_after(-1);
  EXPECT_TRUE(tet_sd_record(1).m_utvor4.LWARNI);
  EXPECT_EQ(m.coordinates, before.coordinates);
  EXPECT_EQ(m.elements, before.elements);
  EXPECT_EQ(m.neighbours, before.neighbours);
}

TEST_F(Renhil, DeletedAndFlaggedElementsKeepTheirMarks) {
  Mesh m = cube_mesh(2, 5);
  m.elements[0] = 0;                       // deleted
  // Index 4 is the first id of element 2, so the first two rows carry one mark each. The copy
  // below is taken after marking, since it is the state renhil starts from.
  m.elements[4] = -m.elements[4];          // flagged
  const kint flagged = -m.elements[4];
  const Mesh before = m;
  Renumbered r = run(m, "QHXCLA", 0);
  ASSERT_TRUE(is_permutation(r.vertex_ranks));
  ASSERT_TRUE(is_permutation(r.element_ranks));
  EXPECT_EQ(m.elements[4 * (r.element_ranks[0] - 1)], 0);
  // The id is translated like any other and the minus sign is kept: if vertex 12 gets rank 3, the
  // flagged -12 becomes -3.
  EXPECT_EQ(m.elements[4 * (r.element_ranks[1] - 1)], -r.vertex_ranks[flagged - 1]);
  expect_moved(before.coordinates, m.coordinates, 3, r.vertex_ranks, true);
}

TEST_F(Renhil, EmptyAndInvalidCallsChangeNothing) {
  Mesh m = cube_mesh(1, 6);
  const Mesh before = m;
  std::vector<double> work(3 * (m.ne + 1));
  std::vector<kint> vr(m.nv), er(m.ne), ew(4 * m.ne);
  // Unknown slot and negative counts.
  renhil(2, "QHXCLA", 2, m.elements.data(), m.neighbours.data(), work.data(), m.ne, vr.data(), nullptr, nullptr,
         nullptr, m.coordinates.data(), m.nv, 0, ew.data(), er.data());
  renhil(1, "QHXCLA", 2, m.elements.data(), m.neighbours.data(), work.data(), -1, vr.data(), nullptr, nullptr,
         nullptr, m.coordinates.data(), m.nv, 0, ew.data(), er.data());
  EXPECT_EQ(m.elements, before.elements);
  EXPECT_EQ(m.coordinates, before.coordinates);
  // No elements, no vertices.
  renhil(1, "QHXCLA", 1, nullptr, nullptr, work.data(), 0, vr.data(), nullptr, nullptr, nullptr, nullptr, 0, 0,
         nullptr, er.data());
  EXPECT_FALSE(tet_sd_record(1).m_utvor4.LWARNI);
}

}  // namespace
