// The boundary-layer generation on hand-made grids of unit cubes whose
// bottom faces (local face 4, z = 0) link to input triangles: the roles
// the candidate search gives, the straightening's threshold, stacks and
// rim fans filling exactly the volume the pushed-in hexahedra leave, and
// the inconsistencies that stop the run.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "hexa/kernel/layers/hex_boundary_layers.h"
#include "hexa/kernel/layers/hex_layer_generation.h"
#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/smoothing/hex_smoothing.h"
#include "hexa/tests/hexa_test_support.h"
#include "hexa/tests/kit/hex_test_kit.h"

namespace {

struct Layers {
  hexa_test::Fixture f;
  hex_kernel *k = nullptr;
  hex_mesh *m = nullptr;
  hex_mesh *surface = nullptr;
  std::vector<hex_boundary_face> links;
  int nx = 0, ny = 0;
  // Triangle t of the input surface has reference refs[t - 1].
  Layers(int x, int y, int z, const std::vector<int> &refs) : nx(x), ny(y) {
    hexa_test::load_kernel(f.session);
    k = f.kernel();
    k->verbose = 1;
    EXPECT_EQ(hex_guard_run(k, [&] {
                hex_mesh *g = hex_kit::grid(k, x, y, z);
                m = hex_kit::with_room(k, g, 8);
                hex_mesh_free(k, g);
                surface = hex_mesh_alloc(k, 0, 0, static_cast<std::int32_t>(refs.size()), 0, 0, 0);
              }),
              0);
    for (std::size_t t = 0; t < refs.size(); ++t) surface->triangles[t + 1].ref = refs[t];
    for (int i = 1; i <= m->hexahedron_count; ++i) m->hexahedra[i].subdomain = 2;
    links.reserve(64);
  }
  ~Layers() {
    for (int i = 1; i <= m->hexahedron_count; ++i) m->hexahedra[i].boundary_faces = nullptr;
  }
  hex_hexahedron &cell(int i, int j, int l) { return m->hexahedra[1 + i + nx * (j + ny * l)]; }
  void link(hex_hexahedron &h, int face, int triangle) {
    links.push_back(hex_boundary_face{h.boundary_faces, {0, 0, 0}, {0, 0, -1}, triangle, static_cast<std::int8_t>(face)});
    h.boundary_faces = &links.back();
  }
  // A group of `count` layers of equal height on the surfaces `ids`.
  void group(int count, double height, std::vector<int> ids) {
    hex_layer_group &g = k->layer_groups[k->layer_group_count++];
    g = hex_layer_group{};
    g.physical_count = count, g.first_height = height, g.progression = 1, g.last_height = height;
    g.physical_total = count * height;
    for (int id : ids) k->boundary_layer_surfaces[k->boundary_layer_surface_count++] = {id, 1, &g};
    k->max_layers = std::max(k->max_layers, count);
  }
  int generate(double threshold = 0.03) {
    return hex_guard_run(k, [&] { hex_boundary_layers_generation(k, m, surface, threshold); });
  }
  std::string text() const {
    std::string all;
    for (const auto &r : f.recorder.messages) all += r.description;
    return all;
  }
};

// Signed volume of a hexahedron (pyramids from its centre to its faces,
// each face fanned round its own centre); right for collapsed ones too.
double volume(const hex_hexahedron &h) {
  double centre[3] = {0, 0, 0};
  for (const hex_vertex *v : h.v) centre[0] += v->x / 8, centre[1] += v->y / 8, centre[2] += v->z / 8;
  auto det = [](const double *a, const double *b, const double *c) {
    return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
  };
  double total = 0;
  for (const auto &f : kHexFaceCorners) {
    double mid[3] = {0, 0, 0};
    for (int c : f) mid[0] += h.v[c]->x / 4, mid[1] += h.v[c]->y / 4, mid[2] += h.v[c]->z / 4;
    for (int j = 0; j < 4; ++j) {
      const hex_vertex *a = h.v[f[j]], *b = h.v[f[(j + 1) % 4]];
      const double pa[3] = {a->x - centre[0], a->y - centre[1], a->z - centre[2]};
      const double pb[3] = {b->x - centre[0], b->y - centre[1], b->z - centre[2]};
      const double pm[3] = {mid[0] - centre[0], mid[1] - centre[1], mid[2] - centre[2]};
      total += det(pa, pb, pm) / 6;
    }
  }
  return total;
}

TEST(HexLayerGeneration, StacksFillThePushedInGap) {
  // 2 x 2 x 1 cubes on one layer surface: 9 wall vertices pushed up by two
  // layers of 0.1; every cell gets a stack of two under it.
  Layers g(2, 2, 1, {7});
  for (int i = 1; i <= 4; ++i) g.link(g.m->hexahedra[i], 4, 1);
  g.group(2, 0.1, {7});
  ASSERT_EQ(g.generate(), 0) << g.text();
  EXPECT_NE(g.text().find(" 4 regulars, 0 inprinting, 0 inprinted, 0  wedges, 0 corners\n"), std::string::npos);
  EXPECT_NE(g.text().find("           8 inserted\n\n"), std::string::npos);
  ASSERT_EQ(g.m->hexahedron_count, 12);
  EXPECT_EQ(g.m->vertex_count, 18 + 18);
  double total = 0;
  for (int i = 1; i <= g.m->hexahedron_count; ++i) {
    const hex_hexahedron &h = g.m->hexahedra[i];
    EXPECT_GT(hex_scaled_jacobian(h.v), 0.99) << i;
    EXPECT_NE(h.state & 4, 0) << i;  // every element is a layer element here
    total += volume(h);
  }
  EXPECT_NEAR(total, 4, 1e-12);
  // The pushed-in cells stand on z = 0.2; the first layer keeps the links.
  for (int i = 1; i <= 4; ++i) {
    for (int c : kHexFaceCorners[4]) { EXPECT_NEAR(g.m->hexahedra[i].v[c]->z, 0.2, 1e-12); }
    EXPECT_EQ(g.m->hexahedra[i].boundary_faces, nullptr);
  }
  int linked = 0;
  for (int i = 5; i <= 12; ++i) {
    const hex_hexahedron &h = g.m->hexahedra[i];
    if (h.boundary_faces) {
      ++linked;
      EXPECT_EQ(h.boundary_faces->face, 3);
    }
    EXPECT_EQ(h.neighbour[3] == nullptr, h.boundary_faces != nullptr) << i;  // the wall side has no neighbour
  }
  EXPECT_EQ(linked, 4);
  hex_kit::check_mesh(g.m);
}

TEST(HexLayerGeneration, RimWedgeFansRoundItsRimEdge) {
  // Cells 1 and 2 on the layer surface, cell 3 on another: the bottom edge
  // x = 2 is a rim, cell 2 a wedge whose gap n / 2 fan elements fill, cell
  // 1 a regular cell with its stack beside them. The fans' middle column
  // vertices lean away from the rim: every corner convex, no volume lost.
  for (int n : {2, 4}) {
    SCOPED_TRACE(n);
    Layers g(3, 1, 1, {7, 8});
    g.link(g.cell(0, 0, 0), 4, 1);
    g.link(g.cell(1, 0, 0), 4, 1);
    g.link(g.cell(2, 0, 0), 4, 2);
    g.group(n, 0.05, {7});
    ASSERT_EQ(g.generate(), 0) << g.text();
    EXPECT_NE(g.text().find(" 2 regulars, 0 inprinting, 0 inprinted, 1  wedges, 0 corners\n"), std::string::npos);
    EXPECT_EQ(g.text().find(" inv\n"), std::string::npos);
    ASSERT_EQ(g.m->hexahedron_count, 3 + n + n / 2);
    double total = 0;
    for (int i = 1; i <= g.m->hexahedron_count; ++i) {
      total += volume(g.m->hexahedra[i]);
      EXPECT_GT(hex_scaled_jacobian(g.m->hexahedra[i].v), 0.05) << i;
    }
    EXPECT_NEAR(total, 3, 1e-12);
    int fans = 0;
    for (int i = 4; i <= g.m->hexahedron_count; ++i) {
      const hex_hexahedron &x = g.m->hexahedra[i];
      bool rim = true;  // the rim edge (x = 2, z = 0) is every fan element's edge 8
      for (int c : {0, 3}) rim = rim && x.v[c]->x == 2 && x.v[c]->z == 0;
      if (!rim) continue;
      if (fans++ == 0) {
        ASSERT_NE(x.boundary_faces, nullptr);
        EXPECT_EQ(x.boundary_faces->face, 2);
      }
    }
    EXPECT_EQ(fans, n / 2);
    // The rim stays on the wall, the other two corners go up the columns.
    const hex_hexahedron &h = g.cell(1, 0, 0);
    for (int c : kHexFaceCorners[4]) { EXPECT_NEAR(h.v[c]->z, h.v[c]->x == 2 ? 0 : 0.05 * n, 1e-12); }
    hex_kit::check_mesh(g.m);
  }
}

TEST(HexLayerGeneration, CandidateRoles) {
  // A first link on a non-layer surface gives no role even with a later
  // layer link; a vertex on layer faces only is no rim vertex.
  Layers g(2, 1, 1, {7, 8});
  g.link(g.cell(0, 0, 0), 4, 1);
  g.link(g.cell(1, 0, 0), 4, 1);  // later link on the layer surface
  g.link(g.cell(1, 0, 0), 4, 2);  // first link on another surface
  g.group(2, 0.1, {7});
  std::vector<hex_layer_vertex> lv(static_cast<std::size_t>(g.m->vertex_count) + 1);
  ASSERT_EQ(hex_guard_run(g.k, [&] { hex_find_layer_candidates(g.k, g.m, g.surface, lv.data()); }), 0);
  EXPECT_EQ(g.cell(1, 0, 0).layer_kind, kHexLayerNone);
  EXPECT_EQ(g.cell(0, 0, 0).layer_kind, kHexLayerWedge);
  int rims = 0;
  for (int i = 1; i <= g.m->vertex_count; ++i) {
    const hex_vertex &v = g.m->vertices[i];
    rims += (v.mark & kHexRimVertex) != 0;
    EXPECT_EQ(v.index, i);  // the borrowed numbers are given back
    if (v.mark & kHexRimVertex) { EXPECT_TRUE(v.x == 1 && v.z == 0) << i; }
  }
  EXPECT_EQ(rims, 2);

  // An imprinting candidate needs ridge ends and a neighbour on an
  // imprinted surface; without ridge ends it stays a wedge, and the report
  // counts it among the wedges either way.
  // A wedge whose wall face has a neighbour (an interface to a higher
  // subdomain, so it still grows) stays a wedge too.
  struct Case {
    bool ridge_ends, wall_neighbour;
  };
  for (const Case c : {Case{false, false}, Case{true, false}, Case{true, true}}) {
    SCOPED_TRACE(std::to_string(c.ridge_ends) + " " + std::to_string(c.wall_neighbour));
    const bool promoted = c.ridge_ends && !c.wall_neighbour;
    Layers h(2, 1, 1, {7, 8});
    h.link(h.cell(0, 0, 0), 4, 1);
    h.link(h.cell(1, 0, 0), 4, 2);
    h.group(2, 0.1, {7});
    hex_hexahedron below{};
    below.subdomain = 3;
    if (c.wall_neighbour) h.cell(0, 0, 0).neighbour[4] = &below;
    h.k->imprinted_surfaces[h.k->imprinted_surface_count++] = 8;
    for (int i = 1; i <= h.m->vertex_count; ++i)
      if (h.m->vertices[i].x == 1 && h.m->vertices[i].z == 0) h.m->vertices[i].kind = c.ridge_ends ? 2 : 1;
    std::vector<hex_layer_vertex> records(static_cast<std::size_t>(h.m->vertex_count) + 1);
    ASSERT_EQ(hex_guard_run(h.k, [&] { hex_find_layer_candidates(h.k, h.m, h.surface, records.data()); }), 0);
    EXPECT_EQ(h.cell(0, 0, 0).layer_kind, promoted ? kHexLayerImprinting : kHexLayerWedge);
    EXPECT_NE(h.text().find(std::string(" 1 regulars, ") + (promoted ? "1" : "0") +
                            " inprinting, 0 inprinted, 1  wedges, 0 corners\n"),
              std::string::npos);
    for (int i = 1; i <= h.m->vertex_count; ++i) {
      const hex_vertex &v = h.m->vertices[i];
      const bool end = promoted && v.x == 1 && v.z == 0;
      EXPECT_EQ((v.mark & kHexImprintingVertex) != 0, end) << i;
      EXPECT_EQ(records[static_cast<std::size_t>(i)].imprint_ref, end ? 7 : 0) << i;
      EXPECT_EQ(v.use_count, end ? 1 : 0) << i;
    }
  }
}

TEST(HexLayerGeneration, OrthogonalisationKeepsTheThreshold) {
  // The top corners of a sheared cube go onto the bottom corners' normal
  // line: the cube is straight again.
  {
    Layers g(1, 1, 1, {7});
    g.link(g.cell(0, 0, 0), 4, 1);
    g.group(2, 0.1, {7});
    for (int c : kHexFaceCorners[5]) g.m->hexahedra[1].v[c]->x += 0.3;  // face 5 is z = 1: a shear
    std::vector<hex_layer_vertex> lv(static_cast<std::size_t>(g.m->vertex_count) + 1);
    ASSERT_EQ(hex_guard_run(g.k, [&] {
                hex_find_layer_candidates(g.k, g.m, g.surface, lv.data());
                hex_orthogonalise_boundary_edges(g.k, g.m, 0.03);
              }),
              0);
    EXPECT_NEAR(hex_scaled_jacobian(g.m->hexahedra[1].v), 1, 1e-12);
    EXPECT_NE(g.text().find(" Orthogonalize boundary edges       :"), std::string::npos);
  }
  // One top corner off its normal line and raised to a height where the
  // straightened cube measures `after`: under the threshold the move is
  // undone, exactly at it kept.
  struct Case {
    double after, threshold;
    bool kept;
  };
  for (const Case c : {Case{0.02, 0.03, false}, Case{0.03, 0.03, true}}) {
    SCOPED_TRACE(c.after);
    Layers g(1, 1, 1, {7});
    g.link(g.cell(0, 0, 0), 4, 1);
    g.group(2, 0.1, {7});
    hex_hexahedron &h = g.m->hexahedra[1];
    const int top = kHexFaceCorners[5][0];
    hex_vertex *q = h.v[top];
    const double foot_x = q->x;
    // The measure falls as the corner rises: find the height by bisection.
    double low = 1, high = 100;
    for (int i = 0; i < 200; ++i) {
      q->z = 0.5 * (low + high);
      (hex_element_min_corner_measure(g.k, &h) > c.after ? low : high) = q->z;
    }
    q->z = low;
    const double measure = hex_element_min_corner_measure(g.k, &h);
    ASSERT_NEAR(measure, c.after, 1e-9);
    // At "exactly" the threshold means the very value the measure gives.
    const double threshold = c.kept ? measure : c.threshold;
    q->x = foot_x + 0.4;
    std::vector<hex_layer_vertex> lv(static_cast<std::size_t>(g.m->vertex_count) + 1);
    ASSERT_EQ(hex_guard_run(g.k, [&] {
                hex_find_layer_candidates(g.k, g.m, g.surface, lv.data());
                hex_orthogonalise_boundary_edges(g.k, g.m, threshold);
              }),
              0);
    EXPECT_EQ(q->x, c.kept ? foot_x : foot_x + 0.4);
    EXPECT_EQ(q->z, low);
  }
}

TEST(HexLayerGeneration, InconsistenciesStopTheRun) {
  // A wedge under a layer face that pushes one of its upper corners in as
  // well ends with -200 after generation; a regular cell whose wall vertex
  // is a rim vertex without a column with -12.
  {
    Layers g(2, 1, 2, {7, 8});
    g.link(g.cell(0, 0, 0), 4, 1);
    g.link(g.cell(1, 0, 0), 4, 2);
    g.link(g.cell(0, 0, 1), 0, 1);  // its wall x = 0 holds two upper corners of the wedge
    g.group(2, 0.1, {7});
    EXPECT_EQ(g.generate(), -4007220);
    EXPECT_EQ(g.k->error_int[0], 1);
    EXPECT_EQ(g.k->error_int[1], -200);
    EXPECT_STREQ(g.k->error_step, "BOUNDARY_LAYERS_INSERTION");
    EXPECT_NE(g.text().find("Face -200 of hex 1 should have two regular and two BL vertices .\n"), std::string::npos);
  }
  {
    // Three cells in a row: the middle one on the layer surface, its
    // neighbours on another; all four corners of its wall are rim
    // vertices, a wedge no fan fits (-22).
    Layers g(3, 1, 1, {7, 8});
    g.link(g.cell(0, 0, 0), 4, 2);
    g.link(g.cell(1, 0, 0), 4, 1);
    g.link(g.cell(2, 0, 0), 4, 2);
    g.group(2, 0.1, {7});
    EXPECT_EQ(g.generate(), -4007220);
    EXPECT_EQ(g.k->error_int[0], 2);
    EXPECT_EQ(g.k->error_int[1], -22);
  }
}

TEST(HexLayerGeneration, InvertedElementsReportedAtEveryLevel) {
  // An inverted cell beside the layers: named once, at verbose 0 too; the
  // layer elements are fine.
  Layers g(2, 1, 1, {7});
  g.k->verbose = 0;
  g.link(g.cell(0, 0, 0), 4, 1);
  hex_hexahedron &bad = g.cell(1, 0, 0);
  for (int c = 0; c < 4; ++c) std::swap(bad.v[c], bad.v[c + 4]);  // mirrored: every corner negative
  g.group(2, 0.1, {7});
  ASSERT_EQ(g.generate(), 0);
  int reports = 0;
  for (const auto &r : g.f.recorder.messages) {
    reports += r.description == "std hex 2 inv\n";
    EXPECT_EQ(r.description.find("BL hex"), std::string::npos);
  }
  EXPECT_EQ(reports, 1);
}

}  // namespace
