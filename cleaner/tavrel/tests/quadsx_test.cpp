// The quad post-processor's driver on working meshes from the allocation
// wrappers: its report lines, both phases, the compression, the smoothing
// and its refusal, and running short of memory anywhere.

#include "cleaner/tavrel/srcC/quadsx.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "cleaner/tavrel/srcMesh/surface_smoothing.h"
#include "cleaner/tavrel/srcMesh/transform.h"
#include "cleaner/tavrel/tests/tavrel_kit.h"
#include "testing/alloc_hook.h"
#include "testing/capture.h"

namespace tavrel_test {
namespace {

using namespace tavrel;

class Quadsx : public Tavrel {};

// A planar working mesh copied as the patch entry copies it, with a patch
// of one component round the first `contour` vertices.
struct run_mesh {
  pm_patch_mesh source;
  quadsx_mesh mesh;
  pm_patch patch;
  std::vector<word> edge_counts, edges;
  bool ok = false;  // false only when memory runs out
  run_mesh(const std::vector<double> &uv, const std::vector<word> &elements, word contour) {
    const word nv = static_cast<word>(uv.size() / 2), ne = static_cast<word>(elements.size() / 4);
    ok = pm_patch_mesh_init(source, nv, ne);
    if (!ok) return;
    for (word k = 0; k < nv; ++k) {
      source.uv[2 * k] = uv[2 * k], source.uv[2 * k + 1] = uv[2 * k + 1];
      source.xyz[3 * k] = uv[2 * k], source.xyz[3 * k + 1] = uv[2 * k + 1], source.xyz[3 * k + 2] = 0;
    }
    for (std::size_t i = 0; i < elements.size(); ++i) source.elements[i] = elements[i];
    source.vertex_count = nv, source.element_count = ne, source.nodes_per_element = 4;
    for (word k = 1; k <= contour; ++k) edges.insert(edges.end(), {k, k % contour + 1});
    edge_counts = {contour};
    patch.vertex_count = contour, patch.component_count = 1;
    patch.component_edge_counts = edge_counts.data(), patch.edges = edges.data();
  }
  ~run_mesh() {
    quadsx_mesh_free(mesh);
    pm_patch_mesh_free(source);
  }
  run_mesh(const run_mesh &) = delete;
  run_mesh &operator=(const run_mesh &) = delete;
  int run(word quality_check = 0) {
    quadsx_mesh_free(mesh);
    if (!ok || !quadsx_mesh_copy(mesh, source)) return -99;
    mesh.algorithm = -3;
    return quadsx(mesh, patch, 10.0, quality_check);
  }
  // Live elements counter-clockwise in (u, v); their area.
  double area() const {
    double total = 0;
    for (word e = 0; e < mesh.element_count; ++e) {
      const word *v = mesh.element_vertices + 4 * e;
      const word n = v[3] == 0 ? 3 : 4;
      double a = 0;
      for (word k = 0; k < n; ++k) {
        const double *p = mesh.uv + 2 * (v[k] - 1), *q = mesh.uv + 2 * (v[(k + 1) % n] - 1);
        a += (p[0] * q[1] - q[0] * p[1]) / 2;
      }
      EXPECT_GT(a, 0.0) << "element " << e + 1;
      total += a;
    }
    return total;
  }
  word triangles() const {
    word n = 0;
    for (word e = 0; e < mesh.element_count; ++e) n += mesh.element_vertices[4 * e + 3] == 0;
    return n;
  }
};

// The fan of the fan treatments' tests: P = 1 between the squares F and E,
// n triangles in between (2 and 3 the other contour vertices).
void fan(int n, std::vector<double> &uv, std::vector<word> &elements) {
  const double h = std::sqrt(0.5);
  uv = {0, 0, -h, -h, h, -h, -2 * h, 0, 2 * h, 0};
  for (int i = 0; i <= n; ++i) {
    const double a = 3.141592653589793 * (0.75 - 0.5 * i / n);
    uv.insert(uv.end(), {std::cos(a), std::sin(a)});
  }
  elements = {2, 1, 6, 4};
  for (int i = 1; i <= n; ++i) elements.insert(elements.end(), {1, 6 + i, 5 + i, 0});
  elements.insert(elements.end(), {1, 3, 5, 6 + n});
}

TEST_F(Quadsx, ReportLinesAndPhases) {
  struct row {
    const char *name;
    std::vector<double> uv;
    std::vector<word> elements;
    word contour;
    std::string report;
    word elements_after, triangles_after;
  };
  const std::vector<double> two_squares = {0, 0, 1, 0, 2, 0, 2, 1, 1, 1, 0, 1};
  const std::vector<row> rows = {
      {"no contour triangle",
       two_squares,
       {1, 2, 5, 6, 2, 3, 4, 5},
       6,
       "2 elements BEFORE the compression \n2 elements AFTER the compression \n",
       2,
       0},
      {"two triangles merged in the first pass",
       {0, 0, 1, 0, 1, 1, 0, 1},
       {1, 2, 3, 0, 1, 3, 4, 0},
       4,
       "2 elements BEFORE the compression \n1 elements AFTER the compression \n",
       1,
       0},
      {"a lone triangle: a pass changes nothing",
       {0, 0, 1, 0, 0, 1},
       {1, 2, 3, 0},
       3,
       "1 triangles were present on the contour before deleting them. \n"
       "And then 1 triangles on the contour left. \n"
       "1 elements BEFORE the compression \n1 elements AFTER the compression \n",
       1,
       1},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    run_mesh m(r.uv, r.elements, r.contour);
    qv_test::StdoutCapture out;
    ASSERT_EQ(m.run(), 0);
    EXPECT_EQ(out.finish(), r.report);
    EXPECT_EQ(m.mesh.element_count, r.elements_after);
    EXPECT_EQ(m.triangles(), r.triangles_after);
    EXPECT_EQ(m.mesh.vertex_count, static_cast<word>(r.uv.size() / 2));
  }
}

TEST_F(Quadsx, FansLoseTheirContourTriangles) {
  // Through both phases: the fans of one to five triangles end with no
  // triangle at P, the deleted records compressed away, every element
  // counter-clockwise, the area kept and the contour vertices unmoved.
  for (int n = 1; n <= 5; ++n)
    for (word check : {word{0}, word{1}}) {
      SCOPED_TRACE("n " + std::to_string(n) + " check " + std::to_string(check));
      std::vector<double> uv;
      std::vector<word> elements;
      fan(n, uv, elements);
      run_mesh m(uv, elements, 3);
      // The fan's other vertices stand for the rest of the patch's border:
      // the smoothing keeps them as it keeps imposed points.
      m.patch.interior_vertex_count = static_cast<word>(uv.size() / 2) - 3;
      const double before = [&] {
        double a = 0;
        for (std::size_t e = 0; e < elements.size() / 4; ++e) {
          const word *v = elements.data() + 4 * e;
          const word k = v[3] == 0 ? 3 : 4;
          for (word s = 0; s < k; ++s) {
            const double *p = uv.data() + 2 * (v[s] - 1), *q = uv.data() + 2 * (v[(s + 1) % k] - 1);
            a += (p[0] * q[1] - q[0] * p[1]) / 2;
          }
        }
        return a;
      }();
      qv_test::StdoutCapture out;
      ASSERT_EQ(m.run(check), 0);
      const std::string text = out.finish();
      EXPECT_EQ(text.find("triangles on the contour left"), std::string::npos) << text;
      EXPECT_NEAR(m.area(), before, 1e-12);
      for (word e = 0; e < m.mesh.element_count; ++e) {
        const word *v = m.mesh.element_vertices + 4 * e;
        if (v[3] == 0) {
          EXPECT_TRUE(v[0] > 3 && v[1] > 3 && v[2] > 3) << "contour triangle " << e + 1;
        }
      }
      for (word k = 0; k < 6; ++k) EXPECT_EQ(m.mesh.uv[k], uv[static_cast<std::size_t>(k)]);
    }
}

// A surface round the free vertex of the smoothing test: (0.7, 0.7) +
// a linear map of (u - 0.7, v - 0.7), the map the test sets.
double warp_map[6];
int warped(word, const double *uv, double *xyz, word count) {
  for (word k = 0; k < count; ++k) {
    const double u = uv[2 * k] - 0.7, v = uv[2 * k + 1] - 0.7;
    xyz[3 * k] = 0.7 + warp_map[0] * u + warp_map[1] * v;
    xyz[3 * k + 1] = 0.7 + warp_map[2] * u + warp_map[3] * v;
    xyz[3 * k + 2] = warp_map[4] * u + warp_map[5] * v;
  }
  return 0;
}

TEST_F(Quadsx, SmoothingThatFoldsAQuadrangleIsDropped) {
  // Four squares round the free vertex 9, put off centre at (0.7, 0.7): the
  // smoothing moves it. On a plane the move is kept; on a surface where the
  // smoothed position folds a quadrangle (the smoothing alone, run on the
  // same data here, shows the fold) every vertex stays where it was.
  const std::vector<double> uv = {0, 0, 1, 0, 2, 0, 2, 1, 2, 2, 1, 2, 0, 2, 0, 1, 0.7, 0.7};
  const std::vector<word> elements = {1, 2, 9, 8, 2, 3, 4, 9, 9, 4, 5, 6, 8, 9, 6, 7};
  const double plane[6] = {1, 0, 0, 1, 0, 0},
               folding[6] = {-0.454766, 0.398108, -1.71012, -2.05781, 2.01488, 2.07033};
  pm_set_surface_callback(warped);
  pm_sticky_value(1);
  for (const double *map : {plane, folding}) {
    const bool folds = map == folding;
    SCOPED_TRACE(folds ? "folding surface" : "plane");
    std::copy(map, map + 6, warp_map);
    // The smoothing alone.
    std::vector<double> x2 = uv, x3;
    for (std::size_t k = 0; k < uv.size() / 2; ++k) x3.insert(x3.end(), {uv[2 * k], uv[2 * k + 1], 0.0});
    std::vector<word> words(20000, 0);
    pm_memory M{words.data()};
    praldy(M, 20000);
    pm_reset_scaling();
    double quality = 0;
    regv25(M, x2.data(), x3.data(), elements.data(), 4, 4, 9, 8, 3, 3, quality);
    ASSERT_NE(x2[16], 0.7);
    bool folded = false;
    for (int e = 0; e < 4; ++e) {
      word fold = 0;
      quadsx_quad_quality(x3.data(), elements.data() + 4 * e, fold);
      folded = folded || fold != 0;
    }
    ASSERT_EQ(folded, folds);
    // Through the post-processor.
    run_mesh m(uv, elements, 8);
    qv_test::StdoutCapture out;
    ASSERT_EQ(m.run(), 0);
    out.finish();
    if (folds) {
      EXPECT_EQ(std::vector<double>(m.mesh.uv, m.mesh.uv + 18), uv);
      EXPECT_EQ(m.mesh.xyz[24], 0.7);
      EXPECT_EQ(m.mesh.xyz[26], 0.0);
    } else {
      EXPECT_DOUBLE_EQ(m.mesh.uv[16], x2[16]);
      EXPECT_DOUBLE_EQ(m.mesh.uv[17], x2[17]);
    }
  }
}

TEST_F(Quadsx, SoundnessOfTheResult) {
  // What the patch entry asks of a result before it takes it.
  struct row {
    const char *name;
    std::vector<double> uv;
    std::vector<word> elements;
    bool sound;
  };
  const std::vector<row> rows = {
      {"a square and a triangle", {0, 0, 1, 0, 1, 1, 0, 1, 2, 0}, {1, 2, 3, 4, 2, 5, 3, 0}, true},
      {"a dart: reflex at its fourth corner", {0, 0, 1, 0, 1, 1, 0.8, 0.3}, {1, 2, 3, 4}, false},
      {"a clockwise triangle", {0, 0, 1, 0, 0, 1}, {1, 3, 2, 0}, false},
      {"a vertex beyond the count", {0, 0, 1, 0, 0, 1}, {1, 2, 4, 0}, false},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    run_mesh m(r.uv, r.elements, 0);
    quadsx_mesh_free(m.mesh);
    ASSERT_TRUE(quadsx_mesh_copy(m.mesh, m.source));
    EXPECT_EQ(quadsx_mesh_is_sound(m.mesh), r.sound);
  }
}

// The patch mesh's content, for comparisons.
std::vector<double> content(const pm_patch_mesh &m) {
  std::vector<double> c(m.xyz, m.xyz + 3 * m.vertex_count);
  c.insert(c.end(), m.uv, m.uv + 2 * m.vertex_count);
  c.insert(c.end(), m.elements, m.elements + m.nodes_per_element * m.element_count);
  c.insert(c.end(), {double(m.vertex_count), double(m.element_count), double(m.nodes_per_element)});
  return c;
}

TEST_F(Quadsx, ShortOfMemoryAnywhere) {
  // Whichever allocation fails, the post-processor as the patch entry runs
  // it leaves the algorithm's mesh as it was or makes the mesh it makes
  // with all the memory it asks for (a failure it recovers from), never a
  // third; no leak.
  std::vector<double> uv;
  std::vector<word> elements;
  fan(4, uv, elements);
  std::vector<double> algorithms, full;
  {
    run_mesh m(uv, elements, 3);
    algorithms = content(m.source);
    qv_test::StdoutCapture out;
    ASSERT_TRUE(quadsx_post_process(m.source, m.patch, 10.0, 0, nullptr, 0, -3));
    out.finish();
    full = content(m.source);
    ASSERT_NE(full, algorithms);
  }
  int kept = 0, made = 0;
  int failed = qv_test::for_each_allocation_failure(
      [&] {
        std::unique_ptr<run_mesh> m;
        {
          qv_test::allocation_failures_held held;
          m = std::make_unique<run_mesh>(uv, elements, 3);
        }
        qv_test::StdoutCapture out;
        const bool done = quadsx_post_process(m->source, m->patch, 10.0, 0, nullptr, 0, -3);
        out.finish();
        const std::vector<double> now = content(m->source);
        EXPECT_EQ(now, done ? full : algorithms);
        ++(done ? made : kept);
      },
      [] {});
  EXPECT_GT(failed, 0);
  EXPECT_GT(kept, 0);
}

// Treatments that undo each other: one pass removes two contour triangles
// and makes a new one, the next only makes one, so no pass leaves the count
// as it was.
int g_treatments = 0;
void undoing_treatment(quadsx_processor &, quadsx_mesh &mesh, double, word &remaining, word triangle, word &,
                       word &, word &, word) {
  if (++g_treatments % 2 == 1) remaining -= 2;
  mesh.new_contour_triangle = triangle;
}

TEST_F(Quadsx, SecondPhaseOfUndoingTreatmentsEndsWithinItsBound) {
  // A lone contour triangle (nothing to merge with), its treatments
  // alternating the count 3 -> 2 -> 3: the list of one slot gets 1 + 10
  // passes after the first, then the phase stops.
  run_mesh m({0, 0, 1, 0, 0, 1}, {1, 2, 3, 0}, 3);
  ASSERT_TRUE(m.ok && quadsx_mesh_copy(m.mesh, m.source));
  m.mesh.algorithm = -3;
  const word n0 = quadsx_mark_vertices(m.mesh, 3, 1, m.patch.component_edge_counts, m.patch.edges);
  ASSERT_EQ(n0, 1);
  quadsx_processor processor;
  ASSERT_TRUE(quadsx_processor_init(processor, m.mesh));
  ASSERT_EQ(quadsx_build_adjacency(processor), 0);
  word slots[2] = {0, 1}, remaining = 3, vertex_count = 3;
  g_treatments = 0;
  qv_test::StdoutCapture out;
  const word passes = quadsx_second_phase(processor, m.mesh, m.patch, slots, 1, 10.0, 1, remaining, vertex_count,
                                          n0, undoing_treatment);
  const std::string text = out.finish();
  EXPECT_EQ(passes, 12);
  EXPECT_EQ(g_treatments, 12);
  EXPECT_EQ(remaining, 3);
  EXPECT_EQ(slots[1], 1);
  EXPECT_EQ(text, "");  // stopped by the bound, not by a quiet pass
  quadsx_processor_release(processor);
}

}  // namespace
}  // namespace tavrel_test
