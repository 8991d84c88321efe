// The triangulations end to end through the patch entry, each result
// checked by a checker of its own: contour edges used once, every other
// edge twice, triangles oriented like the contour, areas summing to the
// domain's, the angles round each vertex closing (no overlap), given
// points unchanged and first, no unused vertex.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "cleaner/tavrel/srcMesh/planar.h"
#include "cleaner/tavrel/tests/front_fixture.h"
#include "cleaner/tavrel/tests/patch_kit.h"
#include "cleaner/tavrel/tests/quad_mesh_check.h"
#include "testing/alloc_hook.h"
#include "testing/capture.h"
#include "testing/full_tests.h"
#include "testing/surface_io.h"

namespace tavrel_test {
namespace {

using namespace tavrel;

struct contour_case {
  std::string name;
  std::vector<std::vector<double>> components;  // outer first, counter-clockwise; holes clockwise
};

// A wavy closed curve of n points round (cx, cy).
std::vector<double> star(double cx, double cy, double r, int n) {
  std::vector<double> p;
  for (int i = 0; i < n; ++i) {
    double a = 2 * std::numbers::pi * i / n;
    double radius = r * (1 + 0.2 * std::sin(7 * a));
    p.push_back(cx + radius * std::cos(a));
    p.push_back(cy + radius * std::sin(a));
  }
  return p;
}

std::vector<double> reversed(const std::vector<double> &p) {
  std::vector<double> r;
  for (std::size_t i = p.size() / 2; i-- > 0;) {
    r.push_back(p[2 * i]);
    r.push_back(p[2 * i + 1]);
  }
  return r;
}

double signed_area(const std::vector<double> &p) {
  double a = 0;
  std::size_t n = p.size() / 2;
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t j = (i + 1) % n;
    a += p[2 * i] * p[2 * j + 1] - p[2 * j] * p[2 * i + 1];
  }
  return a / 2;
}

// The rim of a cap cut out of the kit's 1,280-triangle icosphere, seen
// from above (z dropped), counter-clockwise.
std::vector<double> icosphere_hole() {
  qv_surfaces::Surface s = qv_surfaces::icosphere(3);
  std::map<std::pair<int, int>, int> rim;  // directed edges of the cap's triangles
  for (const auto &t : s.triangles) {
    double z = (s.xyz[t[0]][2] + s.xyz[t[1]][2] + s.xyz[t[2]][2]) / 3;
    if (z < 0.8) continue;
    for (int k = 0; k < 3; ++k) rim[{t[k], t[(k + 1) % 3]}] = 1;
  }
  std::map<int, int> next;
  for (const auto &[e, unused] : rim)
    if (!rim.count({e.second, e.first})) next[e.first] = e.second;
  std::vector<double> loop;
  int start = next.begin()->first, v = start;
  do {
    loop.push_back(s.xyz[v][0]);
    loop.push_back(s.xyz[v][1]);
    v = next[v];
  } while (v != start && loop.size() < 2 * next.size() + 2);
  return signed_area(loop) > 0 ? loop : reversed(loop);
}

std::vector<contour_case> cases() {
  return {
      {"square", {refined({0, 0, 1, 0, 1, 1, 0, 1}, 0.1)}},
      {"bare_square", {{0, 0, 1, 0, 1, 1, 0, 1}}},
      {"l_shape", {refined({0, 0, 2, 0, 2, 1, 1, 1, 1, 2, 0, 2}, 0.125)}},
      {"disc_with_hole", {polygon(0, 0, 1, 64, true), polygon(0.1, -0.05, 0.35, 16, false)}},
      {"strip", {refined({0, 0, 100, 0, 100, 1, 0, 1}, 1.0)}},
      {"comb", {refined(comb(10), 0.25)}},
      {"many_points", {star(3, -2, 5, qv_test::full_or(2000, 1000))}},
      {"icosphere_hole", {icosphere_hole()}},
  };
}


// The checker: empty text when the mesh is a valid triangulation of the
// contours, else what is wrong.
std::string check(const contour_case &c, bool reverse, const pm_patch_mesh &m, bool z_zero) {
  std::vector<double> given;
  std::map<std::pair<word, word>, int> contour;  // directed contour edges as given
  word base = 0;
  double domain = 0;
  for (const auto &comp : c.components) {
    std::vector<double> q = reverse ? reversed(comp) : comp;
    word n = static_cast<word>(q.size() / 2);
    for (word i = 0; i < n; ++i) contour[{base + i + 1, base + (i + 1) % n + 1}] = 0;
    given.insert(given.end(), q.begin(), q.end());
    domain += signed_area(q);
    base += n;
  }
  word ng = base;
  double sign = reverse ? -1.0 : 1.0;
  domain *= sign;
  if (m.vertex_count < ng) return "fewer vertices than given";
  for (word i = 0; i < 2 * ng; ++i)
    if (m.uv[i] != given[static_cast<std::size_t>(i)]) return "given point moved: " + std::to_string(i / 2 + 1);
  std::vector<int> used(static_cast<std::size_t>(m.vertex_count + 1), 0);
  std::map<std::pair<word, word>, int> edges;
  double area = 0;
  for (word e = 0; e < m.element_count; ++e) {
    const word *v = m.elements + 3 * e;
    for (int k = 0; k < 3; ++k) {
      if (v[k] < 1 || v[k] > m.vertex_count) return "vertex out of range";
      used[static_cast<std::size_t>(v[k])] = 1;
      ++edges[{v[k], v[(k + 1) % 3]}];
    }
    const double *a = m.uv + 2 * (v[0] - 1), *b = m.uv + 2 * (v[1] - 1), *d = m.uv + 2 * (v[2] - 1);
    double t = sign * ((b[0] - a[0]) * (d[1] - a[1]) - (b[1] - a[1]) * (d[0] - a[0])) / 2;
    if (!(t > 0)) return "triangle " + std::to_string(e + 1) + " not oriented like the contour";
    area += t;
  }
  for (word v = 1; v <= m.vertex_count; ++v)
    if (!used[static_cast<std::size_t>(v)]) return "unused vertex " + std::to_string(v);
  for (const auto &[key, count] : edges) {
    if (count != 1) return "directed edge used twice";
    std::pair<word, word> back{key.second, key.first};
    bool on_contour = contour.count(key) || contour.count(back);
    bool twin = edges.count(back) > 0;
    if (on_contour == twin) return "edge " + std::to_string(key.first) + "-" + std::to_string(key.second) +
                                   (on_contour ? " of the contour is inside" : " is a border but no contour edge");
  }
  for (const auto &[key, unused] : contour)
    if (!edges.count(key) && !edges.count({key.second, key.first})) return "contour edge missing";
  if (std::abs(area - domain) > 1e-12 * std::abs(domain)) return "area " + std::to_string(area) + " vs " + std::to_string(domain);
  // No overlap, locally: the triangles' angles at a vertex fill 2 pi
  // inside and the contour's own angle at a contour vertex.
  std::vector<double> wanted(static_cast<std::size_t>(m.vertex_count + 1), 2 * std::numbers::pi), got(wanted.size(), 0.0);
  base = 0;
  for (const auto &comp : c.components) {
    std::vector<double> q = reverse ? reversed(comp) : comp;
    word n = static_cast<word>(q.size() / 2);
    for (word i = 0; i < n; ++i) {
      const double *v = q.data() + 2 * i, *next = q.data() + 2 * ((i + 1) % n), *prev = q.data() + 2 * ((i + n - 1) % n);
      double ax = next[0] - v[0], ay = next[1] - v[1], bx = prev[0] - v[0], by = prev[1] - v[1];
      double turn = std::atan2(sign * (ax * by - ay * bx), ax * bx + ay * by);
      wanted[static_cast<std::size_t>(base + i + 1)] = turn > 0 ? turn : turn + 2 * std::numbers::pi;
    }
    base += n;
  }
  for (word e = 0; e < m.element_count; ++e) {
    const word *v = m.elements + 3 * e;
    for (int k = 0; k < 3; ++k) {
      const double *a = m.uv + 2 * (v[k] - 1), *b = m.uv + 2 * (v[(k + 1) % 3] - 1), *d = m.uv + 2 * (v[(k + 2) % 3] - 1);
      double ux = b[0] - a[0], uy = b[1] - a[1], wx = d[0] - a[0], wy = d[1] - a[1];
      got[static_cast<std::size_t>(v[k])] += std::atan2(std::abs(ux * wy - uy * wx), ux * wx + uy * wy);
    }
  }
  for (word v = 1; v <= m.vertex_count; ++v)
    if (std::abs(got[static_cast<std::size_t>(v)] - wanted[static_cast<std::size_t>(v)]) > 1e-9)
      return "angles at vertex " + std::to_string(v) + ": " + std::to_string(got[static_cast<std::size_t>(v)]) +
             " vs " + std::to_string(wanted[static_cast<std::size_t>(v)]);
  if (z_zero)
    for (word v = 0; v < m.vertex_count; ++v)
      if (m.xyz[3 * v + 2] != 0.0) return "z not 0";
  return "";
}

double smallest_angle(const pm_patch_mesh &m) {
  double least = 180;
  for (word e = 0; e < m.element_count; ++e) {
    const word *v = m.elements + 3 * e;
    for (int k = 0; k < 3; ++k) {
      const double *a = m.uv + 2 * (v[k] - 1), *b = m.uv + 2 * (v[(k + 1) % 3] - 1), *d = m.uv + 2 * (v[(k + 2) % 3] - 1);
      double ux = b[0] - a[0], uy = b[1] - a[1], wx = d[0] - a[0], wy = d[1] - a[1];
      double angle = std::atan2(std::abs(ux * wy - uy * wx), ux * wx + uy * wy) * 180 / std::numbers::pi;
      least = std::min(least, angle);
    }
  }
  return least;
}

patch_data make_patch(const contour_case &c, bool reverse) {
  patch_data p;
  for (const auto &comp : c.components) p.add_component(reverse ? reversed(comp) : comp);
  return p;
}

// Option 3's answer: the triangulation of the enclosing box in the internal
// numbering, box corners 1-4 back in the caller's frame, the given points
// from 5 exactly as they came (their 3-D positions with them), the side
// points after them; counter-clockwise triangles tiling the box.
void expect_internal_numbering(const pm_patch_mesh &m, const patch_data &p) {
  word given = static_cast<word>(p.uv.size() / 2);
  ASSERT_EQ(m.vertex_count, given + 12);
  const double *c = m.uv;
  EXPECT_TRUE(c[0] == c[6] && c[2] == c[4] && c[1] == c[3] && c[5] == c[7] && c[0] < c[2] && c[1] < c[5]);
  for (word i = 0; i < given; ++i) {
    EXPECT_EQ(m.uv[8 + 2 * i], p.uv[static_cast<std::size_t>(2 * i)]);
    EXPECT_EQ(m.uv[9 + 2 * i], p.uv[static_cast<std::size_t>(2 * i + 1)]);
    for (int k = 0; k < 3; ++k) { EXPECT_EQ(m.xyz[12 + 3 * i + k], p.xyz[static_cast<std::size_t>(3 * i + k)]); }
    EXPECT_TRUE(m.uv[8 + 2 * i] > c[0] && m.uv[8 + 2 * i] < c[2] && m.uv[9 + 2 * i] > c[1] && m.uv[9 + 2 * i] < c[5]);
  }
  double area = 0;
  for (word e = 0; e < m.element_count; ++e) {
    const word *v = m.elements + 3 * e;
    for (int k = 0; k < 3; ++k) { ASSERT_TRUE(v[k] >= 1 && v[k] <= m.vertex_count); }
    const double *a = m.uv + 2 * (v[0] - 1), *b = m.uv + 2 * (v[1] - 1), *d = m.uv + 2 * (v[2] - 1);
    double t = ((b[0] - a[0]) * (d[1] - a[1]) - (b[1] - a[1]) * (d[0] - a[0])) / 2;
    EXPECT_GT(t, 0.0);
    area += t;
  }
  double box = (c[2] - c[0]) * (c[5] - c[1]);
  EXPECT_NEAR(area, box, 1e-12 * box);
}

class PatchTriangulation : public Tavrel {};

TEST_F(PatchTriangulation, ContoursInThePlaneAndOnAPlaneSurface) {
  for (const contour_case &c : cases()) {
    if (c.name == "icosphere_hole") {
      ASSERT_GE(c.components[0].size(), 2 * 10u);
    }
    for (word mode : {0, 1}) {
      for (word user_data : {0, 1}) {
        for (bool reverse : {false, true}) {
          SCOPED_TRACE(c.name + " mode " + std::to_string(mode) + " user data " + std::to_string(user_data) +
                       (reverse ? " clockwise" : ""));
          cln_pm_set_triangle_patch_mode(mode);
          cln_pm_set_ioptsd(0);
          patch_data p = make_patch(c, reverse);
          const word room = c.name == "many_points" ? qv_test::full_or<word>(20000, 3000) : 20000;
          mesh_data m(room, 2 * room);
          print_to_stdout();
          qv_test::StdoutCapture out;
          word result = DozaDidud_OnePatch(p.get(), 1, 0, pm_flat_surface, user_data, m.get());
          std::string text = out.finish();
          if (c.name == "many_points" && mode == 1 && user_data == 1) {
            // Far more points wanted than there is room for (about
            // 2.5 x 10^5 for 20,000 at full size): in the plane the creation
            // stops where it is; on a surface it is an error.
            EXPECT_EQ(result, 0);
            EXPECT_EQ(cln_pm_get_error_code(), 6);
            EXPECT_NE(text.find(" %% STRAT2 : PLUS DE PLACE (1)"), std::string::npos);
            EXPECT_NE(text.find(" %% STRAT2 : AUGMENTEZ LA TAILLE DU SUPER TABLEAU"), std::string::npos);
            continue;
          }
          ASSERT_EQ(result, 1) << "code " << cln_pm_get_error_code();
          EXPECT_EQ(cln_pm_get_error_code(), 0);
          EXPECT_EQ(check(c, reverse, m.mesh, user_data == 0), "");
          if (mode == 0) {
            EXPECT_EQ(m.mesh.vertex_count, static_cast<word>(p.uv.size() / 2));
          }
          if (mode == 1 && (c.name == "square" || c.name == "disc_with_hole")) {
            EXPECT_GT(m.mesh.vertex_count, static_cast<word>(p.uv.size() / 2));
            EXPECT_GE(smallest_angle(m.mesh), 20.0);
          }
        }
      }
    }
  }
}

TEST_F(PatchTriangulation, HoleDroppedWithIoptsdZeroAndKeptWithOne) {
  contour_case c{"disc_with_hole", {polygon(0, 0, 1, 32, true), polygon(0, 0, 0.4, 12, false)}};
  double ring = signed_area(c.components[0]) + signed_area(c.components[1]);
  for (word ioptsd : {0, 1}) {
    cln_pm_set_triangle_patch_mode(0);
    cln_pm_set_ioptsd(ioptsd);
    patch_data p = make_patch(c, false);
    mesh_data m(200, 400);
    ASSERT_EQ(DozaDidud_OnePatch(p.get(), 1, 0, nullptr, 0, m.get()), 1);
    double area = 0;
    for (word e = 0; e < m.mesh.element_count; ++e) {
      const word *v = m.mesh.elements + 3 * e;
      const double *a = m.mesh.uv + 2 * (v[0] - 1), *b = m.mesh.uv + 2 * (v[1] - 1), *d = m.mesh.uv + 2 * (v[2] - 1);
      area += ((b[0] - a[0]) * (d[1] - a[1]) - (b[1] - a[1]) * (d[0] - a[0])) / 2;
    }
    if (ioptsd == 0) {
      EXPECT_EQ(check(c, false, m.mesh, true), "");
    } else {
      EXPECT_NEAR(area, signed_area(c.components[0]), 1e-12);
    }
    EXPECT_GT(area, ring * (1 - 1e-12));
  }
}

TEST_F(PatchTriangulation, MissingContourEdgesAreRecoveredBySwaps) {
  // A long thin box with its points only on the bottom side: its top side
  // is no Delaunay edge of the points.
  std::vector<double> pts;
  for (int i = 0; i <= 20; ++i) pts.insert(pts.end(), {static_cast<double>(i), 0.0});
  pts.insert(pts.end(), {20.0, 0.3, 0.0, 0.3});
  contour_case c{"thin", {pts}};
  print_to_stdout();
  cln_pm_set_triangle_patch_mode(0);
  patch_data p = make_patch(c, false);
  mesh_data m(100, 200);
  qv_test::StdoutCapture out;
  word result = DozaDidud_OnePatch(p.get(), 1, 0, nullptr, 0, m.get());
  std::string text = out.finish();
  ASSERT_EQ(result, 1);
  EXPECT_NE(text.find(" ** TRIHE1 : TRAITEMENT POUR L'ARETE MANQUANTE : "), std::string::npos);
  EXPECT_EQ(check(c, false, m.mesh, true), "");
}

// (u, v) -> (cos u, sin u, v): a cylinder of radius 1.
int cylinder(word, const double *uv, double *xyz, word count) {
  for (word k = 0; k < count; ++k) {
    xyz[3 * k] = std::cos(uv[2 * k]);
    xyz[3 * k + 1] = std::sin(uv[2 * k]);
    xyz[3 * k + 2] = uv[2 * k + 1];
  }
  return 0;
}

// (u, v) -> the unit sphere, u the longitude, v the latitude.
int sphere(word, const double *uv, double *xyz, word count) {
  for (word k = 0; k < count; ++k) {
    double u = uv[2 * k], v = uv[2 * k + 1];
    xyz[3 * k] = std::cos(v) * std::cos(u);
    xyz[3 * k + 1] = std::cos(v) * std::sin(u);
    xyz[3 * k + 2] = std::sin(v);
  }
  return 0;
}

// (u, v) -> (u, 4 v, 0).
int stretched(word, const double *uv, double *xyz, word count) {
  for (word k = 0; k < count; ++k) {
    xyz[3 * k] = uv[2 * k];
    xyz[3 * k + 1] = 4 * uv[2 * k + 1];
    xyz[3 * k + 2] = 0;
  }
  return 0;
}

// The rim of [0, 1] x [0, 0.25] in steps of 0.1 on the stretched plane.
std::vector<double> stretched_rim() {
  std::vector<double> p;
  for (int k = 0; k < 10; ++k) p.insert(p.end(), {k / 10.0, 0});
  for (int k = 0; k < 10; ++k) p.insert(p.end(), {1, k / 40.0});
  for (int k = 10; k > 0; --k) p.insert(p.end(), {k / 10.0, 0.25});
  for (int k = 10; k > 0; --k) p.insert(p.end(), {0, k / 40.0});
  return p;
}

TEST_F(PatchTriangulation, CurvedSurfacesThroughTheEvaluator) {
  struct surface_case {
    const char *name;
    surface_eval fn;
    std::vector<double> contour;
  };
  std::vector<surface_case> surfaces = {
      {"cylinder", cylinder, refined({0, 0, 1.5, 0, 1.5, 1, 0, 1}, 0.1)},
      {"cap", sphere, refined({-0.6, -0.5, 0.6, -0.5, 0.6, 0.5, -0.6, 0.5}, 0.1)},
      // A plane stretched four times along v: the sizes hold in 3D, not in (u, v).
      {"stretched", stretched, stretched_rim()},
  };
  for (const surface_case &sc : surfaces) {
    SCOPED_TRACE(sc.name);
    cln_pm_set_triangle_patch_mode(1);
    patch_data p;
    p.add_component(sc.contour);
    sc.fn(0, p.uv.data(), p.xyz.data(), static_cast<word>(p.uv.size() / 2));
    mesh_data m(2000, 4000);
    ASSERT_EQ(DozaDidud_OnePatch(p.get(), 1, 0, sc.fn, 1, m.get()), 1);
    const pm_patch_mesh &r = m.mesh;
    word given = static_cast<word>(p.uv.size() / 2);
    EXPECT_GT(r.vertex_count, given);
    EXPECT_EQ(check(contour_case{sc.name, {sc.contour}}, false, r, false), "");
    // Edge lengths along the surface near the contour's 0.1 (its 3D step).
    double shortest = 1e30, longest = 0;
    for (word e = 0; e < r.element_count; ++e)
      for (int k = 0; k < 3; ++k) {
        const double *a = r.xyz + 3 * (r.elements[3 * e + k] - 1), *b = r.xyz + 3 * (r.elements[3 * e + (k + 1) % 3] - 1);
        double l = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
        shortest = std::min(shortest, l);
        longest = std::max(longest, l);
      }
    EXPECT_GT(shortest, 0.03);
    EXPECT_LT(longest, 0.25) << r.vertex_count << " vertices, " << r.element_count << " triangles";
    for (word v = 0; v < r.vertex_count; ++v) {
      double xyz[3];
      sc.fn(0, r.uv + 2 * v, xyz, 1);
      for (int c = 0; c < 3; ++c) { ASSERT_NEAR(r.xyz[3 * v + c], xyz[c], 1e-9) << "vertex " << v + 1; }
    }
    for (word e = 0; e < r.element_count; ++e) {
      const word *t = r.elements + 3 * e;
      const double *a = r.xyz + 3 * (t[0] - 1), *b = r.xyz + 3 * (t[1] - 1), *d = r.xyz + 3 * (t[2] - 1);
      double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, w[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
      double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
      double g[3] = {(a[0] + b[0] + d[0]) / 3, (a[1] + b[1] + d[1]) / 3, (a[2] + b[2] + d[2]) / 3};
      // The outward normals: the radial direction (z left out on the
      // cylinder); +z on the stretched plane.
      double radial[3] = {g[0], g[1], sc.fn == cylinder ? 0.0 : g[2]};
      if (sc.fn == stretched) radial[0] = 0, radial[1] = 0, radial[2] = 1;
      EXPECT_GT(n[0] * radial[0] + n[1] * radial[1] + n[2] * radial[2], 0.0) << "triangle " << e + 1;
    }
  }
}

TEST_F(PatchTriangulation, SurfacePointCreationOutOfRoomIsAnError) {
  // On a surface the point creation has no partial result: its messages,
  // code 6 and the error exit; the next run with room succeeds.
  print_to_stdout();
  cln_pm_set_triangle_patch_mode(1);
  std::vector<double> rim = refined({0, 0, 1.5, 0, 1.5, 1, 0, 1}, 0.05);
  for (word room : {word{110}, word{2000}}) {
    patch_data p;
    p.add_component(rim);
    cylinder(0, p.uv.data(), p.xyz.data(), static_cast<word>(p.uv.size() / 2));
    mesh_data m(room, 2 * room + 100);
    qv_test::StdoutCapture out;
    word result = DozaDidud_OnePatch(p.get(), 1, 0, cylinder, 1, m.get());
    std::string text = out.finish();
    if (room == 110) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(cln_pm_get_error_code(), 6);
      EXPECT_NE(text.find(" %% STRAT2 : PLUS DE PLACE (1)"), std::string::npos);
      EXPECT_NE(text.find(" %% STRAT2 : AUGMENTEZ LA TAILLE DU SUPER TABLEAU"), std::string::npos);
    } else {
      ASSERT_EQ(result, 1);
      EXPECT_EQ(check(contour_case{"cylinder", {rim}}, false, m.mesh, false), "");
      EXPECT_GT(m.mesh.vertex_count, static_cast<word>(rim.size() / 2));
    }
  }
}

TEST_F(PatchTriangulation, SurfaceInteriorStageTalksAndTurnsAtMostFiveTimes) {
  ::setenv("KOLMAR_DEBUG", "4", 1);
  pm_close_trace_unit();
  pm_state().env_read = 0;
  cln_pm_set_triangle_patch_mode(1);
  cln_pm_set_size_factor(-1.2);
  std::vector<double> rim = refined({0, 0, 1.5, 0, 1.5, 1, 0, 1}, 0.1);
  patch_data p;
  p.add_component(rim);
  cylinder(0, p.uv.data(), p.xyz.data(), static_cast<word>(p.uv.size() / 2));
  mesh_data m(4000, 8000);
  qv_test::StdoutCapture out;
  ASSERT_EQ(DozaDidud_OnePatch(p.get(), 1, 0, cylinder, 1, m.get()), 1);
  std::string text = out.finish();
  EXPECT_NE(text.find(" PROGRESSION ARITHMETIQUE "), std::string::npos);
  EXPECT_NE(text.find("RAISON DE LA PROGRESSION :       1.2000000"), std::string::npos);
  std::size_t turns = 0;
  for (std::size_t at = text.find(" ITOUR"); at != std::string::npos; at = text.find(" ITOUR", at + 1)) ++turns;
  EXPECT_GE(turns, 1u);
  EXPECT_LE(turns, 5u);
  EXPECT_EQ(check(contour_case{"cylinder", {rim}}, false, m.mesh, false), "");
}

TEST_F(PatchTriangulation, SurfaceInteriorDebugDumpOnlyWithATraceDirectory) {
  char dir_template[] = "/tmp/trihs2b_XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  std::string dir = dir_template;
  ::setenv("KOLMAR_DEBUG", "-5", 1);
  pm_close_trace_unit();
  pm_state().env_read = 0;
  cln_pm_set_triangle_patch_mode(1);
  std::vector<double> rim = refined({0, 0, 1.5, 0, 1.5, 1, 0, 1}, 0.1);
  for (bool traced : {false, true}) {
    pm_set_trace_dir(traced ? dir.c_str() : "");
    patch_data p;
    p.add_component(rim);
    cylinder(0, p.uv.data(), p.xyz.data(), static_cast<word>(p.uv.size() / 2));
    mesh_data m(4000, 8000);
    qv_test::StdoutCapture out;
    ASSERT_EQ(DozaDidud_OnePatch(p.get(), 1, 0, cylinder, 1, m.get()), 1);
    out.finish();
    EXPECT_EQ(check(contour_case{"cylinder", {rim}}, false, m.mesh, false), "");
    for (int unit = 90; unit <= 93; ++unit) {
      std::string path = dir + "/trihs2b_" + std::to_string(unit) + ".txt";
      std::FILE *f = std::fopen(path.c_str(), "r");
      EXPECT_EQ(f != nullptr, traced) << path;
      if (f == nullptr) continue;
      char line[256] = {};
      ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
      std::fclose(f);
      if (unit == 93) { EXPECT_EQ(std::string(line).rfind("3 1 ", 0), 0u); }
      else EXPECT_GT(std::atoll(line), 0);
      std::remove(path.c_str());
    }
  }
  pm_set_trace_dir("");
  ::rmdir(dir.c_str());
}

TEST_F(PatchTriangulation, SurfaceStrataStayInsideTheirTriangles) {
  // A disc's first triangles are thin fans; the rows inside them must not
  // cross outside (points then lie off the grid or outside the domain).
  print_to_stdout();
  cln_pm_set_triangle_patch_mode(1);
  contour_case c{"wavy_disc", {star(0, 0, 1, 100)}};
  patch_data p = make_patch(c, false);
  mesh_data m(4000, 8000);
  qv_test::StdoutCapture out;
  ASSERT_EQ(DozaDidud_OnePatch(p.get(), 1, 0, pm_flat_surface, 1, m.get()), 1);
  std::string text = out.finish();
  EXPECT_EQ(text.find("ERREUR DE CONTROLE"), std::string::npos);
  EXPECT_EQ(text.find("point a recycler"), std::string::npos);
  EXPECT_EQ(text.find("PB DANS TRIDEP"), std::string::npos);
  EXPECT_EQ(check(c, false, m.mesh, false), "");
  EXPECT_GT(m.mesh.vertex_count, 300);
}

// The cylinder, refusing every point near the middle of the patch.
int cylinder_with_a_gap(word handle, const double *uv, double *xyz, word count) {
  for (word k = 0; k < count; ++k) {
    if (std::abs(uv[2 * k] - 0.75) < 0.5 && std::abs(uv[2 * k + 1] - 0.5) < 0.3) return 1;
  }
  return cylinder(handle, uv, xyz, count);
}

TEST_F(PatchTriangulation, SurfaceRefusingARegionGetsNoPointThere) {
  print_to_stdout();
  cln_pm_set_triangle_patch_mode(1);
  std::vector<double> rim = refined({0, 0, 1.5, 0, 1.5, 1, 0, 1}, 0.1);
  patch_data p;
  p.add_component(rim);
  cylinder(0, p.uv.data(), p.xyz.data(), static_cast<word>(p.uv.size() / 2));
  mesh_data m(4000, 8000);
  qv_test::StdoutCapture out;
  word result = DozaDidud_OnePatch(p.get(), 1, 0, cylinder_with_a_gap, 1, m.get());
  std::string text = out.finish();
  ASSERT_EQ(result, 1) << cln_pm_get_error_code();
  EXPECT_EQ(text.find("point a recycler"), std::string::npos);
  EXPECT_EQ(check(contour_case{"cylinder", {rim}}, false, m.mesh, false), "");
  EXPECT_GT(m.mesh.vertex_count, static_cast<word>(rim.size() / 2));
  for (word v = 0; v < m.mesh.vertex_count; ++v) {
    double xyz[3];
    ASSERT_EQ(cylinder_with_a_gap(0, m.mesh.uv + 2 * v, xyz, 1), 0) << "vertex " << v + 1 << " in the refused region";
    cylinder(0, m.mesh.uv + 2 * v, xyz, 1);
    for (int c = 0; c < 3; ++c) { ASSERT_NEAR(m.mesh.xyz[3 * v + c], xyz[c], 1e-9) << "vertex " << v + 1; }
  }
}

TEST_F(PatchTriangulation, InteriorPointsPrintTheShapeStatistics) {
  ::setenv("KOLMAR_DEBUG", "2", 1);
  pm_close_trace_unit();
  pm_state().env_read = 0;
  cln_pm_set_triangle_patch_mode(1);
  contour_case c{"square", {refined({0, 0, 1, 0, 1, 1, 0, 1}, 0.1)}};
  patch_data p = make_patch(c, false);
  mesh_data m(2000, 4000);
  qv_test::StdoutCapture out;
  word result = DozaDidud_OnePatch(p.get(), 1, 0, nullptr, 0, m.get());
  std::string text = out.finish();
  ASSERT_EQ(result, 1);
  EXPECT_NE(text.find(" ** MESQUA :  QUALITES MINI ET MAXI : "), std::string::npos);
  // At verbosity 9 the consistency check runs after the given points: silent.
  ::setenv("KOLMAR_DEBUG", "9", 1);
  pm_close_trace_unit();
  pm_state().env_read = 0;
  patch_data again = make_patch(c, false);
  mesh_data m9(2000, 4000);
  qv_test::StdoutCapture out9;
  ASSERT_EQ(DozaDidud_OnePatch(again.get(), 1, 0, nullptr, 0, m9.get()), 1);
  std::string text9 = out9.finish();
  EXPECT_NE(text9.find(" CONTO2 : FERMETURE COMPLETE OK POUR "), std::string::npos);
  EXPECT_EQ(text9.find("%% CONTO2"), std::string::npos);
  EXPECT_EQ(text9.find("CONTO2(1)"), std::string::npos);
  EXPECT_NE(text.find(" ** REPARTITION PAR TRANCHE : "), std::string::npos);
  EXPECT_EQ(check(c, false, m.mesh, true), "");
}

TEST_F(PatchTriangulation, InteriorPointsOutOfRoomStopCleanly) {
  // Room for a few interior points only: the point creation runs out in
  // its first pass and the points of that pass never reach the result.
  print_to_stdout();
  cln_pm_set_triangle_patch_mode(1);
  contour_case c{"square", {refined({0, 0, 1, 0, 1, 1, 0, 1}, 0.05)}};
  patch_data p = make_patch(c, false);
  mesh_data m(90, 400);
  qv_test::StdoutCapture out;
  word result = DozaDidud_OnePatch(p.get(), 1, 0, nullptr, 0, m.get());
  std::string text = out.finish();
  ASSERT_EQ(result, 1);
  EXPECT_EQ(cln_pm_get_error_code(), 0);
  EXPECT_NE(text.find(" %% STRATE : PLUS DE PLACE (1)"), std::string::npos);
  EXPECT_LE(m.mesh.vertex_count, 90);
  EXPECT_EQ(check(c, false, m.mesh, true), "");
}

TEST_F(PatchTriangulation, PlanarResultIsSmoothedInItsMeshStructure) {
  ::setenv("KOLMAR_DEBUG", "4", 1);
  pm_close_trace_unit();
  pm_state().env_read = 0;
  cln_pm_set_triangle_patch_mode(1);
  contour_case c{"disc", {polygon(0, 0, 1, 48, true)}};
  patch_data p = make_patch(c, false);
  mesh_data m(2000, 4000);
  qv_test::StdoutCapture out;
  ASSERT_EQ(DozaDidud_OnePatch(p.get(), 1, 0, nullptr, 0, m.get()), 1);
  std::string text = out.finish();
  EXPECT_NE(text.find(" DEBUT CREATION DES POINTS INTERNES"), std::string::npos);
  EXPECT_NE(text.find(" PROGRESSION ARITHMETIQUE "), std::string::npos);
  EXPECT_NE(text.find(" OPTIMISATION INTERNE "), std::string::npos);
  EXPECT_NE(text.find(" QUALITES EXTREMES APRES REGULARISATION : "), std::string::npos);
  EXPECT_EQ(text.find("VEMAIL"), std::string::npos);
  EXPECT_EQ(check(c, false, m.mesh, true), "");
  EXPECT_GE(smallest_angle(m.mesh), 20.0);
}

TEST_F(PatchTriangulation, GivenPointsGoInFromBothEnds) {
  const std::vector<std::pair<word, std::vector<word>>> rows = {
      {1, {5}}, {3, {5, 6, 7}}, {4, {5, 8, 7, 6}}, {5, {5, 8, 7, 6, 9}}, {6, {5, 10, 7, 8, 9, 6}}};
  for (const auto &[n, expected] : rows) {
    std::vector<word> got;
    word ip = 0;
    bool up = true;
    for (pm_two_ended_order order{n}; order.next(ip, up);) got.push_back(ip);
    EXPECT_EQ(got, expected) << n;
  }
  // Every point once, whatever the count.
  for (word n = 1; n <= 40; ++n) {
    std::vector<int> seen(static_cast<std::size_t>(n + 5), 0);
    word ip = 0;
    bool up = true;
    for (pm_two_ended_order order{n}; order.next(ip, up);) ++seen[static_cast<std::size_t>(ip)];
    for (word p = 5; p <= n + 4; ++p) { ASSERT_EQ(seen[static_cast<std::size_t>(p)], 1) << n << " " << p; }
  }
}

TEST_F(PatchTriangulation, ThreePointContourIsOneTriangle) {
  cln_pm_set_triangle_patch_mode(0);
  contour_case c{"triangle", {{0, 0, 1, 0, 0.3, 0.8}}};
  patch_data p = make_patch(c, false);
  mesh_data m(16, 32);
  ASSERT_EQ(DozaDidud_OnePatch(p.get(), 1, 0, nullptr, 0, m.get()), 1);
  EXPECT_EQ(m.mesh.vertex_count, 3);
  EXPECT_EQ(m.mesh.element_count, 1);
  EXPECT_EQ(check(c, false, m.mesh, true), "");
}

TEST_F(PatchTriangulation, ContourThatCannotBeRegeneratedEndsInOptionThree) {
  // A given point on the middle of a contour side splits it: the side can
  // never come back. Below verbosity 0 trihe1 says so and returns option
  // 3; otherwise code 97 and the error exit.
  print_to_stdout();
  std::vector<double> points = {0, 0, 1, 0, 1, 1, 0, 1, 0.5, 0};
  for (word talk : {word{-1}, word{1}}) {
    SCOPED_TRACE(talk);
    pm_system_value("BAVARD");
    pm_state().debug_level = talk;
    pm_set_error_code(0);
    front_fixture F(points, 1, 40);
    qv_test::StdoutCapture out;
    bool left = left_through_exit([&] { F.triangulate_front(); });
    std::string text = out.finish();
    EXPECT_NE(text.find(" %% TRIHE1 : PROBLEME REGENERATION DE LA FRONTIERE"), std::string::npos) << text;
    if (talk < 0) {
      EXPECT_FALSE(left);
      EXPECT_EQ(F.R.option, 3);
      EXPECT_NE(text.find("SORTIE DE TRIHE1"), std::string::npos);
      EXPECT_EQ(cln_pm_get_error_code(), 0);
    } else {
      EXPECT_TRUE(left);
      EXPECT_EQ(cln_pm_get_error_code(), 97);
    }
  }
}

TEST_F(PatchTriangulation, AGivenPointOnAnotherEndsTheRun) {
  print_to_stdout();
  cln_pm_set_triangle_patch_mode(0);
  patch_data p = make_patch({"square", {{0, 0, 1, 0, 1, 1, 0, 1}}}, false);
  p.add_interior(1.0, 1.0);  // on the third corner
  mesh_data m(64, 128);
  qv_test::StdoutCapture out;
  word result = DozaDidud_OnePatch(p.get(), 1, 0, nullptr, 0, m.get());
  std::string text = out.finish();
  EXPECT_EQ(result, 0);
  EXPECT_NE(text.find(" %% WARNING TRIHE0 : POINTS A RECYCLER :      1"), std::string::npos) << text;
  EXPECT_NE(text.find(" %% ERREUR  TRIHE0 : CYCLE INFERNAL --> STOP "), std::string::npos);
  EXPECT_NE(cln_pm_get_error_code(), 0);
}

TEST_F(PatchTriangulation, AGivenPointRefusedOnceIsTakenOnRecycling) {
  // Inside a square, 2,759 given points on an ellipse in shuffled order,
  // then P at its centre and Q beside it. The two ends of the insertion
  // order take odd and even numbers, so P and Q (the two last odd ones)
  // come after the whole ellipse: P lies in the circles of more than 2,730
  // triangles and is refused; Q's cavity is smaller, its insertion cuts
  // P's down, and P is taken on recycling.
  print_to_stdout();
  cln_pm_set_triangle_patch_mode(0);
  const int n = 2759;
  std::srand(7);
  std::vector<double> ellipse;
  for (int i = 0; i < n; ++i) {
    double a = 2 * std::numbers::pi * (i + 0.3 * (std::rand() / static_cast<double>(RAND_MAX))) / n;
    ellipse.insert(ellipse.end(), {std::cos(a), 0.8 * std::sin(a)});
  }
  for (int i = n - 1; i > 0; --i) {
    int j = std::rand() % (i + 1);
    std::swap(ellipse[2 * i], ellipse[2 * j]);
    std::swap(ellipse[2 * i + 1], ellipse[2 * j + 1]);
  }
  contour_case c{"square", {{-2, -2, 2, -2, 2, 2, -2, 2}}};
  patch_data p = make_patch(c, false);
  for (int i = 0; i + 1 < n; ++i) p.add_interior(ellipse[2 * i], ellipse[2 * i + 1]);
  p.add_interior(0.0, 0.0);                                  // P: odd, 4 + n
  p.add_interior(ellipse[2 * (n - 1)], ellipse[2 * n - 1]);  // even: among the first in
  p.add_interior(0.6, 0.0);                                  // Q: the last odd one
  mesh_data m(n + 100, 2 * n + 200);
  qv_test::StdoutCapture out;
  ASSERT_EQ(DozaDidud_OnePatch(p.get(), 1, 0, nullptr, 0, m.get()), 1) << cln_pm_get_error_code();
  std::string text = out.finish();
  EXPECT_EQ(cln_pm_get_error_code(), 0);
  const std::string warning = " %% WARNING TRIHE0 : POINTS A RECYCLER :      1";
  std::size_t at = text.find(warning);
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.find("RECYCLER", at + warning.size()), std::string::npos) << text;
  EXPECT_EQ(text.find("INFERNAL"), std::string::npos);
  EXPECT_EQ(m.mesh.vertex_count, 4 + n + 2);
  EXPECT_EQ(check(c, false, m.mesh, true), "");
  for (word i = 0; i < 2 * (4 + n + 2); ++i) { ASSERT_EQ(m.mesh.uv[i], p.uv[static_cast<std::size_t>(i)]) << i / 2 + 1; }
}

TEST_F(PatchTriangulation, OptionTwoKeepsOnlyGivenPoints) {
  cln_pm_set_triangle_patch_mode(2);
  contour_case c{"l_shape", {refined({0, 0, 2, 0, 2, 1, 1, 1, 1, 2, 0, 2}, 0.5)}};
  patch_data p = make_patch(c, false);
  word given = static_cast<word>(p.uv.size() / 2);
  mesh_data m(200, 400);
  ASSERT_EQ(DozaDidud_OnePatch(p.get(), 1, 0, nullptr, 0, m.get()), 1);
  EXPECT_EQ(m.mesh.vertex_count, given);
  for (word i = 0; i < 2 * given; ++i) { EXPECT_EQ(m.mesh.uv[i], p.uv[static_cast<std::size_t>(i)]); }
  for (word e = 0; e < m.mesh.element_count; ++e) {
    const word *v = m.mesh.elements + 3 * e;
    const double *a = m.mesh.uv + 2 * (v[0] - 1), *b = m.mesh.uv + 2 * (v[1] - 1), *d = m.mesh.uv + 2 * (v[2] - 1);
    EXPECT_GT((b[0] - a[0]) * (d[1] - a[1]) - (b[1] - a[1]) * (d[0] - a[0]), 0.0);
    EXPECT_EQ(m.mesh.xyz[3 * (v[0] - 1) + 2], 0.0);
  }
}

TEST_F(PatchTriangulation, OptionThreeThroughTheEntryIsNoSuccess) {
  // Triangle mode 3 goes to trihe1's failure exit. Below verbosity 0 the
  // box triangulation comes back in the internal numbering, in the plane,
  // on a surface and under the quadrangle route (which stops there); the
  // entry leaves it in the record but answers 0 with code 97, as it does
  // with the error exit at verbosity 1.
  contour_case c{"square", {refined({0, 0, 1, 0, 1, 1, 0, 1}, 0.25)}};
  for (const char *talk : {"-1", "1"})
    for (auto [algorithm, user_data] : {std::pair{word{1}, word{0}}, std::pair{word{1}, word{1}}, std::pair{word{3}, word{0}}}) {
      SCOPED_TRACE(std::string(talk) + " algorithm " + std::to_string(algorithm) + " user data " +
                   std::to_string(user_data));
      ::setenv("KOLMAR_DEBUG", talk, 1);
      pm_close_trace_unit();
      pm_state().env_read = 0;
      cln_pm_set_triangle_patch_mode(3);
      patch_data p = make_patch(c, false);
      mesh_data m(200, 400);
      qv_test::StdoutCapture out;
      EXPECT_EQ(DozaDidud_OnePatch(p.get(), algorithm, 0, pm_flat_surface, user_data, m.get()), 0);
      std::string text = out.finish();
      EXPECT_EQ(cln_pm_get_error_code(), 97);
      bool debugging = talk[0] == '-';
      if (debugging) {
        EXPECT_EQ(m.mesh.nodes_per_element, 3);
      }
      EXPECT_EQ(text.find("SORTIE DE TRIHE1") != std::string::npos, debugging);
      EXPECT_EQ(pm_state().internal_numbering, debugging);
      if (debugging) expect_internal_numbering(m.mesh, p);
    }
}

TEST_F(PatchTriangulation, SurfaceDriverOptions) {
  // On the cylinder: option 0 keeps exactly the given points after the
  // fidelity sweeps, a negative option skips those sweeps, option 2 (mode
  // 4) gives the contour's triangulation only; each a valid triangulation.
  ::setenv("KOLMAR_DEBUG", "3", 1);
  pm_close_trace_unit();
  pm_state().env_read = 0;
  std::vector<double> rim = refined({0, 0, 1.5, 0, 1.5, 1, 0, 1}, 0.1);
  for (word mode : {word{0}, word{-1}, word{4}}) {
    SCOPED_TRACE(mode);
    cln_pm_set_triangle_patch_mode(mode);
    patch_data p;
    p.add_component(rim);
    cylinder(0, p.uv.data(), p.xyz.data(), static_cast<word>(p.uv.size() / 2));
    mesh_data m(400, 800);
    qv_test::StdoutCapture out;
    ASSERT_EQ(DozaDidud_OnePatch(p.get(), 1, 0, cylinder, 1, m.get()), 1) << cln_pm_get_error_code();
    std::string text = out.finish();
    EXPECT_EQ(m.mesh.vertex_count, static_cast<word>(rim.size() / 2));
    EXPECT_EQ(check(contour_case{"cylinder", {rim}}, false, m.mesh, false), "");
    bool fidelity = text.find(" ** ENTREE DANS SWAT251") != std::string::npos;
    EXPECT_EQ(fidelity, mode == 0);  // option 2 stops at the contour's triangulation
  }
}

TEST_F(PatchTriangulation, SurfaceDriverRefusesAClockwiseContour) {
  memory work(200000);
  praldy(work.view(), 200000);
  patch_data p = make_patch({"square", {{0, 0, 1, 0, 1, 1, 0, 1}}}, true);
  mesh_data m(64, 128);
  std::copy(p.uv.begin(), p.uv.end(), m.uv.begin());
  m.mesh.vertex_count = 64;
  m.mesh.element_count = 128;
  word option = 0;
  pm_algorithm_args args{work.words.data(), 1, p.get(), m.get(), &option, 10.0, 1.0, 0, 0};
  print_to_stdout();
  qv_test::StdoutCapture out;
  EXPECT_TRUE(left_through_exit([&] { trihsx(args); }));
  EXPECT_NE(out.finish().find("ERREUR TRIHSX : ORIENTATION INCORRECTE DU CONTOUR"), std::string::npos);
  EXPECT_EQ(cln_pm_get_error_code(), 2);
}

TEST_F(PatchTriangulation, SurfaceDriverHandsBackTheEdgesAndStopsInOptionThree) {
  // The surface driver called as the patch driver calls it, on the plane
  // z = 0: its caller's edge list comes back without the duplicates, in
  // the order given. A given point in the middle of a contour side makes
  // the contour impossible to regenerate: below verbosity 0 the driver
  // returns normally in option 3 with no triangle (the patch driver then
  // has no mesh to take for a result).
  struct row {
    const char *name;
    std::vector<word> edges, back;
    bool split_side;
  };
  const std::vector<word> sides = {1, 2, 2, 3, 3, 4, 4, 1};
  const std::vector<row> rows = {
      {"distinct", sides, sides, false},
      {"repeated", {1, 2, 2, 3, 1, 2, 3, 4, 2, 1, 4, 1, 3, 4}, sides, false},
      {"option 3", {1, 2, 2, 3, 3, 4, 3, 4, 4, 1}, sides, true},
  };
  print_to_stdout();
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    pm_system_value("BAVARD");
    pm_state().debug_level = r.split_side ? -1 : 0;
    pm_set_error_code(0);
    memory work(200000);
    praldy(work.view(), 200000);
    patch_data p = make_patch({"square", {{0, 0, 1, 0, 1, 1, 0, 1}}}, false);
    if (r.split_side) p.add_interior(0.5, 0.0);
    p.edges = r.edges;
    pm_patch *patch = p.get();
    patch->vertex_count -= patch->interior_vertex_count;  // as the patch driver passes it
    mesh_data m(64, 128);
    std::copy(p.uv.begin(), p.uv.end(), m.uv.begin());
    std::copy(p.xyz.begin(), p.xyz.end(), m.xyz.begin());
    m.mesh.vertex_count = 64;
    m.mesh.element_count = 128;
    word option = 0;
    pm_algorithm_args args{work.words.data(), 1, patch, m.get(), &option, 10.0, 1.0, 0, 0};
    qv_test::StdoutCapture out;
    bool left = left_through_exit([&] { trihsx(args); });
    std::string text = out.finish();
    ASSERT_FALSE(left) << text;
    EXPECT_EQ(cln_pm_get_error_code(), 0);
    ASSERT_EQ(patch->edge_count, static_cast<word>(r.back.size() / 2));
    EXPECT_EQ(std::vector<word>(patch->edges, patch->edges + r.back.size()), r.back);
    EXPECT_EQ(text.find("DEUX FOIS LA MEME ARETE") != std::string::npos, r.edges.size() != r.back.size());
    if (r.split_side) {
      EXPECT_NE(text.find("SORTIE DE TRIHE1"), std::string::npos);
      EXPECT_TRUE(pm_state().internal_numbering);
      expect_internal_numbering(m.mesh, p);
    } else {
      EXPECT_EQ(m.mesh.vertex_count, 4);
      EXPECT_EQ(m.mesh.element_count, 2);
      EXPECT_EQ(check(contour_case{"square", {{0, 0, 1, 0, 1, 1, 0, 1}}}, false, m.mesh, false), "");
    }
  }
}

TEST_F(PatchTriangulation, NoSurfaceAttachedKeepsTheContourTriangulation) {
  // Surface handle -1: nothing is evaluated and the glue computes no
  // normal, so the normal variant finds every triangle flipped, says so
  // and creates no point; the contour's triangulation comes back valid.
  print_to_stdout();
  cln_pm_set_triangle_patch_mode(1);
  for (const contour_case &c : {contour_case{"square", {refined({0, 0, 1, 0, 1, 1, 0, 1}, 0.1)}},
                                contour_case{"disc_with_hole", {polygon(0, 0, 1, 64, true), polygon(0.1, -0.05, 0.35, 16, false)}}}) {
    SCOPED_TRACE(c.name);
    patch_data p = make_patch(c, false);
    mesh_data m(2000, 4000);
    qv_test::StdoutCapture out;
    word result = DozaDidud_OnePatch(p.get(), 1, 0, nullptr, -1, m.get());
    std::string text = out.finish();
    ASSERT_EQ(result, 1) << "code " << cln_pm_get_error_code();
    EXPECT_NE(text.find("  trihs25 : Probleme de retournement initial"), std::string::npos);
    EXPECT_NE(text.find("itour,ne,np,qualmi,qualma"), std::string::npos);
    EXPECT_EQ(m.mesh.vertex_count, static_cast<word>(p.uv.size() / 2));
    EXPECT_EQ(check(c, false, m.mesh, false), "");
  }
}

TEST_F(PatchTriangulation, WorkMemoryTooSmallEndsWithItsCode) {
  pm_set_work_words(3000);
  cln_pm_set_triangle_patch_mode(1);
  patch_data p = make_patch({"disc", {polygon(0, 0, 1, 64, true)}}, false);
  mesh_data m(2000, 4000);
  EXPECT_EQ(DozaDidud_OnePatch(p.get(), 1, 0, nullptr, 0, m.get()), 0);
  EXPECT_EQ(cln_pm_get_error_code(), 6);
}

TEST_F(PatchTriangulation, AllocationFailuresLeaveNothingBehind) {
  contour_case c{"disc_with_hole", {polygon(0, 0, 1, 64, true), polygon(0.1, -0.05, 0.35, 16, false)}};
  cln_pm_set_triangle_patch_mode(1);
  int failed = qv_test::for_each_allocation_failure(
      [&] {
        patch_data p = make_patch(c, false);
        mesh_data m(2000, 4000);
        word result = DozaDidud_OnePatch(p.get(), 1, 0, nullptr, 0, m.get());
        word code = cln_pm_get_error_code();
        // 1004: the work memory refused; 6: the planar bucket grid or the kernel lists refused.
        EXPECT_TRUE((result == 1 && code == 0) || (result == 0 && (code == 1004 || code == 6))) << result << " "
                                                                                                 << code;
      },
      [] { pm_release_work_memory(); });
  EXPECT_GT(failed, 0);
  patch_data p = make_patch(c, false);
  mesh_data m(2000, 4000);
  ASSERT_EQ(DozaDidud_OnePatch(p.get(), 1, 0, nullptr, 0, m.get()), 1);
  EXPECT_EQ(check(c, false, m.mesh, true), "");
}

}  // namespace
}  // namespace tavrel_test
