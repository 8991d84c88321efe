// The layer meshing stage through the session: layers on an icosphere with
// the session's heights, messages and pool.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <cmath>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "hybrid/src/hyb_layer_meshing.h"
#include "hybrid/src/hyb_normals_stage.h"
#include "hybrid/tests/hyb_fixture.h"
#include "hybrid/tests/hyb_layer_fixture.h"
#include "hybrid/tests/kit/mixed_mesh_check.h"
#include "quorvane/alloc.h"
#include "testing/alloc_hook.h"
#include "testing/capture.h"
#include "testing/surface_io.h"

namespace {

using HybridLayerMeshing = HybridSessionTest;

int count_lines(const qv_test::MessageRecorder &recorder, const std::string &start) {
  int n = 0;
  for (const auto &m : recorder.messages) n += m.description.rfind(start, 0) == 0;
  return n;
}

TEST_F(HybridLayerMeshing, ThreeLayersGrowWithTheProgression) {
  ASSERT_EQ(set("verbose", "5"), 0);
  ASSERT_EQ(set("number_of_boundary_layers", "3"), 0);
  ASSERT_EQ(set("boundary_layer_geometric_progression", "1.2"), 0);
  ASSERT_EQ(set("max_number_of_threads", "2"), 0);
  hyb_layer_fixture::InwardSphere sphere(context, 2, 3, 0.1, 0.1);
  ASSERT_NE(sphere.k, nullptr);
  kmesh *k = sphere.k;
  const int n = k->vertex_count, nt = k->triangle_count;
  std::vector<double> face_heights(nt);
  ASSERT_EQ(hyb_layer_meshing(session, k, n, face_heights.data(), 0.1, 1.2), 0);
  EXPECT_EQ(session->layer_thread_pool, nullptr);
  EXPECT_EQ(k->hexahedron_count, 3 * nt);
  EXPECT_NEAR(k->current_height, 0.1728, 1e-12);
  EXPECT_NEAR(face_heights[0], 0.144, 1e-12);
  EXPECT_EQ(count_lines(recorder, "      ** layer "), 3);
  // Each column: 0.1, 0.12, 0.144 along its normal.
  const hyb_vertex_record &p0 = k->vertices[0], &p3 = k->vertices[3 * n];
  EXPECT_NEAR(std::sqrt(p0.x * p0.x + p0.y * p0.y + p0.z * p0.z) -
                  std::sqrt(p3.x * p3.x + p3.y * p3.y + p3.z * p3.z),
              0.364, 1e-12);
  const hyb_kit::Report r = hyb_kit::check(hyb_layer_fixture::layer_mesh(k));
  EXPECT_TRUE(r.valid()) << (r.faults.empty() ? "" : r.faults[0]);
  EXPECT_EQ(r.elements, 3 * nt);
  EXPECT_EQ(r.boundary.size(), 2u * nt);
}

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// Debug files only with debug on and a directory set, and only there; the
// trace lines only with debug on.
TEST_F(HybridLayerMeshing, DebugFilesGoOnlyToTheCallersDirectory) {
  char made[] = "dbgXXXXXX";
  ASSERT_NE(mkdtemp(made), nullptr);
  const std::string dir = made;
  EXPECT_EQ(quorvane_hybrid_set_debug_directory(session, "no/such/dir"), -1);
  EXPECT_EQ(quorvane_hybrid_set_debug_directory(nullptr, made), -1);
  ASSERT_EQ(set("number_of_boundary_layers", "2"), 0);
  const char *const files[] = {"interface-layer0_hybridbg.mesh", "interface-layer1_hybridbg.mesh",
                               "surface_top-blayer1.mesh", "surface_top-blayer2.mesh", "input-bl.mesh",
                               "multinorm2_hybridbg.mesh"};
  struct Case {
    bool debug;
    const char *directory;
  } const cases[] = {{false, made}, {true, ""}, {true, made}};
  for (const Case &c : cases) {
    ASSERT_EQ(set("debug", c.debug ? "yes" : "no"), 0);
    ASSERT_EQ(quorvane_hybrid_set_debug_directory(session, c.directory), 0);
    hyb_layer_fixture::InwardSphere sphere(context, 1, 2, 0.05, 0.05);
    ASSERT_NE(sphere.k, nullptr);
    quorvane_free(sphere.k->normals);
    sphere.k->normals = nullptr;
    qv_test::StdoutCapture out;
    hyb_front *front = nullptr;
    ASSERT_EQ(hyb_normals_callback_single(session, sphere.k, &front), 0);
    hyb_front_free(front);
    ASSERT_EQ(hyb_normals_callback_multi(session, sphere.k, &front), 0);  // given normals now: the warning road
    hyb_front_free(front);
    ASSERT_EQ(hyb_layer_meshing(session, sphere.k, sphere.k->vertex_count, nullptr, 0.05, 1.0), 0);
    std::fflush(stdout);
    const std::string printed = out.finish();
    const bool written = c.debug && c.directory[0] != '\0';
    for (const char *f : files) {
      EXPECT_EQ(exists(dir + "/" + f), written) << f << " debug " << c.debug;
      EXPECT_FALSE(exists(f)) << f << ": never in the current directory";
    }
    EXPECT_EQ(printed.find(" max mem (begin) ") != std::string::npos, c.debug);
    EXPECT_EQ(printed.find(" nbv_init ") != std::string::npos, c.debug);
  }
  EXPECT_NE(qv_test::read_file(dir + "/interface-layer1_hybridbg.mesh").find("Triangles"), std::string::npos);
  EXPECT_NE(qv_test::read_file(dir + "/surface_top-blayer2.mesh").find("Hexahedra"), std::string::npos);
}

TEST_F(HybridLayerMeshing, NoLayersOnlyStartsAndStopsThePool) {
  hyb_layer_fixture::InwardSphere sphere(context, 1, 0, 0.1, 0.1);
  ASSERT_NE(sphere.k, nullptr);
  const int nv = sphere.k->vertex_count, nt = sphere.k->triangle_count;
  ASSERT_EQ(hyb_layer_meshing(session, sphere.k, nv, nullptr, 0.1, 1.0), 0);
  EXPECT_EQ(session->layer_thread_pool, nullptr);
  EXPECT_EQ(sphere.k->vertex_count, nv);
  EXPECT_EQ(sphere.k->triangle_count, nt);
  EXPECT_EQ(sphere.k->hexahedron_count, 0);
}

// Every allocation of a two-layer stage failing in turn: a complete run or
// -5, never a leak, and the pool always stopped.
TEST_F(HybridLayerMeshing, EveryAllocationFailureStopsTheStageCleanly) {
  ASSERT_EQ(set("number_of_boundary_layers", "2"), 0);
  ASSERT_EQ(set("max_number_of_threads", "2"), 0);
  hyb_layer_fixture::InwardSphere *sphere = nullptr;
  int runs = 0, complete = 0, stopped = 0, no_pool = 0, other = 0;
  const int failed = qv_test::for_each_allocation_failure(
      [&] {
        ++runs;
        {
          qv_test::allocation_failures_held held;
          sphere = new hyb_layer_fixture::InwardSphere(context, 1, 2, 0.1, 0.1);
        }
        if (sphere->k == nullptr) return;
        const int n = sphere->k->vertex_count;
        const int status = hyb_layer_meshing(session, sphere->k, n, nullptr, 0.1, 1.0);
        // Memory every time (-5), the workers' pool's own before any layer.
        const bool before_layers = status == -5 && sphere->k->current_layer == 0;
        complete += status == 0, stopped += status == -5 && !before_layers, no_pool += before_layers;
        other += status != 0 && status != -5;
        if (before_layers) {
          EXPECT_EQ(sphere->k->vertex_count, n);  // no layer started
        }
        if (status == 0) {
          EXPECT_TRUE(hyb_kit::check(hyb_layer_fixture::layer_mesh(sphere->k)).valid());
          EXPECT_EQ(sphere->k->hexahedron_count, 2 * sphere->k->triangle_count);
        }
        EXPECT_EQ(session->layer_thread_pool, nullptr);
      },
      [&] {
        qv_test::allocation_failures_held held;
        delete sphere;
        sphere = nullptr;
      });
  EXPECT_GT(failed, 0);
  EXPECT_GE(complete, 1);
  EXPECT_GT(stopped, 0);
  EXPECT_GT(no_pool, 0);  // the pool's own allocations: -5 before any layer
  EXPECT_EQ(complete + stopped + no_pool, runs);  // every run got to the stage
  EXPECT_EQ(other, 0);
}

// The working mesh of `mesh` with room for `layers`, every first height
// `height` and the vectors of the normals stage; null when a step fails.
kmesh *with_computed_normals(quorvane_hybrid_session_t *session, quorvane_context_t *context, quorvane_mesh_t *mesh,
                             int layers, double height) {
  kmesh *k = kmesh_new_from_mesh(context, mesh, layers, 0);
  if (!k) return nullptr;
  quorvane_free(k->normals);
  k->normals = nullptr;
  for (int v = 0; v < k->vertex_count; ++v) k->heights[v] = height;
  hyb_front *front = nullptr;
  if (hyb_normals_callback_single(session, k, &front) != 0) {
    kmesh_free(k);
    return nullptr;
  }
  hyb_front_free(front);
  return k;
}

// A unit box of n x n squares a face, its triangles looking inside.
qv_surfaces::Surface inward_box(int n) {
  qv_surfaces::Surface s;
  for (int axis = 0; axis < 3; ++axis)
    for (int side = 0; side < 2; ++side) {
      const int base = static_cast<int>(s.xyz.size());
      for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) {
          std::array<double, 3> p{};
          p[axis] = side, p[(axis + 1) % 3] = double(i) / n, p[(axis + 2) % 3] = double(j) / n;
          s.xyz.push_back(p);
        }
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
          const int a = base + i * (n + 1) + j, b = a + n + 1;
          // (axis + 1) x (axis + 2) is +axis: side 0 looks inside as it is.
          if (side == 0)
            s.triangles.push_back({a, b, b + 1}), s.triangles.push_back({a, b + 1, a + 1});
          else
            s.triangles.push_back({a, b + 1, b}), s.triangles.push_back({a, a + 1, b + 1});
        }
    }
  qv_surfaces::weld(s);
  return s;
}

// Three layers inside a box, vectors from the normals stage: the concave
// edges and corners (seen from inside) grow valid elements.
TEST_F(HybridLayerMeshing, ThreeLayersInsideABox) {
  ASSERT_EQ(set("number_of_boundary_layers", "3"), 0);
  const qv_surfaces::Surface box = inward_box(8);
  quorvane_mesh_t *mesh = qv_surfaces::surface_in_memory(context, box);
  kmesh *k = with_computed_normals(session, context, mesh, 3, 0.02);
  ASSERT_NE(k, nullptr);
  const int nt = k->triangle_count;
  ASSERT_EQ(hyb_layer_meshing(session, k, k->vertex_count, nullptr, 0.02, 1.0), 0);
  const hyb_kit::Report r = hyb_kit::check(hyb_layer_fixture::layer_mesh(k), true);
  EXPECT_TRUE(r.valid()) << (r.faults.empty() ? "" : r.faults[0]);
  EXPECT_EQ(r.elements, 3 * nt);
  EXPECT_EQ(r.collapsed, 0);
  EXPECT_NEAR(r.volume, 1 - std::pow(1 - 2 * 0.06, 3), 1e-9);
  kmesh_free(k);
  quorvane_mesh_delete(mesh);
}

}  // namespace

namespace {

// 120 layers of 0.009 inside a unit sphere (four workers): the columns
// reach the centre at layer 111, so collisions must still be tested there
// (one item type a layer, each freed; types that ran out past about 100
// layers held nothing): valid after following the links.
TEST_F(HybridLayerMeshing, HundredTwentyLayersStillTestCollisions) {
  ASSERT_EQ(set("number_of_boundary_layers", "120"), 0);
  ASSERT_EQ(set("collision_mode", "stop"), 0);
  ASSERT_EQ(set("max_number_of_threads", "4"), 0);
  hyb_layer_fixture::InwardSphere sphere(context, 1, 120, 0.009, 0.009);
  ASSERT_NE(sphere.k, nullptr);
  kmesh *k = sphere.k;
  const int n = k->vertex_count, nt = k->triangle_count;
  ASSERT_EQ(hyb_layer_meshing(session, k, n, nullptr, 0.009, 1.0), 0);
  EXPECT_EQ(k->hexahedron_count, 120 * nt);
  const hyb_kit::Report r = hyb_kit::check(hyb_layer_fixture::layer_mesh(k), true);
  EXPECT_TRUE(r.valid()) << (r.faults.empty() ? "" : r.faults[0]);
  EXPECT_GT(r.collapsed, 0);
  // The first held element comes near the centre, past layer 100.
  int first_held = 0;
  for (int e = 0; e < k->hexahedron_count && first_held == 0; ++e) {
    const int *c = k->hexahedra[e].v + kHybVolumeVertex;
    bool flat = true;
    for (int i = 0; i < 4; ++i) flat = flat && k->vertices[c[4 + i]].link == c[i];
    if (flat) first_held = k->hexahedra[e].v[kHybVolumeRef];
  }
  EXPECT_GT(first_held, 100);
  // No layer vertex got past the centre along its normal.
  for (int v = n; v < k->vertex_count; ++v) {
    const hyb_vertex_record &p = k->vertices[v];
    const hyb_vertex_record &root = k->vertices[v % n];
    EXPECT_GT(p.x * root.x + p.y * root.y + p.z * root.z, 0) << v;
  }
}

}  // namespace

namespace {

// Two boxes 0.05 apart, their layers (3 x 0.02, vectors from the normals
// stage) growing outwards and so into the gap from both sides: after
// following the links nothing is inverted, no layer element crosses the
// gap's mid-plane, and the held columns lie flat on their bottoms; with
// shrinking no column is held: the third layer thins to fit.
TEST_F(HybridLayerMeshing, TwoBoxesGrowIntoTheirGap) {
  for (const char *mode : {"stop", "shrink"}) {
    SCOPED_TRACE(mode);
    const bool stop = mode[1] == 't';
    ASSERT_EQ(set("collision_mode", mode), 0);
    ASSERT_EQ(set("number_of_boundary_layers", "3"), 0);
    qv_surfaces::Surface two = inward_box(4);
    for (auto &t : two.triangles) std::swap(t[1], t[2]);  // outwards: the layers grow outside
    const int nv = static_cast<int>(two.xyz.size());
    const std::size_t nt = two.triangles.size();
    for (int v = 0; v < nv; ++v) two.xyz.push_back({two.xyz[v][0] + 1.05, two.xyz[v][1], two.xyz[v][2]});
    for (std::size_t t = 0; t < nt; ++t)
      two.triangles.push_back({two.triangles[t][0] + nv, two.triangles[t][1] + nv, two.triangles[t][2] + nv});
    quorvane_mesh_t *mesh = qv_surfaces::surface_in_memory(context, two);
    kmesh *k = with_computed_normals(session, context, mesh, 3, 0.02);
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(hyb_layer_meshing(session, k, k->vertex_count, nullptr, 0.02, 1.0), 0);
    const hyb_kit::Mesh m = hyb_layer_fixture::layer_mesh(k);
    const hyb_kit::Report r = hyb_kit::check(m, true);
    EXPECT_TRUE(r.valid()) << (r.faults.empty() ? "" : r.faults[0]);
    if (stop)
      EXPECT_GT(r.collapsed, 0);
    else
      EXPECT_EQ(r.collapsed, 0);
    auto followed = [&](int p) {
      while (m.link[p] != -1) p = m.link[p];
      return m.points[p];
    };
    const double mid = 1.025;
    int crossing = 0, in_gap = 0;
    auto side = [&](const auto &corners) {
      int below = 0, above = 0;
      for (int p : corners) {
        const double x = followed(p)[0];
        below += x < mid - 1e-12, above += x > mid + 1e-12;
      }
      crossing += below > 0 && above > 0;
    };
    for (const auto &e : m.prisms) side(e);
    for (const auto &e : m.hexahedra) side(e);
    // The first layer (0.02) fits the gap on both sides.
    for (const auto &e : m.prisms)
      for (int p : e) in_gap += followed(p)[0] > 1.0 + 1e-9 && followed(p)[0] < 1.05 - 1e-9;
    EXPECT_EQ(crossing, 0);
    EXPECT_GT(in_gap, 0);
    // Held elements (each top corner following its own bottom) lie on their
    // bottoms.
    int held = 0;
    for (int e = 0; e < k->hexahedron_count; ++e) {
      const int *c = k->hexahedra[e].v + kHybVolumeVertex;
      bool flat = true;
      for (int i = 0; i < 4; ++i) flat = flat && k->vertices[c[4 + i]].link == c[i];
      if (!flat) continue;
      ++held;
      for (int i = 0; i < 4; ++i) {
        const std::array<double, 3> top = followed(c[4 + i]), bottom = followed(c[i]);
        EXPECT_EQ(top, bottom) << e;
      }
  }
  if (stop)
    EXPECT_GT(held, 0);
  else
    EXPECT_EQ(held, 0);
  kmesh_free(k);
  quorvane_mesh_delete(mesh);
  }
}

}  // namespace

namespace {

// A cube [0, n]^3 of n x n quadrangles a face, looking inside, welded; the
// vertices of the top face (z = n) numbered first. Every quadrangle has
// tag 2 but those of `selected` on the bottom face (z = 0), which get tag 1.
struct QuadCube {
  int n;
  std::vector<std::array<double, 3>> xyz;
  std::vector<std::array<int, 4>> quads;
  std::vector<int> tags;
  std::map<std::array<int, 3>, int> ids;
  int vertex(std::array<int, 3> p) {
    auto [it, fresh] = ids.emplace(p, static_cast<int>(xyz.size()));
    if (fresh) xyz.push_back({double(p[0]), double(p[1]), double(p[2])});
    return it->second;
  }
  QuadCube(int n_, const std::vector<std::array<int, 2>> &selected) : n(n_) {
    const int order[6][2] = {{2, 1}, {2, 0}, {0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (const auto &[axis, side] : order)
      for (int u = 0; u < n; ++u)
        for (int v = 0; v < n; ++v) {
          std::array<int, 4> c{};
          const int du[4] = {0, 1, 1, 0}, dv[4] = {0, 0, 1, 1};
          for (int i = 0; i < 4; ++i) {
            std::array<int, 3> p{};
            p[axis] = side * n, p[(axis + 1) % 3] = u + du[i], p[(axis + 2) % 3] = v + dv[i];
            c[i] = vertex(p);
          }
          // (axis + 1) x (axis + 2) is +axis: inwards on side 0.
          if (side == 1) std::swap(c[1], c[3]);
          quads.push_back(c);
          bool chosen = false;
          // On z = 0, u runs along x and v along y.
          for (const auto &s : selected) chosen = chosen || (axis == 2 && side == 0 && s[0] == u && s[1] == v);
          tags.push_back(chosen ? 1 : 2);
        }
  }
  quorvane_mesh_t *in_memory(quorvane_context_t *ctx) const {
    quorvane_mesh_t *m = quorvane_mesh_new_in_memory(ctx);
    quorvane_mesh_set_vertex_count(m, static_cast<int>(xyz.size()));
    for (std::size_t i = 0; i < xyz.size(); ++i) quorvane_mesh_set_vertex_coordinates(m, static_cast<int>(i) + 1, xyz[i].data());
    quorvane_mesh_set_quadrangle_count(m, static_cast<int>(quads.size()));
    for (std::size_t q = 0; q < quads.size(); ++q) {
      const int c[4] = {quads[q][0] + 1, quads[q][1] + 1, quads[q][2] + 1, quads[q][3] + 1};
      quorvane_mesh_set_quadrangle_vertices(m, static_cast<int>(q) + 1, c);
      quorvane_mesh_set_quadrangle_tag(m, static_cast<int>(q) + 1, &tags[q]);
    }
    return m;
  }
};

// One layer on the tag-1 quadrangles of a cube's bottom face, in debug
// mode: the unselected quadrangles around them grow elements with some top
// corners stopped, and the front update splits them by the three patterns.
TEST_F(HybridLayerMeshing, FrontUpdateSplitsQuadranglesByTheirStoppedCorners) {
  ASSERT_EQ(set("number_of_boundary_layers", "1"), 0);
  ASSERT_EQ(set("debug", "yes"), 0);
  ASSERT_EQ(hyb_tag_height_append(session->tag_heights, 1, 0.1), 0);
  session->tag_heights_given = 1;
  // (1, 1) and (3, 3) meet at a corner of (2, 2); (5, 1), (6, 1), (5, 2)
  // make an L around a corner of (6, 2).
  const QuadCube cube(8, {{1, 1}, {3, 3}, {5, 1}, {6, 1}, {5, 2}});
  quorvane_mesh_t *mesh = cube.in_memory(context);
  kmesh *k = with_computed_normals(session, context, mesh, 1, 0.1);
  ASSERT_NE(k, nullptr);
  const int n = k->vertex_count, nq = k->quadrangle_count;
  qv_test::StdoutCapture out;
  ASSERT_EQ(hyb_layer_meshing(session, k, n, nullptr, 0.1, 1.0), 0);
  std::fflush(stdout);
  const std::string printed = out.finish();
  for (const char *line : {"front update 5\n", "front update 6\n", "front update 7\n"})
    EXPECT_NE(printed.find(line), std::string::npos) << line;
  const hyb_kit::Report r = hyb_kit::check(hyb_layer_fixture::layer_mesh(k), true);
  EXPECT_TRUE(r.valid()) << (r.faults.empty() ? "" : r.faults[0]);
  // Each split quadrangle became two triangles over the listed diagonal
  // (faces now stand on the layer's copies, v + n).
  auto id = [&](int x, int y) { return cube.ids.at({x, y, 0}); };
  struct Split {
    std::array<int, 2> quad;
    std::array<int, 4> diagonal;  // x0, y0, x1, y1
    const char *pattern;
  } const splits[] = {{{6, 2}, {7, 2, 6, 3}, "7: the stopped corner's neighbours"},
                      {{2, 2}, {2, 2, 3, 3}, "6: the two grown corners"},
                      {{0, 0}, {0, 0, 1, 1}, "5: through the one grown corner"}};
  int splits_seen = 0;
  for (const Split &s : splits) {
    std::set<int> corners;
    for (int dx = 0; dx < 2; ++dx)
      for (int dy = 0; dy < 2; ++dy) corners.insert(id(s.quad[0] + dx, s.quad[1] + dy));
    const int a = id(s.diagonal[0], s.diagonal[1]), b = id(s.diagonal[2], s.diagonal[3]);
    int found = 0;
    for (int t = 0; t < k->triangle_count; ++t) {
      const int *c = k->triangles[t].v + kHybFaceVertex;
      std::set<int> mine;
      for (int i = 0; i < 3; ++i) mine.insert(c[i] >= n ? c[i] - n : c[i]);
      if (!std::includes(corners.begin(), corners.end(), mine.begin(), mine.end())) continue;
      ++found;
      EXPECT_TRUE(mine.count(a) && mine.count(b)) << s.pattern;
      EXPECT_EQ(k->triangles[t].v[kHybFaceRef], 2) << s.pattern;
    }
    EXPECT_EQ(found, 2) << s.pattern;
    splits_seen += found / 2;
  }
  EXPECT_EQ(k->quadrangle_count + k->triangle_count / 2, nq);  // every split quadrangle gave two triangles
  EXPECT_EQ(splits_seen, 3);
  kmesh_free(k);
  quorvane_mesh_delete(mesh);
}

}  // namespace
