// Whole hybrid runs through the exported functions on real closed surfaces,
// each result read back through the core mesh API and judged by the test
// kit's mixed-mesh checker.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <array>
#include <atomic>
#include <climits>
#include <thread>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "hybrid/kernel/kmesh/kmesh.h"
#include "hybrid/src/hyb_messages.h"
#include "hybrid/tests/hyb_fixture.h"
#include "hybrid/tests/hyb_output_reader.h"
#include "hybrid/tests/kit/mixed_mesh_check.h"
#include "hybrid/tests/quad_surfaces.h"
#include "quorvane/hexa.h"
#include "quorvane/hybrid.h"
#include "quorvane/mesh.h"
#include "quorvane/tetra_lifecycle.h"
#include "testing/alloc_hook.h"
#include "testing/full_tests.h"
#include "testing/surface_io.h"

namespace {

using HybridCompute = HybridSessionTest;

// The shape with its faces looking into the volume (the generated
// surfaces look out).
qv_surfaces::Surface inward(qv_surfaces::Surface s) {
  for (auto &t : s.triangles) std::swap(t[1], t[2]);
  return s;
}

qv_surfaces::Surface generated(const std::string &name) {
  qv_surfaces::Surface s;
  EXPECT_TRUE(qv_surfaces::generate_surface(name, s)) << name;
  return s;
}

using hyb_test::Output;
using hyb_test::read_output;

// Volume enclosed by an inward surface (positive).
double enclosed_volume(const qv_surfaces::Surface &s) {
  double v = 0;
  for (const auto &t : s.triangles) {
    const auto &a = s.xyz[t[0]], &b = s.xyz[t[1]], &c = s.xyz[t[2]];
    v += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0])) / 6;
  }
  return -v;
}

std::array<int, 3> sorted(int a, int b, int c) {
  std::array<int, 3> k{a, b, c};
  std::sort(k.begin(), k.end());
  return k;
}

// The first-layer vertex over each surface vertex (the top of a prism
// standing on it) lies at the asked height from the planes of the vertex's
// faces: the mean within 1 %, every plane within 1e-9 where those faces
// are coplanar.
void check_first_layer(const qv_surfaces::Surface &s, const hyb_kit::Mesh &m, double h) {
  const int nv = static_cast<int>(s.xyz.size());
  std::vector<std::vector<int>> faces(static_cast<std::size_t>(nv));
  for (std::size_t t = 0; t < s.triangles.size(); ++t)
    for (int v : s.triangles[t]) faces[v].push_back(static_cast<int>(t));
  std::vector<int> top(static_cast<std::size_t>(nv), -1);
  for (const auto &p : m.prisms)
    for (int i = 0; i < 3; ++i)
      if (p[i] < nv) top[p[i]] = p[i + 3];
  auto plane = [&](int t, std::array<double, 3> &n) {
    const auto &a = s.xyz[s.triangles[t][0]], &b = s.xyz[s.triangles[t][1]], &c = s.xyz[s.triangles[t][2]];
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    n = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (double &x : n) x /= l;
  };
  double sum = 0;
  int count = 0;
  for (int v = 0; v < nv; ++v) {
    if (top[v] < 0) continue;
    std::array<double, 3> first{};
    plane(faces[v][0], first);
    bool coplanar = true;
    for (int t : faces[v]) {
      std::array<double, 3> n{};
      plane(t, n);
      coplanar = coplanar && std::fabs(n[0] * first[0] + n[1] * first[1] + n[2] * first[2] - 1) < 1e-12;
      const auto &a = s.xyz[s.triangles[t][0]];
      const auto &p = m.points[top[v]];
      const double d = (p[0] - a[0]) * n[0] + (p[1] - a[1]) * n[1] + (p[2] - a[2]) * n[2];
      sum += d, ++count;
    }
    if (coplanar) {
      const auto &a = s.xyz[v];
      const auto &p = m.points[top[v]];
      EXPECT_NEAR((p[0] - a[0]) * first[0] + (p[1] - a[1]) * first[1] + (p[2] - a[2]) * first[2],
                  h, 1e-9)
          << v;
    }
  }
  ASSERT_GT(count, 0);
  EXPECT_NEAR(sum / count, h, 0.01 * h);
}

struct Case {
  const char *name;
  qv_surfaces::Surface surface;
  int layers;
  const char *height;
  std::vector<int> tags;  // per triangle; empty: none
  bool held = false;            // layers meet: some columns are held
  const char *mode = nullptr;   // collision_mode; none: the default (shrink)
};

// The unit box of n x n squares a face (tags 1..6) moved by `at`, looking
// outwards, or inwards when `inside`.
qv_surfaces::Surface box(int n, std::array<double, 3> at, double size, bool inside, std::vector<int> &tags) {
  std::vector<int> refs;
  qv_surfaces::Surface s = qv_surfaces::six_reference_box(n, refs);
  for (auto &p : s.xyz)
    for (int a = 0; a < 3; ++a) p[a] = at[a] + size * p[a];
  if (inside) s = inward(s);
  tags.insert(tags.end(), refs.begin(), refs.end());
  return s;
}

// Appends b to a.
void merge(qv_surfaces::Surface &a, const qv_surfaces::Surface &b) {
  const int base = static_cast<int>(a.xyz.size());
  a.xyz.insert(a.xyz.end(), b.xyz.begin(), b.xyz.end());
  for (const auto &t : b.triangles) a.triangles.push_back({t[0] + base, t[1] + base, t[2] + base});
}

std::vector<Case> cases() {
  std::vector<Case> c = {{"icosphere, 0 layers", inward(qv_surfaces::icosphere(2)), 0, "0.05", {}},
                         {"icosphere, 1 layer", inward(qv_surfaces::icosphere(2)), 1, "0.05", {}},
                         {"icosphere, 3 layers", inward(qv_surfaces::icosphere(2)), 3, "0.03", {}},
                         {"torus, 2 layers", inward(qv_surfaces::torus(24, 12)), 2, "0.02", {}},
                         {"nested spheres, 2 layers", inward(generated("nested-2")), 2, "0.02", {}}};
  Case b{"box of 8 x 8 squares a face, 3 layers", {}, 3, "0.02", {}};
  b.surface = box(8, {0, 0, 0}, 1, true, b.tags);
  c.push_back(std::move(b));
  // Two boxes 0.05 apart in a box: 3 x 0.01 from both sides meet in the gap,
  // where the third layer stops, or, shrinking, the columns on the gap's
  // walls are fitted to half the gap by their two upper layers, the first
  // keeping its 0.01, and every face keeps its three layers.
  for (const char *mode : {"stop", "shrink"}) {
    Case g{"two boxes 0.05 apart in a box, 3 layers", {}, 3, "0.01", {}, mode[1] == 't', mode};
    g.surface = box(6, {-0.5, -0.5, -0.5}, 3.05, true, g.tags);
    std::vector<int> more;
    merge(g.surface, box(4, {0, 0, 0}, 1, false, more));
    merge(g.surface, box(4, {1.05, 0, 0}, 1, false, more));
    for (int &t : more) t += 10;
    g.tags.insert(g.tags.end(), more.begin(), more.end());
    c.push_back(std::move(g));
  }
  // Layers far thicker than the slab: every column shrinks to nothing, the
  // one on vertex 0 included.
  c.push_back({"slab 1e-4 thick, 5 layers shortened", inward(generated("slab-4")), 5, "0.002r", {}, true, "decrease"});
  return c;
}

TEST_F(HybridCompute, RealShapesGiveValidConformingMixedMeshes) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(std::string(c.name) + (c.mode ? std::string(", ") + c.mode : ""));
    quorvane_hybrid_session_t *s = quorvane_hybrid_session_new(context);
    ASSERT_NE(s, nullptr);
    quorvane_mesh_t *in = qv_surfaces::surface_in_memory(context, c.surface);
    for (std::size_t t = 0; t < c.tags.size(); ++t)
      quorvane_mesh_set_triangle_tag(in, static_cast<int>(t) + 1, &c.tags[t]);
    ASSERT_EQ(quorvane_hybrid_set_surface_mesh(s, in), 0);
    ASSERT_EQ(quorvane_hybrid_set_param(s, "number_of_boundary_layers", std::to_string(c.layers).c_str()), 0);
    ASSERT_EQ(quorvane_hybrid_set_param(s, "height_of_the_first_layer", c.height), 0);
    if (c.mode) {
      ASSERT_EQ(quorvane_hybrid_set_param(s, "collision_mode", c.mode), 0);
    }
    ASSERT_EQ(quorvane_hybrid_compute_mesh(s), 0);
    quorvane_mesh_t *out = nullptr;
    ASSERT_EQ(quorvane_hybrid_get_mesh(s, &out), 0);
    const Output o = read_output(out);
    const hyb_kit::Report r = hyb_kit::check(o.mesh);
    EXPECT_TRUE(r.valid()) << (r.faults.empty() ? "" : r.faults[0]);
    EXPECT_EQ(r.collapsed, 0);
    const std::size_t nt = c.surface.triangles.size();
    if (c.held)
      EXPECT_LT(o.mesh.prisms.size(), c.layers * nt);
    else
      EXPECT_EQ(o.mesh.prisms.size(), c.layers * nt);
    // Layers held back are said, naming the parameter; full ones are not.
    const std::string asked = "number_of_boundary_layers asks for " + std::to_string(c.layers);
    std::size_t stopped = 0;
    for (const auto &m : recorder.messages)
      stopped += m.code == kHybLayersStoppedWarning && m.description.find(asked) != std::string::npos;
    EXPECT_EQ(stopped, o.mesh.prisms.size() < c.layers * nt ? 1u : 0u);
    recorder.messages.clear();
    EXPECT_GT(o.mesh.tetrahedra.size(), 0u);
    // The boundary is exactly the input surface, its triangles as given.
    ASSERT_EQ(o.triangles.size(), nt);
    std::map<std::array<int, 3>, int> input;
    for (std::size_t t = 0; t < nt; ++t) {
      const auto &v = c.surface.triangles[t];
      input[sorted(v[0], v[1], v[2])] = 0;
      EXPECT_EQ(o.triangles[t][0], v[0]);
      EXPECT_EQ(o.triangles[t][2], v[2]);
      EXPECT_EQ(o.triangles[t][3], c.tags.empty() ? 0 : c.tags[t]);
    }
    ASSERT_EQ(r.boundary.size(), nt);
    for (const auto &f : r.boundary) {
      ASSERT_EQ(f.size(), 3u);
      EXPECT_EQ(input.count(sorted(f[0], f[1], f[2])), 1u);
    }
    EXPECT_NEAR(r.volume, enclosed_volume(c.surface), 1e-6 * enclosed_volume(c.surface));
    if (c.layers > 0 && !c.held) check_first_layer(c.surface, o.mesh, std::stod(c.height));
    quorvane_hybrid_session_delete(s);
    quorvane_mesh_delete(in);
  }
}

}  // namespace

namespace {

bool has(const qv_test::MessageRecorder &r, int code, const std::string &start) {
  for (const auto &m : r.messages)
    if (m.code == code && m.description.rfind(start, 0) == 0) return true;
  return false;
}

// Runs compute on `surface` in the fixture's session with the parameters.
int run(quorvane_hybrid_session_t *s, quorvane_mesh_t *in, const std::vector<std::pair<const char *, const char *>> &p) {
  EXPECT_EQ(quorvane_hybrid_set_surface_mesh(s, in), 0);
  for (const auto &[name, value] : p) EXPECT_EQ(quorvane_hybrid_set_param(s, name, value), 0) << name;
  return quorvane_hybrid_compute_mesh(s);
}

TEST_F(HybridCompute, InputCountsSecondRunsAndTheOutputBeforeARun) {
  quorvane_mesh_t *out = reinterpret_cast<quorvane_mesh_t *>(1);
  EXPECT_EQ(quorvane_hybrid_get_mesh(session, &out), -1);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(quorvane_hybrid_get_mesh(session, nullptr), -1);
  EXPECT_EQ(quorvane_hybrid_get_mesh(nullptr, &out), -1);
  EXPECT_EQ(quorvane_hybrid_compute_mesh(nullptr), -1);
  EXPECT_EQ(quorvane_hybrid_compute_mesh(session), -1);  // no input
  EXPECT_EQ(quorvane_hybrid_optimise_volume(session), -1);
  struct Row {
    int vertices, triangles;
    bool vertex_message, element_message, empty_message;
  } const rows[] = {{3, 0, false, true, false}, {0, 0, false, false, true}};  // nothing at all: said once
  for (const Row &row : rows) {
    quorvane_hybrid_session_t *s = quorvane_hybrid_session_new(context);
    quorvane_mesh_t *in = quorvane_mesh_new_in_memory(context);
    quorvane_mesh_set_vertex_count(in, row.vertices);
    recorder.messages.clear();
    EXPECT_EQ(run(s, in, {}), -1);
    EXPECT_EQ(has(recorder, -2210, "Incorrect input data (vertex count)"), row.vertex_message);
    EXPECT_EQ(has(recorder, -2120, "Incorrect input data (element count)"), row.element_message);
    EXPECT_EQ(has(recorder, -2225, "The input holds no vertex and no triangle"), row.empty_message);
    // A surface session never computed cannot be optimised.
    EXPECT_EQ(quorvane_hybrid_optimise_volume(s), -1);
    quorvane_hybrid_session_delete(s);
    quorvane_mesh_delete(in);
  }
  // A face naming no vertex, a coordinate that is no number: refused
  // before anything is read.
  for (const bool nan : {false, true}) {
    qv_surfaces::Surface bad = inward(qv_surfaces::icosphere(1));
    if (nan)
      bad.xyz[3][1] = std::nan("");
    else
      bad.triangles[5][2] = static_cast<int>(bad.xyz.size());  // one past the last
    quorvane_hybrid_session_t *s = quorvane_hybrid_session_new(context);
    quorvane_mesh_t *m = qv_surfaces::surface_in_memory(context, bad);
    recorder.messages.clear();
    EXPECT_EQ(run(s, m, {{"number_of_boundary_layers", "2"}}), -1);
    EXPECT_TRUE(has(recorder, nan ? -8005101 : -8005100, "Incorrect input data ("));
    quorvane_hybrid_session_delete(s);
    quorvane_mesh_delete(m);
  }
  // A volume input is not a surface to grow layers on.
  {
    quorvane_hybrid_session_t *s = quorvane_hybrid_session_new(context);
    quorvane_mesh_t *volume = qv_surfaces::surface_in_memory(context, inward(qv_surfaces::icosphere(1)));
    ASSERT_EQ(quorvane_hybrid_set_volume_mesh(s, volume), 0);
    EXPECT_EQ(quorvane_hybrid_compute_mesh(s), -1);
    quorvane_hybrid_session_delete(s);
    quorvane_mesh_delete(volume);
  }
  // After a run: a second run refused; the same mesh twice; entities out
  // of range refused; the coordinate setter seen by the next read.
  quorvane_mesh_t *in = qv_surfaces::surface_in_memory(context, inward(qv_surfaces::icosphere(1)));
  ASSERT_EQ(run(session, in, {{"number_of_boundary_layers", "1"}, {"height_of_the_first_layer", "0.05"}}), 0);
  EXPECT_EQ(quorvane_hybrid_compute_mesh(session), -1);
  EXPECT_EQ(quorvane_hybrid_optimise_volume(session), 0);
  quorvane_mesh_t *a = nullptr, *b = nullptr;
  ASSERT_EQ(quorvane_hybrid_get_mesh(session, &a), 0);
  ASSERT_EQ(quorvane_hybrid_get_mesh(session, &b), 0);
  EXPECT_EQ(a, b);
  int nv = 0, nt = 0, c[4] = {0, 0, 0, 0};
  double xyz[3] = {0, 0, 0};
  quorvane_mesh_get_vertex_count(a, &nv);
  quorvane_mesh_get_tetrahedron_count(a, &nt);
  EXPECT_EQ(quorvane_mesh_get_vertex_coordinates(a, 0, xyz), -1);
  EXPECT_EQ(quorvane_mesh_get_vertex_coordinates(a, nv + 1, xyz), -1);
  EXPECT_EQ(quorvane_mesh_get_tetrahedron_vertices(a, 0, c), -1);
  EXPECT_EQ(quorvane_mesh_get_tetrahedron_vertices(a, nt + 1, c), -1);
  const double moved[3] = {0.25, 0.5, 0.125};
  ASSERT_EQ(quorvane_mesh_set_vertex_coordinates(a, nv, moved), 0);
  ASSERT_EQ(quorvane_mesh_get_vertex_coordinates(a, nv, xyz), 0);
  EXPECT_EQ(xyz[0], 0.25);
  EXPECT_EQ(xyz[2], 0.125);
  quorvane_mesh_delete(in);
}

// Sizes: the first-layer height at every vertex of the working mesh.
TEST_F(HybridCompute, FirstLayerHeightsFromTheSizeSettings) {
  const qv_surfaces::Surface sphere = inward(qv_surfaces::icosphere(1));
  double diagonal = 0;
  {
    std::array<double, 3> lo = sphere.xyz[0], hi = sphere.xyz[0];
    for (const auto &p : sphere.xyz)
      for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], p[a]), hi[a] = std::max(hi[a], p[a]);
    for (int a = 0; a < 3; ++a) diagonal += (hi[a] - lo[a]) * (hi[a] - lo[a]);
    diagonal = std::sqrt(diagonal);
  }
  // The average edge length at each vertex.
  std::vector<double> average(sphere.xyz.size(), 0.0);
  {
    std::map<std::pair<int, int>, double> edges;
    for (const auto &t : sphere.triangles)
      for (int i = 0; i < 3; ++i) {
        const int a = std::min(t[i], t[(i + 1) % 3]), b = std::max(t[i], t[(i + 1) % 3]);
        const auto &p = sphere.xyz[a], &q = sphere.xyz[b];
        edges[{a, b}] = std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
      }
    std::vector<int> n(sphere.xyz.size(), 0);
    for (const auto &[e, l] : edges) average[e.first] += l, average[e.second] += l, ++n[e.first], ++n[e.second];
    for (std::size_t v = 0; v < average.size(); ++v) average[v] /= n[v];
  }
  struct Row {
    const char *name;
    std::vector<std::pair<const char *, const char *>> parameters;
    double factor;  // of the average edge length when `local`, else absolute
    bool local;
  } const rows[] = {{"default: 0.1 x the average edge", {}, 0.1, true},
                    {"global 0.5", {{"height_of_the_first_layer", "0.5"}, {"verbose", "5"}}, 0.5, false},
                    {"relative 0.5r", {{"height_of_the_first_layer", "0.5r"}}, 0.5 * diagonal, false}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    quorvane_hybrid_session_t *s = quorvane_hybrid_session_new(context);
    quorvane_mesh_t *in = qv_surfaces::surface_in_memory(context, sphere);
    recorder.messages.clear();
    // No layers: the heights are set and nothing grows.
    ASSERT_EQ(run(s, in, row.parameters), 0);
    const kmesh *k = s->working_mesh;
    ASSERT_NE(k, nullptr);
    for (std::size_t v = 0; v < sphere.xyz.size(); ++v)
      EXPECT_NEAR(k->heights[v], row.local ? row.factor * average[v] : row.factor, 1e-12) << v;
    EXPECT_EQ(has(recorder, 0, "effective BL size at vertices 0.500000"), !row.local && row.factor == 0.5);
    quorvane_hybrid_session_delete(s);
    quorvane_mesh_delete(in);
  }
  // Per-tag heights in global mode: the warning, and the values dropped.
  quorvane_mesh_t *in = qv_surfaces::surface_in_memory(context, sphere);
  ASSERT_EQ(quorvane_hybrid_set_initial_height_on_surface_tag(session, 0, 0.25), 0);
  ASSERT_EQ(run(session, in, {{"height_of_the_first_layer", "0.5"}}), 0);
  EXPECT_TRUE(has(recorder, 8004200, "local sizes and tags will not be taken into account"));
  EXPECT_EQ(session->working_mesh->heights[0], 0.5);
  quorvane_mesh_delete(in);
  // Partial mode with surface ids 3 and 7: (3, h) and (7, h) appended, and
  // no warning of local sizes none were given for.
  quorvane_hybrid_session_t *s = quorvane_hybrid_session_new(context);
  in = qv_surfaces::surface_in_memory(context, sphere);
  recorder.messages.clear();
  ASSERT_EQ(quorvane_hybrid_set_boundary_layers_surface_id(s, 3), 0);
  ASSERT_EQ(quorvane_hybrid_set_boundary_layers_surface_id(s, 7), 0);
  ASSERT_EQ(run(s, in, {{"boundary_layer_size_mode", "partial"}, {"height_of_the_first_layer", "0.2"}}), 0);
  ASSERT_GE(s->tag_heights->count, 2);
  EXPECT_EQ(s->tag_heights->items[0].tag, 3);
  EXPECT_EQ(s->tag_heights->items[1].tag, 7);
  EXPECT_EQ(s->tag_heights->items[1].height, 0.2);
  EXPECT_FALSE(has(recorder, 8004200, "")) << recorder.text();
  quorvane_hybrid_session_delete(s);
  quorvane_mesh_delete(in);
  // A per-tag height given beside partial mode goes unused: said.
  s = quorvane_hybrid_session_new(context);
  in = qv_surfaces::surface_in_memory(context, sphere);
  recorder.messages.clear();
  ASSERT_EQ(quorvane_hybrid_set_boundary_layers_surface_id(s, 3), 0);
  ASSERT_EQ(quorvane_hybrid_set_initial_height_on_surface_tag(s, 3, 0.05), 0);
  ASSERT_EQ(run(s, in, {{"boundary_layer_size_mode", "partial"}, {"height_of_the_first_layer", "0.2"}}), 0);
  EXPECT_TRUE(has(recorder, 8004200, "local sizes will not be taken into account")) << recorder.text();
  quorvane_hybrid_session_delete(s);
  quorvane_mesh_delete(in);
  // Local mode with per-tag heights: the tag's vertices take them (they
  // were left at 0, which grew flat layers), the others stay at 0.
  s = quorvane_hybrid_session_new(context);
  in = qv_surfaces::surface_in_memory(context, sphere);
  const int two = 2;
  ASSERT_EQ(quorvane_mesh_set_triangle_tag(in, 1, &two), 0);
  ASSERT_EQ(quorvane_hybrid_set_initial_height_on_surface_tag(s, 2, 0.03), 0);
  ASSERT_EQ(run(s, in, {{"boundary_layer_size_mode", "local"}}), 0);
  for (std::size_t v = 0; v < sphere.xyz.size(); ++v) {
    const auto &t = sphere.triangles[0];
    const bool on_tag = static_cast<int>(v) == t[0] || static_cast<int>(v) == t[1] || static_cast<int>(v) == t[2];
    EXPECT_EQ(s->working_mesh->heights[v], on_tag ? 0.03 : 0.0) << v;
  }
  quorvane_hybrid_session_delete(s);
  quorvane_mesh_delete(in);
}

// Closed shells read as every volume mesher reads them (testing/
// surface_io.h): each shell's layers grow into the solid it bounds, a
// skin's inwards and a cavity wall's outwards, whichever way its faces
// look, and the tetrahedra fill the solids alone, two or more of them as
// regions 1, 2, ... Nested spheres looking out grew the wall's layers into
// the cavity and filled across them (folded faces, exit 0).
TEST_F(HybridCompute, EachShellsLayersGrowIntoItsSolid) {
  const qv_surfaces::Surface ball = qv_surfaces::icosphere(1);
  for (const qv_surfaces::ShellCase &c : qv_surfaces::shell_cases()) {
    SCOPED_TRACE(c.name);
    const qv_surfaces::Surface shells = qv_surfaces::shell_surface(c, ball);
    quorvane_mesh_t *in = qv_surfaces::surface_in_memory(context, shells);
    quorvane_hybrid_session_t *s = quorvane_hybrid_session_new(context);
    ASSERT_EQ(run(s, in, {{"number_of_boundary_layers", "2"}, {"optimisation", "no"}}), 0);
    quorvane_mesh_t *out = nullptr;
    ASSERT_EQ(quorvane_hybrid_get_mesh(s, &out), 0);
    const hyb_test::Output o = read_output(out);
    const hyb_kit::Report r = hyb_kit::check(o.mesh);
    EXPECT_TRUE(r.valid()) << (r.faults.empty() ? "" : r.faults[0]);
    EXPECT_EQ(r.folded_faces, 0);
    EXPECT_EQ(r.boundary.size(), shells.triangles.size());
    const std::vector<double> volumes = qv_surfaces::shell_region_volumes(c, ball);
    double total = 0;
    for (double v : volumes) total += v;
    EXPECT_NEAR(r.volume, total, 1e-9 * total);
    EXPECT_EQ(o.mesh.prisms.size(), 2 * shells.triangles.size());
    std::set<int> tags;
    for (int t = 1; t <= static_cast<int>(o.mesh.tetrahedra.size()); ++t) {
      int tag = 0;
      ASSERT_EQ(quorvane_mesh_get_tetrahedron_tag(out, t, &tag), 0);
      tags.insert(tag);
    }
    std::set<int> expected;
    for (std::size_t k = 1; k <= volumes.size(); ++k) expected.insert(static_cast<int>(k));
    EXPECT_EQ(tags, expected);
    quorvane_hybrid_session_delete(s);
    quorvane_mesh_delete(in);
  }
}

// An outward sphere's layers grow into the volume the tetrahedra fill,
// unset or with normal_direction -1 (against the faces); 1 would grow them
// out of it: refused.
TEST_F(HybridCompute, LayersOutOfTheVolumeAreRefusedUnlessTurned) {
  quorvane_mesh_t *in = qv_surfaces::surface_in_memory(context, qv_surfaces::icosphere(1));
  EXPECT_EQ(run(session, in, {{"number_of_boundary_layers", "2"}, {"normal_direction", "1"}}), -1);
  EXPECT_TRUE(has(recorder, -8005350, "orientation problems detected: normal_direction=1 grows the layers of 1 of"));
  quorvane_mesh_t *out = nullptr;
  for (const char *direction : {"", "-1"}) {
    SCOPED_TRACE(direction);
    quorvane_hybrid_session_t *s = quorvane_hybrid_session_new(context);
    std::vector<std::pair<const char *, const char *>> settings = {{"number_of_boundary_layers", "2"}};
    if (*direction) settings.push_back({"normal_direction", direction});
    EXPECT_EQ(run(s, in, settings), 0);
    ASSERT_EQ(quorvane_hybrid_get_mesh(s, &out), 0);
    const hyb_kit::Report r = hyb_kit::check(read_output(out).mesh);
    EXPECT_TRUE(r.valid());
    EXPECT_GT(r.volume, 0);
    quorvane_hybrid_session_delete(s);
  }
  // Without layers an outward surface is turned and filled.
  quorvane_hybrid_session_t *s = quorvane_hybrid_session_new(context);
  EXPECT_EQ(run(s, in, {}), 0);
  ASSERT_EQ(quorvane_hybrid_get_mesh(s, &out), 0);
  const hyb_kit::Report r = hyb_kit::check(read_output(out).mesh);
  EXPECT_TRUE(r.valid());
  EXPECT_GT(r.volume, 0);
  quorvane_hybrid_session_delete(s);
  quorvane_mesh_delete(in);
}

}  // namespace

namespace {

// Every allocation of a 2-layer run on a small sphere failing in turn
// (every few: the run makes thousands): a negative status or a checked
// mesh, never a leak or a crash.

TEST_F(HybridCompute, EveryAllocationFailureGivesANegativeStatusWithoutLeak) {
  const qv_surfaces::Surface sphere = inward(qv_surfaces::icosphere(1));
  // The tetra library sets up its process-wide state at its first session:
  // made before the count starts.
  quorvane_tetra_session_delete(quorvane_tetra_session_new(context));
  quorvane_hybrid_session_t *s = nullptr;
  quorvane_mesh_t *in = nullptr;
  int complete = 0, refused = 0, other = 0;
  const int failed = qv_test::for_each_allocation_failure(
      [&] {
        {
          qv_test::allocation_failures_held held;
          s = quorvane_hybrid_session_new(context);
          in = qv_surfaces::surface_in_memory(context, sphere);
          quorvane_hybrid_set_surface_mesh(s, in);
          quorvane_hybrid_set_param(s, "number_of_boundary_layers", "2");
          quorvane_hybrid_set_param(s, "height_of_the_first_layer", "0.05");
        }
        const int status = quorvane_hybrid_compute_mesh(s);
        complete += status == 0, refused += status < 0, other += status > 0;
        if (status == 0) {
          qv_test::allocation_failures_held held;
          quorvane_mesh_t *out = nullptr;
          ASSERT_EQ(quorvane_hybrid_get_mesh(s, &out), 0);
          const hyb_kit::Report r = hyb_kit::check(read_output(out).mesh);
          EXPECT_TRUE(r.valid());
          EXPECT_EQ(r.boundary.size(), sphere.triangles.size());
        }
      },
      [&] {
        qv_test::allocation_failures_held held;
        quorvane_hybrid_session_delete(s);
        quorvane_mesh_delete(in);
        recorder.messages.clear();
      },
      11);
  EXPECT_GT(failed, 0);
  EXPECT_GE(complete, 1);
  EXPECT_GT(refused, 0);
  EXPECT_EQ(other, 0);
}

}  // namespace

namespace {

// Surfaces that cannot be meshed as given: never a crash, never a success
// with a mesh the checker rejects.
TEST_F(HybridCompute, BadSurfacesFailCleanly) {
  std::vector<int> refs;
  const std::pair<const char *, qv_surfaces::Surface> bad[] = {
      {"open sphere", inward(generated("open-2"))},
      {"two crossing spheres", inward(generated("crossing-2"))},
      {"two boxes sharing a face (non-manifold)", inward(qv_surfaces::two_boxes(2, refs))},
      {"a Moebius strip", qv_surfaces::mobius(12)},
      {"a shuffled sphere", qv_surfaces::shuffled_sphere(1, 7)}};
  for (const auto &[name, surface] : bad) {
    for (const char *layers : {"0", "2"}) {
      SCOPED_TRACE(std::string(name) + ", layers " + layers);
      quorvane_hybrid_session_t *s = quorvane_hybrid_session_new(context);
      quorvane_mesh_t *in = qv_surfaces::surface_in_memory(context, surface);
      const int status = run(s, in, {{"number_of_boundary_layers", layers}});
      if (status == 0) {
        quorvane_mesh_t *out = nullptr;
        ASSERT_EQ(quorvane_hybrid_get_mesh(s, &out), 0);
        const hyb_kit::Report r = hyb_kit::check(read_output(out).mesh);
        EXPECT_TRUE(r.valid()) << (r.faults.empty() ? "" : r.faults[0]);
      } else {
        EXPECT_LT(status, 0);
      }
      quorvane_hybrid_session_delete(s);
      quorvane_mesh_delete(in);
    }
  }
}

}  // namespace

namespace {

// Quadrangle surfaces: a pyramid on every quadrangle the tetrahedra meet
// (input quadrangles with 0 layers, the layers' hexahedron tops otherwise),
// all conformal and valid.
struct QuadCase {
  const char *name;
  hyb_test::QuadSurface surface;
  int layers;
};

// The box with the inner vertices of each face pushed in and out along the
// face's normal in a checkerboard: warped quadrangles.
hyb_test::QuadSurface twisted_box(int n, double depth) {
  hyb_test::QuadSurface s = hyb_test::quad_box(n);
  for (auto &p : s.xyz) {
    int on_faces = 0, axis = -1;
    for (int a = 0; a < 3; ++a)
      if (p[a] == 0 || p[a] == 1) ++on_faces, axis = a;
    if (on_faces != 1) continue;
    const int i = static_cast<int>(std::lround(p[(axis + 1) % 3] * n)), j = static_cast<int>(std::lround(p[(axis + 2) % 3] * n));
    p[axis] += ((i + j) % 2 ? depth : -depth) * (p[axis] == 0 ? 1 : -1) * ((i + j) % 2 ? 1 : 0);
  }
  return s;
}

TEST_F(HybridCompute, QuadrangleSurfacesGetPyramidsAndFillConformally) {
  const std::vector<QuadCase> cases = {{"cube of 4 x 4 quadrangles a face, 0 layers", hyb_test::quad_box(4), 0},
                                       {"cube of 4 x 4 quadrangles a face, 2 layers", hyb_test::quad_box(4), 2},
                                       {"torus of quadrangles, 2 layers", hyb_test::quad_torus(24, 8), 2},
                                       {"triangles and quadrangles, 1 layer", hyb_test::mixed(hyb_test::quad_box(4), 3), 1},
                                       {"twisted quadrangles, 0 layers", twisted_box(4, 0.06), 0}};
  for (const QuadCase &c : cases) {
    SCOPED_TRACE(c.name);
    quorvane_hybrid_session_t *s = quorvane_hybrid_session_new(context);
    quorvane_mesh_t *in = hyb_test::quad_surface_in_memory(context, c.surface);
    recorder.messages.clear();
    ASSERT_EQ(run(s, in, {{"number_of_boundary_layers", std::to_string(c.layers).c_str()},
                          {"height_of_the_first_layer", "0.02"}}),
              0)
        << (recorder.messages.empty() ? "" : recorder.messages.back().description);
    quorvane_mesh_t *out = nullptr;
    ASSERT_EQ(quorvane_hybrid_get_mesh(s, &out), 0);
    const Output o = read_output(out);
    const hyb_kit::Report r = hyb_kit::check(o.mesh);
    EXPECT_TRUE(r.valid()) << (r.faults.empty() ? "" : r.faults[0]);
    EXPECT_EQ(r.collapsed, 0);
    const std::size_t nq = c.surface.quads.size(), nt = c.surface.triangles.size();
    EXPECT_EQ(o.mesh.pyramids.size(), nq);
    EXPECT_EQ(o.mesh.hexahedra.size(), c.layers * nq);
    EXPECT_EQ(o.mesh.prisms.size(), c.layers * nt);
    EXPECT_GT(o.mesh.tetrahedra.size(), 0u);
    // The boundary is the input: its triangles and quadrangles.
    std::map<std::vector<int>, int> input;
    for (const auto &t : c.surface.triangles) input[{t[0], t[1], t[2]}] = 0;
    for (const auto &q : c.surface.quads) input[{q[0], q[1], q[2], q[3]}] = 0;
    ASSERT_EQ(r.boundary.size(), nq + nt);
    for (auto f : r.boundary) {
      std::sort(f.begin(), f.end());
      std::vector<int> match;
      for (const auto &[k, unused] : input) {
        std::vector<int> sk = k;
        std::sort(sk.begin(), sk.end());
        if (sk == f) match = k;
      }
      EXPECT_FALSE(match.empty());
    }
    const double v = hyb_test::enclosed_volume(c.surface);
    EXPECT_NEAR(r.volume, v, 1e-6 * v);
    quorvane_hybrid_session_delete(s);
    quorvane_mesh_delete(in);
  }
}

}  // namespace

namespace {

// A hexahedral core: hexahedra inside, pyramids on their quadrangles,
// prisms in the layers, tetrahedra between; conformal and valid.
TEST_F(HybridCompute, HexaDominantRunsHaveACoreOfHexahedra) {
  struct Row {
    const char *name;
    qv_surfaces::Surface surface;
    const char *generation;
    const char *size;  // global_physical_size, null: none
    bool recovery = false;  // force_subdomain_recovery: the principal component kept
  };
  std::vector<int> refs;
  // Coarser surfaces and sizes unless QUORVANE_FULL_TESTS=1 (the obstacle
  // needs its 3 x 3 faces for a core).
  const bool full = qv_test::full_tests();
  const int sphere = full ? 3 : 2;
  const std::vector<Row> rows = {
      {"icosphere, hexa_dominant", inward(qv_surfaces::icosphere(sphere)), "hexa_dominant", nullptr},
      {"icosphere, cartesian_core", inward(qv_surfaces::icosphere(sphere)), "cartesian_core", full ? "0.15" : "0.3"},
      {"box, hexa_dominant", inward(qv_surfaces::six_reference_box(6, refs)), "hexa_dominant", nullptr},
      {"box, cartesian_core", inward(qv_surfaces::six_reference_box(6, refs)), "cartesian_core", "0.15"},
      {"torus (a through hole), hexa_dominant", inward(full ? qv_surfaces::torus(48, 16) : qv_surfaces::torus(32, 12)),
       "hexa_dominant", nullptr},
      {"box with a through hole, hexa_dominant", inward(qv_surfaces::box_with_hole(full ? 32 : 16, refs)), "hexa_dominant",
       full ? "0.06" : "0.12"},
      {"icosphere, hexa_dominant, principal component recovered", inward(qv_surfaces::icosphere(sphere)), "hexa_dominant",
       nullptr, true},
      // The hexa mesher also fills the obstacle: that piece of core goes
      // (it overlapped the volume's tetrahedra, reported as a success).
      {"a cube obstacle in a box, hexa_dominant", inward(generated("obstacle-3")), "hexa_dominant", nullptr}};
  for (const Row &c : rows) {
    SCOPED_TRACE(c.name);
    quorvane_hybrid_session_t *s = quorvane_hybrid_session_new(context);
    quorvane_mesh_t *in = qv_surfaces::surface_in_memory(context, c.surface);
    recorder.messages.clear();
    if (c.size) {
      ASSERT_EQ(quorvane_hybrid_set_param(s, "global_physical_size", c.size), 0);
    }
    if (c.recovery) {
      ASSERT_EQ(quorvane_hybrid_set_param(s, "force_subdomain_recovery", "yes"), 0);
      ASSERT_EQ(quorvane_hybrid_set_param(s, "verbose", "10"), 0);
    }
    ASSERT_EQ(run(s, in, {{"number_of_boundary_layers", "3"}, {"height_of_the_first_layer", "0.01"},
                          {"element_generation", c.generation}}),
              0)
        << recorder.text();
    for (const auto &m : recorder.messages) EXPECT_NE(m.code, 8008491) << m.description;
    if (c.recovery) {
      EXPECT_TRUE(has(recorder, 8005891, "the octree was not enough refined"));
      EXPECT_TRUE(has(recorder, 0, "  -- Recover principal component (standard mode) \n"));
    }
    quorvane_mesh_t *out = nullptr;
    ASSERT_EQ(quorvane_hybrid_get_mesh(s, &out), 0);
    const Output o = read_output(out);
    const hyb_kit::Report r = hyb_kit::check(o.mesh);
    EXPECT_TRUE(r.valid()) << (r.faults.empty() ? "" : r.faults[0]);
    EXPECT_EQ(r.collapsed, 0);
    EXPECT_GT(o.mesh.hexahedra.size(), 0u);
    EXPECT_GT(o.mesh.pyramids.size(), 0u);
    EXPECT_EQ(o.mesh.prisms.size(), 3 * c.surface.triangles.size());
    EXPECT_GT(o.mesh.tetrahedra.size(), 0u);
    EXPECT_EQ(r.boundary.size(), c.surface.triangles.size());
    EXPECT_NEAR(r.volume, enclosed_volume(c.surface), 1e-6 * enclosed_volume(c.surface));
    if (std::string(c.generation) == "cartesian_core") {
      // The smoother holds a cartesian core's vertices: the same run
      // without it has the same hexahedra at the same places, while
      // vertices elsewhere moved. (Two hexa-dominant runs of one input
      // differ in the last bits of the core, so only the cartesian core
      // can be compared this way.)
      quorvane_hybrid_session_t *still = quorvane_hybrid_session_new(context);
      quorvane_mesh_t *again = qv_surfaces::surface_in_memory(context, c.surface);
      if (c.size) {
        ASSERT_EQ(quorvane_hybrid_set_param(still, "global_physical_size", c.size), 0);
      }
      ASSERT_EQ(run(still, again, {{"number_of_boundary_layers", "3"}, {"height_of_the_first_layer", "0.01"},
                                   {"element_generation", c.generation}, {"optimisation", "no"}}),
                0);
      quorvane_mesh_t *plain = nullptr;
      ASSERT_EQ(quorvane_hybrid_get_mesh(still, &plain), 0);
      const Output u = read_output(plain);
      ASSERT_EQ(u.mesh.hexahedra, o.mesh.hexahedra);
      ASSERT_EQ(u.mesh.points.size(), o.mesh.points.size());
      std::vector<char> in_hexa(o.mesh.points.size(), 0);
      for (const auto &h : o.mesh.hexahedra)
        for (int v : h) in_hexa[static_cast<std::size_t>(v)] = 1;
      std::size_t moved = 0;
      for (std::size_t v = 0; v < in_hexa.size(); ++v) {
        if (in_hexa[v]) {
          EXPECT_EQ(u.mesh.points[v], o.mesh.points[v]) << v;
        }
        moved += !in_hexa[v] && u.mesh.points[v] != o.mesh.points[v];
      }
      EXPECT_GT(moved, 0u);
      quorvane_hybrid_session_delete(still);
      quorvane_mesh_delete(again);
    }
    quorvane_hybrid_session_delete(s);
    quorvane_mesh_delete(in);
  }
}

}  // namespace

// Inputs no layer can be grown over, and layers that cannot fit in the
// model: refused before any work, by a message that names them.
TEST_F(HybridCompute, InputFaultsAndOversizedLayersAreRefusedByName) {
  using Surface = qv_surfaces::Surface;
  struct Row {
    const char *name;
    void (*damage)(Surface &);
    std::vector<std::pair<const char *, const char *>> params;
    int code;
    const char *said;
  };
  const std::vector<Row> rows = {
      {"one flipped triangle", [](Surface &s) { std::swap(s.triangles[0][0], s.triangles[0][1]); }, {}, -8005350,
       "orientation problems detected: triangles 1 and "},
      {"a vertex pushed through the far side",
       [](Surface &s) {
         for (double &x : s.xyz[0]) x *= -1.2;
       },
       {}, -8005360, "Incorrect input data: triangles 1 and "},
      {"a thousand layers", [](Surface &) {},
       {{"normal_direction", "-1"}, {"number_of_boundary_layers", "1000"}, {"height_of_the_first_layer", "0.01"},
        {"boundary_layer_geometric_progression", "1.2"}},
       -8004300, "Invalid boundary layers: 1000 layers"},
      {"a first layer larger than the model", [](Surface &) {},
       {{"normal_direction", "-1"}, {"number_of_boundary_layers", "3"}, {"height_of_the_first_layer", "3"}}, -8004300,
       "Invalid boundary layers: 3 layers"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    Surface sphere = qv_surfaces::icosphere(2);
    r.damage(sphere);
    quorvane_mesh_t *in = qv_surfaces::surface_in_memory(context, sphere);
    quorvane_hybrid_session_t *s = quorvane_hybrid_session_new(context);
    recorder.messages.clear();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run(s, in, r.params), -1);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
    EXPECT_TRUE(has(recorder, r.code, r.said)) << recorder.text();
    quorvane_hybrid_session_delete(s);
    quorvane_mesh_delete(in);
  }
}

namespace {

// An interrupt callback counting its calls that asks to stop from its
// `stop_at`-th on, and notes a call made while another is under way.
struct StopAt {
  std::atomic<int> calls{0}, inside{0};
  int stop_at = INT_MAX;
  std::atomic<bool> overlapped{false};
};
quorvane_status_t stop_at(int *stop, void *data) {
  auto *s = static_cast<StopAt *>(data);
  if (s->inside.fetch_add(1) != 0) s->overlapped = true;
  *stop = ++s->calls >= s->stop_at ? 1 : 0;
  s->inside.fetch_sub(1);
  return 0;
}

// Points and elements of a result, to compare runs.
std::vector<double> digest(quorvane_mesh_t *m) {
  const Output o = read_output(m);
  std::vector<double> d;
  for (const auto &p : o.mesh.points) d.insert(d.end(), p.begin(), p.end());
  d.push_back(-1);
  for (const auto &e : o.mesh.tetrahedra) d.insert(d.end(), e.begin(), e.end());
  d.push_back(-1);
  for (const auto &e : o.mesh.pyramids) d.insert(d.end(), e.begin(), e.end());
  d.push_back(-1);
  for (const auto &e : o.mesh.prisms) d.insert(d.end(), e.begin(), e.end());
  d.push_back(-1);
  for (const auto &e : o.mesh.hexahedra) d.insert(d.end(), e.begin(), e.end());
  return d;
}

const std::vector<std::pair<const char *, const char *>> kThreeLayers = {
    {"number_of_boundary_layers", "3"}, {"height_of_the_first_layer", "0.02"}, {"verbose", "0"}};

// The run asks the interrupt callback before its stages, before each
// layer and through the tetra session it opens: asked to stop at the
// first, the second or a middle call, it ends with -1, its message once
// and no mesh; the session then meshes when not asked.
TEST_F(HybridCompute, AnInterruptStopsTheRunBetweenStages) {
  const qv_surfaces::Surface sphere = inward(qv_surfaces::icosphere(2));
  int calls = 0;
  {
    quorvane_mesh_t *in = qv_surfaces::surface_in_memory(context, sphere);
    quorvane_hybrid_session_t *s = quorvane_hybrid_session_new(context);
    StopAt never;
    quorvane_hybrid_set_interrupt_callback(s, stop_at, &never);
    ASSERT_EQ(run(s, in, kThreeLayers), 0) << recorder.text();
    calls = never.calls;
    quorvane_hybrid_session_delete(s);
    quorvane_mesh_delete(in);
  }
  ASSERT_GE(calls, 8);  // the stages, three layers and the tetra stages
  for (int at : {1, 2, calls / 2}) {
    SCOPED_TRACE(at);
    quorvane_mesh_t *in = qv_surfaces::surface_in_memory(context, sphere);
    quorvane_hybrid_session_t *s = quorvane_hybrid_session_new(context);
    StopAt stop;
    stop.stop_at = at;
    quorvane_hybrid_set_interrupt_callback(s, stop_at, &stop);
    recorder.messages.clear();
    EXPECT_EQ(run(s, in, kThreeLayers), -1);
    EXPECT_EQ(stop.calls, at);
    int said = 0;
    for (const auto &m : recorder.messages) said += m.code == kHybInterrupted;
    EXPECT_EQ(said, 1) << recorder.text();
    EXPECT_FALSE(has(recorder, 8008491, "")) << recorder.text();  // no failure reported for it
    quorvane_mesh_t *out = reinterpret_cast<quorvane_mesh_t *>(1);
    EXPECT_EQ(quorvane_hybrid_get_mesh(s, &out), -1);
    EXPECT_EQ(out, nullptr);
    stop.stop_at = INT_MAX;
    EXPECT_EQ(quorvane_hybrid_compute_mesh(s), 0) << recorder.text();
    EXPECT_FALSE(stop.overlapped);
    quorvane_hybrid_session_delete(s);
    quorvane_mesh_delete(in);
  }
}

}  // namespace

namespace {

// Two hybrid runs at once on two threads in one context, while a third
// thread opens hexa sessions there (each reads the context's banner
// level): the context's settings are only read (its banner level stays the
// application's), the meshers the runs open print no banner, and each
// result is the one a run alone gives.
TEST(ThreadedHybrid, TwoRunsInOneContextLeaveItsSettingsAlone) {
  quorvane_context_t *context = quorvane_context_new();
  ASSERT_NE(context, nullptr);
  quorvane_context_set_message_callback(context, nullptr, nullptr);
  quorvane_context_set_banner(context, 1);
  const qv_surfaces::Surface sphere = inward(qv_surfaces::icosphere(2));
  quorvane_mesh_t *in = qv_surfaces::surface_in_memory(context, sphere);
  struct Run {
    quorvane_hybrid_session_t *session = nullptr;
    qv_test::MessageRecorder recorder;
    int status = 1;
    std::vector<double> result;
  };
  auto start = [&](Run &r) {
    r.session = quorvane_hybrid_session_new(context);
    ASSERT_NE(r.session, nullptr);
    quorvane_hybrid_set_message_callback(r.session, qv_test::MessageRecorder::callback, &r.recorder);
    ASSERT_EQ(quorvane_hybrid_set_surface_mesh(r.session, in), 0);
    for (const auto &[name, value] : kThreeLayers) ASSERT_EQ(quorvane_hybrid_set_param(r.session, name, value), 0);
  };
  auto finish = [&](Run &r) {
    quorvane_mesh_t *out = nullptr;
    if (r.status == 0 && quorvane_hybrid_get_mesh(r.session, &out) == 0) r.result = digest(out);
  };
  Run alone;
  start(alone);
  alone.status = quorvane_hybrid_compute_mesh(alone.session);
  finish(alone);
  ASSERT_EQ(alone.status, 0) << alone.recorder.text();
  Run runs[2];
  for (Run &r : runs) start(r);
  {
    std::atomic<int> running{2};
    std::vector<std::thread> threads;
    for (Run &r : runs)
      threads.emplace_back([&r, &running] {
        r.status = quorvane_hybrid_compute_mesh(r.session);
        --running;
      });
    threads.emplace_back([&] {
      while (running > 0) quorvane_hexa_session_delete(quorvane_hexa_session_new(context));
    });
    for (auto &t : threads) t.join();
  }
  int level = -1;
  quorvane_context_get_banner(context, &level);
  EXPECT_EQ(level, 1);
  for (Run &r : runs) {
    EXPECT_EQ(r.status, 0) << r.recorder.text();
    finish(r);
    EXPECT_EQ(r.result, alone.result);
    EXPECT_EQ(r.recorder.text().find("date of run"), std::string::npos) << r.recorder.text();
    quorvane_hybrid_session_delete(r.session);
  }
  quorvane_hybrid_session_delete(alone.session);
  quorvane_mesh_delete(in);
  quorvane_context_delete(context);
}

}  // namespace
