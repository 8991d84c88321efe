// The boundary layers' plan on hand-made grids whose bottom faces lie on
// layer surfaces: scaling to the boundary hexahedra, blending layers, even
// totals, groups that meet, and reruns.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "hexa/kernel/layers/hex_boundary_layers.h"
#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/tests/hexa_test_support.h"
#include "hexa/tests/kit/hex_test_kit.h"

namespace {

// A 4 x 4 x 1 grid of cubes of side `side` whose bottom faces (local face
// 4) link to input triangles: those of x below 2 to surface 7, the others
// to surface `right` (no link when 0).
struct Plan {
  hexa_test::Fixture f;
  hex_kernel *k = nullptr;
  hex_mesh *m = nullptr;
  hex_mesh *surface = nullptr;
  std::vector<hex_boundary_face> records;
  Plan(double side, int right) {
    hexa_test::load_kernel(f.session);
    k = f.kernel();
    k->verbose = 1;
    EXPECT_EQ(hex_guard_run(k, [&] {
                m = hex_kit::grid(k, 4, 4, 1);
                surface = hex_mesh_alloc(k, 0, 0, 2, 0, 0, 0);
              }),
              0);
    for (int i = 1; i <= m->vertex_count; ++i) m->vertices[i].x *= side, m->vertices[i].y *= side, m->vertices[i].z *= side;
    surface->triangle_count = 2;
    surface->triangles[1].ref = 7;
    surface->triangles[2].ref = right;
    records.resize(static_cast<std::size_t>(m->hexahedron_count));
    for (int i = 1; i <= m->hexahedron_count; ++i) {
      hex_hexahedron &h = m->hexahedra[i];
      const bool left = h.v[3]->x < 2 * side;
      if (!left && right == 0) continue;
      hex_boundary_face &r = records[static_cast<std::size_t>(i - 1)];
      r = hex_boundary_face{nullptr, {0, 0, 0}, {0, 0, 1}, left ? 1 : 2, 4};
      h.boundary_faces = &r;
    }
  }
  ~Plan() {
    for (int i = 1; i <= m->hexahedron_count; ++i) m->hexahedra[i].boundary_faces = nullptr;
  }
  hex_layer_group &group(int count, double height, double progression, std::vector<int> ids) {
    hex_layer_group &g = k->layer_groups[k->layer_group_count++];
    g = hex_layer_group{};
    g.physical_count = count, g.first_height = height, g.progression = progression, g.last_height = height;
    for (int id : ids) k->boundary_layer_surfaces[k->boundary_layer_surface_count++] = {id, 1, &g};
    return g;
  }
  std::string run() {
    const std::size_t before = f.recorder.text().size();
    EXPECT_EQ(hex_guard_run(k, [&] { hex_prepare_boundary_layers(k, m, surface); }), 0);
    return f.recorder.text().substr(before);
  }
};

double total_of(const hex_layer_group &g) {
  double sum = 0, h = g.first_height;
  for (int i = 0; i < g.physical_count; ++i) sum += h, h *= g.progression;
  return sum;
}

double blending_total(const hex_layer_group &g) {
  double sum = 0, h = g.last_height;
  for (int i = 0; i < g.blending_count; ++i) h *= g.blending_ratio, sum += h;
  return sum;
}

// One group on the whole bottom of unit cubes (16 boundary hexahedra,
// smallest and mean size 1).
TEST(HexLayerPlan, OneGroupTable) {
  struct Case {
    const char *what;
    int count;
    double height, progression;
    bool scaled;
    int blending;
    double blending_ratio;  // NAN: the growth rate 2
  } cases[] = {
      // 0.2 (1 + 1.2 + 1.44 + 1.728) = 1.0736 > 0.5: shrunk to 0.5, which
      // leaves no room for blending (0.5 is not above 0.5).
      {"shrunk to half the smallest", 4, 0.2, 1.2, true, 0, 0},
      // 0.02 in two layers; 0.02 + ... + 0.32 < 0.98 < ... + 0.64: five
      // blending layers at ratio 2, one more for an even total with the
      // ratio that fills 0.98 in six.
      {"blending, odd total evened", 2, 0.01, 1.0, false, 6, -1},
      // 0.02 + ... + 0.64 = 1.26 > 0.96: four at ratio 2, even already.
      {"blending at the growth rate", 2, 0.02, 1.0, false, 4, NAN},
      // Three layers shrunk to 0.5 in all: no blending room, but the odd
      // count gets one layer whose ratio fills the other 0.5: 3.
      {"odd count without room", 3, 0.2, 1.0, true, 1, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Plan p(1.0, 7);
    hex_layer_group &g = p.group(c.count, c.height, c.progression, {7});
    const std::string text = p.run();
    EXPECT_EQ(g.boundary_hexa_count, 16);
    EXPECT_DOUBLE_EQ(g.min_boundary_size, 1.0);
    EXPECT_DOUBLE_EQ(g.mean_boundary_size, 1.0);
    EXPECT_EQ(g.physical_count, c.count);
    EXPECT_NEAR(g.physical_total, total_of(g), 1e-12);
    EXPECT_NEAR(g.last_height, g.first_height * std::pow(g.progression, c.count - 1), 1e-15);
    const std::string scaled = " First Layer size was scaled down to ";
    EXPECT_EQ(text.find(scaled) != std::string::npos, c.scaled);
    if (c.scaled) {
      EXPECT_NEAR(g.physical_total, 0.5, 1e-12);
      EXPECT_NE(text.find(scaled + std::to_string(g.first_height).substr(0, 6)), std::string::npos) << text;
    } else {
      EXPECT_EQ(g.first_height, c.height);
    }
    EXPECT_EQ(g.blending_count, c.blending);
    EXPECT_EQ((g.physical_count + g.blending_count) % 2, 0);
    if (std::isnan(c.blending_ratio)) {
      EXPECT_EQ(g.blending_ratio, 2.0);
    } else if (c.blending_ratio > 0) {
      EXPECT_NEAR(g.blending_ratio, c.blending_ratio, 1e-3);
    }
    if (c.blending_ratio < 0) {
      // The evened layers fill the gap to the mean size.
      EXPECT_NEAR(g.physical_total + blending_total(g), 1.0, 1e-3);
    }
    EXPECT_EQ(p.k->max_layers, c.count + c.blending);
    EXPECT_EQ(p.k->layer_element_estimate, static_cast<std::uint32_t>(16 * (c.count + c.blending)));
    EXPECT_NE(text.find(" Boundary layers information:\n Minimum hex size on the boundary = 1\n"), std::string::npos);
    char line[200];
    std::snprintf(line, sizeof line,
                  " Physical layers: number = %3d, first = %6.6f, last = %6.6f, total layers size = %6.6f\n",
                  g.physical_count, g.first_height, g.last_height, g.physical_total);
    EXPECT_NE(text.find(line), std::string::npos) << text;
    // A second compute plans from the request again: the same plan and
    // the same report.
    const hex_layer_group first = g;
    EXPECT_EQ(p.run(), text);
    EXPECT_EQ(g.physical_count, first.physical_count);
    EXPECT_EQ(g.blending_count, first.blending_count);
    EXPECT_EQ(g.boundary_hexa_count, first.boundary_hexa_count);
    EXPECT_EQ(g.first_height, first.first_height);
    EXPECT_EQ(g.blending_ratio, first.blending_ratio);
    EXPECT_EQ(g.mean_boundary_size, first.mean_boundary_size);
  }
}

// A group on a surface no hexahedron links to keeps its request and says
// nothing; two groups whose hexahedra share faces end with the total of
// the smaller, which imposes its parameters, on every rerun too.
TEST(HexLayerPlan, UntouchedAndMeetingGroups) {
  {
    Plan p(1.0, 0);
    hex_layer_group &lone = p.group(3, 0.2, 1.5, {9});
    const std::string text = p.run();
    EXPECT_EQ(lone.boundary_hexa_count, 0);
    EXPECT_EQ(lone.blending_count, 0);
    EXPECT_EQ(lone.first_height, 0.2);
    EXPECT_EQ(text.find("Boundary layers information"), std::string::npos);
    EXPECT_EQ(text.find("scaled down"), std::string::npos);
  }
  Plan p(2.0, 8);
  hex_layer_group &a = p.group(4, 0.01, 1.2, {7});  // 0.01 * 4.3 in 4: blending to 2 as well
  hex_layer_group &b = p.group(2, 0.05, 1.1, {8});
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    p.run();
    EXPECT_EQ(a.boundary_hexa_count, 8);
    EXPECT_EQ(b.boundary_hexa_count, 8);
    EXPECT_EQ(a.physical_count + a.blending_count, b.physical_count + b.blending_count);
    EXPECT_EQ(a.physical_count, 2);
    EXPECT_EQ(a.first_height, 0.05);
    EXPECT_EQ(a.progression, 1.1);
    EXPECT_EQ(a.blending_ratio, b.blending_ratio);
    EXPECT_EQ(a.physical_total, b.physical_total);
    EXPECT_EQ((b.physical_count + b.blending_count) % 2, 0);
  }
}

// The ratio that fills a length: exact cases and the bounds of [0, 10].
TEST(HexLayerPlan, RatioByBisection) {
  EXPECT_NEAR(hex_layer_ratio(1.0, 1, 3.0), 3.0, 1e-4);
  EXPECT_NEAR(hex_layer_ratio(1.0, 2, 6.0), 2.0, 1e-4);  // 2 + 4
  EXPECT_NEAR(hex_layer_ratio(1.0, 3, 3.0), 1.0, 1e-4);
  EXPECT_LT(hex_layer_ratio(1.0, 2, -1.0), 1e-3);   // nothing to fill
  EXPECT_GT(hex_layer_ratio(1.0, 1, 100.0), 9.999);  // beyond reach
}

// Columns from a wall vertex at the origin up the z axis: the physical
// part never over half the column, the blending layers growing from the
// last physical height fill the rest with the remaining part of the
// pushed-in hexahedron (one more term of the series); the chain runs
// through the vertex numbers.
TEST(HexLayerPlan, ColumnsFillTheirLength) {
  struct Case {
    int count;
    double height, progression;
    int blending;
    double length;
  } cases[] = {
      {4, 0.01, 1.2, 2, 1.0},   // 0.0537 physical, well under half
      {4, 0.2, 1.2, 2, 1.0},    // 1.0736: shrunk to 0.5
      {0, 0.1, 1.5, 2, 2.0},    // blending only, from 0.1 / 1.5
      {3, 0.05, 1.0, 0, 1.0},   // physical only
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " " << c.height << " " << c.blending);
    Plan p(1.0, 7);
    hex_layer_group &g = p.group(c.count, c.height, c.progression, {7});
    g.blending_count = c.blending;
    g.physical_total = total_of(g);
    hex_mesh *m = nullptr;
    hex_vertex *wall = nullptr, *target = nullptr;
    ASSERT_EQ(hex_guard_run(p.k, [&] {
                m = hex_mesh_alloc(p.k, 2 + c.count + c.blending, 0, 0, 0, 0, 0);
                m->vertex_count = 0;
                wall = hex_mesh_add_vertex(p.k, m), target = hex_mesh_add_vertex(p.k, m);
              }),
              0);
    target->z = c.length;
    wall->level = 3;
    ASSERT_EQ(hex_guard_run(p.k, [&] { hex_insert_layer_column(p.k, m, wall, target, 7); }), 0);
    ASSERT_EQ(m->vertex_count, 2 + c.count + c.blending);
    // Follow the chain from the wall.
    std::vector<const hex_vertex *> column;
    for (const hex_vertex *v = wall; v->index < 0;) {
      v = &m->vertices[-v->index];
      column.push_back(v);
    }
    ASSERT_EQ(static_cast<int>(column.size()), c.count + c.blending);
    EXPECT_EQ(column.back()->index, m->vertex_count);
    const double scale = g.physical_total > 0.5 * c.length ? 0.5 * c.length / g.physical_total : 1.0;
    double z = 0, h = c.height * scale;
    for (int i = 0; i < c.count; ++i) {
      z += h;
      EXPECT_NEAR(column[static_cast<std::size_t>(i)]->z, z, 1e-12) << i;
      EXPECT_NEAR(column[static_cast<std::size_t>(i)]->size, h, 1e-6) << i;
      h *= c.progression;
    }
    EXPECT_LE(z, 0.5 * c.length + 1e-12);
    // Blending heights grow by one ratio; with one more such term they
    // reach the target.
    double last = h / c.progression, ratio = 0;
    for (int i = c.count; i < c.count + c.blending; ++i) {
      const hex_vertex *v = column[static_cast<std::size_t>(i)];
      const double below = i > 0 ? column[static_cast<std::size_t>(i) - 1]->z : 0.0;
      const double step = v->z - below;
      if (i == c.count) ratio = step / last;
      EXPECT_NEAR(step, last * ratio, 1e-9) << i;
      last = step;
      EXPECT_EQ(v->level, 3);
      EXPECT_EQ(v->x, 0.0);
      EXPECT_EQ(v->kind, 0);
    }
    if (c.blending > 0) {
      EXPECT_GT(ratio, 1.0);
      EXPECT_NEAR(column.back()->z + last * ratio, c.length, 1e-3);
    }
  }
}

}  // namespace
