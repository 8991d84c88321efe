// The triangulations end to end through the patch entry, each result
// checked by a checker of its own: contour edges used once, every other
// edge twice, triangles oriented like the contour, areas summing to the
// domain's, given points unchanged and first, no unused vertex.

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "cleaner/tavrel/tests/patch_kit.h"
#include "testing/alloc_hook.h"
#include "testing/capture.h"

namespace tavrel_test {
namespace {

using namespace tavrel;

struct contour_case {
  std::string name;
  std::vector<std::vector<double>> components;  // outer first, counter-clockwise; holes clockwise
};

std::vector<double> polygon(double cx, double cy, double r, int n, bool ccw) {
  std::vector<double> p;
  for (int i = 0; i < n; ++i) {
    double a = 2 * std::numbers::pi * (ccw ? i : -i) / n;
    p.push_back(cx + r * std::cos(a));
    p.push_back(cy + r * std::sin(a));
  }
  return p;
}

// A polyline through corners, each side cut into pieces of about `step`.
std::vector<double> refined(const std::vector<double> &corners, double step) {
  std::vector<double> p;
  std::size_t n = corners.size() / 2;
  for (std::size_t i = 0; i < n; ++i) {
    double x0 = corners[2 * i], y0 = corners[2 * i + 1];
    double x1 = corners[2 * ((i + 1) % n)], y1 = corners[2 * ((i + 1) % n) + 1];
    int pieces = std::max(1, static_cast<int>(std::lround(std::hypot(x1 - x0, y1 - y0) / step)));
    for (int k = 0; k < pieces; ++k) {
      double s = static_cast<double>(k) / pieces;
      p.push_back(x0 + s * (x1 - x0));
      p.push_back(y0 + s * (y1 - y0));
    }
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

std::vector<double> comb(int teeth) {
  std::vector<double> c = {0, 0, 2.0 * teeth, 0, 2.0 * teeth, 1};
  for (int k = teeth - 1; k >= 0; --k) {
    double x = 2.0 * k;
    c.insert(c.end(), {x + 1.5, 1, x + 1.5, 4, x + 0.5, 4, x + 0.5, 1});
  }
  c.insert(c.end(), {0, 1});
  return c;
}

std::vector<contour_case> cases() {
  return {
      {"square", {refined({0, 0, 1, 0, 1, 1, 0, 1}, 0.1)}},
      {"bare_square", {{0, 0, 1, 0, 1, 1, 0, 1}}},
      {"l_shape", {refined({0, 0, 2, 0, 2, 1, 1, 1, 1, 2, 0, 2}, 0.125)}},
      {"disc_with_hole", {polygon(0, 0, 1, 64, true), polygon(0.1, -0.05, 0.35, 16, false)}},
      {"strip", {refined({0, 0, 100, 0, 100, 1, 0, 1}, 1.0)}},
      {"comb", {refined(comb(10), 0.25)}},
      {"many_points", {polygon(3, -2, 5, 2000, true)}},
  };
}

int plane(word, const double *uv, double *xyz, word count) {
  for (word k = 0; k < count; ++k) {
    xyz[3 * k] = uv[2 * k];
    xyz[3 * k + 1] = uv[2 * k + 1];
    xyz[3 * k + 2] = 0.0;
  }
  return 0;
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

class PatchTriangulation : public Tavrel {};

TEST_F(PatchTriangulation, ContoursInThePlaneAndOnAPlaneSurface) {
  for (const contour_case &c : cases()) {
    for (word mode : {0, 1}) {
      for (word user_data : {0, 1}) {
        for (bool reverse : {false, true}) {
          SCOPED_TRACE(c.name + " mode " + std::to_string(mode) + " user data " + std::to_string(user_data) +
                       (reverse ? " clockwise" : ""));
          cln_pm_set_triangle_patch_mode(mode);
          cln_pm_set_ioptsd(0);
          patch_data p = make_patch(c, reverse);
          mesh_data m(20000, 40000);
          word result = DozaDidud_OnePatch(p.get(), 1, 0, plane, user_data, m.get());
          ASSERT_EQ(result, 1);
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

}  // namespace
}  // namespace tavrel_test
