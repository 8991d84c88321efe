// Step 6, the optimisation: the quality report, the passes, the operators of
// the bad-element driver and the schedule by level on recovered kernels,
// each result checked by the tetra kit's checker.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "skarven/kernel/skv_constraints.h"
#include "skarven/kernel/skv_locate.h"
#include "skarven/kernel/skv_optimise.h"
#include "skarven/kernel/skv_remesh.h"
#include "skarven/tests/skv_fixture.h"
#include "tetra/tests/kit/volume_quality.h"

namespace {

using skv_test::KernelTest;

// Recovered and filled (steps 1 to 5), the outside dropped and compacted:
// the kernel as phase 2 hands it to step 6.
void fill_and_trim(skv_kernel *kernel, const std::string &name) {
  qv_surfaces::Surface surface;
  if (name == "cube")
    surface = qv_surfaces::cube();
  else
    ASSERT_TRUE(qv_surfaces::generate_surface(name, surface));
  skv_test::place_surface(kernel, surface);
  kernel->verbose = 0;
  kernel->gradation = 1.05;
  kernel->log_gradation = std::log(1.05);
  skv_test::size_by_surface_edges(kernel);
  kernel->step = 2;
  ASSERT_EQ(skv_kernel_run_step(kernel, 5), 0);
  skv_test::flag_outside(kernel);
  ASSERT_EQ(skv_kernel_run_step(kernel, 6), 0);
  ASSERT_EQ(skv_ensure_neighbours(kernel), 0);
  skv_drop_flagged_tetrahedra(kernel);
  skv_compress_tetrahedra_now(kernel);
}

tetra_kit::VolumeQuality quality_of(const skv_kernel *kernel) {
  std::vector<std::int64_t> elem;
  for (int t = 1; t <= kernel->nt; ++t) {
    const int *tv = skv_tetra_of(kernel, t);
    if (tv[0] == 0) continue;
    for (int k = 0; k < 4; ++k) elem.push_back(skv_abs(tv[k]));
  }
  return tetra_kit::measure_volume(kernel->coords, elem.data(), static_cast<std::int64_t>(elem.size() / 4));
}

// Every required triangle is still a face of the mesh.
void expect_required_faces(skv_kernel *kernel) {
  for (int f = 1; f <= kernel->nf; ++f) {
    int t = 0;
    const int *fv = skv_face_of(kernel, f);
    ASSERT_EQ(skv_find_face_tetra(kernel, fv[0], fv[1], fv[2], &t), 0);
    EXPECT_NE(t, 0) << "required triangle " << f;
  }
}

TEST_F(KernelTest, QualityReportClassesAndLines) {
  skv_quality_summary s{};
  skv_report_quality(kernel, 0, &s);
  EXPECT_EQ(s.count, 0);
  EXPECT_EQ(s.min, 2.0);
  EXPECT_EQ(s.mean, 0.0);
  EXPECT_EQ(s.max, -2.0);
  const struct {
    float q;
    int c;
  } classes[] = {{1.0f, 1},  {0.5f, 1},    {0.4f, 2},   {1.0f / 3, 2}, {0.3f, 3},
                 {0.25f, 3}, {0.2f, 4},    {0.15f, 5},  {0.05f, 6},    {0.005f, 7},
                 {0.0f, 8},  {-0.5f, 9},   {-1.0f, 9},  {-1.5f, 0},    {std::numeric_limits<float>::quiet_NaN(), 0}};
  for (const auto &row : classes) EXPECT_EQ(skv_quality_class(row.q), row.c) << row.q;

  // One regular tetrahedron and one flat one: the lines at verbose 10, the
  // cache filled at 9 without a line.
  tetra_kit::TestMesh mesh;
  mesh.add_vertex(0, 0, 0);
  mesh.add_vertex(1, 0, 0);
  mesh.add_vertex(0.5, std::sqrt(3.0) / 2, 0);
  mesh.add_vertex(0.5, std::sqrt(3.0) / 6, std::sqrt(2.0 / 3));
  mesh.add_vertex(0.5, 0.3, 0);
  mesh.add_element(1, 2, 3, 4);
  mesh.add_element(1, 2, 5, 3);
  skv_test::fill_linked(kernel, mesh);
  kernel->verbose = 9;
  recorder.messages.clear();
  ASSERT_EQ(skv_compute_tetra_qualities(kernel), 0);
  kernel->tetra_qualities[0] = kernel->tetra_qualities[1] = -2.0f;
  skv_report_quality(kernel, 0, &s);
  EXPECT_TRUE(recorder.messages.empty());
  EXPECT_NE(kernel->tetra_qualities[0], -2.0f);
  EXPECT_EQ(s.count, 2);
  EXPECT_EQ(s.classes[0], 1);
  EXPECT_EQ(s.classes[7], 1);
  kernel->verbose = 10;
  skv_report_quality(kernel, 0);
  ASSERT_EQ(recorder.messages.size(), 2u);
  EXPECT_EQ(recorder.messages[0].description.rfind("q min/avg/max : ", 0), 0u) << recorder.messages[0].description;
  EXPECT_EQ(recorder.messages[1].description, "   h 2,3,4,5,10,100,1000,0,-  :  1 0 0 0 | 0 | 0 | 0 | 1 || 0 \n");
}

TEST_F(KernelTest, PassesRunTheirCountAndLeaveAnisotropicKernelsAlone) {
  fill_and_trim(kernel, "sphere-3");
  // One pass exactly, whatever it achieves.
  kernel->verbose = 10;
  recorder.messages.clear();
  ASSERT_EQ(skv_optimisation_passes(kernel, 0, &SKV_OPT_STANDARD, 1), 0);
  int passes = 0;
  for (const auto &m : recorder.messages) passes += m.description.rfind("pass ", 0) == 0;
  EXPECT_EQ(passes, 1);
  EXPECT_EQ(skv_test::check_kernel(kernel), "");
  // Edges only: no relocation is counted.
  recorder.messages.clear();
  ASSERT_EQ(skv_optimise_required(kernel), 0);
  for (const auto &m : recorder.messages)
    if (m.description.rfind("pass ", 0) == 0) {
      EXPECT_NE(m.description.find("| 0 - 0 | 0 - 0"), std::string::npos) << m.description;
    }
  EXPECT_EQ(SKV_OPT_REQUIRED.vertex_phase, 0);
  // With six metric values per vertex nothing moves.
  kernel->verbose = 0;
  const std::vector<int> tetras(kernel->tetra_vertices, kernel->tetra_vertices + 4 * kernel->nt);
  const std::vector<double> coords(kernel->coords, kernel->coords + 3 * kernel->nv);
  kernel->metric_size = 6;
  float *saved = kernel->metric;
  kernel->metric = qv::alloc_array<float>(6LL * kernel->nv_max);
  ASSERT_EQ(skv_optimisation_passes(kernel, 0, &SKV_OPT_STRONG, 3), 0);
  ASSERT_EQ(skv_optimise_bad_elements(kernel, 0, 0.5f, 0.2f), 0);
  EXPECT_EQ(std::vector<int>(kernel->tetra_vertices, kernel->tetra_vertices + 4 * kernel->nt), tetras);
  EXPECT_EQ(std::vector<double>(kernel->coords, kernel->coords + 3 * kernel->nv), coords);
  quorvane_free(kernel->metric);
  kernel->metric = saved;
  kernel->metric_size = 1;
}

TEST_F(KernelTest, OperatorsChangeAtMostOneThingAndKeepTheMeshValid) {
  fill_and_trim(kernel, "torus-32x16");
  ASSERT_EQ(skv_ensure_vertex_tetra_table(kernel), 0);
  ASSERT_EQ(skv_compute_tetra_qualities(kernel), 0);
  skv_operator_work *work = skv_operator_work_new();
  ASSERT_NE(work, nullptr);
  const double volume = skv_test::total_volume(kernel);
  // A neighbourhood improvement changes at most one edge or face: the
  // tetrahedron count moves by at most the largest shell's change.
  int changes = 0;
  for (int v = kernel->voffset + 1; v <= kernel->nv && changes < 40; v += 7) {
    if (kernel->vertex_tetra[v - 1] == 0) continue;
    const int live_before = kernel->nt - kernel->nt_holes;
    int done = 0;
    ASSERT_EQ(skv_improve_vertex_neighbourhood(kernel, v, 0, &SKV_OPT_DRIVER, work, &done), 0);
    changes += done;
    if (!done) {
      EXPECT_EQ(kernel->nt - kernel->nt_holes, live_before);
    }
  }
  EXPECT_GT(changes, 0);
  EXPECT_EQ(skv_test::check_kernel(kernel), "");
  EXPECT_NEAR(skv_test::total_volume(kernel), volume, 1e-9 * std::fabs(volume));
  // Removal of the worst tetrahedra (a new vertex may be collapsed again by
  // its tidy-up): the mesh stays valid and keeps its volume.
  std::vector<std::pair<float, int>> worst;
  for (int t = 1; t <= kernel->nt; ++t)
    if (skv_tetra_of(kernel, t)[0] != 0) worst.push_back({skv_cached_tetra_quality(kernel, t), t});
  std::sort(worst.begin(), worst.end());
  int removed = 0;
  for (int i = 0; i < 20 && i < static_cast<int>(worst.size()); ++i) {
    const int t = worst[static_cast<std::size_t>(i)].second;
    if (skv_tetra_of(kernel, t)[0] == 0) continue;
    int done = 0;
    ASSERT_EQ(skv_remove_bad_tetra(kernel, t, 0, &SKV_OPT_DRIVER, work, &done), 0);
    if (!done) continue;
    ++removed;
    ASSERT_EQ(skv_test::check_kernel(kernel), "") << "after removing " << t;
  }
  EXPECT_GT(removed, 0);
  EXPECT_NEAR(skv_test::total_volume(kernel), volume, 1e-9 * std::fabs(volume));
  skv_operator_work_free(work);
}

TEST_F(KernelTest, BadTetraRemovalIsReproducible) {
  std::vector<int> first;
  for (int run = 0; run < 2; ++run) {
    skv_kernel *k = run == 0 ? kernel : skv_kernel_new(context);
    fill_and_trim(k, "sphere-2");
    k->random_state = 12345;
    k->optimisation_level = 3;
    k->step = 6;
    ASSERT_EQ(skv_kernel_run_step(k, 7), 0);
    const std::vector<int> tetras(k->tetra_vertices, k->tetra_vertices + 4 * k->nt);
    if (run == 0)
      first = tetras;
    else
      EXPECT_EQ(tetras, first);
    if (run == 1) skv_kernel_delete(k);
  }
}

// The area's trigger from the quality distribution, and the driver's
// threshold: scaled by a gradation above 1.05 only, never lowered when
// fewer tetrahedra than the budget floor (7,111, at most three tenths of
// the mesh) are below it.
TEST_F(KernelTest, AreaTriggerAndDriverThreshold) {
  fill_and_trim(kernel, "sphere-3");
  ASSERT_EQ(skv_compute_tetra_qualities(kernel), 0);
  skv_quality_summary q{};
  skv_report_quality(kernel, 0, &q);
  ASSERT_GT(q.mean, 0.001);
  const double trigger = q.min + 0.25 * (q.mean - q.min);
  kernel->verbose = 10;
  recorder.messages.clear();
  ASSERT_EQ(skv_optimise_area(kernel), 0);
  bool seen = false;
  for (const auto &m : recorder.messages) {
    long count = 0, total = 0;
    double share = 0, g = 0, inverse = 0;
    if (std::sscanf(m.description.c_str(), "optimization area : %ld/%ld = %le %% (trigger = %le - %le )", &count,
                    &total, &share, &g, &inverse) != 5)
      continue;
    seen = true;
    EXPECT_NEAR(g, trigger, 1e-5 * trigger);
    EXPECT_NEAR(inverse, 1 / g, 1e-5 / g);
    EXPECT_GT(count, 0);
    EXPECT_NEAR(share, 100.0 * count / total, 5e-7 * share);  // the %e line's rounding
  }
  EXPECT_TRUE(seen);
  EXPECT_EQ(skv_test::check_kernel(kernel), "");
  for (const double gradation : {1.05, 1.06}) {
    kernel->gradation = gradation;
    kernel->verbose = 5;
    recorder.messages.clear();
    ASSERT_EQ(skv_optimise_bad_elements(kernel, 0, 0.1f, 0.005f), 0);
    const std::string expected = gradation > 1.05 ? "optimization for elements worst than 1.060000e-01 : "
                                                  : "optimization for elements worst than 1.000000e-01 : ";
    int found = 0;
    for (const auto &m : recorder.messages) {
      if (m.description.rfind("optimization for elements worst than", 0) != 0) continue;
      ++found;
      EXPECT_EQ(m.description.rfind(expected, 0), 0u) << m.description;
      long selected = 0, first = 0, vertices = 0;
      ASSERT_EQ(std::sscanf(m.description.c_str() + expected.size(), "%ld tetra (%ld), %ld vertices", &selected,
                            &first, &vertices),
                3);
      EXPECT_EQ(selected, first);  // one selection: below the budget floor
      EXPECT_LT(selected, 7111);
    }
    EXPECT_EQ(found, 1);
    EXPECT_EQ(skv_test::check_kernel(kernel), "");
  }
}

// The driver's work follows the mesh: with most tetrahedra below the
// threshold it treats a share of a small mesh, not a fixed count (7,111 took
// nearly all of these), and a tetrahedron no point helps costs a few
// cavities, not two hundred (1.36 M cavities on sphere-3's 9,844 tetrahedra).
TEST_F(KernelTest, BadElementDriverWorkFollowsTheMesh) {
  for (const char *shape : {"sphere-2", "sphere-3"}) {
    SCOPED_TRACE(shape);
    skv_kernel *k = skv_kernel_new(context);
    fill_and_trim(k, shape);
    k->random_state = 12345;
    k->verbose = 5;
    const long live = k->nt - k->nt_holes;
    recorder.messages.clear();
    const int tried = k->cavities_tried;
    ASSERT_EQ(skv_optimise_bad_elements(k, 0, 0.9f, 0.005f), 0);
    long selected = -1, first = 0;
    for (const auto &m : recorder.messages) {
      double u = 0;
      long vertices = 0;
      if (std::sscanf(m.description.c_str(), "optimization for elements worst than %le : %ld tetra (%ld), %ld vertices",
                      &u, &selected, &first, &vertices) != 4)
        selected = -1;
      else
        break;
    }
    EXPECT_GT(first, live / 2);
    EXPECT_GE(selected, 0);
    EXPECT_LE(selected, live * 4 / 10);
    EXPECT_LT(k->cavities_tried - tried, 20 * live);
    EXPECT_EQ(skv_test::check_kernel(k), "");
    skv_kernel_delete(k);
  }
}

// The box in five tetrahedra, its twelve boundary triangles required: each
// corner tetrahedron holds three required faces and is only reported.
TEST_F(KernelTest, TetrahedraWithThreeRequiredFacesAreOnlyReported) {
  skv_test::fill_linked(kernel, tetra_kit::box_five());
  kernel->nv_fix = kernel->nv;
  std::vector<std::array<int, 3>> skin;
  for (int t = 1; t <= kernel->nt; ++t)
    for (int j = 0; j < 4; ++j)
      if (skv_neighbours_of(kernel, t)[j] == 0) {
        const int *o = skv_opposite_face[j];
        const int *tv = skv_tetra_of(kernel, t);
        skin.push_back({tv[o[0]], tv[o[1]], tv[o[2]]});
      }
  ASSERT_EQ(skin.size(), 12u);
  ASSERT_EQ(skv_reallocate(kernel, 0, 0, 0, 12, 0), 0);
  for (const auto &f : skin) std::copy(f.begin(), f.end(), skv_face_of(kernel, ++kernel->nf));
  ASSERT_EQ(skv_build_required_tables(kernel), 0);
  ASSERT_EQ(skv_compute_tetra_qualities(kernel), 0);
  const std::vector<int> tetras(kernel->tetra_vertices, kernel->tetra_vertices + 4 * kernel->nt);
  kernel->verbose = 10;
  recorder.messages.clear();
  ASSERT_EQ(skv_treat_constrained_tetra(kernel, 0), 0);
  int reported = 0;
  for (const auto &m : recorder.messages)
    if (m.description.rfind("constrained tetra with at least 3 faces : ", 0) == 0) {
      ++reported;
      EXPECT_NE(m.description.find(" : 3 \n"), std::string::npos) << m.description;
    }
  EXPECT_EQ(reported, 4);
  EXPECT_EQ(std::vector<int>(kernel->tetra_vertices, kernel->tetra_vertices + 4 * kernel->nt), tetras);
}

struct LevelCase {
  const char *shape;
  int level;
};

struct ScheduleTest : KernelTest, ::testing::WithParamInterface<LevelCase> {};

// Step 6 at a level: valid, the volume and the fixed vertices kept, every
// required triangle a face, the quality no worse and, at levels 3 and 4,
// better.
TEST_P(ScheduleTest, ImprovesTheMeshAndKeepsTheBoundary) {
  const LevelCase c = GetParam();
  fill_and_trim(kernel, c.shape);
  const double volume = skv_test::total_volume(kernel);
  const int fixed = kernel->nv_fix;
  const std::vector<double> fixed_coords(kernel->coords, kernel->coords + 3 * fixed);
  const tetra_kit::VolumeQuality before = quality_of(kernel);
  const std::vector<int> tetras(kernel->tetra_vertices, kernel->tetra_vertices + 4 * kernel->nt);
  kernel->optimisation_level = c.level;
  kernel->verbose = 10;
  recorder.messages.clear();
  ASSERT_EQ(skv_kernel_run_step(kernel, 7), 0);
  EXPECT_EQ(skv_test::check_kernel(kernel), "");
  EXPECT_NEAR(skv_test::total_volume(kernel), volume, 1e-9 * std::fabs(volume));
  EXPECT_TRUE(std::equal(fixed_coords.begin(), fixed_coords.end(), kernel->coords));
  expect_required_faces(kernel);
  // The calls in order, from their lines: "A" an area, "D" a bad-element
  // driver (its threshold kept), "P" a run of optimisation pass lines.
  int areas = 0, drivers = 0;
  std::string calls;
  std::vector<double> thresholds;
  for (const auto &m : recorder.messages) {
    const std::string &d = m.description;
    double u = 0;
    if (d.rfind("optimization area : ", 0) == 0) {
      ++areas;
      calls += 'A';
    } else if (std::sscanf(d.c_str(), "optimization for elements worst than %le", &u) == 1) {
      ++drivers;
      calls += 'D';
      thresholds.push_back(u);
    } else if (d.rfind("pass ", 0) == 0 && (calls.empty() || calls.back() != 'P')) {
      calls += 'P';
    }
  }
  const tetra_kit::VolumeQuality after = quality_of(kernel);
  if (c.level == 0) {
    EXPECT_EQ(calls, "");
    EXPECT_EQ(std::vector<int>(kernel->tetra_vertices, kernel->tetra_vertices + 4 * kernel->nt), tetras);
    return;
  }
  EXPECT_EQ(areas, c.level <= 2 ? 1 : 2);
  EXPECT_EQ(drivers, c.level <= 2 ? 1 : 2);
  // Level 1: the area, then the driver at 0.01. Levels 3 and 4: the area,
  // the driver at 0.1, the driver at 0.33 (strong: 0.5; lowered while too
  // many elements fall under it), the area again, the passes last.
  std::string driver_calls;
  for (char x : calls)
    if (x != 'P') driver_calls += x;
  if (c.level <= 2) {
    EXPECT_EQ(driver_calls, "AD") << calls;
    ASSERT_EQ(thresholds.size(), 1u);
    EXPECT_NEAR(thresholds[0], 0.01, 1e-7);
  } else {
    EXPECT_EQ(driver_calls, "ADDA") << calls;
    EXPECT_EQ(calls.back(), 'P') << calls;
    ASSERT_EQ(thresholds.size(), 2u);
    EXPECT_NEAR(thresholds[0], 0.1, 1e-7);
    EXPECT_LE(thresholds[1], (c.level > 3 ? 0.5 : 0.33) + 1e-7);
    EXPECT_GT(thresholds[1], 0.1);
  }
  // The kit's quality grows as elements worsen (1 is regular).
  EXPECT_GE(after.min_dihedral, before.min_dihedral - 1e-9) << c.shape;
  EXPECT_LE(after.worst, before.worst * (1 + 1e-9)) << c.shape;
  if (c.level >= 3) {
    EXPECT_GE(after.dihedral_p1, before.dihedral_p1) << c.shape;
    EXPECT_LT(after.mean, before.mean) << c.shape;
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, ScheduleTest,
                         ::testing::Values(LevelCase{"sphere-3", 0}, LevelCase{"sphere-3", 1},
                                           LevelCase{"sphere-3", 3}, LevelCase{"sphere-3", 4},
                                           LevelCase{"torus-32x16", 3}, LevelCase{"nested-2", 3},
                                           LevelCase{"cube", 4}, LevelCase{"plate-8", 3}));

TEST_F(KernelTest, OptimisationStepUnderAllocationFailures) {
  skv_kernel *k = nullptr;
  const int failed = qv_test::for_each_allocation_failure(
      [&] {
        {
          qv_test::allocation_failures_held hold;
          k = skv_kernel_new(context);
          fill_and_trim(k, "sphere-2");
          k->optimisation_level = 3;
        }
        const int status = skv_kernel_run_step(k, 7);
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

// The tetrahedra around the vertex nearest the kernel's centre.
qv::int_array *central_ball(skv_kernel *kernel) {
  double c[3] = {0, 0, 0};
  for (int v = kernel->voffset + 1; v <= kernel->nv; ++v)
    for (int a = 0; a < 3; ++a) c[a] += skv_coords_of(kernel, v)[a] / (kernel->nv - kernel->voffset);
  int best = 0;
  double d_best = 1e300;
  for (int v = kernel->nv_fix + 1; v <= kernel->nv; ++v) {
    if (kernel->vertex_tetra[v - 1] == 0) continue;
    const double d = qv::dist2_3(c, skv_coords_of(kernel, v));
    if (d < d_best) {
      d_best = d;
      best = v;
    }
  }
  qv::int_array *list = qv::int_array_new(64);
  if (best) skv_collect_vertex_tetrahedra(kernel, best, list);
  return list;
}

TEST_F(KernelTest, LocalRemeshingMeasuresAndLeavesTheKernel) {
  fill_and_trim(kernel, "sphere-3");
  ASSERT_EQ(skv_ensure_vertex_tetra_table(kernel), 0);
  ASSERT_EQ(skv_build_required_tables(kernel), 0);
  qv::int_array *ball = central_ball(kernel);
  ASSERT_GT(ball->count, 3);
  const std::vector<int> tetras(kernel->tetra_vertices, kernel->tetra_vertices + 4 * kernel->nt);
  const skv_remesh_params measure_all{1, 0, 1, 0, 0};
  skv_remesh_measure m{};
  int done = 1;
  // The ball alone, then grown by one layer: the new tetrahedra fill the
  // same volume; the kernel is untouched and nothing is written.
  for (int layers : {-1, 0, 1}) {
    SCOPED_TRACE(layers);
    ASSERT_EQ(skv_remesh_region(kernel, ball, layers, 0, &measure_all, &done, &m), 0);
    EXPECT_EQ(done, 0);
    EXPECT_GT(m.tetrahedra, 0);
    EXPECT_GT(m.worst_quality, 0.0f);
    EXPECT_GT(m.volume, 0.0);
    EXPECT_EQ(std::vector<int>(kernel->tetra_vertices, kernel->tetra_vertices + 4 * kernel->nt), tetras);
  }
  double ball_volume = 0;
  for (int i = 0; i < ball->count; ++i) {
    const int *tv = skv_tetra_of(kernel, ball->items[i]);
    ball_volume += skv_orientation(skv_coords_of(kernel, tv[0]), skv_coords_of(kernel, tv[1]),
                                   skv_coords_of(kernel, tv[2]), skv_coords_of(kernel, tv[3]));
  }
  ASSERT_EQ(skv_remesh_tetra_set(kernel, ball, &measure_all, &done, &m), 0);
  EXPECT_NEAR(m.volume, ball_volume, 1e-9 * ball_volume);
  EXPECT_EQ(std::fopen("a.mesh", "r"), nullptr);
  // A goal the set already beats: nothing is meshed.
  const skv_remesh_params easy{0, 0, 0, 0, 0.0001f};
  ASSERT_EQ(skv_remesh_tetra_set(kernel, ball, &easy, &done, &m), 0);
  EXPECT_EQ(m.tetrahedra, 0);
  // In debug mode the set is written out.
  kernel->debug = 1;
  ASSERT_EQ(skv_remesh_tetra_set(kernel, ball, &measure_all, &done, &m), 0);
  std::FILE *written = std::fopen("a.mesh", "r");
  EXPECT_NE(written, nullptr);
  if (written) std::fclose(written);
  std::remove("a.mesh");
  kernel->debug = 0;
  // A kernel of depth 1 does nothing.
  kernel->nesting_depth = 1;
  ASSERT_EQ(skv_remesh_region(kernel, ball, 1, 0, &measure_all, &done, &m), 0);
  EXPECT_EQ(m.tetrahedra, 0);
  ASSERT_EQ(skv_remesh_tetra_set(kernel, ball, &measure_all, &done, &m), 0);
  EXPECT_EQ(m.tetrahedra, 0);
  kernel->nesting_depth = 0;
  EXPECT_EQ(skv_test::check_kernel(kernel), "");
  // Short of memory anywhere: -5 or success, the kernel untouched, no leak.
  const int failed = qv_test::for_each_allocation_failure(
      [&] {
        const int status = skv_remesh_region(kernel, ball, 1, 0, &measure_all, &done, &m);
        qv_test::allocation_failures_held hold;
        EXPECT_TRUE(status == 0 || status == -5) << status;
        EXPECT_EQ(std::vector<int>(kernel->tetra_vertices, kernel->tetra_vertices + 4 * kernel->nt), tetras);
      },
      [] {}, 3);
  EXPECT_GT(failed, 0);
  qv::int_array_free(ball);
}

}  // namespace
