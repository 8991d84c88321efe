// The face stage of the recovery mode on jittered grids where a 2-3 flip
// hides an inner face (an edge then pierces it): the piercing edges
// (coqper), the face cut into sub-faces (sousfa), the ear clipping of a
// face polygon, the removal of added points by their kinds, and the stage
// driver ttt3fa. The mesh checker after every change.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "tetra/kernel/optimisation/tet_edge_split.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/mesh/tet_walks.h"
#include "tetra/kernel/recovery/bdarfa.h"
#include "tetra/kernel/recovery/borpol.h"
#include "tetra/kernel/recovery/coqper.h"
#include "tetra/kernel/recovery/sousfa.h"
#include "tetra/kernel/recovery/stpoar.h"
#include "tetra/kernel/recovery/stpofa.h"
#include "tetra/kernel/recovery/tet_face_crossing.h"
#include "tetra/kernel/recovery/tet_recovered_faces.h"
#include "tetra/kernel/recovery/ttt3fa.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/tests/kit/hash_tables.h"
#include "tetra/tests/recovery_fixture.h"

namespace {

using namespace qv::tetra;

struct FaceStage : tetra_test::RecoveryTest {
  static constexpr kint kRoom = 256;
  kint heads = 0;
  std::vector<kint> fent, fhead, eent, ehead;
  kint nf = 0, na = 0;
  std::vector<double> size;
  std::vector<kint> vmark, list = std::vector<kint>(4096, 0), cross = std::vector<kint>(3 * 256, 0);
  kint face[3] = {0, 0, 0}, apex[2] = {0, 0};

  FaceTable table() {
    return {heads, fent.data(), fhead.data(), nf, kRoom, heads, eent.data(), ehead.data(), na, 3 * kRoom};
  }
  void prepare(unsigned seed, kint elements = 400, kint vertices = 16) {
    use(tetra_kit::jittered_grid(5, 4.0, 0.2, seed), elements, vertices);
    prepare_tables();
  }
  void prepare_tables() {
    heads = 3 * npmax;
    fent.assign(4 * kRoom, 0);
    fhead.assign(heads, 0);
    eent.assign(3 * 3 * kRoom, 0);
    ehead.assign(heads, 0);
    nf = na = 0;
    size.assign(static_cast<std::size_t>(npmax), 1.0);
    vmark.assign(static_cast<std::size_t>(npmax), 0);
    KernelRecord &r = tet_sd_record(k);
    r.m_farski.NNP3 = heads;
    r.m_areski.NNP2 = heads;
    r.m_qhxpre.PRI8R8 = 1e-3;
    r.m_volbd.VOLMIN = 1e-3;
  }
  bool face_exists(const kint *f) {
    kint start = m.velem[f[0] - 1], found = 0;
    tet_find_face_element(k, f, m.elem.data(), m.neig.data(), ne, start, found, mark.data(), stamp);
    return found == 1;
  }
  // The live table faces (first word not 0), as sorted triples.
  std::vector<std::array<kint, 3>> faces(kint from = 1) const {
    std::vector<std::array<kint, 3>> found;
    for (kint f = from; f <= nf; ++f) {
      const kint s = std::llabs(fent[4 * (f - 1)]), l = fent[4 * (f - 1) + 1];
      if (s != 0) found.push_back({s, fent[4 * (f - 1) + 2] - s - l, l});
    }
    std::sort(found.begin(), found.end());
    return found;
  }
  // Every live table face is a face of an element.
  bool table_faces_exist() {
    for (const auto &f : faces())
      if (!face_exists(f.data())) return false;
    return true;
  }
  // An inner edge (a, b) of a jittered grid split at its middle by p =
  // np + 1 (coquep), with ring vertices of its shell: the first element's,
  // one half way round (a third with THIRDS) and one two thirds round, all
  // distinct, and a fourth distinct one when there is one. False when the
  // shell is too short for them.
  struct SplitEdge {
    kint a = 0, b = 0, p = 0, np_fixed = 0;
    std::array<kint, 4> ring{};
  };
  bool split_inner_edge(unsigned seed, bool thirds, SplitEdge &se) {
    prepare(seed, 400, 16);
    kint a = 0, b = 0, len = 0;
    for (kint e = 1; e <= ne && a == 0; ++e) {
      const kint *r = m.row(e);
      if (r[0] > 0 && off_boundary(r[0], 4.0) && off_boundary(r[1], 4.0)) a = r[0], b = r[1];
    }
    if (a == 0) return false;
    kint queued = 0, e0 = 0;
    tet_find_edge_in_ball(k, a, b, m.elem.data(), nullptr, m.neig.data(), list.data(), queued, 4096,
                          m.velem[a - 1], e0, mark.data(), stamp);
    tet_edge_shell_checked(k, e0, a, b, m.elem.data(), m.neig.data(), len, 4096, list.data());
    if (len < 4) return false;
    const auto off = [&](kint e, int which) {
      const kint *r = m.row(std::llabs(e));
      int seen = 0;
      for (int j = 0; j < 4; ++j)
        if (r[j] != a && r[j] != b && seen++ == which) return r[j];
      return kint{0};
    };
    se.ring = {off(list[0], 0), off(list[thirds ? len / 3 : len / 2], 1), off(list[2 * len / 3], 1), 0};
    if (se.ring[0] == se.ring[1]) return false;
    if (thirds && (len < 6 || se.ring[2] == se.ring[0] || se.ring[2] == se.ring[1])) return false;
    for (kint i = 0; i < len && se.ring[3] == 0; ++i)
      for (int w = 0; w < 2; ++w) {
        const kint v = off(list[i], w);
        if (se.ring[3] == 0 && std::find(se.ring.begin(), se.ring.begin() + 3, v) == se.ring.begin() + 3) se.ring[3] = v;
      }
    se.a = a, se.b = b, se.np_fixed = np, se.p = np + 1;
    for (int x = 0; x < 3; ++x)
      m.coor[3 * (se.p - 1) + x] = 0.5 * (m.coor[3 * (a - 1) + x] + m.coor[3 * (b - 1) + x]);
    kint ok = 0;
    coquep(k, a, b, se.p, len, list.data(), m.elem.data(), m.neig.data(), m.coor.data(), nemax, ne, 0, np,
           m.velem.data(), ok);
    return ok == 1;
  }
  // After hide_inner_face: the 2-3 flip of a face (P, A, B) of the flip's
  // elements with the element beyond it, where that flip is valid.
  bool flip_beside_hidden_face() {
    for (kint e = 1; e <= ne; ++e) {
      const kint *r = m.row(e);
      if (r[0] <= 0) continue;
      for (int j = 0; j < 4; ++j) {
        if (r[j] != apex[0] && r[j] != apex[1]) continue;
        const kint other = r[j] == apex[0] ? apex[1] : apex[0];
        if (std::find(r, r + 4, other) == r + 4) continue;
        const kint o = m.neig[4 * (e - 1) + j];
        if (o <= 0) continue;
        kint b = 0;
        for (int s = 0; s < 4; ++s)
          if (m.neig[4 * (o - 1) + s] == e) b = m.row(o)[s];
        const kint seg[2] = {r[j], b};
        kint l[512], n = 0, pair[2];
        kstatus state;
        tet_pipe_start(k, m.elem.data(), m.neig.data(), m.coor.data(), seg, l, n, 512, m.velem.data(), state,
                       pair, mark.data(), stamp);
        if (!(state == "TUYAU2") || l[0] != e) continue;
        const kint p[2] = {e, o};
        mod2d3(k, p, m.elem.data(), m.neig.data(), ne, m.velem.data());
        return check().empty();
      }
    }
    return false;
  }
  kint run_coqper(const kint *polygon, kint n, const kint *points = nullptr, kint npoints = 0) {
    kint count = 0, entered = 0;
    const FaceTable t = table();
    coqper(k, t, entered, eent.data(), ehead.data(), 0, face, polygon, n, points, npoints, m.coor.data(),
           m.velem.data(), npmax, m.elem.data(), m.neig.data(), ne, list.data(), 4096, cross.data(), 256,
           count, mark.data(), stamp);
    return count;
  }
  kint run_sousfa(kint count, kint first, kint mark_value = -1) {
    for (const kint v : face) vmark[v - 1] = mark_value;
    kint status = -1;
    const FaceTable t = table();
    sousfa(k, t, first, 0, nullptr, nullptr, 0, eent.data(), ehead.data(), 0, face, face, 3, face, 3,
           m.coor.data(), size.data(), m.velem.data(), np, np, np, npmax, m.elem.data(), m.neig.data(), ne,
           nemax, list.data(), 4096, cross.data(), 256, count, mark.data(), stamp, vmark.data(), mark_value,
           status);
    return status;
  }
};

TEST(FaceStageVerdict, SegmentAgainstATriangle) {
  tetra_kit::TestMesh m = tetra_kit::unit_right_tetrahedron();
  const double extra[][3] = {{0.2, 0.2, -1}, {0.2, 0.2, 1}, {2, 2, -1}, {2, 2, 1}, {0.5, 0.5, 0}};
  for (const auto &p : extra) m.add_vertex(p[0], p[1], p[2]);
  const kint tri[3] = {1, 2, 3};  // the face z = 0
  struct Row {
    kint u, w;
    char verdict;
  } rows[] = {{5, 6, 'F'}, {6, 5, 'F'}, {7, 8, 'V'}, {1, 6, 'n'}, {6, 9, 'N'}, {5, 4, 'F'}, {6, 4, 'V'}};
  for (const Row &row : rows) {
    char verdict = '?';
    tet_segment_triangle_verdict(0, m.coor.data(), tri, row.u, row.w, verdict);
    EXPECT_EQ(verdict, row.verdict) << row.u << " " << row.w;
  }
}

// A hidden face: the one edge piercing it is found, listed once with kind
// 1; a face of the mesh has none; the same face as a fan of its corners
// (four entries, the fourth a repeat of a corner's neighbour) names the fan
// triangle it crosses.
TEST_F(FaceStage, PiercingEdgesOfAHiddenFace) {
  prepare(1);
  ASSERT_TRUE(hide_inner_face(4.0, face, apex));
  EXPECT_EQ(run_coqper(face, 3), 1);
  EXPECT_EQ(cross[0], std::min(apex[0], apex[1]));
  EXPECT_EQ(cross[1], std::max(apex[0], apex[1]));
  EXPECT_EQ(cross[2], 1);
  // An existing face of an element: nothing pierces it.
  kint other[3];
  for (kint e = 1; e <= ne; ++e) {
    const kint *r = m.row(e);
    if (r[0] > 0 && std::find(r, r + 4, apex[0]) == r + 4 && std::find(r, r + 4, face[0]) == r + 4) {
      std::copy(r, r + 3, other);
      break;
    }
  }
  EXPECT_EQ(run_coqper(other, 3), 0);
  EXPECT_FALSE(tet_sd_record(k).m_utvor4.LERROR);
  // A border edge the mesh lacks: COQPER01.
  const kint broken[3] = {face[0], face[1], nearest(0, 0, 0)};
  run_coqper(broken, 3);
  EXPECT_TRUE(tet_sd_record(k).m_utvor4.LERROR);
  EXPECT_EQ(std::string(tet_sd_record(k).m_utvor6.NAMERR.view()), "COQPER01");
  EXPECT_EQ(check(), "");
}

// A face hidden by a 2-3 flip: the shell of its piercing edge has the
// face's corners all round, so the shell swap gives the face back; no
// point is added and the face itself is the one sub-face.
TEST_F(FaceStage, AFaceHiddenByAFlipIsSwappedBack) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    prepare(seed);
    ASSERT_TRUE(hide_inner_face(4.0, face, apex));
    const kint count = run_coqper(face, 3);
    ASSERT_EQ(count, 1);
    const kint np0 = np;
    EXPECT_EQ(run_sousfa(count, 1), 0);
    EXPECT_FALSE(tet_sd_record(k).m_utvor4.LERROR);
    EXPECT_EQ(np, np0);
    std::array<kint, 3> f = {face[0], face[1], face[2]};
    std::sort(f.begin(), f.end());
    EXPECT_EQ(faces(), (std::vector<std::array<kint, 3>>{f}));
    EXPECT_TRUE(face_exists(face));
    EXPECT_EQ(check(), "");
  }
}

// The ring of a seven-element shell as the region (the fan around its
// centroid), crossed by the shell's axis near its middle: too large a
// shell to swap, so the axis is broken by a new point at the crossing,
// which the merges then put onto a ring vertex: the table holds a
// triangulation of the ring that borpol accepts.
// A row of an unknown kind is refused as an input error, never measured
// against another row's triangle.
TEST_F(FaceStage, AnEdgeThroughTheRegionIsBrokenAtIt) {
  use(tetra_kit::wrapped_bipyramid(7, 1.0), 200, 8);
  prepare_tables();
  for (kint a : {1, 2}) m.coor[3 * (a - 1)] = 0.1, m.coor[3 * (a - 1) + 1] = 0.05;
  ASSERT_EQ(check(), "");
  kint ring[7];
  for (kint i = 0; i < 7; ++i) ring[i] = 3 + i, vmark[2 + i] = -1;
  face[0] = ring[0], face[1] = ring[2], face[2] = ring[4];
  kint status = -1, count = 1;
  cross[0] = 1, cross[1] = 2, cross[2] = 9;
  const FaceTable t = table();
  sousfa(k, t, 1, 0, nullptr, nullptr, 0, eent.data(), ehead.data(), 0, face, ring, 7, ring, 7, m.coor.data(),
         size.data(), m.velem.data(), np, np, np, npmax, m.elem.data(), m.neig.data(), ne, nemax, list.data(),
         4096, cross.data(), 256, count, mark.data(), stamp, vmark.data(), -1, status);
  EXPECT_TRUE(tet_sd_record(k).m_utvor4.LERROR);
  EXPECT_EQ(std::string(tet_sd_record(k).m_utvor6.NAMERR.view()), "SOUSFA04");
  tet_sd_record(k).m_utvor4.LERROR = false;

  // The axis crosses the fan triangle around (0.1, 0.05): the first.
  cross[0] = 1, cross[1] = 2, cross[2] = -1;
  count = 1;
  const kint np0 = np, ne0 = ne;
  sousfa(k, t, 1, 0, nullptr, nullptr, 0, eent.data(), ehead.data(), 0, face, ring, 7, ring, 7, m.coor.data(),
         size.data(), m.velem.data(), np, np, np, npmax, m.elem.data(), m.neig.data(), ne, nemax, list.data(),
         4096, cross.data(), 256, count, mark.data(), stamp, vmark.data(), -1, status);
  EXPECT_FALSE(tet_sd_record(k).m_utvor4.LERROR);
  EXPECT_EQ(status, 0);
  // The point went in (the axis is gone) and was merged onto a ring vertex
  // again: the ring tiled by five triangles of its own vertices.
  EXPECT_EQ(np, np0);
  EXPECT_EQ(m.velem[np0], 0);
  EXPECT_GT(ne, ne0);
  const std::vector<std::array<kint, 3>> tiles = faces();
  EXPECT_EQ(tiles.size(), 5u);
  for (const auto &f : tiles)
    for (kint v : f) EXPECT_TRUE(v >= 3 && v <= 9) << v;
  EXPECT_TRUE(table_faces_exist());
  EXPECT_FALSE(has_edge(1, 2));
  EXPECT_EQ(check(), "");
}

// Two faces hidden apart on the grid, both sent to the splitting: the
// first visited (the smaller vertex sum) marks its contour -1, the second
// -2; both come back and no added point stays.
TEST_F(FaceStage, TwoFacesSentToSplittingAreMarkedInOrder) {
  prepare(3);
  kint one[3], two[3], apex2[2];
  ASSERT_TRUE(hide_inner_face(4.0, one, apex));
  ASSERT_TRUE(hide_inner_face(4.0, two, apex2, ne / 2));
  for (kint v : one) ASSERT_EQ(std::find(two, two + 3, v), two + 3) << "faces apart";
  tetra_kit::HashTables input(static_cast<std::size_t>(heads));
  input.add_face(one[0], one[1], one[2]);
  input.add_face(two[0], two[1], two[2]);
  std::vector<kint> work(4 * static_cast<std::size_t>(nemax), 0),
      req_heads(static_cast<std::size_t>(heads) + 1, 0);
  const kint nfhead = static_cast<kint>(input.fhead.size()), capacity = 4 * nemax, np_before = np;
  kint unrecovered = -1;
  const FaceTable t = table();
  ttt3fa(k, input.fent.data(), input.fhead.data(), nfhead, input.nf(), eent.data(), ehead.data(), heads, t, 0,
         nullptr, nullptr, req_heads.data(), m.elem.data(), m.neig.data(), nemax, ne, m.coor.data(), size.data(),
         m.velem.data(), npmax, np, np_before, mark.data(), stamp, work.data(), capacity, vmark.data(), npmax,
         unrecovered);
  EXPECT_FALSE(tet_sd_record(k).m_utvor4.LERROR) << tet_sd_record(k).m_utvor6.NAMERR.view();
  EXPECT_EQ(unrecovered, 0);
  EXPECT_TRUE(face_exists(one));
  EXPECT_TRUE(face_exists(two));
  const bool one_first = one[0] + one[1] + one[2] < two[0] + two[1] + two[2];
  for (kint v : one) EXPECT_EQ(vmark[v - 1], one_first ? -1 : -2) << v;
  for (kint v : two) EXPECT_EQ(vmark[v - 1], one_first ? -2 : -1) << v;
  for (kint v = np_before + 1; v <= np; ++v) EXPECT_EQ(m.velem[v - 1], 0) << v;
  EXPECT_TRUE(table_faces_exist());
  EXPECT_EQ(check(), "");
}

// The same region with the axis's upper end B a point the earlier rounds
// added inside the volume, 5e-5 above the ring's plane (the crossing at
// alpha 0.99995, numbered among the input points). It is taken onto the
// face as a Steiner point of an earlier edge would be: renumbered np + 1,
// marked, no element made, and the ring tiled (the torus of 256 x 128 left
// a hole there, closed only by a presumed bubble). Once B is an end of a
// boundary edge it keeps its number.
TEST_F(FaceStage, APointAddedInsideNearlyOnTheFaceIsTakenOntoIt) {
  for (const bool on_boundary : {false, true}) {
    SCOPED_TRACE(on_boundary ? "B on a boundary edge" : "B inside");
    tetra_kit::TestMesh shell = tetra_kit::wrapped_bipyramid(7, 1.0);
    // B takes the last number, above the box corners' eight.
    const kint b = shell.np();
    for (int c = 0; c < 3; ++c) std::swap(shell.coor[3 * 1 + c], shell.coor[3 * (b - 1) + c]);
    for (kint &v : shell.elem) v = v == 2 ? b : (v == b ? 2 : v);
    shell.coor[0] = 0.1, shell.coor[1] = 0.05;
    shell.coor[3 * (b - 1)] = 0.1, shell.coor[3 * (b - 1) + 1] = 0.05, shell.coor[3 * (b - 1) + 2] = 5e-5;
    tetra_kit::link_mesh(shell);
    use(std::move(shell), 200, 8);
    prepare_tables();
    ASSERT_EQ(check(), "");
    kint first = 1;
    if (on_boundary) {
      kint is_new = 0, index = 0;
      bdarfa(k, b, 2, 3, heads, fent.data(), fhead.data(), nf, kRoom, heads, eent.data(), ehead.data(), na, 3 * kRoom,
             is_new, index);
      first = nf + 1;
    }
    kint ring[7];
    for (kint i = 0; i < 7; ++i) ring[i] = 3 + i, vmark[2 + i] = -1;
    face[0] = ring[0], face[1] = ring[2], face[2] = ring[4];
    cross[0] = 1, cross[1] = b, cross[2] = -1;
    kint status = -1, count = 1;
    const kint np0 = np, live0 = live();
    const FaceTable t = table();
    sousfa(k, t, first, 0, nullptr, nullptr, 0, eent.data(), ehead.data(), 0, face, ring, 7, ring, 7,
           m.coor.data(), size.data(), m.velem.data(), np, np, np, npmax, m.elem.data(), m.neig.data(), ne, nemax,
           list.data(), 4096, cross.data(), 256, count, mark.data(), stamp, vmark.data(), -1, status);
    EXPECT_FALSE(tet_sd_record(k).m_utvor4.LERROR);
    EXPECT_EQ(check(), "");
    if (on_boundary) {
      EXPECT_GT(m.velem[b - 1], 0);
      EXPECT_NE(vmark[b - 1], -1);
      continue;
    }
    // B left its number for np0 + 1, on the face; the merges then put it
    // onto a ring corner (no element made, only removed).
    EXPECT_EQ(status, 0);
    EXPECT_EQ(m.velem[b - 1], 0);
    EXPECT_EQ(vmark[np0], -1);
    EXPECT_EQ(m.velem[np0], 0);
    EXPECT_EQ(np, np0);
    EXPECT_LT(live(), live0);
    EXPECT_TRUE(tet_sub_faces_tile_border(fent.data(), first, nf, ring, 7));
    EXPECT_TRUE(table_faces_exist());
    for (const auto &f : faces(first))
      for (kint v : f) EXPECT_TRUE((v >= 3 && v <= 9) || v == np0 + 1) << v;
  }
}

// The axis (1, 2) of the seven-ring bipyramid across the fan triangle of
// the ring, its upper end B at height H (the crossing at alpha 1 / (1 + H)
// from A at -1), as sousfa's rows by the crossing's place and the edge's
// kind: at 99.6 % a regular insertion; the same with B a Steiner point of
// an earlier edge (renumbered np + 1 and marked, no element made); a
// boundary edge crossed at 0.7 (nothing inserted, B marked, the pinch
// traced) and at 0.5 (" AUTO-INTERSECTION ", abandoned after a pass that
// dealt with nothing, status 1). The checker after each.
TEST_F(FaceStage, AxisRowsByTheCrossingsPlace) {
  enum Outcome { inserted, renumbered, pinched, refused };
  struct Row {
    const char *name;
    double h;
    bool boundary, earlier_steiner;
    Outcome outcome;
    kint status;
    std::vector<const char *> traced, not_traced;
  } rows[] = {
      {"a regular insertion at 99.6 %", 0.004, false, false, inserted, 0, {}, {" point ste ", " alpha tres grand "}},
      {"B a Steiner point of an earlier edge", 0.004, false, true, renumbered, 0, {" .. la, point ste "},
       {"insertion RATEE"}},
      // B taken as on the face: the ring's fan around it tiles the border.
      {"a boundary edge at 0.7", 3.0 / 7.0, true, false, pinched, 0, {" WARNING b pince FAIT "},
       {" AUTO-INTERSECTION "}},
      {"a boundary edge at 0.5", 1.0, true, false, refused, 1, {" AUTO-INTERSECTION ", " on boucle ou abandon ? "},
       {}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    use(tetra_kit::wrapped_bipyramid(7, 1.0), 200, 8);
    prepare_tables();
    for (kint a : {1, 2}) m.coor[3 * (a - 1)] = 0.1, m.coor[3 * (a - 1) + 1] = 0.05;
    m.coor[5] = row.h;
    ASSERT_EQ(check(), "");
    kint first = 1;
    if (row.boundary) {
      // The axis an edge of the boundary table (a face holding it entered).
      kint is_new = 0, index = 0;
      bdarfa(k, 1, 2, 10, heads, fent.data(), fhead.data(), nf, kRoom, heads, eent.data(), ehead.data(), na,
             3 * kRoom, is_new, index);
      first = nf + 1;
    }
    kint ring[7];
    for (kint i = 0; i < 7; ++i) ring[i] = 3 + i, vmark[2 + i] = -1;
    face[0] = ring[0], face[1] = ring[2], face[2] = ring[4];
    cross[0] = 1, cross[1] = 2, cross[2] = -1;
    kint status = -1, count = 1;
    const kint np0 = np, live0 = live();
    const kint bound = row.earlier_steiner ? 1 : np, top = np;
    tet_sd_record(k).m_utvor1.IMPRE = -1;
    out.clear();
    const FaceTable t = table();
    sousfa(k, t, first, 0, nullptr, nullptr, 0, eent.data(), ehead.data(), 0, face, ring, 7, ring, 7,
           m.coor.data(), size.data(), m.velem.data(), np, bound, top, npmax, m.elem.data(), m.neig.data(), ne,
           nemax, list.data(), 4096, cross.data(), 256, count, mark.data(), stamp, vmark.data(), -1, status);
    tet_sd_record(k).m_utvor1.IMPRE = 0;
    EXPECT_FALSE(tet_sd_record(k).m_utvor4.LERROR);
    EXPECT_EQ(status, row.status);
    for (const char *text : row.traced) EXPECT_NE(out.find(text), std::string::npos) << text;
    for (const char *text : row.not_traced) EXPECT_EQ(out.find(text), std::string::npos) << text;
    switch (row.outcome) {
      case inserted:  // the axis broken, its point merged away again
        EXPECT_FALSE(has_edge(1, 2));
        EXPECT_EQ(np, np0);
        EXPECT_GT(live(), live0);
        break;
      case renumbered:  // B left its number; only merges changed elements
        EXPECT_EQ(m.velem[1], 0);
        EXPECT_LT(live(), live0);
        break;
      case pinched:
      case refused:  // nothing inserted; B marked only when pinched
        EXPECT_EQ(np, np0);
        EXPECT_EQ(live(), live0);
        EXPECT_TRUE(has_edge(1, 2));
        EXPECT_EQ(vmark[1] == -1, row.outcome == pinched);
        break;
    }
    EXPECT_EQ(check(), "");
  }
}

// A face already present, as sousfa's rows around it: with no crossing
// row the face is its own sub-face; an older table entry equal to it is
// zeroed and the face entered again, once; an on-face list too short for
// the face's corners and polygon ends the face as not recovered, never
// written past (the list is sized to its capacity here); 130 failing rows
// (an edge away from the face, crossing no triangle): 127 retried, the
// rest dropped, the second pass dealing with none abandons, and the
// border check still finds the face (status 0).
TEST_F(FaceStage, APresentFaceAsRows) {
  struct Row {
    const char *name;
    bool older_entry;
    kint capacity, failing, status;
  } rows[] = {
      {"no crossing row", false, 16, 0, 0},
      {"an older entry equal to it", true, 16, 0, 0},
      {"an on-face list too short", false, 4, 0, 1},
      {"130 failing rows", false, 256, 130, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    prepare(1);
    kint e = 1;
    while (e <= ne && !(m.row(e)[0] > 0 && std::all_of(m.row(e), m.row(e) + 4, [&](kint v) { return off_boundary(v, 4.0); })))
      ++e;
    ASSERT_LE(e, ne);
    std::copy(m.row(e), m.row(e) + 3, face);
    std::array<kint, 3> sorted = {face[0], face[1], face[2]};
    std::sort(sorted.begin(), sorted.end());
    for (const kint v : face) vmark[v - 1] = -1;
    kint first = 1;
    if (row.older_entry) {
      kint is_new = 0, index = 0;
      bdarfa(k, face[0], face[1], face[2], heads, fent.data(), fhead.data(), nf, kRoom, heads, eent.data(),
             ehead.data(), na, 3 * kRoom, is_new, index);
      first = nf + 1;
    }
    std::vector<kint> rows_in(3 * static_cast<std::size_t>(row.capacity), 0);
    kint count = 0;
    if (row.failing > 0) {
      // One edge away from the face with a shell of at most four elements
      // (no flip changes it), listed FAILING times.
      kint u = 0, w = 0;
      for (kint x = 1; x <= ne && u == 0; ++x) {
        const kint *r = m.row(x);
        if (r[0] <= 0 || std::find_first_of(r, r + 2, face, face + 3) != r + 2) continue;
        kint queued = 0, e0 = 0, len = 0;
        tet_find_edge_in_ball(k, r[0], r[1], m.elem.data(), nullptr, m.neig.data(), list.data(), queued, 4096,
                              m.velem[r[0] - 1], e0, mark.data(), stamp);
        tet_edge_shell_checked(k, e0, r[0], r[1], m.elem.data(), m.neig.data(), len, 4096, list.data());
        if (len >= 3 && len <= 4) u = r[0], w = r[1];
      }
      ASSERT_NE(u, 0);
      for (; count < row.failing; ++count)
        rows_in[3 * count] = u, rows_in[3 * count + 1] = w, rows_in[3 * count + 2] = 0;
    }
    ASSERT_EQ(count, row.failing);
    kint status = -1;
    tet_sd_record(k).m_utvor1.IMPRE = -1;
    out.clear();
    const FaceTable t = table();
    sousfa(k, t, first, 0, nullptr, nullptr, 0, eent.data(), ehead.data(), 0, face, face, 3, face, 3,
           m.coor.data(), size.data(), m.velem.data(), np, np, np, npmax, m.elem.data(), m.neig.data(), ne,
           nemax, list.data(), 4096, rows_in.data(), row.capacity, count, mark.data(), stamp, vmark.data(), -1,
           status);
    tet_sd_record(k).m_utvor1.IMPRE = 0;
    EXPECT_FALSE(tet_sd_record(k).m_utvor4.LERROR);
    EXPECT_EQ(status, row.status);
    EXPECT_TRUE(face_exists(face));
    if (row.status == 0) {
      EXPECT_EQ(faces(), (std::vector<std::array<kint, 3>>{sorted}));
    }
    if (row.older_entry) {
      EXPECT_EQ(fent[0], 0);
    }
    if (row.failing > 0) {
      // The first pass's retry list: its lines before its verdict.
      const std::size_t verdict = out.find(" on boucle ou abandon ? ");
      ASSERT_NE(verdict, std::string::npos);
      kint retried = 0;
      for (std::size_t at = out.find(" arete a retraiter "); at < verdict; at = out.find(" arete a retraiter ", at + 1))
        ++retried;
      EXPECT_EQ(retried, 127);
      EXPECT_NE(out.find("127                    3", verdict), std::string::npos) << out.substr(verdict, 80);
    }
    EXPECT_TRUE(table_faces_exist());
    EXPECT_EQ(check(), "");
  }
}

// Ear clipping of a face polygon: a face of the mesh with no side point is
// one ear; a face whose edge was cut by a point is two, the point a side
// point of the first side; a face the mesh lacks clips nothing. Then the
// removal by kinds puts the side point back onto its edge's end: the face
// whole in the table, the mesh as it was.
TEST_F(FaceStage, ClippingAndRemovalByKinds) {
  prepare(2);
  // An inner face of the grid and the shell of its first edge.
  kint f[3] = {0, 0, 0};
  for (kint e = 1; e <= ne && f[0] == 0; ++e) {
    const kint *r = m.row(e);
    if (r[0] > 0 && off_boundary(r[0], 4.0) && off_boundary(r[1], 4.0) && off_boundary(r[2], 4.0))
      std::copy(r, r + 3, f);
  }
  ASSERT_NE(f[0], 0);
  kint polygon[8] = {f[0], f[1], f[2]}, labels[8], clipped = 0, status = -1;
  const FaceTable t = table();
  tet_clip_face_polygon(k, m.elem.data(), m.neig.data(), ne, m.velem.data(), f, polygon, 3, clipped,
                        mark.data(), stamp, labels, status, t);
  EXPECT_EQ(clipped, 1);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(faces().size(), 1u);
  // Cut the edge (f0, f1) at its middle.
  kint queued = 0, e0 = 0, len = 0;
  tet_find_edge_in_ball(k, f[0], f[1], m.elem.data(), nullptr, m.neig.data(), list.data(), queued, 4096,
                        m.velem[f[0] - 1], e0, mark.data(), stamp);
  ASSERT_GT(e0, 0);
  tet_edge_shell_checked(k, e0, f[0], f[1], m.elem.data(), m.neig.data(), len, 4096, list.data());
  const kint p = np + 1;
  for (int c = 0; c < 3; ++c)
    m.coor[3 * (p - 1) + c] = 0.5 * (m.coor[3 * (f[0] - 1) + c] + m.coor[3 * (f[1] - 1) + c]);
  kint ok = 0;
  coquep(k, f[0], f[1], p, len, list.data(), m.elem.data(), m.neig.data(), m.coor.data(), nemax, ne, 0, np,
         m.velem.data(), ok);
  ASSERT_EQ(ok, 1);
  ASSERT_EQ(check(), "");
  const kint elements = live();
  nf = 0;
  std::fill(fhead.begin(), fhead.end(), 0);
  kint side[4] = {f[0], p, f[1], f[2]};
  tet_clip_face_polygon(k, m.elem.data(), m.neig.data(), ne, m.velem.data(), f, side, 4, clipped, mark.data(),
                        stamp, labels, status, t);
  EXPECT_EQ(clipped, 2);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(labels[1], 1);  // p lies on the first side
  EXPECT_EQ(faces().size(), 2u);
  EXPECT_TRUE(table_faces_exist());
  // The whole face is no element face any more.
  kint whole[3] = {f[0], f[1], f[2]};
  tet_clip_face_polygon(k, m.elem.data(), m.neig.data(), ne, m.velem.data(), f, whole, 3, clipped,
                        mark.data(), stamp, labels, status, t);
  EXPECT_EQ(clipped, 0);
  EXPECT_EQ(status, 1);

  // p is the added point of the chain (f0, f1): back onto f0 or f1.
  const kint ends[2] = {f[0], f[1]}, pieces[2] = {2, p};
  kint removed = 0;
  tet_remove_points_by_kind(k, t, ends, pieces, 1, m.coor.data(), m.velem.data(), np - 1, np, m.elem.data(),
                            m.neig.data(), mark.data(), stamp, removed);
  EXPECT_EQ(removed, 1);
  EXPECT_EQ(m.velem[p - 1], 0);
  std::array<kint, 3> sorted = {f[0], f[1], f[2]};
  std::sort(sorted.begin(), sorted.end());
  // The face is back, marked final on the second scan (input corners only).
  EXPECT_EQ(faces(), (std::vector<std::array<kint, 3>>{sorted}));
  for (kint e = 1; e <= nf; ++e) {
    if (fent[4 * (e - 1)] != 0) {
      EXPECT_LT(fent[4 * (e - 1)], 0) << e;
    }
  }
  EXPECT_TRUE(table_faces_exist());
  EXPECT_EQ(live(), elements - len);
  EXPECT_EQ(check(), "");
}

// The stage driver on a grid with a hidden face among the input faces: the
// faces present are kept, the hidden one is split by its piercing edge and
// its added point removed again, so that every input face ends in the table
// and in the mesh with no added point left. An input face with an edge
// that is neither in the mesh nor a required edge is counted unrecovered
// with " TTT3FA, PAS DE SUITE " even at print level 0.
TEST_F(FaceStage, TheDriverRecoversAHiddenFace) {
  prepare(3);
  ASSERT_TRUE(hide_inner_face(4.0, face, apex));
  tetra_kit::HashTables input(static_cast<std::size_t>(heads));
  input.add_face(face[0], face[1], face[2]);
  kint present = 0;
  for (kint e = 1; e <= ne && present < 3; ++e) {
    const kint *r = m.row(e);
    if (r[0] <= 0 || r[0] + r[1] + r[2] < 30) continue;
    input.add_face(r[0], r[1], r[2]);
    ++present;
  }
  std::vector<kint> work(4 * static_cast<std::size_t>(nemax), 0),
      req_heads(static_cast<std::size_t>(heads) + 1, 0);
  const kint nfhead = static_cast<kint>(input.fhead.size()), nehead = heads, nreq = 0, capacity = 4 * nemax;
  const kint np_before = np;
  kint unrecovered = -1;
  const FaceTable t = table();
  ttt3fa(k, input.fent.data(), input.fhead.data(), nfhead, input.nf(), eent.data(), ehead.data(), nehead, t,
         nreq, nullptr, nullptr, req_heads.data(), m.elem.data(), m.neig.data(), nemax, ne, m.coor.data(),
         size.data(), m.velem.data(), npmax, np, np_before, mark.data(), stamp, work.data(), capacity,
         vmark.data(), npmax, unrecovered);
  EXPECT_FALSE(tet_sd_record(k).m_utvor4.LERROR) << tet_sd_record(k).m_utvor6.NAMERR.view();
  EXPECT_EQ(unrecovered, 0);
  EXPECT_TRUE(face_exists(face));
  for (kint v = np_before + 1; v <= np; ++v) EXPECT_EQ(m.velem[v - 1], 0) << v;
  EXPECT_TRUE(table_faces_exist());
  EXPECT_EQ(faces().size(), static_cast<std::size_t>(input.nf()));
  EXPECT_EQ(check(), "");

  // A face across the grid (its edges are no mesh edges, none required).
  prepare(3);
  tetra_kit::HashTables bad(static_cast<std::size_t>(heads));
  const kint far[3] = {nearest(1, 1, 1), nearest(3, 1, 1), nearest(1, 3, 3)};
  bad.add_face(far[0], far[1], far[2]);
  out.clear();
  tet_sd_record(k).m_utvor1.IMPRE = 0;
  const FaceTable t2 = table();
  ttt3fa(k, bad.fent.data(), bad.fhead.data(), nfhead, bad.nf(), eent.data(), ehead.data(), nehead, t2, nreq,
         nullptr, nullptr, req_heads.data(), m.elem.data(), m.neig.data(), nemax, ne, m.coor.data(),
         size.data(), m.velem.data(), npmax, np, np, mark.data(), stamp, work.data(), capacity, vmark.data(),
         npmax, unrecovered);
  EXPECT_FALSE(tet_sd_record(k).m_utvor4.LERROR);
  EXPECT_EQ(unrecovered, 1);
  EXPECT_NE(out.find(" TTT3FA, PAS DE SUITE "), std::string::npos) << out;
  EXPECT_EQ(check(), "");

  // A face table of fewer than 30 heads: no input face is visited (the
  // hidden face stays hidden, nothing entered or split, none counted), and
  // the Steiner stages still run.
  prepare(3);
  ASSERT_TRUE(hide_inner_face(4.0, face, apex));
  tetra_kit::HashTables small(static_cast<std::size_t>(heads));
  small.add_face(face[0], face[1], face[2]);
  out.clear();
  tet_sd_record(k).m_utvor1.IMPRE = -1;
  const kint np_small = np, ne_small = ne;
  const FaceTable t3 = table();
  ttt3fa(k, small.fent.data(), small.fhead.data(), 29, small.nf(), eent.data(), ehead.data(), nehead, t3, nreq,
         nullptr, nullptr, req_heads.data(), m.elem.data(), m.neig.data(), nemax, ne, m.coor.data(), size.data(),
         m.velem.data(), npmax, np, np, mark.data(), stamp, work.data(), capacity, vmark.data(), npmax,
         unrecovered);
  tet_sd_record(k).m_utvor1.IMPRE = 0;
  EXPECT_FALSE(tet_sd_record(k).m_utvor4.LERROR);
  EXPECT_EQ(unrecovered, 0);
  EXPECT_TRUE(faces().empty());
  EXPECT_FALSE(face_exists(face));
  EXPECT_EQ(np, np_small);
  EXPECT_EQ(ne, ne_small);
  EXPECT_NE(out.find(" ===> STPOFA, "), std::string::npos) << out;
  EXPECT_EQ(check(), "");
}

}  // namespace

namespace {

// A point P on an inner edge (a, b) of a grid, the edge's shell cut there,
// and two faces (a, b, c) and (a, b, d) through the edge entered as their
// four sub-faces: the (2, 2) case of stpoar, P split across the two faces.
// With one face (a, b, c) a side stpoa1 completes the open fan into a
// separating surface; with three faces (a, b, c), (a, b, d), (a, b, g)
// stpoa3 splits P into one copy a sector. Each time the table holds the
// faces again, each a face of the mesh, and the mesh is valid.
TEST_F(FaceStage, APointOnASplitEdgeLeavesTheBoundary) {
  int three_face_runs = 0;
  for (unsigned seed : {1u, 2u, 3u})
    for (int walls : {2, 1, 3}) {
    SCOPED_TRACE(seed);
    SCOPED_TRACE(std::to_string(walls) + " faces a sub-edge");
    SplitEdge se;
    const bool split = split_inner_edge(seed, walls == 3, se);
    if (walls == 3 && !split) continue;
    ASSERT_TRUE(split);
    const kint a = se.a, b = se.b, p = se.p, c = se.ring[0], d = se.ring[1], g = se.ring[2], np_fixed = se.np_fixed;
    three_face_runs += walls == 3;
    const FaceTable t = table();
    std::vector<std::array<kint, 3>> subs = {{a, p, c}, {p, b, c}, {a, p, d}, {p, b, d}, {a, p, g}, {p, b, g}};
    subs.resize(2 * static_cast<std::size_t>(walls));
    for (const auto &f : subs) {
      kint is_new = 0, index = 0;
      bdarfa(k, f[0], f[1], f[2], heads, fent.data(), fhead.data(), nf, kRoom, heads, eent.data(),
             ehead.data(), na, 3 * kRoom, is_new, index);
    }
    ASSERT_TRUE(table_faces_exist());
    const kint ends[2] = {a, b}, pieces[2] = {2, p};
    std::vector<kint> work(6 * 400, 0);
    kint status = -5;
    stpoar(k, t, ends, pieces, 1, m.coor.data(), size.data(), m.velem.data(), np, np_fixed, np, npmax,
           m.elem.data(), m.neig.data(), ne, nemax, work.data(), 400, mark.data(), stamp, status);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(tet_sd_record(k).m_utvor4.LERROR);
    std::vector<std::array<kint, 3>> want = {{a, b, c}, {a, b, d}, {a, b, g}};
    want.resize(static_cast<std::size_t>(walls));
    for (auto &f : want) std::sort(f.begin(), f.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(faces(), want);
    EXPECT_TRUE(table_faces_exist());
    EXPECT_EQ(check(), "");
  }
  EXPECT_GT(three_face_runs, 0);
}

}  // namespace

namespace {

// The (2, 2) split with room for one flat pair only: the re-triangulation
// of the link fails, and that is a failure (-1), never a clean boundary;
// the pairs it began are dropped, the table and the elements as they were
// (rows turned in place at most).
TEST_F(FaceStage, AFailedLinkTriangulationIsAFailure) {
  SplitEdge se;
  ASSERT_TRUE(split_inner_edge(1, false, se));
  const kint a = se.a, b = se.b, p = se.p, c = se.ring[0], d = se.ring[1];
  const FaceTable t = table();
  for (const auto &f : {std::array<kint, 3>{a, p, c}, std::array<kint, 3>{p, b, c}, std::array<kint, 3>{a, p, d},
                        std::array<kint, 3>{p, b, d}}) {
    kint is_new = 0, index = 0;
    bdarfa(k, f[0], f[1], f[2], heads, fent.data(), fhead.data(), nf, kRoom, heads, eent.data(), ehead.data(), na,
           3 * kRoom, is_new, index);
  }
  const auto faces0 = faces();
  const auto elem0 = m.elem;
  const kint ne0 = ne, np0 = np;
  const kint ends[2] = {a, b}, pieces[2] = {2, p};
  std::vector<kint> work(6 * 400, 0);
  kint status = -5;
  stpoar(k, t, ends, pieces, 1, m.coor.data(), size.data(), m.velem.data(), np, se.np_fixed, np, npmax,
         m.elem.data(), m.neig.data(), ne, ne0 + 3, work.data(), 400, mark.data(), stamp, status);
  EXPECT_EQ(status, -1);
  EXPECT_FALSE(tet_sd_record(k).m_utvor4.LERROR);
  EXPECT_EQ(ne, ne0);
  EXPECT_EQ(np, np0);
  // The same elements, rows turned in place at most.
  for (kint e = 0; e < ne0; ++e) {
    std::array<kint, 4> was{}, is{};
    std::copy_n(elem0.begin() + 4 * e, 4, was.begin());
    std::copy_n(m.elem.begin() + 4 * e, 4, is.begin());
    std::sort(was.begin(), was.end());
    std::sort(is.begin(), is.end());
    EXPECT_EQ(is, was) << e + 1;
  }
  EXPECT_EQ(faces(), faces0);
  EXPECT_EQ(check(), "");
}

// The split point p of (a, b) by the faces on its two sub-edges, the
// rows stpoar does not split: one face (dropped, p relaxed); (1, 2) (the
// face holding prev dropped, then (0, 2) skipped); (4, 4) and (0, 0)
// (skipped: only skipped points left gives their count, the table kept);
// a face with two equal vertices (dropped silently, or LERROR when its
// largest vertex is a Steiner point). The mesh checker after each.
TEST_F(FaceStage, SplitEdgePointsStpoarDoesNotSplit) {
  enum Sym : int { A, B, P, C, D, G, H };
  using Face = std::array<int, 3>;
  struct Row {
    const char *name;
    std::vector<Face> faces;
    kint status;
    std::vector<Face> left;
    bool error;
  } rows[] = {
      {"one face", {{A, P, C}}, 0, {}, false},
      {"(1, 2)", {{A, P, C}, {P, B, C}, {P, B, D}}, 1, {{P, B, C}, {P, B, D}}, false},
      {"(4, 4)",
       {{A, P, C}, {P, B, C}, {A, P, D}, {P, B, D}, {A, P, G}, {P, B, G}, {A, P, H}, {P, B, H}},
       1,
       {{A, P, C}, {P, B, C}, {A, P, D}, {P, B, D}, {A, P, G}, {P, B, G}, {A, P, H}, {P, B, H}},
       false},
      {"(0, 0)", {{P, C, D}, {P, D, G}}, 1, {{P, C, D}, {P, D, G}}, false},
      {"two equal input vertices", {{C, C, D}}, 0, {}, false},
      {"two equal vertices, the largest a Steiner point", {{C, P, P}}, -1, {}, true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    SplitEdge se;
    ASSERT_TRUE(split_inner_edge(1, false, se));
    ASSERT_NE(se.ring[3], 0);
    const kint sym[7] = {se.a, se.b, se.p, se.ring[0], se.ring[1], se.ring[2], se.ring[3]};
    const auto triple = [&](const Face &f) {
      std::array<kint, 3> x = {sym[f[0]], sym[f[1]], sym[f[2]]};
      std::sort(x.begin(), x.end());
      return x;
    };
    for (const Face &f : row.faces) {
      const std::array<kint, 3> x = triple(f);
      if (x[0] == x[1] || x[1] == x[2]) {
        // bdarfa would not take it: the record as a damaged table holds it.
        ++nf;
        const kint e[4] = {x[0], x[2], x[0] + x[1] + x[2], 0};
        std::copy(e, e + 4, fent.begin() + 4 * (nf - 1));
        continue;
      }
      kint is_new = 0, index = 0;
      bdarfa(k, x[0], x[1], x[2], heads, fent.data(), fhead.data(), nf, kRoom, heads, eent.data(), ehead.data(), na,
             3 * kRoom, is_new, index);
    }
    std::vector<std::array<kint, 3>> want;
    for (const Face &f : row.left) want.push_back(triple(f));
    std::sort(want.begin(), want.end());
    const FaceTable t = table();
    const kint ends[2] = {se.a, se.b}, pieces[2] = {2, se.p};
    std::vector<kint> work(6 * 400, 0);
    kint status = -5;
    stpoar(k, t, ends, pieces, 1, m.coor.data(), size.data(), m.velem.data(), np, se.np_fixed, np, npmax,
           m.elem.data(), m.neig.data(), ne, nemax, work.data(), 400, mark.data(), stamp, status);
    EXPECT_EQ(status, row.status);
    EXPECT_EQ(tet_sd_record(k).m_utvor4.LERROR, row.error);
    tet_sd_record(k).m_utvor4.LERROR = false;
    EXPECT_EQ(faces(), want);
    EXPECT_EQ(check(), "");
  }
}

// A three-face split point with little element room: whatever step runs
// short (the centroid splits, the twin pairs of the walls), P is either
// taken off with its three faces back, or stays with its six faces and no
// copy of it is left in the mesh; the table matches the mesh, the mesh
// stays sound.
TEST_F(FaceStage, AThreeFacePointWithLittleRoomLeavesNoCopyBehind) {
  int runs = 0;
  for (unsigned seed : {1u, 2u, 3u})
    for (kint room : {2, 6, 10, 14, 20, 28}) {
      SCOPED_TRACE(std::to_string(seed) + " room " + std::to_string(room));
      SplitEdge se;
      if (!split_inner_edge(seed, true, se)) continue;
      ++runs;
      const kint a = se.a, b = se.b, p = se.p;
      for (int w = 0; w < 3; ++w)
        for (const auto &f : {std::array<kint, 3>{a, p, se.ring[w]}, std::array<kint, 3>{p, b, se.ring[w]}}) {
          kint is_new = 0, index = 0;
          bdarfa(k, f[0], f[1], f[2], heads, fent.data(), fhead.data(), nf, kRoom, heads, eent.data(),
                 ehead.data(), na, 3 * kRoom, is_new, index);
        }
      const FaceTable t = table();
      const kint ends[2] = {a, b}, pieces[2] = {2, p};
      std::vector<kint> work(6 * 400, 0);
      kint status = -5;
      stpoar(k, t, ends, pieces, 1, m.coor.data(), size.data(), m.velem.data(), np, se.np_fixed, np, npmax,
             m.elem.data(), m.neig.data(), ne, std::min(nemax, ne + room), work.data(), 400, mark.data(), stamp,
             status);
      // Up to ten free slots the centroid split of a bad element is
      // refused: asked again, the element is handed back, never a success.
      if (room <= 10) {
        EXPECT_EQ(status, 1);
      }
      tet_sd_record(k).m_utvor4.LERROR = tet_sd_record(k).m_utvor4.LPLMEM = false;
      EXPECT_TRUE(table_faces_exist());
      if (status == 0) {
        std::vector<std::array<kint, 3>> want;
        for (kint w = 0; w < 3; ++w) {
          std::array<kint, 3> f = {a, b, se.ring[w]};
          std::sort(f.begin(), f.end());
          want.push_back(f);
        }
        std::sort(want.begin(), want.end());
        EXPECT_EQ(faces(), want);
      } else {
        // P stays, its six faces with it; a point the failed steps left
        // (a centroid) is never a copy of P at P's place.
        EXPECT_GT(m.velem[p - 1], 0);
        EXPECT_EQ(faces().size(), 6u);
        for (kint v = p + 1; v <= np; ++v) {
          if (m.velem[v - 1] < 1) continue;
          const auto at = [&](kint x) { return m.coor.begin() + 3 * (x - 1); };
          EXPECT_FALSE(std::equal(at(v), at(v) + 3, at(p))) << v;
        }
      }
      EXPECT_EQ(check(), "");
    }
  EXPECT_GT(runs, 0);
}

// A point P inside a disc of seven table faces: the axis of a seven-element
// shell cut at the ring's plane, the triangles (ring edge, P) entered. P
// leaves the disc: the ring re-triangulated by five triangles of its own
// vertices in the table and in the mesh, the mesh valid.
TEST_F(FaceStage, APointInsideAFaceLeavesTheBoundary) {
  // At print level -6 with the standard input closed the traces are
  // written and nothing waits: the same faces and mesh as at level 0.
  std::vector<std::array<kint, 3>> quiet_tiles;
  kint quiet_ne = 0, quiet_np = 0;
  for (const kint level : {0, -6}) {
    SCOPED_TRACE(level);
    use(tetra_kit::wrapped_bipyramid(7, 1.0), 200, 8);
    prepare_tables();
    tet_sd_record(k).m_utvor1.IMPRE = level;
    kint queued = 0, e0 = 0, len = 0;
    tet_find_edge_in_ball(k, 1, 2, m.elem.data(), nullptr, m.neig.data(), list.data(), queued, 4096, m.velem[0],
                          e0, mark.data(), stamp);
    tet_edge_shell_checked(k, e0, 1, 2, m.elem.data(), m.neig.data(), len, 4096, list.data());
    ASSERT_EQ(len, 7);
    const kint p = np + 1, np_at_start = np;
    m.coor[3 * (p - 1)] = m.coor[3 * (p - 1) + 1] = m.coor[3 * (p - 1) + 2] = 0.0;
    kint ok = 0;
    coquep(k, 1, 2, p, len, list.data(), m.elem.data(), m.neig.data(), m.coor.data(), nemax, ne, 0, np,
           m.velem.data(), ok);
    ASSERT_EQ(ok, 1);
    const FaceTable t = table();
    for (kint i = 0; i < 7; ++i) {
      kint is_new = 0, index = 0;
      bdarfa(k, 3 + i, 3 + (i + 1) % 7, p, heads, fent.data(), fhead.data(), nf, kRoom, heads, eent.data(),
             ehead.data(), na, 3 * kRoom, is_new, index);
    }
    ASSERT_TRUE(table_faces_exist());
    std::vector<kint> work(6 * 400, 0);
    kint result = -5;
    const int input = level < 0 ? dup(0) : -1;
    if (level < 0) close(0);
    out.clear();
    stpofa(k, t, nullptr, nullptr, 0, m.coor.data(), size.data(), m.velem.data(), np, np_at_start, npmax,
           m.elem.data(), m.neig.data(), ne, nemax, work.data(), 400, mark.data(), stamp, result);
    if (level < 0) {
      dup2(input, 0);
      close(input);
      EXPECT_NE(out.find("STPOFA"), std::string::npos);
    }
    tet_sd_record(k).m_utvor1.IMPRE = 0;
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(tet_sd_record(k).m_utvor4.LERROR);
    const std::vector<std::array<kint, 3>> tiles = faces();
    EXPECT_EQ(tiles.size(), 5u);
    for (const auto &f : tiles)
      for (kint v : f) EXPECT_TRUE(v >= 3 && v <= 9) << v;
    EXPECT_TRUE(table_faces_exist());
    EXPECT_EQ(check(), "");
    if (level == 0) {
      quiet_tiles = tiles, quiet_ne = ne, quiet_np = np;
    } else {
      EXPECT_EQ(tiles, quiet_tiles);
      EXPECT_EQ(ne, quiet_ne);
      EXPECT_EQ(np, quiet_np);
    }
  }
}

}  // namespace

namespace {

// The shared face (2, 3, 4) of two_tetrahedra split at P = 6 into three
// table sub-faces: stpofa takes P off, the face (2, 3, 4) alone is left in
// the table, and once both copies of P are merged away the two original
// elements are back. With P not above the points at start nothing but the
// marks changes.
TEST_F(FaceStage, AFaceOfTwoTetrahedraSplitByAPoint) {
  struct Row {
    const char *name;
    kint np_at_start;
  } rows[] = {{"P above the points at start", 5}, {"no face above the points at start", 6}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    use(tetra_kit::two_tetrahedra_split_face(), 60, 6);
    prepare_tables();
    const kint p = 6;
    for (const auto &f : {std::array<kint, 3>{2, 3, p}, std::array<kint, 3>{3, 4, p}, std::array<kint, 3>{2, 4, p}}) {
      kint is_new = 0, index = 0;
      bdarfa(k, f[0], f[1], f[2], heads, fent.data(), fhead.data(), nf, kRoom, heads, eent.data(), ehead.data(), na,
             3 * kRoom, is_new, index);
    }
    ASSERT_TRUE(table_faces_exist());
    const std::vector<kint> elem0(m.elem.begin(), m.elem.begin() + 4 * ne);
    const auto faces0 = faces();
    const kint ne0 = ne, np0 = np;
    const FaceTable t = table();
    std::vector<kint> work(6 * 60, 0);
    kint result = -5;
    stpofa(k, t, nullptr, nullptr, 0, m.coor.data(), size.data(), m.velem.data(), np, row.np_at_start, npmax,
           m.elem.data(), m.neig.data(), ne, nemax, work.data(), 60, mark.data(), stamp, result);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(tet_sd_record(k).m_utvor4.LERROR);
    EXPECT_EQ(check(), "");
    EXPECT_TRUE(table_faces_exist());
    if (row.np_at_start == np0) {
      EXPECT_EQ(faces(), faces0);
      EXPECT_EQ(ne, ne0);
      EXPECT_EQ(np, np0);
      EXPECT_TRUE(std::equal(elem0.begin(), elem0.end(), m.elem.begin()));
      continue;
    }
    EXPECT_EQ(faces(), (std::vector<std::array<kint, 3>>{{2, 3, 4}}));
    // No live element holds P or its copy: the two originals, as sorted sets.
    std::vector<std::array<kint, 4>> left;
    for (kint e = 1; e <= ne; ++e) {
      const kint *r = m.row(e);
      if (r[0] <= 0) continue;
      std::array<kint, 4> x = {r[0], r[1], r[2], r[3]};
      std::sort(x.begin(), x.end());
      left.push_back(x);
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::array<kint, 4>>{{1, 2, 3, 4}, {2, 3, 4, 5}}));
  }
}

}  // namespace

namespace {

// The (2, 2) split point of a grid mirrored: every sub-face of its link
// has two negatively oriented elements of small volume. stpoar turns the
// loop once, then skips P (status: one skipped point) with the mesh and
// the table as they were.
TEST_F(FaceStage, ALinkOfNegativelyOrientedPairsIsSkippedAfterOneTurn) {
  SplitEdge se;
  ASSERT_TRUE(split_inner_edge(1, false, se));
  const kint a = se.a, b = se.b, p = se.p, c = se.ring[0], d = se.ring[1];
  for (const auto &f : {std::array<kint, 3>{a, p, c}, std::array<kint, 3>{p, b, c}, std::array<kint, 3>{a, p, d},
                        std::array<kint, 3>{p, b, d}}) {
    kint is_new = 0, index = 0;
    bdarfa(k, f[0], f[1], f[2], heads, fent.data(), fhead.data(), nf, kRoom, heads, eent.data(), ehead.data(), na,
           3 * kRoom, is_new, index);
  }
  const auto mirror = [&] {
    for (kint v = 1; v <= np; ++v) m.coor[3 * (v - 1)] = -m.coor[3 * (v - 1)];
  };
  mirror();
  // Vertex sets: turning the loop rotates element rows in place.
  const auto sets = [&] {
    std::vector<std::array<kint, 4>> x(static_cast<std::size_t>(ne));
    for (kint e = 1; e <= ne; ++e) {
      std::copy(m.row(e), m.row(e) + 4, x[e - 1].begin());
      std::sort(x[e - 1].begin(), x[e - 1].end());
    }
    return x;
  };
  const auto elem0 = sets();
  const auto faces0 = faces();
  const kint ne0 = ne, np0 = np;
  const FaceTable t = table();
  const kint ends[2] = {a, b}, pieces[2] = {2, p};
  std::vector<kint> work(6 * 400, 0);
  kint status = -5;
  stpoar(k, t, ends, pieces, 1, m.coor.data(), size.data(), m.velem.data(), np, se.np_fixed, np, npmax,
         m.elem.data(), m.neig.data(), ne, nemax, work.data(), 400, mark.data(), stamp, status);
  EXPECT_EQ(status, 1);
  EXPECT_FALSE(tet_sd_record(k).m_utvor4.LERROR);
  EXPECT_EQ(faces(), faces0);
  EXPECT_EQ(ne, ne0);
  EXPECT_EQ(np, np0);
  EXPECT_EQ(sets(), elem0);
  mirror();
  EXPECT_TRUE(table_faces_exist());
  EXPECT_EQ(check(), "");
}

}  // namespace

namespace {

// One face on each sub-edge of p, (a, p, c) and (p, b, d), and a third
// listed face (p, u, v) of the shell away from them: it lies inside one
// side of the ball, so it cannot be a separating face. stpoa1 gives up on
// p (skipped: one point left): p is only smoothed, never removed while
// table faces still name it; the table matches the mesh.
TEST_F(FaceStage, AListedFaceInsideOneSideLeavesThePointOnTheEdge) {
  SplitEdge se;
  ASSERT_TRUE(split_inner_edge(1, false, se));
  const kint a = se.a, b = se.b, p = se.p, c = se.ring[0], d = se.ring[1];
  kint u = 0, v = 0;
  for (kint e = 1; e <= ne && u == 0; ++e) {
    const kint *r = m.row(e);
    if (r[0] <= 0 || std::find(r, r + 4, p) == r + 4 || std::find(r, r + 4, a) == r + 4) continue;
    std::vector<kint> rest;
    for (int j = 0; j < 4; ++j)
      if (r[j] != p && r[j] != a) rest.push_back(r[j]);
    if (std::find(rest.begin(), rest.end(), c) == rest.end() && std::find(rest.begin(), rest.end(), d) == rest.end())
      u = rest[0], v = rest[1];
  }
  ASSERT_NE(u, 0);
  for (const auto &f : {std::array<kint, 3>{a, p, c}, std::array<kint, 3>{p, b, d}, std::array<kint, 3>{p, u, v}}) {
    kint is_new = 0, index = 0;
    bdarfa(k, f[0], f[1], f[2], heads, fent.data(), fhead.data(), nf, kRoom, heads, eent.data(), ehead.data(), na,
           3 * kRoom, is_new, index);
  }
  ASSERT_TRUE(table_faces_exist());
  const auto faces0 = faces();
  const FaceTable t = table();
  const kint ends[2] = {a, b}, pieces[2] = {2, p};
  std::vector<kint> work(6 * 400, 0);
  kint status = -5;
  tet_sd_record(k).m_utvor1.IMPRE = -6;
  out.clear();
  stpoar(k, t, ends, pieces, 1, m.coor.data(), size.data(), m.velem.data(), np, se.np_fixed, np, npmax,
         m.elem.data(), m.neig.data(), ne, nemax, work.data(), 400, mark.data(), stamp, status);
  tet_sd_record(k).m_utvor1.IMPRE = 0;
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("manque la face separatrice"), std::string::npos) << out;
  EXPECT_FALSE(tet_sd_record(k).m_utvor4.LERROR);
  EXPECT_EQ(faces(), faces0);
  EXPECT_GT(m.velem[p - 1], 0);
  EXPECT_TRUE(table_faces_exist());
  EXPECT_EQ(check(), "");
}

}  // namespace
namespace {

// The point p on the axis of a wrapped bipyramid, split there (coquep),
// with a table disc around it. Through an element with two of its faces,
// (3, 1, p, 4) and the ones after it, the disc is moved across that element
// (its faces toggled) and p taken up again until no face holds it: the
// faces left tile the disc's own border. A disc open at one edge is never
// taken for clean: -1, the table and the mesh as they were. Entered in its
// middle, its chain meets a dead end: the faces there leave the table
// (" pas trouve " with the vertex) and the next pass goes on, until the
// faces left chain without closing (-1).
TEST_F(FaceStage, DiscsThroughAnElementOrOpen) {
  using Tri = std::array<kint, 3>;
  const kint p = 24;
  struct Row {
    const char *name;
    std::vector<Tri> disc;
    kint result;
    std::vector<Tri> left;  // empty: the table as before
    std::vector<kint> dead_ends;
  } rows[] = {
      {"a disc through an element with two of its faces",
       {{1, 3, p}, {1, 4, p}, {4, 5, p}, {5, 6, p}, {6, 7, p}, {7, 8, p}, {8, 9, p}, {9, 3, p}},
       0,
       {{1, 3, 9}, {1, 4, 5}, {1, 5, 6}, {1, 6, 7}, {1, 7, 8}, {1, 8, 9}},
       {}},
      {"a disc open at one edge", {{3, 4, p}, {4, 5, p}, {5, 6, p}, {6, 7, p}, {7, 8, p}, {8, 9, p}}, -1, {}, {}},
      {"the same entered in its middle",
       {{5, 6, p}, {3, 4, p}, {4, 5, p}, {6, 7, p}, {7, 8, p}, {8, 9, p}},
       -1,
       {{3, 4, p}, {4, 5, p}},
       {9, 8, 7, 6}},
  };
  // The border of a set of triangles: the edges held by one of them.
  const auto border = [](const std::vector<Tri> &tris) {
    std::vector<std::array<kint, 2>> edges, once;
    for (const Tri &f : tris)
      for (int j = 0; j < 3; ++j) edges.push_back({std::min(f[j], f[(j + 1) % 3]), std::max(f[j], f[(j + 1) % 3])});
    std::sort(edges.begin(), edges.end());
    for (std::size_t i = 0; i < edges.size(); ++i) {
      std::size_t j = i;
      while (j + 1 < edges.size() && edges[j + 1] == edges[i]) ++j;
      if (j == i) once.push_back(edges[i]);
      i = j;
    }
    return once;
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    use(tetra_kit::wrapped_bipyramid(7, 1.0), 200, 8);
    prepare_tables();
    kint queued = 0, e0 = 0, len = 0;
    tet_find_edge_in_ball(k, 1, 2, m.elem.data(), nullptr, m.neig.data(), list.data(), queued, 4096, m.velem[0],
                          e0, mark.data(), stamp);
    tet_edge_shell_checked(k, e0, 1, 2, m.elem.data(), m.neig.data(), len, 4096, list.data());
    ASSERT_EQ(np + 1, p);
    const kint np_at_start = np;
    m.coor[3 * (p - 1)] = m.coor[3 * (p - 1) + 1] = m.coor[3 * (p - 1) + 2] = 0.0;
    kint ok = 0;
    coquep(k, 1, 2, p, len, list.data(), m.elem.data(), m.neig.data(), m.coor.data(), nemax, ne, 0, np,
           m.velem.data(), ok);
    ASSERT_EQ(ok, 1);
    for (const Tri &f : row.disc) {
      kint is_new = 0, index = 0;
      bdarfa(k, f[0], f[1], f[2], heads, fent.data(), fhead.data(), nf, kRoom, heads, eent.data(), ehead.data(), na,
             3 * kRoom, is_new, index);
    }
    ASSERT_TRUE(table_faces_exist());
    const auto faces0 = faces();
    // Vertex sets: the walls are turned in place.
    const auto sets = [&] {
      std::vector<std::array<kint, 4>> x(static_cast<std::size_t>(ne));
      for (kint e = 1; e <= ne; ++e) {
        std::copy(m.row(e), m.row(e) + 4, x[e - 1].begin());
        std::sort(x[e - 1].begin(), x[e - 1].end());
      }
      return x;
    };
    const auto elem0 = sets();
    const FaceTable t = table();
    std::vector<kint> work(6 * 400, 0);
    kint result = -5;
    tet_sd_record(k).m_utvor1.IMPRE = -1;
    out.clear();
    stpofa(k, t, nullptr, nullptr, 0, m.coor.data(), size.data(), m.velem.data(), np, np_at_start, npmax,
           m.elem.data(), m.neig.data(), ne, nemax, work.data(), 400, mark.data(), stamp, result);
    tet_sd_record(k).m_utvor1.IMPRE = 0;
    EXPECT_FALSE(tet_sd_record(k).m_utvor4.LERROR);
    EXPECT_EQ(result, row.result);
    EXPECT_TRUE(table_faces_exist());
    EXPECT_EQ(check(), "");
    if (row.left.empty()) {
      EXPECT_EQ(faces(), faces0);
      EXPECT_EQ(sets(), elem0);
      continue;
    }
    if (!row.dead_ends.empty()) {
      // One trace a dead end, in the order met.
      std::size_t at = 0;
      for (const kint v : row.dead_ends) {
        at = out.find(std::string(KernelLine().text(" pas trouve ").integer(v).view()) + "\n", at);
        ASSERT_NE(at, std::string::npos) << v << "\n" << out;
      }
      EXPECT_EQ(faces(), row.left);
      EXPECT_EQ(sets(), elem0);
      continue;
    }
    EXPECT_NE(out.find("a plus d'une face"), std::string::npos) << out;
    std::vector<Tri> left = row.left;
    std::sort(left.begin(), left.end());
    EXPECT_EQ(faces(), left);
    EXPECT_EQ(border(faces()), border(row.disc));
  }
}

}  // namespace

namespace {

// The piercing list on broken inputs: in a sound mesh every row is an
// edge of an element, so its shell is always found; a vertex whose
// element entry was lost (VELEM 0) stops it. With the hidden face's one
// piercing edge that is COQPER02; with two rows (a second 2-3 flip, of a
// face of the first flip's elements, adds an edge through the face) the
// front's search fails on the first row: COQPER03.
TEST_F(FaceStage, PiercingListOnBrokenInputs) {
  struct Row {
    const char *name;
    bool second_flip;
    const char *error;
  } rows[] = {{"the only piercing edge missing", false, "COQPER02"},
              {"a listed edge missing", true, "COQPER03"}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    bool shown = false;
    for (unsigned seed = 1; seed <= 4 && !shown; ++seed)
      for (kint first = 1; first <= 300 && !shown; first += 3) {
        prepare(seed);
        if (!hide_inner_face(4.0, face, apex, first)) break;
        if (row.second_flip && !flip_beside_hidden_face()) continue;
        const kint count = run_coqper(face, 3);
        ASSERT_FALSE(tet_sd_record(k).m_utvor4.LERROR);
        if (count != (row.second_flip ? 2 : 1)) continue;
        // Lose the element entry of a row's smaller end (no corner of the
        // face: its border edges stay found).
        const kint v = cross[0];
        if (std::find(face, face + 3, v) != face + 3) continue;
        const kint kept = m.velem[v - 1];
        m.velem[v - 1] = 0;
        run_coqper(face, 3);
        m.velem[v - 1] = kept;
        EXPECT_TRUE(tet_sd_record(k).m_utvor4.LERROR);
        EXPECT_EQ(std::string(tet_sd_record(k).m_utvor6.NAMERR.view()), row.error);
        tet_sd_record(k).m_utvor4.LERROR = false;
        EXPECT_EQ(check(), "");
        shown = true;
      }
    EXPECT_TRUE(shown);
  }
}

// The removal by kinds on a table face whose three corners are points of
// recovered edges (every vertex above the input bound): the two added
// points of one chain row are merged (one leaves the mesh, the face with
// it), the same two points of two rows are not, and nothing changes.
TEST_F(FaceStage, RemovalByKindsMergesAlongOneEdgeOnly) {
  struct Row {
    const char *name;
    bool one_edge;
  } rows[] = {{"two added points of two edges", false}, {"two added points of one edge", true}};
  bool shown = false;
  for (kint e = 1; !shown; ++e) {
    prepare(2);
    ASSERT_LE(e, ne);
    const kint *r = m.row(e);
    if (r[0] <= 0 || !std::all_of(r, r + 3, [&](kint v) { return off_boundary(v, 4.0); })) continue;
    std::array<kint, 3> f = {r[0], r[1], r[2]};
    std::sort(f.begin(), f.end());
    const kint s = f[0], mid = f[1];
    bool merged_where_expected = true;
    for (const Row &row : rows) {
      SCOPED_TRACE(row.name);
      prepare(2);
      kint is_new = 0, index = 0;
      bdarfa(k, f[0], f[1], f[2], heads, fent.data(), fhead.data(), nf, kRoom, heads, eent.data(), ehead.data(), na,
             3 * kRoom, is_new, index);
      // Chain rows (ends, then pieces n and first added point f: added
      // points f .. f + n - 2): one row holding s .. mid, or two rows
      // holding s and mid alone. The largest corner is on no row.
      const kint ends[4] = {1, 2, 3, 4};
      const kint one[2] = {mid - s + 2, s}, two[4] = {2, s, 2, mid};
      const std::vector<kint> before = m.elem;
      const kint live0 = live();
      kint removed = -1;
      const FaceTable t = table();
      tet_remove_points_by_kind(k, t, ends, row.one_edge ? one : two, row.one_edge ? 1 : 2, m.coor.data(),
                                m.velem.data(), 0, np, m.elem.data(), m.neig.data(), mark.data(), stamp, removed);
      ASSERT_FALSE(tet_sd_record(k).m_utvor4.LERROR);
      EXPECT_EQ(check(), "");
      if (!row.one_edge) {
        EXPECT_EQ(removed, 0);
        EXPECT_EQ(m.elem, before);
        EXPECT_EQ(faces(), (std::vector<std::array<kint, 3>>{f}));
        continue;
      }
      // The merge may be refused on this face's geometry: try the next.
      if (removed == 0) {
        merged_where_expected = false;
        break;
      }
      EXPECT_EQ(removed, 1);
      EXPECT_TRUE(m.velem[s - 1] == 0 || m.velem[mid - 1] == 0);
      EXPECT_GT(m.velem[f[2] - 1], 0);
      EXPECT_LT(live(), live0);
      EXPECT_TRUE(faces().empty());
    }
    shown = merged_where_expected;
  }
}

// The axis region with an eight-vertex star for ring (tips at 1, notches
// at 0.35): flips first cut the axis's shell to five (chords across three
// tips), the new point is merged onto a ring vertex, and the sub-faces
// then miss the triangle under one chord: the border check fails. The
// bubble fallback takes over: newbor accepts two ears and refuses a third
// whose base would join two points of one side, bulfac classifies what
// is left, and the search through the mesh finds the missing triangle.
// The face ends recovered (status 0), its sub-faces tiling the ring.
TEST_F(FaceStage, AFailedBorderCheckIsClosedByTheFallback) {
  std::vector<std::array<double, 2>> star(8);
  for (int i = 0; i < 8; ++i) {
    const double a = 2 * 3.14159265358979323846 * i / 8, radius = i % 2 == 0 ? 1.0 : 0.35;
    star[i] = {radius * std::cos(a), radius * std::sin(a)};
  }
  use(tetra_kit::wrapped_shell(star, 1.0), 200, 8);
  prepare_tables();
  for (kint a : {1, 2}) m.coor[3 * (a - 1)] = 0.1, m.coor[3 * (a - 1) + 1] = 0.05;
  ASSERT_EQ(check(), "");
  kint ring[8];
  for (kint i = 0; i < 8; ++i) ring[i] = 3 + i, vmark[2 + i] = -1;
  face[0] = ring[0], face[1] = ring[2], face[2] = ring[4];
  cross[0] = 1, cross[1] = 2, cross[2] = -1;
  kint status = -1, count = 1;
  const kint np0 = np;
  tet_sd_record(k).m_utvor1.IMPRE = -1;
  out.clear();
  const FaceTable t = table();
  sousfa(k, t, 1, 0, nullptr, nullptr, 0, eent.data(), ehead.data(), 0, face, ring, 8, ring, 8, m.coor.data(),
         size.data(), m.velem.data(), np, np, np, npmax, m.elem.data(), m.neig.data(), ne, nemax, list.data(), 4096,
         cross.data(), 256, count, mark.data(), stamp, vmark.data(), -1, status);
  tet_sd_record(k).m_utvor1.IMPRE = 0;
  EXPECT_FALSE(tet_sd_record(k).m_utvor4.LERROR) << tet_sd_record(k).m_utvor6.NAMERR.view();
  for (const char *text : {" Euler en defaut ", " debut  programme NEWBOR ", " sure , adresse ",
                           " arete aberrante, face bulle non retenue ", " debut  programme BULFAC ",
                           " debut  programme trofac "})
    EXPECT_NE(out.find(text), std::string::npos) << text;
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(np, np0);
  EXPECT_FALSE(has_edge(1, 2));
  EXPECT_TRUE(tet_sub_faces_tile_border(fent.data(), 1, nf, ring, 8));
  EXPECT_EQ(faces().size(), 6u);
  EXPECT_TRUE(table_faces_exist());
  EXPECT_EQ(check(), "");
}

}  // namespace
