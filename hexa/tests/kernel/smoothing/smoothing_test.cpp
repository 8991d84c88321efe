// Hexahedron measures and statistics, the smoothing, the final projection
// and the surface buffer layers on hand-made grids.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "common/plp/plp.h"
#include "hexa/kernel/conform/hex_topology.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/smoothing/hex_smoothing.h"
#include "hexa/tests/hexa_test_support.h"
#include "hexa/tests/kit/hex_test_kit.h"

namespace {

struct Grid {
  hexa_test::Fixture f;
  hex_kernel *k = nullptr;
  hex_mesh *m = nullptr;
  Grid(int nx, int ny, int nz, int threads = 0) {
    hexa_test::load_kernel(f.session);
    k = f.kernel();
    k->verbose = 0;
    EXPECT_EQ(hex_guard_run(k, [&] { m = hex_kit::grid(k, nx, ny, nz); }), 0);
    for (int i = 1; i <= m->hexahedron_count; ++i) m->hexahedra[i].subdomain = 2;
    if (threads > 0) {
      k->worker_pool = plp_init(threads);
      hex_register_parallel_types(k, m);
    }
  }
  ~Grid() {
    if (k->worker_pool) plp_stop(k->worker_pool);
    k->worker_pool = nullptr;
  }
  hex_hexahedron &h(int i) { return m->hexahedra[i]; }
};

double measure(const hex_kernel *k, const hex_hexahedron &h) { return hex_element_min_corner_measure(k, &h); }

// Measures of one hexahedron as its corners are moved.
TEST(HexQuality, MeasuresOfOneHexahedron) {
  struct Case {
    const char *what;
    std::function<void(hex_mesh *)> change;
    double jacobian, corner, ratio;  // NAN: only the sign is checked (negative)
  };
  const Case cases[] = {
      {"unit cube", [](hex_mesh *) {}, 1, 1, 1},
      {"cube scaled by 10",
       [](hex_mesh *m) {
         for (int i = 1; i <= 8; ++i) m->vertices[i].x *= 10, m->vertices[i].y *= 10, m->vertices[i].z *= 10;
       },
       1, 1, 1},
      {"one corner pushed through",
       [](hex_mesh *m) {
         hex_vertex *v = m->hexahedra[1].v[0];
         v->x = 1.8, v->y = 0.2, v->z = 0.2;
       },
       NAN, NAN, NAN},
      {"coincident corners",
       [](hex_mesh *m) {
         for (int i = 1; i <= 8; ++i) m->vertices[i].x = m->vertices[i].y = m->vertices[i].z = 0;
       },
       0, 0, 0},
  };
  for (const Case &c : cases) {
    Grid g(1, 1, 1);
    c.change(g.m);
    const hex_hexahedron &h = g.h(1);
    for (const double flatten : {0, 1}) {
      g.k->flatten_hexa_sides = static_cast<int>(flatten);
      if (std::isnan(c.corner)) {
        // Flattening may fold the warp factor to 0 first.
        if (flatten) {
          EXPECT_LE(measure(g.k, h), 0) << c.what;
        } else {
          EXPECT_LT(measure(g.k, h), 0) << c.what;
        }
      } else {
        EXPECT_NEAR(measure(g.k, h), c.corner, 1e-12) << c.what;
      }
    }
    if (std::isnan(c.jacobian)) {
      EXPECT_LT(hex_scaled_jacobian(h.v), 0) << c.what;
      EXPECT_LT(hex_corner_volume_ratio(h.v), 0) << c.what;
    } else {
      EXPECT_NEAR(hex_scaled_jacobian(h.v), c.jacobian, 1e-12) << c.what;
      EXPECT_NEAR(hex_corner_volume_ratio(h.v), c.ratio, 1e-12) << c.what;
    }
  }
}

// A corner's move changes its own corner and its three neighbours' only:
// corner 0 pushed in leaves the corners round corner 6 (6, 2, 5, 7) whole.
TEST(HexQuality, CornersAVertexMoves) {
  Grid g(1, 1, 1);
  const hex_hexahedron &h = g.h(1);
  hex_vertex *v = h.v[0];
  v->x += 0.3, v->y += 0.3, v->z -= 0.3;
  const double whole = hex_scaled_jacobian(h.v);
  ASSERT_LT(whole, 0.9);
  EXPECT_EQ(hex_scaled_jacobian_near(h.v, 0), whole);
  EXPECT_NEAR(hex_scaled_jacobian_near(h.v, 6), 1, 1e-12);
  double low = 1;
  for (int c = 0; c < 8; ++c) low = std::min(low, hex_scaled_jacobian_near(h.v, c));
  EXPECT_EQ(low, whole);
}

// A face folded along its diagonal keeps the plain measure's value and
// loses some with flatten_hexa_sides.
TEST(HexQuality, FoldedFaceCostsOnlyWithFlattening) {
  Grid g(1, 1, 1);
  hex_hexahedron &h = g.h(1);
  h.v[5]->y += 0.3;  // corner (1,1,1): face y = 1 and two others fold
  g.k->flatten_hexa_sides = 0;
  const double plain = measure(g.k, h);
  g.k->flatten_hexa_sides = 1;
  const double flattened = measure(g.k, h);
  EXPECT_GT(plain, 0);
  EXPECT_LT(flattened, plain);
  EXPECT_GT(flattened, 0);
  // The top face folded by 90 degrees along its diagonal from corner 1 to
  // corner 4: corner 0 turned up about it, its triangles' normals at right
  // angles, so the warp factor and the flattened measure are 0.
  Grid folded(1, 1, 1);
  hex_vertex *turned = folded.h(1).v[0];
  ASSERT_EQ(turned->z, 1.0);
  turned->x = 0.5, turned->y = 0.5, turned->z = 1 + std::sqrt(0.5);
  folded.k->flatten_hexa_sides = 0;
  EXPECT_GT(measure(folded.k, folded.h(1)), 0);
  folded.k->flatten_hexa_sides = 1;
  EXPECT_NEAR(measure(folded.k, folded.h(1)), 0, 1e-12);
}

// A hexahedron folded between positive corners measures 0 or less, as the
// guards and the statistics read it; the smoothing's weights keep the
// tetrahedra's measure.
TEST(HexQuality, AFoldBetweenPositiveCornersIsInvalid) {
  Grid g(1, 1, 1);
  hex_hexahedron &h = g.h(1);
  for (int c = 0; c < 8; ++c) h.v[c]->x = hex_kit::kFoldedDart[c][0], h.v[c]->y = hex_kit::kFoldedDart[c][1],
                              h.v[c]->z = hex_kit::kFoldedDart[c][2];
  EXPECT_GT(hex_scaled_jacobian(h.v), 0);
  EXPECT_GT(hex_element_tetra_measure(g.k, &h), 0);
  EXPECT_LE(measure(g.k, h), 0);
  hex_quality_statistics(g.k, g.m);
  EXPECT_EQ(g.m->invalid_hexahedron_count, 1);
}

// Statistics: counts, minimum, mean of the valid ones, the same figures
// with 1 and 8 workers, a 3-hexahedron mesh on 8 workers, and a mean of 0
// when every hexahedron is inverted.
TEST(HexQuality, StatisticsAgreeAcrossThreadCounts) {
  std::vector<double> figures;  // of the first run, 0 workers
  for (int threads : {0, 1, 8}) {
    Grid g(3, 1, 1, threads);
    g.h(2).v[5]->y += 0.5;  // shared corner: two hexahedra poorer
    g.h(1).state = 4;       // a layer hexahedron: the corner-volume ratio
    hex_quality_statistics(g.k, g.m);
    const std::vector<double> now = {static_cast<double>(g.m->invalid_hexahedron_count),
                                     g.m->min_quality,
                                     g.m->mean_valid_quality,
                                     g.m->good_fraction,
                                     g.m->medium_fraction,
                                     g.m->poor_fraction};
    if (figures.empty()) figures = now;
    for (std::size_t i = 0; i < now.size(); ++i) EXPECT_EQ(now[i], figures[i]) << threads << " " << i;
    EXPECT_EQ(g.m->invalid_hexahedron_count, 0) << threads;
    EXPECT_LT(g.m->min_quality, 1.0) << threads;
    EXPECT_NEAR(g.m->good_fraction + g.m->medium_fraction + g.m->poor_fraction, 1.0, 1e-12) << threads;
    EXPECT_FLOAT_EQ(g.h(1).quality, static_cast<float>(hex_corner_volume_ratio(g.h(1).v))) << threads;
    EXPECT_GT(g.m->mean_valid_quality, g.m->min_quality) << threads;
  }
  Grid cubes(3, 1, 1, 8);
  hex_quality_statistics(cubes.k, cubes.m);
  EXPECT_EQ(cubes.m->good_fraction, 1.0);
  EXPECT_EQ(cubes.m->medium_fraction + cubes.m->poor_fraction + cubes.m->invalid_fraction, 0.0);
  Grid all(1, 1, 1);
  all.h(1).v[0]->x = 1.8, all.h(1).v[0]->y = 0.2, all.h(1).v[0]->z = 0.2;
  hex_quality_statistics(all.k, all.m);
  EXPECT_EQ(all.m->invalid_hexahedron_count, 1);
  EXPECT_EQ(all.m->invalid_fraction, 1.0);
  EXPECT_EQ(all.m->mean_valid_quality, 0.0);
  EXPECT_EQ(all.m->min_quality, 1.0);
}

// Perfect unit cubes without links are a fixed point; a jittered grid's
// inner vertices settle and its quality rises; an isolated vertex stays.
TEST(HexSmoothing, CubesStayAndJitterSettles) {
  {
    Grid g(3, 3, 3, 4);
    ASSERT_EQ(hex_guard_run(g.k, [&] { hex_smooth_mesh(g.k, g.m, 2, 2, 1); }), 0);
    EXPECT_EQ(g.m->residual, 0.0);
    EXPECT_NEAR(g.m->min_quality, 1.0, 1e-6);
  }
  hexa_test::Fixture f;
  hexa_test::load_kernel(f.session);
  hex_kernel *k = f.kernel();
  k->verbose = 0;
  hex_mesh *m = nullptr;
  ASSERT_EQ(hex_guard_run(k, [&] { m = hex_kit::jittered_grid(k, 5, 5, 5, 0.3, 7); }), 0);
  for (int i = 1; i <= m->hexahedron_count; ++i) m->hexahedra[i].subdomain = 2;
  hex_quality_statistics(k, m);
  const double before = m->min_quality;
  ASSERT_EQ(hex_guard_run(k, [&] { hex_smooth_mesh(k, m, 10, 10, 1); }), 0);
  EXPECT_GT(m->min_quality, before);
  EXPECT_EQ(m->invalid_hexahedron_count, 0);
}

// Several workers sweep chunks of the hexahedra at once, the uses of the
// vertices on the chunks' borders set aside: one full-relaxation pass puts
// every vertex at the mean of its ideal corners summed in a plain sweep of
// the hexahedra, bit for bit, on one thread and on three and four.
TEST(HexSmoothing, ChunksSumAsOneSweep) {
  for (int threads : {0, 3, 4}) {
    hexa_test::Fixture f;
    hexa_test::load_kernel(f.session);
    hex_kernel *k = f.kernel();
    k->verbose = 0;
    hex_mesh *m = nullptr;
    ASSERT_EQ(hex_guard_run(k, [&] { m = hex_kit::jittered_grid(k, 40, 40, 24, 0.2, 11); }), 0);
    for (int i = 1; i <= m->hexahedron_count; ++i) m->hexahedra[i].subdomain = 2;
    if (threads > 0) {
      k->worker_pool = plp_init(threads);
      hex_register_parallel_types(k, m);
    }
    // No pass: only the vertex and hexahedron sizes the corners use.
    ASSERT_EQ(hex_guard_run(k, [&] { hex_smooth_mesh(k, m, 0, 0, 1); }), 0);
    std::vector<double> sum(4 * (m->vertex_count + 1), 0.0);
    for (int e = 1; e <= m->hexahedron_count; ++e) {
      double corners[8][3];
      hex_ideal_corners(&m->hexahedra[e], corners, 1);
      for (int c = 0; c < 8; ++c) {
        double *a = &sum[4 * m->hexahedra[e].v[c]->index];
        a[3] += 1;
        for (int x = 0; x < 3; ++x) a[x] += corners[c][x];
      }
    }
    ASSERT_EQ(hex_guard_run(k, [&] { hex_smooth_mesh(k, m, 1, 0, 1); }), 0);
    int differ = 0;
    for (int i = 1; i <= m->vertex_count; ++i) {
      const double *a = &sum[4 * i], w = 1 / a[3];
      differ += m->vertices[i].x != a[0] * w || m->vertices[i].y != a[1] * w || m->vertices[i].z != a[2] * w;
    }
    EXPECT_EQ(differ, 0) << threads << " workers";
    if (k->worker_pool) plp_stop(k->worker_pool);
    k->worker_pool = nullptr;
  }
}

// Mode 2 keeps a ridge vertex on its line and puts a corner on its point;
// mode 1 lets both go.
TEST(HexSmoothing, RidgeAndCornerVerticesHeldInMode2) {
  for (int mode : {1, 2}) {
    Grid g(2, 2, 2);
    hex_projection line{{0, 0, 0}, {1, 0, 0}}, point{{2.1, 2.1, 2.1}, {0, 0, 0}};
    hex_vertex *ridge = g.h(1).v[3], *corner = nullptr;
    for (int i = 1; i <= g.m->vertex_count; ++i) {
      hex_vertex &v = g.m->vertices[i];
      if (v.x == 2 && v.y == 2 && v.z == 2) corner = &v;
    }
    ASSERT_NE(corner, nullptr);
    ridge->kind = 2, ridge->target = &line, corner->kind = 4, corner->target = &point;
    ridge->y = 0.2;  // off its line
    ASSERT_EQ(hex_guard_run(g.k, [&] { hex_smooth_mesh(g.k, g.m, 1, 0, mode); }), 0);
    if (mode == 2) {
      EXPECT_NEAR(ridge->y, 0.0, 1e-12);
      EXPECT_NEAR(ridge->z, 0.0, 1e-12);
      EXPECT_EQ(corner->x, 2.1);
    } else {
      EXPECT_NE(corner->x, 2.1);
    }
    ridge->target = corner->target = nullptr;
  }
}

// Ideal boxes with boundary faces: the record's face of the box lies on
// its plane with the centre half a size inside; state value 2 stretches
// the axis by 1.4 per record on it; mode 0 ignores the records.
TEST(HexSmoothing, IdealBoxesFollowTheirBoundaryFaces) {
  struct Case {
    const char *what;
    int mode;
    std::uint16_t state;
    std::vector<std::pair<int, double>> records;  // local face, plane height (z)
    double top, bottom;                           // heights of the box's top and bottom corners
  } cases[] = {
      {"no record", 1, 0, {}, 1.05, 0.05},
      {"top face on z = 1.2", 1, 0, {{5, 1.2}}, 1.2, 0.2},
      {"mode 0 ignores it", 0, 0, {{5, 1.2}}, 1.05, 0.05},
      {"state 2, both faces of the axis", 2, 2, {{4, 0.0}, {5, 1.2}}, 1.2, 1.2 - 1.4 * 1.4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Grid g(1, 1, 1);
    hex_hexahedron &h = g.h(1);
    for (hex_vertex *v : h.v) v->z += 0.05;  // the cube lifted a little
    h.size = 1, h.state = c.state;
    std::vector<hex_boundary_face> records(c.records.size());
    for (std::size_t r = 0; r < records.size(); ++r) {
      const int face = c.records[r].first;
      const double inward = face == 5 ? -1 : 1;  // face 5 is the top, 4 the bottom
      records[r] = hex_boundary_face{r + 1 < records.size() ? &records[r + 1] : nullptr,
                                     {0.3, 0.7, c.records[r].second},
                                     {0, 0, inward},
                                     1,
                                     static_cast<std::int8_t>(face)};
    }
    h.boundary_faces = records.empty() ? nullptr : records.data();
    double out[8][3];
    hex_ideal_corners(&h, out, c.mode);
    for (int k = 0; k < 8; ++k) {
      EXPECT_NEAR(out[k][2], kHexReferenceSides[k][2] ? c.top : c.bottom, 1e-12) << k;
      EXPECT_NEAR(out[k][0], kHexReferenceSides[k][0], 1e-12) << k;
      EXPECT_NEAR(out[k][1], kHexReferenceSides[k][1], 1e-12) << k;
    }
    h.boundary_faces = nullptr;
  }
}

// The progress line of every pass and the closing line, exactly.
TEST(HexSmoothing, MessageLines) {
  Grid g(2, 1, 1);
  g.k->verbose = 1;
  const std::size_t banner = g.f.recorder.text().size();
  ASSERT_EQ(hex_guard_run(g.k, [&] { hex_smooth_mesh(g.k, g.m, 1, 1, 1); }), 0);
  EXPECT_EQ(
      g.f.recorder.text().substr(banner),
      "\r Mesh smoothing                     : res = 0.000000"
      "\r Mesh smoothing                     : res = 0.000000"
      "\r Mesh smoothing                     : min quality =  1.000, invalid hexes = 0, acc = 0.000000\n");
}

// The schedule of the pipeline's three calls and of mode 3, pass by pass.
TEST(HexSmoothing, RelaxationAndWeightCapPerPass) {
  struct Span {
    int first, last;
    double relaxation, cap;
  };
  struct Case {
    int first_passes, more_passes, mode;
    std::vector<Span> spans;
  } cases[] = {
      {10, 10, 1, {{1, 10, 1.0, 1.0}, {11, 15, 0.4, 30.0}, {16, 20, 0.1, 100.0}}},
      {20, 40, 2, {{1, 20, 1.0, 1.0}, {21, 40, 0.4, 30.0}, {41, 60, 0.1, 100.0}}},
      {10, 20, 2, {{1, 10, 1.0, 1.0}, {11, 20, 0.4, 30.0}, {21, 30, 0.1, 100.0}}},
      {10, 10, 3, {{1, 20, 0.1, 100.0}}},
      {0, 1, 1, {{1, 1, 0.1, 100.0}}},  // 1 / 2 is 0: no r = 0.4 pass
  };
  for (const Case &c : cases)
    for (const Span &span : c.spans)
      for (int pass = span.first; pass <= span.last; ++pass) {
        SCOPED_TRACE(testing::Message()
                     << c.first_passes << ", " << c.more_passes << ", " << c.mode << ": " << pass);
        double r = -1, p = -1;
        hex_smoothing_schedule(pass, c.first_passes, c.more_passes, c.mode, &r, &p);
        EXPECT_EQ(r, span.relaxation);
        EXPECT_EQ(p, span.cap);
      }
}

// The smoothing follows that schedule: a corner vertex held in mode 2 goes
// to its point whatever the weights, so after the call it has covered
// 1 - prod(1 - r) of the way.
TEST(HexSmoothing, HeldCornerCoversTheScheduledShare) {
  struct Case {
    int first_passes, more_passes, mode;
    double share;
  } cases[] = {
      {1, 0, 2, 1.0},
      {0, 1, 2, 0.1},
      {0, 2, 2, 1 - 0.6 * 0.9},
      {1, 2, 3, 1 - 0.9 * 0.9 * 0.9},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.first_passes << ", " << c.more_passes << ", " << c.mode);
    Grid g(2, 2, 2);
    hex_projection point{{2.5, 2.0, 2.0}, {0, 0, 0}};
    hex_vertex *corner = nullptr;
    for (int i = 1; i <= g.m->vertex_count; ++i) {
      hex_vertex &v = g.m->vertices[i];
      if (v.x == 2 && v.y == 2 && v.z == 2) corner = &v;
    }
    ASSERT_NE(corner, nullptr);
    corner->kind = 4, corner->target = &point;
    ASSERT_EQ(hex_guard_run(g.k, [&] { hex_smooth_mesh(g.k, g.m, c.first_passes, c.more_passes, c.mode); }),
              0);
    EXPECT_NEAR(corner->x, 2.0 + 0.5 * c.share, 1e-12);
    EXPECT_EQ(corner->y, 2.0);
    EXPECT_EQ(corner->z, 2.0);
    corner->target = nullptr;
  }
}

// Threshold -1 moves every kind 1, 2 and 4 vertex fully; kinds 0 and 5
// never move; a guarded move that would invert an element backs off.
TEST(HexProjection, TargetsAndTheQualityGuard) {
  for (const double threshold : {-1.0, 0.01}) {
    Grid g(1, 1, 1);
    hex_projection plane{{0, 0, -5}, {0, 0, 1}}, line{{0, 0, 0}, {0, 1, 0}},
        point{{1.1, -0.1, 1.1}, {0, 0, 0}};
    hex_vertex *v[8];
    for (int c = 0; c < 8; ++c) v[c] = g.h(1).v[c];
    v[0]->kind = 1, v[0]->target = &plane;  // to z = -5: through the far face
    v[1]->kind = 4, v[1]->target = &point;
    v[2]->kind = 5, v[2]->target = &plane;
    v[3]->kind = 2, v[3]->target = &line;
    const double v2[3] = {v[2]->x, v[2]->y, v[2]->z};
    std::int64_t moved = -1, stuck = -1;
    ASSERT_EQ(hex_guard_run(g.k, [&] { hex_project_surface_vertices(g.k, g.m, threshold, &moved, &stuck); }),
              0);
    EXPECT_EQ(v[2]->x, v2[0]);
    EXPECT_EQ(v[2]->z, v2[2]);
    if (threshold < 0) {
      EXPECT_EQ(moved, 3);
      EXPECT_EQ(stuck, 0);
      EXPECT_EQ(v[0]->z, -5.0);
    } else {
      EXPECT_EQ(stuck, 1);  // v0 would fold the element
      EXPECT_GT(v[0]->z, -5.0);
      EXPECT_GT(hex_element_min_corner_measure(g.k, &g.h(1)), 0.01);
    }
    EXPECT_EQ(v[1]->x, 1.1);
    for (auto *w : v) w->target = nullptr;
  }
}

// The guard vertex by vertex, one corner of a unit cube moving to a target
// point: a good target is reached exactly (moved) however far the corner
// starts; a vertex whose first tenth step already spoils stays exactly
// put (stuck); one whose ten tenth steps all pass ends 1 - 0.9^10 of the
// way (stuck too).
TEST(HexProjection, BackOffVertexByVertex) {
  struct Case {
    const char *what;
    double start[3], target[3];
    double threshold;  // NAN: between the measures at the target and at 65 %
    double share;      // of the way covered
    std::int64_t moved, stuck;
  } cases[] = {
      {"good target from far", {0, 0, 5}, {0, 0, 1}, 0.5, 1, 1, 0},
      {"first step spoils", {0, 0, 1}, {0.5, 0.5, 0.5}, 0.99, 0, 0, 1},
      {"ten steps pass", {0, 0, 1}, {-3, -3, 4}, NAN, 1 - std::pow(0.9, 10), 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Grid g(1, 1, 1);
    hex_vertex *v = g.h(1).v[0];
    ASSERT_EQ(v->z, 1.0);
    auto measure_at = [&](double share) {
      for (int a = 0; a < 3; ++a) hex_xyz(v)[a] = c.start[a] + share * (c.target[a] - c.start[a]);
      return measure(g.k, g.h(1));
    };
    double threshold = c.threshold;
    if (std::isnan(threshold)) {
      const double at_target = measure_at(1), at_end = measure_at(c.share);
      ASSERT_LT(at_target, at_end);
      threshold = 0.5 * (at_target + at_end);
      for (int step = 1; step <= 10; ++step)
        ASSERT_GT(measure_at(1 - std::pow(0.9, step)), threshold) << step;
    }
    measure_at(0);
    hex_projection point{{c.target[0], c.target[1], c.target[2]}, {0, 0, 0}};
    v->kind = 4, v->target = &point;
    std::int64_t moved = -1, stuck = -1;
    ASSERT_EQ(hex_guard_run(g.k, [&] { hex_project_surface_vertices(g.k, g.m, threshold, &moved, &stuck); }),
              0);
    EXPECT_EQ(moved, c.moved);
    EXPECT_EQ(stuck, c.stuck);
    for (int a = 0; a < 3; ++a) {
      const double expected = c.start[a] + c.share * (c.target[a] - c.start[a]);
      if (c.share == 0 || c.share == 1) {
        EXPECT_EQ(hex_xyz(v)[a], expected) << a;
      } else {
        EXPECT_NEAR(hex_xyz(v)[a], expected, 1e-12) << a;
      }
    }
    v->target = nullptr;
  }
}

// The axis vertex of a fan of 60 wedges (60 hexahedra round it) projects
// onto a plane just below it under the guard, its whole ball measured.
TEST(HexProjection, SixtyHexahedraRoundAVertex) {
  hexa_test::Fixture f;
  hexa_test::load_kernel(f.session);
  hex_kernel *k = f.kernel();
  k->verbose = 0;
  hex_mesh *m = nullptr;
  ASSERT_EQ(hex_guard_run(k, [&] { m = hex_kit::fan(k, 60, 1); }), 0);
  hex_vertex *axis = nullptr;
  for (int i = 1; i <= m->vertex_count; ++i) {
    hex_vertex &v = m->vertices[i];
    if (std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) < 1e-12) axis = &v;
  }
  ASSERT_NE(axis, nullptr);
  hex_scratch<hex_hexahedron *> ball(k);
  ASSERT_EQ(hex_vertex_ball(axis, ball), 60);
  hex_projection plane{{0, 0, -0.01}, {0, 0, 1}};
  axis->kind = 1, axis->target = &plane;
  std::int64_t moved = -1, stuck = -1;
  ASSERT_EQ(hex_guard_run(k, [&] { hex_project_surface_vertices(k, m, 1e-6, &moved, &stuck); }), 0);
  EXPECT_EQ(moved, 1);
  EXPECT_EQ(stuck, 0);
  EXPECT_EQ(axis->z, -0.01);
  for (int i = 1; i <= m->hexahedron_count; ++i) EXPECT_GT(measure(k, m->hexahedra[i]), 1e-6) << i;
  axis->target = nullptr;
}

// One layer on every boundary face: a 2 x 1 x 1 block of one subdomain
// gains its 10 faces as hexahedra and stays conforming; two subdomains
// give two copies of each interface vertex.
TEST(HexLayers, OneNewHexahedronPerBoundaryFace) {
  struct Case {
    int second;  // subdomain of the second hexahedron
    long long inserted;
    int vertices;
  };
  for (const Case &c : {Case{2, 10, 12 + 12}, Case{3, 12, 12 + 16}}) {
    hexa_test::Fixture f;
    hexa_test::load_kernel(f.session);
    hex_kernel *k = f.kernel();
    hex_mesh *m = nullptr;
    long long inserted = 0;
    ASSERT_EQ(hex_guard_run(k,
                            [&] {
                              hex_mesh *g = hex_kit::grid(k, 2, 1, 1);
                              m = hex_mesh_alloc(k, 64, 0, 0, 0, 64, 0);
                              m->vertex_capacity = 64, m->hexahedron_capacity = 64;
                              for (int i = 1; i <= g->vertex_count; ++i) {
                                m->vertices[i] = g->vertices[i];
                              }
                              m->vertex_count = g->vertex_count;
                              for (int i = 1; i <= 2; ++i) {
                                m->hexahedra[i] = hex_hexahedron{};
                                for (int v = 0; v < 8; ++v)
                                  m->hexahedra[i].v[v] = &m->vertices[g->hexahedra[i].v[v]->index];
                              }
                              m->hexahedron_count = 2;
                              m->hexahedra[1].subdomain = 2, m->hexahedra[2].subdomain = c.second;
                              hex_build_face_neighbours(k, m, nullptr, 2);
                              hex_set_vertex_balls(m);  // the copied vertices still point into g
                              inserted = hex_insert_surface_layers(k, m);
                            }),
              0);
    EXPECT_EQ(inserted, c.inserted);
    EXPECT_EQ(m->vertex_count, c.vertices);
    hex_kit::check_mesh(m);
    for (int i = 1; i <= m->hexahedron_count; ++i) EXPECT_GT(hex_scaled_jacobian(m->hexahedra[i].v), 0) << i;
  }
}

}  // namespace
