// Buffer layers by pillowing and the ridge-domain filter on hand-made
// grids: copies per sector, where the copies go, the new hexahedra and
// their links, the room the insertion needs, and the filter's reports.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>

#include "hexa/kernel/conform/hex_topology.h"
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
  int nx_ = 0, ny_ = 0;
  Grid(int nx, int ny, int nz) : nx_(nx), ny_(ny) {
    hexa_test::load_kernel(f.session);
    k = f.kernel();
    k->verbose = 2;
    EXPECT_EQ(hex_guard_run(k, [&] { m = hex_kit::with_room(k, hex_kit::grid(k, nx, ny, nz), 8); }), 0);
    for (int i = 1; i <= m->hexahedron_count; ++i) m->hexahedra[i].subdomain = 2;
  }
  hex_hexahedron &cell(int i, int j, int l) { return m->hexahedra[1 + i + nx_ * (j + ny_ * l)]; }
};

TEST(HexBufferLayers, CopiesPerSectorAndNewHexahedra) {
  struct Case {
    const char *name;
    int subdomain[4];  // of the cells (0, 0), (1, 0), (0, 1), (1, 1)
    int copies, inserted;
  };
  // 18 boundary vertices; an interface vertex splits once more per side:
  // the 6 on x = 1 for two halves; for three subdomains the centre column
  // twice and three half-edge columns once.
  const Case cases[] = {{"one subdomain", {2, 2, 2, 2}, 18, 16},
                        {"two halves", {2, 3, 2, 3}, 24, 20},
                        {"three subdomains", {2, 3, 4, 4}, 28, 22}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Grid g(2, 2, 1);
    for (int i = 0; i < 4; ++i) g.m->hexahedra[i + 1].subdomain = c.subdomain[i];
    const int vertices = g.m->vertex_count, hexahedra = g.m->hexahedron_count;
    std::int64_t inserted = 0;
    ASSERT_EQ(hex_guard_run(g.k, [&] { inserted = hex_insert_surface_layers(g.k, g.m); }), 0);
    EXPECT_EQ(g.m->vertex_count - vertices, c.copies);
    EXPECT_EQ(inserted, c.inserted);
    hex_kit::check_mesh(g.m);
    for (int i = 1; i <= g.m->hexahedron_count; ++i) EXPECT_GT(hex_scaled_jacobian(g.m->hexahedra[i].v), 0) << i;
    // Faces flagged from both sides: two new hexahedra glued face 3 to
    // face 3, each grown from its own side (face 2).
    int glued = 0;
    for (int i = hexahedra + 1; i <= g.m->hexahedron_count; ++i) {
      const hex_hexahedron &u = g.m->hexahedra[i];
      ASSERT_NE(u.neighbour[2], nullptr);
      EXPECT_LE(u.neighbour[2] - g.m->hexahedra, hexahedra);
      EXPECT_EQ(u.neighbour[2]->subdomain, u.subdomain);
      if (u.neighbour[3] && u.neighbour[3] > &g.m->hexahedra[hexahedra]) {
        ++glued;
        EXPECT_EQ(u.neighbour_face[3], 3);
        EXPECT_EQ(u.neighbour[3]->neighbour[3], &u);
      }
    }
    EXPECT_EQ(glued, c.inserted - 16);
    EXPECT_NE(g.f.recorder.text().find(" Surface layers                     : "), std::string::npos);
  }
}

// The copies of a unit cube's corners each meet three unit squares and
// move by 2.8284271247461903 / 10 along their mean inward normal.
TEST(HexBufferLayers, CopiesOfUnitSquareFacesMoveBy0_2828) {
  Grid g(1, 1, 1);
  ASSERT_EQ(hex_guard_run(g.k, [&] { hex_insert_surface_layers(g.k, g.m); }), 0);
  ASSERT_EQ(g.m->vertex_count, 16);
  for (int i = 9; i <= 16; ++i) {
    const hex_vertex &c = g.m->vertices[i];
    // The nearest corner of the cube and the way in from it.
    double d2 = 0;
    for (double x : {c.x, c.y, c.z}) {
      const double corner = std::round(x);
      d2 += (x - corner) * (x - corner);
      EXPECT_NEAR(std::fabs(x - corner), 0.28284271247461903 / std::sqrt(3.0), 1e-12);
    }
    EXPECT_NEAR(std::sqrt(d2), 0.28284271247461903, 1e-12);
    EXPECT_NEAR(std::sqrt(d2), 0.2828, 5e-5);
  }
  // Inward: the old cube shrank around its centre.
  const hex_hexahedron &h = g.m->hexahedra[1];
  for (const hex_vertex *v : h.v) EXPECT_NEAR(std::fabs(v->x - 0.5), 0.5 - 0.28284271247461903 / std::sqrt(3.0), 1e-12);
}

TEST(HexBufferLayers, NothingFlaggedAndRoomRefusals) {
  {
    // No layer face: nothing inserted, the region's flags cleared, balls
    // set again.
    Grid g(2, 1, 1);
    for (int i = 1; i <= 2; ++i) g.m->hexahedra[i].state |= 4, g.m->hexahedra[i].flags = 1u << 15;
    for (int i = 1; i <= g.m->vertex_count; ++i) g.m->vertices[i].ball = nullptr;
    std::int64_t inserted = -1;
    ASSERT_EQ(hex_guard_run(g.k, [&] { inserted = hex_insert_buffer_layers(g.k, g.m, 0); }), 0);
    EXPECT_EQ(inserted, 0);
    for (int i = 1; i <= 2; ++i) {
      EXPECT_EQ(g.m->hexahedra[i].flags, 0u);
      EXPECT_EQ(g.m->hexahedra[i].state & 4, 0);
    }
    for (int i = 1; i <= g.m->vertex_count; ++i) {
      ASSERT_NE(g.m->vertices[i].ball, nullptr);
      bool holds = false;
      for (const hex_vertex *v : g.m->vertices[i].ball->v) holds = holds || v == &g.m->vertices[i];
      EXPECT_TRUE(holds);
    }
  }
  struct Room {
    int vertices, hexahedra, code;
  };
  for (const Room &r : {Room{16, 6, -4003090}, Room{15, 7, -4003010}}) {
    // A unit cube needs 8 copies and 6 new hexahedra.
    Grid g(1, 1, 1);
    g.m->vertex_capacity = r.vertices, g.m->hexahedron_capacity = r.hexahedra;
    EXPECT_EQ(hex_guard_run(g.k, [&] { hex_insert_surface_layers(g.k, g.m); }), r.code);
  }
}

// Sixty wedges round an axis in twelve subdomains of five: each axis
// vertex is split into twelve copies, one per subdomain.
TEST(HexBufferLayers, SixtyHexahedraAndTwelveSectorsRoundAVertex) {
  hexa_test::Fixture f;
  hexa_test::load_kernel(f.session);
  hex_kernel *k = f.kernel();
  k->verbose = 0;
  hex_mesh *m = nullptr;
  int before = 0;
  ASSERT_EQ(hex_guard_run(k, [&] {
              hex_mesh *fan = hex_kit::fan(k, 60, 1);
              m = hex_mesh_alloc(k, 8 * fan->vertex_count, 0, 0, 0, 8 * fan->hexahedron_count, 0);
              for (int i = 1; i <= fan->vertex_count; ++i) m->vertices[i] = fan->vertices[i];
              m->vertex_count = fan->vertex_count;
              for (int i = 1; i <= fan->hexahedron_count; ++i) {
                m->hexahedra[i] = hex_hexahedron{};
                for (int c = 0; c < 8; ++c) m->hexahedra[i].v[c] = &m->vertices[fan->hexahedra[i].v[c]->index];
                m->hexahedra[i].subdomain = 2 + (i - 1) / 5;
              }
              m->hexahedron_count = fan->hexahedron_count;
              hex_build_face_neighbours(k, m, nullptr, m->hexahedron_count);
              hex_set_vertex_balls(m);
              before = m->vertex_count;
              hex_insert_surface_layers(k, m);
            }),
            0);
  int near_bottom_axis = 0;
  for (int i = before + 1; i <= m->vertex_count; ++i) {
    const hex_vertex &v = m->vertices[i];
    near_bottom_axis += std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) < 0.5;
  }
  EXPECT_EQ(near_bottom_axis, 12);
  // Each subdomain's wedges share one copy of the bottom axis vertex.
  std::map<int, std::set<const hex_vertex *>> copies;
  for (int i = 1; i <= 60; ++i)
    for (const hex_vertex *v : m->hexahedra[i].v)
      if (std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z) < 0.5) copies[m->hexahedra[i].subdomain].insert(v);
  std::set<const hex_vertex *> all;
  for (const auto &[subdomain, set] : copies) {
    EXPECT_EQ(set.size(), 1u) << subdomain;
    all.insert(set.begin(), set.end());
  }
  EXPECT_EQ(all.size(), 12u);
}

// The ridge layers round the middle cell of a 3 x 3 x 3 block (the only
// cell with a ridge sub-domain): six new hexahedra pillow it, every one
// with neighbours of its own subdomain all round, so none takes a
// boundary face and no vertex is classified.
TEST(HexBufferLayers, RidgeLayersInsideTheVolumeClassifyNothing) {
  Grid g(3, 3, 3);
  hex_hexahedron &middle = g.cell(1, 1, 1);
  middle.ridge_subdomain = 1;
  const int vertices = g.m->vertex_count, hexahedra = g.m->hexahedron_count;
  std::int64_t inserted = 0;
  ASSERT_EQ(hex_guard_run(g.k, [&] { inserted = hex_insert_ridge_layers(g.k, g.m); }), 0);
  EXPECT_EQ(inserted, 6);
  EXPECT_EQ(g.m->vertex_count - vertices, 8);
  for (int i = hexahedra + 1; i <= g.m->hexahedron_count; ++i) {
    const hex_hexahedron &u = g.m->hexahedra[i];
    EXPECT_EQ(u.boundary_faces, nullptr) << i;
    for (const hex_hexahedron *n : u.neighbour) {
      ASSERT_NE(n, nullptr);
      EXPECT_EQ(n->subdomain, u.subdomain);
    }
  }
  for (int i = 1; i <= g.m->vertex_count; ++i) EXPECT_EQ(g.m->vertices[i].kind, 0) << i;
  EXPECT_EQ(g.f.recorder.text().find("free vertices"), std::string::npos);
  EXPECT_NE(g.f.recorder.text().find(" Ridge layers                       :            6 hexes inserted\n"),
            std::string::npos);
  hex_kit::check_mesh(g.m);
  for (int i = 1; i <= g.m->hexahedron_count; ++i) EXPECT_GT(hex_scaled_jacobian(g.m->hexahedra[i].v), 0) << i;
}

// The ridge-domain filter on a grid without ridges: no seed, nothing
// changed, no sub-domain; with boundary layers requested the borders
// still take one number.
TEST(HexRidgeDomains, NoRidgesNoSubdomains) {
  for (int layers : {0, 1}) {
    SCOPED_TRACE(layers);
    Grid g(3, 3, 3);
    g.k->boundary_layer_surface_count = layers;
    hex_mesh surface{};
    ASSERT_EQ(hex_guard_run(g.k, [&] { hex_filter_ridge_domains(g.k, g.m, &surface); }), 0);
    EXPECT_EQ(g.m->ridge_subdomain_count, layers);
    const std::string text = g.f.recorder.text();
    for (const char *line : {" Filter thin ridge-domains pass int :            0 refs changed\n",
                             " Filter thin ridge-domains pass ext :            0 refs changed\n",
                             " Filter pinched ridge-domains       :            0 refs changed\n"})
      EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_NE(text.find(std::string(" Ridge sub-domains                  :            ") + std::to_string(layers) + "\n"),
              std::string::npos);
    for (int i = 1; i <= g.m->hexahedron_count; ++i) {
      EXPECT_EQ(g.m->hexahedra[i].ridge_subdomain, 0);
      EXPECT_EQ(g.m->hexahedra[i].state & 6, 0);
    }
  }
}

// One ridge corner on the bottom of a one-cell slab, away from its sides
// (so the bottom is the first boundary face of the cells round it; a side
// cell's first boundary face is its side and numbers it apart): the seed
// cell alone is a one-cell strip, the int pass thickens it into one
// sub-domain of several cells.
TEST(HexRidgeDomains, ThinSeedIsThickened) {
  Grid g(9, 9, 1);
  for (int i = 1; i <= g.m->vertex_count; ++i) {
    hex_vertex &v = g.m->vertices[i];
    if (v.z == 0) v.kind = 1;
  }
  hex_vertex *corner = &g.m->vertices[1 + 4 + 10 * 4];  // (4, 4, 0), away from the sides
  ASSERT_EQ(corner->x, 4);
  ASSERT_EQ(corner->y, 4);
  corner->kind = 2;
  // Ridge edges from (2, 2, 0) along +x and +y, in every cell holding them.
  for (int i = 1; i <= g.m->hexahedron_count; ++i) {
    hex_hexahedron &h = g.m->hexahedra[i];
    for (int e = 0; e < 12; ++e) {
      const hex_vertex *a = h.v[kHexEdgeCorners[e][0]], *b = h.v[kHexEdgeCorners[e][1]];
      const hex_vertex *other = a == corner ? b : b == corner ? a : nullptr;
      if (other && other->z == 0 && ((other->x == 5 && other->y == 4) || (other->x == 4 && other->y == 5)))
        h.flags |= 1u << (14 + e);
    }
  }
  hex_mesh surface{};
  ASSERT_EQ(hex_guard_run(g.k, [&] { hex_filter_ridge_domains(g.k, g.m, &surface); }), 0);
  EXPECT_EQ(g.m->ridge_subdomain_count, 1);
  int members = 0;
  for (int i = 1; i <= g.m->hexahedron_count; ++i) members += g.m->hexahedra[i].ridge_subdomain == 1;
  EXPECT_GT(members, 1);
  EXPECT_EQ(g.cell(4, 4, 0).ridge_subdomain, 1);  // the seed
  const std::string text = g.f.recorder.text();
  const std::string first = " Filter thin ridge-domains pass int : ";
  const std::size_t at = text.find(first);
  ASSERT_NE(at, std::string::npos);
  EXPECT_GT(std::stoll(text.substr(at + first.size(), 12)), 0);
}

// Ridge corners: the hexahedra at the top corners of a slab whose top
// edges are ridges seed domains; the filter grows them, numbers them and
// keeps the ridge bits on the borders only; then the ridge layers insert
// between sub-domains and leave a valid mesh.
TEST(HexRidgeDomains, CornersOfARidgedSlab) {
  Grid g(6, 6, 2);
  // The slab's top rim and the top halves of its four vertical edges are
  // ridges, every vertex on them a ridge vertex (as where a ridge turns
  // within one face); the rest of the top is surface.
  auto rim = [](const hex_vertex *v) { return v->x == 0 || v->x == 6 || v->y == 0 || v->y == 6; };
  auto post = [](const hex_vertex *v) { return (v->x == 0 || v->x == 6) && (v->y == 0 || v->y == 6); };
  for (int i = 1; i <= g.m->vertex_count; ++i) {
    hex_vertex &v = g.m->vertices[i];
    if (v.z == 2) v.kind = rim(&v) ? 2 : 1;
    if (v.z == 1 && post(&v)) v.kind = 2;
  }
  for (int i = 1; i <= g.m->hexahedron_count; ++i) {
    hex_hexahedron &h = g.m->hexahedra[i];
    for (int e = 0; e < 12; ++e) {
      const hex_vertex *a = h.v[kHexEdgeCorners[e][0]], *b = h.v[kHexEdgeCorners[e][1]];
      const bool top = a->z == 2 && b->z == 2 &&
                       ((a->x == b->x && (a->x == 0 || a->x == 6)) || (a->y == b->y && (a->y == 0 || a->y == 6)));
      const bool upright = post(a) && a->x == b->x && a->y == b->y && a->z + b->z == 3;
      if (top || upright) h.flags |= 1u << (14 + e);
    }
  }
  hex_mesh surface{};
  ASSERT_EQ(hex_guard_run(g.k, [&] { hex_filter_ridge_domains(g.k, g.m, &surface); }), 0);
  // The four top corner hexahedra seed (two ridge edges meet at a ridge
  // vertex of their first boundary face); the domains grown from them are
  // numbered one by one.
  // Four domains apart on the top face: four numbers.
  EXPECT_EQ(g.m->ridge_subdomain_count, 4);
  // The ridge edges lie on the domains' borders (across each, from the
  // first boundary face, there is no hexahedron): all 28 kept.
  int ridge_bits = 0;
  for (int i = 1; i <= g.m->hexahedron_count; ++i)
    for (int e = 0; e < 12; ++e) ridge_bits += (g.m->hexahedra[i].flags >> (14 + e)) & 1;
  EXPECT_EQ(ridge_bits, 24 + 4);
  std::set<int> numbers;
  for (int i = 1; i <= g.m->hexahedron_count; ++i) {
    const hex_hexahedron &h = g.m->hexahedra[i];
    if (h.ridge_subdomain == 0) continue;
    numbers.insert(h.ridge_subdomain);
    EXPECT_LE(h.ridge_subdomain, g.m->ridge_subdomain_count);
    EXPECT_EQ(h.state & 6, 0);
  }
  EXPECT_EQ(static_cast<int>(numbers.size()), g.m->ridge_subdomain_count);
  std::int64_t inserted = 0;
  ASSERT_EQ(hex_guard_run(g.k, [&] { inserted = hex_insert_ridge_layers(g.k, g.m); }), 0);
  if (g.m->ridge_subdomain_count > 1) {
    EXPECT_GT(inserted, 0);
  }
  hex_kit::check_mesh(g.m);
  for (int i = 1; i <= g.m->hexahedron_count; ++i) EXPECT_GT(hex_scaled_jacobian(g.m->hexahedra[i].v), 0) << i;
}


// A one-cell-thick wall in x (1 x 3 x 3 cells): every cell's first
// boundary face is its x = 0 face, the surface; its vertices there are
// surface vertices, (0, 0, 0) a ridge vertex whose two surface edges
// (along y and along z) are ridges, so the cell at the origin seeds.
struct Wall {
  Grid g{1, 3, 3};
  Wall() {
    for (int i = 1; i <= g.m->vertex_count; ++i) {
      hex_vertex &v = g.m->vertices[i];
      if (v.x == 0) v.kind = v.y == 0 && v.z == 0 ? 2 : 1;
    }
    ridge({0, 0, 0}, {0, 1, 0});
    ridge({0, 0, 0}, {0, 0, 1});
  }
  static bool at(const hex_vertex *v, const int p[3]) { return v->x == p[0] && v->y == p[1] && v->z == p[2]; }
  // Sets the ridge bit of edge a-b in every cell holding it.
  void ridge(const int (&a)[3], const int (&b)[3]) {
    for (int i = 1; i <= g.m->hexahedron_count; ++i)
      for (int e = 0; e < 12; ++e) {
        const hex_vertex *p = g.m->hexahedra[i].v[kHexEdgeCorners[e][0]], *q = g.m->hexahedra[i].v[kHexEdgeCorners[e][1]];
        if ((at(p, a) && at(q, b)) || (at(p, b) && at(q, a))) g.m->hexahedra[i].flags |= 1u << (14 + e);
      }
  }
  int ridge_bits(const hex_hexahedron &h) const {
    int n = 0;
    for (int e = 0; e < 12; ++e) n += (h.flags >> (14 + e)) & 1;
    return n;
  }
  // The cell spanning y..y+1, z..z+1, or null once dropped.
  hex_hexahedron *cell(int y, int z) {
    for (int i = 1; i <= g.m->hexahedron_count; ++i)
      if (g.m->hexahedra[i].v[3]->y == y && g.m->hexahedra[i].v[3]->z == z) return &g.m->hexahedra[i];
    return nullptr;
  }
  // Removes a cell, keeping the others in order, and links them again.
  void drop(int y, int z) {
    hex_hexahedron *h = cell(y, z);
    for (hex_hexahedron *p = h; p < &g.m->hexahedra[g.m->hexahedron_count]; ++p) *p = p[1];
    --g.m->hexahedron_count;
    for (int i = 1; i <= g.m->hexahedron_count; ++i)
      for (auto &n : g.m->hexahedra[i].neighbour) n = nullptr;
    for (int i = 1; i <= g.m->vertex_count; ++i) g.m->vertices[i].ball = nullptr;
    hex_build_face_neighbours(g.k, g.m, nullptr, g.m->hexahedron_count);
    hex_set_vertex_balls(g.m);
  }
  long long changed(const std::string &line) {
    const std::string text = g.f.recorder.text();
    const std::size_t at = text.find(line);
    return at == std::string::npos ? -1 : std::stoll(text.substr(at + line.size(), 12));
  }
};

// The seed cell's face corner opposite the ridge corner, (0, 1, 1): with
// a ball of 3 (the cell diagonal to the seed dropped) the domain spreads
// at once over the balls of the surface vertices of those three cells,
// seven cells, and the thin passes find nothing to do; with a ball of 4
// only the seed joins and the int pass adds the three cells round it.
TEST(HexRidgeDomains, SeedSpreadsOnlyWhenTheOppositeBallHasThree) {
  struct Case {
    bool drop;
    long long int_changed;
    std::set<std::pair<int, int>> members;
  } cases[] = {
      {true, 0, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {2, 1}, {0, 2}, {1, 2}}},
      {false, 3, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.drop);
    Wall w;
    if (c.drop) w.drop(1, 1);
    hex_mesh surface{};
    ASSERT_EQ(hex_guard_run(w.g.k, [&] { hex_filter_ridge_domains(w.g.k, w.g.m, &surface); }), 0);
    EXPECT_EQ(w.changed(" Filter thin ridge-domains pass int : "), c.int_changed);
    EXPECT_EQ(w.changed(" Filter thin ridge-domains pass ext : "), 0);
    EXPECT_EQ(w.g.m->ridge_subdomain_count, 1);
    std::set<std::pair<int, int>> members;
    for (int i = 1; i <= w.g.m->hexahedron_count; ++i) {
      const hex_hexahedron &h = w.g.m->hexahedra[i];
      if (h.ridge_subdomain == 1) members.insert({h.v[3]->y, h.v[3]->z});
      EXPECT_EQ(h.state & 6, 0);
    }
    EXPECT_EQ(members, c.members);
  }
}

// A ridge edge on the surface between two cells of the one sub-domain,
// from (0, 1, 1) to (0, 2, 1), loses its bit in both cells holding it; the
// seed's two ridge edges, on the sub-domain's border (no cell across
// them), keep theirs.
TEST(HexRidgeDomains, InnerRidgeEdgeReleasedBorderOnesKept) {
  Wall w;
  w.ridge({0, 1, 1}, {0, 2, 1});
  ASSERT_EQ(w.ridge_bits(*w.cell(1, 0)), 1);
  ASSERT_EQ(w.ridge_bits(*w.cell(1, 1)), 1);
  hex_mesh surface{};
  ASSERT_EQ(hex_guard_run(w.g.k, [&] { hex_filter_ridge_domains(w.g.k, w.g.m, &surface); }), 0);
  ASSERT_EQ(w.g.m->ridge_subdomain_count, 1);
  EXPECT_EQ(w.cell(1, 0)->ridge_subdomain, 1);
  EXPECT_EQ(w.cell(1, 1)->ridge_subdomain, 1);
  EXPECT_EQ(w.ridge_bits(*w.cell(1, 0)), 0);
  EXPECT_EQ(w.ridge_bits(*w.cell(1, 1)), 0);
  EXPECT_EQ(w.ridge_bits(*w.cell(0, 0)), 2);
  int total = 0;
  for (int i = 1; i <= w.g.m->hexahedron_count; ++i) total += w.ridge_bits(w.g.m->hexahedra[i]);
  EXPECT_EQ(total, 2);
}

}  // namespace
