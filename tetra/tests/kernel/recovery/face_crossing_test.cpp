// Missing faces: the face search, the edges crossing a face and the point
// test, on jittered grids where a 2-3 flip hides a face, with the mesh
// checker after every change.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tetra/tests/kit/hash_tables.h"
#include "tetra/tests/recovery_fixture.h"
#include "tetra/kernel/recovery/tet_face_crossing.h"
#include "tetra/kernel/operators/tet_edge_removal.h"
#include "tetra/kernel/recovery/tet_face_forcing.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/geometry/tet_swap_tests.h"
#include "tetra/kernel/operators/tet_flips.h"
#include "tetra/kernel/recovery/tet_segment_pipe.h"

namespace {

using namespace qv::tetra;
using tetra_kit::TestMesh;

struct FaceCrossing : tetra_test::RecoveryTest {
  std::vector<kint> eent{0, 0}, ehead, work = std::vector<kint>(1024, 0), list = std::vector<kint>(3 * 256, 0);
  std::vector<double> size;
  kint face[3] = {0, 0, 0}, apex[2] = {0, 0};

  void prepare(unsigned seed) {
    use(tetra_kit::jittered_grid(5, 4.0, 0.2, seed), 200, 4);
    size.assign(static_cast<std::size_t>(npmax), 1.0);
    ehead.assign(2 * static_cast<std::size_t>(npmax), 0);
    KernelRecord &r = tet_sd_record(k);
    r.m_qhxpre.PRI8R8 = 1e-3;
    r.m_volbd.VOLMIN = 1e-3;
  }
  bool inner(kint v) const { return off_boundary(v, 4.0); }
  // Hides an inner face of the grid by the 2-3 flip of its two elements.
  void hide_face() { ASSERT_TRUE(hide_inner_face(4.0, face, apex)) << "no face to hide"; }
  kint collect(kint count = 0) {
    tet_collect_face_crossing_edges(k, eent.data(), ehead.data(), face, m.coor.data(), size.data(), m.velem.data(),
                                    np + 1, m.elem.data(), m.neig.data(), ne, work.data(), 1024, list.data(), 256,
                                    count, mark.data(), stamp);
    return count;
  }
  bool face_exists() {
    kint start = m.velem[face[0] - 1], found = 0;
    tet_find_face_element(k, face, m.elem.data(), m.neig.data(), ne, start, found, mark.data(), stamp);
    return found == 1;
  }
};

TEST_F(FaceCrossing, AFaceHiddenByAFlipIsFlippedBack) {
  for (unsigned seed : {1u, 2u, 3u}) {
    prepare(seed);
    hide_face();
    ASSERT_FALSE(face_exists());
    tet_sd_record(k).m_change.GAMMA = 0.01;
    EXPECT_EQ(collect(), 1);
    EXPECT_EQ(list[0], std::min(apex[0], apex[1]));
    EXPECT_EQ(list[1], std::max(apex[0], apex[1]));
    EXPECT_TRUE(face_exists());
    EXPECT_FALSE(has_edge(apex[0], apex[1]));
    EXPECT_EQ(check(), "");
    EXPECT_EQ(tet_sd_record(k).m_change.GAMMA, 0.01);
    // Now a face: -100.
    EXPECT_EQ(collect(), -100);
  }
}

TEST_F(FaceCrossing, ARequiredCrossingEdgeIsAnError) {
  prepare(1);
  hide_face();
  KernelRecord &r = tet_sd_record(k);
  r.m_areski.NP2S2 = np;
  eent = {std::min(apex[0], apex[1]), 0};
  ehead[apex[0] + apex[1] - 1] = 1;
  const kint ne0 = ne;
  collect();
  EXPECT_TRUE(r.m_utvor4.LERROR);
  EXPECT_EQ(r.m_utvor1.CODERR, 3106);
  EXPECT_EQ(r.m_utvor5.INDERR(1), std::min(apex[0], apex[1]));
  EXPECT_EQ(r.m_utvor5.INDERR(2), std::max(apex[0], apex[1]));
  EXPECT_EQ(r.m_utvor5.INDERR(3), face[0]);
  EXPECT_EQ(r.m_utvor5.INDERR(5), face[2]);
  EXPECT_EQ(ne, ne0);
  EXPECT_TRUE(has_edge(apex[0], apex[1]));
  EXPECT_EQ(check(), "");
}

TEST_F(FaceCrossing, AFaceWithOneEdgeIsNotWorkable) {
  prepare(2);
  face[0] = nearest(1, 1, 1);
  face[1] = nearest(1, 1, 2);
  face[2] = nearest(3, 3, 3);
  ASSERT_TRUE(has_edge(face[0], face[1]));
  const std::vector<kint> elem0 = m.elem;
  EXPECT_EQ(collect(), -1);
  EXPECT_EQ(m.elem, elem0);
  // A negative count given in: nothing to do.
  EXPECT_EQ(collect(-3), 0);
}

TEST_F(FaceCrossing, FindsFacesInTheBallOrByScanning) {
  use(tetra_kit::bipyramid(1200, 0.5), 0, 0);
  // (A, r_600, r_601) is a face of element 600; the ball of A is too big.
  const kint f[3] = {1, 602, 603};
  kint start = 1, found = 0;
  tet_find_face_element(k, f, m.elem.data(), m.neig.data(), ne, start, found, mark.data(), stamp);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(start, 600);
  const kint g[3] = {1, 4, 2};  // (A, r_2, B) is a face too, near the start
  start = 1;
  tet_find_face_element(k, g, m.elem.data(), m.neig.data(), ne, start, found, mark.data(), stamp);
  EXPECT_EQ(found, 1);
  const kint h[3] = {1, 4, 6};  // not a face
  start = 1;
  tet_find_face_element(k, h, m.elem.data(), m.neig.data(), ne, start, found, mark.data(), stamp);
  EXPECT_EQ(found, 0);
  start = 0;
  tet_find_face_element(k, g, m.elem.data(), m.neig.data(), ne, start, found, mark.data(), stamp);
  EXPECT_EQ(found, 0);
}

TEST_F(FaceCrossing, AFixedVertexInsideTheFace) {
  TestMesh t;
  t.add_vertex(0, 0, 0);
  t.add_vertex(3, 0, 0);
  t.add_vertex(0, 3, 0);
  t.add_vertex(1, 1, 0);
  t.add_vertex(4, 4, 0);
  use(t, 0, 0);
  tet_sd_record(k).m_qhxpre.PRI8R8 = 1e-3;
  const kint f[3] = {1, 2, 3};
  tet_check_point_in_face(k, m.coor.data(), f, 5);
  EXPECT_FALSE(tet_sd_record(k).m_utvor4.LERROR);
  tet_check_point_in_face(k, m.coor.data(), f, 4);
  KernelRecord &r = tet_sd_record(k);
  EXPECT_TRUE(r.m_utvor4.LERROR);
  EXPECT_EQ(r.m_utvor1.CODERR, 3105);
  EXPECT_EQ(r.m_utvor5.INDERR(1), 4);
  EXPECT_EQ(r.m_utvor5.INDERR(4), 3);
}

// An inner edge with a shell of four and the ring triangle it pierces: the
// face to force.
struct FaceForcing : FaceCrossing {
  std::vector<kint> shell = std::vector<kint>(1024, 0);
  kint edge[2] = {0, 0};

  bool pick_face() {
    for (kint e = 1; e <= ne; ++e)
      for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j) {
          const kint a = m.row(e)[i], b = m.row(e)[j];
          if (!inner(a) || !inner(b)) continue;
          kint len = 0;
          tet_edge_shell_checked(k, e, a, b, m.elem.data(), m.neig.data(), len, 1024, shell.data());
          if (len != 4) continue;
          kint ring[4];
          tet_shell_ring(k, m.elem.data(), shell.data(), 4, a, b, ring);
          for (int r = 0; r < 4; ++r) {
            const kint f[3] = {ring[r], ring[(r + 1) % 4], ring[(r + 2) % 4]};
            if (!inner(f[0]) || !inner(f[1]) || !inner(f[2]) || has_edge(f[0], f[2])) continue;
            char through = 'V';
            tet_segment_face_test(k, m.coor.data(), nullptr, f, a, b, through);
            if (through != 'F') continue;
            std::copy(f, f + 3, face);
            edge[0] = a, edge[1] = b;
            return true;
          }
        }
    return false;
  }
  void force(double f = 2.0) {
    tet_sd_record(k).m_change.GAMMA = 0.01;
    forfac(k, eent.data(), ehead.data(), face, m.coor.data(), size.data(), m.velem.data(), np + 1, m.elem.data(),
           m.neig.data(), ne, nemax, work.data(), 1024, shell.data(), 1024, f, mark.data(), stamp);
  }
};

TEST_F(FaceForcing, RemovesTheCrossingEdgeOfAShellOfFour) {
  int forced = 0;
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    prepare(seed);
    KernelRecord &r = tet_sd_record(k);
    r.m_contr4.ABSOLU = 0;
    r.m_contr4.FLOUE = 5;
    if (!pick_face()) continue;
    ASSERT_FALSE(face_exists());
    force();
    EXPECT_FALSE(r.m_utvor4.LERROR);
    EXPECT_EQ(check(), "");
    EXPECT_TRUE(face_exists());
    EXPECT_FALSE(has_edge(edge[0], edge[1]));
    EXPECT_EQ(r.m_no2facemo.NAME, "FORFAC");
    forced += face_exists();
    // Once there, the face is reported through the stamp's sign.
    force();
    EXPECT_LT(stamp, 0);
    stamp = -stamp;  // as the callers do
  }
  EXPECT_GT(forced, 0);
}

TEST_F(FaceForcing, AnAbsoluteBoundAboveEveryConfigurationFlipsNothing) {
  prepare(1);
  KernelRecord &r = tet_sd_record(k);
  r.m_contr4.ABSOLU = 1e9;
  r.m_contr4.FLOUE = 5;
  ASSERT_TRUE(pick_face());
  const std::vector<kint> elem0(m.elem.begin(), m.elem.begin() + 4 * ne);
  force();
  EXPECT_EQ(std::vector<kint>(m.elem.begin(), m.elem.begin() + 4 * ne), elem0);
  EXPECT_FALSE(face_exists());
  EXPECT_GT(stamp, 0);
}

TEST_F(FaceForcing, AHiddenFaceComesBackAndIsReported) {
  prepare(2);
  hide_face();
  force();
  EXPECT_TRUE(face_exists());
  EXPECT_LT(stamp, 0);
  EXPECT_EQ(check(), "");
}

// Vertices on the crossing edges of a face the flips leave missing.
struct FaceSplit : FaceForcing {
  std::vector<kint> fent, fhead, flags;
  void hash_face() {
    const kint sum = face[0] + face[1] + face[2];
    fhead.assign(static_cast<std::size_t>(3 * npmax), 0);
    fent = {std::min({face[0], face[1], face[2]}), std::max({face[0], face[1], face[2]}), 0};
    fhead[sum - 1] = 1;
    flags = {0};
  }
  // A face hidden by a 2-3 flip, then one of the three new elements
  // flipped with its outer neighbour: the face keeps its three edges and is
  // pierced by an edge with a shell of four.
  bool hide_deeper() {
    hide_face();
    const kint h = apex[0], g = apex[1];
    for (kint e = 1; e <= ne; ++e) {
      const kint *row = m.row(e);
      if (std::find(row, row + 4, h) == row + 4 || std::find(row, row + 4, g) == row + 4) continue;
      for (int j = 0; j < 4; ++j) {
        if (row[j] != g && row[j] != h) continue;
        const kint o = m.neig[4 * (e - 1) + j];
        if (o <= 0) continue;
        kint back = 0;
        for (int b = 0; b < 4; ++b)
          if (m.neig[4 * (o - 1) + b] == e) back = b;
        const kint x = m.row(o)[back];
        kint fc[3];
        flip::face_opposite(row, j, fc);
        tet_sd_record(k).m_farski.IF1 = fc[0];
        tet_sd_record(k).m_farski.IF2 = fc[1];
        tet_sd_record(k).m_farski.IF3 = fc[2];
        kint ok = 0;
        tet_face_swap_inside_test(k, m.coor.data(), row[j], x, nullptr, ok);
        if (!ok || !inner(x)) continue;
        const kint pair[2] = {e, o};
        mod2d3(k, pair, m.elem.data(), m.neig.data(), ne, m.velem.data());
        edge[0] = h, edge[1] = g;
        return check().empty();
      }
    }
    return false;
  }
  void split(kint t) {
    tet_split_face_crossing_edges(k, face, m.coor.data(), size.data(), m.velem.data(), np, t, m.elem.data(),
                                  m.neig.data(), ne, nemax, work.data(), 1024, eent.data(), ehead.data(),
                                  static_cast<kint>(ehead.size()), fent.data(), fhead.data(),
                                  static_cast<kint>(fhead.size()), mark.data(), stamp);
  }
};

TEST_F(FaceSplit, PutsVerticesNearTheFaceOnBothSides) {
  int added = 0;
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    prepare(seed);
    tet_sd_record(k).m_change.GAMMA = 0.01;
    if (!hide_deeper()) continue;
    hash_face();
    ASSERT_FALSE(face_exists());
    const kint np0 = np;
    split(np);  // every vertex fixed
    EXPECT_FALSE(tet_sd_record(k).m_utvor4.LERROR);
    EXPECT_EQ(check(), "");
    for (kint v = np0 + 1; v <= np; ++v) {
      EXPECT_NE(tet_orient4_sorted(k, m.coor.data(), face[0], face[1], face[2], v), 0.0);
      EXPECT_NE(m.velem[v - 1], 0);
    }
    added += np > np0;
  }
  EXPECT_GT(added, 0);
}

TEST_F(FaceSplit, ARequiredCrossingEdgeWithAFixedEndIsAnError) {
  bool hidden = false;
  for (unsigned seed = 1; seed < 10 && !hidden; ++seed) {
    prepare(seed);
    tet_sd_record(k).m_change.GAMMA = 0.01;
    hidden = hide_deeper();
  }
  ASSERT_TRUE(hidden);
  hash_face();
  KernelRecord &r = tet_sd_record(k);
  r.m_areski.NP2S2 = np;
  eent = {std::min(edge[0], edge[1]), 0};
  ehead[edge[0] + edge[1] - 1] = 1;
  const kint np0 = np;
  split(np);
  EXPECT_TRUE(r.m_utvor4.LERROR);
  EXPECT_EQ(r.m_utvor1.CODERR, 3104);
  EXPECT_EQ(r.m_utvor5.INDERR(3), face[0]);
  EXPECT_EQ(np, np0);
}

TEST_F(FaceSplit, TheDriverRecoversAHiddenFaceAndSetsItsFlag) {
  prepare(2);
  tet_sd_record(k).m_change.GAMMA = 0.01;
  hide_face();
  hash_face();
  const kint kmax = static_cast<kint>(fhead.size());
  // A hash whose largest key is below 30 is not worked.
  const kint low = 29;
  tet_split_missing_faces(k, fent.data(), fhead.data(), flags.data(), low, m.coor.data(), size.data(), m.elem.data(),
                          m.neig.data(), m.velem.data(), np, ne, nemax, np, eent.data(), ehead.data(),
                          static_cast<kint>(ehead.size()), work.data(), 1024, mark.data(), stamp);
  EXPECT_EQ(flags[0], 0);
  EXPECT_FALSE(face_exists());
  tet_split_missing_faces(k, fent.data(), fhead.data(), flags.data(), kmax, m.coor.data(), size.data(), m.elem.data(),
                          m.neig.data(), m.velem.data(), np, ne, nemax, np, eent.data(), ehead.data(),
                          static_cast<kint>(ehead.size()), work.data(), 1024, mark.data(), stamp);
  EXPECT_EQ(flags[0], 1);
  EXPECT_TRUE(face_exists());
  EXPECT_EQ(check(), "");
}

// A face 0.1 mm above a parallel wall, at the scale of tetra's coordinates:
// the face (1, 2, 3) in a plane, the wall vertex W = 4 44 under it, 40 from
// vertex 3 along (3, 2) and 1.5 beyond that edge, P = 5 and Q = 6 1422
// above. The elements are those two 2-3 flips leave, of (1 2 3 W) with
// (1 2 3 P), then of (3 1 P W) with (1 3 P Q): the face keeps its edges and
// is hidden by PW and QW.
// PW crosses 5 inside (2, 3), within the crossing margin, so the shells of
// (1, 2) and (2, 3) show nothing; QW crosses 25 inside (2, 3) and (3, 1),
// seen from the shell of (3, 1) alone. The corners of a box, each joined to
// the hull faces it sees, close every shell and ball.
TestMesh thin_gap_mesh() {
  const double gap = 44, height = 1422, origin = 30000;
  TestMesh mesh;
  auto vertex = [&](const double xy[2], double z) { mesh.add_vertex(origin + xy[0], origin + xy[1], origin + z); };
  const double a[2] = {0, 0}, b[2] = {1800, 0}, c[2] = {900, 1500};
  const double side = std::hypot(b[0] - c[0], b[1] - c[1]);
  const double along[2] = {(b[0] - c[0]) / side, (b[1] - c[1]) / side};  // from 3 to 2
  const double in[2] = {along[1], -along[0]};                              // off (2, 3) into the face
  const double w[2] = {c[0] + 40 * along[0] - 1.5 * in[0], c[1] + 40 * along[1] - 1.5 * in[1]};
  const double p[2] = {c[0] + 500 * along[0] + 215 * in[0], c[1] + 500 * along[1] + 215 * in[1]};
  // QW meets the face's plane on its axis, 25 from both sides at 3.
  const double x[2] = {c[0], c[1] - 25 / along[0]}, stretch = (gap + height) / gap;
  const double q[2] = {w[0] + stretch * (x[0] - w[0]), w[1] + stretch * (x[1] - w[1])};
  vertex(a, 0), vertex(b, 0), vertex(c, 0), vertex(w, -gap), vertex(p, height), vertex(q, height);
  mesh.add_positive(1, 2, 5, 4);
  mesh.add_positive(2, 3, 5, 4);
  mesh.add_positive(3, 1, 6, 4);
  mesh.add_positive(1, 5, 6, 4);
  mesh.add_positive(3, 5, 6, 4);
  auto orient = [&](kint i, kint j, kint l, kint v) {
    const double *o = &mesh.coor[3 * (i - 1)];
    double d[3][3];
    const kint others[3] = {j, l, v};
    for (int r = 0; r < 3; ++r)
      for (int s = 0; s < 3; ++s) d[r][s] = mesh.coor[3 * (others[r] - 1) + s] - o[s];
    return d[0][0] * (d[1][1] * d[2][2] - d[1][2] * d[2][1]) - d[0][1] * (d[1][0] * d[2][2] - d[1][2] * d[2][0]) +
           d[0][2] * (d[1][0] * d[2][1] - d[1][1] * d[2][0]);
  };
  for (double cx : {-1500.0, 3300.0})
    for (double cy : {-1500.0, 3000.0})
      for (double cz : {-1500.0, 2900.0}) {
        std::map<std::array<kint, 3>, std::pair<int, kint>> faces;  // uses, opposite vertex
        for (kint e = 1; e <= mesh.ne(); ++e)
          for (int j = 0; j < 4; ++j) {
            std::array<kint, 3> f{};
            for (int s = 0, n = 0; s < 4; ++s)
              if (s != j) f[n++] = mesh.row(e)[s];
            std::sort(f.begin(), f.end());
            auto &use = faces[f];
            ++use.first, use.second = mesh.row(e)[j];
          }
        const double corner[2] = {cx, cy};
        vertex(corner, cz);
        const kint v = mesh.np();
        for (const auto &[f, use] : faces)
          if (use.first == 1 && orient(f[0], f[1], f[2], use.second) * orient(f[0], f[1], f[2], v) < 0)
            mesh.add_positive(f[0], f[1], f[2], v);
      }
  tetra_kit::link_mesh(mesh);
  return mesh;
}

// The collection sees a crossing in one shell only and finds nothing to
// force; the split finds QW in the face's balls and puts vertices on it
// (the recovery's next passes then bring the face back).
TEST_F(FaceSplit, AFaceOverAThinGapHasItsCrossingEdgesSplit) {
  use(thin_gap_mesh(), 400, 50);
  face[0] = 1, face[1] = 2, face[2] = 3;
  size.assign(static_cast<std::size_t>(npmax), 500.0);
  ehead.assign(2 * static_cast<std::size_t>(npmax), 0);
  KernelRecord &r = tet_sd_record(k);
  // A run's tolerances at this scale.
  r.m_qhxpre.PRI8R8 = 1e-3;
  r.m_volbd.VOLMIN = 0.0956;
  r.m_volbd.EPSVOL = 0.0703;
  ASSERT_EQ(check(), "");
  ASSERT_FALSE(face_exists());
  ASSERT_TRUE(has_edge(1, 2) && has_edge(2, 3) && has_edge(3, 1));
  EXPECT_EQ(collect(), 0);
  hash_face();
  const kint np0 = np;
  split(np + 1);  // every vertex fixed
  EXPECT_FALSE(r.m_utvor4.LERROR);
  EXPECT_GT(np, np0);
  EXPECT_FALSE(has_edge(4, 6));
  EXPECT_EQ(check(), "");
  for (kint v = np0 + 1; v <= np; ++v) {
    EXPECT_NE(tet_orient4_sorted(k, m.coor.data(), face[0], face[1], face[2], v), 0.0);
    EXPECT_NE(m.velem[v - 1], 0);
  }
}

}  // namespace

namespace {

// The choice among the triangulations of a four-element shell's ring: A, B
// on the axis, the ring a rhombus whose short diagonal (1, 3) makes the
// better pair; the face to force lies far off.
struct FaceSwapChoice : tetra_test::SessionTest {
  std::vector<double> coor = {0, 0, -1, 0, 0, 1,                      // A = 1, B = 2
                              1, 0, 0,  0, 2, 0, -1, 0, 0, 0, -2, 0,  // ring 3..6
                              10, 10, 10, 11, 10, 10, 10, 11, 10};    // face 7..9
  const kint ring[4] = {3, 4, 5, 6}, face[3] = {7, 8, 9};
  tetra_kit::HashTables hash{64};

  void SetUp() override {
    SessionTest::SetUp();
    KernelRecord &r = tet_sd_record(k);
    r.m_areski.NP2S2 = 9;
    r.m_volbd.EPSVOL = 1e-9;
    r.m_contr4.FLOUE = 5;
  }
  std::pair<kint, kint> choose(double absolu) {
    tet_sd_record(k).m_contr4.ABSOLU = absolu;
    hash.eent.push_back(0);
    kint config = -1, flag = -1;
    tet_eval_face_swap_4_4(k, hash.eent.data(), hash.ehead.data(), coor.data(), ring, 1, 2, face, 1e6, config, flag);
    hash.eent.pop_back();
    return {config, flag};
  }
};

TEST_F(FaceSwapChoice, ARequiredEdgeConfigurationAboveAbsoluWins) {
  // Alone, the better pair is taken.
  EXPECT_EQ(choose(0.0), (std::pair<kint, kint>{1, 1}));
  // With the long diagonal (4, 6) required, its configuration wins at once.
  hash.add_edge(4, 6);
  EXPECT_EQ(choose(0.0), (std::pair<kint, kint>{2, 1}));
  // Above every pair, nothing is taken.
  EXPECT_EQ(choose(1e30).second, 0);
}

}  // namespace
