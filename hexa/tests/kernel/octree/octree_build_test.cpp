// The refinement of the octree over real surfaces: criteria, the inside
// fill, the smoothing passes and the coarse marks, with the corner balance
// and the triangle lists checked independently afterwards.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/geometry/hex_geometry.h"
#include "hexa/kernel/octree/hex_octree_ops.h"
#include "hexa/kernel/surface/hex_surface.h"
#include "hexa/tests/hexa_test_support.h"
#include "hexa/tests/kit/hex_test_kit.h"
#include "testing/surface_io.h"

namespace {

using hexa_test::Triangles;

struct Built {
  hexa_test::Fixture f;
  hex_mesh *surface = nullptr;
  hex_octree *octree = nullptr;
  hex_mesh *size_mesh = nullptr;  // optional, made by the tuning
  int status = 0;
  std::string text;
};

// Analysis, box and build of `surface` with the kernel adjusted by `tune`.
template <class Tune>
void build(Built &b, const Triangles &surface, Tune tune) {
  hexa_test::load_kernel(b.f.session);
  hex_kernel *k = b.f.kernel();
  k->verbose = 1;
  tune(k);
  b.status = hex_guard_run(k, [&] {
    b.surface = hexa_test::kernel_mesh(k, surface);
    hex_analyze_surface(k, b.surface);
    b.octree = octree_init_box(k, b.surface);
    b.f.recorder.messages.clear();
    octree_build(k, b.octree, b.surface, b.size_mesh);
  });
  for (const auto &m : b.f.recorder.messages) b.text += m.description;
}

void gather_leaves(hex_octant *o, std::vector<hex_octant *> &out) {
  if (!o->children[0]) {
    out.push_back(o);
    return;
  }
  for (hex_octant *c : o->children) gather_leaves(c, out);
}

std::vector<hex_octant *> leaves(hex_octant *o) {
  std::vector<hex_octant *> out;
  gather_leaves(o, out);
  return out;
}

bool holds(const hex_octant *o, const double p[3]) {
  for (int a = 0; a < 3; ++a)
    if (!(p[a] > o->corners[3]->position[a] && p[a] < o->corners[5]->position[a])) return false;
  return true;
}

double edge(const hex_octant *o) { return o->corners[1]->position[0] - o->corners[0]->position[0]; }

// Leaves across corners, edges and faces are at most one level coarser;
// each leaf lists exactly the triangles that cut it; no mark is left.
void check_octree(const Built &b, bool marks_allowed) {
  hex_octree *o = b.octree;
  const hex_octant *root = o->root;
  int sample = 0;
  // A neighbour centre p of leaf l (level L) inside l's parent P has a leaf
  // of level L or finer; outside P it lies inside one of P's 26 neighbours
  // Q of level L - 1, and its leaf is of level L - 1 or finer exactly when
  // Q is in the tree, the same answer for every p in Q: asked once per
  // parent and side (siblings come one after another).
  const hex_octant *parent = nullptr;
  int known[27] = {};  // 0 not asked, 1 fine, -1 too coarse
  for (hex_octant *l : leaves(o->root)) {
    const double w = edge(l);
    double c[3];
    hex_vec_lincomb(l->corners[3]->position, l->corners[5]->position, c, 0.5, 0.5);
    if (l->parent != parent) {
      parent = l->parent;
      for (int &k : known) k = 0;
    }
    for (int i = -1; i <= 1; ++i)
      for (int j = -1; j <= 1; ++j)
        for (int m = -1; m <= 1; ++m) {
          const double p[3] = {c[0] + i * w, c[1] + j * w, c[2] + m * w};
          bool inside = true;
          for (int a = 0; a < 3; ++a)
            inside = inside && p[a] > root->corners[3]->position[a] && p[a] < root->corners[5]->position[a];
          if (!inside || !parent || holds(parent, p)) continue;
          int side = 0;
          for (int a = 2; a >= 0; --a)
            side = 3 * side + (p[a] < parent->corners[3]->position[a] ? 0 : p[a] > parent->corners[5]->position[a] ? 2 : 1);
          if (known[side] == 0) {
            // The search starts from the nearest ancestor holding p (a
            // centre of the leaf's size, inside every coarser octant that
            // holds it): the leaf found is the one a search from the root
            // finds.
            hex_octant *from = parent->parent;
            while (from && from->parent && !holds(from, p)) from = from->parent;
            if (!from || !holds(from, p)) from = o->root;
            known[side] = octree_find_leaf(from, p)->level >= l->level - 1 ? 1 : -1;
          }
          if (known[side] < 0) {
            const hex_octant *found = octree_find_leaf(o->root, p);
            ASSERT_GE(found->level, l->level - 1);
          }
        }
    if (!marks_allowed) { ASSERT_EQ(l->marked, 0); }
    if (++sample % 13 != 0) continue;  // lists compared on a sample of leaves
    int listed = 0;
    for (const hex_triangle_node *n = l->triangles; n; n = n->next) ++listed;
    int cutting = 0;
    if (l->level >= 4)
      for (int t = 1; t <= b.surface->triangle_count; ++t)
        cutting += octree_triangle_cuts_octant(o, l, &b.surface->triangles[t], o->tolerance);
    ASSERT_EQ(listed, cutting);
  }
  ASSERT_EQ(b.f.kernel()->chunk_lists[4], nullptr);  // patches released
}

Triangles of(const qv_surfaces::Surface &s) { return hexa_test::from_surface(s.xyz, s.triangles); }

int level_at(const Built &b, double x, double y, double z) {
  const double p[3] = {x, y, z};
  return octree_find_leaf(b.octree->root, p)->level;
}

// One plate, or two parallel plates 0.01 apart (unrelated patches).
Triangles plates(bool both) {
  Triangles t;
  t.xyz = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0.01}, {1, 0, 0.01}, {1, 1, 0.01}, {0, 1, 0.01}};
  t.tria = {{1, 2, 3}, {1, 3, 4}};
  if (both) t.tria.insert(t.tria.end(), {{5, 7, 6}, {5, 8, 7}});
  return t;
}

TEST(HexOctreeBuild, ClosedAndOpenSpheresFillTheInsideOnly) {
  Built closed;
  build(closed, of(qv_surfaces::icosphere(3)), [](hex_kernel *k) { k->min_level = 6, k->max_level = 6; });
  ASSERT_EQ(closed.status, 0);
  check_octree(closed, true);
  EXPECT_EQ(level_at(closed, 0.01, 0.02, 0.03), 6);  // the inside reaches the minimum level
  EXPECT_LT(level_at(closed, 0.99, 0.99, 0.99), 6);  // the box corner stays coarser
  EXPECT_NE(closed.text.find("\r Filter octree level"), std::string::npos);

  qv_surfaces::Surface open;
  ASSERT_TRUE(qv_surfaces::generate_surface("open-3", open));
  Built leaking;
  build(leaking, of(open), [](hex_kernel *k) { k->min_level = 6, k->max_level = 6; });
  ASSERT_EQ(leaking.status, 0);
  check_octree(leaking, true);
  EXPECT_LT(level_at(leaking, 0.01, 0.02, 0.03), 6);  // flooded through the hole
}

TEST(HexOctreeBuild, LevelLoopCriteria) {
  // Maximum level 4: no loop, the closing lines and passes still run.
  Built flat;
  build(flat, of(qv_surfaces::icosphere(2)), [](hex_kernel *k) { k->min_level = 4, k->max_level = 4; });
  ASSERT_EQ(flat.status, 0);
  EXPECT_EQ(flat.octree->depth, 4);
  EXPECT_EQ(flat.text.find("Octree depth"), std::string::npos);
  EXPECT_NE(flat.text.find("\r Inserting triangle          : 320"), std::string::npos);
  check_octree(flat, true);

  // Two parallel plates 0.01 apart, unrelated patches: refined until they
  // part; one plate alone stops at the minimum level (proximity alone: the
  // gap between them would go past max_level).
  Built two, one;
  build(two, plates(true), [](hex_kernel *k) { k->min_level = 5, k->max_level = 8, k->cells_across_thickness = 0; });
  build(one, plates(false), [](hex_kernel *k) { k->min_level = 5, k->max_level = 8, k->cells_across_thickness = 0; });
  ASSERT_EQ(two.status, 0);
  ASSERT_EQ(one.status, 0);
  EXPECT_EQ(two.octree->depth, 8);
  EXPECT_EQ(one.octree->depth, 5);
  check_octree(two, true);

  // A size mesh of one vertex of size s refines its leaf while the leaf's
  // edge exceeds 2 s.
  Built with_size;
  build(with_size, of(qv_surfaces::icosphere(1)), [&](hex_kernel *k) {
    k->min_level = 4, k->max_level = 12, k->sizemap_level = 12, k->check_coarse_hexahedra = 0;
    ASSERT_EQ(hex_guard_run(k, [&] {
      hex_mesh *m = with_size.size_mesh = hex_mesh_alloc(k, 1, 0, 0, 0, 0, 0);
      m->vertices[1].x = 0.3, m->vertices[1].y = 0.1, m->vertices[1].z = 0.05;
      m->vertices[1].size = 0.01f;
    }), 0);
  });
  ASSERT_EQ(with_size.status, 0);
  const hex_octant *leaf = nullptr;
  {
    const double p[3] = {0.3, 0.1, 0.05};
    leaf = octree_find_leaf(with_size.octree->root, p);
  }
  EXPECT_LE(edge(leaf), 2 * 0.01);
  EXPECT_GT(2 * edge(leaf), 2 * 0.01);
  check_octree(with_size, false);

  // A local refinement of every reference to level 6 refines every octant
  // of levels 4 and 5 holding a triangle.
  Built local;
  build(local, of(qv_surfaces::icosphere(2)), [](hex_kernel *k) {
    k->min_level = 4, k->max_level = 4;
    k->local_refinement_count = 1;
    k->local_refinements[0][0] = -1, k->local_refinements[0][1] = 6;
    k->local_refinement_max_level = 6;
  });
  ASSERT_EQ(local.status, 0);
  for (hex_octant *l : leaves(local.octree->root))
    if (l->triangles) { ASSERT_GE(l->level, 6); }
  check_octree(local, true);
}

TEST(HexOctreeBuild, SharpAnglesMarkBlocksOnlyBeyondOneHundredTwentyDegrees) {
  for (double dot : {-0.6, -0.4}) {
    Built b;
    hexa_test::load_kernel(b.f.session);
    hex_kernel *k = b.f.kernel();
    // Two small triangles of one component near the centre vertex of the
    // level-4 block of octant s.
    Triangles t = hexa_test::cube();
    const double angle = std::acos(dot);
    t.xyz.insert(t.xyz.end(), {{0.51, 0.51, 0.51}, {0.53, 0.51, 0.51}, {0.51, 0.53, 0.51},
                               {0.51, 0.51, 0.55}, {0.53, 0.51, 0.55}, {0.51 + 0.02 * std::sin(angle) * 0, 0.51, 0.55}});
    // Second triangle: its normal turned by `angle` about the x axis.
    t.xyz[13] = {0.51, 0.51 + 0.02 * std::cos(angle), 0.55 + 0.02 * std::sin(angle)};
    t.tria.push_back({9, 10, 11});
    t.tria.push_back({12, 13, 14});
    t.tags.insert(t.tags.end(), {7, 7});
    ASSERT_EQ(hex_guard_run(k, [&] {
      b.surface = hexa_test::kernel_mesh(k, t);
      b.octree = octree_init_box(k, b.surface);
      for (int level = 0; level < 4; ++level)
        for (hex_octant *o = b.octree->levels[level]; o; o = o->next)
          if (!o->children[0]) octree_split_octant(k, b.octree, o);
      for (int i = 13; i <= 14; ++i) {
        hex_triangle &tr = b.surface->triangles[i];
        hex_triangle_unit_normal(tr);
        hex_triangle_edge_frames(tr);
        tr.component = 1;
        const double *p = hex_xyz(tr.v[0]);
        octree_insert_triangle(k, b.octree, octree_find_leaf(b.octree->root, p), &tr);
      }
      EXPECT_NEAR(hex_vec_dot(b.surface->triangles[13].normal, b.surface->triangles[14].normal), dot, 1e-12);
      octree_mark_sharp_angles(k, b.octree->levels[4]);
    }), 0);
    int marked = 0;
    for (hex_octant *o = b.octree->levels[4]; o; o = o->next) marked += o->marked;
    EXPECT_EQ(marked > 0, dot < -0.5) << dot;
  }
}

TEST(HexOctreeBuild, CoarseMarksOnlyWhenAsked) {
  for (int coarse : {0, 1}) {
    Built b;
    build(b, plates(true), [&](hex_kernel *k) {
      k->min_level = 5, k->max_level = 5, k->check_coarse_hexahedra = coarse;
    });
    ASSERT_EQ(b.status, 0);
    int marked = 0;
    for (hex_octant *l : leaves(b.octree->root)) marked += l->marked;
    EXPECT_EQ(marked > 0, coarse == 1) << coarse;
    check_octree(b, coarse == 1);
  }
}

}  // namespace

namespace {

// With a limit of 1.5 times the peak of an unlimited build, the forecast
// (1984 bytes per new octant plus the peak) passes half the limit before
// the last level: refinement stops with the warning, and nothing fails.
TEST(HexOctreeBuild, MemoryForecastStopsRefinement) {
  Built free_run;
  build(free_run, plates(true), [](hex_kernel *k) { k->min_level = 5, k->max_level = 8; });
  ASSERT_EQ(free_run.status, 0);
  const std::int64_t peak = free_run.f.kernel()->bytes_peak;
  Built limited;
  build(limited, plates(true), [&](hex_kernel *k) {
    k->min_level = 5, k->max_level = 8;
    k->max_memory = static_cast<std::uint64_t>(peak) * 3 / 2;
  });
  ASSERT_EQ(limited.status, 0);
  EXPECT_NE(limited.text.find("\n\n Warning: the memory limit has been reached, so the mesh won't be refined any further.\n"),
            std::string::npos);
  EXPECT_LT(limited.octree->octant_count, free_run.octree->octant_count);
  check_octree(limited, true);
}

}  // namespace

namespace {

// Face smoothing on hand-made octrees: a level-4 octant refined once
// between two twice-refined neighbours along x (a class A axis, weight 4)
// has its children split; with 4096 octants on the level, 4 / 4096 stays
// below the threshold 0.001, so the level runs one round, and a second
// one once the threshold is halved.
TEST(HexOctreeBuild, FaceSmoothingRoundsFollowTheThreshold) {
  for (double factor : {1.0, 0.5}) {
    hexa_test::Fixture f;
    hexa_test::load_kernel(f.session);
    hex_kernel *k = f.kernel();
    k->verbose = 1;
    k->filter_factor = factor;
    hex_octree *octree = nullptr;
    ASSERT_EQ(hex_guard_run(k, [&] {
      octree = hex_kit::uniform_octree(k, 4);
      for (double x : {7.25, 9.25}) {
        const double p[3] = {x / 16, 8.25 / 16, 8.25 / 16};
        hex_kit::refine_at(k, octree, p, 6);
      }
      const double centre[3] = {8.5 / 16, 8.5 / 16, 8.5 / 16};
      hex_kit::refine_at(k, octree, centre, 5);
      f.recorder.messages.clear();
      octree_smooth_faces(k, octree);
    }), 0);
    char line[64];
    std::snprintf(line, sizeof line, "\r Filter octree level      %2d :", 4);
    int rounds = 0;
    for (const auto &m : f.recorder.messages) rounds += m.description.rfind(line, 0) == 0;
    EXPECT_EQ(rounds, factor == 1.0 ? 1 : 2) << factor;
    const double p[3] = {8.25 / 16, 8.25 / 16, 8.25 / 16};
    EXPECT_EQ(octree_find_leaf(octree->root, p)->level, 6) << factor;
  }
}

// Edge smoothing: r and its diagonal b across r's edge 0 refined twice,
// the two octants between them (a across -y, c across -z) once: all the
// children of a and c are split. With b refined once only, nothing is.
TEST(HexOctreeBuild, EdgeSmoothingBetweenDiagonals) {
  for (bool diagonal : {true, false}) {
    hexa_test::Fixture f;
    hexa_test::load_kernel(f.session);
    hex_kernel *k = f.kernel();
    k->verbose = 0;
    hex_octree *octree = nullptr;
    auto cell = [&](double i, double j, double m) {
      const double p[3] = {i / 16, j / 16, m / 16};
      return octree_find_leaf(octree->root, p);
    };
    ASSERT_EQ(hex_guard_run(k, [&] {
      octree = hex_kit::uniform_octree(k, 4);
      const double r0[3] = {8.25 / 16, 8.25 / 16, 8.25 / 16}, b0[3] = {8.25 / 16, 7.25 / 16, 7.25 / 16};
      hex_kit::refine_at(k, octree, r0, 6);
      hex_kit::refine_at(k, octree, b0, diagonal ? 6 : 5);
      ASSERT_EQ(cell(8.75, 7.25, 8.25)->level, 5);  // a's child 0
      ASSERT_EQ(cell(8.25, 8.25, 7.25)->level, 5);  // c's child 0
      octree_smooth_edges(k, octree);
    }), 0);
    int split = 0;
    for (double i : {8.25, 8.75})
      for (double j : {7.25, 7.75})
        for (double m : {8.25, 8.75}) split += cell(i, j, m)->level == 6;  // a's children
    for (double i : {8.25, 8.75})
      for (double j : {8.25, 8.75})
        for (double m : {7.25, 7.75}) split += cell(i, j, m)->level == 6;  // c's children
    if (diagonal) { EXPECT_EQ(split, 16); }
    else EXPECT_LT(split, 16);
  }
}

// Patches that meet along ridges (the faces of a cube) are neighbours:
// however deep the maximum level, proximity never refines them.
TEST(HexOctreeBuild, PatchesMeetingAtRidgesNeverTriggerProximity) {
  Built b;
  build(b, hexa_test::cube(), [](hex_kernel *k) { k->min_level = 4, k->max_level = 8; });
  ASSERT_EQ(b.status, 0);
  EXPECT_EQ(b.octree->depth, 4);
  EXPECT_EQ(b.surface->surface_patch_count, 6);
  check_octree(b, true);
}

}  // namespace

namespace {

// The unit cube flattened to `thickness` along z, its triangles turned in
// when asked (a component may be oriented either way).
Triangles slab(double thickness, bool turned) {
  Triangles t = hexa_test::cube();
  for (auto &p : t.xyz) p[2] *= thickness;
  if (turned)
    for (auto &tr : t.tria) std::swap(tr[1], tr[2]);
  return t;
}

}  // namespace

// Across the part along the inward normal, whichever way the component
// is oriented; nothing beyond the reach.
TEST(HexOctreeThickness, AcrossThePartWithinTheReach) {
  for (const bool turned : {false, true}) {
    for (const double reach : {2.0, 0.09}) {
      hexa_test::Fixture f;
      hexa_test::load_kernel(f.session);
      hex_kernel *k = f.kernel();
      std::vector<float> thickness;
      hex_mesh *surface = nullptr;
      ASSERT_EQ(hex_guard_run(k, [&] {
        surface = hexa_test::kernel_mesh(k, slab(0.1, turned));
        hex_analyze_surface(k, surface);
        thickness.resize(static_cast<std::size_t>(surface->triangle_count) + 1);
        octree_measure_thickness(k, surface, reach, thickness.data());
      }), 0);
      for (int i = 1; i <= surface->triangle_count; ++i) {
        const bool face = std::fabs(surface->triangles[i].normal[2]) > 0.5;  // top or bottom
        const double expected = face && reach > 0.1 ? 0.1 : face ? INFINITY : reach > 1 ? 1.0 : INFINITY;
        const float got = thickness[static_cast<std::size_t>(i)];
        EXPECT_TRUE(std::isinf(expected) ? std::isinf(got) : std::fabs(got - expected) < 1e-6)
            << got << " for triangle " << i << (turned ? " turned in" : "") << ", reach " << reach;
      }
    }
  }
}

namespace {

// A 12 x 8 x 8 cover of 0.5 walls over a 5 high base whose bottom fills
// the cover's mouth and whose sides lean in to 0.01 off its inner wall:
// the rim's inner edge carries four triangles, so the inner skin is a
// piece of its own, its enclosed volume of the wrong sign.
Triangles cover_over_base() {
  const double W = 12, D = 8, H = 8, t = 0.5, top = 5, g = 0.01;
  Triangles s;
  const auto ring = [&](double in, double z, double lean) {
    const int first = static_cast<int>(s.xyz.size()) + 1;
    const double x0 = in + lean, x1 = W - in - lean, y0 = in + lean, y1 = D - in - lean;
    for (const auto &p : {std::array<double, 2>{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}) s.xyz.push_back({p[0], p[1], z});
    return first;
  };
  const int o = ring(0, 0, 0), ot = ring(0, H, 0), i = ring(t, 0, 0), j = ring(t, H - t, 0), k = ring(t, top, g);
  // Quads a b c d, turned so that the normal of a b c points along `out`.
  const auto quad = [&](int a, int b, int c, int d, std::array<double, 3> out, int tag) {
    const auto &pa = s.xyz[a - 1], &pb = s.xyz[b - 1], &pc = s.xyz[c - 1];
    const double u[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]}, v[3] = {pc[0] - pa[0], pc[1] - pa[1], pc[2] - pa[2]};
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const bool flip = n[0] * out[0] + n[1] * out[1] + n[2] * out[2] < 0;
    s.tria.push_back(flip ? std::array<int, 3>{a, c, b} : std::array<int, 3>{a, b, c});
    s.tria.push_back(flip ? std::array<int, 3>{a, d, c} : std::array<int, 3>{a, c, d});
    s.tags.insert(s.tags.end(), {tag, tag});
  };
  const std::array<double, 3> side[4] = {{0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
  quad(ot, ot + 1, ot + 2, ot + 3, {0, 0, 1}, 1);
  for (int e = 0; e < 4; ++e) {
    const int f = (e + 1) % 4;
    quad(o + e, o + f, ot + f, ot + e, side[e], 1);
    quad(o + e, o + f, i + f, i + e, {0, 0, -1}, 1);
    quad(i + e, i + f, j + f, j + e, {-side[e][0], -side[e][1], 0}, 1);
    quad(i + e, i + f, k + f, k + e, side[e], 2);
  }
  quad(j, j + 1, j + 2, j + 3, {0, 0, -1}, 1);
  quad(i, i + 1, i + 2, i + 3, {0, 0, -1}, 2);
  quad(k, k + 1, k + 2, k + 3, {0, 0, 1}, 2);
  return s;
}

}  // namespace

// The gap between two solids is no part: the cover's walls measure 0.5,
// its inner skin included, and nothing measures the gap.
TEST(HexOctreeThickness, AGapBetweenSolidsIsNoPart) {
  hexa_test::Fixture f;
  hexa_test::load_kernel(f.session);
  hex_kernel *k = f.kernel();
  std::vector<float> thickness;
  hex_mesh *surface = nullptr;
  ASSERT_EQ(hex_guard_run(k, [&] {
    surface = hexa_test::kernel_mesh(k, cover_over_base());
    hex_analyze_surface(k, surface);
    thickness.resize(static_cast<std::size_t>(surface->triangle_count) + 1);
    octree_measure_thickness(k, surface, 1.0, thickness.data());
  }), 0);
  EXPECT_GT(surface->component_count, 2);  // the inner skin apart, as in the fault
  int walls = 0;
  for (int i = 1; i <= surface->triangle_count; ++i) {
    const float got = thickness[static_cast<std::size_t>(i)];
    if (std::isinf(got)) continue;
    ++walls;
    EXPECT_NEAR(got, 0.5, 1e-6) << "triangle " << i;
  }
  EXPECT_EQ(walls, 20);  // the cover's but its rim's, whose ray runs up the wall
}

// A slab 2.5 octants of the minimum level thick, where no two unrelated
// patches share a block: the thickness criterion alone refines it until it
// is cells_across_thickness octants thick, never past max_level.
TEST(HexOctreeBuild, ThinPartsRefinedToTheirThickness) {
  const double t = 2.5 / 16;  // min_level 4 on a unit box
  struct Case {
    double cells;
    int max_level, level;
  };
  const Case cases[] = {{0, 8, 4}, {2, 8, 4}, {3, 8, 5}, {6, 8, 6}, {12, 8, 7}, {12, 6, 6}};
  for (const Case &c : cases) {
    Built b;
    build(b, slab(t, false), [&](hex_kernel *k) {
      k->min_level = 4, k->max_level = c.max_level, k->cells_across_thickness = c.cells;
    });
    ASSERT_EQ(b.status, 0);
    const std::string what = "cells " + std::to_string(c.cells) + ", max_level " + std::to_string(c.max_level);
    EXPECT_EQ(level_at(b, 0.5 + 1e-3, 0.5 + 1e-3, t - 1e-3), c.level) << what;
    EXPECT_EQ(level_at(b, 0.5 + 1e-3, 0.5 + 1e-3, 1e-3), c.level) << what;
    check_octree(b, true);
  }
}

// Past max_level only a plate or fin thinner than two octants goes on
// splitting, until two fit across or two levels past; a wedge, whose walls
// meet at 60 degrees, stays at max_level however thin its edges get.
TEST(HexOctreeBuild, FinsThinnerThanTwoOctantsPassMaxLevel) {
  struct Case {
    double octants;  // of level 4 across the slab
    int cells, depth;
  };
  // A slab still thinner than two octants two levels past (0.3 octants of
  // level 4: 1.2 of level 6) is refused before the levels are built.
  const Case cases[] = {{1.5, 3, 5}, {0.3, 3, -1}, {0.3, 0, 4}, {2.5, 3, 4}};
  for (const Case &c : cases) {
    const double t = c.octants / 16;
    Built b;
    build(b, slab(t, false), [&](hex_kernel *k) {
      k->min_level = 4, k->max_level = 4, k->cells_across_thickness = c.cells;
    });
    if (c.depth < 0) {
      EXPECT_EQ(b.status, -4005390);
      EXPECT_NE(b.text.find("thinner than the hexahedra of level 6 (raise max_level to 8"), std::string::npos) << b.text;
      continue;
    }
    ASSERT_EQ(b.status, 0);
    const std::string what = std::to_string(c.octants) + " octants, cells " + std::to_string(c.cells);
    EXPECT_EQ(b.octree->depth, c.depth) << what;
    EXPECT_EQ(level_at(b, 0.5 + 1e-3, 0.5 + 1e-3, t / 2), c.depth) << what;
    EXPECT_EQ(b.f.kernel()->thin_refined_level, c.depth > 4 ? c.depth : 0) << what;
    check_octree(b, true);
  }
  const double h = 0.8660254037844386;
  Triangles wedge;
  wedge.xyz = {{0, 0, 0}, {1, 0, 0}, {0.5, 0, h}, {0, 1, 0}, {1, 1, 0}, {0.5, 1, h}};
  wedge.tria = {{1, 3, 2}, {4, 5, 6}, {1, 2, 5}, {1, 5, 4}, {2, 3, 6}, {2, 6, 5}, {3, 1, 4}, {3, 4, 6}};
  Built b;
  build(b, wedge, [](hex_kernel *k) { k->min_level = 4, k->max_level = 5, k->cells_across_thickness = 3; });
  ASSERT_EQ(b.status, 0);
  EXPECT_EQ(b.octree->depth, 5);
  EXPECT_EQ(b.f.kernel()->thin_refined_level, 0);
  check_octree(b, true);
}

namespace {

// A plate 1 x 0.5 x 0.1 and a block 0.2 x 0.2 x 0.2 standing `gap` above it.
Triangles plate_and_block(double gap) {
  Triangles plate = hexa_test::cube(), block = hexa_test::cube();
  for (auto &p : plate.xyz) p[1] *= 0.5, p[2] *= 0.1;
  for (auto &p : block.xyz) p = {0.4 + 0.2 * p[0], 0.15 + 0.2 * p[1], 0.1 + gap + 0.2 * p[2]};
  const int n = static_cast<int>(plate.xyz.size());
  plate.xyz.insert(plate.xyz.end(), block.xyz.begin(), block.xyz.end());
  for (auto tr : block.tria) plate.tria.push_back({tr[0] + n, tr[1] + n, tr[2] + n});
  for (int tag : block.tags) plate.tags.push_back(tag + 6);
  return plate;
}

}  // namespace

// Outward, the ray measures the gap outside the part: under the block the
// plate's top sees it, the block's bottom the plate; the plate's bottom
// and the block's top see nothing.
TEST(HexOctreeThickness, OutwardAcrossTheGap) {
  hexa_test::Fixture f;
  hexa_test::load_kernel(f.session);
  hex_kernel *k = f.kernel();
  std::vector<float> gap, facing;
  hex_mesh *surface = nullptr;
  ASSERT_EQ(hex_guard_run(k, [&] {
    surface = hexa_test::kernel_mesh(k, plate_and_block(0.01));
    hex_analyze_surface(k, surface);
    gap.resize(static_cast<std::size_t>(surface->triangle_count) + 1);
    facing.resize(gap.size());
    octree_measure_thickness(k, surface, 0.05, gap.data(), facing.data(), true);
  }), 0);
  int across = 0;
  for (int i = 1; i <= surface->triangle_count; ++i) {
    const float got = gap[static_cast<std::size_t>(i)];
    if (std::isinf(got)) continue;
    ++across;
    EXPECT_NEAR(got, 0.01, 1e-6) << "triangle " << i;
    EXPECT_NEAR(facing[static_cast<std::size_t>(i)], -1, 1e-6) << "triangle " << i;
  }
  // The block's two bottom triangles, and those of the plate's top whose
  // centroid lies under it (none: the plate's two top triangles have
  // their centroids outside the block's 0.2 x 0.2 foot).
  EXPECT_EQ(across, 2);
}

// A gap narrower than three cells of max_level goes on to the level whose
// cells are within a quarter of the 1 % bound (the block's gap at 7:7 to
// level 9), and not at all when two levels past would not reach it.
TEST(HexOctreeBuild, GapsPassMaxLevelOnlyWhereTheBoundIsReached) {
  struct Case {
    int max_level, gap_level;
  };
  for (const Case c : {Case{6, 6}, Case{7, 9}}) {
    Built b;
    build(b, plate_and_block(0.004), [&](hex_kernel *k) {
      k->min_level = 4, k->max_level = c.max_level, k->cells_across_thickness = 3;
    });
    ASSERT_EQ(b.status, 0);
    const std::string what = "max_level " + std::to_string(c.max_level);
    EXPECT_EQ(level_at(b, 0.5 + 1e-4, 0.25 + 1e-4, 0.102), c.gap_level) << what;
    EXPECT_LE(level_at(b, 0.5 + 1e-4, 0.25 + 1e-4, 1e-4), c.max_level) << what;  // the plate's bottom
    check_octree(b, true);
  }
}
