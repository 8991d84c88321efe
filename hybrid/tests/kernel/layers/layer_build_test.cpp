// Layers grown through the layer step on real closed surfaces, judged by
// the test kit's mixed-mesh checker after every layer.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/plp/plp.h"
#include "hybrid/kernel/front/hyb_front.h"
#include "hybrid/kernel/kmesh/kmesh.h"
#include "hybrid/kernel/layers/hyb_layer_build.h"
#include "hybrid/tests/hyb_layer_fixture.h"
#include "hybrid/tests/kit/mixed_mesh_check.h"
#include "quorvane/context.h"

namespace {

struct Context {
  quorvane_context_t *ctx = quorvane_context_new();
  ~Context() { quorvane_context_delete(ctx); }
};

double progression(int, void *user, double h) { return h * *static_cast<double *>(user); }

struct Messages {
  std::vector<std::string> lines;
  static void take(void *user, int, const char *text) { static_cast<Messages *>(user)->lines.push_back(text); }
};

double ratio = 1.2;

// The layer fields the stage sets before the first layer.
void prepare(kmesh *k, int layers) {
  kmesh_set_height_function(k, progression, &ratio);
  k->layer_count = k->total_layers = layers;
  k->current_layer = 0;
  k->skip_intersection_check = 0;
  k->max_element_angle = 165.0;  // the session defaults
  k->min_planarity = 0.6;
  k->moved_face_ref = -2;
  k->layer_vertex_base = k->vertex_count;
}

int one_layer(kmesh *k, const hyb_layer_settings &settings, int tag) {
  ++k->current_layer;
  hyb_front *front = hyb_front_new(k->triangle_count, k->quadrangle_count, k->triangles, k->quadrangles,
                                   k->vertex_count, k->vertices);
  if (front == nullptr) return -5;
  const int status = hyb_layer_step(&settings, k, front, 1, &tag);
  hyb_front_free(front);
  return status;
}

int stopped_faces(const kmesh *k) {
  int n = 0;
  for (int t = 0; t < k->triangle_count; ++t) n += k->triangles[t].v[kHybFaceState] == 1;
  return n;
}

// Grows `layers` layers inwards (the surface is reversed so that its
// faces look inside, normals point at the centre) and checks each.
void grow_inside_icosphere(int levels, int layers, plp_context *pool, std::vector<std::vector<int>> *holds_out,
                           Messages *messages, int verbose, double height = 0.05) {
  Context c;
  hyb_layer_fixture::InwardSphere sphere(c.ctx, levels, layers, height < 0.5 ? height : 0.05, height);
  kmesh *k = sphere.k;
  ASSERT_NE(k, nullptr);
  ASSERT_NE(k->normals, nullptr);
  const int base = k->vertex_count, nt = k->triangle_count;
  prepare(k, layers);
  hyb_layer_settings settings{verbose, 0, 1.1, pool, messages ? Messages::take : nullptr, nullptr, messages, 0};
  const int tags[1] = {-2};
  for (int l = 0; l < layers; ++l) {
    k->current_layer = l + 1;
    hyb_front *front = hyb_front_new(k->triangle_count, k->quadrangle_count, k->triangles, k->quadrangles,
                                     k->vertex_count, k->vertices);
    ASSERT_NE(front, nullptr);
    const int before = k->hexahedron_count;
    ASSERT_EQ(hyb_layer_step(&settings, k, front, 1, tags), 0) << "layer " << l + 1;
    hyb_front_free(front);
    EXPECT_EQ(k->hexahedron_count - before, nt) << "layer " << l + 1;
    EXPECT_EQ(k->triangle_count, nt);
    // Held elements are flat until their tops follow `link`.
    const hyb_kit::Report r = hyb_kit::check(hyb_layer_fixture::layer_mesh(k), height >= 0.5);
    EXPECT_TRUE(r.valid()) << "layer " << l + 1 << ": " << (r.faults.empty() ? "" : r.faults[0]);
    if (height < 0.5) {
      EXPECT_EQ(r.collapsed, 0);
      EXPECT_EQ(r.boundary.size(), 2u * nt) << "layer " << l + 1;
    }
    EXPECT_NEAR(r.boundary_volume, r.volume, 1e-12);
    EXPECT_GT(r.volume, 0);
    if (holds_out) {
      std::vector<int> states;
      for (int t = 0; t < k->triangle_count; ++t) states.push_back(k->triangles[t].v[kHybFaceState]);
      holds_out->push_back(states);
    }
  }
  EXPECT_EQ(k->hexahedron_count, layers * nt);
  if (height >= 0.5) {  // tops past the centre: held columns collapsed onto their bottoms
    int held = 0;
    for (int t = 0; t < nt; ++t) held += k->triangles[t].v[kHybFaceState] == 1;
    EXPECT_GT(held, 0);
    EXPECT_EQ(hyb_kit::check(hyb_layer_fixture::layer_mesh(k), true).collapsed, held);
  }
  // Heights 0.05, 0.06, 0.072 along the normals.
  const hyb_vertex_record &p0 = k->vertices[0], &p3 = k->vertices[layers * base];
  const double r0 = std::sqrt(p0.x * p0.x + p0.y * p0.y + p0.z * p0.z);
  const double r3 = std::sqrt(p3.x * p3.x + p3.y * p3.y + p3.z * p3.z);
  if (layers == 3) {
    EXPECT_NEAR(r0 - r3, 0.05 + 0.06 + 0.072, 1e-12);
  }
}

TEST(HybridLayerBuild, ThreeLayersInsideAnIcosphere) {
  Messages messages;
  grow_inside_icosphere(2, 3, nullptr, nullptr, &messages, 5);
  int layer_lines = 0, counts = 0;
  for (const std::string &line : messages.lines) {
    layer_lines += line.rfind("      ** layer ", 0) == 0;
    counts += line.rfind("   [", 0) == 0;
  }
  EXPECT_EQ(layer_lines, 3);
  EXPECT_EQ(counts, 3);
  Messages quiet;
  grow_inside_icosphere(1, 1, nullptr, nullptr, &quiet, 4);
  for (const std::string &line : quiet.lines) EXPECT_NE(line.rfind("   [", 0), 0u) << line;
}

TEST(HybridLayerBuild, HoldsTheSameWithOneAndFourWorkers) {
  std::vector<std::vector<int>> one, four;
  plp_context *p1 = plp_init(1), *p4 = plp_init(4);
  ASSERT_NE(p1, nullptr);
  ASSERT_NE(p4, nullptr);
  grow_inside_icosphere(2, 2, p1, &one, nullptr, 0);
  grow_inside_icosphere(2, 2, p4, &four, nullptr, 0);
  grow_inside_icosphere(2, 1, p1, &one, nullptr, 0, 1.2);  // with holds
  grow_inside_icosphere(2, 1, p4, &four, nullptr, 0, 1.2);
  plp_stop(p1);
  plp_stop(p4);
  EXPECT_EQ(one, four);
}

// A cap 1.2 deep inside a unit sphere would cross itself: the colliding
// elements are held, the rest grow, nothing inverts.
TEST(HybridLayerBuild, CollidingElementsAreHeldFlat) {
  grow_inside_icosphere(1, 1, nullptr, nullptr, nullptr, 0, 1.2);
}

// The same cap with shrinking: the cap's columns are lowered until nothing
// collides, none is held, the 0.05 columns away from it keep their height,
// no top passes the centre, and the tops come out the same with 1 and 4
// workers.
TEST(HybridLayerBuild, ShrinkingLowersTheCapInsteadOfHoldingIt) {
  Context c;
  std::vector<std::vector<double>> tops;
  for (int workers : {0, 1, 4}) {
    SCOPED_TRACE(workers);
    plp_context *pool = workers > 0 ? plp_init(workers) : nullptr;
    const hyb_layer_settings settings{0, 0, 2.0, pool, nullptr, nullptr, nullptr, 1};
    hyb_layer_fixture::InwardSphere sphere(c.ctx, 1, 1, 0.05, 1.2);
    kmesh *k = sphere.k;
    ASSERT_NE(k, nullptr);
    prepare(k, 1);
    const int n = k->vertex_count;
    ASSERT_EQ(one_layer(k, settings, -2), 0);
    if (pool) plp_stop(pool);
    EXPECT_EQ(stopped_faces(k), 0);
    const hyb_kit::Report r = hyb_kit::check(hyb_layer_fixture::layer_mesh(k), true);
    EXPECT_TRUE(r.valid()) << (r.faults.empty() ? "" : r.faults[0]);
    EXPECT_EQ(r.collapsed, 0);
    int lowered = 0, kept = 0;
    std::vector<double> at;
    for (int v = 0; v < n; ++v) {
      const hyb_vertex_record &b = k->vertices[v], &t = k->vertices[v + n];
      const double h = std::sqrt((t.x - b.x) * (t.x - b.x) + (t.y - b.y) * (t.y - b.y) + (t.z - b.z) * (t.z - b.z));
      if (b.z > 0.6) {
        EXPECT_GE(h, 0.12 - 1e-12) << v;
        lowered += h < 1.2 - 1e-12;
      } else {  // lowered only as a corner of a colliding element
        EXPECT_LE(h, 0.05 + 1e-12) << v;
        EXPECT_GE(h, 0.005 - 1e-12) << v;
        kept += std::fabs(h - 0.05) < 1e-12;
      }
      EXPECT_GT(t.x * b.x + t.y * b.y + t.z * b.z, 0) << v;
      at.insert(at.end(), {t.x, t.y, t.z});
    }
    EXPECT_GT(lowered, 0);
    EXPECT_GT(kept, 0);
    tops.push_back(at);
  }
  EXPECT_EQ(tops[0], tops[1]);
  EXPECT_EQ(tops[1], tops[2]);
}

// The same cap over two layers. Corners of faces straddling the cap come
// down with it; the blending used to lower their neighbours' first layers
// too (a factor 4 at most between neighbours). Now a column off the cap
// whose own elements pass keeps its first layer at 0.05, only its second
// layer comes down next to the lowered ones. Both layers valid, nothing
// held.
TEST(HybridLayerBuild, FirstLayerKeepsTheAskedHeightWhereTheElementPassesWithIt) {
  Context c;
  const hyb_layer_settings settings{0, 0, 2.0, nullptr, nullptr, nullptr, nullptr, 1};
  hyb_layer_fixture::InwardSphere sphere(c.ctx, 1, 2, 0.05, 1.2);
  kmesh *k = sphere.k;
  ASSERT_NE(k, nullptr);
  prepare(k, 2);
  const int n = k->vertex_count;
  std::vector<char> near_cap(static_cast<std::size_t>(n), 0);
  for (int t = 0; t < k->triangle_count; ++t) {
    const int *v = k->triangles[t].v + kHybFaceVertex;
    if (k->vertices[v[0]].z > 0.6 || k->vertices[v[1]].z > 0.6 || k->vertices[v[2]].z > 0.6)
      near_cap[v[0]] = near_cap[v[1]] = near_cap[v[2]] = 1;
  }
  auto height = [&](int b, int t) {
    const hyb_vertex_record &p = k->vertices[b], &q = k->vertices[t];
    return std::sqrt((q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y) + (q.z - p.z) * (q.z - p.z));
  };
  ASSERT_EQ(one_layer(k, settings, -2), 0);
  int lowered = 0, off_cap = 0;
  for (int v = 0; v < n; ++v) {
    lowered += near_cap[v] && k->vertices[v].z <= 0.6 && height(v, v + n) < 0.05 - 1e-12;
    if (near_cap[v]) continue;
    ++off_cap;
    EXPECT_NEAR(height(v, v + n), 0.05, 1e-12) << v;
  }
  EXPECT_GT(lowered, 0);
  EXPECT_GT(off_cap, 0);
  ASSERT_EQ(one_layer(k, settings, -2), 0);
  EXPECT_EQ(stopped_faces(k), 0);
  const hyb_kit::Report r = hyb_kit::check(hyb_layer_fixture::layer_mesh(k), true);
  EXPECT_TRUE(r.valid()) << (r.faults.empty() ? "" : r.faults[0]);
  EXPECT_EQ(r.collapsed, 0);
  int compressed = 0;
  for (int v = 0; v < n; ++v) {
    if (near_cap[v]) continue;
    const double second = height(v + n, v + 2 * n);
    EXPECT_LE(second, 0.06 + 1e-12) << v;
    compressed += second < 0.06 - 1e-12;
  }
  EXPECT_GT(compressed, 0);
}

// An angle bound that every element fails at any height (90 degrees:
// each top corner's angle is a little above it on the inward sphere):
// shrinking brings every column to its floor and then waives the angle for
// the last round, so no face is held and the layer is valid; without
// shrinking every face is held, as the bound says.
TEST(HybridLayerBuild, AnAngleFailedAtAnyHeightIsWaivedAtTheFloor) {
  Context c;
  for (int shrink : {1, 0}) {
    SCOPED_TRACE(shrink);
    const hyb_layer_settings settings{0, 0, 2.0, nullptr, nullptr, nullptr, nullptr, shrink};
    hyb_layer_fixture::InwardSphere sphere(c.ctx, 1, 1, 0.05, 0.05);
    kmesh *k = sphere.k;
    ASSERT_NE(k, nullptr);
    prepare(k, 1);
    k->max_element_angle = 90.0;
    const int n = k->vertex_count;
    ASSERT_EQ(one_layer(k, settings, -2), 0);
    EXPECT_EQ(k->waive_angle, nullptr);
    EXPECT_EQ(stopped_faces(k), shrink ? 0 : k->triangle_count);
    const hyb_kit::Report r = hyb_kit::check(hyb_layer_fixture::layer_mesh(k), true);
    EXPECT_TRUE(r.valid()) << (r.faults.empty() ? "" : r.faults[0]);
    if (!shrink) continue;
    EXPECT_EQ(r.collapsed, 0);
    for (int v = 0; v < n; ++v) {  // every column at a tenth of its height
      const hyb_vertex_record &b = k->vertices[v], &t = k->vertices[v + n];
      const double h = std::sqrt((t.x - b.x) * (t.x - b.x) + (t.y - b.y) * (t.y - b.y) + (t.z - b.z) * (t.z - b.z));
      EXPECT_NEAR(h, 0.005, 1e-12) << v;
    }
  }
}

// A face stopped in one layer is held again in the next even without
// intersection checks; a tag list selecting no face grows nothing.
// A wall thinner than the layers: the unit sphere grown inwards with five
// layers of 0.2 (1.49 in all). Every column points at the centre, two
// apart across the diameter; filling half of it each, opposite tops met
// on one point (the tetra filling refused such a front). Each column now
// ends short of the centre, its first layer kept at the asked height.
TEST(HybridLayerBuild, ThinWallsLeaveRoomBetweenOppositeColumns) {
  Context c;
  const int layers = 5;
  hyb_layer_fixture::InwardSphere sphere(c.ctx, 2, layers, 0.2, 0.2);
  kmesh *k = sphere.k;
  ASSERT_NE(k, nullptr);
  prepare(k, layers);
  ASSERT_EQ(hyb_fit_layers_to_thickness(k, layers, 2.0), 0);
  ASSERT_NE(k->upper_scale, nullptr);
  for (int v = 0; v < k->vertex_count; ++v) {
    double upper = 0;
    for (int l = 1; l < layers; ++l) upper += 0.2 * std::pow(ratio, l);
    const double column = k->heights[v] + k->upper_scale[v] * upper;
    EXPECT_NEAR(k->heights[v], 0.2, 1e-12) << v;
    EXPECT_LT(column, 0.9) << v;
    EXPECT_GT(column, 0.5) << v;
  }
}

TEST(HybridLayerBuild, StoppedFacesStayHeldAndUnselectedFacesGrowNothing) {
  Context c;
  const hyb_layer_settings settings{0, 0, 1.1, nullptr, nullptr, nullptr, nullptr, 0};
  {
    hyb_layer_fixture::InwardSphere sphere(c.ctx, 1, 2, 0.05, 1.2);
    kmesh *k = sphere.k;
    ASSERT_NE(k, nullptr);
    prepare(k, 2);
    ASSERT_EQ(one_layer(k, settings, -2), 0);
    const int held = stopped_faces(k);
    ASSERT_GT(held, 0);
    k->skip_intersection_check = 1;
    ASSERT_EQ(one_layer(k, settings, -2), 0);
    EXPECT_EQ(stopped_faces(k), held);
    const hyb_kit::Report r = hyb_kit::check(hyb_layer_fixture::layer_mesh(k), true);
    EXPECT_TRUE(r.valid()) << (r.faults.empty() ? "" : r.faults[0]);
    EXPECT_EQ(r.collapsed, 2 * held);
  }
  {
    hyb_layer_fixture::InwardSphere sphere(c.ctx, 1, 1, 0.05, 0.05);
    kmesh *k = sphere.k;
    ASSERT_NE(k, nullptr);
    prepare(k, 1);
    const int n = k->vertex_count;
    ASSERT_EQ(one_layer(k, settings, 77), 0);
    EXPECT_EQ(k->hexahedron_count, 0);
    for (int v = n; v < 2 * n; ++v) EXPECT_EQ(k->vertices[v].link, v - n);  // copies that stay
  }
}

}  // namespace
