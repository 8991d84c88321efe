// Step 5, the frontal insertion of volume vertices: the vertex search
// grid, the size field, candidates and their filter, and the regular
// driver run through the step machine on recovered kernels.

#include <algorithm>
#include <array>
#include <string>
#include <cmath>
#include <utility>
#include <vector>

#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "skarven/kernel/skv_constraints.h"
#include "skarven/kernel/skv_frontal.h"
#include "skarven/kernel/skv_locate.h"
#include "skarven/tests/skv_fixture.h"

namespace {

using skv_test::KernelTest;

// Vertices 1..n of the kernel at the given points, no tetrahedra.
void place_points(skv_kernel *kernel, const std::vector<std::array<double, 3>> &points) {
  ASSERT_EQ(skv_reserve_vertices(kernel, static_cast<int>(points.size())), 0);
  for (const auto &p : points) {
    const int v = ++kernel->nv;
    std::copy(p.begin(), p.end(), skv_coords_of(kernel, v));
  }
}

TEST_F(KernelTest, GridCellsSplitsAndNearestVertices) {
  const float lo[3] = {0, 0, 0}, extent[3] = {1, 1, 0};
  skv_vertex_grid *grid = skv_vertex_grid_new(kernel, lo, extent, 100);
  ASSERT_NE(grid, nullptr);
  const skv_grid_block *root = &grid->blocks[0];
  EXPECT_EQ(root->cells->frame().n[2], 1);  // flat along z
  EXPECT_EQ(root->cells->frame().per_unit[2], 1.0f);
  EXPECT_EQ(root->cells->frame().coordinate(0, -5.0), 0);
  EXPECT_EQ(root->cells->frame().coordinate(0, 7.0), root->cells->frame().n[0] - 1);
  skv_vertex_grid_free(grid);

  // 22 vertices in one root cell: the 22nd insertion splits it.
  std::vector<std::array<double, 3>> points;
  for (int i = 0; i < 22; ++i) points.push_back({0.001 + 1e-5 * i, 0.001 + 2e-5 * i, 0.001});
  points.push_back({0.5, 0.5, 0.5});
  place_points(kernel, points);
  const float cube[3] = {1, 1, 1};
  grid = skv_vertex_grid_new(kernel, lo, cube, 100);
  ASSERT_NE(grid, nullptr);
  grid->spread_check = 0;
  for (int v = 1; v <= 21; ++v) ASSERT_EQ(skv_vertex_grid_insert(grid, v), 0);
  EXPECT_EQ(grid->block_count, 1u);
  ASSERT_EQ(skv_vertex_grid_insert(grid, 22), 0);
  EXPECT_EQ(grid->block_count, 2u);
  kernel->vertex_grid = grid;
  // Nearest: d^2 = h^2 / 2 is accepted, a farther vertex is not.
  const int far = 23;
  ASSERT_EQ(skv_vertex_grid_insert_vertex(kernel, far), 0);
  const double h = 0.2;
  const double at[3] = {0.5 + h / std::sqrt(2.0), 0.5, 0.5};
  const float size[1] = {static_cast<float>(h)};
  int found = -1;
  ASSERT_EQ(skv_vertex_grid_nearest(kernel, at, size, &found), 0);
  const double d2 = (at[0] - 0.5) * (at[0] - 0.5);
  EXPECT_EQ(found, d2 <= static_cast<double>(size[0]) * (size[0] * 0.5) ? 23 : 0);
  const double beyond[3] = {0.5 + 0.15, 0.5, 0.5};
  const float small[1] = {0.2f};
  ASSERT_EQ(skv_vertex_grid_nearest(kernel, beyond, small, &found), 0);
  EXPECT_EQ(found, 0);
  // Removing a vertex the grid does not hold changes nothing; removing one
  // it holds takes it out of the answers.
  ASSERT_EQ(skv_vertex_grid_remove_vertex(grid, &far), 0);
  const double exact[3] = {0.5, 0.5, 0.5};
  ASSERT_EQ(skv_vertex_grid_nearest(kernel, exact, small, &found), 0);
  EXPECT_EQ(found, 0);
  ASSERT_EQ(skv_vertex_grid_remove_vertex(grid, &far), 0);
  skv_vertex_grid_delete(kernel);

  // With the spread check on, a cell whose sub-grid would have a single
  // cell (its extent lost to rounding far from the origin) is not split,
  // and its block pauses for 71 attempts.
  const float far_lo[3] = {1e8f, 1e8f, 1e8f};
  kernel->nv = 0;
  place_points(kernel, std::vector<std::array<double, 3>>(22, {1e8, 1e8, 1e8}));
  grid = skv_vertex_grid_new(kernel, far_lo, cube, 100);
  ASSERT_NE(grid, nullptr);
  for (int v = 1; v <= 22; ++v) ASSERT_EQ(skv_vertex_grid_insert(grid, v), 0);
  EXPECT_EQ(grid->block_count, 1u);
  EXPECT_EQ(grid->blocks[0].split_pause, 71);
  skv_vertex_grid_free(grid);
}

int g_size_calls = 0;
int constant_size(const double *, float *size, void *) {
  ++g_size_calls;
  *size = 0.05f;
  return 0;
}
int failing_size(const double *, float *size, void *) {
  *size = 0;
  return -7;
}

TEST_F(KernelTest, SizeFieldBoundsAndLengths) {
  skv_test::fill_linked(kernel, tetra_kit::box_five());
  ASSERT_EQ(skv_ensure_metric(kernel), 0);
  kernel->sizing_mode = 2;
  kernel->iso_size_callback = constant_size;
  kernel->coef[0] = kernel->coef[2] = kernel->coef[4] = 1;
  kernel->metric_subsegment_length = 0.5f;
  kernel->metric_subsegment_level = 11;
  const double p[3] = {0.3, 0.3, 0.3};
  float size[6] = {};
  int start = 0;
  // Bounds that meet: the smaller bound, no user call.
  kernel->min_size_scaled = 0.2f;
  kernel->max_size_scaled = 0.1f;
  g_size_calls = 0;
  ASSERT_EQ(skv_size_at_point(kernel, p, size, &start), 0);
  EXPECT_EQ(size[0], 0.2f);
  EXPECT_EQ(g_size_calls, 0);
  kernel->min_size_scaled = kernel->max_size_scaled = 0;
  // A user function: at most 15 calls for one edge length.
  const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
  const float ha[1] = {0.05f}, hb[1] = {0.05f};
  float length = 0;
  g_size_calls = 0;
  ASSERT_EQ(skv_edge_length_in_size(kernel, a, ha, b, hb, &length), 0);
  EXPECT_LE(g_size_calls, 15);
  EXPECT_GT(length, 0);
  kernel->iso_size_callback = failing_size;
  EXPECT_EQ(skv_edge_length_in_size(kernel, a, ha, b, hb, &length), -7);
  EXPECT_EQ(length, 0);
  // Sizes at the vertices: a size falling from A to B gives d / hA.
  kernel->sizing_mode = 1;
  const float big[1] = {0.5f}, little[1] = {0.25f};
  ASSERT_EQ(skv_edge_length_in_size(kernel, a, big, b, little, &length), 0);
  EXPECT_FLOAT_EQ(length, 2.0f);
}

// Corners beyond the input's box (the box and its armour) size a point only
// when no other corner has a size: the cube's top corners, of size 5, stand
// for the armour a split's parent reaches through its missing surface.
TEST_F(KernelTest, SizeFieldLeavesTheArmourOut) {
  skv_test::fill_linked(kernel, tetra_kit::box_five());
  ASSERT_EQ(skv_ensure_metric(kernel), 0);
  kernel->sizing_mode = 1;
  kernel->log_gradation = std::log(1.05);
  for (int v = 1; v <= 8; ++v) {
    const float h = skv_coords_of(kernel, v)[2] > 0.5 ? 5.0f : 0.1f;
    skv_set_vertex_metric(kernel, v, &h);
  }
  const double p[3] = {0.6, 0.3, 0.2};
  auto size_at = [&](float z_lo, float z_hi) {
    for (int a = 0; a < 2; ++a) {
      kernel->input_box_min[a] = 0;
      kernel->input_box_max[a] = 1;
    }
    kernel->input_box_min[2] = z_lo;
    kernel->input_box_max[2] = z_hi;
    float size[6] = {};
    int start = 0;
    EXPECT_EQ(skv_size_at_point(kernel, p, size, &start), 0);
    return std::pair{size[0], start};
  };
  const auto [all, t] = size_at(0, 1);
  ASSERT_GT(t, 0);
  // The bottom corners of the tetrahedron holding p, alone, at the gradation.
  float inner = 1e30f;
  for (int k = 0; k < 4; ++k) {
    const int v = skv_abs(skv_tetra_of(kernel, t)[k]);
    if (skv_coords_of(kernel, v)[2] > 0.5) continue;
    inner = std::min(inner, static_cast<float>(0.1 + kernel->log_gradation * qv::dist3(p, skv_coords_of(kernel, v))));
  }
  ASSERT_LT(inner, 1e30f);
  EXPECT_FLOAT_EQ(size_at(0, 0.5f).first, inner);
  EXPECT_GT(all, 1.5f * inner);  // the top corners raise it through the gradation
  // With every corner beyond the box they size the point as before.
  EXPECT_EQ(size_at(0.3f, 0.4f).first, all);
}

TEST_F(KernelTest, CandidatesAndTheirFilter) {
  skv_test::fill_linked(kernel, tetra_kit::box_five());
  ASSERT_EQ(skv_ensure_metric(kernel), 0);
  kernel->sizing_mode = 1;
  kernel->gradation = 1;
  kernel->log_gradation = 0;
  kernel->coef[0] = kernel->coef[2] = kernel->coef[4] = 1;
  // An equilateral face of side h at the target size h: the apex of the
  // regular tetrahedron, at once.
  const double h = 0.1;
  const std::vector<std::array<double, 3>> face = {
      {0.4, 0.4, 0.2}, {0.4 + h, 0.4, 0.2}, {0.4 + h / 2, 0.4 + h * std::sqrt(3.0) / 2, 0.2}};
  const int first = kernel->nv + 1;
  place_points(kernel, face);
  kernel->min_size_scaled = kernel->max_size_scaled = static_cast<float>(h);
  for (int v = 1; v <= kernel->nv; ++v) kernel->metric[v - 1] = static_cast<float>(h);
  for (int v = first; v < first + 3; ++v) kernel->vertex_tetra[v - 1] = 1;
  double point[3];
  float size[6] = {};
  ASSERT_EQ(skv_place_front_candidate(kernel, first, first + 1, first + 2, point, size), 1);
  const double g[3] = {0.4 + h / 2, 0.4 + h * std::sqrt(3.0) / 6, 0.2};
  // (h is the mean of the single-precision sizes)
  EXPECT_NEAR(point[0], g[0], 1e-12);
  EXPECT_NEAR(point[1], g[1], 1e-12);
  EXPECT_NEAR(point[2], g[2] + h * 0.816496580927726, 1e-8);
  // A degenerate face starts at its centroid and is corrected along its
  // line only: no normal to leave it by.
  ASSERT_EQ(skv_place_front_candidate(kernel, first, first, first + 1, point, size), 1);
  EXPECT_NEAR(point[1], 0.4, 1e-12);
  EXPECT_NEAR(point[2], 0.2, 1e-12);
  EXPECT_GT(point[0], face[0][0]);
  EXPECT_LT(point[0], face[1][0]);

  // The filter: two candidates closer than h / sqrt(2) share one vertex,
  // a candidate on an existing vertex takes it.
  for (int v = first; v < first + 3; ++v) kernel->vertex_tetra[v - 1] = 0;
  ASSERT_EQ(skv_vertex_grid_create(kernel), 0);
  std::vector<skv_front_face> records(3);
  for (auto &r : records) {
    r = skv_front_face{};
    r.size[0] = static_cast<float>(h);
  }
  const int shared[3][3] = {{1, 2, 3}, {2, 3, 4}, {5, 6, 7}};
  for (int i = 0; i < 3; ++i) std::copy(shared[i], shared[i] + 3, records[i].vertex);
  const double p0[3] = {0.7, 0.7, 0.7}, p1[3] = {0.7 + 0.05, 0.7, 0.7};
  std::copy(p0, p0 + 3, records[0].point);
  std::copy(p1, p1 + 3, records[1].point);
  std::copy(skv_coords_of(kernel, 1), skv_coords_of(kernel, 1) + 3, records[2].point);
  const int before = kernel->nv;
  ASSERT_EQ(skv_filter_front_candidates(kernel, records.data(), 3), 0);
  EXPECT_EQ(kernel->nv, before + 1);
  EXPECT_EQ(records[0].candidate_vertex, before + 1);
  EXPECT_EQ(records[1].candidate_vertex, before + 1);
  EXPECT_TRUE(records[1].flags & SKV_FRONT_EXISTING);
  EXPECT_EQ(records[2].candidate_vertex, 1);
  EXPECT_TRUE(records[2].flags & SKV_FRONT_EXISTING);
  skv_vertex_grid_delete(kernel);

  // Prism records: three candidates each, in slot order; two prisms on a
  // shared edge whose candidates meet share their vertices; a vertex new in
  // this pass that takes a candidate moves toward it (once merged before),
  // at the candidate's height above the face vertex; a record with one
  // candidate filters only slot 0; finished records are not visited.
  ASSERT_EQ(skv_vertex_grid_create(kernel), 0);
  std::vector<skv_prism_face> prisms(3);
  for (auto &r : prisms) {
    r = skv_prism_face{};
    r.kind = 1;
    for (auto &c : r.candidate) c.size[0] = static_cast<float>(h);
  }
  const int prism_faces[3][3] = {{1, 2, 3}, {2, 3, 4}, {5, 6, 7}};
  for (int i = 0; i < 3; ++i) std::copy(prism_faces[i], prism_faces[i] + 3, prisms[i].vertex);
  for (int k = 0; k < 3; ++k)
    for (int a = 0; a < 3; ++a) prisms[0].candidate[k].point[a] = 0.5 + 0.2 * k + (a == 2 ? 0.1 : 0);
  for (int k = 0; k < 3; ++k)
    for (int a = 0; a < 3; ++a) prisms[1].candidate[k].point[a] = prisms[0].candidate[k].point[a] + (a == 0 ? 0.02 : 0);
  prisms[2].kind = 0;  // one candidate
  std::copy(p0, p0 + 3, prisms[2].candidate[0].point);
  prisms[2].candidate[0].flags = 2;  // already inserted: finished
  std::vector<int> merges(static_cast<std::size_t>(kernel->nv) + 9, 1);
  const int bound = kernel->nv;
  ASSERT_EQ(skv_filter_prism_candidates(kernel, prisms.data(), 3, merges.data(), bound), 0);
  EXPECT_EQ(kernel->nv, bound + 3);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(prisms[0].candidate[k].vertex, bound + 1 + k);
    EXPECT_EQ(prisms[1].candidate[k].vertex, bound + 1 + k) << k;
    EXPECT_TRUE(prisms[1].candidate[k].flags & 1);
    EXPECT_EQ(merges[static_cast<std::size_t>(bound + k)], 2);
    // Moved toward the second candidate, still at the candidate's height
    // along the line from face vertex k.
    const double *x = skv_coords_of(kernel, bound + 1 + k);
    EXPECT_GT(x[0], prisms[0].candidate[k].point[0]);
    EXPECT_LT(x[0], prisms[1].candidate[k].point[0]);
  }
  EXPECT_EQ(prisms[2].candidate[0].vertex, 0);
  // The rows of finished prisms.
  std::vector<int> marks(static_cast<std::size_t>(kernel->nv) + 1, 0), rows(12, 0);
  int stored = 0;
  ASSERT_EQ(skv_store_prism_face(&stored, marks.data(), &prisms[0], 1, 2, 3, rows.data()), 0);
  EXPECT_EQ(stored, 1);
  EXPECT_EQ(std::vector<int>(rows.begin(), rows.begin() + 6),
            (std::vector<int>{1, 2, 3, bound + 1, bound + 2, bound + 3}));
  EXPECT_EQ(marks[1] + marks[2] + marks[3], 3);
  skv_vertex_grid_delete(kernel);

  // A candidate filter that refuses.
  kernel->size_callback = [](const double *, float *, int, void *) { return 1; };
  EXPECT_EQ(skv_call_candidate_callback(kernel, p0, size), 1);
  kernel->size_callback = nullptr;
  EXPECT_EQ(skv_call_candidate_callback(kernel, p0, size), 0);
}

double inside_volume(const skv_kernel *kernel) {
  double sum = 0;
  for (int t = 1; t <= kernel->nt; ++t) {
    const int *tv = skv_tetra_of(kernel, t);
    if (tv[0] == 0 || kernel->tetra_flags[t - 1]) continue;
    sum += skv_orientation(skv_coords_of(kernel, skv_abs(tv[0])), skv_coords_of(kernel, skv_abs(tv[1])),
                           skv_coords_of(kernel, skv_abs(tv[2])), skv_coords_of(kernel, skv_abs(tv[3])));
  }
  return sum;
}

struct Shape {
  const char *name;
  float constant_size;  // 0: the sizes of the surface
  bool room;            // false: too thin for a vertex inside
};

struct DriverTest : KernelTest, ::testing::WithParamInterface<Shape> {};

// Recovered to step 5, outside flagged, then step 5.
void run_to_volume(skv_kernel *kernel, const qv_surfaces::Surface &surface, float constant) {
  skv_test::place_surface(kernel, surface);
  kernel->verbose = 0;
  kernel->gradation = 1.05;
  kernel->log_gradation = std::log(1.05);
  ASSERT_EQ(skv_ensure_metric(kernel), 0);
  skv_test::size_by_surface_edges(kernel);
  if (constant > 0) {
    kernel->sizing_mode = 2;
    kernel->iso_size_callback = constant_size;
    for (int v = 1; v <= kernel->nv; ++v) kernel->metric[v - 1] = 0;
  }
  kernel->step = 2;
  ASSERT_EQ(skv_kernel_run_step(kernel, 5), 0);
  skv_test::flag_outside(kernel);
}

TEST_P(DriverTest, FillsTheVolumeAtItsSizes) {
  const Shape shape = GetParam();
  qv_surfaces::Surface surface;
  if (std::string(shape.name) == "cube")
    surface = qv_surfaces::cube();
  else
    ASSERT_TRUE(qv_surfaces::generate_surface(shape.name, surface));
  run_to_volume(kernel, surface, shape.constant_size);
  const double volume = inside_volume(kernel);
  const int fixed = kernel->nv_fix;
  const std::vector<double> fixed_coords(kernel->coords, kernel->coords + 3 * fixed);
  ASSERT_EQ(skv_kernel_run_step(kernel, 6), 0);
  EXPECT_EQ(skv_test::check_kernel(kernel), "");
  EXPECT_NEAR(inside_volume(kernel), volume, 1e-9 * std::fabs(volume));
  EXPECT_TRUE(std::equal(fixed_coords.begin(), fixed_coords.end(), kernel->coords));
  for (int f = 1; f <= kernel->nf; ++f) {
    int t = 0;
    const int *fv = skv_face_of(kernel, f);
    ASSERT_EQ(skv_find_face_tetra(kernel, fv[0], fv[1], fv[2], &t), 0);
    EXPECT_NE(t, 0) << "required triangle " << f;
  }
  // Interior edges (a free end) in size units.
  std::vector<float> lengths;
  int inserted = 0;
  for (int t = 1; t <= kernel->nt; ++t) {
    const int *tv = skv_tetra_of(kernel, t);
    if (tv[0] == 0 || kernel->tetra_flags[t - 1]) continue;
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j) {
        const int a = skv_abs(tv[i]), b = skv_abs(tv[j]);
        if (a <= fixed && b <= fixed) continue;
        float *ma = nullptr, *mb = nullptr, l = 0;
        skv_vertex_metric_ptr(kernel, a, &ma);
        skv_vertex_metric_ptr(kernel, b, &mb);
        ASSERT_EQ(skv_edge_length_in_size(kernel, skv_coords_of(kernel, a), ma, skv_coords_of(kernel, b), mb, &l), 0);
        lengths.push_back(l);
      }
  }
  for (int v = fixed + 1; v <= kernel->nv; ++v) inserted += kernel->vertex_tetra[v - 1] != 0;
  if (!shape.room) return;
  ASSERT_GT(inserted, 0);
  ASSERT_FALSE(lengths.empty());
  std::nth_element(lengths.begin(), lengths.begin() + static_cast<long>(lengths.size() / 2), lengths.end());
  const float median = lengths[lengths.size() / 2];
  EXPECT_GT(median, 0.75f) << shape.name;
  EXPECT_LT(median, 1.3f) << shape.name;
}

INSTANTIATE_TEST_SUITE_P(Surfaces, DriverTest,
                         ::testing::Values(Shape{"sphere-3", 0, true}, Shape{"torus-32x16", 0, true},
                                           Shape{"nested-2", 0, true}, Shape{"plate-8", 0, false},
                                           Shape{"cube", 0, true}, Shape{"cube", 0.05f, true}));

TEST_F(KernelTest, DriverEdgeCases) {
  qv_surfaces::Surface surface;
  ASSERT_TRUE(qv_surfaces::generate_surface("sphere-2", surface));
  // The same input twice gives the same arrays.
  std::vector<int> first_run;
  for (int run = 0; run < 2; ++run) {
    skv_kernel *k = run == 0 ? kernel : skv_kernel_new(context);
    run_to_volume(k, surface, 0);
    ASSERT_EQ(skv_kernel_run_step(k, 6), 0);
    const std::vector<int> tetras(k->tetra_vertices, k->tetra_vertices + 4 * k->nt);
    if (run == 0)
      first_run = tetras;
    else
      EXPECT_EQ(tetras, first_run);
    if (run == 1) skv_kernel_delete(k);
  }
  // No required face: the step returns after the sizes, no tag array left.
  skv_kernel *bare = skv_kernel_new(context);
  run_to_volume(bare, surface, 0);
  skv_free_required_tables(bare);
  bare->nf = 0;
  ASSERT_EQ(skv_build_required_tables(bare), 0);
  const int nv = bare->nv;
  ASSERT_EQ(skv_kernel_run_step(bare, 6), 0);
  EXPECT_EQ(bare->nv, nv);
  EXPECT_EQ(bare->tetra_tags16a, nullptr);
  EXPECT_EQ(bare->vertex_grid, nullptr);
  skv_kernel_delete(bare);
  // A size function that fails ends the step with its status.
  skv_kernel *failing = skv_kernel_new(context);
  run_to_volume(failing, surface, 0.3f);
  failing->iso_size_callback = failing_size;
  EXPECT_EQ(skv_kernel_run_step(failing, 6), -7);
  skv_kernel_delete(failing);
}

}  // namespace

namespace {

TEST_F(KernelTest, VolumeStepUnderAllocationFailures) {
  qv_surfaces::Surface surface;
  ASSERT_TRUE(qv_surfaces::generate_surface("sphere-1", surface));
  skv_kernel *k = nullptr;
  const int failed = qv_test::for_each_allocation_failure(
      [&] {
        {
          qv_test::allocation_failures_held hold;
          k = skv_kernel_new(context);
          run_to_volume(k, surface, 0);
        }
        const int status = skv_kernel_run_step(k, 6);
        qv_test::allocation_failures_held hold;
        EXPECT_TRUE(status == 0 || status == -5) << status;
        EXPECT_EQ(skv_test::check_kernel(k), "");
      },
      [&] {
        skv_kernel_delete(k);
        k = nullptr;
      },
      7);
  EXPECT_GT(failed, 0);
}

}  // namespace

namespace {

TEST_F(KernelTest, PrismHelpers) {
  skv_test::fill_linked(kernel, tetra_kit::box_five());
  ASSERT_EQ(skv_ensure_metric(kernel), 0);
  kernel->sizing_mode = 1;
  kernel->gradation = 1;
  kernel->coef[0] = kernel->coef[2] = kernel->coef[4] = 1;
  const double h = 0.1;
  const std::vector<std::array<double, 3>> face = {{0.3, 0.3, 0.4}, {0.3 + h, 0.3, 0.4}, {0.3, 0.3 + h, 0.4}};
  const int first = kernel->nv + 1;
  place_points(kernel, face);
  kernel->min_size_scaled = kernel->max_size_scaled = static_cast<float>(h);
  for (int v = 1; v <= kernel->nv; ++v) kernel->metric[v - 1] = static_cast<float>(h);
  for (int v = first; v < first + 3; ++v) kernel->vertex_tetra[v - 1] = 1;
  // A face whose normal is (0, 0, 1): each candidate h above its vertex.
  double points[3][3];
  float sizes[3][6];
  ASSERT_EQ(skv_place_prism_candidates(kernel, first, first + 1, first + 2, points, sizes), 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(points[i][0], face[i][0], 1e-12);
    EXPECT_NEAR(points[i][1], face[i][1], 1e-12);
    EXPECT_NEAR(points[i][2], face[i][2] + h, 1e-8);
  }
  EXPECT_EQ(skv_place_prism_candidates(kernel, first, first, first + 1, points, sizes), 0);
  // Normal, metric of a layer, line and plane.
  const int ids[3] = {first, first + 1, first + 2};
  double n[3];
  skv_face_unit_normal(kernel, ids, n);
  EXPECT_DOUBLE_EQ(n[2], 1.0);
  const double u[3] = {0, 0, 1}, v[3] = {1, 0, 0}, w[3] = {0, 1, 0};
  float m[6];
  skv_metric_from_axes(kernel, u, v, w, 0.5, 2.0, m);
  EXPECT_FLOAT_EQ(m[5], 4.0f);
  EXPECT_FLOAT_EQ(m[0], 0.25f);
  EXPECT_FLOAT_EQ(m[2], 0.25f);
  EXPECT_FLOAT_EQ(m[1], 0.0f);
  const double a[3] = {0, 0, 0}, b[3] = {2, 2, 2}, q[3] = {0, 0, 1}, flat[3] = {1, -1, 0};
  double out[3];
  skv_line_plane_intersection(a, b, u, q, out);
  EXPECT_DOUBLE_EQ(out[2], 1.0);
  EXPECT_DOUBLE_EQ(out[0], 1.0);
  skv_line_plane_intersection(a, b, flat, q, out);
  EXPECT_DOUBLE_EQ(out[0], 2.0);
}

}  // namespace

namespace {

// The tetrahedron behind a front face: through the finished neighbour when
// the record has one (also after the open side was rebuilt under another
// number), else by the oriented face.
TEST_F(KernelTest, FrontFaceInnerTetrahedron) {
  skv_test::fill_linked(kernel, tetra_kit::two_tetrahedra());
  ASSERT_EQ(kernel->nt, 2);
  const int *t1 = skv_tetra_of(kernel, 1);
  int slot = 0;  // t1's face towards t2, by the position of its opposite vertex
  for (int j = 0; j < 4; ++j)
    if (skv_neighbours_of(kernel, 1)[j] == 2) slot = j;
  const int *o = skv_opposite_face[slot];
  skv_front_face record{};
  for (int k = 0; k < 3; ++k) record.vertex[k] = skv_abs(t1[o[k]]);
  record.done_tetra = 1;
  record.face_in_done = static_cast<unsigned char>(slot + 1);
  int tetra = 0, apex = 0;
  ASSERT_EQ(skv_front_face_inner_tetra(kernel, &record, &tetra, &apex), 0);
  EXPECT_EQ(tetra, 2);
  EXPECT_EQ(apex, 5);
  // The open side rebuilt as tetrahedron 3, slot 2 a hole.
  ASSERT_EQ(skv_reserve_tetrahedra(kernel, 1), 0);
  std::copy(skv_tetra_of(kernel, 2), skv_tetra_of(kernel, 2) + 4, skv_tetra_of(kernel, 3));
  std::copy(skv_neighbours_of(kernel, 2), skv_neighbours_of(kernel, 2) + 4, skv_neighbours_of(kernel, 3));
  kernel->nt = 3;
  skv_tetra_of(kernel, 2)[0] = 0;
  skv_neighbours_of(kernel, 1)[slot] = 3;
  skv_rebuild_vertex_tetra_table(kernel);
  ASSERT_EQ(skv_front_face_inner_tetra(kernel, &record, &tetra, &apex), 0);
  EXPECT_EQ(tetra, 3);
  EXPECT_EQ(apex, 5);
  // Without the finished neighbour, the face in either turn finds one side.
  record.done_tetra = 0;
  record.face_in_done = 0;
  std::vector<std::pair<int, int>> found;
  for (int turn = 0; turn < 2; ++turn) {
    ASSERT_EQ(skv_front_face_inner_tetra(kernel, &record, &tetra, &apex), 0);
    found.push_back({tetra, apex});
    std::swap(record.vertex[1], record.vertex[2]);
  }
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::pair<int, int>>{{1, 1}, {3, 5}}));
}

// Front optimisation on one tetrahedron: an edge of exactly sqrt(2) size
// units is kept; a longer one on the boundary (open shell) is an attempt
// and stays; a round without removal ends the operation.
TEST_F(KernelTest, FrontEdgeOptimisationRules) {
  tetra_kit::TestMesh mesh;
  mesh.add_vertex(0, 0, 0);
  mesh.add_vertex(1, 1, 0);
  mesh.add_vertex(1, 0, 0);
  mesh.add_vertex(0.5, 0.5, 0.5);
  mesh.add_positive(1, 2, 3, 4);
  tetra_kit::link_mesh(mesh);
  skv_test::fill_linked(kernel, mesh);
  ASSERT_EQ(skv_ensure_metric(kernel), 0);
  for (int v = 1; v <= 4; ++v) kernel->metric[v - 1] = 1.0f;
  ASSERT_EQ(skv_next_tetra_tag16a(kernel), 0);
  const int region = kernel->tetra_tag16a;
  kernel->tetra_tags16a[1] = static_cast<std::uint16_t>(region);
  skv_front_face record{};
  record.vertex[0] = 1;
  record.vertex[1] = 2;
  record.vertex[2] = 3;
  EXPECT_EQ(skv_optimize_front_edges(kernel, &record, 0, region), 0);  // no record
  kernel->verbose = 10;
  recorder.messages.clear();
  ASSERT_EQ(skv_optimize_front_edges(kernel, &record, 1, region), 0);
  EXPECT_EQ(lines(), (std::vector<std::string>{"     optimizations : 0 / 0 \n"}));
  kernel->metric[0] = kernel->metric[1] = 0.5f;  // edge 1-2 now 2 sqrt(2) units
  recorder.messages.clear();
  ASSERT_EQ(skv_optimize_front_edges(kernel, &record, 1, region), 0);
  const std::vector<std::string> got = lines();
  ASSERT_EQ(got.size(), 1u);
  long removed = -1, tried = -1;
  ASSERT_EQ(std::sscanf(got[0].c_str(), "     optimizations : %ld / %ld", &removed, &tried), 2);
  EXPECT_EQ(removed, 0);
  EXPECT_GE(tried, 1);
  EXPECT_EQ(kernel->nt, 1);
  EXPECT_EQ(skv_test::check_kernel(kernel), "");
}

}  // namespace

// A prism standing on the face (1, 2, 3) at z = 0 with top (4, 5, 6) at
// z = 1, filled by the staircase (1,2,3,4), (4,2,3,5), (4,5,3,6), and the
// finished tetrahedron below the face. `crossed`: a vertex 8 beside the
// side (1, 2, 5, 4) adds the pyramid (1,2,4,8), (2,5,4,8), and the 2-3 flip
// of the face (1, 2, 4) puts the edge 3-8 through the prism's T1; a vertex
// 9 closes two of the edge's hull faces, (1,2,8,9), (1,4,8,9).
struct PrismTest : KernelTest {
  skv_prism_face record{};
  virtual bool crossed() const { return false; }
  void SetUp() override {
    KernelTest::SetUp();
    tetra_kit::TestMesh mesh;
    for (const auto &p : {std::array<double, 3>{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1},
                          {0.3, 0.3, -1}})
      mesh.add_vertex(p[0], p[1], p[2]);
    if (crossed()) {
      mesh.add_vertex(0.5, -1, 0.5);
      mesh.add_vertex(-0.3, -0.3, -0.3);
    }
    mesh.add_positive(1, 2, 3, 7);
    if (crossed()) {
      mesh.add_positive(3, 8, 1, 2);
      mesh.add_positive(3, 8, 2, 4);
      mesh.add_positive(3, 8, 4, 1);
      mesh.add_positive(2, 5, 4, 8);
      mesh.add_positive(8, 1, 2, 9);
      mesh.add_positive(8, 4, 1, 9);
    } else {
      mesh.add_positive(1, 2, 3, 4);
    }
    mesh.add_positive(4, 2, 3, 5);
    mesh.add_positive(4, 5, 3, 6);
    tetra_kit::link_mesh(mesh);
    skv_test::fill_linked(kernel, mesh);
    record.vertex[0] = 1;
    record.vertex[1] = 2;
    record.vertex[2] = 3;
    record.kind = 1;
    record.done_tetra = 1;
    const int *t1 = skv_tetra_of(kernel, 1);
    for (int j = 0; j < 4; ++j)
      if (skv_abs(t1[j]) == 7) record.face_in_done = static_cast<unsigned char>(j + 1);
  }
  void take(int w0, int w1, int w2) {
    record.candidate[0].vertex = w0;
    record.candidate[1].vertex = w1;
    record.candidate[2].vertex = w2;
  }
  std::vector<int> match() {
    int t[3], a[3], complete = -1;
    EXPECT_EQ(skv_match_prism_tetrahedra(kernel, &record, t, a, &complete), 0);
    return {t[0], t[1], t[2], a[0], a[1], a[2], complete};
  }
};

TEST_F(PrismTest, MatchFollowsTheStaircase) {
  take(4, 5, 6);
  EXPECT_EQ(match(), (std::vector<int>{2, 3, 4, 4, 5, 6, 1}));
  // Candidates merged into one vertex: T1 only.
  take(4, 4, 4);
  EXPECT_EQ(match(), (std::vector<int>{2, 0, 0, 4, 0, 0, 0}));
  // The apex over the wrong base vertex: T1, and no T2 across from it.
  take(5, 4, 6);
  EXPECT_EQ(match(), (std::vector<int>{2, 0, 0, 4, 0, 0, 0}));
  // An apex that is no candidate, and no candidate at all: all zeros.
  take(5, 6, 7);
  EXPECT_EQ(match(), (std::vector<int>(7, 0)));
  take(0, 0, 0);
  EXPECT_EQ(match(), (std::vector<int>(7, 0)));
  // The last candidate not placed yet: T1 and T2, incomplete.
  take(4, 5, 0);
  EXPECT_EQ(match(), (std::vector<int>{2, 3, 0, 4, 5, 0, 0}));
}

TEST_F(PrismTest, EnforcementOfAPrismInPlaceChangesNothing) {
  take(4, 5, 6);
  int t[3], a[3], complete = 0;
  ASSERT_EQ(skv_match_prism_tetrahedra(kernel, &record, t, a, &complete), 0);
  // Without constraint tables: an error, nothing touched.
  EXPECT_EQ(skv_enforce_prism_tetrahedra(kernel, &record, t, a, 0, 1), SKV_ERROR);
  ASSERT_EQ(skv_create_constraint_tables(kernel, 4), 0);
  const std::vector<int> before(kernel->tetra_vertices, kernel->tetra_vertices + 4 * kernel->nt);
  for (int depth = 0; depth <= 3; ++depth) {
    EXPECT_EQ(skv_enforce_prism_tetrahedra(kernel, &record, t, a, 0, depth), 0) << depth;
    EXPECT_EQ(std::vector<int>(kernel->tetra_vertices, kernel->tetra_vertices + 4 * kernel->nt), before) << depth;
    EXPECT_EQ(std::vector<int>({t[0], t[1], t[2], a[0], a[1], a[2]}), (std::vector<int>{2, 3, 4, 4, 5, 6})) << depth;
  }
  // Depth 0 only derives the order: the tables stay empty.
  skv_reset_constraint_tables(kernel);
  EXPECT_EQ(skv_enforce_prism_tetrahedra(kernel, &record, t, a, 0, 0), 0);
  EXPECT_EQ(kernel->constrained_faces->count, 0);
  // Depth 1 constrains T1's apex faces and edges only.
  EXPECT_EQ(skv_enforce_prism_tetrahedra(kernel, &record, t, a, 0, 1), 0);
  EXPECT_EQ(kernel->constrained_faces->count, 3);
  EXPECT_EQ(kernel->constrained_edges->count, 3);
  skv_free_constraint_tables(kernel);
}

// Merged candidates repeat a corner in the staircase's later tetrahedra:
// enforcement of such a prism in place ends and leaves the mesh as it was.
// (The hang such a staircase caused in the driver shows in the orthogonal
// runs through the API.)
TEST_F(PrismTest, EnforcementWithMergedCandidatesLeavesTheMesh) {
  ASSERT_EQ(skv_create_constraint_tables(kernel, 4), 0);
  const std::vector<int> before(kernel->tetra_vertices, kernel->tetra_vertices + 4 * kernel->nt);
  for (const auto &w : {std::array<int, 3>{4, 4, 4}, {4, 4, 6}, {4, 5, 5}}) {
    take(w[0], w[1], w[2]);
    int t[3], a[3], complete = 0;
    ASSERT_EQ(skv_match_prism_tetrahedra(kernel, &record, t, a, &complete), 0);
    const int distinct = 1 + (w[1] != w[0]) + (w[2] != w[0] && w[2] != w[1]);
    EXPECT_EQ(skv_enforce_prism_tetrahedra(kernel, &record, t, a, 0, 3), 0) << distinct;
    EXPECT_EQ(std::vector<int>(kernel->tetra_vertices, kernel->tetra_vertices + 4 * kernel->nt), before) << distinct;
    EXPECT_EQ(t[0], 2) << distinct;  // T1 = (F0, F1, F2, W0) stands
  }
  skv_free_constraint_tables(kernel);
}

// The final propagation's pass: of four records on the prism's face, the
// complete prism is finished and goes, one refused for good goes, a
// finished one goes, and the incomplete one stays, one iteration older.
TEST_F(PrismTest, IncompletePrismKeepsItsRecordOneIterationOlder) {
  skv_prism_face records[4];
  const int tops[4][3] = {{4, 5, 6}, {4, 5, 0}, {4, 5, 6}, {4, 5, 6}};
  for (int i = 0; i < 4; ++i) {
    take(tops[i][0], tops[i][1], tops[i][2]);
    records[i] = record;
    records[i].age = static_cast<std::uint16_t>(10 * i + 2);
  }
  records[2].candidate[1].flags = 4;  // rejected for good
  records[3].state = 1;               // finished before
  struct Finished {
    std::vector<std::vector<int>> calls;
  } finished;
  auto finish = [](void *user, skv_prism_face *r, const int tets[3]) {
    r->state |= 1;
    static_cast<Finished *>(user)->calls.push_back({r->age, tets[0], tets[1], tets[2]});
    return 0;
  };
  int count = 4;
  long propagated = -1, stuck = -1, refused = -1;
  ASSERT_EQ(skv_age_prism_front(kernel, records, &count, 0, finish, &finished, &propagated, &stuck, &refused), 0);
  EXPECT_EQ(std::vector<long>({propagated, stuck, refused}), (std::vector<long>{2, 1, 1}));
  EXPECT_EQ(finished.calls, (std::vector<std::vector<int>>{{2, 2, 3, 4}}));
  ASSERT_EQ(count, 1);
  EXPECT_EQ(records[0].candidate[2].vertex, 0);
  EXPECT_EQ(records[0].age, 13);
  // Still incomplete next time: older again; once its top vertex stands it
  // goes the way of a complete prism.
  ASSERT_EQ(skv_age_prism_front(kernel, records, &count, 0, finish, &finished, &propagated, &stuck, &refused), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(records[0].age, 14);
  records[0].candidate[2].vertex = 6;
  ASSERT_EQ(skv_age_prism_front(kernel, records, &count, 0, finish, &finished, &propagated, &stuck, &refused), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(std::vector<long>({propagated, stuck, refused}), (std::vector<long>{1, 0, 0}));
  EXPECT_EQ(finished.calls.back(), (std::vector<int>{14, 2, 3, 4}));
  EXPECT_EQ(skv_test::check_kernel(kernel), "");
}

struct CrossedPrismTest : PrismTest {
  bool crossed() const override { return true; }
};

// The prism's T1 is crossed by the edge 3-8: no staircase matches, and the
// enforcement must swap (the 3-2 flip of that edge) to bring the prism
// back whole. The kit finds the mesh valid and its volume unchanged.
TEST_F(CrossedPrismTest, EnforcementSwapsTheCrossingEdgeAway) {
  take(4, 5, 6);
  int t[3], a[3], complete = 0;
  ASSERT_EQ(skv_match_prism_tetrahedra(kernel, &record, t, a, &complete), 0);
  EXPECT_EQ(std::vector<int>({t[0], t[1], t[2], complete}), (std::vector<int>{0, 0, 0, 0}));
  ASSERT_EQ(skv_test::check_kernel(kernel), "");
  const double volume = skv_test::total_volume(kernel);
  int edge = 0;
  ASSERT_EQ(skv_find_edge_tetra(kernel, 3, 8, &edge), 0);
  ASSERT_NE(edge, 0);
  ASSERT_EQ(skv_create_constraint_tables(kernel, 4), 0);
  EXPECT_EQ(skv_enforce_prism_tetrahedra(kernel, &record, t, a, 0, 3), 0);
  skv_free_constraint_tables(kernel);
  EXPECT_EQ(std::vector<int>({a[0], a[1], a[2]}), (std::vector<int>{4, 5, 6}));
  EXPECT_EQ(match(), (std::vector<int>{t[0], t[1], t[2], 4, 5, 6, 1}));
  for (int i = 0; i < 3; ++i) EXPECT_NE(t[i], 0) << i;
  ASSERT_EQ(skv_find_edge_tetra(kernel, 3, 8, &edge), 0);
  EXPECT_EQ(edge, 0);
  EXPECT_EQ(skv_test::check_kernel(kernel), "");
  EXPECT_NEAR(skv_test::total_volume(kernel), volume, 1e-12);
}

// The prism's top vertices take their base vertices' layer: frame, limit,
// their candidates' metric and the next step (grown by the progression
// only below the limit). A candidate merged into the face leaves that face
// vertex as it was; without a six-value metric nothing changes.
TEST_F(PrismTest, TopVerticesTakeTheirBaseVerticesLayer) {
  const int nv = kernel->nv;
  kernel->nv_fix = 3;  // the face is the input; the top is made by the meshing
  take(4, 5, 6);
  skv_inherit_prism_layer(kernel, &record);  // no layer arrays: a no-op
  kernel->layer_frame = qv::alloc_array<double>(9L * (nv + 1));
  kernel->layer_step = qv::alloc_array<float>(nv + 1);
  kernel->layer_limit = qv::alloc_array<float>(nv + 1);
  ASSERT_TRUE(kernel->layer_frame && kernel->layer_step && kernel->layer_limit);
  for (int i = 0; i < 9 * (nv + 1); ++i) kernel->layer_frame[i] = i;
  for (int v = 0; v <= nv; ++v) kernel->layer_step[v] = kernel->layer_limit[v] = 0;
  const float steps[3] = {0.1f, 0.5f, 0.2f}, limits[3] = {0.5f, 0.5f, 0.1f};
  for (int k = 0; k < 3; ++k) {
    kernel->layer_step[k + 1] = steps[k];
    kernel->layer_limit[k + 1] = limits[k];
    for (int a = 0; a < 6; ++a) record.candidate[k].size[a] = static_cast<float>(10 * (k + 1) + a);
  }
  kernel->boundary_layer_progression = 1.5f;
  quorvane_free(kernel->metric);
  kernel->metric = qv::alloc_array<float>(nv);
  ASSERT_NE(kernel->metric, nullptr);
  kernel->metric_size = 1;
  for (int v = 0; v < nv; ++v) kernel->metric[v] = 0.25f;
  skv_inherit_prism_layer(kernel, &record);
  EXPECT_EQ(kernel->layer_step[4], 0.0f);  // a one-value metric: nothing
  EXPECT_EQ(std::vector<float>(kernel->metric, kernel->metric + nv), std::vector<float>(nv, 0.25f));
  quorvane_free(kernel->metric);
  kernel->metric = qv::alloc_array<float>(6L * nv);
  ASSERT_NE(kernel->metric, nullptr);
  kernel->metric_size = 6;
  for (int i = 0; i < 6 * nv; ++i) kernel->metric[i] = -1;
  skv_inherit_prism_layer(kernel, &record);
  const float want_step[3] = {0.1f * 1.5f, 0.5f, 0.2f};
  for (int k = 0; k < 3; ++k) {
    const int w = 4 + k, f = 1 + k;
    EXPECT_EQ(std::vector<double>(kernel->layer_frame + 9L * w, kernel->layer_frame + 9L * w + 9),
              std::vector<double>(kernel->layer_frame + 9L * f, kernel->layer_frame + 9L * f + 9))
        << k;
    EXPECT_EQ(kernel->layer_limit[w], limits[k]) << k;
    EXPECT_FLOAT_EQ(kernel->layer_step[w], want_step[k]) << k;
    EXPECT_EQ(std::vector<float>(kernel->metric + 6L * (w - 1), kernel->metric + 6L * w),
              std::vector<float>(record.candidate[k].size, record.candidate[k].size + 6))
        << k;
    EXPECT_EQ(kernel->metric[6L * (f - 1)], -1) << k;  // the base keeps its own
  }
  // Slot 2 merged into face vertex 1, or into input vertex 7 off the face:
  // input vertices keep their own layer.
  take(4, 5, 1);
  skv_inherit_prism_layer(kernel, &record);
  kernel->nv_fix = 7;
  take(4, 5, 7);
  skv_inherit_prism_layer(kernel, &record);
  EXPECT_EQ(kernel->layer_step[1], 0.1f);
  EXPECT_EQ(kernel->layer_limit[1], 0.5f);
  EXPECT_EQ(kernel->layer_frame[9], 9.0);
  EXPECT_EQ(kernel->metric[0], -1);
  EXPECT_EQ(kernel->layer_step[7], 0.0f);
  EXPECT_EQ(kernel->metric[6L * 6], -1);
  quorvane_free(kernel->layer_frame);
  quorvane_free(kernel->layer_step);
  quorvane_free(kernel->layer_limit);
  kernel->layer_frame = nullptr;
  kernel->layer_step = kernel->layer_limit = nullptr;
}

// The layer frame of a normal along z takes the fixed rows; another normal
// gets two unit rows across it; the metric of the frame measures a step
// of h along the normal and of b across it as one unit.
TEST(SkarvenLayer, FrameAndMetricOfALayer) {
  double frame[9];
  const double z[3] = {0, 0, 1};
  skv_layer_frame(z, frame);
  EXPECT_EQ(std::vector<double>(frame, frame + 9), (std::vector<double>{0, 0, 1, 0, 1, 0, 1, 0, 0}));
  double n[3] = {1, 2, 2};
  skv_normalize(n);
  skv_layer_frame(n, frame);
  for (int r = 0; r < 3; ++r) {
    for (int q = 0; q < 3; ++q) {
      const double dot = frame[3 * r] * frame[3 * q] + frame[3 * r + 1] * frame[3 * q + 1] + frame[3 * r + 2] * frame[3 * q + 2];
      EXPECT_NEAR(dot, r == q ? 1.0 : 0.0, 1e-12) << r << q;
    }
  }
  float m[6];
  skv_metric_from_axes(nullptr, frame, frame + 3, frame + 6, 0.01, 0.5, m);
  auto length = [&](const double *axis, double t) {
    const double d[3] = {axis[0] * t, axis[1] * t, axis[2] * t};
    const double q = m[0] * d[0] * d[0] + 2 * m[1] * d[0] * d[1] + m[2] * d[1] * d[1] + 2 * m[3] * d[0] * d[2] +
                     2 * m[4] * d[1] * d[2] + m[5] * d[2] * d[2];
    return std::sqrt(q);
  };
  EXPECT_NEAR(length(frame, 0.01), 1.0, 1e-5);
  EXPECT_NEAR(length(frame + 3, 0.5), 1.0, 1e-5);
  EXPECT_NEAR(length(frame + 6, 0.5), 1.0, 1e-5);
}

namespace {

void ask_for_layer(skv_kernel *k) {
  k->orthogonal_generation = 1;
  k->generate_boundary_layer = 1;
  k->boundary_layer_height = 0.05f;
  k->boundary_layer_progression = 1.2f;
}

// With the boundary layer the kernel ends with six metric values per
// vertex, its work arrays gone, and the edge from an input vertex to its
// nearest new vertex (the first layer) measures one unit in the vertex's
// metric: the layer's metric holds 1/h^2 across the layer.
TEST_F(KernelTest, BoundaryLayerLeavesASixValueMetric) {
  qv_surfaces::Surface surface;
  ASSERT_TRUE(qv_surfaces::generate_surface("sphere-2", surface));
  run_to_volume(kernel, surface, 0);
  ask_for_layer(kernel);
  const int inputs = kernel->nv_fix;
  ASSERT_EQ(skv_kernel_run_step(kernel, 6), 0);
  EXPECT_EQ(skv_test::check_kernel(kernel), "");
  EXPECT_EQ(kernel->metric_size, 6);
  EXPECT_EQ(kernel->layer_frame, nullptr);
  EXPECT_EQ(kernel->layer_step, nullptr);
  EXPECT_EQ(kernel->layer_limit, nullptr);
  ASSERT_GT(kernel->nv, inputs);
  double sum = 0;
  int measured = 0, isotropic = 0;
  for (int f = 1; f <= inputs; ++f) {
    if (kernel->vertex_tetra[f - 1] == 0) continue;
    const double *p = skv_coords_of(kernel, f);
    double best = 1e30;
    int w = 0;
    for (int v = inputs + 1; v <= kernel->nv; ++v) {
      if (kernel->vertex_tetra[v - 1] == 0) continue;
      const double d = qv::dist3(p, skv_coords_of(kernel, v));
      if (d < best) best = d, w = v;
    }
    if (w == 0) continue;
    const float *m = kernel->metric + 6L * (f - 1);
    if (m[1] == 0 && m[3] == 0 && m[4] == 0 && m[0] == m[2] && m[2] == m[5]) {
      // Off the front (the box's corners): the isotropic metric of the
      // size the vertex had, 1/h^2 on the diagonal.
      EXPECT_GT(m[0], 0) << f;
      ++isotropic;
      continue;
    }
    const double *q = skv_coords_of(kernel, w);
    const double d[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
    const double l2 = m[0] * d[0] * d[0] + 2 * m[1] * d[0] * d[1] + m[2] * d[1] * d[1] + 2 * m[3] * d[0] * d[2] +
                      2 * m[4] * d[1] * d[2] + m[5] * d[2] * d[2];
    sum += std::sqrt(l2);
    ++measured;
  }
  EXPECT_GT(isotropic, 0);
  ASSERT_EQ(measured, static_cast<int>(surface.xyz.size()));
  EXPECT_NEAR(sum / measured, 1.0, 0.1);
}

// The selector runs the orthogonal driver for mode 1 only: modes 0 and 2
// give the regular driver's mesh, which speaks of its enforcement; mode 1
// a mesh of prisms, without that line, valid too.
TEST_F(KernelTest, SelectorRunsTheDriverOfTheMode) {
  qv_surfaces::Surface surface;
  ASSERT_TRUE(qv_surfaces::generate_surface("sphere-2", surface));
  std::vector<int> tets[3];
  bool enforcement[3] = {};
  for (int mode = 0; mode < 3; ++mode) {
    skv_kernel *k = skv_kernel_new(context);
    ASSERT_NE(k, nullptr);
    run_to_volume(k, surface, 0);
    k->orthogonal_generation = mode;
    k->verbose = 10;
    recorder.messages.clear();
    ASSERT_EQ(skv_kernel_run_step(k, 6), 0);
    EXPECT_EQ(skv_test::check_kernel(k), "") << mode;
    tets[mode].assign(k->tetra_vertices, k->tetra_vertices + 4 * k->nt);
    enforcement[mode] = said("   Front structure enforcement\n");
    skv_kernel_delete(k);
  }
  EXPECT_EQ(tets[0], tets[2]);
  EXPECT_NE(tets[0], tets[1]);
  EXPECT_TRUE(enforcement[0]);
  EXPECT_TRUE(enforcement[2]);
  EXPECT_FALSE(enforcement[1]);
}

// Both drivers keep only the candidates a bisection's filter accepts: with
// the half x > 0 refused, no new vertex stands there (the orthogonal driver
// once kept every record whatever the filter said, so that a split meshed
// its whole parent), and with everything refused none is inserted at all.
TEST_F(KernelTest, DriversKeepOnlyWhatTheFilterAccepts) {
  qv_surfaces::Surface surface;
  ASSERT_TRUE(qv_surfaces::generate_surface("sphere-2", surface));
  const skv_size_fn refuse_upper_half = [](const double *p, float *, int, void *) { return p[0] > 0 ? 1 : 0; };
  const skv_size_fn refuse_all = [](const double *, float *, int, void *) { return 1; };
  for (int mode = 0; mode < 2; ++mode)
    for (const skv_size_fn filter : {refuse_upper_half, refuse_all}) {
      skv_kernel *k = skv_kernel_new(context);
      ASSERT_NE(k, nullptr);
      run_to_volume(k, surface, 0);
      k->orthogonal_generation = mode;
      const int before = k->nv;
      ASSERT_EQ(skv_kernel_run_with_size_function(k, filter, nullptr), 0);
      EXPECT_EQ(skv_test::check_kernel(k), "") << mode;
      int inserted = 0, beyond = 0;
      for (int v = before + 1; v <= k->nv; ++v) {
        if (k->vertex_tetra[v - 1] == 0) continue;
        double p[3];
        skv_to_user(k, skv_coords_of(k, v), p);
        ++inserted;
        beyond += p[0] > 1e-9;
      }
      EXPECT_EQ(beyond, 0) << "mode " << mode;
      if (filter == refuse_all) EXPECT_EQ(inserted, 0) << "mode " << mode;
      else EXPECT_GT(inserted, 0) << "mode " << mode;
      skv_kernel_delete(k);
    }
}

TEST_F(KernelTest, BoundaryLayerUnderAllocationFailures) {
  qv_surfaces::Surface surface;
  ASSERT_TRUE(qv_surfaces::generate_surface("sphere-1", surface));
  skv_kernel *k = nullptr;
  const int failed = qv_test::for_each_allocation_failure(
      [&] {
        {
          qv_test::allocation_failures_held hold;
          k = skv_kernel_new(context);
          run_to_volume(k, surface, 0);
          ask_for_layer(k);
        }
        const int status = skv_kernel_run_step(k, 6);
        qv_test::allocation_failures_held hold;
        EXPECT_TRUE(status == 0 || status == -5) << status;
        EXPECT_EQ(skv_test::check_kernel(k), "");
        EXPECT_EQ(k->layer_frame, nullptr);
      },
      [&] {
        skv_kernel_delete(k);
        k = nullptr;
      },
      7);
  EXPECT_GT(failed, 0);
}

}  // namespace
