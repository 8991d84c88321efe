// The star re-meshing of a cavity from a point (tet_remesh_cavity_from_point),
// the merges of added points of recovered sub-faces (co3lap, co4lap) and
// their collapses onto sub-face corners (tet_collapse_added_pairs,
// tet_collapse_added_points, co5lap) on a boundary face cut into sub-faces
// around one, two and three added points.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/recovery/tet_shell_reconnect.h"
#include "tetra/kernel/operators/tet_shell_swap.h"
#include "tetra/kernel/recovery/bdarfa.h"
#include "tetra/kernel/recovery/co3lap.h"
#include "tetra/kernel/recovery/tet_collapse_added.h"
#include "tetra/kernel/recovery/tet_star_remesh.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/recovery_fixture.h"

namespace {

using namespace qv::tetra;

// Coordinates are scaled to working-frame sizes, where the margin 0.01 of
// the visibility test is small.
constexpr double kScale = 100.0;

tetra_kit::TestMesh scaled(tetra_kit::TestMesh m) {
  for (double &x : m.coor) x *= kScale;
  return m;
}

struct StarMerge : tetra_test::RecoveryTest {
  static constexpr kint kRoom = 128;
  kint heads = 0, nf = 0, na = 0, merged = -1;
  kint corners[3] = {2, 3, 4};  // the face being recovered
  std::vector<kint> fent, fhead, eent, ehead, match, list = std::vector<kint>(4096, 0);

  void prepare(tetra_kit::TestMesh mesh) {
    use(scaled(std::move(mesh)), 400, 16);
    heads = 3 * npmax;
    fent.assign(4 * kRoom, 0);
    fhead.assign(heads, 0);
    eent.assign(3 * 3 * kRoom, 0);
    ehead.assign(heads, 0);
    match.assign(2 * npmax + 2, 0);
    nf = na = 0;
  }
  FaceTable table() {
    return {heads, fent.data(), fhead.data(), nf, kRoom, heads, eent.data(), ehead.data(), na, 3 * kRoom};
  }
  void enter(kint a, kint b, kint c) {
    kint is_new = 0, index = 0;
    bdarfa(k, a, b, c, heads, fent.data(), fhead.data(), nf, kRoom, heads, eent.data(), ehead.data(), na,
           3 * kRoom, is_new, index);
  }
  // The live table faces as sorted triples.
  std::vector<std::array<kint, 3>> faces() const {
    std::vector<std::array<kint, 3>> live_faces;
    for (kint f = 1; f <= nf; ++f) {
      const kint s = fent[4 * (f - 1)], l = fent[4 * (f - 1) + 1];
      if (s > 0) live_faces.push_back({s, fent[4 * (f - 1) + 2] - s - l, l});
    }
    std::sort(live_faces.begin(), live_faces.end());
    return live_faces;
  }
  kint add_point(const double *p) {
    ++np;
    std::copy_n(p, 3, m.coor.data() + 3 * (np - 1));
    return np;
  }
  // The elements holding the face (a, b, c).
  std::vector<kint> holding(kint a, kint b, kint c) const {
    std::vector<kint> found;
    for (kint e = 1; e <= ne; ++e) {
      const kint *r = m.elem.data() + 4 * (e - 1);
      if (r[0] <= 0) continue;
      const auto has = [&](kint v) { return std::find(r, r + 4, v) != r + 4; };
      if (has(a) && has(b) && has(c)) found.push_back(e);
    }
    return found;
  }
  kint remesh(kint point, std::vector<kint> cavity, kint &fail) {
    const kint s = ++stamp;
    for (const kint e : cavity) mark[e] = s;
    std::copy(cavity.begin(), cavity.end(), list.begin());
    kint result = 0;
    tet_remesh_cavity_from_point(k, point, s, ne, m.coor.data(), m.elem.data(), m.neig.data(), result, fail,
                                 list.data(), static_cast<kint>(cavity.size()), mark.data(), nemax,
                                 m.velem.data(), match.data());
    return result;
  }
  // Splits the sub-face (a, b, c) at its centroid by the star re-meshing
  // of its elements: the new point and its three sub-faces in the table.
  kint split_face(kint a, kint b, kint c) {
    double p[3];
    for (int d = 0; d < 3; ++d)
      p[d] = (m.coor[3 * (a - 1) + d] + m.coor[3 * (b - 1) + d] + m.coor[3 * (c - 1) + d]) / 3.0;
    const kint v = add_point(p);
    kint fail = 0;
    EXPECT_EQ(remesh(v, holding(a, b, c), fail), 1);
    for (kint f = 1; f <= nf; ++f) {
      kint *x = fent.data() + 4 * (f - 1);
      if (x[0] > 0 && x[0] == std::min({a, b, c}) && x[1] == std::max({a, b, c}) && x[2] == a + b + c)
        x[0] = 0;
    }
    enter(a, b, v);
    enter(b, c, v);
    enter(c, a, v);
    return v;
  }
  // A face of the mesh between two elements, as the corners.
  void interior_face() {
    for (kint e = 1; e <= ne; ++e)
      for (int j = 0; j < 4; ++j)
        if (m.neig[4 * (e - 1) + j] > 0) {
          for (int c = 0, n = 0; c < 4; ++c)
            if (c != j) corners[n++] = m.elem[4 * (e - 1) + c];
          return;
        }
  }
  bool names(kint v) const {
    for (const auto &f : faces())
      if (std::find(f.begin(), f.end(), v) != f.end()) return true;
    return false;
  }
  bool heads_clear() const {
    return std::all_of(match.begin(), match.end(), [](kint h) { return h == 0; });
  }
  void co3(kint first_added) {
    const FaceTable t = table();
    co3lap(k, t, 1, first_added, m.elem.data(), m.neig.data(), ne, nemax, m.coor.data(), m.velem.data(),
           mark.data(), stamp, list.data(), 4096, match.data(), merged);
  }
  void co4(kint first_added) {
    const FaceTable t = table();
    const kint *border = corners;
    co4lap(k, t, 1, border, 3, first_added, m.elem.data(), m.neig.data(), ne, nemax, m.coor.data(), np,
           m.velem.data(), mark.data(), stamp, list.data(), 4096, match.data(), merged);
  }
  void pairs(kint first_added) {
    const FaceTable t = table();
    const kint *border = corners;
    tet_collapse_added_pairs(k, t, 1, border, 3, list.data(), 4096, first_added, m.elem.data(), m.neig.data(),
                             ne, m.coor.data(), m.velem.data(), mark.data(), stamp, merged);
  }
  void points(kint first_added, const std::vector<kint> &ends, const std::vector<kint> &pieces) {
    const FaceTable t = table();
    const kint *border = corners;
    tet_collapse_added_points(k, t, 1, ends.data(), pieces.data(), static_cast<kint>(ends.size() / 2), border,
                              3, list.data(), 4096, first_added, m.elem.data(), m.neig.data(), ne,
                              m.coor.data(), m.velem.data(), mark.data(), stamp, merged);
  }
  void co5(kint first_added) {
    const FaceTable t = table();
    const kint *border = corners;
    std::vector<kint> vmark(static_cast<std::size_t>(npmax), 0);
    for (kint c = 0; c < 3; ++c) vmark[corners[c] - 1] = -1;
    for (kint v = first_added; v <= np; ++v) vmark[v - 1] = -1;
    co5lap(k, t, 1, border, 3, list.data(), 4096, vmark.data(), -1, first_added, m.elem.data(), m.neig.data(),
           ne, m.coor.data(), m.velem.data(), mark.data(), stamp, merged);
  }
};

TEST_F(StarMerge, StarRemeshingOfACavity) {
  // The cube of five: the centre element's faces are all shared with the
  // cavity, it disappears; the corner elements keep their rows.
  prepare(tetra_kit::box_five());
  const double centre[3] = {50, 50, 50};
  const kint v = add_point(centre);
  kint fail = -1;
  EXPECT_EQ(remesh(v, {1, 2, 3, 4, 5}, fail), 1);
  EXPECT_EQ(m.elem[4 * 2], 0);  // element 3
  EXPECT_EQ(ne, 5 + 8);         // 12 hull faces: four rows reused, eight appended
  EXPECT_EQ(live(), 12);
  EXPECT_EQ(mark[0], -100);
  EXPECT_TRUE(heads_clear());
  EXPECT_EQ(check(), "");
  for (kint e = 1; e <= ne; ++e) {
    const kint *r = m.elem.data() + 4 * (e - 1);
    if (r[0] <= 0) continue;
    EXPECT_EQ(r[0], v);  // every element holds the point, first
    EXPECT_EQ(m.neig[4 * (e - 1)], 0);
    for (int j = 1; j < 4; ++j) EXPECT_GT(m.neig[4 * (e - 1) + j], 0);
  }
}

TEST_F(StarMerge, AnElementOfFourBoundaryFaces) {
  prepare(tetra_kit::unit_right_tetrahedron());
  // A stamp already in slot 0: the hull faces still count as boundary.
  mark[0] = stamp + 1;
  const double inside[3] = {20, 20, 20};
  const kint v = add_point(inside);
  kint fail = -1;
  EXPECT_EQ(remesh(v, {1}, fail), 1);
  EXPECT_EQ(ne, 4);  // its own row (face 1) and faces 2, 3, 4 appended in order
  EXPECT_EQ(check(), "");
  const kint *r = m.elem.data();
  EXPECT_EQ((std::array<kint, 4>{r[0], r[1], r[2], r[3]}), (std::array<kint, 4>{v, 2, 3, 4}));
  EXPECT_EQ((std::array<kint, 4>{r[4], r[5], r[6], r[7]}), (std::array<kint, 4>{v, 1, 4, 3}));
  EXPECT_EQ((std::array<kint, 4>{r[8], r[9], r[10], r[11]}), (std::array<kint, 4>{v, 4, 1, 2}));
  EXPECT_EQ((std::array<kint, 4>{r[12], r[13], r[14], r[15]}), (std::array<kint, 4>{v, 1, 3, 2}));

  // Tested by distances: 0.005 from the face z = 0 passes the volume
  // margin (six volumes of 50) but not the distance margin.
  prepare(tetra_kit::unit_right_tetrahedron());
  const double near_face[3] = {20, 20, 0.005};
  const kint w = add_point(near_face);
  const std::vector<kint> before = m.elem;
  EXPECT_EQ(remesh(w, {1}, fail), 0);
  EXPECT_EQ(fail, 1);
  EXPECT_EQ(m.elem, before);
  EXPECT_EQ(ne, 1);
}

TEST_F(StarMerge, RefusalsChangeNothing) {
  prepare(tetra_kit::two_tetrahedra());
  // A point on the plane of the hull face z = 0 of element 1.
  const double on_plane[3] = {20, 20, 0};
  const kint v = add_point(on_plane);
  const std::vector<kint> elem = m.elem, neig = m.neig, velem = m.velem;
  kint fail = 0;
  EXPECT_EQ(remesh(v, {1, 2}, fail), 0);
  EXPECT_EQ(fail, 1);
  EXPECT_EQ(m.elem, elem);
  EXPECT_EQ(m.neig, neig);
  EXPECT_EQ(m.velem, velem);
  // No room: NE + 2 x count = NEMAX answers -1 before any test.
  nemax = ne + 4;
  fail = -7;
  EXPECT_EQ(remesh(v, {1, 2}, fail), -1);
  EXPECT_EQ(fail, 0);
  EXPECT_EQ(m.elem, elem);
  EXPECT_EQ(check(), "");
}

TEST_F(StarMerge, TwoAddedPointsMerge) {
  prepare(tetra_kit::two_tetrahedra());
  enter(2, 3, 4);
  const kint P = split_face(2, 3, 4), Q = split_face(2, 3, P);
  ASSERT_EQ(check(), "");
  ASSERT_EQ(faces().size(), 5u);
  double mid[3];
  for (int d = 0; d < 3; ++d) mid[d] = 0.5 * (m.coor[3 * (P - 1) + d] + m.coor[3 * (Q - 1) + d]);
  co3(P);
  EXPECT_FALSE(tet_sd_record(k).m_utvor4.LERROR);
  EXPECT_EQ(merged, 1);
  // Q (the largest) goes into P at their midpoint; the two sub-faces that
  // held both are gone, (2, 3, Q) is entered again as (2, 3, P).
  EXPECT_EQ(m.velem[Q - 1], 0);
  EXPECT_FALSE(names(Q));
  EXPECT_EQ(faces(), (std::vector<std::array<kint, 3>>{{2, 3, P}, {2, 4, P}, {3, 4, P}}));
  for (int d = 0; d < 3; ++d) EXPECT_DOUBLE_EQ(m.coor[3 * (P - 1) + d], mid[d]);
  EXPECT_EQ(check(), "");
  EXPECT_TRUE(heads_clear());
  // One added corner a sub-face: left alone by both merges.
  const std::vector<kint> elem = m.elem;
  co3(P);
  EXPECT_EQ(merged, 0);
  co4(P);
  EXPECT_EQ(merged, 0);
  EXPECT_EQ(m.elem, elem);
}

TEST_F(StarMerge, ThreeAddedCornersMergeIntoTheFirst) {
  prepare(tetra_kit::two_tetrahedra());
  enter(2, 3, 4);
  const kint P = split_face(2, 3, 4), Q = split_face(2, 3, P), R = split_face(3, P, Q);
  ASSERT_EQ(check(), "");
  ASSERT_EQ(np, R);
  co4(P);
  EXPECT_FALSE(tet_sd_record(k).m_utvor4.LERROR);
  EXPECT_EQ(merged, 2);
  // P keeps its number, Q and R (the last two points) leave: NP two lower.
  EXPECT_EQ(np, P);
  EXPECT_GT(m.velem[P - 1], 0);
  EXPECT_FALSE(names(Q));
  EXPECT_FALSE(names(R));
  EXPECT_EQ(faces(), (std::vector<std::array<kint, 3>>{{2, 3, P}, {2, 4, P}, {3, 4, P}}));
  EXPECT_EQ(check(), "");
}

TEST_F(StarMerge, Co3lapTriesSmallestIntoLargestFirst) {
  prepare(tetra_kit::two_tetrahedra());
  enter(2, 3, 4);
  const kint P = split_face(2, 3, 4), Q = split_face(2, 3, P), R = split_face(3, P, Q);
  tet_sd_record(k).m_utvor1.IMPRE = -1;
  co3(P);
  EXPECT_FALSE(tet_sd_record(k).m_utvor4.LERROR);
  EXPECT_EQ(merged, 2);
  // The first merge is of the entry (P, Q, R): s = P into l = R.
  const std::string first(KernelLine().text(" co3lap, manifold de").integer(P).integer(R).view());
  EXPECT_NE(out.find(first), std::string::npos) << out;
  EXPECT_EQ(faces().size(), 3u);
  EXPECT_EQ(check(), "");
}

TEST_F(StarMerge, CollapsesOntoSubFaceCorners) {
  // One added point: the pairs pass never collapses onto an input vertex,
  // the other two passes do, and the face's two elements come back.
  const double low[3] = {0, 0, 0}, high[3] = {3, 3, 3};
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    prepare(tetra_kit::box_grid(low, high, 4, 4, 4));
    interior_face();
    const kint a = corners[0], b = corners[1], c = corners[2], elements = live();
    enter(a, b, c);
    const kint P = split_face(a, b, c);
    ASSERT_EQ(live(), elements + 4);
    if (pass == 0) {
      pairs(P);
      EXPECT_EQ(merged, 0);
      EXPECT_EQ(live(), elements + 4);
      continue;
    }
    if (pass == 1)
      points(P, {}, {});
    else
      co5(P);
    EXPECT_FALSE(tet_sd_record(k).m_utvor4.LERROR);
    EXPECT_EQ(merged, 1);
    EXPECT_EQ(m.velem[P - 1], 0);
    EXPECT_FALSE(names(P));
    std::array<kint, 3> face = {a, b, c};
    std::sort(face.begin(), face.end());
    EXPECT_EQ(faces(), (std::vector<std::array<kint, 3>>{face}));
    EXPECT_EQ(live(), elements);
    EXPECT_EQ(check(), "");
  }
  // Two added points: the pairs pass collapses one onto the other.
  prepare(tetra_kit::two_tetrahedra());
  enter(2, 3, 4);
  const kint P = split_face(2, 3, 4), Q = split_face(2, 3, P);
  pairs(P);
  EXPECT_EQ(merged, 1);
  EXPECT_TRUE(m.velem[P - 1] == 0 || m.velem[Q - 1] == 0);
  const kint gone = m.velem[P - 1] == 0 ? P : Q;
  EXPECT_FALSE(names(gone));
  EXPECT_EQ(faces().size(), 3u);
  EXPECT_EQ(check(), "");
}

TEST_F(StarMerge, CollapsesAlongRecoveredEdges) {
  prepare(tetra_kit::two_tetrahedra());
  enter(2, 3, 4);
  const kint P = split_face(2, 3, 4), Q = split_face(2, 3, P);
  // Q a point of a recovered edge 3-4: P's elements on the sub-face
  // (3, 4, P) would become flat along it.
  kint allowed = -1;
  const std::vector<kint> ends = {3, 4}, on_edge = {2, Q}, elsewhere = {2, 99};
  tet_check_collapse_along_edges(k, m.elem.data(), m.neig.data(), P, Q, m.velem.data(), list.data(), 4096,
                                 mark.data(), stamp, ends.data(), on_edge.data(), 1, allowed);
  EXPECT_EQ(allowed, 0);
  tet_check_collapse_along_edges(k, m.elem.data(), m.neig.data(), P, Q, m.velem.data(), list.data(), 4096,
                                 mark.data(), stamp, ends.data(), elsewhere.data(), 1, allowed);
  EXPECT_EQ(allowed, 1);
  // The pass under that edge takes other collapses and keeps the mesh.
  points(P, ends, on_edge);
  EXPECT_GE(merged, 1);
  EXPECT_EQ(check(), "");
}

TEST_F(StarMerge, TheSwapsNewEdgeStaysInTheFace) {
  prepare(tetra_kit::wrapped_bipyramid(4, 0.5));
  const kint shell[4] = {1, 2, 3, 4}, edge[2] = {1, 2};
  std::vector<kint> vmark(static_cast<std::size_t>(np), 0);
  for (kint config = 1; config <= 2; ++config) {
    kint ends[2] = {0, 0};
    ASSERT_TRUE(tet_shell4_swap_diagonal(m.elem.data(), shell, 1, 2, config, ends));
    EXPECT_EQ(std::abs(ends[0] - ends[1]), 2);  // opposite ring vertices
    std::fill(vmark.begin(), vmark.end(), 0);
    vmark[ends[0] - 1] = vmark[ends[1] - 1] = -3;
    kint ok = -1;
    tet_swap_diagonal_on_face(k, shell, config, edge, m.elem.data(), vmark.data(), -3, ok);
    EXPECT_EQ(ok, 1);
    vmark[ends[1] - 1] = -4;  // a vertex of another face
    tet_swap_diagonal_on_face(k, shell, config, edge, m.elem.data(), vmark.data(), -3, ok);
    EXPECT_EQ(ok, 0);
  }
}

// co5lap never reads standard input: at IMPRE -6 with it closed the result
// is the one at IMPRE 0.
TEST_F(StarMerge, NoStandardInputRead) {
  std::vector<kint> results;
  for (const kint level : {0, -6}) {
    prepare(tetra_kit::two_tetrahedra());
    enter(2, 3, 4);
    const kint P = split_face(2, 3, 4);
    split_face(2, 3, P);
    tet_sd_record(k).m_utvor1.IMPRE = level;
    if (level < 0) std::fclose(stdin);
    co5(P);
    results.push_back(merged);
    results.push_back(live());
    EXPECT_EQ(check(), "");
  }
  EXPECT_EQ(results[0], results[2]);
  EXPECT_EQ(results[1], results[3]);
}

// The shell reduction before an edge through a face is broken: 2-3 flips
// whose outer vertices lie on the face, down to four elements.
TEST_F(StarMerge, ShellReductionByFlipsThroughTheFace) {
  for (const int n : {4, 6}) {
    SCOPED_TRACE(n);
    prepare(tetra_kit::wrapped_bipyramid(n, 1.0));
    std::vector<kint> shell, vmark(static_cast<std::size_t>(npmax), 0);
    for (kint e = 1; e <= ne; ++e) {
      const kint *r = m.elem.data() + 4 * (e - 1);
      if (std::find(r, r + 4, 1) != r + 4 && std::find(r, r + 4, 2) != r + 4) shell.push_back(e);
    }
    ASSERT_EQ(shell.size(), static_cast<std::size_t>(n));
    for (kint v = 3; v <= n + 2; ++v) vmark[v - 1] = -1;
    const std::vector<kint> elem = m.elem;
    kint count = n;
    kstatus outcome;
    // No room for two new elements a shell element: nothing happens.
    const kint room = nemax;
    nemax = ne + 2 * count - 1;
    tet_shell_reduce_by_flips(k, count, shell.data(), static_cast<kint>(shell.size()), 1, 2, m.elem.data(),
                              m.neig.data(), nemax, ne, m.coor.data(), 100.0, m.velem.data(), outcome,
                              vmark.data(), -1);
    EXPECT_TRUE(outcome == "STABLE");
    EXPECT_EQ(count, n);
    EXPECT_EQ(m.elem, elem);
    nemax = room;
    // A loose shape factor: every flip of the regular shell is acceptable.
    tet_shell_reduce_by_flips(k, count, shell.data(), static_cast<kint>(shell.size()), 1, 2, m.elem.data(),
                              m.neig.data(), nemax, ne, m.coor.data(), 100.0, m.velem.data(), outcome,
                              vmark.data(), -1);
    EXPECT_FALSE(tet_sd_record(k).m_utvor4.LERROR);
    EXPECT_EQ(count, 4);
    EXPECT_TRUE(outcome == (n == 4 ? "STABLE" : "AVANCE"));
    EXPECT_EQ(check(), "");
    // Every listed element still holds the edge.
    for (kint i = 0; i < count; ++i) {
      const kint *r = m.elem.data() + 4 * (shell[i] - 1);
      EXPECT_NE(std::find(r, r + 4, 1), r + 4);
      EXPECT_NE(std::find(r, r + 4, 2), r + 4);
    }
  }
  // Outer vertices off the face: no flip.
  prepare(tetra_kit::wrapped_bipyramid(6, 1.0));
  std::vector<kint> shell, vmark(static_cast<std::size_t>(npmax), 0);
  for (kint e = 1; e <= ne; ++e) {
    const kint *r = m.elem.data() + 4 * (e - 1);
    if (std::find(r, r + 4, 1) != r + 4 && std::find(r, r + 4, 2) != r + 4) shell.push_back(e);
  }
  kint count = 6;
  kstatus outcome;
  tet_shell_reduce_by_flips(k, count, shell.data(), 6, 1, 2, m.elem.data(), m.neig.data(), nemax, ne,
                            m.coor.data(), 100.0, m.velem.data(), outcome, vmark.data(), -1);
  EXPECT_EQ(count, 6);
  EXPECT_TRUE(outcome == "STABLE");
}

}  // namespace
