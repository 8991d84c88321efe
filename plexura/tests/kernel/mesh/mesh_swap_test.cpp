// Diagonal swaps and swap passes on plane and cylinder patches, with the
// mesh check after every swap.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "testing/alloc_hook.h"
#include "plexura/tests/postprocess_fixture.h"
#include "plexura/kernel/mesh/pxr_swap.h"
#include "quorvane/tag_system.h"

namespace {

using plexura_test::PatchTest;

// t = element 1 = (m, o, p) = (1, 2, 3) and u = element 2 = (o, m, q) =
// (2, 1, 4); side 1 of t is (m, o); after a swap t = (m, q, p) = (1, 4, 3)
// and u = (o, p, q) = (2, 3, 4).
struct SwapTest : PatchTest {
  void pair(quorvane_cad_face_t *f, std::array<double, 2> p, std::array<double, 2> q,
            std::vector<std::array<double, 2>> more = {}, std::vector<std::vector<int>> extra = {}) {
    std::vector<std::array<double, 2>> uvs{{0, 0}, {1, 0}, p, q};
    uvs.insert(uvs.end(), more.begin(), more.end());
    std::vector<std::vector<int>> triangles{{1, 2, 3}, {2, 1, 4}};
    triangles.insert(triangles.end(), extra.begin(), extra.end());
    build(f, uvs, triangles);
  }
  // A kite whose swap raises the worse quality from 0.33 to 0.47 while
  // lengthening the diagonal from 1 to 1.6.
  void kite(quorvane_cad_face_t *f) { pair(f, {0.4, 1.4}, {0.5, -0.2}); }

  struct Result {
    int status, swapped, neighbour;
  };
  Result swap(int cross = 0, double flat_cosine = 1, double good_quality = 1) {
    Result r{-9, -1, 0};
    r.status = pxr_mpp_try_swap(mesh, 1, 1, 0, cross, &r.neighbour, flat_cosine, good_quality, 1.01, 1.01, 0,
                                &r.swapped, 0);
    EXPECT_EQ(check(), "");
    return r;
  }
  bool swapped_to_new_diagonal() {
    return corners(1) == std::vector<int>{1, 4, 3} && corners(2) == std::vector<int>{2, 3, 4};
  }
};

TEST_F(SwapTest, ImprovingSwapRewritesBothTriangles) {
  kite(plane_face());
  const Result r = swap();
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.swapped, 1);
  EXPECT_EQ(r.neighbour, 2);
  EXPECT_TRUE(swapped_to_new_diagonal());
  EXPECT_EQ(mesh->edge_swapped_count, 1);
  for (int e : {1, 2}) {
    EXPECT_EQ(pxr_mesh_element(mesh, e).stamp, mesh->pass_stamp);
    EXPECT_NEAR(pxr_mesh_element(mesh, e).quality, pxr_triangle_quality(pxr_mesh_vertex(mesh, corners(e)[0]).xyz,
                                                                      pxr_mesh_vertex(mesh, corners(e)[1]).xyz,
                                                                      pxr_mesh_vertex(mesh, corners(e)[2]).xyz),
                1e-6);
  }
  // Back again: the old diagonal is worse, refused.
  int swapped = -1;
  ASSERT_EQ(pxr_mpp_try_swap(mesh, 1, 2, 0, 0, nullptr, 1, 1, 1.01, 1.01, 0, &swapped, 0), 0);
  EXPECT_EQ(swapped, 0);
}

TEST_F(SwapTest, RefusalsLeaveTheMeshUnchanged) {
  struct Case {
    const char *name;
    std::function<void(SwapTest &)> setup;
    int cross;
  };
  const Case cases[] = {
      {"boundary side", [](SwapTest &s) { s.kite(s.plane_face()); pxr_multimap_remove(s.mesh->vertex_elements, 1, 2);
                                          pxr_multimap_remove(s.mesh->vertex_elements, 2, 2);
                                          pxr_multimap_remove(s.mesh->vertex_elements, 4, 2);
                                          pxr_mesh_element(s.mesh, 2).flags |= kPxrElementDeleted; },
       0},
      {"three triangles on the side",
       [](SwapTest &s) { s.pair(s.plane_face(), {0.4, 1.4}, {0.5, -0.2}, {{0.5, -2}}, {{2, 1, 5}}); }, 0},
      {"other diagonal already exists",
       [](SwapTest &s) { s.pair(s.plane_face(), {0.4, 1.4}, {0.5, -0.2}, {{2, 0.5}}, {{4, 5, 3}}); }, 0},
      {"not convex at m in (u,v)", [](SwapTest &s) { s.pair(s.plane_face(), {-0.5, 0.5}, {-0.5, -0.1}); }, 0},
      {"maximum size: the new diagonal (1.6) beyond 1.5 and the old side",
       [](SwapTest &s) {
         s.kite(s.plane_face());
         s.mesh->max_edge_length = 1.5, s.mesh->max_edge_length_squared = 2.25;
       },
       0},
      {"frozen neighbour",
       [](SwapTest &s) { s.kite(s.plane_face()); pxr_mesh_element(s.mesh, 2).flags |= 3; }, 0},
      {"periodic triangle", [](SwapTest &s) { s.kite(s.plane_face()); pxr_mesh_element(s.mesh, 1).periodic_id = 4; }, 1},
      {"protected side",
       [](SwapTest &s) {
         s.kite(s.plane_face());
         s.mesh->pair_hash = qv::key_set_new<qv::pair_key>(11, 11);
         pxr_pair_hash_insert(s.mesh->pair_hash, qv::int_pair{2, 1});
       },
       1},
      {"tags respected", [](SwapTest &s) {
         s.kite(s.plane_face());
         pxr_mesh_element(s.mesh, 2).tag = 5;
         pxr_mesh_set_setting(s.mesh, kPxrRespectTags, true);
       }, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    c.setup(*this);
    const std::vector<int> t = corners(1), u = corners(2);
    const Result r = swap(c.cross);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.swapped, 0);
    EXPECT_EQ(corners(1), t);
    EXPECT_EQ(corners(2), u);
    EXPECT_EQ(mesh->edge_swapped_count, 0);
  }
  // The maximum size does not stop a diagonal shorter than the limit.
  TearDown(), SetUp();
  kite(plane_face());
  mesh->max_edge_length = 2, mesh->max_edge_length_squared = 4;
  EXPECT_EQ(swap().swapped, 1);
}

TEST_F(SwapTest, SideOnACadEdgeNeedsTheCrossSwap) {
  kite(plane_face());
  const double a[2] = {0, 0}, b[2] = {1, 0};
  quorvane_cad_edge_t *edge = quorvane_cad_edge_new_segment(face, 3, a, b);
  ASSERT_EQ(pxr_mesh_set_edge_count(mesh, 1), 0);
  edge_on_cad_edge(1, edge, 1, 2, 0, 1);
  pxr_mesh_snapshot_own_locations(mesh);
  ASSERT_EQ(pxr_mpp_build_adjacency(mesh), 0);
  EXPECT_EQ(swap(0).swapped, 0);
  EXPECT_FALSE(pxr_mesh_edge(mesh, 1).flags & kPxrEdgeDeleted);
  const Result r = swap(1);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.swapped, 1);
  EXPECT_TRUE(swapped_to_new_diagonal());
  EXPECT_TRUE(pxr_mesh_edge(mesh, 1).flags & kPxrEdgeDeleted);
}

TEST_F(SwapTest, SeamSideIsACrossSwap) {
  // u sees m and o through second face locations shifted in u: a seam.
  kite(plane_face());
  for (int v : {1, 2}) {
    const double *uv = location_of(v, kPxrOnFace)->parameters;
    const double shifted[2] = {uv[0] + 10, uv[1]};
    ASSERT_EQ(pxr_mesh_vertex_add_location_on_face(mesh, v, face, shifted), 0);
  }
  pxr_element_location &L = mesh->element_locations[pxr_mesh_element(mesh, 2).locations[0]];
  L.corner_locations[0] = last_location(2);
  L.corner_locations[1] = last_location(1);
  EXPECT_EQ(swap(0).swapped, 0);
  EXPECT_EQ(corners(1), (std::vector<int>{1, 2, 3}));
}

TEST_F(SwapTest, FlatAndGoodPairIsLeftAlone) {
  // t equilateral, u a sliver: the swap would help u, but t is good and
  // the pair flat, so the front end refuses under the passes' settings.
  pair(plane_face(), {0.5, std::sqrt(0.75)}, {0.5, -0.05});
  EXPECT_EQ(swap(0, 0.9, 0.91).swapped, 0);
  EXPECT_EQ(swap(0, 1, 1).swapped, 1);
}

TEST_F(SwapTest, AnisotropicMeshAcceptsAThirdOfTheQuality) {
  // On the unit cylinder the old diagonal runs around the axis (the surface
  // bulges 0.045 from it), the new one along it; the worse quality falls
  // from 0.88 to 0.58.
  for (bool anisotropic : {false, true}) {
    SCOPED_TRACE(anisotropic);
    TearDown(), SetUp();
    build(cylinder_face(), {{0, 0}, {0.6, 0}, {0.3, 0.4}, {0.3, -0.4}}, {{1, 2, 3}, {2, 1, 4}});
    pxr_mesh_set_setting(mesh, kPxrAnisotropic, anisotropic);
    mesh->inverse_anisotropic_ratio = 0.1;
    EXPECT_EQ(swap().swapped, anisotropic ? 1 : 0);
  }
  // Not when the quality would fall below a third.
  TearDown(), SetUp();
  build(cylinder_face(), {{0, 0}, {0.6, 0}, {0.3, 1.5}, {0.3, -1.5}}, {{1, 2, 3}, {2, 1, 4}});
  pxr_mesh_set_setting(mesh, kPxrAnisotropic, true);
  mesh->inverse_anisotropic_ratio = 0.01;
  EXPECT_EQ(swap().swapped, 0);
}

TEST_F(SwapTest, Tags) {
  quorvane_tag_system_t *tags = quorvane_tag_system_new(4);
  ASSERT_NE(tags, nullptr);
  ASSERT_EQ(quorvane_tag_system_add_base_tag(tags, 3), 0);
  ASSERT_EQ(quorvane_tag_system_add_base_tag(tags, 7), 0);
  const int pair_tags[2] = {3, 7};
  int composite = 0;
  ASSERT_EQ(quorvane_tag_system_get_composite_tag(tags, pair_tags, 2, &composite), 0);
  struct Case {
    int t, u;
    bool create;
    int want_t, want_u;
  };
  for (const Case c : {Case{0, 7, true, 7, 7}, Case{7, 0, false, 7, 7}, Case{3, 7, true, composite, composite},
                       Case{3, 7, false, 3, 7}}) {
    SCOPED_TRACE(::testing::Message() << c.t << " " << c.u << " " << c.create);
    TearDown(), SetUp();
    kite(plane_face());
    mesh->tag_system = tags;
    pxr_mesh_set_setting(mesh, kPxrCreateTagOnCollision, c.create);
    pxr_mesh_element(mesh, 1).tag = c.t;
    pxr_mesh_element(mesh, 2).tag = c.u;
    ASSERT_EQ(swap().swapped, 1);
    EXPECT_EQ(pxr_mesh_element(mesh, 1).tag, c.want_t);
    EXPECT_EQ(pxr_mesh_element(mesh, 2).tag, c.want_u);
    mesh->tag_system = nullptr;
  }
  quorvane_tag_system_delete(tags);
}

TEST_F(SwapTest, SecondOrderNodesFollowTheirSides) {
  // A parallelogram: both diagonals share their middle, where the node of
  // the old one stays valid for the new one.
  pair(plane_face(), {0.3, 0.25}, {0.7, -0.25});
  // Nodes 5.. at the middles of (1,2), (2,3), (3,1), (1,4), (4,2).
  const int sides[5][2] = {{1, 2}, {2, 3}, {3, 1}, {1, 4}, {4, 2}};
  ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, 10), 0);
  for (int s = 0; s < 5; ++s) {
    double mid[3];
    for (int k = 0; k < 3; ++k)
      mid[k] = 0.5 * (pxr_mesh_vertex(mesh, sides[s][0]).xyz[k] + pxr_mesh_vertex(mesh, sides[s][1]).xyz[k]);
    pxr_mesh_vertex_set_xyz(mesh, 5 + s, mid);
    pxr_mesh_vertex(mesh, 5 + s).flags |= kPxrVertexNode;
  }
  pxr_element &t = pxr_mesh_element(mesh, 1), &u = pxr_mesh_element(mesh, 2);
  t.nodes[4] = 5, t.nodes[5] = 6, t.nodes[6] = 7;  // (1,2) (2,3) (3,1)
  u.nodes[4] = 5, u.nodes[5] = 8, u.nodes[6] = 9;  // (2,1) (1,4) (4,2)
  t.flags |= kPxrElementNodesMade, u.flags |= kPxrElementNodesMade;
  pxr_mesh_set_setting(mesh, kPxrNodesExist, true);
  mesh->element_order = 2;
  const double before[3] = {pxr_mesh_vertex(mesh, 5).xyz[0], pxr_mesh_vertex(mesh, 5).xyz[1],
                            pxr_mesh_vertex(mesh, 5).xyz[2]};
  ASSERT_EQ(swap().swapped, 1);
  // t = (1, 4, 3): (1,4) (4,3) (3,1); u = (2, 3, 4): (2,3) (3,4) (4,2).
  EXPECT_EQ(std::vector<int>(t.nodes + 4, t.nodes + 7), (std::vector<int>{8, 5, 7}));
  EXPECT_EQ(std::vector<int>(u.nodes + 4, u.nodes + 7), (std::vector<int>{6, 5, 9}));
  for (int k = 0; k < 3; ++k) EXPECT_EQ(pxr_mesh_vertex(mesh, 5).xyz[k], before[k]);
  // Where the old side's node lies far from the new diagonal (the kite),
  // the curved triangles would be invalid: refused.
  TearDown(), SetUp();
  kite(plane_face());
  ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, 5), 0);
  const double middle[3] = {0.5, 0, 0};
  pxr_mesh_vertex_set_xyz(mesh, 5, middle);
  for (int e : {1, 2}) {
    pxr_mesh_element(mesh, e).nodes[4] = 5;
    pxr_mesh_element(mesh, e).flags |= kPxrElementNodesMade;
  }
  pxr_mesh_set_setting(mesh, kPxrNodesExist, true);
  EXPECT_EQ(swap().swapped, 0);
}

TEST_F(SwapTest, AllocationFailureLeavesAConsistentMesh) {
  for (long n = 0;; ++n) {
    TearDown(), SetUp();
    kite(plane_face());
    // A side on a CAD edge makes the swap merge the two location lists too.
    const double a[2] = {0, 0}, b[2] = {1, 0};
    ASSERT_EQ(pxr_mesh_set_edge_count(mesh, 1), 0);
    edge_on_cad_edge(1, quorvane_cad_edge_new_segment(face, 3, a, b), 1, 2, 0, 1);
    pxr_mesh_snapshot_own_locations(mesh);
    ASSERT_EQ(pxr_mpp_build_adjacency(mesh), 0);
    qv_test::fail_allocation_after(n);
    int swapped = -1;
    const int status = pxr_mpp_try_swap(mesh, 1, 1, 0, 1, nullptr, 1, 1, 1.01, 1.01, 0, &swapped, 0);
    qv_test::fail_allocation_after(-1);
    const bool failed = qv_test::allocation_failed();
    ASSERT_EQ(check(), "") << n;
    if (!failed) {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(swapped, 1);
      break;
    }
    EXPECT_EQ(status, -5) << n;
    EXPECT_EQ(swapped, 0) << n;
    EXPECT_EQ(corners(1), (std::vector<int>{1, 2, 3})) << n;
  }
}

struct SwapPassTest : PatchTest {
  double worst_quality() {
    double worst = 1;
    for (int i = 1; i <= mesh->element_count; ++i) worst = std::min<double>(worst, pxr_mesh_element(mesh, i).quality);
    return worst;
  }
  // An n x n grid of the unit plane patch with its inner vertices moved
  // at random by up to a quarter of a cell.
  void perturbed_grid(int n, unsigned seed) {
    face = plane_face();
    columns = n;
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> shift(-0.25, 0.25);
    std::vector<std::array<double, 2>> uvs;
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i) {
        const bool inner = i > 0 && j > 0 && i < n && j < n;
        uvs.push_back({(i + (inner ? shift(random) : 0)) / n, (j + (inner ? shift(random) : 0)) / n});
      }
    std::vector<std::vector<int>> triangles;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
        triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
      }
    build(face, uvs, triangles);
  }
};

TEST_F(SwapPassTest, PerturbedGridImproves) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    TearDown(), SetUp();
    perturbed_grid(8, seed);
    const double before = worst_quality();
    const int stamp = mesh->pass_stamp;
    ASSERT_EQ(pxr_mpp_swap_passes(mesh, 0), 0);
    EXPECT_EQ(check(), "");
    EXPECT_GT(mesh->edge_swapped_count, 0);
    EXPECT_GT(worst_quality(), before);
    EXPECT_GT(mesh->pass_stamp, stamp + 1);
    // Nothing left to swap: a second call makes one pass.
    const int swaps = mesh->edge_swapped_count, again = mesh->pass_stamp;
    ASSERT_EQ(pxr_mpp_swap_passes(mesh, 0), 0);
    EXPECT_EQ(mesh->edge_swapped_count, swaps);
    EXPECT_EQ(mesh->pass_stamp, again + 1);
  }
}

TEST_F(SwapPassTest, RelaxedPassesBuildTheGridAndPrintInDebug) {
  perturbed_grid(4, 7);
  pxr_mesh_set_setting(mesh, kPxrCorrectIntersections, true);
  pxr_mesh_set_setting(mesh, kPxrTinyEdgeAvoidIntersections, true);
  pxr_mesh_set_setting(mesh, kPxrSessionDebug, true);
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(pxr_mpp_swap_passes(mesh, 1), 0);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(mesh->uniform_grid, nullptr);
  EXPECT_EQ(check(), "");
  EXPECT_EQ(out.rfind("ns(1) : ", 0), 0u) << out;
  EXPECT_NE(out.find(" \n"), std::string::npos);
}

TEST_F(SwapPassTest, AllocationFailuresLeaveAConsistentMesh) {
  expect_sound_on_allocation_failures([&] { perturbed_grid(4, 5); }, [&] { return pxr_mpp_swap_passes(mesh, 0); });
}

}  // namespace
