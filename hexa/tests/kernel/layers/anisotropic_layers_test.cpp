// Anisotropic inner layers on hand-made grids (which hexahedra are cut,
// into how many layers, on which edges, with which messages) and through
// the exported compute on a cube.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "hexa/kernel/layers/hex_anisotropic_layers.h"
#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/tests/hexa_test_support.h"
#include "hexa/tests/kit/hex_test_kit.h"
#include "quorvane/hexa.h"
#include "quorvane/mesh.h"

namespace {

// A grid of unit hexahedra whose corners sit on the base level 4 of a box
// 16 wide, so that the base size h is 1 and n = 1 / t.
struct Grid {
  hexa_test::Fixture f;
  hex_kernel *k = nullptr;
  hex_mesh *m = nullptr;
  Grid(int nx, int ny, int nz) {
    hexa_test::load_kernel(f.session);
    k = f.kernel();
    k->verbose = 1;
    k->anisotropic_level = 4;
    EXPECT_EQ(hex_guard_run(k, [&] { m = hex_kit::grid(k, nx, ny, nz); }), 0);
    m->box_width = 16;
    for (int i = 1; i <= m->vertex_count; ++i) m->vertices[i].level = 4;
    for (int i = 1; i <= m->hexahedron_count; ++i) m->hexahedra[i].subdomain = 2;
    f.recorder.messages.clear();
  }
  void axis(int a, double lower, double upper, double thickness) {
    k->anisotropic_factor[a] = 1;
    k->anisotropic_cuts[a][0] = lower, k->anisotropic_cuts[a][1] = upper;
    k->anisotropic_cuts[a][2] = 1, k->anisotropic_cuts[a][3] = thickness;
  }
  int run() { return hex_guard_run(k, [&] { hex_insert_anisotropic_layers(k, m); }); }
  std::string text() const {
    std::string all;
    for (const auto &message : f.recorder.messages)
      if (message.code == 0) all += message.description;
    return all;
  }
};

TEST(HexAnisotropicLayers, LayerCountsPerPass) {
  struct Case {
    const char *name;
    bool enabled;
    double thickness;
    int hexahedra;     // after the call, from 4
    const char *text;  // messages
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A pass whose level has no hexahedron says so with an empty line.
  std::string halving;
  const int passes[] = {256, 128, 64, 32, 16, 8, 4, 2};
  for (int p = 0; p < 8; ++p) {
    halving += " Anisotropic inner layers           : Z axis, level " + std::to_string(4 + p) + ", " +
               std::to_string(passes[p]) + " layers, ";
    halving += p == 0 ? "1020 hexes added\n" : "\n";
  }
  const Case cases[] = {
      {"disabled axis", false, 0.5, 4, ""},
      {"h / t = 2", true, 0.5, 8, " Anisotropic inner layers           : Z axis, level 4, 2 layers, 4 hexes added\n"},
      {"h / t = 3", true, 1.0 / 3.0 - 1e-12, 12,
       " Anisotropic inner layers           : Z axis, level 4, 3 layers, 8 hexes added\n"},
      {"h / t = 600", true, 1.0 / 600, 4 * 256, halving.c_str()},
      {"h / t below 2", true, 0.6, 4, ""},
      {"t = 0", true, 0.0, 4, ""},
      {"t not a number", true, nan, 4, ""},
      {"t negative", true, -0.5, 4, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Grid g(2, 2, 1);
    if (c.enabled) g.axis(2, -1, 2, c.thickness);
    ASSERT_EQ(g.run(), 0);
    EXPECT_EQ(g.m->hexahedron_count, c.hexahedra);
    EXPECT_EQ(g.text(), c.text);
    hex_kit::check_mesh(g.m);
  }
}

// Two passes that cut: three hexahedra stacked along Z, the lowest of
// level 4 (4 layers), the highest of level 5 (2 layers), the middle one of
// both and so uncut (it shares no vertical edge with the others). The
// checker runs as each pass reports its count, on the mesh that pass left;
// `ball` holds the cut's vertex chains until the end, so it is left out.
TEST(HexAnisotropicLayers, CheckerCleanAfterEveryPass) {
  Grid g(1, 1, 3);
  for (int i = 1; i <= g.m->vertex_count; ++i)
    if (g.m->vertices[i].z >= 2) g.m->vertices[i].level = 5;
  g.axis(2, -1, 4, 0.25);
  struct Watch {
    hex_mesh *m;
    std::vector<std::int32_t> counts;  // hexahedra after each pass
  } watch{g.m, {}};
  quorvane_hexa_set_message_callback(
      g.f.session,
      [](quorvane_message_t *message, void *user) {
        const char *text = nullptr;
        auto *w = static_cast<Watch *>(user);
        if (quorvane_message_get_description(message, &text) == 0 && text &&
            std::string(text).find("hexes added\n") != std::string::npos) {
          std::vector<hex_hexahedron *> chains(static_cast<std::size_t>(w->m->vertex_count) + 1);
          for (int i = 1; i <= w->m->vertex_count; ++i) std::swap(chains[static_cast<std::size_t>(i)], w->m->vertices[i].ball);
          hex_kit::check_mesh(w->m);
          for (int i = 1; i <= w->m->vertex_count; ++i) std::swap(chains[static_cast<std::size_t>(i)], w->m->vertices[i].ball);
          w->counts.push_back(w->m->hexahedron_count);
        }
        return 0;
      },
      &watch);
  ASSERT_EQ(g.run(), 0);
  EXPECT_EQ(watch.counts, (std::vector<std::int32_t>{6, 7}));
  hex_kit::check_mesh(g.m);
}

// Cut along Z into two: every vertical edge once, its new vertex shared by
// the hexahedra round it, halfway up; the layers stacked in z.
TEST(HexAnisotropicLayers, SharedEdgesShareTheirNewVertices) {
  Grid g(2, 1, 1);
  g.axis(2, -1, 2, 0.5);
  ASSERT_EQ(g.run(), 0);
  EXPECT_EQ(g.m->hexahedron_count, 4);
  EXPECT_EQ(g.m->vertex_count, 12 + 6);  // six vertical edges
  for (int i = 13; i <= g.m->vertex_count; ++i) EXPECT_DOUBLE_EQ(g.m->vertices[i].z, 0.5);
  std::multiset<double> bottoms;
  for (int i = 1; i <= g.m->hexahedron_count; ++i) {
    double low = 1e300, high = -1e300;
    for (const hex_vertex *v : g.m->hexahedra[i].v) low = std::min(low, v->z), high = std::max(high, v->z);
    EXPECT_DOUBLE_EQ(high - low, 0.5);
    bottoms.insert(low);
    EXPECT_NE(g.m->hexahedra[i].state & 4, 0);  // layer region
  }
  EXPECT_EQ(bottoms, (std::multiset<double>{0, 0, 0.5, 0.5}));
  hex_kit::check_mesh(g.m);
}

// The choice of hexahedra: mixed corner levels only by spreading, an edge
// wholly below the slab, group 0 before group 1.
TEST(HexAnisotropicLayers, WhichHexahedraAreCut) {
  {
    SCOPED_TRACE("mixed corner levels");
    Grid g(2, 1, 1);
    g.axis(2, -1, 2, 0.5);
    g.m->vertices[3].level = 5;  // corner (2, 0, 0) of the second hexahedron only
    ASSERT_EQ(g.run(), 0);
    EXPECT_EQ(g.m->hexahedron_count, 4) << "the second is cut through the shared vertical edges";
    hex_kit::check_mesh(g.m);
  }
  {
    SCOPED_TRACE("every hexahedron of mixed levels");
    Grid g(2, 1, 1);
    g.axis(2, -1, 2, 0.5);
    g.m->vertices[1].level = 5, g.m->vertices[3].level = 5;
    ASSERT_EQ(g.run(), 0);
    EXPECT_EQ(g.m->hexahedron_count, 2);
  }
  for (const double lower : {0.9, 0.4}) {
    SCOPED_TRACE(lower);
    // One x edge moved to x in [-0.5, 0.5]: below a slab from 0.9, inside
    // one from 0.4, while the three others cross both.
    Grid g(1, 1, 1);
    g.axis(0, lower, 2, 0.5);
    for (int c : {0, 1}) g.m->hexahedra[1].v[c]->x -= 0.5;
    ASSERT_EQ(g.run(), 0);
    EXPECT_EQ(g.m->hexahedron_count, lower > 0.5 ? 1 : 2);
    hex_kit::check_mesh(g.m);
  }
  {
    SCOPED_TRACE("groups 0 and 1 both along X");
    // Sheared so that the y edges run within 25 degrees of X too.
    Grid g(1, 1, 1);
    g.axis(0, -1, 2, 0.5);
    for (int i = 1; i <= g.m->vertex_count; ++i) {
      hex_vertex &v = g.m->vertices[i];
      v.x += 0.3 * v.y, v.y *= 0.1;
    }
    ASSERT_EQ(g.run(), 0);
    ASSERT_EQ(g.m->hexahedron_count, 2);
    EXPECT_EQ(g.m->hexahedra[1].ridge_subdomain, 0);
    // The new vertices halve the x edges (group 0), not the y edges.
    for (int i = 9; i <= g.m->vertex_count; ++i) {
      const hex_vertex &v = g.m->vertices[i];
      EXPECT_NEAR(v.x - 0.3 * v.y / 0.1, 0.5, 1e-12);
    }
    hex_kit::check_mesh(g.m);
  }
}

// Kinds and ridges of the cut: between two corners a new vertex is kind 5;
// an edge between ridge vertices stays a ridge in the new hexahedra.
TEST(HexAnisotropicLayers, KindsOfTheNewVertices) {
  Grid g(1, 1, 1);
  g.axis(2, -1, 2, 0.5);
  hex_hexahedron &h = g.m->hexahedra[1];
  // Corners 3 (0,0,0) and 0 (0,0,1): corners; 2 (1,0,0) and 1 (1,0,1):
  // ridge and surface.
  h.v[3]->kind = 4, h.v[0]->kind = 4;
  h.v[2]->kind = 2, h.v[1]->kind = 1;
  hex_projection target{};
  h.v[2]->target = &target;
  ASSERT_EQ(g.run(), 0);
  std::set<int> kinds;
  for (int i = 9; i <= g.m->vertex_count; ++i) {
    const hex_vertex &v = g.m->vertices[i];
    if (v.x == 0 && v.y == 0) {
      EXPECT_EQ(v.kind, 5);
    } else if (v.x == 1 && v.y == 0) {
      EXPECT_EQ(v.kind, 1);  // ridge and surface: the surface end's kind
    }
    kinds.insert(v.kind);
  }
  EXPECT_EQ(kinds, (std::set<int>{1, 5}));
  hex_kit::check_mesh(g.m);
}

// Through the exported compute: a cube cut in a slab across z; the mesh
// is returned with positive corners, more hexahedra than without, and the
// layers' messages.
TEST(HexAnisotropicLayers, CubeThroughTheExportedCompute) {
  int plain = 0;
  for (const bool layers : {false, true}) {
    SCOPED_TRACE(layers);
    hexa_test::Fixture f;
    quorvane_hexa_set_surface_mesh(f.session, hexa_test::core_mesh(f.context, hexa_test::cube()));
    quorvane_hexa_set_param(f.session, "verbose", "1");
    quorvane_hexa_set_param(f.session, "min_level", "4");
    quorvane_hexa_set_param(f.session, "max_level", "5");
    if (layers) {
      ASSERT_EQ(quorvane_hexa_set_param(f.session, "add_anisotropic_inner_layers", "yes"), 0);
      ASSERT_EQ(quorvane_hexa_set_anisotropic_layer_sizes_alongZ(f.session, 0.4, 0.6, 1.0, 0.02), 0);
    }
    ASSERT_EQ(quorvane_hexa_compute_mesh(f.session), 0);
    quorvane_mesh_t *out = nullptr;
    ASSERT_EQ(quorvane_hexa_get_mesh(f.session, &out), 0);
    int nh = 0;
    quorvane_mesh_get_hexahedron_count(out, &nh);
    int bad = 0;
    for (int i = 1; i <= nh; ++i) {
      int v[8];
      ASSERT_EQ(quorvane_mesh_get_hexahedron_vertices(out, i, v), 0);
      double p[8][3];
      for (int c = 0; c < 8; ++c) quorvane_mesh_get_vertex_coordinates(out, v[c], p[c]);
      // Corners' three edges as in the reference cube of the core.
      static const int kAdjacent[8][3] = {{1, 3, 4}, {0, 2, 5}, {1, 3, 6}, {0, 2, 7},
                                          {0, 5, 7}, {1, 4, 6}, {2, 5, 7}, {3, 4, 6}};
      for (int c = 0; c < 8; ++c) {
        double e[3][3], r[3][3];
        for (int j = 0; j < 3; ++j)
          for (int a = 0; a < 3; ++a) {
            e[j][a] = p[kAdjacent[c][j]][a] - p[c][a];
            r[j][a] = kHexReferenceSides[kAdjacent[c][j]][a] - kHexReferenceSides[c][a];
          }
        auto det = [](const double (&m)[3][3]) {
          return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                 m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
        };
        bad += !(det(e) * det(r) > 0);
      }
    }
    EXPECT_EQ(bad, 0);
    std::string text;
    for (const auto &m : f.recorder.messages) text += m.description;
    if (!layers) {
      plain = nh;
      EXPECT_EQ(text.find("Anisotropic inner layers"), std::string::npos);
    } else {
      EXPECT_GT(nh, plain);
      EXPECT_NE(text.find(" Anisotropic inner layers           : Z axis, level "), std::string::npos);
    }
  }
}

}  // namespace
