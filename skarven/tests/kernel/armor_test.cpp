// The frame, the five-tetrahedron box, the armour lattice and the occupancy
// grid of the secondary armour.

#include <cmath>
#include <cstdio>

#include "skarven/kernel/skv_armor.h"
#include "skarven/tests/skv_fixture.h"

using skv_test::KernelTest;

TEST_F(KernelTest, UnitCubeFrameBoxAndArmour) {
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  kernel->verbose = 10;
  ASSERT_EQ(skv_insert_armor_vertices(kernel, lo, hi, 10000, 0), 0);
  // The largest power of two that keeps the cube within 2^16 - 1.
  EXPECT_EQ(kernel->coef[0], 16384.0);
  EXPECT_NEAR(kernel->coef[1], -kernel->coef[0] * (0.5 - 1.5 / std::sqrt(2.0)), 1e-6);
  EXPECT_FLOAT_EQ(kernel->box_size[0], static_cast<float>(16384 * 3 / std::sqrt(2.0)));
  EXPECT_EQ(kernel->nv, 8 + 488);
  EXPECT_EQ(kernel->nv_bli, 496);
  EXPECT_EQ(kernel->nv_fix, 8);
  EXPECT_FLOAT_EQ(kernel->armor_step, 1.0f / 11);
  EXPECT_EQ(skv_test::check_kernel(kernel), "");
  int outside = 0;
  for (int v = 9; v <= kernel->nv; ++v) outside += kernel->vertex_tetra[v - 1] == 0;
  EXPECT_EQ(outside, 0);
  // The round lines count the corners: never below 8.
  int rounds = 0;
  for (const std::string &line : lines()) {
    long round = 0, remaining = 0, total = 0;
    if (std::sscanf(line.c_str(), "Armor vertices insertion %ld : %ld / %ld", &round, &remaining, &total) != 3) continue;
    ++rounds;
    EXPECT_GE(remaining, 8);
    EXPECT_EQ(total, 496);
  }
  EXPECT_GE(rounds, 1);

  // No occupancy grid up to 10,000 vertices: the secondary armour only clears.
  int resolution = -1;
  ASSERT_EQ(skv_create_occupancy_grid(kernel, 10000, &resolution), 0);
  EXPECT_EQ(resolution, 0);
  EXPECT_EQ(kernel->occupancy_grid, nullptr);
  EXPECT_EQ(skv_insert_secondary_armor(kernel), 0);
}

TEST_F(KernelTest, ArmourSizesAndDepth) {
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  ASSERT_EQ(skv_insert_armor_vertices(kernel, lo, hi, 10001, 0), 0);
  EXPECT_EQ(kernel->nv, 8 + 1178);
  EXPECT_EQ(skv_test::check_kernel(kernel), "");
  // A reference size equal to the cube side: depth 3, the cube within 7.
  skv_kernel *other = skv_kernel_new(context);
  ASSERT_EQ(skv_insert_armor_vertices(other, lo, hi, 100, 3 / std::sqrt(2.0)), 0);
  EXPECT_EQ(other->coef[0], 2.0);
  EXPECT_FLOAT_EQ(other->box_size[0], static_cast<float>(2 * 3 / std::sqrt(2.0)));
  skv_kernel_delete(other);
}

// Coordinates at least the cube's side away from 0 go into the frame and
// back unchanged, along the whole box; the same box at the origin comes
// back within the cube's last bits.
TEST_F(KernelTest, FrameIsExactFarFromTheOrigin) {
  for (const double offset : {1e6 + 0.123456789, -2345678.875, 3e6 / 7, 0.0}) {
    skv_kernel *k = skv_kernel_new(context);
    const double lo[3] = {offset, offset, offset}, hi[3] = {offset + 3.7, offset + 1.1, offset + 0.3};
    ASSERT_EQ(skv_insert_armor_vertices(k, lo, hi, 100, 0), 0);
    int changed = 0;
    double worst = 0;
    for (int i = 0; i <= 1000; ++i)
      for (int a = 0; a < 3; ++a) {
        const double x = lo[a] + (hi[a] - lo[a]) * i / 1000.0;
        const double y = x * k->coef[2 * a] + k->coef[2 * a + 1];
        EXPECT_GE(y, 0) << offset;
        EXPECT_LE(y, k->box_size[a]) << offset;
        const double back = (y - k->coef[2 * a + 1]) / k->coef[2 * a];
        changed += back != x;
        worst = std::fmax(worst, std::fabs(back - x));
      }
    if (offset != 0) EXPECT_EQ(changed, 0) << offset;
    EXPECT_LE(worst, 4 * 3.7 * 0x1p-52) << offset;
    skv_kernel_delete(k);
  }
}

TEST_F(KernelTest, OccupancyGridOfAFlatBoxAndSecondaryArmour) {
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 0};  // flat along z
  ASSERT_EQ(skv_insert_armor_vertices(kernel, lo, hi, 20000, 0), 0);
  int resolution = 0;
  ASSERT_EQ(skv_create_occupancy_grid(kernel, 20000, &resolution), 0);
  EXPECT_EQ(resolution, 5);
  auto *grid = static_cast<skv_occupancy_grid *>(kernel->occupancy_grid);
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->frame.n[0], 5);
  EXPECT_EQ(grid->frame.n[2], 1);
  const double points[3][3] = {{0.1, 0.1, 0}, {0.95, 0.5, 0}, {0.5, 0.5, 0}};
  for (const auto &p : points) ASSERT_EQ(skv_count_in_occupancy_grid(kernel, p), 0);
  int counted = 0;
  for (std::size_t c = 0; c < grid->frame.cell_count(); ++c) counted += grid->counts[c];
  EXPECT_EQ(counted, 3);
  double *centres = nullptr;
  int m = 0;
  ASSERT_EQ(skv_empty_cell_centres(grid, &centres, &m), 0);
  EXPECT_EQ(m, 25 - 3);
  for (int i = 0; i < 3 * m; ++i) EXPECT_TRUE(std::isfinite(centres[i]));
  quorvane_free(centres);
  const int before = kernel->nv;
  ASSERT_EQ(skv_insert_secondary_armor(kernel), 0);
  EXPECT_EQ(kernel->occupancy_grid, nullptr);
  EXPECT_EQ(kernel->nv, before + 22);
  EXPECT_EQ(skv_test::check_kernel(kernel), "");
}
